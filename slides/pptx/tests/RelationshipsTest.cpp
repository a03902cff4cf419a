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
#include "slides/pptx/DChangeLog.h"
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

// Copies a heap string handed out by the code under test and frees it, so the caller's pointer
// dangles afterwards; that is why the tests set `name` back to nullptr before they reuse it. A
// null pointer becomes the text "(null)", which lets a missing result fail a comparison with a
// readable message, since std::string cannot be built from null.
std::string Take(char* text) {
  std::string copy = text != nullptr ? text : "(null)";
  std::free(text);
  return copy;
}

// The build has to define QRN_SOURCE_DIR as a string literal; the path of the python oracle script
// is built from it.
const std::string kSourceDir = QRN_SOURCE_DIR;

// Standard output of a shell command.
std::string CommandOutput(const std::string& command) {
  // An empty result can mean that the pipe did not open, that the command failed or that it
  // printed nothing, because the exit status is dropped. Callers therefore look for expected text
  // such as "ok". Standard error is not captured unless the command redirects it.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char block[65536];
  size_t got = 0;
  while ((got = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, got);
  pclose(pipe);
  return out;
}

// Inside single quotes the shell expands nothing, so newlines, double quotes and dollar signs in
// the python scripts pass through unchanged. A single quote cannot stand inside them, so it closes
// the string, adds an escaped quote and opens a new string: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TEST(PartNames, RelsPathsAndFolders) {
  // The "_rels/" folder goes between the part's own folder and its file name, so a part at the
  // root gets a path that starts with "_rels/". An empty name stays empty instead of becoming
  // "_rels/.rels".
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
  // The folder is what stands before "_rels/", with its trailing slash kept so that a relative
  // target can be appended directly. The package's own rels path and a name without "_rels/" both
  // give the empty folder, which is the root.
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

TEST(PartNames, RelsPathsSpeakForTheirSourcePart) {
  // This is the way back from RelsPathOf. The package's own rels path and a path that is no rels
  // path both give an empty source, so an empty result alone does not tell the two apart. The last
  // case shows that only the ".rels" ending is taken off, whatever extension is left.
  const struct {
    const char* rels;
    const char* source;
  } cases[] = {{"ppt/slides/_rels/slide3.xml.rels", "ppt/slides/slide3.xml"},
               {"ppt/_rels/presentation.xml.rels", "ppt/presentation.xml"},
               {"_rels/.rels", ""},
               {"ppt/slides/slide3.xml", ""},
               {"_rels/a.rels", "a"}};
  for (const auto& c : cases) {
    char* out = nullptr;
    ASSERT_EQ(SourceOfRelsPath(c.rels, &out), kOk);
    EXPECT_EQ(Take(out), c.source) << c.rels;
  }
}

TEST(PartNames, TargetsResolveAgainstTheFolderOrTheRoot) {
  // The name has 10 + 5000 + 4 = 5014 characters, to show that resolving does not depend on a
  // fixed buffer size.
  const std::string long_name = "ppt/media/" + std::string(5000, 'm') + ".png";
  struct Case {
    const char* folder;
    std::string target, want;
  };
  // Each leading "../" takes one folder off the base, and those left over at the root are dropped:
  // four of them against "ppt/slides/" still give "a.png". A null folder acts like the empty one.
  // In the last case substr(4) cuts "ppt/" from the long name, so "../media/..." against
  // "ppt/slides/" has to lead back to the full name.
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
    // The message is cut to 40 characters because one target is thousands of characters long.
    ASSERT_EQ(ResolveTarget(c.folder, c.target.c_str(), &out), kOk) << c.target.substr(0, 40);
    EXPECT_EQ(Take(out), c.want) << c.target.substr(0, 40);
  }
  // A null target is reported as a missing relationship and the output pointer is left alone, so
  // there is nothing to free on this path.
  char* untouched = nullptr;
  EXPECT_EQ(ResolveTarget("ppt/", nullptr, &untouched), lndmErrXmlRelationshipNotFound);
  EXPECT_EQ(untouched, nullptr);
}

TEST(PartNames, RelativeTargets) {
  // The folder name of 3000 characters is used below both as a target and as a source, so the
  // common-prefix comparison meets a long name on either side.
  const std::string deep = "ppt/" + std::string(3000, 'd') + "/slide1.xml";
  struct Case {
    std::string source, target, want;
  };
  // The source may be a part or a folder, since only what stands up to its last slash counts.
  // Leading folders shared with the target are dropped and each remaining source folder becomes
  // one "../". The long folder of the last case is thus a single "../", however many characters it
  // has.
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

// No relationship in kRels has this type, so the tests can use it for a lookup that must fail as
// well as for new relationships.
constexpr char kSlideType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
constexpr char kLayoutType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
constexpr char kNotesType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide";

// Holds what a loaded part depends on for the length of a test. Members are destroyed in reverse
// order, so descriptors go first, then the streams, the history and at last the folder with the
// files. The parts themselves are locals of the test body and are gone before any of these.
struct PartFixture : ::testing::Test {
  testfiles::TempFolder folder{"rels"};
  // Built from the folder's path, so it has to be declared after `folder`.
  ChangeHistory history{folder.path()};
  // A FilePart can be neither copied nor moved, and descriptors hold its raw stream pointer, so
  // each one lives in its own allocation while the vector grows.
  std::vector<std::unique_ptr<FilePart>> files;
  // The load context is given a pointer to the descriptor, so its address has to stay the same
  // when a test loads a second part.
  std::vector<std::unique_ptr<DXmlPartDescriptor>> descriptors;
  template <class Part>
  void Load(Part* part, const std::string& text, const char* name) {
    // The file number is the vector's size before the push, so the first part is "p0" and the next
    // "p1", and two parts of one test do not share a file.
    files.push_back(std::make_unique<FilePart>(folder.path() / ("p" + std::to_string(files.size())),
                                               parttest::Text(text)));
    descriptors.push_back(
        std::make_unique<DXmlPartDescriptor>(history.Descriptor(files.back()->stream())));
    // A failed ASSERT returns from this helper only and the test body runs on, so later failures
    // in the same test may just follow from this one.
    ASSERT_EQ(part->Load(history.Context(descriptors.back().get(), name)), kOk);
  }
  // Flush comes first so that pending edits are in the stream when it is read. The bytes come from
  // the file loaded last, so this gives the right answer only for the part of the latest Load
  // call.
  std::string Contents(DXmlDataObject* part) {
    EXPECT_EQ(part->Flush(), kOk);
    const Bytes bytes = files.back()->Contents();
    return std::string(bytes.begin(), bytes.end());
  }
  // What python's XML parser finds in the text: "ok" and one line per element's attributes.
  std::string PythonParse(const std::string& xml, const char* element) {
    // The same file is written again on each call, which works because CommandOutput returns only
    // after python has closed its output.
    const auto path = folder.path() / "parsed.xml";
    parttest::WriteFileBytes(path, parttest::Text(xml));
    // ElementTree names a tag "{namespace}name", so comparing the end with "}" plus the name
    // accepts any namespace but no element without one. An absent attribute prints as "-": a
    // relationship gives "rId3 target - -" and an override "- - /name type". When the text does
    // not parse, the traceback goes to standard error and the "ok" line is missing.
    return CommandOutput("/usr/bin/python3 -c " +
               Quote(std::string("import sys,xml.etree.ElementTree as E\n"
                                 "r=E.parse(sys.argv[1]).getroot()\n"
                                 "print('ok')\n"
                                 "for e in r.iter():\n"
                                 "  if e.tag.endswith('}") + element + "'):\n"
                                 "    print(' '.join(e.get(k) or '-' for k in sys.argv[2:]))\n") +
               " " + Quote(path.string()) + " Id Target PartName ContentType");
  }
};

// The ids are out of order so that sorting shows, one target is package-absolute, and the last
// element is written with a start and an end tag instead of as an empty element. The tests compare
// against this text byte for byte after an undo.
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
  // The part name matters as much as the text: the base folder, against which the relative targets
  // are resolved, comes from it.
  Load(&rels, kRels, "ppt/slides/_rels/slide1.xml.rels");
  EXPECT_STREQ(rels.base_folder(), "ppt/slides/");
  ASSERT_EQ(rels.count(), 3u) << "a start-tag Relationship is not read";
  EXPECT_STREQ(rels.entries()[0].id, "rId1");
  EXPECT_STREQ(rels.entries()[1].id, "rId2");
  EXPECT_STREQ(rels.entries()[2].id, "rId3");
  EXPECT_EQ(rels.entries()[1].type, nullptr) << "image relationships keep no type";
  // After loading, the counter equals the highest number among the ids read, here that of rId3.
  // The first id given out next is rId4.
  EXPECT_EQ(rels.id_counter(), 3u);
  // New elements go right behind the last relationship that was read, which is rId2 in file order.
  // That is where the unread rIdX element begins.
  EXPECT_EQ(rels.insertion_offset(), std::string(kRels).find("<Relationship Id=\"rIdX\""));
  char* name = nullptr;
  // The last argument selects the form of the name. With 1 the target is resolved against the base
  // folder; with 0 the leading "../" is dropped and no folder is put in front, so the same target
  // gives "slideLayouts/slideLayout2.xml".
  ASSERT_EQ(rels.FindTargetById("rId1", &name, 1), kOk);
  EXPECT_EQ(Take(name), "ppt/slideLayouts/slideLayout2.xml");
  name = nullptr;
  ASSERT_EQ(rels.FindTargetById("rId1", &name, 0), kOk);
  EXPECT_EQ(Take(name), "slideLayouts/slideLayout2.xml");
  name = nullptr;
  ASSERT_EQ(rels.FindTargetById("rId2", &name, 1), kOk);
  EXPECT_EQ(Take(name), "ppt/media/image1.png");
  name = nullptr;
  // An unknown id is no error: the call returns kOk and leaves the pointer null, so callers have
  // to test the name. A lookup by type or by target reports lndmErrXmlRelationshipNotFound
  // instead. The pointer was cleared just before, since otherwise the null check would see a stale
  // value.
  ASSERT_EQ(rels.FindTargetById("rId9", &name, 1), kOk);
  EXPECT_EQ(name, nullptr);
  ASSERT_EQ(rels.FindTargetByType(kNotesType, &name, 1), kOk);
  EXPECT_EQ(Take(name), "ppt/notesSlides/notesSlide1.xml");
  name = nullptr;
  EXPECT_EQ(rels.FindTargetByType(kSlideType, &name, 1), lndmErrXmlRelationshipNotFound);
  // Unlike the names, which Take frees, the id is returned as a const pointer and is not freed
  // here.
  const char* id = nullptr;
  // The lookup takes a full part name and compares it with the resolved targets, so it finds both
  // the absolute target of rId2 and the relative one of rId3.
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
  // Both additions lie between one Begin and one End, so they form a single step and the single
  // Undo below has to remove them together.
  history.Begin({&rels});
  char* id = nullptr;
  ASSERT_EQ(rels.AddNewRelationship("ppt/notesSlides/notesSlide7.xml", kNotesType, &id), kOk);
  EXPECT_EQ(Take(id), "rId4");
  id = nullptr;
  ASSERT_EQ(rels.AddNewRelationship(long_target.c_str(), kSlideType, &id), kOk);
  EXPECT_EQ(Take(id), "rId5");
  history.End({&rels});
  // The counter now stands one past rId5, the last id given out, whereas after loading it equalled
  // the highest id read.
  EXPECT_EQ(rels.id_counter(), 6u);
  const std::string xml = Contents(&rels);
  EXPECT_NE(xml.find("<Relationship Id=\"rId4\" Type=\"" + std::string(kNotesType) +
                     "\" Target=\"../notesSlides/notesSlide7.xml\" />"),
            std::string::npos);
  // Both new elements were inserted at the same offset, right behind rId2, so the later rId5
  // stands ahead of rId4 and rIdX stays last. The order in the file thus differs from the order of
  // the sorted list.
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
  // The undone text must match the original byte for byte, not merely parse to the same elements.
  EXPECT_EQ(Contents(&rels), kRels);
  EXPECT_EQ(rels.count(), 3u);
  EXPECT_EQ(rels.FindIdByTarget(long_target.c_str(), &found), lndmErrXmlRelationshipNotFound);
  EXPECT_EQ(history.Redo({&rels}), std::vector<uint8_t>{1});
  // Redo must rebuild the same bytes, which includes the order of the two elements and their ids.
  EXPECT_EQ(Contents(&rels), xml);
  ASSERT_EQ(rels.FindIdByTarget(long_target.c_str(), &found), kOk);
  EXPECT_STREQ(found, "rId5");
}

// The relationships as python's ElementTree writes them, every element with the prefix ns0:
// read by their namespace, and a new relationship written with the part's prefix.
TEST_F(PartFixture, PrefixedRelationshipsAreReadByTheirNamespace) {
  const auto source = folder.path() / "plain.rels";
  parttest::WriteFileBytes(source, parttest::Text(kRels));
  const std::string prefixed = CommandOutput(
      "/usr/bin/python3 -c " +
      Quote("import sys, xml.etree.ElementTree as E\n"
            "sys.stdout.write(E.tostring(E.parse(sys.argv[1]).getroot(), encoding='unicode'))\n") +
      " " + Quote(source.string()));
  // Guards the premise of the test: if python wrote no prefix, the checks below would pass without
  // reading a prefixed element.
  ASSERT_NE(prefixed.find("<ns0:Relationships xmlns:ns0="), std::string::npos) << prefixed;
  // An element of another namespace with the same name is not a relationship.
  std::string xml = prefixed;
  // Were elements matched by local name alone, this one would raise the count to five and its id
  // rId0 would sort to the front, so the checks of the count and of the first entry both catch it.
  xml.insert(xml.rfind("</ns0:Relationships>"),
             "<x:Relationship xmlns:x=\"urn:other\" Id=\"rId0\" Target=\"other.xml\"/>");
  DXmlRelationshipPart rels;
  Load(&rels, xml, "ppt/slides/_rels/slide1.xml.rels");
  // ElementTree writes the start-tag Relationship as an empty element: four are read.
  ASSERT_EQ(rels.count(), 4u);
  EXPECT_STREQ(rels.entries()[0].id, "rId1");
  EXPECT_STREQ(rels.entries()[2].id, "rId3");
  EXPECT_STREQ(rels.entries()[3].id, "rIdX");
  char* name = nullptr;
  ASSERT_EQ(rels.FindTargetById("rId1", &name, 1), kOk);
  EXPECT_EQ(Take(name), "ppt/slideLayouts/slideLayout2.xml");
  name = nullptr;
  ASSERT_EQ(rels.FindTargetByType(kNotesType, &name, 1), kOk);
  EXPECT_EQ(Take(name), "ppt/notesSlides/notesSlide1.xml");
  history.Begin({&rels});
  char* id = nullptr;
  ASSERT_EQ(rels.AddNewRelationship("ppt/notesSlides/notesSlide7.xml", kNotesType, &id), kOk);
  // Four relationships were read, yet the new id is rId4 and not rId5: ids are numbered from the
  // highest number found, and rIdX carries none.
  EXPECT_EQ(Take(id), "rId4");
  history.End({&rels});
  const std::string added = Contents(&rels);
  EXPECT_NE(added.find("<ns0:Relationship Id=\"rId4\""), std::string::npos);
  // rIdX is read this time and is the last relationship, so the new element follows it. The
  // foreign rId0 is listed too, because PythonParse accepts any namespace.
  EXPECT_EQ(PythonParse(added, "Relationship"),
            "ok\nrId3 ../notesSlides/notesSlide1.xml - -\n"
            "rId1 ../slideLayouts/slideLayout2.xml - -\n"
            "rId2 /ppt/media/image1.png - -\n"
            "rIdX nowhere.xml - -\n"
            "rId4 ../notesSlides/notesSlide7.xml - -\n"
            "rId0 other.xml - -\n");
}

// A same-document target ("#" and a place, as hyperlinks to a slide or a cell write it) names
// the source part, not a part called "#...".
TEST_F(PartFixture, SameDocumentTargetsNameTheSourcePart) {
  // The target starts with "#", so it holds only a place and no part name. The answer has to come
  // from the name under which the rels part is loaded, slide4 here.
  std::string xml = kRels;
  xml.insert(xml.rfind("</Relationships>"),
             "<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/"
             "officeDocument/2006/relationships/hyperlink\" Target=\"#Sheet1!A1\"/>");
  DXmlRelationshipPart rels;
  Load(&rels, xml, "ppt/slides/_rels/slide4.xml.rels");
  char* name = nullptr;
  ASSERT_EQ(rels.FindTargetById("rId7", &name, 1), kOk);
  EXPECT_EQ(Take(name), "ppt/slides/slide4.xml");
  name = nullptr;
  // Without the folder, the source part is given by its file name only.
  ASSERT_EQ(rels.FindTargetById("rId7", &name, 0), kOk);
  EXPECT_EQ(Take(name), "slide4.xml");
  // The source part is not found as the target of the link; the other targets still are.
  const char* id = nullptr;
  EXPECT_EQ(rels.FindIdByTarget("ppt/slides/slide4.xml", &id), lndmErrXmlRelationshipNotFound);
  ASSERT_EQ(rels.FindIdByTarget("ppt/media/image1.png", &id), kOk);
  EXPECT_STREQ(id, "rId2");
  // The package's own relationships speak for no part.
  DXmlRelationshipPart root;
  // The fixture gives this second part a stream and a descriptor of its own. Its path has an empty
  // source part, so a same-document target has nothing to name and the lookup fails with the
  // pointer still null.
  Load(&root, xml, "_rels/.rels");
  name = nullptr;
  EXPECT_EQ(root.FindTargetById("rId7", &name, 1), lndmErrXmlRelationshipNotFound);
  EXPECT_EQ(name, nullptr);
}

TEST_F(PartFixture, ARelsPartWithoutRelationshipsCannotPlaceANewOne) {
  DXmlRelationshipPart rels;
  // New elements are placed behind the last relationship read. With none read there is no such
  // place, so adding fails with an offset error even though the root element is there.
  const std::string empty =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "</Relationships>";
  Load(&rels, empty, "ppt/_rels/presentation.xml.rels");
  EXPECT_EQ(rels.count(), 0u);
  history.Begin({&rels});
  EXPECT_EQ(rels.AddNewRelationship("ppt/slides/slide1.xml", kSlideType, nullptr),
            partBufferErrOffset);
  history.End({&rels});
  // The refused addition must leave the bytes alone although a change was begun and ended around
  // it.
  EXPECT_EQ(Contents(&rels), empty);
  char* name = nullptr;
  EXPECT_EQ(rels.FindTargetByType(kLayoutType, &name, 1), lndmErrXmlRelationshipNotFound);
}

// Only slide1 has an Override; other .xml parts get their type from the Default. The test of
// copied overrides needs one name of each kind.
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
  // Part names are passed without a leading slash, and the PartName written to the part has one.
  ASSERT_EQ(types.CopyOverride("ppt/slides/slide1.xml", "ppt/slides/slide2.xml"), kOk);
  ASSERT_EQ(types.AddOverride("ppt/notesSlides/notesSlide1.xml", "application/x-notes"), kOk);
  // A part whose type comes from a Default has no Override to copy.
  ASSERT_EQ(types.CopyOverride("ppt/presentation.xml", "ppt/other.xml"), kOk);
  history.End({&types});
  const std::string xml = Contents(&types);
  // Each override is put ahead of the earlier ones, so the last one added comes first. Three calls
  // give only two new lines: copying for ppt/presentation.xml returns kOk but writes nothing.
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
  // The first element is Other, and the Types element behind it must not be taken for the root.
  // Loading still succeeds; the error comes only when an override has to be added or copied.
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
// The corpus packages (.pptx, .pptm, .docx, .xlsx and the package tests' files), quoted for
// a shell command line; empty when the corpus is absent.
std::vector<std::string> CorpusPackages() {
  // The paths are returned as they stand, and the code that builds a command line quotes them.
  // Their order is that of the directory listing, which is unspecified.
  std::vector<std::string> packages;
  const auto corpus = testcorpus::CorpusRoot();
  // The slideshow folder stands for the whole corpus. When it exists, the other three must exist
  // too, because directory_iterator throws on a missing folder.
  if (!std::filesystem::exists(corpus / "slideshow")) return packages;
  for (const char* sub : {"slideshow", "openxml4j", "document", "spreadsheet"}) {
    for (const auto& entry : std::filesystem::directory_iterator(corpus / sub)) {
      const std::string ext = entry.path().extension().string();
      // The openxml4j folder is taken whole except for .txt files, so the list can hold files that
      // are not readable packages.
      if (ext == ".pptx" || ext == ".pptm" || ext == ".docx" || ext == ".xlsx" ||
          (std::string(sub) == "openxml4j" && ext != ".txt")) {
        packages.push_back(entry.path().string());
      }
    }
  }
  return packages;
}

// Runs the oracle script once for all files, with the mode, if there is one, ahead of the file
// names. It prints tab-separated records whose first field tells their kind.
std::string Oracle(const std::string& mode, const std::vector<std::string>& files) {
  std::string command =
      "/usr/bin/python3 " + Quote(kSourceDir + "/slides/pptx/tests/oracles/opc_relationships.py");
  if (!mode.empty()) command += " " + mode;
  for (const std::string& file : files) command += " " + Quote(file);
  return CommandOutput(command);
}

// Empty lines are skipped, so callers may read f[0] without a check. Empty fields in the middle
// are kept, but a trailing one is lost: "D\ta\t" gives two fields. The callers compare f.size()
// before they use the later fields.
std::vector<std::vector<std::string>> Lines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (!fields.empty()) lines.push_back(fields);
  }
  return lines;
}

// Every relationships part of the packages read as the OPC oracle reads it: counts, targets by
// id and back, the first target of a type, same-document targets, whose count goes to
// *same_document_count.
void ExpectRelationshipsAsTheOracle(const std::vector<std::string>& packages,
                                    size_t at_least_parts, int* same_document_count) {
  struct Expected {
    // Starts at -1 so that a part without a count record fails the comparison with the loaded
    // count instead of passing as empty.
    int count = -1;
    std::map<std::string, std::pair<std::string, std::string>> targets;
    std::map<std::string, std::string> same_document;  // id to the source part
  };
  // Per package and rels part: the count, and id to {type, resolved name} of internal targets.
  std::map<std::pair<std::string, std::string>, Expected> expected;
  // These two are only counted and printed; a package or part that python refuses does not fail
  // the test.
  int refused = 0, malformed = 0;
  for (const auto& f : Lines(Oracle("", packages))) {
    if (f[0] == "E") ++refused;
    if (f[0] == "X") ++malformed;
    if (f[0] == "R" && f.size() == 6) {
      expected[{f[1], f[2]}].targets.emplace(f[3], std::make_pair(f[4], f[5]));
    }
    if (f[0] == "D" && f.size() == 5) expected[{f[1], f[2]}].same_document.emplace(f[3], f[4]);
    if (f[0] == "N" && f.size() == 4) expected[{f[1], f[2]}].count = std::stoi(f[3]);
  }
  // Without this check, an oracle that printed nothing would leave the loop below empty and the
  // test would pass.
  EXPECT_GT(expected.size(), at_least_parts);
  int checked = 0, same_document = 0;
  testfiles::TempFolder session{"corpus_rels"};
  ChangeHistory doc(session.path());
  for (const auto& [key, want] : expected) {
    SCOPED_TRACE(key.first + " " + key.second);
    Bytes bytes;
    ASSERT_TRUE(parttest::ReadZipEntry(key.first, key.second, &bytes));
    FilePart file(session.path() / ("part" + std::to_string(checked) + ".rels"), bytes);
    // File, descriptor and part are declared in this order so that the part is destroyed first,
    // while the descriptor and the stream it was loaded from still exist.
    DXmlPartDescriptor d = doc.Descriptor(file.stream());
    DXmlRelationshipPart rels;
    ASSERT_EQ(rels.Load(doc.Context(&d, key.second.c_str())), kOk);
    EXPECT_EQ(int(rels.count()), want.count);
    for (const auto& [id, source] : want.same_document) {
      char* name = nullptr;
      ASSERT_EQ(rels.FindTargetById(id.c_str(), &name, 1), kOk);
      EXPECT_EQ(Take(name), source) << id;
      ++same_document;
    }
    // The targets are walked in string order of their ids and emplace keeps the first name of a
    // type, so "first" means the smallest id by text and not the first in the file: rId10 comes
    // before rId2. This has to agree with the sorted list of the part.
    std::map<std::string, std::string> first_of_type;
    for (const auto& [id, target] : want.targets) {
      char* name = nullptr;
      ASSERT_EQ(rels.FindTargetById(id.c_str(), &name, 1), kOk);
      EXPECT_EQ(Take(name), target.second) << id;
      const char* found = nullptr;
      // Several ids may share one target, so the id found need not be the one started from. The
      // test resolves the found id again and compares the names instead of the ids.
      ASSERT_EQ(rels.FindIdByTarget(target.second.c_str(), &found), kOk) << id;
      char* again = nullptr;
      ASSERT_EQ(rels.FindTargetById(found, &again, 1), kOk);
      EXPECT_EQ(Take(again), target.second);
      first_of_type.emplace(target.first, target.second);
    }
    for (const auto& [type, name] : first_of_type) {
      char* out = nullptr;
      const QRESULT rc = rels.FindTargetByType(type.c_str(), &out, 1);
      // The relationship list does not keep each type; image relationships, for example, have
      // none. Only these four endings have to be found. For other types a failed lookup is
      // accepted, but a successful one must still give the oracle's name.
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
  std::printf("%d relationships parts checked (%d same-document targets); %d packages and %d "
              "parts refused by python\n",
              checked, same_document, refused, malformed);
  *same_document_count = same_document;
}

TEST(CorpusRelationships, ResolveAsAnOpcReaderDoes) {
  const std::vector<std::string> packages = CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "corpus absent: " << testcorpus::CorpusRoot();
  int same_document = 0;
  // More than 1000 parts have to be compared, so a corpus that is present but too small fails the
  // test instead of being skipped.
  ExpectRelationshipsAsTheOracle(packages, 1000, &same_document);
  EXPECT_GT(same_document, 0);  // the corpus has hyperlinks to places in their own part
}

// Corpus presentations whose relationships parts python's ElementTree has written again, every
// element with the prefix ns0: read as the oracle reads them.
TEST(CorpusRelationships, PrefixedPackagesResolveAsAnOpcReaderDoes) {
  std::vector<std::string> packages;
  for (const std::string& package : CorpusPackages()) {
    // Twelve packages at most, since each is rewritten by a python process of its own.
    if (package.ends_with(".pptx") && packages.size() < 12) packages.push_back(package);
  }
  if (packages.empty()) GTEST_SKIP() << "corpus absent: " << testcorpus::CorpusRoot();
  testfiles::TempFolder folder{"prefixed_rels"};
  std::vector<std::string> prefixed;
  for (const std::string& package : packages) {
    const std::string out = (folder.path() / std::filesystem::path(package).filename()).string();
    // Only .rels entries are parsed and written again; the others are copied. "ok" is printed
    // after the package is closed, so a failure at any earlier step leaves it out and the package
    // is not used. Error text is discarded because such failures are expected.
    const std::string written = CommandOutput(
        "/usr/bin/python3 -c " +
        Quote("import sys, zipfile, xml.etree.ElementTree as E\n"
              "src, dst = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2], 'w')\n"
              "for i in src.infolist():\n"
              "    d = src.read(i)\n"
              "    if i.filename.endswith('.rels'):\n"
              "        d = E.tostring(E.fromstring(d), encoding='utf-8')\n"
              "    dst.writestr(i, d)\n"
              "dst.close()\n"
              "print('ok')\n") +
        " " + Quote(package) + " " + Quote(out) + " 2>/dev/null");
    if (written == "ok\n") prefixed.push_back(out);  // zipfile reads the package
  }
  ASSERT_GE(prefixed.size(), 8u);
  Bytes rels;
  // Checks in one rewritten package that the prefix really is there, as otherwise this test would
  // repeat the unprefixed one.
  ASSERT_TRUE(parttest::ReadZipEntry(prefixed[0], "_rels/.rels", &rels));
  ASSERT_NE(std::string(rels.begin(), rels.end()).find("<ns0:Relationships"), std::string::npos);
  int same_document = 0;
  ExpectRelationshipsAsTheOracle(prefixed, 20, &same_document);
}

// Every corpus package's content types and relationships parts given a new override, a copied
// override and a new relationship: python's XML parser finds them with the values given, and
// undoing the change gives back the part's bytes.
TEST(CorpusRelationships, AddedEntriesParseAndUndo) {
  const std::vector<std::string> packages = CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "corpus absent: " << testcorpus::CorpusRoot();
  std::map<std::string, std::string> first_override;
  // Maps each package to the name of a part that has an Override, which gives CopyOverride below a
  // source it can copy from.
  for (const auto& f : Lines(Oracle("--first-override", packages))) {
    if (f.size() == 3) first_override[f[1]] = f[2];
  }
  testfiles::TempFolder session{"corpus_added"};
  ChangeHistory doc(session.path());
  // Per written file: the override or relationship lines python must find in it.
  std::map<std::string, std::set<std::string>> wanted;
  std::vector<std::string> written;
  int n = 0;
  // Makes one logged change, saves the edited bytes under a new number, then undoes the change and
  // compares with the original. The edited bytes go to a file so that a single python run can
  // parse all of them at the end.
  auto edit = [&](DXmlDataObject* part, FilePart* file, const Bytes& original, auto&& change) {
    doc.Begin({part});
    change();
    doc.End({part});
    // The comma operator runs Flush before Contents is read, so the edit is in the stream by then.
    const Bytes edited = (part->Flush(), file->Contents());
    const std::string out = (session.path() / ("edited" + std::to_string(n++) + ".xml")).string();
    parttest::WriteFileBytes(out, edited);
    written.push_back(out);
    doc.Undo({part});
    EXPECT_EQ((part->Flush(), file->Contents()), original);
    return out;
  };
  for (const auto& [package, copied] : first_override) {
    SCOPED_TRACE(package);
    Bytes bytes;
    ASSERT_TRUE(parttest::ReadZipEntry(package, "[Content_Types].xml", &bytes));
    FilePart file(session.path() / ("types" + std::to_string(n) + ".xml"), bytes);
    DXmlPartDescriptor d = doc.Descriptor(file.stream());
    DXmlContentTypesPart types;
    ASSERT_EQ(types.Load(doc.Context(&d, "[Content_Types].xml")), kOk);
    const std::string out = edit(&types, &file, bytes, [&] {
      ASSERT_EQ(types.AddOverride("qrn/added.xml", "application/x-qrn-added"), kOk);
      ASSERT_EQ(types.CopyOverride(copied.c_str(), "qrn/copied.xml"), kOk);
    });
    // The type of the copied override is not known here. The field "=/name" stands for "the same
    // type as that part" and is replaced once python has read the file.
    wanted[out] = {"O\t/qrn/added.xml\tapplication/x-qrn-added", "O\t/qrn/copied.xml\t=/" + copied};
  }
  for (const std::string& package : packages) {
    for (const char* rels_name : {"_rels/.rels", "ppt/_rels/presentation.xml.rels",
                                  "word/_rels/document.xml.rels", "xl/_rels/workbook.xml.rels"}) {
      Bytes bytes;
      // No package needs to have all four names, so an absent entry is passed over.
      if (!parttest::ReadZipEntry(package, rels_name, &bytes)) continue;
      SCOPED_TRACE(package + " " + rels_name);
      FilePart file(session.path() / ("rels" + std::to_string(n) + ".xml"), bytes);
      DXmlPartDescriptor d = doc.Descriptor(file.stream());
      DXmlRelationshipPart rels;
      // A part without relationships is left out because it offers no place for a new one.
      if (rels.Load(doc.Context(&d, rels_name)) != kOk || rels.count() == 0) continue;
      std::string id;
      char* relative = nullptr;
      // The expected target is worked out from the same base folder that the part uses. The space
      // in the name has to come back from python unchanged.
      ASSERT_EQ(RelativeTarget(rels.base_folder(), "qrn/parts/new part.xml", &relative), kOk);
      const std::string out = edit(&rels, &file, bytes, [&] {
        char* made = nullptr;
        ASSERT_EQ(rels.AddNewRelationship("qrn/parts/new part.xml", kSlideType, &made), kOk);
        id = Take(made);
        const char* found = nullptr;
        // The lookup runs before the change is ended, so a new relationship has to be found as
        // soon as it is added.
        ASSERT_EQ(rels.FindIdByTarget("qrn/parts/new part.xml", &found), kOk);
        EXPECT_EQ(id, found);
      });
      wanted[out] = {"R\t" + id + "\t" + Take(relative)};
    }
  }
  // Makes sure that enough files were edited, since the comparison below runs only over the
  // entries of `wanted`.
  ASSERT_GT(wanted.size(), 300u);
  // What python finds, file by file; a copied override must carry the type of its source.
  std::map<std::string, std::set<std::string>> found;
  std::map<std::string, std::map<std::string, std::string>> types_of;
  std::string current;
  // An F record names a file, and the R and O records after it belong to that file until the next
  // F.
  for (const auto& f : Lines(Oracle("--parse", written))) {
    if (f[0] == "X") ADD_FAILURE() << "python cannot parse " << f[1];
    if (f[0] == "F") current = f[1];
    if (f[0] == "R" && f.size() == 3) found[current].insert("R\t" + f[1] + "\t" + f[2]);
    if (f[0] == "O" && f.size() == 3) {
      found[current].insert("O\t" + f[1] + "\t" + f[2]);
      types_of[current].emplace(f[1], f[2]);  // the first of a name: the added one
    }
  }
  for (const auto& [file, lines] : wanted) {
    // Taken by value because a line with the "=" mark is rewritten before it is compared.
    for (std::string line : lines) {
      const size_t same = line.find("\t=/");
      if (same != std::string::npos) {
        // Skipping two characters, the tab and the "=", leaves the slash in place:
        // "\t=/ppt/slides/slide1.xml" gives "/ppt/slides/slide1.xml", the form in which python
        // reports part names.
        const std::string source = line.substr(same + 2);
        auto& types = types_of[file];
        // Checked before the lookup by [], which would otherwise add an empty type for a missing
        // name.
        EXPECT_TRUE(types.count(source)) << file << " " << source;
        // Keeps the text up to and including the tab, then puts the source's type in place of the
        // mark.
        line = line.substr(0, same + 1) + types[source];
      }
      EXPECT_TRUE(found[file].count(line)) << file << ": " << line;
    }
  }
}

// A slide part added to a real package by the part objects' edits (its override copied from
// slide 1's, a presentation relationship to it) is read back by python-docx's OPC reader.
TEST(PackageReadBack, AnOpcReaderFindsTheAddedPart) {
  const auto package = testcorpus::CorpusRoot() / "slideshow" / "SampleShow.pptx";
  if (!std::filesystem::exists(package)) GTEST_SKIP() << "corpus absent: " << package;
  testfiles::TempFolder session{"read_back"};
  ChangeHistory doc(session.path());
  Bytes types_bytes, rels_bytes;
  ASSERT_TRUE(parttest::ReadZipEntry(package, "[Content_Types].xml", &types_bytes));
  ASSERT_TRUE(parttest::ReadZipEntry(package, "ppt/_rels/presentation.xml.rels", &rels_bytes));
  FilePart types_file(session.path() / "types.xml", types_bytes);
  FilePart rels_file(session.path() / "presentation.xml.rels", rels_bytes);
  DXmlPartDescriptor td = doc.Descriptor(types_file.stream());
  DXmlPartDescriptor rd = doc.Descriptor(rels_file.stream());
  DXmlContentTypesPart types;
  DXmlRelationshipPart rels;
  ASSERT_EQ(types.Load(doc.Context(&td, "[Content_Types].xml")), kOk);
  ASSERT_EQ(rels.Load(doc.Context(&rd, "ppt/_rels/presentation.xml.rels")), kOk);
  // Both parts are named in one Begin, so the override and the relationship belong to the same
  // change.
  doc.Begin({&types, &rels});
  ASSERT_EQ(types.CopyOverride("ppt/slides/slide1.xml", "ppt/slides/slide99.xml"), kOk);
  char* id = nullptr;
  ASSERT_EQ(rels.AddNewRelationship("ppt/slides/slide99.xml", kSlideType, &id), kOk);
  const std::string rid = Take(id);
  doc.End({&types, &rels});
  // Python opens both part files by their paths, so the edits have to be on disk before the script
  // starts.
  ASSERT_EQ(types.Flush(), kOk);
  ASSERT_EQ(rels.Flush(), kOk);
  const auto edited = session.path() / "edited.pptx";
  // Copies the package with the two edited parts in place of the old ones and adds slide99 with
  // its rels as copies of slide1's. It then follows the new id from the main document part, so the
  // relationship, its target and the content type all have to fit together for the last line to
  // print.
  const std::string script =
      "import sys, zipfile\n"
      "from docx.opc.package import OpcPackage\n"
      "src, out, types, rels, rid = sys.argv[1:6]\n"
      "with zipfile.ZipFile(src) as a, zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as b:\n"
      "  for i in a.infolist():\n"
      "    data = a.read(i.filename)\n"
      "    if i.filename == '[Content_Types].xml': data = open(types, 'rb').read()\n"
      "    if i.filename == 'ppt/_rels/presentation.xml.rels': data = open(rels, 'rb').read()\n"
      "    b.writestr(i.filename, data)\n"
      "  b.writestr('ppt/slides/slide99.xml', a.read('ppt/slides/slide1.xml'))\n"
      "  b.writestr('ppt/slides/_rels/slide99.xml.rels', a.read('ppt/slides/_rels/slide1.xml.rels'))\n"
      "p = OpcPackage.open(out)\n"
      "part = p.main_document_part.rels[rid].target_part\n"
      "print(part.partname, part.content_type)\n";
  // The id goes in unquoted because it is plain letters and digits. Standard error joins the
  // output, so a python failure breaks the comparison and its traceback shows in the message.
  const std::string output = CommandOutput(
      "/usr/bin/python3 -c " + Quote(script) + " " + Quote(package.string()) + " " +
      Quote(edited.string()) + " " + Quote((session.path() / "types.xml").string()) + " " +
      Quote((session.path() / "presentation.xml.rels").string()) + " " + rid + " 2>&1");
  EXPECT_EQ(output,
            "/ppt/slides/slide99.xml "
            "application/vnd.openxmlformats-officedocument.presentationml.slide+xml\n");
}

}  // namespace
}  // namespace slides
