// The view as the word processor drives it: the view opened, a tap (press, release and the
// message pass), text typed through the model outside any view command, and the arrows through
// the view.  Opening leaves a pane with the focus and the caret drawn at the selection; every
// insertion leaves the screen as the same view laid out afresh; the arrows keep moving the
// caret however many insertions came before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/VString.h"
#include "word/doc/tests/EditDriver.h"
#include "word/layout/DWindow.h"
#include "word/layout/DWordView.h"
#include "word/layout/tests/ViewSession.h"
#include "word/model/IModel.h"

namespace {

using word::viewtest::kScreens;
using word::viewtest::Screen;
using word::viewtest::ViewSession;

enum : int32_t { kLeft = 2, kRight = 3 };

// Short paragraphs of the same few words, so that a line after the typing point ends in a word
// the insertion does not move.
const std::filesystem::path& WordsDocument() {
  static word::testsupport::TempFolder folder("programinput");
  static const std::filesystem::path path = [] {
    std::filesystem::path p = folder.path() / "words.doc";
    std::string text;
    const char* words[] = {"alpha ", "beta ", "gamma ", "delta "};
    for (int p = 0; p < 30; ++p) {
      for (int i = 0; i < 3 + p % 5; ++i) text += words[(i + p) % 4];
      text += "gamma\r";
    }
    return word::viewtest::BuildTextDocument(p, text) ? p : std::filesystem::path();
  }();
  return path;
}

uint32_t Caret(ViewSession& s) {
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  EXPECT_EQ(s.story.view.loaded.model->GetSelection(0, &count, &pairs), kOk);
  return count == 1 && pairs != nullptr ? pairs[1] : ~0u;
}

QRect CaretRect(ViewSession& s) {
  word::DCursor* caret = nullptr;
  s.view.GetCursor(&caret);
  QRect r{0, 0, 0, 0};
  if (caret != nullptr && caret->drawn()) {
    EXPECT_EQ(caret->GetRect(&r), kOk);
  }
  return r;
}

// A tap as the program gives it: press, message pass, release, message pass.
void Tap(ViewSession& s, const QPoint& at) {
  bool handled = false;
  ASSERT_EQ(s.view.PointerDown(0, 1, 0, &at, &handled), kOk);
  ASSERT_EQ(s.view.ProcessMessages(), kOk);
  ASSERT_EQ(s.view.PointerUp(0, 1, 0, &at, &handled), kOk);
  ASSERT_EQ(s.view.ProcessMessages(), kOk);
}

// The window's paint as the program does it after each command: the view redrawn from its
// off-screen copy with direct drawing on, then the caret.
void Paint(ViewSession& s) {
  word::DCanvasManager& canvases = s.story.view.screen.canvases();
  canvases.SetDirectDrawing(true);
  EXPECT_EQ(s.view.Redraw(&s.rect), kOk);
  word::DCursor* caret = nullptr;
  s.view.GetCursor(&caret);
  if (caret != nullptr) {
    EXPECT_EQ(caret->Redraw(), kOk);
  }
  canvases.SetDirectDrawing(false);
}

QRESULT Insert(ViewSession& s, const char16_t* text) {
  return word::edittest::Type(s.story.view.loaded.model.get(), text);
}

class ProgramInputTest : public ::testing::TestWithParam<Screen> {};

TEST_P(ProgramInputTest, OpenGivesAPaneTheFocusAndDrawsTheCaret) {
  ViewSession s(WordsDocument(), GetParam());
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  // Unsplit, the focus is the view itself, which makes its pane the active one.
  word::IParentWindow* active = nullptr;
  ASSERT_EQ(s.view.GetActiveWindow(&active), kOk);
  EXPECT_NE(active, nullptr);
  EXPECT_TRUE(s.view.IsActiveChild(s.Pane()));
  QRect r = CaretRect(s);
  EXPECT_GT(r.height, 0) << "no caret drawn after the open";
  EXPECT_GE(r.y, s.rect.y);
  // The first arrow moves the caret drawn where the open put it.
  ASSERT_EQ(s.view.MoveCaret(kRight, 0), kOk);
  EXPECT_EQ(Caret(s), 1u);
  EXPECT_GT(CaretRect(s).x, r.x);
}

TEST_P(ProgramInputTest, TypingLeavesTheScreenAFreshLayoutAndTheArrowsMoving) {
  ViewSession s(WordsDocument(), GetParam());
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  Paint(s);
  // Into the second line of the first paragraph's neighbour: a tap after a few characters.
  const QPoint at{s.rect.x + s.rect.width / 5, s.rect.y + s.rect.height / 8};
  ASSERT_NO_FATAL_FAILURE(Tap(s, at));
  uint32_t caret = Caret(s);
  ASSERT_GT(caret, 0u);
  ASSERT_GT(CaretRect(s).height, 0);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE("insertion " + std::to_string(i + 1));
    ASSERT_EQ(Insert(s, i % 3 == 2 ? u"word " : u"x"), kOk);
    EXPECT_EQ(s.view.command_depth(), 0u);
    caret += i % 3 == 2 ? 5 : 1;
    ASSERT_EQ(Caret(s), caret);
    Paint(s);
    const std::vector<uint32_t> typed = s.Screenful();
    ASSERT_EQ(s.view.Relayout(), kOk);
    Paint(s);
    EXPECT_EQ(word::viewtest::FirstDifferentRow(typed, s.Screenful(), s.rect.width), -1);
    // Right and back left again, the caret drawn at each.
    ASSERT_EQ(s.view.MoveCaret(kRight, 0), kOk);
    Paint(s);
    EXPECT_EQ(Caret(s), caret + 1);
    ASSERT_EQ(s.view.MoveCaret(kLeft, 0), kOk);
    Paint(s);
    EXPECT_EQ(Caret(s), caret);
    EXPECT_GT(CaretRect(s).height, 0);
  }
}

// Letters typed at the start of a short paragraph, each followed by the arrow over the next
// letter of the text, as a typing session does: the arrow keeps moving, and the screen is
// the one a fresh view of the typed text shows with its caret at the same place.
TEST_P(ProgramInputTest, ArrowsKeepMovingBetweenTypedLettersAndTheScreenIsFresh) {
  static word::testsupport::TempFolder folder("programletters");
  struct Case {
    const char* text;
    uint32_t letters;
  } cases[] = {{"abcdefghijkl\rsecond line\r", 10}, {"alpha\rbeta\rgamma\r", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string original = c.text;
    const std::filesystem::path path = folder.path() / "letters.doc";
    ASSERT_TRUE(word::viewtest::BuildTextDocument(path, original));
    std::string typed_text;
    {
      ViewSession s(path, GetParam());
      ASSERT_EQ(s.init, kOk);
      ASSERT_EQ(s.view.Open(&s.rect), kOk);
      Paint(s);
      ASSERT_EQ(Caret(s), 0u);
      for (uint32_t i = 0; i < c.letters; ++i) {
        SCOPED_TRACE("letter " + std::to_string(i + 1));
        ASSERT_EQ(Insert(s, u"q"), kOk);
        Paint(s);
        ASSERT_EQ(Caret(s), 2 * i + 1);
        const int32_t x = CaretRect(s).x;
        ASSERT_EQ(s.view.MoveCaret(kRight, 0), kOk);
        Paint(s);
        ASSERT_EQ(Caret(s), 2 * i + 2);
        EXPECT_GT(CaretRect(s).x, x);
        typed_text += "q";
        typed_text += original[i];
      }
      const std::vector<uint32_t> typed = s.Screenful();
      typed_text += original.substr(c.letters);
      const std::filesystem::path fresh_path = folder.path() / "typed.doc";
      ASSERT_TRUE(word::viewtest::BuildTextDocument(fresh_path, typed_text));
      ViewSession fresh(fresh_path, GetParam());
      ASSERT_EQ(fresh.init, kOk);
      ASSERT_EQ(fresh.view.Open(&fresh.rect), kOk);
      for (uint32_t i = 0; i < 2 * c.letters; ++i) ASSERT_EQ(fresh.view.MoveCaret(kRight, 0), kOk);
      Paint(fresh);
      EXPECT_EQ(word::viewtest::FirstDifferentRow(typed, fresh.Screenful(), s.rect.width), -1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, ProgramInputTest, ::testing::ValuesIn(kScreens),
                         [](const testing::TestParamInfo<Screen>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
