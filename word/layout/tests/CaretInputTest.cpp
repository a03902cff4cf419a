// Stylus and keys over a root block manager at both screens: taps select a position, a word
// or a paragraph (only a position in the states that do not select), drags extend from the
// anchor either way, arrows step the caret through the story and back, Up and Down keep the
// column they began at, Home and End go to the line's ends with the caret before a paragraph
// mark; over corpus documents the same walks hold.  Edits through the model re-lay out the
// window so that it equals a fresh layout from the same first position, a typed character
// laying out again only its line and the one before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <iterator>
#include <fstream>
#include <functional>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/IListener.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/TextOracles.h"
#include "word/model/DCharFormat.h"
#include "word/layout/DTextBlock.h"
#include "word/layout/DViewMessages.h"
#include "word/layout/DViewBlockManager.h"
#include "word/layout/tests/DocumentView.h"
#include "word/layout/tests/StoryView.h"
#include "word/layout/tests/ViewSession.h"
#include "word/model/DSelection.h"
#include "word/model/IModel.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

using word::DLineInfo;
using word::DTextBlock;
using word::DViewBlockManager;
using word::kViewUnset;
using word::viewtest::kScreens;
using word::viewtest::Screen;
using word::viewtest::StoryView;

enum : int32_t { kUp = 0, kDown = 1, kLeft = 2, kRight = 3, kHome = 4, kEnd = 5 };
constexpr uint32_t kExtend = 1;

struct Selection {
  int32_t anchor, active;
  bool operator==(const Selection&) const = default;
};

// The story view with a manager shown from its start, the stylus and keys driven through it.
struct InputView : StoryView {
  InputView(const std::filesystem::path& path, const Screen& s) : StoryView(path, s) {
    if (view.status() == kOk) manager = Shown(0);
  }

  Selection Current() {
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    EXPECT_EQ(view.loaded.model->GetSelection(0, &count, &pairs), kOk);
    EXPECT_EQ(count, 1u);
    if (count == 0 || pairs == nullptr) return {-1, -1};
    return {static_cast<int32_t>(pairs[0]), static_cast<int32_t>(pairs[1])};
  }
  void Select(int32_t from, int32_t to) {
    word::DSelectionPair pair{static_cast<uint32_t>(from), static_cast<uint32_t>(to)};
    ASSERT_EQ(word::edittest::Select(view.loaded.model.get(), 0, {pair}), kOk);
    view.caret_state = word::DViewCaretState{};
  }
  bool Key(int32_t key, uint32_t flags = 0) {
    bool done = false;
    EXPECT_EQ(manager->MoveCaret(key, flags, &done, nullptr), kOk);
    return done;
  }
  void Tap(const QPoint& at, int32_t taps, int32_t modifiers = 0) {
    bool handled = false;
    ASSERT_EQ(manager->OnPointerDown(0, taps, modifiers, &at, &handled), kOk);
    EXPECT_TRUE(handled);
    ASSERT_EQ(manager->OnPointerUp(0, taps, modifiers, &at, &handled), kOk);
  }
  void Press(const QPoint& at) {
    bool handled = false;
    ASSERT_EQ(manager->OnPointerDown(0, 1, 0, &at, &handled), kOk);
  }
  void Drag(const QPoint& at) {
    bool handled = false;
    ASSERT_EQ(manager->OnPointerDrag(0, 1, 0, &at, &handled), kOk);
    EXPECT_TRUE(handled);
  }

  // The visible lines of the window, with their tops on the screen.
  std::vector<std::pair<DLineInfo, int32_t>> VisibleLines() {
    std::vector<std::pair<DLineInfo, int32_t>> out;
    for (uint32_t i = 0; i < manager->visible().Count(); ++i) {
      word::DViewBlock* child = nullptr;
      EXPECT_EQ(manager->visible().GetAt(i, &child), kOk);
      auto* text = dynamic_cast<DTextBlock*>(child);
      if (text == nullptr || text->lines()->marker1() == word::kLineUnset) continue;
      const word::DViewRecord& r = text->window_record();
      int32_t y = r.y - (r.first_offset == kViewUnset ? 0 : r.first_offset);
      for (int32_t k = text->lines()->marker1(); k <= text->lines()->marker2(); ++k) {
        DLineInfo line{};
        EXPECT_EQ(text->lines()->GetLine(k, &line), kOk);
        if (y >= r.y && y + line.height <= r.y + r.height) out.push_back({line, y});
        y += line.height;
      }
    }
    return out;
  }
  // The screen point in the middle of the character at the position on a visible line.
  QPoint PointOf(int32_t position) {
    for (auto& [line, y] : VisibleLines()) {
      if (position < line.start || position >= line.end) continue;
      auto* text = dynamic_cast<DTextBlock*>(manager->visible().First());
      word::DLineRequest request = text->line_request();
      request.start = line.start;
      request.limit = text->end();
      int32_t left = 0, right = 0, at = position, next = position + 1;
      EXPECT_EQ(view.engine.LocatePosition(&request, &at, &left, true, nullptr, nullptr, nullptr,
                                           nullptr),
                kOk);
      EXPECT_EQ(view.engine.LocatePosition(&request, &next, &right, true, nullptr, nullptr,
                                           nullptr, nullptr),
                kOk);
      return QPoint{(left + right) / 2 + 1, y + line.height / 2};
    }
    ADD_FAILURE() << "position " << position << " is on no visible line";
    return QPoint{0, 0};
  }

  std::unique_ptr<DViewBlockManager> manager;
};

std::string FixtureText() {
  std::string text;
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta "};
  for (int p = 0; p < 6; ++p) {
    int count = p % 2 == 0 ? 40 : 2;  // long wrapped paragraphs between one-line ones
    for (int i = 0; i < count; ++i) text += words[(i + p) % 6];
    text += "end\r";
  }
  return text;
}

class CaretInputTest : public ::testing::TestWithParam<Screen> {
 protected:
  static void SetUpTestSuite() {
    folder_ = new word::testsupport::TempFolder("caretinput");
    path_ = folder_->path() / "input.doc";
    ASSERT_TRUE(word::viewtest::BuildTextDocument(path_, FixtureText()));
  }
  static void TearDownTestSuite() { delete folder_; }
  void SetUp() override {
    v_ = std::make_unique<InputView>(path_, GetParam());
    ASSERT_EQ(v_->view.status(), kOk);
    ASSERT_NE(v_->manager, nullptr);
    ASSERT_GT(v_->VisibleLines().size(), 3u);
  }
  word::IModel* model() { return v_->view.loaded.model.get(); }

  static word::testsupport::TempFolder* folder_;
  static std::filesystem::path path_;
  std::unique_ptr<InputView> v_;
};
word::testsupport::TempFolder* CaretInputTest::folder_ = nullptr;
std::filesystem::path CaretInputTest::path_;

TEST_P(CaretInputTest, TapsSelectAPositionAWordOrAParagraph) {
  // "beta" in the first paragraph: its second character.
  const int32_t b = 7;
  uint32_t word_start = 0, word_end = 0, para_start = 0, para_end = 0;
  ASSERT_EQ(model()->GetWordRange(0, b, 0, &word_start, &word_end), kOk);
  ASSERT_EQ(model()->GetParagraphAt(0, b, &para_start, &para_end, nullptr), kOk);
  ASSERT_EQ(word_start, 6u);
  ASSERT_EQ(word_end, 10u);
  struct Case {
    uint32_t state;
    int32_t taps;
    int32_t modifiers;
    Selection expected;
  };
  const Case cases[] = {
      {2, 1, 0, {b, b}},  // the character under the stylus: before it
      {2, 2, 0, {6, 10}},
      {2, 3, 0, {static_cast<int32_t>(para_start), static_cast<int32_t>(para_end)}},
      {2, 2, 4, {6, 6}},  // modifier bit 2 only places the caret
      {0, 2, 0, {b, b}},  // states 0 and 4 select no units
      {4, 3, 0, {b, b}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("state " + std::to_string(c.state) + " taps " + std::to_string(c.taps));
    v_->view.state.SetMode(c.state);
    v_->Select(v_->story_end - 1, v_->story_end - 1);
    QPoint at = v_->PointOf(b);
    at.x += 1;
    v_->Tap(at, c.taps, c.modifiers);
    EXPECT_EQ(v_->Current(), c.expected);
    EXPECT_EQ(v_->view.caret_state.anchor_start, std::min(c.expected.anchor, c.expected.active));
  }
}

TEST_P(CaretInputTest, ATapBelowTheTextOrOnAnotherButtonSelectsNothing) {
  v_->Select(3, 3);
  bool handled = false;
  QPoint at = v_->PointOf(20);
  ASSERT_EQ(v_->manager->OnPointerDown(1, 1, 0, &at, &handled), kOk);
  EXPECT_EQ(v_->Current(), (Selection{3, 3}));
  QPoint outside{at.x, v_->manager->window_record().y + v_->manager->window_record().height + 5};
  ASSERT_EQ(v_->manager->OnPointerDown(0, 1, 0, &outside, &handled), kOk);
  EXPECT_FALSE(handled);
  EXPECT_EQ(v_->Current(), (Selection{3, 3}));
  EXPECT_EQ(v_->manager->OnPointerDown(0, 1, 0, nullptr, &handled), 0x7370902);
}

TEST_P(CaretInputTest, DragsExtendFromTheAnchorEitherWayAndNotInTheStatesThatDoNotSelect) {
  auto lines = v_->VisibleLines();
  int32_t anchor = lines[1].first.start + 3;
  int32_t later = lines[2].first.start + 2;
  int32_t earlier = lines[0].first.start + 1;
  v_->Press(v_->PointOf(anchor));
  Selection pressed = v_->Current();
  ASSERT_EQ(pressed.anchor, pressed.active);
  // Left of the press on its own line the character under the stylus is not taken yet.
  const QPoint down_at = v_->PointOf(anchor);
  for (int32_t dx : {1, 2}) {
    v_->Drag(QPoint{down_at.x - dx, down_at.y});
    EXPECT_EQ(v_->Current(), pressed) << dx;
  }
  v_->Drag(v_->PointOf(later));
  Selection forward = v_->Current();
  EXPECT_EQ(forward.anchor, pressed.anchor);
  EXPECT_GT(forward.active, later);
  EXPECT_LE(forward.active, later + 1);
  v_->Drag(v_->PointOf(earlier));
  Selection backward = v_->Current();
  EXPECT_EQ(backward.anchor, pressed.anchor);
  EXPECT_GE(backward.active, earlier);
  EXPECT_LE(backward.active, earlier + 1);
  // A double tap's word stays selected whichever way the drag goes.
  v_->Tap(v_->PointOf(anchor), 2);
  Selection word = v_->Current();
  ASSERT_LT(word.anchor, word.active);
  v_->Press(v_->PointOf(anchor));
  bool handled = false;
  QPoint down = v_->PointOf(anchor);
  ASSERT_EQ(v_->manager->OnPointerDown(0, 2, 0, &down, &handled), kOk);
  v_->Drag(v_->PointOf(earlier));
  Selection widened = v_->Current();
  EXPECT_EQ(widened.anchor, word.active);
  EXPECT_LE(widened.active, earlier + 1);
  // Pointer mode 0 scrolls instead of selecting.
  v_->view.state.SetMode(0);
  v_->Tap(v_->PointOf(anchor), 1);
  Selection tapped = v_->Current();
  v_->Drag(v_->PointOf(later));
  EXPECT_EQ(v_->Current(), tapped);
}

TEST_P(CaretInputTest, RightStepsThroughTheStoryAndLeftComesBack) {
  v_->Select(v_->story_start, v_->story_start);
  std::vector<int32_t> visited{v_->story_start};
  while (v_->Key(kRight)) {
    Selection s = v_->Current();
    ASSERT_EQ(s.anchor, s.active);
    ASSERT_EQ(s.active, visited.back() + 1);
    visited.push_back(s.active);
    ASSERT_LT(visited.size(), 100000u);
  }
  EXPECT_EQ(visited.back(), v_->story_end - 1);
  while (v_->Key(kLeft)) {
    Selection s = v_->Current();
    ASSERT_EQ(s.active, visited.back() - 1);
    visited.pop_back();
  }
  EXPECT_EQ(visited.size(), 1u);
  EXPECT_EQ(v_->Current(), (Selection{v_->story_start, v_->story_start}));
  // Extending moves the active end only; a plain Left collapses a forward selection to its start.
  ASSERT_TRUE(v_->Key(kRight, kExtend));
  ASSERT_TRUE(v_->Key(kRight, kExtend));
  EXPECT_EQ(v_->Current(), (Selection{v_->story_start, v_->story_start + 2}));
  ASSERT_TRUE(v_->Key(kLeft));
  EXPECT_EQ(v_->Current(), (Selection{v_->story_start, v_->story_start}));
}

TEST_P(CaretInputTest, UpAndDownKeepTheirColumnAcrossAShortLine) {
  // The first paragraph's last line, the one-line paragraph, the third's first line.
  auto lines = v_->VisibleLines();
  uint32_t ps = 0, pe = 0;
  ASSERT_EQ(model()->GetParagraphAt(0, 0, &ps, &pe, nullptr), kOk);
  size_t last = 0;
  while (last + 2 < lines.size() && lines[last].first.end < static_cast<int32_t>(pe)) ++last;
  ASSERT_LT(last + 2, lines.size());
  const DLineInfo& top = lines[last - 1].first;  // a full line above the paragraph's last
  int32_t start = top.start + (top.end - top.start) * 3 / 4;
  v_->Select(start, start);
  std::vector<int32_t> down;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(v_->Key(kDown));
    down.push_back(v_->Current().active);
  }
  // The short paragraph has no character that far right: its end.
  EXPECT_EQ(down[1], lines[last + 1].first.end - 1);
  EXPECT_GT(down[2] - lines[last + 2].first.start, 4);
  for (int i = 1; i >= 0; --i) {
    ASSERT_TRUE(v_->Key(kUp));
    EXPECT_EQ(v_->Current().active, down[i]);
  }
  ASSERT_TRUE(v_->Key(kUp));
  EXPECT_EQ(v_->Current().active, start);
  // A sideways move forgets the column.
  ASSERT_TRUE(v_->Key(kDown));
  ASSERT_TRUE(v_->Key(kDown));
  ASSERT_TRUE(v_->Key(kLeft));
  ASSERT_TRUE(v_->Key(kUp));
  EXPECT_LT(v_->Current().active, down[0] - 3);
  // Up on the story's first line and Down on its last line.
  v_->Select(2, 2);
  EXPECT_FALSE(v_->Key(kUp));
  EXPECT_EQ(v_->Current().active, 2);
}

TEST_P(CaretInputTest, HomeAndEndGoToTheLineEndsAndEndStaysBeforeAParagraphMark) {
  auto lines = v_->VisibleLines();
  const DLineInfo& wrapped = lines[0].first;
  v_->Select(wrapped.start + 5, wrapped.start + 5);
  ASSERT_TRUE(v_->Key(kEnd));
  EXPECT_EQ(v_->Current(), (Selection{wrapped.end, wrapped.end}));
  EXPECT_EQ(v_->view.caret_state.at_line_end, 1);
  // Home from the caret kept at the wrapped line's end goes to that line's start.
  ASSERT_TRUE(v_->Key(kHome));
  EXPECT_EQ(v_->Current(), (Selection{wrapped.start, wrapped.start}));
  EXPECT_EQ(v_->view.caret_state.at_line_end, 0);
  // A line that ends with its paragraph's mark.
  uint32_t ps = 0, pe = 0;
  ASSERT_EQ(model()->GetParagraphAt(0, 0, &ps, &pe, nullptr), kOk);
  int32_t inside = static_cast<int32_t>(pe) - 4;
  v_->Select(inside, inside);
  ASSERT_TRUE(v_->Key(kEnd));
  EXPECT_EQ(v_->Current(), (Selection{static_cast<int32_t>(pe) - 1, static_cast<int32_t>(pe) - 1}));
  EXPECT_EQ(v_->view.caret_state.at_line_end, 0);
  // With flags bit 1 the keys go to the story's ends; with extend from the anchor.
  ASSERT_TRUE(v_->Key(kEnd, 2));
  EXPECT_EQ(v_->Current(), (Selection{v_->story_end - 1, v_->story_end - 1}));
  ASSERT_TRUE(v_->Key(kHome, 2 | kExtend));
  EXPECT_EQ(v_->Current(), (Selection{v_->story_end - 1, v_->story_start}));
}

// A caret kept at a wrapped line's end stands behind that line's last character: Down from
// there keeps that x and Up comes back to it.
TEST_P(CaretInputTest, DownFromAWrappedLinesEndKeepsItsX) {
  auto lines = v_->VisibleLines();
  ASSERT_GE(lines.size(), 3u);
  const DLineInfo& wrapped = lines[0].first;
  const DLineInfo& below = lines[1].first;
  ASSERT_EQ(below.start, wrapped.end);
  v_->Select(wrapped.start + 2, wrapped.start + 2);
  ASSERT_TRUE(v_->Key(kEnd));
  ASSERT_EQ(v_->Current(), (Selection{wrapped.end, wrapped.end}));
  ASSERT_EQ(v_->view.caret_state.at_line_end, 1);
  ASSERT_TRUE(v_->Key(kDown));
  int32_t active = v_->Current().active;
  EXPECT_GT(active, below.start + (below.end - below.start) / 2);
  EXPECT_LE(active, below.end);
  ASSERT_TRUE(v_->Key(kUp));
  EXPECT_GT(v_->Current().active, wrapped.start + (wrapped.end - wrapped.start) / 2);
}

// Edits through the model, each message's story record handed to the manager as the view
// does; the window then equals a fresh layout of the edited story from the same first line.
struct EditCase {
  const char* name;
  std::function<void(word::IModel*, const InputView&)> edit;
  bool absorbed;  // one keystroke the text block takes in place
  int32_t position = 0;  // where, and the length change
  int32_t count = 0;
};

void Edit(InputView& v, const EditCase& c) {
  size_t handed = 0;
  v.EditThroughManager(v.manager.get(), [&] { c.edit(v.view.loaded.model.get(), v); }, &handed);
  ASSERT_GT(handed, 0u);
}

// After an edit: the window, taken without the caret, against a fresh layout of the edited
// story from its start; the fresh manager, with the lines it drew.
void ExpectFreshWindow(InputView& v, std::unique_ptr<DViewBlockManager>* fresh, uint32_t* whole) {
  ASSERT_EQ(v.view.caret.Hide(), kOk);
  std::vector<uint32_t> edited = v.WindowPixels(*v.manager);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(v.view.loaded.model->GetStoryRange(0, &start, &end), kOk);
  ASSERT_EQ(v.manager->end(), static_cast<int32_t>(end));
  v.story_end = static_cast<int32_t>(end);
  const uint32_t before = v.view.engine.DrawnLines();
  *fresh = v.Shown(0);
  *whole = v.view.engine.DrawnLines() - before;
  ASSERT_EQ(v.view.caret.Hide(), kOk);
  EXPECT_EQ(word::viewtest::FirstDifferentRow(edited, v.WindowPixels(**fresh), v.width), -1);
}

TEST_P(CaretInputTest, EditsLeaveTheWindowAsAFreshLayoutFromTheSameFirstLine) {
  using word::edittest::Select;
  using word::edittest::Type;
  const EditCase cases[] = {
      {"a character typed inside a wrapped line",
       [](word::IModel* m, const InputView&) {
         ASSERT_EQ(Select(m, 0, {{40, 40}}), kOk);
         ASSERT_EQ(Type(m, u"x"), kOk);
       },
       true, 40, 1},
      {"a character typed after a line's first word",
       [](word::IModel* m, const InputView&) {
         ASSERT_EQ(Select(m, 0, {{5, 5}}), kOk);
         ASSERT_EQ(Type(m, u"y"), kOk);
       },
       true, 5, 1},
      {"a character deleted",
       [](word::IModel* m, const InputView&) {
         ASSERT_EQ(Select(m, 0, {{41, 41}}), kOk);
         ASSERT_EQ(Type(m, u""), kOk);
       },
       true, 40, -1},
      {"thirty characters typed one by one",
       [](word::IModel* m, const InputView&) {
         ASSERT_EQ(Select(m, 0, {{12, 12}}), kOk);
         for (char16_t c : std::u16string(u"typing a longer phrase here!!")) {
           ASSERT_EQ(Type(m, std::u16string(1, c)), kOk);
         }
       },
       false},
      {"a deletion across paragraphs",
       [](word::IModel* m, const InputView&) {
         uint32_t s = 0, e = 0;
         ASSERT_EQ(m->GetParagraphAt(0, 0, &s, &e, nullptr), kOk);
         ASSERT_EQ(Select(m, 0, {{e - 10, e + 12}}), kOk);
         ASSERT_EQ(Type(m, u""), kOk);
       },
       false},
      {"a paragraph split",
       [](word::IModel* m, const InputView&) {
         ASSERT_EQ(Select(m, 0, {{30, 30}}), kOk);
         ASSERT_EQ(Type(m, u"\r"), kOk);
       },
       false},
      {"a word made bold",
       [](word::IModel* m, const InputView&) {
         ASSERT_EQ(Select(m, 0, {{6, 10}}), kOk);
         word::DCharFormat bold;
         bold.bold_ = 1;
         bold.SetSpecified(word::kCharBold, true);
         ASSERT_EQ(m->ApplyCharFormatToSelection(bold), kOk);
         ASSERT_EQ(Select(m, 0, {{8, 8}}), kOk);
       },
       false},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    InputView v(path_, GetParam());
    ASSERT_EQ(v.view.status(), kOk);
    auto* block = dynamic_cast<DTextBlock*>(v.manager->visible().First());
    ASSERT_NE(block, nullptr);
    uint32_t relaid = block->relaid_lines();
    auto before = v.VisibleLines();
    ASSERT_NO_FATAL_FAILURE(Edit(v, c));
    if (c.absorbed) {
      // The block took the keystroke in place: the caret's line, the one before and those
      // whose breaks moved were laid out, nothing else.
      ASSERT_EQ(v.manager->visible().First(), block);
      auto after = v.VisibleLines();
      ASSERT_EQ(after.size(), before.size());
      int32_t at = c.position;
      size_t caret_line = 0, last_moved = 0;
      for (size_t k = 0; k < before.size(); ++k) {
        if (before[k].first.start <= at) caret_line = k;
        int32_t shifted = before[k].first.start + (before[k].first.start > at ? c.count : 0);
        if (after[k].first.start != shifted) last_moved = k;
      }
      size_t from = caret_line > 0 ? caret_line - 1 : 0;
      size_t expected = std::max(last_moved, caret_line) - from + 1;
      EXPECT_EQ(block->relaid_lines() - relaid, expected);
    }
    std::vector<uint32_t> edited = v.WindowPixels(*v.manager);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(v.view.loaded.model->GetStoryRange(0, &start, &end), kOk);
    ASSERT_EQ(v.manager->end(), static_cast<int32_t>(end));
    v.story_end = static_cast<int32_t>(end);
    auto fresh = v.Shown(0);
    EXPECT_EQ(word::viewtest::FirstDifferentRow(edited, v.WindowPixels(*fresh), v.width), -1);
  }
}

// Edits that change the count or the heights of a paragraph's lines are taken by the text
// block itself: it lays out again from the line before the change down to where the old
// breaks are met again (or the window's foot), draws those lines, and the content below moves
// by copy through its manager, only the strip coming in at the foot being laid out.  The
// window is then a fresh layout's.
TEST_P(CaretInputTest, EditsChangingLineCountsOrHeightsAreTakenByTheTextBlock) {
  using word::edittest::Select;
  using word::edittest::Type;
  const std::u16string phrase(u"and a phrase of many words typed to make the paragraph longer ");
  // Each edit with the old range it changes and the new range's end.
  struct Case {
    const char* name;
    std::function<void(word::IModel*)> edit;
    int32_t old_start, old_end, new_end;
  };
  uint32_t ps = 0, pe = 0;
  ASSERT_EQ(model()->GetParagraphAt(0, 0, &ps, &pe, nullptr), kOk);
  const int32_t join = static_cast<int32_t>(pe) - 1;
  const int32_t typed = static_cast<int32_t>(phrase.size());
  const Case cases[] = {
      {"a phrase typed makes the first paragraph longer",
       [&](word::IModel* m) {
         ASSERT_EQ(Select(m, 0, {{20, 20}}), kOk);
         ASSERT_EQ(Type(m, phrase), kOk);
       },
       20, 20, 20 + typed},
      {"a stretch deleted makes it shorter",
       [](word::IModel* m) {
         ASSERT_EQ(Select(m, 0, {{20, 110}}), kOk);
         ASSERT_EQ(Type(m, u""), kOk);
       },
       20, 110, 20},
      {"a paragraph split",
       [](word::IModel* m) {
         ASSERT_EQ(Select(m, 0, {{60, 60}}), kOk);
         ASSERT_EQ(Type(m, u"\r"), kOk);
       },
       60, 60, 61},
      {"two paragraphs joined",
       [&](word::IModel* m) {
         const uint32_t at = static_cast<uint32_t>(join);
         ASSERT_EQ(Select(m, 0, {{at, at + 1}}), kOk);
         ASSERT_EQ(Type(m, u""), kOk);
       },
       join, join + 1, join},
      {"words made larger",
       [](word::IModel* m) {
         ASSERT_EQ(Select(m, 0, {{12, 30}}), kOk);
         word::DCharFormat large;
         large.size_ = 40;
         large.SetSpecified(word::kCharSize, true);
         ASSERT_EQ(m->ApplyCharFormatToSelection(large), kOk);
         ASSERT_EQ(Select(m, 0, {{14, 14}}), kOk);
       },
       12, 30, 30},
  };
  // The starts of the block's lines in its table.
  auto starts = [](const DTextBlock& block) {
    std::vector<int32_t> out;
    for (uint32_t k = 0; k < block.lines()->Count(); ++k) {
      DLineInfo line{};
      EXPECT_EQ(block.lines()->GetLine(static_cast<int32_t>(k), &line), kOk);
      out.push_back(line.start);
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputView v(path_, GetParam());
    ASSERT_EQ(v.view.status(), kOk);
    auto* block = dynamic_cast<DTextBlock*>(v.manager->visible().First());
    ASSERT_NE(block, nullptr);
    const uint32_t relaid = block->relaid_lines();
    const uint32_t drawn = v.view.engine.DrawnLines();
    const std::vector<int32_t> old_starts = starts(*block);
    ASSERT_NO_FATAL_FAILURE(Edit(v, EditCase{c.name, [&](word::IModel* model, const InputView&) {
                                               c.edit(model);
                                             }, false}));
    ASSERT_EQ(v.manager->visible().First(), block) << "the block was made again";
    // Laid out again: from the line before the one holding the change down to the first new
    // line that starts where an old one after the change did, shifted.
    const std::vector<int32_t> new_starts = starts(*block);
    size_t first = 0;
    while (first + 1 < old_starts.size() && old_starts[first + 1] <= c.old_start) ++first;
    if (first > 0) --first;
    size_t met = first + 1;
    auto shifted_old = [&](int32_t start) {
      for (int32_t old : old_starts) {
        if (old >= c.old_end && old + c.new_end - c.old_end == start) return true;
      }
      return false;
    };
    while (met < new_starts.size() && !(new_starts[met] >= c.new_end && shifted_old(new_starts[met]))) {
      ++met;
    }
    ASSERT_LT(met, new_starts.size()) << "the old breaks are met again in the window";
    EXPECT_EQ(block->relaid_lines() - relaid, met - first);
    const uint32_t again = v.view.engine.DrawnLines() - drawn;
    std::unique_ptr<DViewBlockManager> fresh;
    uint32_t whole = 0;
    ASSERT_NO_FATAL_FAILURE(ExpectFreshWindow(v, &fresh, &whole));
    // The lines below the change were moved, not drawn again.
    EXPECT_LT(again, whole);
    // A height the edited block knows whole is the fresh block's.
    if (block->height_complete()) {
      int32_t height = 0;
      ASSERT_EQ(fresh->visible().First()->GetHeight(&height, false), kOk);
      EXPECT_EQ(block->GetKnownHeight(), height);
    }
  }
}

// The text typed at the position, its changes handed to the manager.
void TypeAt(InputView& v, uint32_t at, const char16_t* text) {
  Edit(v, EditCase{"typed", [&](word::IModel* m, const InputView&) {
                     ASSERT_EQ(word::edittest::Select(m, 0, {{at, at}}), kOk);
                     ASSERT_EQ(word::edittest::Type(m, text), kOk);
                   }, false});
}

// Typing two lines or more below the window in the block that fills it draws nothing and lays
// out at most one line: the lines from the one before the change on are dropped from the table
// and laid out when the window reaches them, as a fresh layout has them.
TEST(CaretInputBelowTest, TypingBelowTheWindowLaysOutNothingUntilTheWindowGetsThere) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    InputView v(word::viewtest::ParagraphsDocument(), screen);
    ASSERT_EQ(v.view.status(), kOk);
    auto* block = dynamic_cast<DTextBlock*>(v.manager->visible().First());
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(v.manager->visible().Count(), 1u);
    DLineInfo last{};
    ASSERT_EQ(block->lines()->GetLine(block->lines()->marker2(), &last), kOk);
    const uint32_t relaid = block->relaid_lines();
    const uint32_t drawn = v.view.engine.DrawnLines();
    const std::vector<uint32_t> before = v.WindowPixels(*v.manager);
    // Far into the window's last paragraph, and in paragraphs after it; at most the line after
    // the table's last one is laid out, to learn that the change lies beyond it.
    const char16_t* texts[] = {u"typed ", u"words\r", u"more "};
    const uint32_t ats[] = {400, 1500, 3000};
    for (size_t k = 0; k < 3; ++k) {
      ASSERT_NO_FATAL_FAILURE(TypeAt(v, static_cast<uint32_t>(last.end) + ats[k], texts[k]));
    }
    EXPECT_EQ(v.manager->visible().First(), block);
    EXPECT_LE(block->relaid_lines() - relaid, 3u);
    EXPECT_EQ(v.view.engine.DrawnLines(), drawn);
    EXPECT_EQ(word::viewtest::FirstDifferentRow(before, v.WindowPixels(*v.manager), v.width), -1);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(v.view.loaded.model->GetStoryRange(0, &start, &end), kOk);
    v.story_end = static_cast<int32_t>(end);
    // Paged down over the typing, the window is a fresh layout's.
    for (int page = 0; page < 3; ++page) {
      int32_t moved = 0;
      ASSERT_EQ(v.manager->ScrollPage(word::kAxisVertical, true, &moved), kOk);
    }
    const int32_t y = v.manager->window_record().content_y;
    ASSERT_NE(y, kViewUnset);
    const std::vector<uint32_t> paged = v.WindowPixels(*v.manager);
    auto fresh = v.Shown(y);
    EXPECT_EQ(word::viewtest::FirstDifferentRow(paged, v.WindowPixels(*fresh), v.width), -1);
  }
}

// Scrolled down and back, the block keeps lines below the window: typing into the line after
// the last visible one (a word of it may move back into the window) is taken by the block,
// and the window is a fresh layout's.
TEST(CaretInputBelowTest, TypingIntoTheLineBelowTheWindowIsTakenByTheBlock) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    InputView v(word::viewtest::ParagraphsDocument(), screen);
    ASSERT_EQ(v.view.status(), kOk);
    int32_t moved = 0;
    ASSERT_EQ(v.manager->ScrollPage(word::kAxisVertical, true, &moved), kOk);
    ASSERT_EQ(v.manager->ScrollPage(word::kAxisVertical, false, &moved), kOk);
    auto* block = dynamic_cast<DTextBlock*>(v.manager->visible().First());
    ASSERT_NE(block, nullptr);
    DLineInfo below{};
    ASSERT_EQ(block->lines()->GetLine(block->lines()->marker2() + 1, &below), kOk);
    ASSERT_NO_FATAL_FAILURE(TypeAt(v, static_cast<uint32_t>(below.start) + 1, u"x"));
    ASSERT_EQ(v.manager->visible().First(), block) << "the block was made again";
    std::unique_ptr<DViewBlockManager> fresh;
    uint32_t whole = 0;
    ASSERT_NO_FATAL_FAILURE(ExpectFreshWindow(v, &fresh, &whole));
  }
}

// A paragraph above a table grows by lines, then shrinks back: its block is laid out again
// down to its old bottom, and the table below it is the same block moved with its pixels:
// only the paragraph's lines are drawn again (and, after the shrink, the strip that comes
// in at the window's foot), not the table's.  The window is then a fresh layout's.
TEST(CaretInputBlocksTest, AChangeOneBlockCannotTakeMovesTheBlocksBelowIt) {
  using word::edittest::Select;
  using word::edittest::Type;
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    InputView v(word::viewtest::FixturePath("tables_grid.doc"), screen);
    ASSERT_EQ(v.view.status(), kOk);
    ASSERT_GE(v.manager->visible().Count(), 2u);
    word::IModel* m = v.view.loaded.model.get();
    word::DViewBlock* table = nullptr;
    ASSERT_EQ(v.manager->visible().GetAt(1, &table), kOk);
    auto* paragraph = dynamic_cast<DTextBlock*>(v.manager->visible().First());
    ASSERT_NE(paragraph, nullptr);
    const int32_t table_y = table->window_record().y;
    uint32_t ps = 0, pe = 0;
    ASSERT_EQ(m->GetParagraphAt(0, 0, &ps, &pe, nullptr), kOk);
    const std::u16string typed(u" and many more words that make the first paragraph longer");
    for (bool grows : {true, false}) {
      SCOPED_TRACE(grows ? "grows" : "shrinks");
      const uint32_t drawn = v.view.engine.DrawnLines();
      EditCase c{grows ? "typed" : "deleted",
                 [&](word::IModel* model, const InputView&) {
                   const uint32_t at = pe - 1;
                   if (grows) {
                     ASSERT_EQ(Select(model, 0, {{at, at}}), kOk);
                     ASSERT_EQ(Type(model, typed), kOk);
                   } else {
                     const uint32_t to = at + static_cast<uint32_t>(typed.size());
                     ASSERT_EQ(Select(model, 0, {{at, to}}), kOk);
                     ASSERT_EQ(Type(model, u""), kOk);
                   }
                 },
                 false};
      ASSERT_NO_FATAL_FAILURE(Edit(v, c));
      word::DViewBlock* below = nullptr;
      ASSERT_EQ(v.manager->visible().GetAt(1, &below), kOk);
      EXPECT_EQ(below, table);
      auto* relaid = dynamic_cast<DTextBlock*>(v.manager->visible().First());
      ASSERT_NE(relaid, nullptr);
      const int32_t bottom = relaid->window_record().y + relaid->window_record().height;
      EXPECT_EQ(table->window_record().y, bottom);
      if (grows) {
        EXPECT_GT(bottom, table_y);
      } else {
        EXPECT_EQ(bottom, table_y);
      }
      const uint32_t paragraph_lines =
          static_cast<uint32_t>(relaid->lines()->marker2() - relaid->lines()->marker1() + 1);
      const uint32_t again = v.view.engine.DrawnLines() - drawn;
      // The caret blinks on the binding's timers: both windows are taken without it.
      std::unique_ptr<DViewBlockManager> fresh;
      uint32_t whole = 0;
      ASSERT_NO_FATAL_FAILURE(ExpectFreshWindow(v, &fresh, &whole));
      // Growing, the line at the old bottom is drawn once cut there and once whole.
      if (grows) {
        EXPECT_LE(again, paragraph_lines + 1);
      }
      EXPECT_LT(again, whole);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, CaretInputTest, ::testing::ValuesIn(kScreens),
                         [](const testing::TestParamInfo<Screen>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// Taps on links: one DHyperlinkMessage per tap on the view's queue, with the target that
// LibreOffice's conversion of the document names (tests/data/make_link_fixture.py wrote the
// table links_oracle.txt beside the fixture): action 2 for a mail address, 3 for another
// address, 0 and the bookmark's position for a link to a bookmark or a page reference.
struct LinkRecorder : IListener {
  struct Seen {
    uint32_t action, trigger;
    std::u16string address;
    int32_t position;
  };
  QRESULT Receive(uint32_t, IMessage* message) override {
    if (message != nullptr && message->GetType() == word::kHyperlinkMessage) {
      auto* link = static_cast<word::DHyperlinkMessage*>(message);
      seen.push_back({link->action, link->trigger,
                      link->address != nullptr ? std::u16string(link->address) : u"",
                      link->position});
    }
    if (message != nullptr && message->GetType() == word::kOpenSubWindowMessage) {
      auto* open = static_cast<word::DOpenSubWindowMessage*>(message);
      opened.push_back({open->story(), open->position()});
    }
    return kOk;
  }
  std::vector<Seen> seen;
  std::vector<std::pair<uint32_t, int32_t>> opened;
};

std::u16string Utf16(const std::string& text) {
  std::u16string out;
  for (unsigned char c : text) out += static_cast<char16_t>(c);
  return out;
}

TEST(CaretInputLinkTest, TapsOnLinksPostTheTargetsLibreOfficeNames) {
  std::ifstream table(word::viewtest::FixturePath("links_oracle.txt"));
  ASSERT_TRUE(table.good());
  std::string row;
  int checked = 0;
  while (std::getline(table, row)) {
    std::vector<std::string> f;
    for (size_t at = 0, next = 0; next != std::string::npos; at = next + 1) {
      next = row.find('\t', at);
      f.push_back(row.substr(at, next == std::string::npos ? next : next - at));
    }
    ASSERT_EQ(f.size(), 4u) << row;
    std::filesystem::path path = f[0] == "links.doc"
                                     ? std::filesystem::path(word::viewtest::FixturePath("links.doc"))
                                     : word::doctest::CorpusDocument(f[0].c_str());
    if (path.empty() || !std::filesystem::exists(path)) {
      std::printf("skipping %s: the corpus is absent\n", f[0].c_str());
      continue;
    }
    SCOPED_TRACE(row);
    InputView v(path, kScreens[0]);
    ASSERT_EQ(v.view.status(), kOk);
    std::u16string story = word::edittest::EditedStories(v.view.loaded.model.get())[0];
    size_t found = story.find(Utf16(f[2]));
    ASSERT_NE(found, std::u16string::npos);
    int32_t at = static_cast<int32_t>(found + f[2].size() / 2);
    LinkRecorder recorder;
    auto* registry = v.view.loaded.binding.GetListenerRegistry();
    registry->Add(word::kViewQueueChannel, &recorder);
    v.Tap(v.PointOf(at), 1);
    // With modifier bit 2 the tap only places the caret.
    v.Tap(v.PointOf(at), 1, 4);
    registry->Remove(word::kViewQueueChannel, &recorder);
    ASSERT_EQ(recorder.seen.size(), 1u);
    const LinkRecorder::Seen& link = recorder.seen[0];
    EXPECT_EQ(link.trigger, 0u);
    if (f[1] == "href" && f[3].rfind("mailto:", 0) == 0) {
      EXPECT_EQ(link.action, 2u);
      EXPECT_EQ(link.address, Utf16(f[3]));
    } else if (f[1] == "href" && (f[3].find("://") != std::string::npos)) {
      EXPECT_EQ(link.action, 3u);
      EXPECT_EQ(link.address, Utf16(f[3]));
    } else {
      EXPECT_EQ(link.action, 0u);
      ASSERT_LT(link.position, static_cast<int32_t>(story.size()));
      EXPECT_EQ(story.substr(link.position, f[3].size()), Utf16(f[3]));
    }
    ++checked;
  }
  EXPECT_GE(checked, 3);
}

TEST(CaretInputLinkTest, ATapOnANoteMarkOpensTheNotesWindowAtThatNote) {
  InputView v(word::viewtest::FixturePath("marks.doc"), kScreens[0]);
  ASSERT_EQ(v.view.status(), kOk);
  std::u16string story = word::edittest::EditedStories(v.view.loaded.model.get())[0];
  size_t mark = story.find(u"here") + 4;  // the footnote's reference follows "here"
  ASSERT_LT(mark, story.size());
  LinkRecorder recorder;
  auto* registry = v.view.loaded.binding.GetListenerRegistry();
  registry->Add(word::kViewQueueChannel, &recorder);
  v.Tap(v.PointOf(static_cast<int32_t>(mark)), 1);
  registry->Remove(word::kViewQueueChannel, &recorder);
  ASSERT_EQ(recorder.opened.size(), 1u);
  EXPECT_EQ(recorder.opened[0].first, 1u);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(v.view.loaded.model->GetFootnoteTextRange(0, static_cast<uint32_t>(mark), &start, &end),
            kOk);
  EXPECT_EQ(recorder.opened[0].second, static_cast<int32_t>(start));
  // Right next to the mark selects it; the next Right leaves it behind.
  v.Select(static_cast<int32_t>(mark), static_cast<int32_t>(mark));
  ASSERT_TRUE(v.Key(kRight));
  EXPECT_EQ(v.Current(), (Selection{static_cast<int32_t>(mark), static_cast<int32_t>(mark) + 1}));
  ASSERT_TRUE(v.Key(kRight));
  EXPECT_EQ(v.Current(), (Selection{static_cast<int32_t>(mark) + 1, static_cast<int32_t>(mark) + 1}));
}

// A double tap on the first word of a line where LibreOffice's layout of layout.doc starts a
// line with the same word (data/line_oracle.py made the list LineBreakTest reads) selects
// exactly that word, page after page.
TEST(CaretInputLayoutTest, ADoubleTapSelectsTheWordLibreOfficeStartsTheLineWith) {
  InputView v(word::viewtest::FixturePath("layout.doc"), kScreens[0]);
  ASSERT_EQ(v.view.status(), kOk);
  v.view.screen.canvases().SetZoom(1001);
  v.width = v.view.screen.canvases().Metrics().view_width;
  v.manager = v.Shown(0);
  std::ifstream file(word::viewtest::FixturePath(
      ("lines_layout_" + std::to_string(v.width) + "_100.txt").c_str()));
  ASSERT_TRUE(file.good());
  std::vector<std::string> theirs;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line[0] != '#') theirs.push_back(line);
  }
  word::IModel* m = v.view.loaded.model.get();
  auto text_of = [m](int32_t from, int32_t to) {
    VString text;
    EXPECT_EQ(m->GetText(0, static_cast<uint32_t>(from), static_cast<uint32_t>(to - from), &text), kOk);
    text.ConvertTo(kVStringUtf16LE);
    std::u16string out;
    for (uint32_t i = 0; i < text.GetLength(); ++i) out += static_cast<char16_t>(text.GetCharAt(i));
    return out;
  };
  size_t next = 0;
  int checked = 0;
  int32_t last_seen = -1;
  for (int page = 0; page < 40 && next < theirs.size(); ++page) {
    for (auto& [line, y] : v.VisibleLines()) {
      if (line.start <= last_seen) continue;
      last_seen = line.start;
      std::u16string text = text_of(line.start, line.end);
      size_t word_end = text.find_first_of(u" \t\r\x0b");
      if (word_end == 0 || word_end == std::u16string::npos || word_end < 2) continue;
      std::u16string first = text.substr(0, word_end);
      std::string utf8 = word::doctest::oracles::ToUtf8(first);
      size_t found = next;
      while (found < theirs.size() && found < next + 4 && theirs[found] != utf8) ++found;
      if (found >= theirs.size() || found >= next + 4) continue;  // the layouts differ here
      next = found + 1;
      // The right half of the word's last character.
      QPoint at = v.PointOf(line.start + static_cast<int32_t>(word_end) - 1);
      bool handled = false;
      ASSERT_EQ(v.manager->OnPointerDown(0, 2, 0, &at, &handled), kOk);
      ASSERT_EQ(v.manager->OnPointerUp(0, 2, 0, &at, &handled), kOk);
      Selection s = v.Current();
      EXPECT_EQ(word::doctest::oracles::ToUtf8(text_of(std::min(s.anchor, s.active),
                                                       std::max(s.anchor, s.active))),
                utf8);
      ++checked;
    }
    int32_t distance = 0;
    ASSERT_EQ(v.manager->ScrollPage(word::kAxisVertical, true, &distance), kOk);
    if (distance == 0) break;
  }
  EXPECT_GE(checked, 40);
}

// Corpus documents: the arrows walk the whole main story and back, Up and Down return to where
// they began, and a tap anywhere on a visible line selects a position on that line.
TEST(CaretInputCorpusTest, ArrowsAndTapsOnCorpusDocuments) {
  auto paths = word::viewtest::ScrolledCorpusDocuments();
  if (paths.empty()) GTEST_SKIP() << "the corpus is absent";
  for (const auto& path : paths) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(path.filename().string() + " " + std::to_string(screen.width));
      InputView v(path, screen);
      ASSERT_EQ(v.view.status(), kOk);
      v.Select(v.story_start, v.story_start);
      // Each step moves on, or selects the one mark it would pass and then leaves it.
      int32_t steps = 0;
      Selection last{v.story_start, v.story_start};
      while (steps < 3000 && v.Key(kRight)) {
        Selection now = v.Current();
        ASSERT_TRUE(now.active > last.active || (now.active == last.active && last.anchor != last.active));
        ASSERT_TRUE(now.anchor == now.active || now.active == now.anchor + 1);
        last = now;
        ++steps;
      }
      // Left goes back the whole way, never forward.
      for (int32_t k = 0; k < 2 * steps + 100 && v.Key(kLeft); ++k) {
        Selection now = v.Current();
        ASSERT_LE(std::min(now.anchor, now.active), std::min(last.anchor, last.active));
        last = now;
      }
      // Caret moves inside tables belong to the table blocks, which stand as fillers here.
      uint32_t block_start = 0, block_end = 0, nested = 0;
      ASSERT_EQ(v.view.loaded.model->GetBlockAt(0, static_cast<uint32_t>(last.active), 0,
                                                &block_start, &block_end, &nested),
                kOk);
      if (nested == 0) {
        EXPECT_EQ(v.Current().active, v.story_start);
      }
      for (auto& [line, y] : v.VisibleLines()) {
        QPoint at{v.width / 3, y + line.height / 2};
        v.Tap(at, 1);
        Selection s = v.Current();
        EXPECT_EQ(s.anchor, s.active);
        EXPECT_GE(s.active, line.start);
        EXPECT_LE(s.active, line.end);
      }
    }
  }
}

}  // namespace


namespace {

// Words in order: runs of letters and digits, lower case.
std::vector<std::u16string> WordSequence(const std::u16string& text) {
  std::vector<std::u16string> words;
  std::u16string word;
  for (char16_t c : text) {
    if (std::iswalnum(static_cast<wint_t>(c))) {
      word += static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The length of the longest common subsequence of two word lists.
size_t CommonInOrder(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b) {
  std::vector<uint32_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < b.size(); ++j)
      next[j + 1] = a[i] == b[j] ? row[j] + 1 : std::max(row[j + 1], next[j]);
    std::swap(row, next);
  }
  return row[b.size()];
}

std::u16string ReadUtf8File(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return word::doctest::oracles::FromUtf8(bytes);
}

// Right from the story's start until the caret stays: the shown characters each step passed,
// in order, and how many steps passed none.
struct Walk {
  std::u16string shown;
  int bare_steps = 0;
  int32_t reached = 0;
};

Walk StepRightThroughTheStory(InputView& v) {
  Walk walk;
  word::IModel* m = v.view.loaded.model.get();
  v.Select(v.story_start, v.story_start);
  int32_t at = v.story_start;
  bool was_collapsed = true;
  for (int steps = 0; steps < 100000 && v.Key(kRight); ++steps) {
    Selection now = v.Current();
    const int32_t to = std::max(now.anchor, now.active);
    const bool collapsed = now.anchor == now.active;
    if (to <= at) {
      // Handled without moving: only hidden text follows (a selected object collapses first).
      if (collapsed && was_collapsed) break;
      was_collapsed = collapsed;
      continue;
    }
    was_collapsed = collapsed;
    bool any = false;
    for (int32_t p = at; p < to; ++p) {
      uint32_t s = 0, e = 0, visible = 0, reasons = 0;
      EXPECT_EQ(m->GetVisibilityAt(0, static_cast<uint32_t>(p), &s, &e, &visible, &reasons), kOk);
      if (visible == 0) continue;
      VString text;
      EXPECT_EQ(m->GetText(0, static_cast<uint32_t>(p), 1, &text), kOk);
      text.ConvertTo(kVStringUtf16LE);
      char16_t c = text.GetLength() > 0 ? static_cast<char16_t>(text.GetCharAt(0)) : u' ';
      walk.shown += c == u'\r' || c == 0x0B || c == 0x07 ? u'\n' : c;
      any = true;
    }
    if (!any) ++walk.bare_steps;
    at = to;
  }
  walk.reached = at;
  return walk;
}

// Stepping right from the start of a story with hidden text visits its shown text in order,
// every step passing some of it, down to the end: hidden.doc (data/make_hidden_fixture.py)
// word for word as its generator wrote what shows, and corpus documents with hidden runs as
// wvText prints them (data/wvtext/, made by data/wvtext_oracle.sh; wvText prints all stories,
// so the main story's words are looked for in order among them).
TEST(CaretInputHiddenTest, RightVisitsTheShownTextInOrder) {
  struct Case {
    std::filesystem::path path;
    std::string oracle;
    double in_order;  // share of our words wvText has in the same order (1: all, exactly)
  };
  std::vector<Case> cases = {
      {word::viewtest::FixturePath("hidden.doc"), word::viewtest::FixturePath("hidden_shown.txt"), 1.0}};
  for (const char* name : {"Bug52032_3.doc", "MarkAuthorsTable.doc", "64132.doc"}) {
    std::filesystem::path path = word::doctest::CorpusDocument(name);
    if (path.empty() || !std::filesystem::exists(path)) continue;
    std::string stem = std::filesystem::path(name).stem().string();
    cases.push_back({path, word::viewtest::FixturePath(("wvtext/" + stem + ".txt").c_str()), 0.97});
  }
  if (cases.size() == 1) std::printf("the corpus is absent: hidden.doc alone\n");
  for (const Case& c : cases) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(c.path.filename().string() + " " + std::to_string(screen.width));
      InputView v(c.path, screen);
      ASSERT_EQ(v.view.status(), kOk);
      Walk walk = StepRightThroughTheStory(v);
      EXPECT_EQ(walk.bare_steps, 0);
      // Only hidden text lies behind where the caret stayed.
      for (int32_t p = walk.reached; p < v.story_end - 1; ++p) {
        uint32_t s = 0, e = 0, visible = 0, reasons = 0;
        ASSERT_EQ(v.view.loaded.model->GetVisibilityAt(0, static_cast<uint32_t>(p), &s, &e,
                                                       &visible, &reasons),
                  kOk);
        ASSERT_EQ(visible, 0u) << "shown text at " << p << " was never reached";
        p = std::max(p, static_cast<int32_t>(e) - 1);
      }
      std::vector<std::u16string> ours = WordSequence(walk.shown);
      std::vector<std::u16string> theirs = WordSequence(ReadUtf8File(c.oracle));
      ASSERT_FALSE(ours.empty());
      if (c.in_order >= 1.0) {
        EXPECT_EQ(ours, theirs);
      } else {
        const double share = static_cast<double>(CommonInOrder(ours, theirs)) / ours.size();
        EXPECT_GE(share, c.in_order) << ours.size() << " words against " << theirs.size();
      }
    }
  }
}

}  // namespace
