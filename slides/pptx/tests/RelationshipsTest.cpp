// Relationship parts and the content-types part: part-name helpers over a table of names
// (targets longer than any fixed buffer, package-absolute targets), the sorted relationship
// list and its ids, relationships and overrides added as logged edits (read back by python's
// XML parser, found again, undone and redone), and every relationships part of the corpus
// packages resolved as an OPC reader in python resolves it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "common/tests/Corpus.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/DXmlContentTypesPart.h"
#include "slides/pptx/DXmlRelationshipPart.h"
#include "slides/pptx/XmlPartNames.h"
#include "slides/pptx/tests/ChangeHistory.h"

namespace slides {
namespace {

using parttest::Bytes;
using parttest::ChangeHistory;
using parttest::FilePart;

std::string Take(char* text) {
  std::string copy = text != nullptr ? text : "(null)";
  std::free(text);
  return copy;
}

const std::string kSourceDir = QRN_SOURCE_DIR;

// Standard output of a shell command.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char block[65536];
  size_t got = 0;
  while ((got = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, got);
  pclose(pipe);
  return out;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TEST(PartNames, RelsPathsAndFolders) {
  const std::pair<const char*, const char*> rels[] = {
      {"ppt/slides/slide3.xml", "ppt/slides/_rels/slide3.xml.rels"},
      {"ppt/presentation.xml", "ppt/_rels/presentation.xml.rels"},
      {"x.xml", "_rels/x.xml.rels"},
      {"", ""},
  };
  for (const auto& [name, want] : rels) {
    char* out = nullptr;
    ASSERT_EQ(RelsPathOf(name, &out), kOk);
    EXPECT_EQ(Take(out), want) << name;
  }
  const std::pair<const char*, const char*> folders[] = {
      {"ppt/_rels/presentation.xml.rels", "ppt/"},
      {"_rels/.rels", ""},
      {"ppt/slides/_rels/slide1.xml.rels", "ppt/slides/"},
      {"odd", ""},
  };
  for (const auto& [name, want] : folders) {
    char* out = nullptr;
    ASSERT_EQ(FolderOfRelsPath(name, &out), kOk);
    EXPECT_EQ(Take(out), want) << name;
  }
}

TEST(PartNames, TargetsResolveAgainstTheFolderOrTheRoot) {
  const std::string long_name = "ppt/media/" + std::string(5000, 'm') + ".png";
  struct Case {
    const char* folder;
    std::string target, want;
  };
  const Case cases[] = {
      {"ppt/slides/", "../media/image1.png", "ppt/media/image1.png"},
      {"ppt/slides/", "../../media/a.png", "media/a.png"},
      {"ppt/slides/", "../../../../a.png", "a.png"},
      {"", "../x", "x"},
      {nullptr, "../slides/slide1.xml", "slides/slide1.xml"},
      {"ppt/", "slides/slide1.xml", "ppt/slides/slide1.xml"},
      {"", "ppt/presentation.xml", "ppt/presentation.xml"},
      // Package-absolute targets name the part from the root, whatever the folder.
      {"word/", "/word/settings.xml", "word/settings.xml"},
      {"ppt/slides/", "/ppt/media/a.png", "ppt/media/a.png"},
      {nullptr, "/xl/workbook.xml", "xl/workbook.xml"},
      {"ppt/slides/", "../" + long_name.substr(4), long_name},
  };
  for (const Case& c : cases) {
    char* out = nullptr;
    ASSERT_EQ(ResolveTarget(c.folder, c.target.c_str(), &out), kOk) << c.target.substr(0, 40);
    EXPECT_EQ(Take(out), c.want) << c.target.substr(0, 40);
  }
  char* untouched = nullptr;
  EXPECT_EQ(ResolveTarget("ppt/", nullptr, &untouched), lndmErrXmlRelationshipNotFound);
  EXPECT_EQ(untouched, nullptr);
}

TEST(PartNames, RelativeTargets) {
  const std::string deep = "ppt/" + std::string(3000, 'd') + "/slide1.xml";
  struct Case {
    std::string source, target, want;
  };
  const Case cases[] = {
      {"ppt/slides/slide1.xml", "ppt/slideLayouts/slideLayout1.xml",
       "../slideLayouts/slideLayout1.xml"},
      {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "slide2.xml"},
      {"ppt/slides/", "ppt/notesSlides/notesSlide1.xml", "../notesSlides/notesSlide1.xml"},
      {"ppt/", "ppt/slides/slide9.xml", "slides/slide9.xml"},
      {"", "ppt/presentation.xml", "ppt/presentation.xml"},
      {"ppt/slides/", deep, "../" + deep.substr(4)},
      {deep, "ppt/media/a.png", "../media/a.png"},
  };
  for (const Case& c : cases) {
    char* out = nullptr;
    ASSERT_EQ(RelativeTarget(c.source.c_str(), c.target.c_str(), &out), kOk);
    EXPECT_EQ(Take(out), c.want) << c.source.substr(0, 40) << " " << c.target.substr(0, 40);
  }
}

constexpr char kSlideType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
constexpr char kLayoutType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
constexpr char kNotesType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide";

struct PartFixture : ::testing::Test {
  testfiles::TempFolder folder{"rels"};
  ChangeHistory history{folder.path()};
  std::vector<std::unique_ptr<FilePart>> files;
  std::vector<std::unique_ptr<DXmlPartDescriptor>> descriptors;
  template <class Part>
  void Load(Part* part, const std::string& text, const char* name) {
    files.push_back(std::make_unique<FilePart>(folder.path() / ("p" + std::to_string(files.size())),
                                               parttest::Text(text)));
    descriptors.push_back(
        std::make_unique<DXmlPartDescriptor>(history.Descriptor(files.back()->stream())));
    ASSERT_EQ(part->Load(history.Context(descriptors.back().get(), name)), kOk);
  }
  std::string Contents(DXmlDataObject* part) {
    EXPECT_EQ(part->Flush(), kOk);
    const Bytes bytes = files.back()->Contents();
    return std::string(bytes.begin(), bytes.end());
  }
  // What python's XML parser finds in the text: "ok" and one line per element's attributes.
  std::string PythonParse(const std::string& xml, const char* element) {
    const auto path = folder.path() / "parsed.xml";
    parttest::WriteFileBytes(path, parttest::Text(xml));
    return CommandOutput("python3 -c " +
               Quote(std::string("import sys,xml.etree.ElementTree as E\n"
                                 "r=E.parse(sys.argv[1]).getroot()\n"
                                 "print('ok')\n"
                                 "for e in r.iter():\n"
                                 "  if e.tag.endswith('}") + element + "'):\n"
                                 "    print(' '.join(e.get(k) or '-' for k in sys.argv[2:]))\n") +
               " " + Quote(path.string()) + " Id Target PartName ContentType");
  }
};

constexpr char kRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/notesSlide\" Target=\"../notesSlides/notesSlide1.xml\"/>"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/slideLayout\" Target=\"../slideLayouts/slideLayout2.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/image\" Target=\"/ppt/media/image1.png\"/>"
    "<Relationship Id=\"rIdX\" Target=\"nowhere.xml\"></Relationship>"
    "</Relationships>";

TEST_F(PartFixture, RelationshipsAreSortedAndResolved) {
  DXmlRelationshipPart rels;
  Load(&rels, kRels, "ppt/slides/_rels/slide1.xml.rels");
  EXPECT_STREQ(rels.base_folder(), "ppt/slides/");
  ASSERT_EQ(rels.count(), 3u) << "a start-tag Relationship is not read";
  EXPECT_STREQ(rels.entries()[0].id, "rId1");
  EXPECT_STREQ(rels.entries()[1].id, "rId2");
  EXPECT_STREQ(rels.entries()[2].id, "rId3");
  EXPECT_EQ(rels.entries()[1].type, nullptr) << "image relationships keep no type";
  EXPECT_EQ(rels.id_counter(), 3u);
  EXPECT_EQ(rels.insertion_offset(), std::string(kRels).find("<Relationship Id=\"rIdX\""));
  char* name = nullptr;
  ASSERT_EQ(rels.FindTargetById("rId1", &name, 1), kOk);
  EXPECT_EQ(Take(name), "ppt/slideLayouts/slideLayout2.xml");
  name = nullptr;
  ASSERT_EQ(rels.FindTargetById("rId1", &name, 0), kOk);
  EXPECT_EQ(Take(name), "slideLayouts/slideLayout2.xml");
  name = nullptr;
  ASSERT_EQ(rels.FindTargetById("rId2", &name, 1), kOk);
  EXPECT_EQ(Take(name), "ppt/media/image1.png");
  name = nullptr;
  ASSERT_EQ(rels.FindTargetById("rId9", &name, 1), kOk);
  EXPECT_EQ(name, nullptr);
  ASSERT_EQ(rels.FindTargetByType(kNotesType, &name, 1), kOk);
  EXPECT_EQ(Take(name), "ppt/notesSlides/notesSlide1.xml");
  name = nullptr;
  EXPECT_EQ(rels.FindTargetByType(kSlideType, &name, 1), lndmErrXmlRelationshipNotFound);
  const char* id = nullptr;
  ASSERT_EQ(rels.FindIdByTarget("ppt/media/image1.png", &id), kOk);
  EXPECT_STREQ(id, "rId2");
  ASSERT_EQ(rels.FindIdByTarget("ppt/notesSlides/notesSlide1.xml", &id), kOk);
  EXPECT_STREQ(id, "rId3");
  // A name that only ends like a target is another part.
  EXPECT_EQ(rels.FindIdByTarget("ppt/xnotesSlides/notesSlide1.xml", &id),
            lndmErrXmlRelationshipNotFound);
}

TEST_F(PartFixture, AddedRelationshipsAreWrittenFoundAndUndone) {
  DXmlRelationshipPart rels;
  Load(&rels, kRels, "ppt/slides/_rels/slide1.xml.rels");
  const std::string long_target = "ppt/notesSlides/" + std::string(3000, 'n') + ".xml";
  history.Begin({&rels});
  char* id = nullptr;
  ASSERT_EQ(rels.AddNewRelationship("ppt/notesSlides/notesSlide7.xml", kNotesType, &id), kOk);
  EXPECT_EQ(Take(id), "rId4");
  id = nullptr;
  ASSERT_EQ(rels.AddNewRelationship(long_target.c_str(), kSlideType, &id), kOk);
  EXPECT_EQ(Take(id), "rId5");
  history.End({&rels});
  EXPECT_EQ(rels.id_counter(), 6u);
  const std::string xml = Contents(&rels);
  EXPECT_NE(xml.find("<Relationship Id=\"rId4\" Type=\"" + std::string(kNotesType) +
                     "\" Target=\"../notesSlides/notesSlide7.xml\" />"),
            std::string::npos);
  EXPECT_EQ(PythonParse(xml, "Relationship"),
            "ok\nrId3 ../notesSlides/notesSlide1.xml - -\n"
            "rId1 ../slideLayouts/slideLayout2.xml - -\n"
            "rId2 /ppt/media/image1.png - -\n"
            "rId5 ../notesSlides/" + std::string(3000, 'n') + ".xml - -\n"
            "rId4 ../notesSlides/notesSlide7.xml - -\n"
            "rIdX nowhere.xml - -\n");
  const char* found = nullptr;
  ASSERT_EQ(rels.FindIdByTarget(long_target.c_str(), &found), kOk);
  EXPECT_STREQ(found, "rId5");
  char* name = nullptr;
  ASSERT_EQ(rels.FindTargetById("rId4", &name, 1), kOk);
  EXPECT_EQ(Take(name), "ppt/notesSlides/notesSlide7.xml");

  // Undo takes the elements out of the part and the list; redo brings both back.
  EXPECT_EQ(history.Undo({&rels}), std::vector<uint8_t>{1});
  EXPECT_EQ(Contents(&rels), kRels);
  EXPECT_EQ(rels.count(), 3u);
  EXPECT_EQ(rels.FindIdByTarget(long_target.c_str(), &found), lndmErrXmlRelationshipNotFound);
  EXPECT_EQ(history.Redo({&rels}), std::vector<uint8_t>{1});
  EXPECT_EQ(Contents(&rels), xml);
  ASSERT_EQ(rels.FindIdByTarget(long_target.c_str(), &found), kOk);
  EXPECT_STREQ(found, "rId5");
}

TEST_F(PartFixture, ARelsPartWithoutRelationshipsCannotPlaceANewOne) {
  DXmlRelationshipPart rels;
  const std::string empty =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "</Relationships>";
  Load(&rels, empty, "ppt/_rels/presentation.xml.rels");
  EXPECT_EQ(rels.count(), 0u);
  history.Begin({&rels});
  EXPECT_EQ(rels.AddNewRelationship("ppt/slides/slide1.xml", kSlideType, nullptr),
            partBufferErrOffset);
  history.End({&rels});
  EXPECT_EQ(Contents(&rels), empty);
  char* name = nullptr;
  EXPECT_EQ(rels.FindTargetByType(kLayoutType, &name, 1), lndmErrXmlRelationshipNotFound);
}

constexpr char kTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>"
    "</Types>";

TEST_F(PartFixture, OverridesAreAddedAsTheFirstChildOfTypes) {
  DXmlContentTypesPart types;
  Load(&types, kTypes, "[Content_Types].xml");
  history.Begin({&types});
  ASSERT_EQ(types.CopyOverride("ppt/slides/slide1.xml", "ppt/slides/slide2.xml"), kOk);
  ASSERT_EQ(types.AddOverride("ppt/notesSlides/notesSlide1.xml", "application/x-notes"), kOk);
  // A part whose type comes from a Default has no Override to copy.
  ASSERT_EQ(types.CopyOverride("ppt/presentation.xml", "ppt/other.xml"), kOk);
  history.End({&types});
  const std::string xml = Contents(&types);
  EXPECT_EQ(PythonParse(xml, "Override"),
            "ok\n- - /ppt/notesSlides/notesSlide1.xml application/x-notes\n"
            "- - /ppt/slides/slide2.xml "
            "application/vnd.openxmlformats-officedocument.presentationml.slide+xml\n"
            "- - /ppt/slides/slide1.xml "
            "application/vnd.openxmlformats-officedocument.presentationml.slide+xml\n");
  EXPECT_EQ(history.Undo({&types}), std::vector<uint8_t>{1});
  EXPECT_EQ(Contents(&types), kTypes);
}

TEST_F(PartFixture, ContentTypesWithoutTypesAreNotRecognised) {
  DXmlContentTypesPart types;
  const std::string text = "<?xml version=\"1.0\"?><Other/><Types/>";
  Load(&types, text, "[Content_Types].xml");
  history.Begin({&types});
  EXPECT_EQ(types.AddOverride("a.xml", "t"), lndmErrFileNotRecognized);
  EXPECT_EQ(types.CopyOverride("a.xml", "b.xml"), lndmErrFileNotRecognized);
  history.End({&types});
  EXPECT_EQ(Contents(&types), text);
}

// Every relationships part of the corpus packages, read from the package with minizip into a
// part stream and loaded as a relationship part, against python's OPC resolution.
TEST(CorpusRelationships, ResolveAsAnOpcReaderDoes) {
  const auto corpus = testcorpus::CorpusRoot();
  if (!std::filesystem::exists(corpus / "slideshow")) GTEST_SKIP() << "corpus absent: " << corpus;
  std::string packages;
  for (const char* sub : {"slideshow", "openxml4j", "document", "spreadsheet"}) {
    for (const auto& entry : std::filesystem::directory_iterator(corpus / sub)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".pptx" || ext == ".pptm" || ext == ".docx" || ext == ".xlsx" ||
          (std::string(sub) == "openxml4j" && ext != ".txt")) {
        packages += " " + Quote(entry.path().string());
      }
    }
  }
  const std::string oracle =
      CommandOutput("python3 " + Quote(kSourceDir + "/slides/pptx/tests/oracles/opc_relationships.py") +
          packages);
  ASSERT_FALSE(oracle.empty());
  // Per package and rels part: count, and id to {type, resolved name} of internal targets.
  struct Expected {
    int count = -1;
    std::map<std::string, std::pair<std::string, std::string>> targets;
  };
  std::map<std::pair<std::string, std::string>, Expected> expected;
  std::istringstream lines(oracle);
  std::string line;
  int refused = 0, malformed = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f[0] == "E") ++refused;
    if (f[0] == "X") ++malformed;
    if (f[0] == "R" && f.size() == 6) {
      auto& targets = expected[{f[1], f[2]}].targets;
      targets.emplace(f[3], std::make_pair(f[4], f[5]));
    }
    if (f[0] == "N") expected[{f[1], f[2]}].count = std::stoi(f[3]);
  }
  EXPECT_GT(expected.size(), 1000u);
  int checked = 0;
  testfiles::TempFolder session{"corpus_rels"};
  ChangeHistory doc(session.path());
  for (const auto& [key, want] : expected) {
    SCOPED_TRACE(key.first + " " + key.second);
    Bytes bytes;
    ASSERT_TRUE(parttest::ReadZipEntry(key.first, key.second, &bytes));
    FilePart file(session.path() / ("part" + std::to_string(checked) + ".rels"), bytes);
    DXmlPartDescriptor d = doc.Descriptor(file.stream());
    DXmlRelationshipPart rels;
    ASSERT_EQ(rels.Load(doc.Context(&d, key.second.c_str())), kOk);
    EXPECT_EQ(int(rels.count()), want.count);
    std::map<std::string, std::string> first_of_type;
    for (const auto& [id, target] : want.targets) {
      char* name = nullptr;
      ASSERT_EQ(rels.FindTargetById(id.c_str(), &name, 1), kOk);
      EXPECT_EQ(Take(name), target.second) << id;
      const char* found = nullptr;
      ASSERT_EQ(rels.FindIdByTarget(target.second.c_str(), &found), kOk) << id;
      char* again = nullptr;
      ASSERT_EQ(rels.FindTargetById(found, &again, 1), kOk);
      EXPECT_EQ(Take(again), target.second);
      first_of_type.emplace(target.first, target.second);
    }
    for (const auto& [type, name] : first_of_type) {
      char* out = nullptr;
      const QRESULT rc = rels.FindTargetByType(type.c_str(), &out, 1);
      const bool kept = type.ends_with("/slideLayout") || type.ends_with("/slideMaster") ||
                        type.ends_with("/theme") || type.ends_with("/notesSlide");
      if (kept) {
        EXPECT_EQ(rc, kOk) << type;
      }
      if (rc == kOk) {
        EXPECT_EQ(Take(out), name) << type;
      }
    }
    ++checked;
  }
  std::printf("%d relationships parts checked; %d packages and %d parts refused by python\n",
              checked, refused, malformed);
}

}  // namespace
}  // namespace slides
