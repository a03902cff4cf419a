// Editing operations on a presentation through the whole program, on a package and on a binary
// file alike: a word of the first title selected with the device's shift key, copied and pasted
// at the start of the second title; two body paragraphs indented (one twice, one twice and out
// again); Replace All from the find dialog with its count message answered; the slide-order
// dialog moving the last slide first; Save, then Save As a copy. Headless on an input script and
// in the desktop window under Xvfb, there driven with xdotool through the menus. The saved files
// are read back by Info-ZIP (unzip -t), python's zipfile and ElementTree (paragraphs, their
// levels and the slide list's order) and LibreOffice (the PDF's pages in order, and its own
// package, whose levels python reads).
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "slides/app/tests/program/DesktopDriving.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"

namespace {

const std::string kCorpus = std::string(getenv("QRN_CORPUS") != nullptr ? getenv("QRN_CORPUS")
                                                                         : QRN_SOURCE_DIR "/../shared/corpus") +
                            "/slideshow/";

std::string Bytes(const std::string& path) { return desktoptest::FileBytes(path); }

using desktoptest::WaitUntil;
using lanterndesk::Shell;

// A package as python reads it: for each slide of presentation.xml's slide list "slide", then
// every paragraph of its shapes as "level|text" (a:pPr's lvl, 0 without it) and the paragraphs
// of its notes that say "notes" as "notes|text".
const char kReader[] = R"(import sys, zipfile, posixpath
import xml.etree.ElementTree as ET
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
P = '{http://schemas.openxmlformats.org/presentationml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
package = zipfile.ZipFile(sys.argv[1])
def part(base, target):
    return target[1:] if target.startswith('/') else posixpath.normpath(posixpath.join(posixpath.dirname(base), target))
def rels(name):
    name = posixpath.join(posixpath.dirname(name), '_rels', posixpath.basename(name) + '.rels')
    return list(ET.fromstring(package.read(name))) if name in package.namelist() else []
def text(p):
    return ''.join(t.text or '' for t in p.iter(A + 't'))
targets = {r.get('Id'): r.get('Target') for r in rels('ppt/presentation.xml')}
out = open(sys.argv[2], 'w', encoding='utf-8')
for slide in ET.fromstring(package.read('ppt/presentation.xml')).iter(P + 'sldId'):
    name = part('ppt/presentation.xml', targets[slide.get(R + 'id')])
    out.write('slide\n')
    for shape in ET.fromstring(package.read(name)).iter(P + 'sp'):
        for p in shape.iter(A + 'p'):
            properties = p.find(A + 'pPr')
            out.write((properties.get('lvl', '0') if properties is not None else '0') + '|' + text(p) + '\n')
    for r in rels(name):
        if r.get('Type').endswith('/notesSlide'):
            for p in ET.fromstring(package.read(part(name, r.get('Target')))).iter(A + 'p'):
                if 'notes' in text(p):
                    out.write('notes|' + text(p) + '\n')
)";

// SampleShow after the edits: the second slide first, "Title " pasted at the start of its title,
// its second and third bullets at levels 2 and 1, every "slide" (three in the slides, two in the
// notes) replaced by "Lamp".
const char kEdited[] =
    "slide\n0|Title This is the second Lamp\n0|It has bullet points on it\n2|They\u2019re fun, aren\u2019t they?\n"
    "1|Especially in a different font like Arial Black at 16 point!\nnotes|These are the notes of the 2nd Lamp\n"
    "slide\n0|Title of the first Lamp\n0|Subtitle of the first Lamp\n0|\n0|This bit is in italic green\n"
    "notes|I am the notes of the first Lamp\n";

class LanternsetPackageEdits : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    if (!std::filesystem::exists(kCorpus + GetParam())) GTEST_SKIP() << "the corpus is absent";
    std::ofstream(tmp_.Native("reader.py")) << kReader;
  }
  std::string Extension() const { return std::filesystem::path(GetParam()).extension().string(); }
  bool IsPackage() const { return Extension() == ".pptx"; }
  // Where a snapshot goes: the test's folder, or QRN_SNAPSHOT_DIR to be looked at.
  std::string Shot(const std::string& name) const {
    const char* dir = std::getenv("QRN_SNAPSHOT_DIR");
    const std::string file = "edits-" + Extension().substr(1) + "-" + name + ".png";
    return dir != nullptr ? std::string(dir) + "/" + file : tmp_.Native(file);
  }
  // A writable copy of a corpus file under the name "Edits", and the folder Save As offers.
  std::string Show(const std::string& corpus_name) {
    const std::string show = tmp_.Native("Edits" + std::filesystem::path(corpus_name).extension().string());
    std::filesystem::copy_file(kCorpus + corpus_name, show, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(show, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::filesystem::create_directories(tmp_.Native("Documents"));
    return show;
  }
  // Runs the program headless at 480x640 on show and the script, Save As offering the folder
  // Documents: its exit status (RunOnScript's), its standard error into err.
  int Played(const std::string& show, const std::string& script, std::string* err) {
    return RunOnScript(tmp_, QRN_LANTERNSET, {show}, script,
                       {"PENWICK_SCREEN=480x640", "XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")}, err);
  }
  // The slides' paragraphs and levels in slide-list order (kReader), or "(unreadable)".
  std::string Reading(const std::string& package) {
    const std::string out = tmp_.Native("reading.txt");
    std::filesystem::remove(out);
    if (Shell("python3 '" + tmp_.Native("reader.py") + "' '" + package + "' '" + out + "'") != 0) return "(unreadable)";
    return Bytes(out);
  }
  // LibreOffice converts files to the format (pdf, pptx) into a folder of that name.
  bool Convert(const std::vector<std::string>& files, const std::string& format) {
    std::string command = "HOME=" + tmp_.Native() + " timeout 180 soffice --headless --convert-to " + format +
                          " --outdir '" + tmp_.Native("office-" + format) + "'";
    for (const std::string& file : files) command += " '" + file + "'";
    return Shell(command + " >/dev/null 2>&1") == 0;
  }
  std::string Converted(const std::string& file, const std::string& format) const {
    return tmp_.Native("office-" + format + "/" + std::filesystem::path(file).stem().string() + "." + format);
  }
  // The pages of LibreOffice's PDF of a file, as pdftotext reads them.
  std::vector<std::string> Pages(const std::string& file) {
    const std::string text = tmp_.Native("pages.txt");
    std::vector<std::string> pages;
    if (Shell("pdftotext '" + Converted(file, "pdf") + "' '" + text + "'") != 0) return pages;
    std::string all = Bytes(text);
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find('\f', at);
      if (end == std::string::npos) end = all.size();
      pages.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    while (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos) pages.pop_back();
    return pages;
  }

  // The saved file and its copy hold the edits: as python reads the packages (which unzip -t
  // passes), as LibreOffice shows them page by page, and as LibreOffice's own package of them has
  // the paragraphs and levels.
  void CheckSaved(const std::string& show, const std::string& log) {
    EXPECT_EQ(log.find("ERROR: AddressSanitizer"), std::string::npos) << log;
    const std::string copy = tmp_.Native("Documents/Copy" + Extension());
    ASSERT_TRUE(std::filesystem::exists(copy)) << log;
    const std::vector<std::string> files = {show, copy};
    if (IsPackage()) {
      for (const std::string& file : files) {
        if (desktoptest::OnPath("unzip")) {
          EXPECT_EQ(Shell("unzip -tq '" + file + "' >/dev/null"), 0) << file;
        }
        EXPECT_EQ(Reading(file), kEdited) << file;
      }
    }
    if (!desktoptest::MissingTool({"soffice", "pdftotext"}).empty())
      GTEST_SKIP() << "LibreOffice or poppler is not installed: the saved files are not read back";
    ASSERT_TRUE(Convert(files, "pdf"));
    ASSERT_TRUE(Convert(files, "pptx"));
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      std::vector<std::string> pages = Pages(file);
      ASSERT_EQ(pages.size(), 2u);
      for (const char* words : {"Title This is the second", "It has bullet points on it", "Lamp"})
        EXPECT_NE(pages[0].find(words), std::string::npos) << words << " on the first page:\n" << pages[0];
      for (const char* words : {"Title of the first Lamp", "Subtitle of the first Lamp", "italic green"})
        EXPECT_NE(pages[1].find(words), std::string::npos) << words << " on the second page:\n" << pages[1];
      for (const std::string& page : pages) EXPECT_EQ(page.find("slide"), std::string::npos) << page;
      EXPECT_EQ(Reading(Converted(file, "pptx")), kEdited);
    }
  }

  TempFolder tmp_;
};

// The script: the view button twice to the outline; the first slide's command puts the caret at
// the start of its title, five Rights with the device's shift key held select "Title", Copy; the
// second slide's command puts the caret at its title, Paste and a space. Down twice reaches the
// second bullet (Indent twice), Down the third (Indent twice, Outdent). Find/Replace "slide" with
// "Lamp", Replace All; its count message answered. The second slide's command makes it current,
// the slide-order dialog moves it up and Done reorders. Save, Save As "Copy".
TEST_P(LanternsetPackageEdits, PasteReplaceAllIndentAndOrderAreSaved) {
  const std::string show = Show(GetParam());
  const std::string window = "expect window Penwickia - Edits\n";
  std::string script = "answer cancel\n" + window + "command 0xB0C4\ncommand 0xB0C4\n" + window;
  script += "snapshot " + Shot("outline") + "\n";
  script += "command 50100\ndown DeviceShift\nkey Right Right Right Right Right\nup DeviceShift\n";
  script += "snapshot " + Shot("selected") + "\ncommand 0xE122\n";
  script += "command 50101\ncommand 0xE125\nkey Space\nsnapshot " + Shot("pasted") + "\n";
  script += "key Down Down\ncommand 0x9CBF\ncommand 0x9CBF\nkey Down\ncommand 0x9CBF\ncommand 0x9CBF\ncommand 0x9CC0\n";
  script += "snapshot " + Shot("indented") + "\n";
  script += "command 0x9C91\nexpect window Find\ntype slide\nkey Tab\ntype Lamp\nanswer 0xB099\n";
  script += "expect window Replace\nsnapshot " + Shot("count") + "\nanswer ok\n" + window;
  script += "snapshot " + Shot("replaced") + "\n";
  script += "command 50101\ncommand 0xB04E\nexpect window Slide Order\ncommand 142\nsnapshot " + Shot("order") + "\n";
  script += "command 0x9C45\n" + window + "snapshot " + Shot("reordered") + "\n";
  script += "command 0xE103\n" + window + "command 0xE104\ntype Copy\nanswer 40005\nexpect window Penwickia - Copy\nquit\n";
  std::string err;
  ASSERT_EQ(Played(show, script, &err), 0) << err;
  // Each step showed something: the selection, the paste, the levels, the box, the new order.
  std::vector<std::string> shots;
  for (const char* name : {"outline", "selected", "pasted", "indented", "count", "replaced", "order", "reordered"}) {
    shots.push_back(Bytes(Shot(name)));
    ASSERT_FALSE(shots.back().empty()) << name;
  }
  for (size_t i = 1; i < shots.size(); ++i) EXPECT_NE(shots[i], shots[i - 1]) << "snapshot " << i;
  CheckSaved(show, err);
}

// Replace All ("i" by "ii", 31 replacements in slides and notes) undone with one Undo: Save As
// writes a copy whose slide and notes parts have their opening bytes; LibreOffice reads the copy
// of either kind as it reads the opened file.
TEST_P(LanternsetPackageEdits, ReplaceAllIsUndoneByOneUndo) {
  const std::string show = Show(GetParam());
  const std::string window = "expect window Penwickia - Edits\n";
  std::string script = "answer cancel\n" + window + "command 0xB0C4\ncommand 0xB0C4\n" + window;
  script += "command 0x9C91\nexpect window Find\ntype i\nkey Tab\ntype ii\nanswer 0xB099\n";
  script += "expect window Replace\nanswer ok\n" + window + "command 0xE12B\n" + window;
  script += "command 0xE104\ntype Copy\nanswer 40005\nexpect window Penwickia - Copy\nquit\n";
  std::string err;
  ASSERT_EQ(Played(show, script, &err), 0) << err;
  EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
  const std::string copy = tmp_.Native("Documents/Copy" + Extension());
  ASSERT_TRUE(std::filesystem::exists(copy)) << err;
  if (IsPackage() && desktoptest::OnPath("unzip")) {
    for (const char* part : {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/notesSlides/notesSlide1.xml",
                             "ppt/notesSlides/notesSlide2.xml"}) {
      const std::string saved = tmp_.Native("saved.xml"), opening = tmp_.Native("opening.xml");
      ASSERT_EQ(Shell("unzip -p '" + copy + "' " + part + " >'" + saved + "'"), 0) << part;
      ASSERT_EQ(Shell("unzip -p '" + kCorpus + GetParam() + "' " + part + " >'" + opening + "'"), 0) << part;
      EXPECT_FALSE(Bytes(opening).empty()) << part;
      EXPECT_TRUE(Bytes(saved) == Bytes(opening)) << part << " has other bytes after the undo";
    }
  }
  if (!desktoptest::MissingTool({"soffice"}).empty()) GTEST_SKIP() << "LibreOffice is not installed";
  ASSERT_TRUE(Convert({copy, kCorpus + GetParam()}, "pptx"));
  const std::string opening = Reading(Converted(kCorpus + GetParam(), "pptx"));
  ASSERT_NE(opening.find("Title of the first slide"), std::string::npos) << opening;
  EXPECT_EQ(Reading(Converted(copy, "pptx")), opening);
}

// Two paragraphs' text copied from the second slide's body (from after its first word into the
// next paragraph) and pasted at the start of the first title, where the paragraph break becomes a
// line break, and after a word typed into the first slide's notes, where it stays a paragraph
// break. Saved, as python reads the package and LibreOffice's package of either kind, and as
// LibreOffice lays the title out.
TEST_P(LanternsetPackageEdits, TwoParagraphsPastedIntoATitleAndIntoTheNotes) {
  const std::string show = Show(GetParam());
  const std::string window = "expect window Penwickia - Edits\n";
  std::string script = "answer cancel\n" + window + "command 0xB0C4\ncommand 0xB0C4\n" + window;
  script += "command 50101\nkey Down\ndown DeviceShift\nkey Down Right Right Right Right Right Right Right Right\n";
  script += "up DeviceShift\ncommand 0xE122\ncommand 50100\ncommand 0xE125\nsnapshot " + Shot("title-pasted") + "\n";
  script += "command 0xB0C4\ncommand 0xB0C4\n" + window + "type notes \ncommand 0xE125\n";
  script += "snapshot " + Shot("notes-pasted") + "\ncommand 0xE103\n" + window + "quit\n";
  std::string err;
  ASSERT_EQ(RunOnScript(tmp_, QRN_LANTERNSET, {show}, script, {"PENWICK_SCREEN=480x640"}, &err), 0) << err;
  EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
  const std::string first_slide =
      "slide\n0| has bullet points on itThey\u2019re fTitle of the first slide\n0|Subtitle of the first slide\n0|\n"
      "0|This bit is in italic green\nnotes|notes  has bullet points on it\n"
      "notes|They\u2019re fI am the notes of the first slide\nslide\n";
  if (IsPackage()) {
    if (desktoptest::OnPath("unzip")) {
      EXPECT_EQ(Shell("unzip -tq '" + show + "' >/dev/null"), 0);
    }
    EXPECT_EQ(Reading(show).substr(0, first_slide.size()), first_slide);
  }
  if (!desktoptest::MissingTool({"soffice", "pdftotext"}).empty())
    GTEST_SKIP() << "LibreOffice or poppler is not installed: the saved file is not read back";
  ASSERT_TRUE(Convert({show}, "pptx"));
  ASSERT_TRUE(Convert({show}, "pdf"));
  EXPECT_EQ(Reading(Converted(show, "pptx")).substr(0, first_slide.size()), first_slide);
  std::vector<std::string> pages = Pages(show);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0].find("has bullet points on it\nThey\u2019re fTitle"), std::string::npos) << pages[0];
}

// The caret blinks where the text views put it: in the notes view after a typed word, in the
// outline view at the start of the second title. Snapshots taken 200 ms apart over a second
// (more than the caret's 500 ms) are not all the same, and between them the caret only: the
// pixels that change lie in one narrow column.
TEST_P(LanternsetPackageEdits, TheCaretBlinksInTheNotesAndOutlineViews) {
  const std::string show = Show(GetParam());
  const std::string window = "expect window Penwickia - Edits\n";
  std::string script = "answer cancel\n" + window + "command 0xB0C4\n" + window + "type Wick\n";
  auto shots = [&](const std::string& view) {
    for (int i = 0; i < 6; ++i) script += "wait 200\nsnapshot " + tmp_.Native(view + std::to_string(i) + ".png") + "\n";
  };
  shots("notes");
  script += "command 0xB0C4\n" + window + "command 50101\n";
  shots("outline");
  script += "quit\n";
  std::string err;
  ASSERT_EQ(RunOnScript(tmp_, QRN_LANTERNSET, {show}, script, {"PENWICK_SCREEN=480x640"}, &err), 0) << err;
  if (!desktoptest::OnPath("convert")) GTEST_SKIP() << "ImageMagick is not installed: the snapshots are not compared";
  for (const std::string view : {"notes", "outline"}) {
    SCOPED_TRACE(view);
    // Each snapshot as raw pixels (ImageMagick), and the columns where it differs from the first.
    std::vector<std::string> pixels;
    for (int i = 0; i < 6; ++i) {
      const std::string shot = tmp_.Native(view + std::to_string(i) + ".png");
      ASSERT_EQ(Shell("convert '" + shot + "' -depth 8 'rgb:" + shot + ".rgb'"), 0) << shot;
      pixels.push_back(Bytes(shot + ".rgb"));
      ASSERT_EQ(pixels.back().size(), 480u * 640u * 3u);
    }
    int left = 480, right = -1;
    for (size_t i = 1; i < pixels.size(); ++i) {
      for (size_t at = 0; at < pixels[0].size(); at += 3) {
        if (pixels[i].compare(at, 3, pixels[0], at, 3) == 0) continue;
        left = std::min(left, static_cast<int>(at / 3 % 480));
        right = std::max(right, static_cast<int>(at / 3 % 480));
      }
    }
    EXPECT_GE(right, 0) << "the " << view << " view showed no blinking caret";
    EXPECT_LT(right - left, 8) << "more than the caret changed: columns " << left << " to " << right;
  }
}

// Replace All where the replacement holds the text it replaces ("i" by "ii", in the slides and
// in the notes): every match is replaced once, the search going on after each replacement, and
// the command ends. The saved file reads as the opened one with every "i" (of either case)
// doubled: the package as python reads it, and either kind as LibreOffice's package of it has it.
TEST_P(LanternsetPackageEdits, ReplaceAllByATextHoldingTheFoundTextEnds) {
  const std::string show = Show(GetParam());
  const std::string window = "expect window Penwickia - Edits\n";
  std::string script = "answer cancel\n" + window + "command 0xB0C4\ncommand 0xB0C4\n" + window;
  script += "command 0x9C91\nexpect window Find\ntype i\nkey Tab\ntype ii\nanswer 0xB099\n";
  script += "expect window Replace\nsnapshot " + Shot("doubled-count") + "\nanswer ok\n" + window;
  script += "command 0xE103\n" + window + "quit\n";
  std::ofstream(tmp_.Native("script.txt")) << script;
  pid_t program = desktoptest::Spawn(
      {QRN_LANTERNSET, show},
      {"PENWICK_HEADLESS=1", "PENWICK_SCREEN=480x640", "PENWICK_INPUT=" + tmp_.Native("script.txt"),
       "PENWICK_RUNTIME_DIR=" + tmp_.Native(), "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"),
       "XDG_DATA_HOME=" + tmp_.Native()},
      tmp_.Native("stderr.txt"));
  ASSERT_GT(program, 0);
  const int status = desktoptest::Ended(&program, 120000);
  const bool ended = program == -1;
  desktoptest::Stop(&program, SIGKILL);
  ASSERT_TRUE(ended) << "Replace All did not end";
  const std::string log = Bytes(tmp_.Native("stderr.txt"));
  ASSERT_EQ(status, 0) << log;
  EXPECT_EQ(log.find("ERROR: AddressSanitizer"), std::string::npos) << log;
  // The reading of the opened file with every i doubled.
  auto doubled = [](const std::string& reading) {
    std::istringstream lines(reading);
    std::string out, line;
    while (std::getline(lines, line)) {
      const size_t bar = line.find('|');
      if (bar != std::string::npos) {
        out += line.substr(0, bar + 1);
        for (char c : line.substr(bar + 1)) out += c == 'i' || c == 'I' ? std::string("ii") : std::string(1, c);
      } else {
        out += line;
      }
      out += "\n";
    }
    return out;
  };
  if (IsPackage()) {
    const std::string opening = Reading(kCorpus + GetParam());
    ASSERT_NE(opening.find("Title of the first slide"), std::string::npos) << opening;
    EXPECT_EQ(Reading(show), doubled(opening));
    if (desktoptest::OnPath("unzip")) {
      EXPECT_EQ(Shell("unzip -tq '" + show + "' >/dev/null"), 0);
    }
  }
  if (desktoptest::MissingTool({"soffice"}).empty()) {
    ASSERT_TRUE(Convert({show}, "pptx"));
    const std::string saved = Reading(Converted(show, "pptx"));
    std::filesystem::rename(Converted(show, "pptx"), tmp_.Native("saved.pptx"));
    ASSERT_TRUE(Convert({kCorpus + GetParam()}, "pptx"));
    const std::string opening = Reading(Converted(kCorpus + GetParam(), "pptx"));
    ASSERT_NE(opening.find("Title of the first slide"), std::string::npos) << opening;
    EXPECT_EQ(saved, doubled(opening));
  }
}

// The last of ten slides moved first (nine moves up, a tenth on the top row doing nothing), Done
// and Save: the slide list has it first and the others in their order, as python and
// LibreOffice read the saved package. Then the first slide is moved back down to the end (Done),
// undone, redone and undone again, the slide-order dialog looked at after each: Save As writes a
// copy whose presentation part has the bytes the save wrote.
TEST_P(LanternsetPackageEdits, TheLastOfTenSlidesMovedFirstIsSavedUndoneAndRedone) {
  if (!IsPackage()) GTEST_SKIP() << "ten slides in a package only";
  if (!std::filesystem::exists(kCorpus + "layouts.pptx")) GTEST_SKIP() << "the corpus is absent";
  const std::string show = Show("layouts.pptx");
  const std::string opening = Reading(show);
  const std::string window = "expect window Penwickia - Edits\n";
  std::string script = "answer cancel\n" + window + "command 50109\ncommand 0xB04E\nexpect window Slide Order\n";
  for (int move = 0; move < 10; ++move) script += "command 142\n";
  script += "snapshot " + Shot("ten-moved") + "\ncommand 0x9C45\n" + window + "command 0xE103\n" + window;
  script += "command 50100\ncommand 0xB04E\nexpect window Slide Order\n";
  for (int move = 0; move < 9; ++move) script += "command 143\n";
  script += "command 0x9C45\n" + window;
  // After each undo and redo the slide-order dialog shows the order, and is cancelled.
  for (const char* step : {"undone", "redone", "undone-again"}) {
    script += std::string("command ") + (std::string(step) == "redone" ? "0xE12C" : "0xE12B") + "\n" + window;
    script += "command 0xB04E\nexpect window Slide Order\nsnapshot " + Shot(step) + "\ncommand 0x9C47\n" + window;
  }
  script += "command 0xE104\ntype Copy\nanswer 40005\nexpect window Penwickia - Copy\nquit\n";
  std::string err;
  ASSERT_EQ(Played(show, script, &err), 0) << err;
  EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
  // The dialog listed the slides as the undo and the redo left them: the same twice after
  // undo, another order after the redo.
  ASSERT_FALSE(Bytes(Shot("undone")).empty());
  EXPECT_TRUE(Bytes(Shot("undone")) == Bytes(Shot("undone-again")));
  EXPECT_TRUE(Bytes(Shot("undone")) != Bytes(Shot("redone")));
  const std::string copy = tmp_.Native("Documents/Copy.pptx");
  ASSERT_TRUE(std::filesystem::exists(copy)) << err;
  if (desktoptest::OnPath("unzip")) {
    for (const std::string& file : {show, copy}) EXPECT_EQ(Shell("unzip -tq '" + file + "' >/dev/null"), 0) << file;
  }
  // The opening reading cut into its slides: the last one goes first.
  std::vector<std::string> slides;
  for (size_t at = 0; at < opening.size();) {
    size_t next = opening.find("slide\n", at + 1);
    if (next == std::string::npos) next = opening.size();
    slides.push_back(opening.substr(at, next - at));
    at = next;
  }
  ASSERT_EQ(slides.size(), 10u) << opening;
  std::string moved = slides.back();
  for (size_t i = 0; i + 1 < slides.size(); ++i) moved += slides[i];
  EXPECT_EQ(Reading(show), moved);
  EXPECT_EQ(Reading(copy), moved);
  const std::string part = tmp_.Native("presentation.xml");
  ASSERT_EQ(Shell("unzip -p '" + copy + "' ppt/presentation.xml >'" + part + ".copy'"), 0);
  ASSERT_EQ(Shell("unzip -p '" + show + "' ppt/presentation.xml >'" + part + ".saved'"), 0);
  EXPECT_FALSE(Bytes(part + ".saved").empty());
  EXPECT_TRUE(Bytes(part + ".copy") == Bytes(part + ".saved")) << "undo left other bytes in presentation.xml";
  if (!desktoptest::MissingTool({"soffice", "pdftotext"}).empty())
    GTEST_SKIP() << "LibreOffice or poppler is not installed: the saved file is not read back";
  ASSERT_TRUE(Convert({show}, "pdf"));
  std::vector<std::string> pages = Pages(show);
  ASSERT_EQ(pages.size(), 10u);
  EXPECT_NE(pages[0].find("Headers & Footers"), std::string::npos) << pages[0];
  EXPECT_NE(pages[1].find("Centered Title"), std::string::npos) << pages[1];
  EXPECT_NE(pages[9].find("Picture with Caption"), std::string::npos) << pages[9];
}

using lanterndesk::Menu;
enum Entry { kFile, kEdit, kSlideShow, kZoom, kFullScreen, kSlide, kOutline, kGoTo };
enum FileItem { kSave = 2, kSaveAs = 3 };
enum EditItem { kCopy = 3, kPaste = 4, kFind = 6 };
enum SlideItem { kOrder = 3 };
enum OutlineItem { kIndent = 1, kOutdent = 2 };

// The same edits in the desktop window under Xvfb, typed with xdotool through the menus and the
// dialogs' soft keys; the window's pixels (ImageMagick's import) say when a step has shown its
// result, and the menu opening and closing again that the keys before it were taken. The
// selection goes to the desktop's clipboard, which xclip reads.
class LanternsetPackageEditsDesktop : public LanternsetPackageEdits, protected lanterndesk::ProgramWindow {
 protected:
  void SetUp() override {
    LanternsetPackageEdits::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string missing = desktoptest::MissingTool({"Xvfb", "xdotool", "import", "xclip"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed: the desktop window is not tested";
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";
    Bind(xvfb_.Name(), tmp_.Native());
  }
  void TearDown() override { StopProgram(); }
  // Plays keys; when they show something, waits for it. In the main window the menu check
  // follows.
  void Play(const std::string& what, const std::string& keys, bool shows, bool in_main_window = true) {
    ProgramWindow::Play({what, keys, shows}, in_main_window);
  }
  // The window as a PNG, to be looked at.
  void Look(const std::string& name) { ProgramWindow::Shot(LanternsetPackageEdits::Shot(name)); }

  desktoptest::XvfbDisplay xvfb_;
};

TEST_P(LanternsetPackageEditsDesktop, TheSameEditsWithTheDesktopKeysAreSaved) {
  const std::string show = Show(GetParam());
  const std::string original = Bytes(show);
  ASSERT_TRUE(Start(show, "Edits")) << Log();
  // Two screens differ by more than the text caret blinking: the differing pixels do not fit in
  // a band 4 pixels wide.
  ASSERT_TRUE(Xdotool("getwindowgeometry --shell " + window() + " >'" + tmp_.Native("geometry.txt") + "'"));
  const std::string geometry = Bytes(tmp_.Native("geometry.txt"));
  const size_t at = geometry.find("WIDTH=");
  ASSERT_NE(at, std::string::npos) << geometry;
  const int width = std::atoi(geometry.c_str() + at + 6);
  ASSERT_GT(width, 0);
  SetRule(desktoptest::WiderThan(width, 4));

  Play("the notes view", "F1", true);
  Play("the outline view", "F1", true);
  Play("the first title", Menu(kGoTo, 0), false);
  Play("Title selected", "shift+Right shift+Right shift+Right shift+Right shift+Right", true);
  Look("desktop-selected");
  Play("Copy", Menu(kEdit, kCopy), false);
  std::string copied;
  EXPECT_TRUE(WaitUntil([&] {
    copied = Clipboard();
    return copied == "Title";
  })) << "the clipboard holds \"" << copied << "\"";
  Play("the second title", Menu(kGoTo, 1), true);
  Play("Paste", Menu(kEdit, kPaste), true);
  Play("a space", "space", true);
  Play("the second bullet", "Down Down", false);
  Play("Indent", Menu(kOutline, kIndent), true);
  Play("Indent again", Menu(kOutline, kIndent), true);
  Play("the third bullet", "Down", false);
  Play("Indent the third", Menu(kOutline, kIndent), true);
  Play("Indent the third again", Menu(kOutline, kIndent), true);
  Play("Outdent the third", Menu(kOutline, kOutdent), true);
  Look("desktop-indented");
  Play("Find/Replace", Menu(kEdit, kFind), true, false);
  Play("the texts", "s l i d e Tab shift+l a m p", true, false);
  Play("Replace All", "F2 Down Return", true, false);
  Look("desktop-count");
  Play("the count answered", "Return", true);
  Play("the second slide current", Menu(kGoTo, 1), false);
  Play("Slide Order", Menu(kSlide, kOrder), true, false);
  Play("Move Up", "F2 Return", true, false);
  Play("Done", "F1", true);
  Look("desktop-reordered");
  ASSERT_TRUE(Keys(Menu(kFile, kSave)));
  EXPECT_TRUE(WaitUntil([&] { return Bytes(show) != original; })) << "Save wrote nothing" << Log();
  ASSERT_TRUE(Answers("Save"));
  const std::string copy = tmp_.Native("Documents/Copy" + Extension());
  Play("Save As", Menu(kFile, kSaveAs), true, false);
  ASSERT_TRUE(Keys("C o p y F1"));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(copy); })) << "Save As wrote no copy" << Log();
  ASSERT_TRUE(Answers("Save As"));
  if (HasFatalFailure()) return;
  // Exit, the last item of the file menu.
  ASSERT_TRUE(Keys("F2 Return Up Return"));
  ASSERT_EQ(Ended(), 0) << Log();
  CheckSaved(show, Log());
}

INSTANTIATE_TEST_SUITE_P(Files, LanternsetPackageEditsDesktop, ::testing::Values("SampleShow.ppt", "SampleShow.pptx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).find(".pptx") != std::string::npos ? "Package" : "Binary";
                         });

INSTANTIATE_TEST_SUITE_P(Files, LanternsetPackageEdits, ::testing::Values("SampleShow.ppt", "SampleShow.pptx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).find(".pptx") != std::string::npos ? "Package" : "Binary";
                         });

}  // namespace
