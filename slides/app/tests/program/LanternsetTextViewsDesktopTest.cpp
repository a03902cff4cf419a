// The notes and outline views in the desktop window under Xvfb at 480x640, driven as a person
// does with xdotool, on a binary presentation and a package: the view button from the slide view
// to the notes, typing there, Enter (a paragraph) and Backspace across it, a drag selection
// copied and cut to the desktop's clipboard (xclip, another process, reads it) and text another
// process put there pasted; the notes scrolled on into the next slide by the pad; the outline:
// Enter in a title (a line break) and in a body (a paragraph), indent and outdent, scrolling by
// lines (the caret), pages (the pad) and the scroll bar (track taps and the thumb dragged); find,
// replace and replace all with the count's message; the slide-order dialog moving the last slide
// first; Save and Exit. Each step waits for its result on the screen (new pixels, the same in
// two screenshots) or on disk. LibreOffice reads the saved file (as a package, through python):
// the text, the line break, the paragraphs and the order; the saved package passes Info-ZIP's
// test. Skipped, saying so, where Xvfb, xdotool, xclip, ImageMagick or LibreOffice is missing.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "slides/app/tests/program/DesktopDriving.h"

namespace {

using namespace lanterndesk;

// A presentation of the corpus and what the walk does in it.
struct Deck {
  const char* file;
  int long_notes;         // the Go to Slide item of a slide whose notes the pad pages through
  const char* find_one;   // found from the body of slide 1 and replaced once
  const char* replace_one;
  const char* find_all;   // replaced everywhere
  const char* replace_all;
  bool replace_asks;      // after the one replacement the slides hold no more: the notes question
};

void PrintTo(const Deck& deck, std::ostream* out) { *out << deck.file; }

const Deck kDecks[] = {
    {"37625.ppt", 6, "barriers", "hurdles", "CDM", "XQZ", false},
    {"SampleShow.pptx", 0, "bullet", "dotted", "slide", "page", true},
};

// Paragraphs of a package, one a line, as python's zipfile and ElementTree read them: "S<n> <level>
// <text>" for slide n's shapes in the order of presentation.xml, "N<n> <text>" for its notes;
// a line break is written "|". The slide number, date and footer placeholders are left out.
const char kParagraphs[] = R"(import sys, zipfile, posixpath
import xml.etree.ElementTree as ET
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
P = '{http://schemas.openxmlformats.org/presentationml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
package = zipfile.ZipFile(sys.argv[1])
def rels(part):
    folder, name = posixpath.split(part)
    name = posixpath.join(folder, '_rels', name + '.rels')
    if name not in package.namelist(): return {}
    return {r.get('Id'): (r.get('Type'), posixpath.normpath(posixpath.join(folder, r.get('Target'))))
            for r in ET.fromstring(package.read(name))}
def paragraphs(part):
    out = []
    for shape in ET.fromstring(package.read(part)).iter(P + 'sp'):
        ph = shape.find('.//' + P + 'ph')
        if ph is not None and ph.get('type') in ('sldNum', 'sldImg', 'hdr', 'ftr', 'dt'): continue
        for p in shape.iter(A + 'p'):
            text = ''.join((e.text or '') if e.tag == A + 't' else '|' for e in p.iter() if e.tag in (A + 't', A + 'br'))
            ppr = p.find(A + 'pPr')
            out.append((ppr.get('lvl', '0') if ppr is not None else '0', text))
    return out
top = rels('ppt/presentation.xml')
for number, slide in enumerate(ET.fromstring(package.read('ppt/presentation.xml')).iter(P + 'sldId'), 1):
    part = top[slide.get(R + 'id')][1]
    for level, text in paragraphs(part): print('S%d %s %s' % (number, level, text))
    for kind, target in rels(part).values():
        if kind.endswith('/notesSlide'):
            for level, text in paragraphs(target): print('N%d %s' % (number, text))
)";

// The paragraphs of a package's slides and notes, one a line.
struct Paragraphs {
  std::vector<std::string> lines;
  // Slide n's first paragraph (its title as LibreOffice writes it first).
  std::string Title(int slide) const {
    const std::string prefix = "S" + std::to_string(slide) + " ";
    for (const std::string& line : lines) {
      if (line.rfind(prefix, 0) == 0) return line.substr(line.find(' ', prefix.size()) + 1);
    }
    return "";
  }
  int Slides() const {
    int count = 0;
    for (const std::string& line : lines) {
      if (line[0] == 'S') count = std::max(count, std::stoi(line.substr(1)));
    }
    return count;
  }
  bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // Whether some line starts with prefix and holds text.
  bool Holds(const std::string& prefix, const std::string& text) const {
    for (const std::string& line : lines) {
      if (line.rfind(prefix, 0) == 0 && line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string All() const {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }
};

// The window's raw pixels (480x640, three bytes each).
constexpr int kWidth = 480, kHeight = 640;

class LanternsetTextViewsDesktop : public DesktopSessionTest, public ::testing::WithParamInterface<Deck> {
 protected:
  void SetUp() override {
    DesktopSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists(Corpus() + GetParam().file)) GTEST_SKIP() << "the corpus is absent";
    std::string missing = desktoptest::MissingTool({"xclip", "convert", "soffice", "python3"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed: the text views' walk is not tested";
  }
  std::string Extension() const { return std::filesystem::path(GetParam().file).extension().string(); }

  // A package's paragraphs; with through_office LibreOffice reads the file first and writes it as
  // a package. Empty when either failed.
  Paragraphs Read(const std::string& file, bool through_office) {
    std::string package = file;
    if (through_office) {
      const std::string out = tmp_.Native("office");
      package = out + "/" + std::filesystem::path(file).stem().string() + ".pptx";
      std::filesystem::remove(package);
      if (Shell("HOME=" + tmp_.Native() + " timeout 180 soffice --headless --convert-to pptx --outdir '" + out + "' '" +
                file + "' >/dev/null 2>&1") != 0)
        return {};
    }
    std::ofstream(tmp_.Native("paragraphs.py")) << kParagraphs;
    const std::string listed = tmp_.Native("paragraphs.txt");
    if (Shell("python3 '" + tmp_.Native("paragraphs.py") + "' '" + package + "' >'" + listed + "'") != 0) return {};
    Paragraphs read;
    std::istringstream lines(ReadWholeFile(listed));
    for (std::string line; std::getline(lines, line);) read.lines.push_back(line);
    return read;
  }

  // Plays keys and waits for the screen to change; the new pixels (empty, with a failure, when
  // nothing changed).
  std::string Changes(const std::string& what, const std::function<bool()>& act) {
    std::string before = Pixels();
    EXPECT_FALSE(before.empty());
    EXPECT_TRUE(act()) << what;
    std::string after = ChangedFrom(before);
    EXPECT_FALSE(after.empty()) << what << " showed nothing" << Log();
    return after;
  }
  std::string KeysChange(const std::string& what, const std::string& keys) {
    return Changes(what, [&] { return Keys(keys); });
  }
  // A menu item chosen: its result on the screen and the menu closed.
  std::string Choose(const std::string& what, const std::string& keys) {
    std::string before = Pixels();
    EXPECT_TRUE(Keys(keys)) << what;
    std::string after = ChosenFrom(before);
    EXPECT_FALSE(after.empty()) << what << " showed nothing or left the menu open (grey)" << Log();
    return after;
  }
  // The window's screenshot saved as a PNG to look at, into the folder QRN_TEST_SHOTS names
  // when it is set.
  void Keep(const std::string& name) {
    const char* folder = getenv("QRN_TEST_SHOTS");
    if (folder == nullptr) return;
    const std::string file = Extension().substr(1) + "-" + name + ".png";
    if (Shot(tmp_.Native(file))) {
      std::filesystem::copy_file(tmp_.Native(file), std::string(folder) + "/" + file,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
};

// Whether the outline's scroll bar (x 471 to 479) shows its thumb at row y: not the track's
// colour there.
bool ThumbAt(const std::string& screen, int y) {
  const size_t at = (size_t(y) * kWidth + 475) * 3;
  return screen.size() >= at + 3 && screen.compare(at, 3, "\xD6\xD3\xCE") != 0;
}

// A message box on a screen: its border's top and bottom rows are the first and the last below
// the task bar's strip that hold a black run of 200 pixels or more. The box (x0, y0, x1, y1,
// exclusive), empty when there is none.
std::vector<int> MessageBoxOn(const std::string& screen) {
  if (screen.size() != size_t(kWidth) * kHeight * 3) return {};
  std::vector<int> box;
  for (int y = 52; y < kHeight; ++y) {
    int run = 0;
    for (int x = 0; x < kWidth; ++x) {
      const size_t at = (size_t(y) * kWidth + x) * 3;
      run = screen.compare(at, 3, std::string(3, '\0')) == 0 ? run + 1 : 0;
      if (run == 200) {
        int end = x;
        while (end < kWidth && screen.compare((size_t(y) * kWidth + end) * 3, 3, std::string(3, '\0')) == 0) ++end;
        if (box.empty()) box = {x - 199, y, end, y + 1};
        box[3] = y + 1;
        break;
      }
    }
  }
  if (box.empty() || box[3] - box[1] < 20) return {};
  return box;
}

// Whether two screens show the same picture inside the given rectangles (of the same size).
bool SameBoxes(const std::string& a, const std::vector<int>& in_a, const std::string& b, const std::vector<int>& in_b) {
  if (in_a.size() != 4 || in_b.size() != 4 || in_a[2] - in_a[0] != in_b[2] - in_b[0] ||
      in_a[3] - in_a[1] != in_b[3] - in_b[1])
    return false;
  const size_t width = size_t(in_a[2] - in_a[0]) * 3;
  for (int row = 0; row < in_a[3] - in_a[1]; ++row) {
    if (a.compare((size_t(in_a[1] + row) * kWidth + in_a[0]) * 3, width, b,
                  (size_t(in_b[1] + row) * kWidth + in_b[0]) * 3, width) != 0)
      return false;
  }
  return true;
}

TEST_P(LanternsetTextViewsDesktop, TheScriptOfTheTextViewsIsSavedAsLibreOfficeReadsIt) {
  const Deck deck = GetParam();
  const Paragraphs original = Read(Corpus() + deck.file, true);
  const int slides = original.Slides();
  ASSERT_GE(slides, 2) << original.All();
  const std::string last_title = original.Title(slides);
  ASSERT_FALSE(last_title.empty()) << original.All();

  // The count's message as the program shows it headless, on an untouched copy in a folder of
  // its own: Replace All of the same word from the find dialog, the screen written in the
  // message.
  TempFolder headless;
  ASSERT_TRUE(headless.Ok());
  const std::string reference = headless.Native(std::string("Ref") + Extension());
  std::filesystem::copy_file(Corpus() + deck.file, reference);
  std::filesystem::permissions(reference, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::string err;
  ASSERT_EQ(RunOnScript(headless, QRN_LANTERNSET, {reference},
                        std::string("answer cancel\nexpect window Penwickia - Ref\ncommand 0xB0C4\ncommand 0xB0C4\n"
                                    "command 50000\ncommand 0x9C91\nexpect window Find\ntype ") +
                            deck.find_all + "\nkey Tab\ntype " + deck.replace_all +
                            "\nanswer 0xB099\nexpect window Replace\nsnapshot " + headless.Native("count.png") +
                            "\nanswer ok\nquit\n",
                        {"PENWICK_SCREEN=480x640"}, &err),
            0)
      << err;
  ASSERT_EQ(Shell("convert '" + headless.Native("count.png") + "' -depth 8 'rgb:" + headless.Native("count.rgb") + "'"), 0);
  const std::string ref_count = ReadWholeFile(headless.Native("count.rgb"));
  const std::vector<int> box = MessageBoxOn(ref_count);
  ASSERT_EQ(box.size(), 4u) << "the headless run showed no message";
  if (getenv("QRN_TEST_SHOTS") != nullptr) {
    std::filesystem::copy_file(headless.Native("count.png"),
                               std::string(getenv("QRN_TEST_SHOTS")) + "/" + Extension().substr(1) + "-headless-count.png",
                               std::filesystem::copy_options::overwrite_existing);
  }

  const std::string show = CopyOf(deck.file, "Desk");
  const std::string opened = ReadWholeFile(show);
  ASSERT_TRUE(Start(show, "Desk")) << Log();

  // ---- The notes view, at 150 % ----
  KeysChange("the view button", "F1");
  Choose("Zoom 150 %", Menu(kZoom, 0));
  Keep("notes");
  // The caret is at the start of slide 1's notes: words and a stray letter.
  const std::string typed = Changes("typing in the notes", [&] { return Type("Lantern glowx"); });
  // The caret blinks after them: a screen that differs from the typed one in its column only.
  ASSERT_TRUE(WaitUntil([&] {
    const std::string now = Pixels();
    return !now.empty() && now != typed && !Differ(now, typed);
  })) << "no caret is drawn in the notes";
  // The caret is drawn and blinks: a step whose only result is the caret's move shows nothing
  // the screen waits can tell from a blink. Left puts it before the stray letter, Enter moves
  // the letter to a new paragraph, Backspace joins them again (the screen as before Enter), Enter
  // again (the screen of the first Enter).
  ASSERT_TRUE(Keys("Left"));
  const std::string split = KeysChange("Enter in the notes", "Return");
  ASSERT_TRUE(Keys("BackSpace"));
  ASSERT_TRUE(Showing(typed)) << "Backspace did not join the notes' paragraphs again" << Log();
  ASSERT_TRUE(Keys("Return"));
  ASSERT_TRUE(Showing(split)) << "Enter did not split the notes' paragraph again" << Log();
  if (HasFatalFailure()) return;
  // The notes' first line (at 150 % from y 160 to 200) selected by a drag over it and past its
  // end: copied, another process reads the word; cut, the line is empty and the clipboard still
  // holds the word; text another process copied is pasted in its place.
  const std::string selected = Changes("the drag over the notes' first line", [&] {
    return Drag({{3, 180}, {100, 182}, {300, 182}, {460, 180}});
  });
  Keep("selected");
  ASSERT_TRUE(Keys(Menu(kEdit, kCopy)));
  ASSERT_TRUE(WaitUntil([&] { return Clipboard() == "Lantern glow"; })) << "copied: " << Clipboard() << Log();
  ASSERT_TRUE(Showing(selected));
  Choose("Cut", Menu(kEdit, kCut));
  ASSERT_TRUE(PutClipboard("Pasted from afar")) << "xclip did not take the clipboard";
  Choose("Paste", Menu(kEdit, kPaste));
  Keep("pasted");
  if (HasFatalFailure()) return;
  // The pad pages a slide's long notes and runs on into the next slide, its notes from the top:
  // the screen the Go to Slide menu shows for it.
  const std::string next = Choose("the slide after the long notes", Menu(kGoTo, deck.long_notes + 1));
  Keep("next");
  Choose("the slide with the long notes", Menu(kGoTo, deck.long_notes));
  int pages = 0;
  while (!HasFailure() && Differ(Pixels(), next) && pages++ < 20) {
    KeysChange("the pad in the notes", "KP_2");
  }
  Keep("ranon");
  ASSERT_FALSE(Differ(Pixels(), next)) << "the notes did not run on into the next slide";

  // ---- The outline view ----
  KeysChange("the view button", "F1");
  // Slide 2's body: the caret at the start of its title (Go to Slide), New Paragraph makes the
  // body's first paragraph; a word, Enter (a new paragraph), another word.
  ASSERT_TRUE(Keys(Menu(kGoTo, 1)));
  ASSERT_TRUE(Keys(Menu(kOutline, kNewParagraph)));
  Changes("typing in the new paragraph", [&] { return Type("Brackenfern"); });
  KeysChange("Enter in the body", "Return");
  const std::string marsh = Changes("typing in the next paragraph", [&] { return Type("Marshwort"); });
  // The new paragraph indented, outdented (the screen as before), indented again.
  Choose("Indent", Menu(kOutline, kIndent));
  Keep("indented");
  ASSERT_TRUE(Keys(Menu(kOutline, kOutdent)));
  if (!Showing(marsh)) Keep("outdented");
  ASSERT_TRUE(Showing(marsh)) << "Outdent did not undo the indent" << Log();
  Choose("Indent again", Menu(kOutline, kIndent));
  if (HasFatalFailure()) return;
  // Slide 1's title: the caret at its start (the caret is not drawn: the typing shows); a word,
  // Enter (a line break), another word.
  ASSERT_TRUE(Keys(Menu(kGoTo, 0)));
  Changes("typing in the title", [&] { return Type("Quill"); });
  KeysChange("Enter in the title", "Return");
  const std::string edited = Changes("typing after the line break", [&] { return Type("Fen "); });
  if (HasFatalFailure()) return;
  // Scrolling: the pad pages down and back up; the bar's track tapped below the thumb and above
  // it; the thumb dragged to the end and back to the top; the caret moved down past the
  // window's bottom scrolls by lines.
  const std::string paged = KeysChange("the pad pages down", "KP_2");
  ASSERT_TRUE(Keys("KP_8"));
  ASSERT_TRUE(Showing(edited)) << "the pad did not page back up" << Log();
  ASSERT_FALSE(Differ(Changes("the track below the thumb", [&] { return Tap(475, 560); }), paged))
      << "the track's page is not the pad's";
  ASSERT_TRUE(Tap(475, 56));
  ASSERT_TRUE(Showing(edited)) << "the track above the thumb did not page back up" << Log();
  const std::string end = Changes("the thumb dragged to the end", [&] {
    return Drag({{475, 70}, {475, 200}, {475, 400}, {475, 600}});
  });
  Keep("thumbend");
  // The thumb stays where it was let go, at the bar's end, and has left the top.
  EXPECT_TRUE(ThumbAt(end, 585) && !ThumbAt(end, 60)) << "the thumb went back after the drag";
  Changes("the thumb dragged back", [&] { return Drag({{475, 584}, {475, 300}, {475, 100}, {475, 40}}); });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Keys(Menu(kGoTo, 0)));
  std::string lines = Changes("the caret moved down past the bottom", [&] {
    return Keys("Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down");
  });
  Keep("lines");
  EXPECT_TRUE(Differ(lines, edited));

  // ---- Find, replace and replace all ----
  ASSERT_TRUE(Keys(Menu(kGoTo, 0)));
  Choose("Find/Replace", Menu(kEdit, kFind));
  ASSERT_TRUE(Type(deck.find_one));
  ASSERT_TRUE(Keys("Tab"));
  ASSERT_TRUE(Type(deck.replace_one));
  KeysChange("Find", "F1");
  Keep("found");
  Choose("the find bar's Replace", "F2 Return");
  if (deck.replace_asks) KeysChange("the notes question declined", "Escape");
  Choose("the find bar's Done", "F2 Up Return");
  Choose("Find/Replace again", Menu(kEdit, kFind));
  std::string clear = "End";
  for (size_t i = 0; i <= std::string(deck.find_one).size(); ++i) clear += " BackSpace";
  ASSERT_TRUE(Keys(clear));
  ASSERT_TRUE(Type(deck.find_all));
  ASSERT_TRUE(Keys("Tab " + clear));
  ASSERT_TRUE(Type(deck.replace_all));
  const std::string count = Choose("Replace All", "F2 Down Return");
  Keep("count");
  EXPECT_TRUE(SameBoxes(count, MessageBoxOn(count), ref_count, box))
      << "the window's count message is not the one shown headless";
  KeysChange("the count's OK", "Return");
  if (HasFatalFailure()) return;

  // ---- The slide order: the last slide moved to the top ----
  // End selects the last row (Move Up's result shows either way).
  Choose("Slide Order", Menu(kSlide, kOrder));
  Choose("the last row moved up", "End F2 Return");
  for (int i = 2; i < slides && !HasFatalFailure(); ++i) Choose("Move Up", "F2 Return");
  Keep("order");
  KeysChange("Done", "F1");
  if (HasFatalFailure()) return;

  // ---- Save and Exit ----
  ASSERT_TRUE(Keys(Menu(kFile, kSave)));
  ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(show) != opened; })) << "Save wrote nothing" << Log();
  ASSERT_TRUE(Keys(Menu(kFile, kExit)));
  EXPECT_EQ(Ended(), 0) << Log();
  EXPECT_TRUE(Sanitized()) << Log();

  // ---- The saved file ----
  // Where the slides are now: the last first, the others after it.
  auto at = [&](int slide) { return "S" + std::to_string(slide == slides ? 1 : slide + 1) + " "; };
  std::string first_title = last_title;
  for (size_t found = first_title.find(deck.find_all); found != std::string::npos;
       found = first_title.find(deck.find_all, found))
    first_title.replace(found, std::string(deck.find_all).size(), deck.replace_all);
  if (Extension() == ".pptx") {
    EXPECT_EQ(Shell("unzip -tq '" + show + "' >/dev/null"), 0) << "the saved package is no whole package";
    const Paragraphs own = Read(show, false);
    EXPECT_TRUE(own.Holds(at(1) + "0 Quill|Fen ", "Quill")) << own.All();
    EXPECT_TRUE(own.Has(at(2) + "0 Brackenfern")) << own.All();
    EXPECT_TRUE(own.Has(at(2) + "1 Marshwort")) << own.All();
    EXPECT_TRUE(own.Has("N" + at(1).substr(1) + "Pasted from afar")) << own.All();
  }
  const Paragraphs saved = Read(show, true);
  ASSERT_EQ(saved.Slides(), slides) << saved.All();
  // The order: the last slide first, then the first slide with the typed words.
  EXPECT_EQ(saved.Title(1), first_title) << saved.All();
  EXPECT_EQ(saved.Title(2).rfind("Quill|Fen ", 0), 0u) << saved.All();
  // Enter in the body made paragraphs; the second indented.
  EXPECT_TRUE(saved.Has(at(2) + "0 Brackenfern")) << saved.All();
  EXPECT_TRUE(saved.Has(at(2) + "1 Marshwort")) << saved.All();
  // The notes: the pasted text a paragraph of its own, the cut words gone.
  EXPECT_TRUE(saved.Has("N" + at(1).substr(1) + "Pasted from afar")) << saved.All();
  EXPECT_FALSE(saved.Holds("N", "Lantern glow")) << saved.All();
  // One replacement of the first word, every one of the second.
  EXPECT_TRUE(saved.Holds("S", deck.replace_one)) << saved.All();
  EXPECT_TRUE(saved.Holds("S", deck.replace_all)) << saved.All();
  EXPECT_FALSE(saved.Holds("", deck.find_all)) << saved.All();
}

// Every item of the main menu and every desktop key of the device's keyboard map, in the notes
// view and then in the outline view of a small presentation: each item either does what it says
// (its result on the screen, or on disk for the sends and Save) or is grey (chosen, the menu
// stays open on it). The program answers after each step (the menu opens and closes again) and
// exits with 0.
class LanternsetTextViewsMenus : public DesktopSessionTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    DesktopSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists(Corpus() + GetParam())) GTEST_SKIP() << "the corpus is absent";
  }
  // A live item or key group: its keys, its result on the screen with the menu closed (unless
  // shows is false: then only the menu closed), the answer to what it opened.
  void Act(const Step& step) { Play(step, true, true); }
  // A grey item: chosen, the menu stays open; Escape goes back one level (a submenu's item: the
  // main menu is still open), and the screen is as before once the menu is closed.
  void Grey(const std::string& what, int entry, int item = -1) {
    SCOPED_TRACE(what);
    const std::string before = Pixels();
    ASSERT_TRUE(Keys(Menu(entry, item)));
    const std::string open = ChangedFrom(before);
    ASSERT_TRUE(!open.empty() && MenuOpen(open)) << what << " is not grey" << Log();
    if (item >= 0) {
      ASSERT_TRUE(Keys("Escape"));
      const std::string up = ChangedFrom(open);
      ASSERT_TRUE(!up.empty() && MenuOpen(up)) << what << ": Escape did not go back to the main menu";
    }
    ASSERT_TRUE(Keys("Escape"));
    ASSERT_TRUE(Showing(before)) << what << ": the menu did not close as it was" << Log();
  }
  void Walk(const std::string& view);

  std::string show_;
};

void LanternsetTextViewsMenus::Walk(const std::string& view) {
  SCOPED_TRACE(view);
  const bool outline = view == "outline";
  // Before anything is typed or selected: no undo, no cut or copy, no find to go on with (the
  // notes view comes first); the Outline entry outside the outline.
  if (!outline) {
    Grey("Undo", kEdit, kUndo);
    Grey("Find Next", kEdit, kFindNext);
  }
  Grey("Redo", kEdit, kRedo);
  Grey("Cut", kEdit, kCut);
  Grey("Copy", kEdit, kCopy);
  if (!outline) Grey("Outline", kOutline);
  if (HasFatalFailure()) return;
  std::vector<Step> steps;
  // Zoom: the three levels of the text views (the notes come up at 100 %, the outline at 150 %).
  steps.push_back({"Zoom 50 %", Menu(kZoom, 2), true});
  steps.push_back({"Zoom 150 %", Menu(kZoom, 0), true});
  steps.push_back({"Zoom 100 %", Menu(kZoom, 1), true});
  // Slides: the notes view shows another slide; the outline, which shows the whole small
  // presentation, moves its caret there (the typing below shows where).
  steps.push_back({"Go to Slide 2", Menu(kGoTo, 1), !outline});
  steps.push_back({"Previous Slide", Menu(kPrevious), !outline});
  steps.push_back({"Next Slide", Menu(kNext), !outline});
  steps.push_back({"Go to Slide 1", Menu(kGoTo, 0), !outline});
  // Typing, then Undo takes it back and Redo brings it again.
  steps.push_back({"typing", "q u i l l", true});
  steps.push_back({"Undo", Menu(kEdit, kUndo), true});
  steps.push_back({"Redo", Menu(kEdit, kRedo), true});
  // Select Mode: the arrows select; Copy and Cut act on the selection; Paste puts it back.
  steps.push_back({"Select Mode", Menu(kEdit, kSelectMode), false});
  steps.push_back({"selecting with the arrows", "Left Left Left", true});
  steps.push_back({"Copy", Menu(kEdit, kCopy), false});
  steps.push_back({"Cut", Menu(kEdit, kCut), true});
  steps.push_back({"Select Mode off", Menu(kEdit, kSelectMode), false});
  steps.push_back({"Paste", Menu(kEdit, kPaste), true});
  // Find: cancelled; a word found (the find bar), its Next, Done; Find Next from the top.
  steps.push_back({"Find/Replace, cancelled", Menu(kEdit, kFind), true, "F2 Up Return"});
  steps.push_back({"Find/Replace, a word", Menu(kEdit, kFind), true, "End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace s l i d e F1"});
  steps.push_back({"the find bar's Next", "F1", true});
  steps.push_back({"the find bar's Done", "F2 Up Return", true});
  steps.push_back({"Go to Slide 1 before Find Next", Menu(kGoTo, 0), !outline});
  steps.push_back({"Find Next", Menu(kEdit, kFindNext), true});
  steps.push_back({"Full Screen", Menu(kFullScreen), true, "Escape"});
  // The show has timings: the slide show starts, Escape ends it in the slide view, and the view
  // button comes back to this view.
  steps.push_back({"Slide Show", Menu(kSlideShow), true, "Escape"});
  steps.push_back({"back to this view", "", false});
  if (outline) {
    // The Outline menu on slide 2's bullets: a new paragraph after the title, another after it,
    // indented and outdented.
    steps.push_back({"Go to Slide 2 for the outline", Menu(kGoTo, 1), false});
    steps.push_back({"New Paragraph", Menu(kOutline, kNewParagraph), true});
    steps.push_back({"typing in it", "f e n", true});
    steps.push_back({"New Paragraph again", Menu(kOutline, kNewParagraph), true});
    steps.push_back({"typing in that", "m o s s", true});
    steps.push_back({"Indent", Menu(kOutline, kIndent), true});
    steps.push_back({"Outdent", Menu(kOutline, kOutdent), true});
  }
  // The Slide menu: added, duplicated, one deleted (cancelled first), the order dialog cancelled.
  steps.push_back({"New Slide", Menu(kSlide, kNewSlide), true});
  steps.push_back({"Duplicate Slide", Menu(kSlide, kDuplicate), true});
  steps.push_back({"Delete Slide, cancelled", Menu(kSlide, kDelete), true, "Escape"});
  steps.push_back({"Delete Slide", Menu(kSlide, kDelete), true, "Return"});
  steps.push_back({"Slide Order, cancelled", Menu(kSlide, kOrder), true, "F2 Up Return"});
  // File: the dialogs cancelled, About, the sends (checked on disk below).
  steps.push_back({"Open, cancelled", Menu(kFile, kOpen), true, "F2"});
  steps.push_back({"Save As, cancelled", Menu(kFile, kSaveAs), true, "F2"});
  steps.push_back({"File Types, cancelled", Menu(kFile, kFileTypes), true, "F2"});
  steps.push_back({"About", Menu(kFile, kAbout), true, "F1"});
  // A changed presentation is saved before it is sent: the box asks, OK answers.
  steps.push_back({"Send by E-mail", Menu(kFile, kMail), true, "Return"});
  steps.push_back({"Send Zipped", Menu(kFile, kZipped), false});
  steps.push_back({"Beam", Menu(kFile, kBeam), false});
  // The device's keys on the desktop (docs/keys.md) and the keyboard's, in groups.
  steps.push_back({"the letters", "a b c d e f g h i j k l m n o p q r s t u v w x y z", true});
  steps.push_back({"the digits", "0 1 2 3 4 5 6 7 8 9", true});
  steps.push_back({"punctuation", "minus equal bracketleft bracketright semicolon apostrophe grave backslash comma period slash", true});
  steps.push_back({"Shift with the arrows", "shift+Left shift+Left shift+Left", true});
  steps.push_back({"editing keys", "space BackSpace Tab Delete Home End Prior Next Return", true});
  steps.push_back({"the arrows", "Up Down Left Right Shift_L Shift_R Control_L Caps_Lock Caps_Lock", false});
  steps.push_back({"the pad", "KP_2 KP_8 KP_6 KP_4 alt+Down alt+Up alt+Right alt+Left", false});
  steps.push_back({"the pad's centre", "KP_5 KP_Enter alt+Return", false});
  // The view button three times round to this view again, each press shown; the menu's soft
  // key and Back.
  for (const char* next : {"the next view", "the view after it", "this view again"}) steps.push_back({next, "F1", true});
  steps.push_back({"the menu's soft key and Back", "F2 Escape Escape", false});
  // The view button's label (the left half of the menu bar) names the view.
  auto label = [&](const std::string& screen) { return screen.size() < 640 * 480 * 3 ? std::string() : screen.substr(600 * 480 * 3, 30 * 480 * 3); };
  const std::string here = label(Pixels());
  for (const Step& step : steps) {
    if (step.keys.empty()) {
      for (int press = 0; press < 3 && label(Pixels()) != here; ++press) Act({step.what, "F1", true});
      ASSERT_EQ(label(Pixels()), here) << "the view button did not come back to the " << view << " view";
    } else {
      Act(step);
    }
    if (HasFatalFailure()) return;
  }
  // Save writes the changes.
  const std::string before = ReadWholeFile(show_);
  ASSERT_TRUE(Keys(Menu(kFile, kSave)));
  ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(show_) != before; })) << "Save wrote nothing" << Log();
  ASSERT_TRUE(Answers("Save"));
}

TEST_P(LanternsetTextViewsMenus, EveryItemAndKeyOfTheTextViewsActsOrIsGrey) {
  show_ = CopyOf(GetParam(), "Desk");
  ASSERT_TRUE(RegisterZipProgram());
  ASSERT_TRUE(Start(show_, "Desk")) << Log();
  Act({"the view button to the notes", "F1", true});
  if (HasFatalFailure()) return;
  Walk("notes");
  if (HasFatalFailure()) return;
  Act({"the view button to the outline", "F1", true});
  if (HasFatalFailure()) return;
  Walk("outline");
  if (HasFatalFailure()) return;
  // New asks nothing (saved); Exit ends the program.
  ASSERT_TRUE(Keys(Menu(kFile, kExit)));
  EXPECT_EQ(Ended(), 0) << Log();
  EXPECT_TRUE(Sanitized()) << Log();
  // Each view sent the presentation by mail twice (plain and zipped) and once to Bluetooth.
  int mails = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tmp_.Native("penwick/Outbox/Mail")))
    mails += entry.path().extension() == ".eml" ? 1 : 0;
  EXPECT_EQ(mails, 4);
  EXPECT_TRUE(std::filesystem::exists(tmp_.Native("penwick/Outbox/Bluetooth/" + std::filesystem::path(show_).filename().string())));
}

INSTANTIATE_TEST_SUITE_P(Files, LanternsetTextViewsMenus, ::testing::Values("SampleShow.ppt", "SampleShow.pptx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).find(".pptx") != std::string::npos ? "Package" : "Binary";
                         });

INSTANTIATE_TEST_SUITE_P(Files, LanternsetTextViewsDesktop, ::testing::ValuesIn(kDecks),
                         [](const ::testing::TestParamInfo<Deck>& info) {
                           return std::string(info.param.file).find(".pptx") != std::string::npos ? "Package" : "Binary";
                         });

}  // namespace
