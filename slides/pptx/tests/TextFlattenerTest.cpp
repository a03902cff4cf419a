// The outline and notes lists of Open XML packages as the outline and notes views get them:
// which placeholders make entries, their blocks (the slide objects' text-block numbers),
// numbers and lengths, the titles handed to the title cache; and over the corpus, every
// package's lists against python's zipfile and ElementTree reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/VString.h"
#include "common/tests/ZipCorpusListing.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlTextFlattener.h"
#include "slides/pptx/tests/PackageModelSupport.h"
#include "slides/pptx/tests/SyntheticPackage.h"

namespace slides {
namespace {

using pptxtest::Hex16;
using pptxtest::OpenedPackage;
using pptxtest::Package;
using pptxtest::Para;
using pptxtest::SlideXml;
using pptxtest::Sp;

const std::string kSourceDir = QRN_SOURCE_DIR;

std::string Title(int id, const std::string& text) { return Sp(id, " type=\"title\"", Para(text)); }
// An index and no type attribute make a placeholder that the outline takes as body text. Callers
// pass ph to give a size or another index when a slide has several bodies.
std::string Body(int id, const std::string& body, const std::string& ph = " idx=\"1\"") {
  return Sp(id, ph, body);
}
// The group's own id is fixed, so shapes placed inside it or beside it need other ids.
std::string Group(const std::string& shapes) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"40\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/>"
         "</p:nvGrpSpPr><p:grpSpPr/>" + shapes + "</p:grpSp>";
}
std::string NotesXml(const std::string& shapes) {
  return std::string("<?xml version=\"1.0\"?><p:notes") + pptxtest::kNs +
         "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
         "</p:nvGrpSpPr><p:grpSpPr/>" + shapes + "</p:spTree></p:cSld></p:notes>";
}

// Slide n (from 1) gets a notes page.
void AddNotes(Package* package, int n, const std::string& xml) {
  // The slide's relationship part is replaced whole, so the layout relationship is written again
  // beside the notes one. Without it the slide would lose its layout.
  const std::string s = std::to_string(n);
  package->parts["ppt/notesSlides/notesSlide" + s + ".xml"] = xml;
  package->parts["ppt/slides/_rels/slide" + s + ".xml.rels"] = pptxtest::Relationships(
      {{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
       {"rId2", "notesSlide", "../notesSlides/notesSlide" + s + ".xml"}});
}

// One list entry copied into plain values, so it can be compared after the flattener is gone.
// length counts the closing mark that text leaves out: "Head" has length 5.
struct Got {
  uint16_t slide, block;
  uint32_t number, length;
  std::u16string text;  // the slide object's text of the block, without its last mark
  // The defaulted comparison takes in all five fields, so a wrong block number fails a test even
  // when the text matches.
  bool operator==(const Got&) const = default;
};

// gtest prints differing lists through this operator, which it finds because it stands in the
// namespace of Got.
std::ostream& operator<<(std::ostream& out, const Got& g) {
  return out << "{" << g.slide << ", " << g.block << ", " << g.number << ", " << g.length << ", "
             << Hex16(g.text) << "}";
}

// The list the model gives the view's flattener, each entry with its block's text as the
// slide object reads it.
std::vector<Got> ListOf(DXmlPowerPointFile* model, bool notes, QRESULT* result = nullptr) {
  // Both flatteners are built, but just the one that `notes` selects is filled. The cast gives the
  // two arms of the conditional a common base pointer, which they lack by themselves.
  DOutlineViewFlattener outline;
  DNotesViewFlattener notes_view;
  DPowerPointFlattener* flattener = notes ? static_cast<DPowerPointFlattener*>(&notes_view) : &outline;
  const QRESULT rc = notes ? model->GetNotesPlainText(flattener->GetList())
                           : model->GetSlidePlainText(flattener->GetList());
  // The result is handed back and not asserted here, so a caller can look at the entries collected
  // before a failure.
  if (result != nullptr) *result = rc;
  std::vector<Got> out;
  for (uint32_t i = 0; i < flattener->GetEntryCount(); ++i) {
    DFlatEntry* e = nullptr;
    // An entry that cannot be read ends the list early. The shorter list then fails the caller's
    // comparison.
    if (flattener->GetEntry(i, &e) != kOk) break;
    Got g{e->slide_index, e->block, e->column_number, e->length, u""};
    // kFlatNoTitleBlock marks the entry of a slide without a title and is no real block, so there
    // is no text to ask for. The notes block is read like an ordinary one.
    if (e->block != kFlatNoTitleBlock) g.text = pptxtest::BlockText(model, e->slide_index, e->block);
    out.push_back(g);
  }
  return out;
}

std::u16string TitleOf(DXmlPowerPointFile* model, uint32_t index) {
  return pptxtest::SlideTitle(model, index);
}

constexpr uint16_t kNoTitle = kFlatNoTitleBlock;
constexpr uint32_t kNone = kNoColumnNumber;

// `shapes` becomes the content of a one-slide package, which is why the expected entries all have
// slide index 0.
struct ListCase {
  const char* what;
  std::string shapes;
  std::vector<Got> outline;
};

TEST(TextFlattener, PlaceholdersMakeTheOutlineEntries) {
  // This shape has text but no placeholder element, which is what should keep it out of the
  // outline.
  const std::string text_box = Sp(9, "", Para("box"), "", " txBox=\"1\"");
  const std::string picture =
      "<p:pic><p:nvPicPr><p:cNvPr id=\"8\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
      "<p:blipFill/><p:spPr/></p:pic>";
  std::string nine_bodies;
  // Without a title the slide still gets a leading entry of length 1. Body i then has block i and
  // number i + 1, so the first is block 0, number 1, length 3 for "b0" and its mark.
  std::vector<Got> nine{{0, kNoTitle, kNone, 1, u""}};
  for (int i = 0; i < 9; ++i) {
    nine_bodies += Body(10 + i, Para("b" + std::to_string(i)), " idx=\"" + std::to_string(i + 1) + "\"");
    nine.push_back({0, uint16_t(i), uint32_t(i + 1), 3,
                    u"b" + std::u16string(1, char16_t(u'0' + i))});
  }
  // The title's entry comes first, whatever its place on the slide, while block numbers follow the
  // order of the shapes. A lone body has no column number; two or more are numbered from 1. A
  // paragraph break counts as one unit, so "one" and "two" give 3 + 1 + 3 and the closing mark, 8
  // in all.
  const std::vector<ListCase> cases = {
      {"a title and a body", Title(2, "Head") + Body(3, Para("one") + Para("two")),
       {{0, 0, kNone, 5, u"Head"}, {0, 1, kNone, 8, u"one\rtwo"}}},
      {"two bodies without a title",
       Body(3, Para("left"), " sz=\"half\" idx=\"1\"") + Body(4, Para("right"), " sz=\"half\" idx=\"2\""),
       {{0, kNoTitle, kNone, 1, u""}, {0, 0, 1, 5, u"left"}, {0, 1, 2, 6, u"right"}}},
      {"a body before the title: the title's entry leads with its own block",
       Body(3, Para("first")) + Sp(2, " type=\"ctrTitle\"", Para("Centre")) +
           Sp(4, " type=\"subTitle\" idx=\"1\"", Para("sub")),
       {{0, 1, kNone, 7, u"Centre"}, {0, 0, 1, 6, u"first"}, {0, 2, 2, 4, u"sub"}}},
      {"text boxes, pictures and other placeholders are left out",
       text_box + picture + Sp(6, " type=\"dt\" idx=\"10\"", Para("date")) + Title(2, "T"),
       {{0, 0, kNone, 2, u"T"}}},
      {"a grouped title is left out but keeps its block number",
       Group(Title(2, "grouped")) + Body(3, Para("body")),
       {{0, kNoTitle, kNone, 1, u""}, {0, 1, kNone, 5, u"body"}}},
      {"a body without paragraphs holds its paragraph end", Title(2, "T") + Body(3, "<a:bodyPr/>"),
       {{0, 0, kNone, 2, u"T"}, {0, 1, kNone, 1, u""}}},
      {"more than eight bodies", nine_bodies, nine},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps one package from being written over another.
    testbinding::TempFolder folder("pptx_flatten");
    OpenedPackage opened(Package({SlideXml(c.shapes)}).Write(folder.path()));
    ASSERT_EQ(opened.Result(), kOk);
    QRESULT rc = 0x7FFFFFFF;
    EXPECT_EQ(ListOf(opened.model, false, &rc), c.outline);
    EXPECT_EQ(rc, kOk);
  }
}

TEST(TextFlattener, TitlesGoToTheTitleCacheAndNotesMakeOneEntryPerSlide) {
  testbinding::TempFolder folder("pptx_flatten");
  // The three slides cover a title with text, a title placeholder with no text, and no title
  // placeholder at all.
  Package package({SlideXml(Title(2, "First") + Body(3, Para("x"))), SlideXml(Title(2, "")),
                   SlideXml(Body(3, Para("y")))});
  // The slide image placeholder adds nothing to the notes. The two paragraphs give 4 + 1 + 5 units
  // and the closing mark, which makes the expected length 11.
  AddNotes(&package, 1, NotesXml(Sp(2, " type=\"sldImg\"", "") + Body(3, Para("said") + Para("twice"))));
  // Slide 3 has a notes page without a text body and slide 2 has no notes page. Both should come
  // out as an empty entry of length 1.
  AddNotes(&package, 3, NotesXml(Sp(2, " type=\"sldImg\"", "")));
  OpenedPackage opened(package.Write(folder.path()));
  ASSERT_EQ(opened.Result(), kOk);
  // The empty title keeps its block 0 with length 1, whereas the slide without a title placeholder
  // has kNoTitle in its place. Building this list is also what fills the title cache checked
  // below.
  EXPECT_EQ(ListOf(opened.model, false),
            (std::vector<Got>{{0, 0, kNone, 6, u"First"},
                              {0, 1, kNone, 2, u"x"},
                              {1, 0, kNone, 1, u""},
                              {2, kNoTitle, kNone, 1, u""},
                              {2, 0, kNone, 2, u"y"}}));
  EXPECT_EQ(TitleOf(opened.model, 0), u"First");
  // An empty title is not handed over: the slide's title comes from its slide object.
  const std::u16string* cached = nullptr;
  // The title cache is looked up by slide id, so the index is turned into an id first.
  int32_t id = 0;
  ASSERT_EQ(opened.model->GetSlideIdAt(1, &id), kOk);
  EXPECT_EQ(opened.model->FindTitle(uint32_t(id), &cached), lndmErrSlideNotFound);
  EXPECT_EQ(ListOf(opened.model, true),
            (std::vector<Got>{{0, kFlatNotesBlock, kNone, 11, u"said\rtwice"},
                              {1, kFlatNotesBlock, kNone, 1, u""},
                              {2, kFlatNotesBlock, kNone, 1, u""}}));
}

// The lists are read from the parts a loaded slide is editing: they hold the typing, and the
// slide's own reading goes on where it was.
TEST(TextFlattener, ListsHoldTheEditsOfLoadedSlides) {
  testbinding::TempFolder folder("pptx_flatten");
  OpenedPackage opened(Package({SlideXml(Title(2, "Head") + Body(3, Para("one")))}).Write(folder.path()));
  ASSERT_EQ(opened.Result(), kOk);
  DXmlPowerPointFile* model = opened.model;
  // Both ends of the selection are slide 0, block 0, offset 4, which puts a caret after "Head".
  // The typed text is therefore appended, and the length grows from 5 to 10.
  ASSERT_EQ(model->SetSelection(DPresSelection{0, 0, 4, 0, 0, 4}), kOk);
  const std::u16string typed = u" line";
  ASSERT_EQ(model->InsertText(typed.data(), uint32_t(typed.size()), 0), kOk);
  EXPECT_EQ(ListOf(model, false),
            (std::vector<Got>{{0, 0, kNone, 10, u"Head line"}, {0, 1, kNone, 4, u"one"}}));
  EXPECT_EQ(TitleOf(model, 0), u"Head line");
  // Now the caret stands after "one" in block 1, so the second edit falls in another shape of the
  // same slide part.
  ASSERT_EQ(model->SetSelection(DPresSelection{0, 1, 3, 0, 1, 3}), kOk);
  ASSERT_EQ(model->InsertText(u"!", 1, 0), kOk);
  EXPECT_EQ(ListOf(model, false),
            (std::vector<Got>{{0, 0, kNone, 10, u"Head line"}, {0, 1, kNone, 5, u"one!"}}));
  // There is one undo for each insertion, taken back newest first. Afterwards both lengths are
  // those of the package as written.
  ASSERT_EQ(model->Undo(), kOk);
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(ListOf(model, false),
            (std::vector<Got>{{0, 0, kNone, 5, u"Head"}, {0, 1, kNone, 4, u"one"}}));
}

TEST(TextFlattener, APartWithoutItsRootIsRefused) {
  testbinding::TempFolder folder("pptx_flatten");
  // The second slide starts out valid so that the package lists it like any other; then its part
  // is replaced by well-formed XML with a different root element.
  Package package({SlideXml(Title(2, "ok")), SlideXml(Title(2, "gone"))});
  package.parts["ppt/slides/slide2.xml"] = "<?xml version=\"1.0\"?><p:other" + std::string(pptxtest::kNs) + "/>";
  OpenedPackage opened(package.Write(folder.path()));
  // Opening succeeds all the same. The wrong root shows when the list is built.
  ASSERT_EQ(opened.Result(), kOk);
  QRESULT rc = kOk;
  const std::vector<Got> got = ListOf(opened.model, false, &rc);
  EXPECT_EQ(rc, lndmErrFileNotRecognized);
  // This has to be an ASSERT, because the next line reads got[0].
  ASSERT_EQ(got.size(), 1u) << "the first slide's entry stays";
  EXPECT_EQ(got[0].text, u"ok");
}

// The model's lists in the oracle's line format.
std::vector<std::string> ModelLines(const std::string& path, DXmlPowerPointFile* model) {
  // The lines begin with "P", the path and the slide count. Then each slide gives its "O" lines
  // for outline entries, a "T" line for a title with text, and an "N" line for the notes.
  std::vector<std::string> lines;
  int16_t count = 0;
  model->GetSlideCount(&count);
  lines.push_back("P\t" + path + "\t" + std::to_string(count));
  QRESULT outline_rc = kOk, notes_rc = kOk;
  const std::vector<Got> outline = ListOf(model, false, &outline_rc);
  const std::vector<Got> notes = ListOf(model, true, &notes_rc);
  if (outline_rc != kOk || notes_rc != kOk) {
    // After a failure just the P line and this one are returned, so the comparison shows both
    // result codes at the point of difference.
    lines.push_back("error " + std::to_string(outline_rc) + " " + std::to_string(notes_rc));
    return lines;
  }
  // The outline of the whole presentation is walked before the notes, so lines are gathered by
  // slide to get the slide-by-slide order. The map is sorted by index, which puts slide 0 first.
  std::map<uint16_t, std::vector<std::string>> per_slide;
  for (const Got& g : outline) {
    per_slide[g.slide].push_back("O\t" + path + "\t" + std::to_string(g.slide) + "\t" +
                                 std::to_string(g.block) + "\t" + std::to_string(g.number) + "\t" +
                                 std::to_string(g.length) + "\t" + Hex16(g.text));
  }
  for (const Got& g : notes) {
    // Titles are picked up here because the notes list has one entry per slide, while a slide can
    // have many outline entries.
    const std::u16string title = TitleOf(model, g.slide);
    if (!title.empty())
      per_slide[g.slide].push_back("T\t" + path + "\t" + std::to_string(g.slide) + "\t" + Hex16(title));
    per_slide[g.slide].push_back("N\t" + path + "\t" + std::to_string(g.slide) + "\t" +
                                 std::to_string(g.length) + "\t" + Hex16(g.text));
  }
  for (auto& [slide, slide_lines] : per_slide) lines.insert(lines.end(), slide_lines.begin(), slide_lines.end());
  return lines;
}

TEST(TextFlattener, CorpusListsEqualWhatPythonReads) {
  std::vector<std::filesystem::path> packages;
  const std::filesystem::path root = ziptest::CorpusDir();
  std::error_code ec;
  for (const char* folder : {"slideshow", "openxml4j"}) {
    // The error_code overload reports a missing folder as false without throwing, so either half
    // of the corpus can be absent.
    if (!std::filesystem::is_directory(root / folder, ec)) continue;
    for (const auto& e : std::filesystem::directory_iterator(root / folder)) packages.push_back(e.path());
  }
  if (packages.empty()) GTEST_SKIP() << "corpus not found at " << root;
  // Directory order is unspecified; sorting makes the run repeatable.
  std::sort(packages.begin(), packages.end());
  std::string command = "/usr/bin/python3 " +
                        ziptest::Quote(kSourceDir + "/slides/pptx/tests/oracles/pptx_outline.py");
  std::vector<std::filesystem::path> opened_ones;
  for (const auto& path : packages) {
    OpenedPackage package(path.string());
    // A package the model refuses is left out of the python run as well, so this test compares
    // only packages that open.
    if (package.Result() != kOk) continue;
    opened_ones.push_back(path);
    // All the paths go on one command line, so python starts just once.
    command += " " + ziptest::Quote(path.string());
  }
  ASSERT_FALSE(opened_ones.empty());
  std::map<std::string, std::vector<std::string>> theirs;
  for (const std::string& line : ziptest::Lines(ziptest::RunCommand(command))) {
    // The second field is the path and serves as the key: "P\t/a.pptx\t3" is filed under
    // "/a.pptx". A line with no second tab uses all that follows the first.
    const size_t a = line.find('\t');
    const size_t b = line.find('\t', a + 1);
    theirs[line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1)].push_back(line);
  }
  size_t compared = 0, entries = 0, titles = 0;
  for (const auto& path : opened_ones) {
    // For a path python printed nothing about, operator[] makes an empty list, which the assertion
    // below catches.
    const std::vector<std::string>& want = theirs[path.string()];
    ASSERT_FALSE(want.empty()) << path;
    if (want[0][0] != 'P') continue;  // python cannot read it: the open table says why
    OpenedPackage package(path.string());
    const std::vector<std::string> got = ModelLines(path.string(), package.model);
    // `first` ends as the length of the common prefix. The lists are equal only if it reaches the
    // end of the model's lines and the sizes match; the size test catches extra lines from python.
    size_t first = 0;
    while (first < got.size() && first < want.size() && got[first] == want[first]) ++first;
    if (first < got.size() || got.size() != want.size()) {
      ADD_FAILURE() << path << " differs at line " << first << ":\n  model:  "
                    << (first < got.size() ? got[first] : "(none)") << "\n  python: "
                    << (first < want.size() ? want[first] : "(none)");
    }
    // A package that differs is counted too, since the failure above does not stop the loop.
    ++compared;
    for (const std::string& line : got) {
      entries += line[0] == 'O' || line[0] == 'N';
      titles += line[0] == 'T';
    }
  }
  // These floors keep the test from passing when the corpus is nearly empty or the lists come out
  // blank.
  EXPECT_GT(compared, 40u);
  EXPECT_GT(entries, 500u);
  EXPECT_GT(titles, 100u);
}

}  // namespace
}  // namespace slides
