// What the program's screen shows after each step, headless on input scripts, read from its
// snapshots at both screen sizes: the caret drawn and blinking where typing goes.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/Corpus.h"
#include "host/tests/ClipboardText.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"

namespace {

const std::string kCorpus = testcorpus::CorpusRoot().string() + "/";
const std::string kDeclineAssociations = "answer cancel\nanswer cancel\n";

struct Screen {
  const char* size;
  int width, height;
  // Where the first line of a plain-text document stands, and a point behind its first word.
  int text_top;
  int tap_x, tap_y;
};
void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.size; }
constexpr Screen kScreens[] = {{"480x640", 480, 640, 52, 100, 72}, {"240x320", 240, 320, 26, 50, 36}};

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool Black(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  }
  bool Same(const Shot& other, int x, int y) const {
    size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return std::equal(&rgb[at], &rgb[at] + 3, &other.rgb[at]);
  }
};

// The rectangle where two shots differ; empty (width 0) when they are the same.
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};
Box Difference(const Shot& a, const Shot& b) {
  int left = a.width, top = a.height, right = -1, bottom = -1;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.Same(b, x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}
bool AllBlack(const Shot& shot, const Box& box) {
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x)
      if (!shot.Black(x, y)) return false;
  return true;
}

class QuillsetScreen : public ::testing::TestWithParam<Screen> {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.Ok()); }
  int Run(const std::vector<std::string>& args, const std::string& script, std::string* err) {
    return RunOnScript(tmp_, QRN_QUILLSET, args, kDeclineAssociations + script,
                       {std::string("PENWICK_SCREEN=") + GetParam().size,
                        "XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")},
                       err);
  }
  std::string Png(const std::string& name) { return tmp_.Native(name + ".png"); }
  Shot Read(const std::string& name) {
    Shot shot;
    EXPECT_TRUE(ReadPng(Png(name), &shot.width, &shot.height, &shot.rgb)) << name;
    return shot;
  }
  // Snapshots NAME0 .. NAME(count-1), one every 150 ms: three blinks of the caret and more.
  std::string Samples(const std::string& name, int count) {
    std::string script;
    for (int i = 0; i < count; ++i) script += "wait 150\nsnapshot " + Png(name + std::to_string(i)) + "\n";
    return script;
  }
  // The caret seen in the samples: some shots show it and some do not, and what tells them
  // apart is one black bar a few pixels wide and a line high.  Its box, or an empty one.
  Box Caret(const std::string& name, int count) {
    std::vector<Shot> shots;
    for (int i = 0; i < count; ++i) shots.push_back(Read(name + std::to_string(i)));
    Box bar;
    int on = 0, off = 0;
    for (const Shot& shot : shots) {
      Box d = Difference(shots[0], shot);
      if (d.width == 0) continue;
      // Shot 0 is one of the two states; the other state's shots differ from it by the bar.
      const Shot& lit = AllBlack(shot, d) ? shot : shots[0];
      EXPECT_TRUE(AllBlack(lit, d)) << "the shots differ by more than a caret: " << d.x << "," << d.y << " "
                                    << d.width << "x" << d.height;
      bar = d;
    }
    if (bar.width == 0) return bar;
    for (const Shot& shot : shots) (AllBlack(shot, bar) ? on : off) += 1;
    EXPECT_GT(on, 0);
    EXPECT_GT(off, 0);
    return bar;
  }

  TempFolder tmp_;
};

// Tapped behind the first word the caret blinks there, a bar a line high; typed at, it blinks
// behind the typed letters.
TEST_P(QuillsetScreen, CaretBlinksAtTheTapAndAfterTyping) {
  const Screen& screen = GetParam();
  std::string text = tmp_.Native("caret.txt");
  std::ofstream(text, std::ios::binary) << "alpha\nbeta\n";
  std::string err;
  ASSERT_EQ(Run({text},
                "expect window Penwickia - caret\ntap " + std::to_string(screen.tap_x) + " " +
                    std::to_string(screen.tap_y) + "\n" + Samples("tapped", 8) + "type Zq\n" + Samples("typed", 8) +
                    "quit\n",
                &err),
            0)
      << err;
  Box tapped = Caret("tapped", 8);
  ASSERT_GT(tapped.width, 0) << "no caret is drawn at the tap";
  int line = screen.height / 20;  // a line of the document's 12-point text, roughly
  EXPECT_LE(tapped.width, 4);
  EXPECT_GE(tapped.height, line / 2);
  EXPECT_GE(tapped.y, screen.text_top);
  EXPECT_LT(tapped.y, screen.text_top + line);
  EXPECT_LT(tapped.x, screen.tap_x);
  Box typed = Caret("typed", 8);
  ASSERT_GT(typed.width, 0) << "no caret is drawn after typing";
  EXPECT_EQ(typed.y, tapped.y);
  EXPECT_GT(typed.x, tapped.x + 4);
}

// A new document's first screen, shot at once and then through three blinks: a white page, the
// caret a line high at its start blinking, the scroll bar's thumb drawn at the top of its track,
// and nothing else on the page in any shot.
TEST_P(QuillsetScreen, ANewDocumentShowsAWhitePageWithTheCaretAtItsStart) {
  const Screen& screen = GetParam();
  std::string err;
  ASSERT_EQ(Run({}, "expect window Penwickia - Document\nsnapshot " + Png("first0") + "\n" +
                        Samples("later", 7) + "quit\n",
                &err),
            0)
      << err;
  for (int i = 0; i < 7; ++i) {
    std::filesystem::rename(Png("later" + std::to_string(i)), Png("first" + std::to_string(i + 1)));
  }
  Box caret = Caret("first", 8);
  ASSERT_GT(caret.width, 0) << "no caret is drawn on the new document";
  const int line = screen.height / 20;
  EXPECT_LE(caret.width, 4);
  EXPECT_GE(caret.height, line / 2);
  EXPECT_LT(caret.x, 8);
  EXPECT_GE(caret.y, screen.text_top - 2);
  EXPECT_LT(caret.y, screen.text_top + line);
  const Shot first = Read("first0");
  // The page: the client area's white rows at the left edge, to the left of the scroll bar.
  auto white = [&](int x, int y) {
    const uint8_t* p = &first.rgb[(static_cast<size_t>(y) * first.width + x) * 3];
    return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
  };
  int top = 0;
  while (top < first.height && !white(1, top)) ++top;
  int bottom = top;
  while (bottom < first.height && white(1, bottom)) ++bottom;
  ASSERT_GT(bottom - top, screen.height / 2);
  const int bar_left = screen.width - screen.width / 30;
  int inked = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < bar_left; ++x) {
      const bool in_caret = x >= caret.x && x < caret.x + caret.width && y >= caret.y &&
                            y < caret.y + caret.height;
      if (!in_caret && !white(x, y)) ++inked;
    }
  }
  EXPECT_EQ(inked, 0) << "the page holds more than the caret";
  int thumb = 0;
  for (int y = top; y < top + (bottom - top) / 4; ++y) {
    for (int x = bar_left; x < screen.width; ++x) {
      const uint8_t* p = &first.rgb[(static_cast<size_t>(y) * first.width + x) * 3];
      thumb += p[0] == 0x84 && p[1] == 0x82 && p[2] == 0x84;
    }
  }
  EXPECT_GT(thumb, 0) << "no thumb at the top of the scroll bar";
}

// A tap on a picture places the caret beside it, as beside a character, and typing goes on
// there; the program goes on too.
TEST_P(QuillsetScreen, TapOnAPictureKeepsTheProgramRunning) {
  const Screen& screen = GetParam();
  std::string source = kCorpus + "document/picture.doc";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is absent";
  std::string doc = tmp_.Native("picture.doc");
  std::filesystem::copy_file(source, doc);
  std::filesystem::permissions(doc, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  // The picture fills the first screen's top.
  std::string tap = "tap " + std::to_string(screen.width / 3) + " " + std::to_string(screen.height / 4) + "\n";
  std::string err;
  ASSERT_EQ(Run({doc}, "expect window Penwickia - picture\n" + tap + "snapshot " + Png("tapped") + "\n" + tap +
                           "type Z\n" + Samples("typed", 6) + "quit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
  EXPECT_GT(Caret("typed", 6).width, 0) << "no caret after typing beside the picture";
}

// After an edit the screen shows what it changed at once: a caret move there and back, which
// lays the lines out afresh, leaves the screen as it was (but for the caret's blink).  Replace
// all, a paste of text copied here (with its formats), and a paste of text another program
// copied.
TEST_P(QuillsetScreen, PasteAndReplaceAllAreShownAtOnce) {
  const Screen& screen = GetParam();
  std::string text = tmp_.Native("edits.txt");
  std::ofstream(text, std::ios::binary) << "alpha beta\ngamma alpha\n";
  const std::string there_and_back = "key Right\nkey Left\n";
  std::string err;
  ASSERT_EQ(Run({text},
                "expect window Penwickia - edits\ncommand 45215\nexpect window Find\ntype alpha\nkey Tab\n"
                "type omegaomega\ncommand 45209\nexpect window Replace\nanswer ok\nsnapshot " + Png("replaced") +
                    "\n" + there_and_back + "snapshot " + Png("replaced-again") +
                    // Caps Lock, the default device's shift key, selects "mega"; pasted on
                    // the second line.
                    "\nkey Right\ndown CapsLock\nkey Right\nkey Right\nkey Right\nkey Right\nup CapsLock\n"
                    "command 40115\nkey Down\ncommand 40116\nsnapshot " + Png("pasted") + "\n" + there_and_back +
                    "snapshot " + Png("pasted-again") + "\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n",
                &err),
            0)
      << err;
  // The desktop's text reaches the clipboard after the copy above: a second run pastes it.
  setenv("PENWICK_RUNTIME_DIR", tmp_.Native().c_str(), 1);
  ASSERT_TRUE(PutClipboardText(u"From elsewhere"));
  unsetenv("PENWICK_RUNTIME_DIR");
  ASSERT_EQ(Run({text}, "expect window Penwickia - edits\nkey Down\ncommand 40116\nsnapshot " + Png("plain") + "\n" +
                            there_and_back + "snapshot " + Png("plain-again") + "\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n",
                &err),
            0)
      << err;
  // The edits reached the document: every "alpha" replaced, "mega" and the other program's text
  // pasted into the second line.
  std::string saved = ReadWholeFile(text);
  ASSERT_EQ(saved.substr(0, saved.find('\n')), "omegaomega beta") << saved;
  std::string second = saved.substr(saved.find('\n') + 1);
  second = second.substr(0, second.find('\n'));
  EXPECT_NE(second.find("From elsewhere"), std::string::npos) << saved;
  EXPECT_EQ(second.size(), std::string("gamma omegaomega").size() + 4 + 14) << saved;
  for (const char* step : {"replaced", "pasted", "plain"}) {
    SCOPED_TRACE(step);
    Shot shown = Read(step), again = Read(std::string(step) + "-again");
    Box d = Difference(shown, again);
    // The caret may blink between the two: at most a bar a line high.
    EXPECT_LE(d.width, 4) << d.x << "," << d.y << " " << d.width << "x" << d.height;
    EXPECT_LE(d.height, screen.height / 10) << d.x << "," << d.y << " " << d.width << "x" << d.height;
  }
}

// Ctrl+End and Go to End take the caret to the document's end, the last, empty line: the
// window shows the text above it, the caret at its foot, not a blank window.
TEST_P(QuillsetScreen, TheEndOfTheDocumentIsShownAboveTheCaret) {
  const Screen& screen = GetParam();
  std::string text = tmp_.Native("long.txt");
  {
    std::ofstream out(text, std::ios::binary);
    for (int i = 0; i < 60; ++i) out << "line " << i << " of the text\n";
  }
  std::string err;
  ASSERT_EQ(Run({text}, "expect window Penwickia - long\nkey Ctrl+End\n" + Samples("ctrl-end", 6) +
                            "command 45192\ncommand 45229\n" + Samples("go-end", 6) + "quit\n",
                &err),
            0)
      << err;
  for (const char* name : {"ctrl-end", "go-end"}) {
    SCOPED_TRACE(name);
    Box caret = Caret(name, 6);
    ASSERT_GT(caret.width, 0);
    EXPECT_GT(caret.y, screen.height / 2) << "the caret's line is not at the window's foot";
    // Ink of the text on the lines above the caret.
    Shot shot = Read(std::string(name) + "0");
    int ink = 0;
    for (int y = screen.text_top; y < caret.y; ++y)
      for (int x = 0; x < screen.width * 3 / 4; ++x) ink += shot.Black(x, y) ? 1 : 0;
    EXPECT_GT(ink, screen.width * 2) << "the window above the caret is blank";
  }
}

// The vertical bar's thumb dragged from the top to the middle of its track scrolls the window
// to the document's middle, and the thumb stays where it was let go.
TEST_P(QuillsetScreen, DraggingTheThumbScrolls) {
  const Screen& screen = GetParam();
  std::string text = tmp_.Native("long.txt");
  {
    std::ofstream out(text, std::ios::binary);
    for (int i = 0; i < 60; ++i) out << "line " << i << " of the text\n";
  }
  const int bar_x = screen.width - 4, middle = screen.height / 2;
  std::string err;
  ASSERT_EQ(Run({text}, "expect window Penwickia - long\nsnapshot " + Png("before") + "\ndrag " +
                            std::to_string(bar_x) + " " + std::to_string(screen.text_top + 4) + " " +
                            std::to_string(bar_x) + " " + std::to_string(middle) + " 8\nsnapshot " + Png("after") +
                            "\nquit\n",
                &err),
            0)
      << err;
  Shot before = Read("before"), after = Read("after");
  auto thumb = [&](const Shot& shot, int y) {
    const uint8_t* p = &shot.rgb[(static_cast<size_t>(y) * shot.width + bar_x) * 3];
    return p[0] == 0x84 && p[1] == 0x82 && p[2] == 0x84;
  };
  EXPECT_TRUE(thumb(before, screen.text_top + 4));
  EXPECT_FALSE(thumb(after, screen.text_top + 4)) << "the thumb did not move";
  EXPECT_TRUE(thumb(after, middle - 2)) << "the thumb is not where it was let go";
  // The first line shown is no longer the document's first.
  Box text_area{0, screen.text_top, screen.width * 3 / 4, screen.height / 10};
  int changed = 0;
  for (int y = text_area.y; y < text_area.y + text_area.height; ++y)
    for (int x = 8; x < text_area.width; ++x) changed += before.Same(after, x, y) ? 0 : 1;
  EXPECT_GT(changed, 50) << "the window did not scroll";
}

// A package whose lists have levels of format "custom" opens, and its paragraphs are numbered
// in decimal: the first line shows "1." before its text.
TEST_P(QuillsetScreen, CustomNumberFormatsOpenAndNumberInDecimal) {
  const Screen& screen = GetParam();
  std::string doc = tmp_.Native("custom.docx");
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + std::string(QRN_SOURCE_DIR) +
                         "/word/app/tests/data/make_custom_numbering.py' '" + doc + "'")
                            .c_str()),
            0);
  std::string err;
  ASSERT_EQ(Run({doc}, "expect window Penwickia - custom\nsnapshot " + Png("numbered") + "\nquit\n", &err), 0)
      << err;
  // The number stands in the line's first tenth, where the text has none.
  Shot shot = Read("numbered");
  int ink = 0;
  for (int y = screen.text_top; y < screen.text_top + screen.height / 16; ++y)
    for (int x = 0; x < screen.width / 16; ++x) ink += shot.Black(x, y) ? 1 : 0;
  EXPECT_GT(ink, 10) << "no number before the first paragraph";
}

// The main menu opens with the caret in a pane (its items ask the model about a selection in the
// comment's story, where no link can be inserted), and the other panes open after it.
TEST_P(QuillsetScreen, TheMenuOpensWithTheCaretInAPane) {
  std::string doc = tmp_.Native("marks.doc");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/word/layout/tests/data/marks.doc", doc);
  std::filesystem::permissions(doc, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::string err;
  ASSERT_EQ(Run({doc}, "expect window Penwickia - marks\ncommand 40085\nsoftkey 2\nsnapshot " + Png("menu") +
                           "\nkey Back\ncommand 40086\ncommand 40087\nsnapshot " + Png("panes") + "\nquit\n",
                &err),
            0)
      << err;
  EXPECT_TRUE(std::filesystem::exists(Png("panes"))) << err;
  EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Screens, QuillsetScreen, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::string(info.param.width == 480 ? "Default" : "Small");
                         });

}  // namespace
