// New, duplicated, deleted and reordered slides of Open XML packages, and the first notes of a
// slide: each result saved and checked with unzip -t, python's zipfile and ElementTree (the
// slide list, its relationships and content types) and LibreOffice's page count; every change
// undone and redone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/tests/ZipCorpusListing.h"
#include "host/files/PathMapping.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/tests/PackageModelSupport.h"
#include "slides/pptx/tests/SyntheticPackage.h"

namespace slides {
namespace {

using pptxtest::OpenedPackage;
using pptxtest::Package;
using pptxtest::Para;
using pptxtest::SlideXml;
using pptxtest::Sp;

// Edits the slide list of small built packages and corpus files through DXmlPowerPointFile, then
// judges the result through the model and from outside it. Deck opens a private copy of a package
// and keeps a second, unedited copy for comparison; Select sets the selection the next edit works
// from. ReadPackage turns a python script's lines about a saved file into an Oracle, and the
// LibreOffice helpers give the text of the exported pages. Undo and redo checks must come before
// SaveAndRead, because Save empties the history; SavedAside writes a file without losing it.
const std::string kSourceDir = QRN_SOURCE_DIR;

std::string TitleSlide(const std::string& text) { return SlideXml(Sp(2, " type=\"title\"", Para(text))); }

// The test packages with the relationships parts' content type, as real packages have it.
Package WithRelsType(const std::vector<std::string>& slides) {
  // The package is taken as built and edited through a reference into its parts map, so the change
  // is in place before the copy is returned. The new entry goes just before the closing tag;
  // without that tag, insert would throw.
  Package package(slides);
  auto& types = package.parts["[Content_Types].xml"];
  types.insert(types.find("</Types>"), "<Default Extension=\"rels\" ContentType=\"application/"
                                       "vnd.openxmlformats-package.relationships+xml\"/>");
  return package;
}

// A writable copy of a package, opened.
struct Deck {
  // Both copies are made before the model opens the package, so `original` keeps the opening bytes
  // whatever is later saved to `path`. The working copy keeps the package's file name, which
  // LibreOffice's PDF is later named after.
  explicit Deck(const std::string& package_path) {
    path = (folder.path() / std::filesystem::path(package_path).filename()).string();
    std::error_code ec;
    std::filesystem::copy_file(package_path, path, ec);
    // copy_file can carry the source's permissions along, so a read-only corpus file would give a
    // copy that Save could not write to.
    if (!ec)
      std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
    original = (folder.path() / "original.pptx").string();
    std::filesystem::copy_file(package_path, original, ec);
    opened = std::make_unique<OpenedPackage>(path);
  }
  DXmlPowerPointFile* model() const { return opened->model; }
  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> ids;
    for (const auto& e : model()->GetPresentationPart()->slides()) ids.push_back(e.id);
    return ids;
  }
  // GetSlidePath hands over a string the caller must release with free, so it is copied into a
  // std::string first. An id that is not found gives "?", which fails the comparisons in the tests
  // instead of dereferencing null.
  std::string PartOf(uint32_t id) const {
    char* name = nullptr;
    if (model()->GetPresentationPart()->GetSlidePath(id, &name) != kOk || name == nullptr) return "?";
    std::string out = name;
    std::free(name);
    return out;
  }
  std::u16string Text(uint16_t index, uint32_t block) const {
    return pptxtest::BlockText(model(), index, block);
  }
  // Both ends of the selection are the same point, so it is a caret at offset 0 of the block, or
  // the whole slide by default. Slides count from 0. A failed ASSERT here leaves only this method;
  // the test itself carries on.
  void Select(int16_t slide, int16_t block = kWholeSlideBlock) const {
    ASSERT_EQ(model()->SetSelection(DPresSelection{slide, block, 0, slide, block, 0}), kOk);
  }
  // Declared before `opened`, so members being destroyed in reverse order, the package is closed
  // before its folder object goes. The initializer also has the folder ready when the constructor
  // body starts copying.
  testbinding::TempFolder folder{"pptx_slides"};
  std::string path, original;
  std::unique_ptr<OpenedPackage> opened;
};

// What the python script reports of a saved package, independent of the model under test. `slides`
// keeps the order of the script's lines, and `notes` is "-" for a slide without a notes page. Both
// maps are keyed by the name of the notes part.
struct Oracle {
  struct Slide {
    uint32_t id;
    std::string part, layout, notes, text;
  };
  std::vector<Slide> slides;
  std::map<std::string, std::string> notes_slide;  // notes part -> the slide it names
  std::map<std::string, std::string> notes_text;
  // Any output line that is neither a slide nor a notes record, so an empty list means the script
  // had nothing to complain about.
  std::vector<std::string> faults;
  int status = -1;
};

// The script writes one tab-separated record per line: "S" for a slide, with the id in field 2 and
// then part, layout, notes and text; "N" for a notes part, with the slide it names and its text.
// Errors are merged into the output with 2>&1, so a python traceback ends up among the faults.
Oracle ReadPackage(const std::string& path) {
  Oracle out;
  const std::string text = ziptest::RunCommand(
      "/usr/bin/python3 " + ziptest::Quote(kSourceDir + "/slides/pptx/tests/oracles/pptx_slides.py") +
          " " + ziptest::Quote(path) + " 2>&1",
      &out.status);
  for (const std::string& line : ziptest::Lines(text)) {
    std::vector<std::string> f;
    std::stringstream in(line);
    // getline yields no final piece after a trailing tab, so a slide whose text is empty splits
    // into six fields, not seven. The size checks on the text fields below turn that into an empty
    // string instead of reading past the end.
    for (std::string piece; std::getline(in, piece, '\t');) f.push_back(piece);
    if (f.size() >= 6 && f[0] == "S") {
      out.slides.push_back({uint32_t(std::stoul(f[2])), f[3], f[4], f[5], f.size() > 6 ? f[6] : ""});
    } else if (f.size() >= 3 && f[0] == "N") {
      out.notes_slide[f[1]] = f[2];
      out.notes_text[f[1]] = f.size() > 3 ? f[3] : "";
    } else {
      out.faults.push_back(line);
    }
  }
  return out;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// unzip -t unpacks each entry in memory and compares its checksum. Only exit status 0 passes, so
// an archive that merely draws a warning fails as well.
bool UnzipTests(const std::string& path) {
  return std::system(("unzip -tqq " + ziptest::Quote(path) + " >/dev/null 2>&1").c_str()) == 0;
}

// The texts of the pages of LibreOffice's PDF export, as pdftotext reads them; none when the
// export fails.
std::vector<std::string> LibreOfficePageTexts(const std::string& path,
                                              const std::filesystem::path& work) {
  const auto out = work / "pdf";
  // A LibreOffice profile inside the work folder keeps the export apart from the user's own
  // profile and from an instance already running on it, which could otherwise take over the
  // request.
  const std::string convert = "cd " + ziptest::Quote(work.string()) +
                              " && soffice -env:UserInstallation=file://" + work.string() +
                              "/lo --headless --convert-to pdf --outdir " +
                              ziptest::Quote(out.string()) + " " + ziptest::Quote(path) +
                              " >/dev/null 2>&1";
  if (std::system(convert.c_str()) != 0) return {};
  const auto pdf = out / (std::filesystem::path(path).stem().string() + ".pdf");
  int status = 0;
  const std::string text = ziptest::RunCommand("pdftotext " + ziptest::Quote(pdf.string()) + " -", &status);
  // Removed once read, so that a later export of the same file cannot be mistaken for this one.
  std::filesystem::remove(pdf);
  std::vector<std::string> pages;
  if (status != 0) return pages;
  std::stringstream in(text);
  // pdftotext puts a form feed after each page, so "one\ftwo\f" splits into the two pages "one"
  // and "two".
  for (std::string page; std::getline(in, page, '\f');) pages.push_back(page);
  // pdftotext ends the last page with a form feed too.
  if (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos) pages.pop_back();
  return pages;
}

// Gives 0 when the export fails, which no deck with slides can match.
int LibreOfficePages(const std::string& path, const std::filesystem::path& work) {
  return int(LibreOfficePageTexts(path, work).size());
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The bytes of one entry of a package.
std::string EntryBytes(const std::string& package, const std::string& entry) {
  // Writing to stdout.buffer passes the bytes through without text encoding, so that entries can
  // be compared byte for byte. The names travel as arguments, not as part of the python source,
  // and need quoting for the shell only.
  return ziptest::RunCommand(
      "/usr/bin/python3 -c 'import sys, zipfile; "
      "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' " +
      ziptest::Quote(package) + " " + ziptest::Quote(entry));
}

// A copy of the document with its edits written aside (the history stays); its path.
std::string SavedAside(const Deck& deck, const char* name) {
  // The checks below are EXPECT and not ASSERT because ASSERT returns without a value, which a
  // function returning a string cannot do.
  const std::string aside = (deck.folder.path() / name).string();
  std::u16string device;
  VFile file;
  EXPECT_TRUE(host::ToDevicePath(aside, &device));
  EXPECT_EQ(file.SetPath(device.c_str()), kOk);
  EXPECT_EQ(deck.model()->SaveTo(&file), kOk);
  return aside;
}

// Saves the document: unzip -t passes it and python finds it sound; what python reads.
Oracle SaveAndRead(const Deck& deck) {
  // This empties the undo history, so tests call this helper after their last Undo or Redo.
  EXPECT_EQ(deck.model()->Save(), kOk);
  EXPECT_TRUE(UnzipTests(deck.path));
  Oracle saved = ReadPackage(deck.path);
  EXPECT_TRUE(saved.faults.empty()) << Joined(saved.faults);
  return saved;
}

// Follows two inserts and the typing between them through undo, redo, a save and LibreOffice. The
// new slide must land after the selected one, take the selection, and keep its part name when it
// is redone.
TEST(SlideList, ANewSlideComesFromTheTemplateAfterTheSelectedOne) {
  testbinding::TempFolder source("pptx_slides_src");
  Deck deck(WithRelsType({TitleSlide("one"), TitleSlide("two"), TitleSlide("three")}).Write(source.path()));
  ASSERT_EQ(deck.opened->Result(), kOk);
  DXmlPowerPointFile* model = deck.model();
  deck.Select(1);
  ASSERT_EQ(model->InsertNewSlide(), kOk);
  const std::vector<uint32_t> ids = deck.Ids();
  // The deck opens with 256, 257 and 258. The selection is on index 1, so the new slide 260 stands
  // between 257 and 258.
  ASSERT_EQ(ids, (std::vector<uint32_t>{256, 257, 260, 258})) << "the largest id plus two";
  const std::string part = deck.PartOf(260);
  // rfind with position 0 can match only at the start, so this reads as "begins with". The rest of
  // the name is left open apart from its extension.
  EXPECT_EQ(part.rfind("ppt/slides/new", 0), 0u) << part;
  EXPECT_EQ(part.substr(part.size() - 4), ".xml");
  DPresSelection now{};
  ASSERT_EQ(model->GetSelection(&now), kOk);
  EXPECT_EQ(now.anchor_slide, 2);
  EXPECT_EQ(now.anchor_block, 0) << "the new slide's title";
  EXPECT_EQ(deck.Text(2, 0), u"");
  // Typing into the new slide, then a second new slide takes the next id.
  ASSERT_EQ(model->InsertText(u"fresh", 5, 0), kOk);
  ASSERT_EQ(model->InsertNewSlide(), kOk);
  // Inserting moved the selection to slide 260, so the second new slide follows that one and not
  // 257.
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{256, 257, 260, 261, 258}));
  // Undo back to the start, redo to the end (a save empties the history).
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{256, 257, 260, 258}));
  // There are three steps to undo: the second insert, the typing and the first insert. This one
  // takes back the typing, so slide 260 is still there but its title is empty.
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(deck.Text(2, 0), u"");
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{256, 257, 258}));
  ASSERT_EQ(model->GetSelection(&now), kOk);
  // Undoing the insert also restores the selection that was current before it.
  EXPECT_EQ(now.anchor_slide, 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(model->Redo(), kOk);
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{256, 257, 260, 261, 258}));
  EXPECT_EQ(deck.Text(2, 0), u"fresh");
  // Redo brings back the same part and does not make another under a new name.
  EXPECT_EQ(deck.PartOf(260), part);
  const Oracle saved = SaveAndRead(deck);
  ASSERT_EQ(saved.slides.size(), 5u);
  EXPECT_EQ(saved.slides[2].part, part);
  EXPECT_EQ(saved.slides[2].text, "fresh");
  for (const auto& s : saved.slides) EXPECT_EQ(s.layout, "ppt/slideLayouts/slideLayout1.xml") << s.part;
  // LibreOffice shows the slides in their order with the typed title.
  const std::vector<std::string> pages = LibreOfficePageTexts(deck.path, deck.folder.path());
  ASSERT_EQ(pages.size(), 5u);
  // The fourth slide was never typed into, so there is no text to look for; the null entry skips
  // it while the page count still covers it.
  const char* shown[] = {"one", "two", "fresh", nullptr, "three"};
  for (size_t i = 0; i < 5; ++i) {
    if (shown[i] != nullptr) {
      EXPECT_NE(pages[i].find(shown[i]), std::string::npos) << i << ": " << pages[i];
    }
  }
}

// InsertNewSlide normally builds on a layout of type "obj". With none in the package it falls back
// to duplicating the selected slide, which shows in the part's name and in the text carried over.
TEST(SlideList, WithoutAContentLayoutTheNewSlideIsACopy) {
  testbinding::TempFolder source("pptx_slides_src");
  Package package({TitleSlide("only")});
  auto& layout = package.parts["ppt/slideLayouts/slideLayout1.xml"];
  // The 11 characters replaced are the leading space, type= and "obj" with its quotes, so the
  // attribute stays well formed.
  layout.replace(layout.find(" type=\"obj\""), 11, " type=\"title\"");
  Deck deck(package.Write(source.path()));
  ASSERT_EQ(deck.opened->Result(), kOk);
  deck.Select(0);
  ASSERT_EQ(deck.model()->InsertNewSlide(), kOk);
  ASSERT_EQ(deck.Ids().size(), 2u);
  EXPECT_EQ(deck.PartOf(deck.Ids()[1]).rfind("ppt/slides/duplicate", 0), 0u);
  EXPECT_EQ(deck.Text(1, 0), u"only");
}

// A slide with notes, a chart (with its embedded workbook) and an external hyperlink.
Package ChartDeck() {
  // The text "first" never survives: slide1.xml is replaced below by a slide titled "charted" that
  // also holds the chart frame. The second slide stays plain.
  Package package({TitleSlide("first"), TitleSlide("second")});
  const std::string c = "http://schemas.openxmlformats.org/drawingml/2006/chart";
  package.parts["ppt/slides/slide1.xml"] = SlideXml(
      Sp(2, " type=\"title\"", Para("charted")) +
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"c\"/><p:cNvGraphicFramePr/>"
      "<p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/>"
      "</p:xfrm><a:graphic><a:graphicData uri=\"" + c + "\"><c:chart xmlns:c=\"" + c +
      "\" r:id=\"rId3\"/></a:graphicData></a:graphic></p:graphicFrame>");
  package.parts["ppt/slides/_rels/slide1.xml.rels"] = pptxtest::Relationships(
      {{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
       {"rId2", "notesSlide", "../notesSlides/notesSlide1.xml"},
       {"rId3", "chart", "../charts/chart1.xml"}});
  // The hyperlink is spliced in by hand because it needs TargetMode="External", which the id, type
  // and target triples above do not carry.
  auto& rels = package.parts["ppt/slides/_rels/slide1.xml.rels"];
  rels.insert(rels.find("</Relationships>"),
              "<Relationship Id=\"rId4\" Type=\"" + std::string(pptxtest::kRel) +
                  "hyperlink\" Target=\"https://example.org/\" TargetMode=\"External\"/>");
  package.parts["ppt/notesSlides/notesSlide1.xml"] =
      std::string("<?xml version=\"1.0\"?><p:notes") + pptxtest::kNs +
      "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
      "</p:nvGrpSpPr><p:grpSpPr/>" + Sp(3, " type=\"body\" idx=\"1\"", Para("spoken")) +
      "</p:spTree></p:cSld></p:notes>";
  package.parts["ppt/notesSlides/_rels/notesSlide1.xml.rels"] =
      pptxtest::Relationships({{"rId1", "slide", "../slides/slide1.xml"}});
  package.parts["ppt/charts/chart1.xml"] =
      "<?xml version=\"1.0\"?><c:chartSpace xmlns:c=\"" + c + "\"><c:chart/></c:chartSpace>";
  package.parts["ppt/charts/_rels/chart1.xml.rels"] =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
      "2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
      "officeDocument/2006/relationships/package\" Target=\"../embeddings/book1.xlsx\"/>"
      "</Relationships>";
  package.parts["ppt/embeddings/book1.xlsx"] = "not really a workbook";
  // The chart gets its content type by part name, the workbook by its extension. A copy of the
  // chart therefore needs an Override of its own, while a copied workbook is already covered.
  auto& types = package.parts["[Content_Types].xml"];
  types.insert(types.find("</Types>"),
               "<Default Extension=\"rels\" ContentType=\"application/"
               "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xlsx\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet\"/>"
               "<Override PartName=\"/ppt/charts/chart1.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.drawingml.chart+xml\"/>");
  return package;
}

// Duplicating has to follow relationships: notes page, chart and the chart's workbook are copied,
// while the layout and the external link stay as they are. The tests of the saved file walk from
// the slide's relationships to the chart's to prove it.
TEST(SlideList, ADuplicateCopiesTheNotesAndTheChartAndSharesTheRest) {
  testbinding::TempFolder source("pptx_slides_src");
  Deck deck(ChartDeck().Write(source.path()));
  ASSERT_EQ(deck.opened->Result(), kOk);
  deck.Select(0);
  ASSERT_EQ(deck.model()->DuplicateSlide(), kOk);
  // The largest id was 257, so the copy gets 259 and stands right after its source.
  ASSERT_EQ(deck.Ids(), (std::vector<uint32_t>{256, 259, 257}));
  // Undone and redone, then saved.
  ASSERT_EQ(deck.model()->Undo(), kOk);
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{256, 257}));
  ASSERT_EQ(deck.model()->Redo(), kOk);
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{256, 259, 257}));
  EXPECT_EQ(deck.Text(1, 0), u"charted");
  const Oracle saved = SaveAndRead(deck);
  ASSERT_EQ(saved.slides.size(), 3u);
  const Oracle::Slide& copy = saved.slides[1];
  EXPECT_EQ(copy.part.rfind("ppt/slides/duplicate", 0), 0u) << copy.part;
  EXPECT_EQ(copy.text, "charted");
  EXPECT_EQ(copy.layout, "ppt/slideLayouts/slideLayout1.xml") << "the layout is shared";
  EXPECT_EQ(copy.notes.rfind("ppt/notesSlides/duplicate", 0), 0u) << copy.notes;
  // The notes page points back at its slide, so a plain copy would still name slide1.xml. The next
  // check makes sure that the original notes were not redirected in turn.
  EXPECT_EQ(saved.notes_slide.at(copy.notes), copy.part) << "the copied notes name the copy";
  EXPECT_EQ(saved.notes_slide.at("ppt/notesSlides/notesSlide1.xml"), "ppt/slides/slide1.xml");
  EXPECT_EQ(saved.notes_text.at(copy.notes), "spoken");
  // "ppt/slides/" is 11 characters long, so substr(11) leaves the bare file name that the
  // relationships part is named after.
  const std::string rels = EntryBytes(deck.path, "ppt/slides/_rels/" + copy.part.substr(11) + ".rels");
  EXPECT_NE(rels.find("Target=\"https://example.org/\" TargetMode=\"External\""), std::string::npos)
      << rels;
  EXPECT_EQ(rels.find("chart1.xml"), std::string::npos) << "the chart is copied: " << rels;
  const size_t chart = rels.find("../charts/duplicate");
  ASSERT_NE(chart, std::string::npos) << rels;
  // Skips the 10 characters of "../charts/" and stops at the closing quote, which turns the
  // relative target into a full part name under ppt/charts.
  const std::string chart_name = "ppt/charts/" + rels.substr(chart + 10, rels.find('"', chart) - chart - 10);
  const std::string chart_rels = EntryBytes(
      deck.path, "ppt/charts/_rels/" + chart_name.substr(11) + ".rels");
  // The copy goes one level deeper: the copied chart refers to its own copy of the workbook, so
  // the two charts do not share data.
  EXPECT_NE(chart_rels.find("../embeddings/duplicate"), std::string::npos) << chart_rels;
  EXPECT_NE(EntryBytes(deck.path, "[Content_Types].xml").find("PartName=\"/" + chart_name + "\""),
            std::string::npos);
}

// Runs reordering, a failing order and deletions in one history, then undoes it to the start and
// redoes it to the end. The steps depend on one another, so adding an edit shifts the undo counts
// below.
TEST(SlideList, DeletionAndNewOrders) {
  testbinding::TempFolder source("pptx_slides_src");
  Deck deck(WithRelsType({TitleSlide("a"), TitleSlide("b"), TitleSlide("c")}).Write(source.path()));
  ASSERT_EQ(deck.opened->Result(), kOk);
  DXmlPowerPointFile* model = deck.model();
  const std::string opening = FileBytes(deck.path);
  // A new order, then the current order again: a change of its own that changes nothing.
  const int32_t reversed[] = {258, 257, 256};
  deck.Select(0);
  ASSERT_EQ(model->ReorderSlides(reversed), kOk);
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{258, 257, 256}));
  DPresSelection now{};
  ASSERT_EQ(model->GetSelection(&now), kOk);
  // Slide 256 was selected at index 0 and now stands at index 2.
  EXPECT_EQ(now.anchor_slide, 2) << "the selection went with its slide";
  // Written aside because the undo steps below still need the history that Save would empty.
  const std::string reordered = SavedAside(deck, "reordered.pptx");
  EXPECT_TRUE(UnzipTests(reordered));
  const std::vector<std::string> pages = LibreOfficePageTexts(reordered, deck.folder.path());
  ASSERT_EQ(pages.size(), 3u);
  // Indexing the literal picks the letter expected on each page: "c" on the first, "b" on the
  // second and "a" on the third.
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(pages[i].find("cba"[i]), std::string::npos) << pages[i];
  ASSERT_EQ(model->ReorderSlides(reversed), kOk);
  const int32_t unknown[] = {258, 999, 256};
  // Id 258 is valid and 999 is not, so the call fails partway. It still leaves a step in the
  // history, which has to be undone before the earlier ones can be reached.
  EXPECT_EQ(model->ReorderSlides(unknown), lndmErrSlideNotFound);
  ASSERT_EQ(model->Undo(), kOk);  // the failed order's partial work
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{258, 257, 256})) << "the unchanged order undone";
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{256, 257, 258}));
  ASSERT_EQ(model->Redo(), kOk);
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{258, 257, 256}));
  // Deleting the last slide moves the selection to the new last one; the last slide stays.
  deck.Select(2);
  ASSERT_EQ(model->DeleteSlide(), kOk);
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{258, 257}));
  ASSERT_EQ(model->GetSelection(&now), kOk);
  EXPECT_EQ(now.anchor_slide, 1);
  EXPECT_EQ(now.anchor_block, 0);
  // Two deletions are asked for with two slides left. The first removes 257; the second reports
  // success but leaves 258, since a deck keeps at least one slide.
  ASSERT_EQ(model->DeleteSlide(), kOk);
  ASSERT_EQ(model->DeleteSlide(), kOk);
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{258}));
  // Every change undone: the presentation part and its relationships as they opened (a copy
  // written aside keeps the history); then every change redone and the document saved.
  size_t undone = 0;
  // The steps are counted, not assumed, so the redo loop below replays exactly as many as were
  // undone.
  for (;; ++undone) {
    uint32_t bits = 0;
    ASSERT_EQ(model->GetCommandState(kCommandUndo, &bits), kOk);
    if (!bits) break;
    ASSERT_EQ(model->Undo(), kOk);
  }
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{256, 257, 258}));
  const std::string aside = SavedAside(deck, "aside.pptx");
  for (const char* entry : {"ppt/presentation.xml", "ppt/_rels/presentation.xml.rels"})
    EXPECT_EQ(EntryBytes(aside, entry), EntryBytes(deck.original, entry)) << entry;
  for (size_t i = 0; i < undone; ++i) ASSERT_EQ(model->Redo(), kOk);
  EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{258}));
  const Oracle saved = SaveAndRead(deck);
  ASSERT_EQ(saved.slides.size(), 1u);
  EXPECT_EQ(saved.slides[0].text, "c");
}

// Typing into a slide that has no notes page must create one, linked both ways with the slide, and
// undo must take it away again.
TEST(SlideList, TheFirstNotesOfASlideMakeItsNotesPage) {
  testbinding::TempFolder source("pptx_slides_src");
  Deck deck(WithRelsType({TitleSlide("a"), TitleSlide("b")}).Write(source.path()));
  ASSERT_EQ(deck.opened->Result(), kOk);
  DXmlPowerPointFile* model = deck.model();
  // The cast to 16 unsigned bits keeps the block constant from being sign-extended when Text
  // widens it to 32 bits.
  auto notes = [&](uint16_t index) { return deck.Text(index, uint16_t(kNotesTextBlock)); };
  deck.Select(1, kNotesTextBlock);
  // The second argument of InsertText is the length of the text in UTF-16 units; a null text of
  // length 0 stands for Backspace.
  ASSERT_EQ(model->InsertText(nullptr, 0, 0), kOk) << "Backspace in no notes: nothing";
  ASSERT_EQ(model->InsertText(u"Remember", 8, 0), kOk);
  ASSERT_EQ(model->InsertText(u" this", 5, 0), kOk);
  EXPECT_EQ(notes(1), u"Remember this");
  EXPECT_EQ(notes(0), u"");
  // One Undo clears both insertions: typing that continues at the caret joins the step that began
  // with "Remember".
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(notes(1), u"");
  ASSERT_EQ(model->Redo(), kOk);
  EXPECT_EQ(notes(1), u"Remember this");
  // A second edit of the notes page now in place.
  deck.Select(1, kNotesTextBlock);
  // Selecting again puts the caret back at offset 0, so the text goes in front and forms a step of
  // its own. That is why two Undos are needed below to reach empty notes.
  ASSERT_EQ(model->InsertText(u"> ", 2, 0), kOk);
  ASSERT_EQ(model->Undo(), kOk);
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(notes(1), u"");
  ASSERT_EQ(model->Redo(), kOk);
  ASSERT_EQ(model->Redo(), kOk);
  EXPECT_EQ(notes(1), u"> Remember this");
  const Oracle saved = SaveAndRead(deck);
  ASSERT_EQ(saved.slides.size(), 2u);
  EXPECT_EQ(saved.slides[0].notes, "-");
  const std::string page = saved.slides[1].notes;
  EXPECT_EQ(page.rfind("ppt/notesSlides/new", 0), 0u) << page;
  EXPECT_EQ(saved.notes_slide.at(page), saved.slides[1].part);
  EXPECT_EQ(saved.notes_text.at(page), "> Remember this|1") << "the body, then the slide number";
  EXPECT_NE(EntryBytes(deck.path, "[Content_Types].xml")
                .find("PartName=\"/" + page + "\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.presentationml.notesSlide+xml\""),
            std::string::npos);
  // Notes pages must not add to the slides' pages in the export.
  EXPECT_EQ(LibreOfficePages(deck.path, deck.folder.path()), 2);
}

// Corpus packages: a copy of the first slide, a new slide, the last slide deleted and the
// order reversed, saved; python finds the list and its parts sound, LibreOffice the pages.
TEST(SlideList, CorpusPackagesEditedAndSaved) {
  const std::filesystem::path dir = std::filesystem::path(ziptest::CorpusDir()) / "slideshow";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "corpus not found";
  size_t checked = 0, paged = 0;
  for (const char* name : {"SampleShow.pptx", "45541_Footer.pptx", "layouts.pptx",
                           "aascu.org_hbcu_leadershipsummit_cooper_.pptx",
                           "aascu.org_workarea_downloadasset.aspx_id=5864.pptx"}) {
    SCOPED_TRACE(name);
    Deck deck((dir / name).string());
    ASSERT_EQ(deck.opened->Result(), kOk);
    DXmlPowerPointFile* model = deck.model();
    // Read from the untouched copy, since `deck.path` is about to be edited and saved over.
    const Oracle before = ReadPackage(deck.original);
    ASSERT_FALSE(before.slides.empty());
    const int pages_before = LibreOfficePages(deck.original, deck.folder.path());
    deck.Select(0);
    ASSERT_EQ(model->DuplicateSlide(), kOk);
    // The copy is now selected, so the new slide follows it. A deck s1, s2, s3 becomes s1, copy,
    // new, s2, s3; deleting the last and reversing gives s2, new, copy, s1.
    ASSERT_EQ(model->InsertNewSlide(), kOk);
    ASSERT_EQ(model->InsertText(u"Added here", 10, 0), kOk);
    std::vector<uint32_t> ids = deck.Ids();
    ASSERT_EQ(ids.size(), before.slides.size() + 2);
    deck.Select(int16_t(ids.size() - 1));
    ASSERT_EQ(model->DeleteSlide(), kOk);
    ids = deck.Ids();
    // Built from the reverse iterators of the current list, so it names each remaining slide once.
    std::vector<int32_t> order(ids.rbegin(), ids.rend());
    ASSERT_EQ(model->ReorderSlides(order.data()), kOk);
    const Oracle after = SaveAndRead(deck);
    ASSERT_EQ(after.slides.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(after.slides[i].id, uint32_t(order[i]));
      // Compares the part python found in the saved file with the one the model still reports for
      // the same id.
      EXPECT_EQ(after.slides[i].part, deck.PartOf(uint32_t(order[i])));
    }
    // Reversed: the copy of the first slide is second from the end, the new slide third.
    const Oracle::Slide& copy = after.slides[ids.size() - 2];
    EXPECT_EQ(copy.text, before.slides[0].text);
    EXPECT_EQ(copy.layout, before.slides[0].layout);
    // Either both slides have notes or neither does; the names themselves differ, because the copy
    // has its own notes part.
    EXPECT_EQ(copy.notes == "-", before.slides[0].notes == "-");
    if (copy.notes != "-") {
      EXPECT_EQ(after.notes_slide.at(copy.notes), copy.part);
      EXPECT_EQ(after.notes_text.at(copy.notes), before.notes_text.at(before.slides[0].notes));
    }
    EXPECT_NE(after.slides[ids.size() - 3].text.find("Added here"), std::string::npos);
    // Hidden slides make no pages: the count is compared where every slide makes one.
    if (pages_before == int(before.slides.size())) {
      EXPECT_EQ(LibreOfficePages(deck.path, deck.folder.path()), int(ids.size()));
      ++paged;
    }
    ++checked;
  }
  // An ASSERT that fails in the loop ends the test, so this guards the list of packages itself.
  EXPECT_EQ(checked, 5u);
  // A failed export counts as 0 pages and skips the comparison above without an error. Requiring
  // three compared packages keeps the test from passing with LibreOffice missing.
  EXPECT_GE(paged, 3u);
}

}  // namespace
}  // namespace slides
