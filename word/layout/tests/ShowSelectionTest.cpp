// Showing the selection: a root block manager over a story at both screens brings a caret or
// a range just outside the window in by scrolling (the window then shows what a fresh layout
// there shows), a far one by a new first position, leaves a visible one alone; the text
// block's visibility, its line-wise steps and its sideways answers; the filler's answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DFillerBlock.h"
#include "word/layout/DTextBlock.h"
#include "word/layout/DViewBlockManager.h"
#include "word/layout/ViewErrors.h"
#include "word/layout/tests/DocumentView.h"
#include "word/layout/tests/StoryView.h"
#include "word/model/IModel.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

using word::DHorizontalShowAnswer;
using word::DShowAnswer;
using word::DShowRequest;
using word::DViewBlockManager;
using word::DViewRecord;
using word::kViewUnset;
using word::viewtest::DocumentView;
using word::viewtest::FirstDifferentRow;

using word::viewtest::kScreens;
using word::viewtest::Screen;
using word::viewtest::StoryView;

constexpr int32_t kTop = word::viewtest::kWindowY;
// Show modes of the requests: a caret moved by keys, the whole range, always scrolled.
constexpr DShowRequest kShowPartly{2, 0, 1};
constexpr DShowRequest kShowFirst{0, 0, 0};
constexpr DShowRequest kShowAlways{0, 0, 3};

// The story view with the selection set and asked about.
struct StoryShow : StoryView {
  StoryShow(const std::filesystem::path& path, const Screen& s)
      : StoryView(path, s), start(story_start), end(story_end) {}

  void Select(int32_t from, int32_t to) {
    word::DSelectionPair pair{static_cast<uint32_t>(from), static_cast<uint32_t>(to)};
    ASSERT_EQ(view.loaded.model->SetSelection(1, &pair, 0), kOk);
  }

  int32_t Visibility(DViewBlockManager* m, int32_t from, int32_t to,
                     const DShowRequest& request = kShowFirst) {
    int32_t state = -1;
    EXPECT_EQ(m->GetSelectionVisibility(from, to, &request, width, height, &state), kOk);
    return state;
  }

  // The first caret position after the window's first child that does not show.
  int32_t FirstHiddenBelow(DViewBlockManager* m) {
    for (int32_t p = m->visible().Last()->start(); p < end; ++p) {
      if (p > m->visible().First()->start() && Visibility(m, p, p) != 0) return p;
    }
    return end;
  }

  // The window's pixels inside the document rectangle, which begins two pixels in: the frame
  // left of it is the screen's, and a sideways scroll's copy of the window carries it along.
  std::vector<uint32_t> Window() { return view.Pixels(0, QRect{2, kTop, width - 2, height}); }

  const int32_t& start;
  const int32_t& end;
};

class ShowSelectionTest : public ::testing::TestWithParam<Screen> {
 protected:
  static void SetUpTestSuite() {
    folder_ = new word::testsupport::TempFolder("showselection");
    path_ = folder_->path() / "show.doc";
    std::string text;
    for (int p = 0; p < 30; ++p) {
      int words = p % 3 == 0 ? 220 : (p % 3 == 1 ? 4 : 35);
      for (int i = 0; i < words; ++i) text += i % 6 == 2 ? "selection " : (i % 4 == 0 ? "a " : "word ");
      text += "\r";
    }
    ASSERT_TRUE(word::viewtest::BuildTextDocument(path_, text));
  }
  static void TearDownTestSuite() { delete folder_; }

  void SetUp() override {
    story_ = std::make_unique<StoryShow>(path_, GetParam());
    ASSERT_EQ(story_->view.status(), kOk);
    view_ = &story_->view;
    width_ = story_->width;
    height_ = story_->height;
    start_ = story_->start;
    end_ = story_->end;
  }

  std::unique_ptr<DViewBlockManager> Shown(int32_t content_y) { return story_->Shown(content_y); }
  void Select(int32_t from, int32_t to) { story_->Select(from, to); }
  int32_t Visibility(DViewBlockManager* m, int32_t from, int32_t to,
                     const DShowRequest& request = kShowFirst) {
    return story_->Visibility(m, from, to, request);
  }
  int32_t FirstHiddenBelow(DViewBlockManager* m) { return story_->FirstHiddenBelow(m); }
  std::vector<uint32_t> Window() { return story_->Window(); }

  static word::testsupport::TempFolder* folder_;
  static std::filesystem::path path_;
  std::unique_ptr<StoryShow> story_;
  DocumentView* view_ = nullptr;
  int32_t width_ = 0, height_ = 0, start_ = 0, end_ = 0;
};
word::testsupport::TempFolder* ShowSelectionTest::folder_ = nullptr;
std::filesystem::path ShowSelectionTest::path_;

TEST_P(ShowSelectionTest, AVisibleSelectionScrollsNothing) {
  auto m = Shown(0);
  int32_t p = m->visible().First()->start() + 20;
  Select(p, p);
  EXPECT_EQ(Visibility(m.get(), p, p), 0);
  std::vector<uint32_t> before = Window();
  for (const DShowRequest& request : {kShowPartly, kShowFirst}) {
    ASSERT_EQ(m->ShowSelection(&request), kOk);
    EXPECT_EQ(m->window_record().content_y, 0);
    EXPECT_EQ(m->pending().Count(), 0u);
  }
  EXPECT_EQ(FirstDifferentRow(before, Window(), width_ - 2), -1);
  // A mode-1 request with one range fully visible leaves the window too.
  word::DSelectionPair pairs[2] = {{static_cast<uint32_t>(p), static_cast<uint32_t>(p + 3)},
                                   {static_cast<uint32_t>(end_ - 2), static_cast<uint32_t>(end_ - 2)}};
  ASSERT_EQ(view_->loaded.model->SetSelection(2, pairs, 0), kOk);
  ASSERT_EQ(m->ShowSelection(&kShowPartly), kOk);
  EXPECT_EQ(m->window_record().content_y, 0);
}

TEST_P(ShowSelectionTest, ACaretJustOutsideTheWindowIsScrolledInAsAFreshLayoutShowsIt) {
  struct Case {
    const char* name;
    bool below;
  } cases[] = {{"below", true}, {"above", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t from_y = c.below ? 0 : 3 * height_;
    auto m = Shown(from_y);
    int32_t p = 0;
    if (c.below) {
      p = FirstHiddenBelow(m.get());
    } else {
      // The last position above the first one shown.
      int32_t first = 0, offset = 0;
      ASSERT_EQ(m->GetFirstVisible(&first, &offset), kOk);
      p = first - 1;
      ASSERT_NE(Visibility(m.get(), p, p), 0);
    }
    Select(p, p);
    ASSERT_EQ(m->ShowSelection(&kShowPartly), kOk);
    int32_t y = m->window_record().content_y;
    ASSERT_NE(y, kViewUnset) << "a near caret is scrolled to, not jumped to";
    EXPECT_NE(y, from_y);
    EXPECT_LT(std::abs(y - from_y), height_);
    EXPECT_EQ(m->window_record().height, height_);
    EXPECT_EQ(Visibility(m.get(), p, p), 0);
    EXPECT_EQ(m->pending().Count(), 0u);
    std::vector<uint32_t> shown = Window();
    auto fresh = Shown(y);
    EXPECT_EQ(FirstDifferentRow(shown, Window(), width_ - 2), -1) << "differs from a fresh layout at " << y;
  }
}

TEST_P(ShowSelectionTest, AFarSelectionIsShownFromANewFirstPosition) {
  struct Case {
    const char* name;
    int32_t from_y;
    int32_t from, to;
    DShowRequest request;
  } cases[] = {
      {"a caret at the end", 0, end_ - 1, end_ - 1, kShowPartly},
      {"a caret at the start", 6 * height_, start_, start_, kShowPartly},
      {"a range far below", 0, end_ - 400, end_ - 380, kShowFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Shown(c.from_y);
    Select(c.from, c.to);
    ASSERT_EQ(m->ShowSelection(&c.request), kOk);
    EXPECT_EQ(m->window_record().height, height_);
    EXPECT_EQ(Visibility(m.get(), c.from, c.to), 0);
    EXPECT_LE(m->visible().Count(), 4u) << "only the window's children are laid out";
  }
  // Mode 3 always scrolls, even to a selection that shows.
  auto m = Shown(0);
  int32_t p = m->visible().First()->start() + 20;
  Select(p, p);
  ASSERT_EQ(m->ShowSelection(&kShowAlways), kOk);
  EXPECT_EQ(Visibility(m.get(), p, p), 0);
  // Bad requests and empty selections.
  EXPECT_EQ(m->ShowSelection(nullptr), viewErrBadArgument);
  DShowRequest bad{0, 0, 4};
  EXPECT_EQ(m->ShowSelection(&bad), viewErrBadArgument);
  int32_t state = 0;
  EXPECT_EQ(m->GetSelectionVisibility(p, p, &bad, width_, height_, &state), viewErrBadArgument);
}

TEST_P(ShowSelectionTest, VisibilityOfRangesAcrossTheWindowsEdges) {
  auto m = Shown(0);
  int32_t below = FirstHiddenBelow(m.get());
  int32_t first = m->visible().First()->start();
  struct Case {
    int32_t from, to, mode, state;
  } cases[] = {
      {first, first + 5, 0, 0},           // inside
      {first + 5, first, 2, 0},           // backward, inside
      {below - 30, below + 30, 0, 1},     // across the bottom
      {below + 30, below - 30, 0, 1},     // the same backward
      {below + 200, below + 204, 0, 2},   // below
      {end_ - 3, end_ - 1, 0, 2},         // far below
      {start_, end_, 1, 1},               // mode 1: more than the window holds
      {end_ - 3, end_ - 1, 1, 2},         // mode 1: far below
  };
  for (const Case& c : cases) {
    DShowRequest request{0, 0, c.mode};
    EXPECT_EQ(Visibility(m.get(), c.from, c.to, request), c.state) << c.from << "-" << c.to << " mode " << c.mode;
  }
}

// The text block alone: its steps and its answers.
TEST_P(ShowSelectionTest, TheTextBlockStepsByLinesAndShowsSideways) {
  auto m = Shown(0);
  auto* block = dynamic_cast<word::DTextBlock*>(m->visible().First());
  ASSERT_NE(block, nullptr);
  // Pixel steps up stop at the block's top; a line-wise step up leaves no half line at the top.
  auto lower = Shown(height_ / 2 + 3);
  auto* text = dynamic_cast<word::DTextBlock*>(lower->visible().First());
  ASSERT_NE(text, nullptr);
  int32_t step = 0;
  bool whole = false;
  int32_t top = text->window_record().content_y;
  ASSERT_EQ(text->GetScrollStep(0, word::kAxisVertical, -5 * height_, &step, &whole, kViewUnset), kOk);
  EXPECT_EQ(step, -top);
  ASSERT_EQ(text->GetScrollStep(1, word::kAxisVertical, -(height_ / 3), &step, &whole, kViewUnset), kOk);
  EXPECT_LE(step, 0);
  EXPECT_GE(step, -(height_ / 3));
  int32_t offset = text->window_record().first_offset == kViewUnset ? 0 : text->window_record().first_offset;
  // The new top is a line's top: walking back from the first visible line by the step ends at 0.
  int32_t achieved = 0, position = 0, rest = 0;
  ASSERT_EQ(text->WalkBackLines(step, &achieved, &position, &rest), kOk);
  EXPECT_EQ(rest, 0) << "first offset " << offset;
  EXPECT_TRUE(whole);
  EXPECT_EQ(text->GetScrollStep(0, 2, 1, &step, nullptr, kViewUnset), viewErrBadArgument);
  EXPECT_EQ(text->GetScrollStep(0, 1, 1, nullptr, nullptr, kViewUnset), viewErrBadArgument);
  // A block that fits the window moves back to its left edge; a visible caret needs nothing.
  int32_t p = block->start() + 10;
  DHorizontalShowAnswer across{0, 0, width_, height_};
  ASSERT_EQ(block->GetHorizontalScrollToShow(p, p, &kShowFirst, &across), kOk);
  EXPECT_EQ(across.distance, 0);
  DShowAnswer answer{0, height_ - 1, 7, height_, 1, 0, 0, 0};
  ASSERT_EQ(block->GetVerticalScrollToShow(p, p, &kShowFirst, &answer), kOk);
  EXPECT_EQ(answer.distance, 0);
  EXPECT_EQ(answer.first_position, kViewUnset);
  EXPECT_EQ(block->GetVerticalScrollToShow(p, p, &kShowFirst, nullptr), viewErrBadArgument);
  int32_t state = -1;
  ASSERT_EQ(block->GetSelectionVisibility(p, p, &kShowFirst, width_, height_, &state), kOk);
  EXPECT_EQ(state, 0);
}

TEST_P(ShowSelectionTest, AWideBlockScrollsSidewaysToKeepTheCaretsMargin) {
  // A block twice the window's width, its lines as wide: a caret near a line's right end lies
  // right of the window.
  auto block = std::make_unique<word::DTextBlock>();
  int32_t wide = 2 * width_;
  ASSERT_EQ(block->Init(0, start_, end_, 0, wide, kViewUnset, 0, &view_->context, nullptr,
                        &view_->window),
            kOk);
  DViewRecord window{0, kTop, width_, 0, 0, 0, kViewUnset, kViewUnset};
  ASSERT_EQ(block->SetViewRects(&window, &window), kOk);
  int32_t d = height_;
  ASSERT_EQ(block->MoveEdge(word::kEdgeBottom, &d, height_), kOk);
  word::DLineInfo line{};
  ASSERT_EQ(block->GetLineAt(start_, false, nullptr, &line, nullptr), kOk);
  int32_t p = line.end - 2;
  word::DLineRequest request = block->line_request();
  request.start = line.start;
  int32_t located = p, x = 0;
  ASSERT_EQ(view_->engine.LocatePosition(&request, &located, &x, true, nullptr, nullptr, nullptr, nullptr), kOk);
  ASSERT_GT(x, width_);
  int32_t u = view_->screen.canvases().Metrics().unit;
  DHorizontalShowAnswer across{0, 0, width_, height_};
  ASSERT_EQ(block->GetHorizontalScrollToShow(p, p, &kShowFirst, &across), kOk);
  // The caret's box (x - u to x + u) comes in with four units to spare, within the content.
  int32_t expected = std::min(x + u - width_ + 4 * u, wide - width_);
  EXPECT_EQ(across.distance, expected);
  int32_t state = -1;
  ASSERT_EQ(block->GetSelectionVisibility(p, p, &kShowFirst, width_, height_, &state), kOk);
  EXPECT_NE(state, 0);
}

// A block twice the window's width, its lines as wide, its window scrolled to a content x.
std::unique_ptr<word::DTextBlock> WideBlock(DocumentView* view, int32_t start, int32_t end,
                                            int32_t width, int32_t height, int32_t content_x) {
  auto block = std::make_unique<word::DTextBlock>();
  EXPECT_EQ(block->Init(0, start, end, 0, 2 * width, kViewUnset, 0, &view->context, nullptr,
                        &view->window),
            kOk);
  DViewRecord window{0, kTop, width, 0, content_x, 0, kViewUnset, kViewUnset};
  EXPECT_EQ(block->SetViewRects(&window, &window), kOk);
  int32_t d = height;
  EXPECT_EQ(block->MoveEdge(word::kEdgeBottom, &d, height), kOk);
  return block;
}

// The active end a show request follows, at the block's edges and beyond them.
TEST_P(ShowSelectionTest, TheActiveEndOfARange) {
  auto m = Shown(0);
  auto* block = dynamic_cast<word::DTextBlock*>(m->visible().First());
  ASSERT_NE(block, nullptr);
  const int32_t lo = block->start(), hi = block->end();
  struct Case {
    int32_t start, end, mode, active;
    bool forward;
  } cases[] = {
      {lo, lo, 0, lo, false},            // a caret at the block's start
      {hi, hi, 1, hi, true},             // a caret at its end
      {lo - 9, lo - 9, 1, lo, true},     // a caret before the block is clamped to its start
      {lo + 3, lo + 8, 1, lo + 7, true},  // forward: the last character
      {lo + 3, lo + 8, 0, lo + 3, false},  // mode 0: the first
      {lo + 8, lo + 3, 2, lo + 3, false},  // mode 2 follows the range's direction: backward
      {lo + 3, lo + 8, 2, lo + 7, true},   // and forward
      {hi - 2, hi + 40, 1, hi - 1, true},  // running out of the block: its last character
  };
  for (const Case& c : cases) {
    bool forward = !c.forward;
    EXPECT_EQ(block->GetActiveEnd(c.start, c.end, c.mode, &forward), c.active)
        << c.start << "-" << c.end << " mode " << c.mode;
    EXPECT_EQ(forward, c.forward) << c.start << "-" << c.end << " mode " << c.mode;
  }
}

// Sideways steps: left to the content's edge, right to the room beside the window.
TEST_P(ShowSelectionTest, HorizontalStepsStopAtTheContentsEdges) {
  const int32_t wide = 2 * width_;
  struct Case {
    int32_t content_x, wanted, step;
    bool whole;
  } cases[] = {
      {0, -10, 0, false},                      // at the left edge
      {0, 25, 25, true},                       // room enough
      {0, 3 * width_, wide - width_, false},   // to the right edge only
      {width_ / 2, -width_, -(width_ / 2), false},
      {width_ / 2, -(width_ / 2), -(width_ / 2), true},
      {width_, 1, 0, false},                   // at the right edge
  };
  for (const Case& c : cases) {
    auto block = WideBlock(view_, start_, end_, width_, height_, c.content_x);
    int32_t step = -1;
    bool whole = !c.whole;
    block->GetHorizontalStep(c.wanted, &step, &whole);
    EXPECT_EQ(step, c.step) << c.content_x << " " << c.wanted;
    EXPECT_EQ(whole, c.whole) << c.content_x << " " << c.wanted;
    // The scroll step answers the same.
    int32_t answered = -1;
    bool stop = !c.whole;
    ASSERT_EQ(block->GetScrollStep(1, word::kAxisHorizontal, c.wanted, &answered, &stop, kViewUnset), kOk);
    EXPECT_EQ(answered, c.step);
    EXPECT_EQ(stop, c.whole);
  }
}

// Characters, carets and ranges against the window's horizontal span, on the scale of their
// own (0 inside, 1 outside, 2 partly, 3 wider), and the visibility a range is then given.
TEST_P(ShowSelectionTest, HorizontalStatesOfCharactersCaretsAndRanges) {
  const int32_t u = view_->screen.canvases().Metrics().unit;
  for (int32_t content_x : {0, width_}) {
    auto block = WideBlock(view_, start_, end_, width_, height_, content_x);
    ASSERT_EQ(block->window_record().content_x, content_x);
    word::DLineInfo line{}, next{};
    ASSERT_EQ(block->GetLineAt(start_, false, nullptr, &line, nullptr), kOk);
    next = line;
    ASSERT_EQ(block->GetNextLine(&next, nullptr), kOk);
    word::DLineManager scratch;
    ASSERT_EQ(scratch.Allocate(), kOk);
    // The positions of the first line at the window's left and right edges.
    int32_t edge = line.start, x = 0;
    while (edge < line.end) {
      ASSERT_EQ(block->GetRangeX(edge, edge, &scratch, &x, &x), kOk);
      if (x >= width_) break;
      ++edge;
    }
    ASSERT_LT(edge, line.end - 3);
    int32_t edge_x = 0, after_x = 0;
    ASSERT_EQ(block->GetRangeX(edge - 1, edge, &scratch, &edge_x, &after_x), kOk);
    EXPECT_LT(edge_x, width_);
    EXPECT_GE(after_x, width_);
    const bool left = content_x == 0;  // the window shows the lines' left halves
    struct Case {
      int32_t lo, hi;
      bool caret;  // a caret's box, else the character's left edge
      int32_t state;
    } chars[] = {
        {line.start, line.start, true, left ? 0 : 1},  // a caret at the content's left edge
        {line.start + 1, line.start + 1, false, left ? 0 : 1},
        {edge - 1, edge - 1, false, left ? 0 : 1},
        {edge + 2, edge + 2, false, left ? 1 : 0},
        {line.end - 1, line.end - 1, true, left ? 1 : 0},  // near the content's right edge
    };
    for (const Case& c : chars) {
      int32_t state = -1;
      ASSERT_EQ(block->GetCharHorizontalState(c.lo, c.caret, &scratch, &state), kOk);
      EXPECT_EQ(state, c.state) << content_x << ": " << c.lo << (c.caret ? " caret" : "");
    }
    // A caret whose box reaches over the window's edge.
    int32_t straddle = -1;
    ASSERT_EQ(block->GetCharHorizontalState(edge, true, &scratch, &straddle), kOk);
    if (after_x - u < width_) {
      EXPECT_EQ(straddle, 2);
    }
    Case ranges[] = {
        {line.start + 1, edge - 1, false, left ? 0 : 1},     // one line, the left half
        {edge + 1, line.end - 1, false, left ? 1 : 0},       // one line, the right half
        {line.start + 1, edge + 3, false, 2},                // across the window's edge
        {line.start, line.end - 1, false, left ? 3 : 2},     // over the whole window: wider
        {line.start + 1, next.start + 1, false, left ? 2 : 1},  // two lines, both starts left
        {edge + 1, next.end - 1, false, left ? 1 : 2},       // two lines, both ends right
    };
    for (const Case& c : ranges) {
      int32_t state = -1;
      ASSERT_EQ(block->GetRangeHorizontalState(c.lo, c.hi, &scratch, &state), kOk);
      EXPECT_EQ(state, c.state) << content_x << ": " << c.lo << "-" << c.hi;
      // As a visibility: inside 0, outside 2, partly or wider 1.
      static constexpr int32_t kVisibility[] = {0, 2, 1, 1};
      int32_t visibility = -1;
      ASSERT_EQ(block->GetHorizontalVisibility(c.lo, c.hi, &scratch, &visibility), kOk);
      EXPECT_EQ(visibility, kVisibility[c.state]);
    }
  }
  // Lines no wider than the window and not scrolled: any range over several lines is inside.
  auto m = Shown(0);
  auto* block = dynamic_cast<word::DTextBlock*>(m->visible().First());
  ASSERT_NE(block, nullptr);
  word::DLineManager scratch;
  ASSERT_EQ(scratch.Allocate(), kOk);
  int32_t state = -1;
  ASSERT_EQ(block->GetRangeHorizontalState(block->start(), block->end() - 1, &scratch, &state), kOk);
  EXPECT_EQ(state, 0);
}

// A range ending where its line wraps ends behind the line's last character, not at the next
// line's start x; a caret there is where it is kept: at that line's end or the next one's start.
TEST_P(ShowSelectionTest, ARangeEndingWhereItsLineWrapsEndsBehindItsLastCharacter) {
  const int32_t u = view_->screen.canvases().Metrics().unit;
  for (int32_t content_x : {0, width_}) {
    auto block = WideBlock(view_, start_, end_, width_, height_, content_x);
    word::DLineInfo line{};
    ASSERT_EQ(block->GetLineAt(start_, false, nullptr, &line, nullptr), kOk);
    ASSERT_LT(line.end, block->end());
    word::DLineManager scratch;
    ASSERT_EQ(scratch.Allocate(), kOk);
    // The engine's x behind the line's last character.
    word::DLineRequest request = block->line_request();
    request.start = line.start;
    int32_t located = line.end, end_x = 0;
    ASSERT_EQ(view_->engine.LocatePosition(&request, &located, &end_x, true, nullptr, nullptr,
                                           nullptr, nullptr),
              kOk);
    ASSERT_GT(end_x, width_ + 4 * u);
    int32_t last_x = 0, hi_x = 0;
    ASSERT_EQ(block->GetRangeX(line.end - 1, line.end, &scratch, &last_x, &hi_x), kOk);
    EXPECT_EQ(hi_x, std::min(end_x, 2 * width_));
    EXPECT_GT(hi_x, last_x);
    // The first position right of the window's left half.
    int32_t edge = line.start, x = 0;
    for (; edge < line.end; ++edge) {
      ASSERT_EQ(block->GetRangeX(edge, edge, &scratch, &x, &x), kOk);
      if (x >= width_) break;
    }
    const bool left = content_x == 0;
    struct Case {
      int32_t lo, hi;
      uint8_t at_line_end;  // the caret's flag, for a caret
      int32_t visibility;   // sideways: 0 visible, 1 partly, 2 not
    } cases[] = {
        {edge + 1, line.end, 0, left ? 2 : 0},  // the right half up to the line's end
        {line.start + 1, line.end, 0, 1},       // from the left half to the line's end
        {line.end, line.end, 1, left ? 2 : 0},  // a caret kept at the line's end
        {line.end, line.end, 0, left ? 0 : 2},  // a caret at the next line's start
    };
    for (const Case& c : cases) {
      view_->caret_state.at_line_end = c.at_line_end;
      int32_t visibility = -1;
      ASSERT_EQ(block->GetHorizontalVisibility(c.lo, c.hi, &scratch, &visibility), kOk);
      EXPECT_EQ(visibility, c.visibility)
          << content_x << ": " << c.lo << "-" << c.hi << " " << int{c.at_line_end};
    }
    view_->caret_state.at_line_end = 0;
    if (left) {
      // Shown from the left, a forward range that ends with its line brings in the whole last
      // character, up to the x behind it.
      DHorizontalShowAnswer answer{0, 0, width_, height_};
      ASSERT_EQ(block->GetHorizontalScrollToShow(edge + 1, line.end, &kShowFirst, &answer), kOk);
      EXPECT_GE(answer.distance, end_x - width_);
      EXPECT_LE(answer.distance, width_);
    }
  }
}

// The two states combined; a range partly in the window vertically is judged sideways by its
// part on the last visible line.
TEST_P(ShowSelectionTest, VisibilityCombinesBothAxes) {
  auto m = Shown(0);
  auto* block = dynamic_cast<word::DTextBlock*>(m->visible().First());
  ASSERT_NE(block, nullptr);
  word::DLineManager scratch;
  ASSERT_EQ(scratch.Allocate(), kOk);
  const int32_t p = block->start() + 2;
  struct Case {
    int32_t vertical, horizontal, visibility;
  } cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 0, 2}, {0, 2, 2}, {2, 2, 2}};
  for (const Case& c : cases) {
    int32_t visibility = -1;
    ASSERT_EQ(block->CombineVisibility(p, p, c.vertical, c.horizontal, &scratch, &visibility), kOk);
    EXPECT_EQ(visibility, c.visibility) << c.vertical << " " << c.horizontal;
  }
  // In a wide block scrolled to its right half, a range from the start of the last visible
  // line to the start of a line below: both ends lie left of the window, but its part on the
  // visible line runs across the window.
  auto wide = WideBlock(view_, start_, end_, width_, height_ * 2 / 3, width_);
  word::DLineInfo last{};
  ASSERT_EQ(wide->lines()->GetLine(wide->lines()->marker2(), &last), kOk);
  word::DLineInfo below = last;
  ASSERT_EQ(wide->GetNextLine(&below, nullptr), kOk);
  ASSERT_EQ(wide->GetNextLine(&below, nullptr), kOk);
  int32_t visibility = -1;
  ASSERT_EQ(wide->GetSelectionVisibility(last.start, below.start + 1, &kShowFirst, width_, height_,
                                         &visibility),
            kOk);
  EXPECT_EQ(visibility, 1);
  ASSERT_EQ(wide->GetSelectionVisibility(below.start, below.start + 1, &kShowFirst, width_,
                                         height_, &visibility),
            kOk);
  EXPECT_EQ(visibility, 2);
}

// A target too far to scroll to is shown from a new place: a range that fits the window ends
// at its foot, a longer one starts at its top.
TEST_P(ShowSelectionTest, AFarRangeGetsANewPlace) {
  auto m = Shown(0);
  auto* block = dynamic_cast<word::DTextBlock*>(m->visible().Last());
  ASSERT_NE(block, nullptr);
  word::DLineInfo line{};
  const int32_t target = block->end() - 3;
  ASSERT_EQ(block->GetLineAt(target, true, nullptr, &line, nullptr), kOk);
  struct Case {
    int32_t lo, hi, mode;
  } cases[] = {
      {target, target, 0},  // a caret: the window reaches down to its line
      {target, target, 1},
      {target, target, 2},  // other modes put its line at the top
      {block->start(), block->end(), 1},  // the whole block: at the foot when it fits
  };
  for (const Case& c : cases) {
    DShowAnswer answer{1, height_ - 1, 0, height_, 0, kViewUnset, kViewUnset, 0};
    int32_t active = block->GetActiveEnd(c.lo, c.hi, c.mode, nullptr);
    ASSERT_EQ(block->GetVerticalScrollForRange(c.lo, c.hi, active, c.mode, &answer), kOk);
    EXPECT_EQ(answer.distance, kViewUnset);
    word::DLineInfo at{};
    ASSERT_EQ(block->GetLineAt(active, true, nullptr, &at, nullptr), kOk);
    int32_t fits = 0;
    ASSERT_EQ(block->MeasureLines(c.lo, c.hi, height_, &fits), kOk);
    const bool at_top = c.mode == 2 || fits == kViewUnset;
    if (at_top) {
      EXPECT_EQ(answer.first_position, at.start) << c.lo << "-" << c.hi << " mode " << c.mode;
      EXPECT_EQ(answer.first_offset, 0);
    } else {
      // From the new place the window's height reaches down to the active end's line's foot.
      int32_t height = 0;
      ASSERT_EQ(block->MeasureLines(answer.first_position, at.end, kViewUnset, &height), kOk);
      EXPECT_EQ(height - answer.first_offset + answer.walk_up, height_)
          << c.lo << "-" << c.hi << " mode " << c.mode;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, ShowSelectionTest, ::testing::ValuesIn(kScreens),
                         [](const testing::TestParamInfo<Screen>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A change inside a filler moves only its range's end, its first shown position kept inside.
TEST(ShowSelectionFiller, AChangeInsideAFillerMovesItsEnd) {
  word::testsupport::TempFolder folder("filler-change");
  std::filesystem::path path = folder.path() / "filler.doc";
  ASSERT_TRUE(word::viewtest::BuildTextDocument(path, std::string(120, 'x') + "\r"));
  StoryShow story(path, kScreens[0]);
  ASSERT_EQ(story.view.status(), kOk);
  word::DFillerBlock filler;
  ASSERT_EQ(filler.Init(0, 10, 110, 1, story.width, kViewUnset, 0, &story.view.context, nullptr,
                        &story.view.window),
            kOk);
  DViewRecord placed{0, kTop, story.width, 2, 0, 0, 100, 0};
  ASSERT_EQ(filler.SetViewRects(&placed, &placed), kOk);
  int32_t estimate = 0;
  ASSERT_EQ(filler.GetHeight(&estimate, false), kOk);
  const struct {
    int32_t count, end, first;
  } changes[] = {{5, 115, 100}, {-40, 75, 74}, {3, 78, 74}};
  for (const auto& c : changes) {
    word::DStoryChange change{0, 20, 30, 20, 30 + c.count, c.count, 0, 1, 1};
    ASSERT_EQ(filler.OnDataChange(&change), kOk);
    EXPECT_EQ(filler.end(), c.end);
    EXPECT_EQ(filler.window_record().first_position, c.first);
    EXPECT_EQ(filler.canvas_record().first_position, c.first);
    int32_t height = 0;
    ASSERT_EQ(filler.GetHeight(&height, false), kOk);
    EXPECT_EQ(height, estimate);
  }
}

// The filler's answers over its estimated height.
TEST(ShowSelectionFiller, TheFillerAnswersFromItsEstimate) {
  word::testsupport::TempFolder folder("showselection-filler");
  std::filesystem::path path = folder.path() / "filler.doc";
  ASSERT_TRUE(word::viewtest::BuildTextDocument(path, std::string(120, 'x') + "\r"));
  StoryShow story(path, kScreens[0]);
  ASSERT_EQ(story.view.status(), kOk);
  DocumentView& view = story.view;
  int32_t width = story.width;
  word::DFillerBlock filler;
  ASSERT_EQ(filler.Init(0, 10, 110, 1, width, kViewUnset, 0, &view.context, nullptr, &view.window),
            kOk);
  int32_t estimate = 0;
  ASSERT_EQ(filler.GetHeight(&estimate, false), kOk);
  // Placed from its start, the window two pixels tall.
  DViewRecord placed{0, kTop, width, 2, 0, 0, kViewUnset, kViewUnset};
  ASSERT_EQ(filler.SetViewRects(&placed, &placed), kOk);
  int32_t state = -1;
  ASSERT_EQ(filler.GetSelectionVisibility(10, 12, &kShowFirst, width, 100, &state), kOk);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(filler.GetSelectionVisibility(10, 12, &kShowFirst, width, 2, &state), kOk);
  EXPECT_EQ(state, 0);
  // Forward: the rest of the estimate below the window.
  DShowRequest forward{1, 0, 0};
  DShowAnswer answer{0, 100, 0, 100, 0, kViewUnset, kViewUnset, 0};
  ASSERT_EQ(filler.GetVerticalScrollToShow(10, 12, &forward, &answer), kOk);
  EXPECT_EQ(answer.distance, estimate - 2);
  // Beyond the room with the flag set: a new place at the estimate's offset instead.
  answer = DShowAnswer{0, 1, 0, 2, 1, kViewUnset, kViewUnset, 0};
  ASSERT_EQ(filler.GetVerticalScrollToShow(10, 12, &forward, &answer), kOk);
  EXPECT_EQ(answer.distance, kViewUnset);
  int32_t expected = 0, y = 0;
  ASSERT_EQ(filler.GetPositionAtOffset(estimate - 2, &expected, &y), kOk);
  EXPECT_EQ(answer.first_position, expected);
  EXPECT_EQ(answer.first_offset, estimate - 2);
  // Walking up: more than the estimate reaches its start, less lands inside it.
  int32_t remaining = estimate + 5, position = 0, offset = 0;
  ASSERT_EQ(filler.WalkUp(&remaining, &position, &offset), kOk);
  EXPECT_EQ(remaining, 5);
  EXPECT_EQ(position, 10);
  remaining = estimate / 2;
  ASSERT_EQ(filler.WalkUp(&remaining, &position, &offset), kOk);
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(position, 10 + 100 * (estimate - estimate / 2) / estimate);
  // Sideways: content as wide as the window needs nothing in kind 0; kind 2 goes left by it.
  DHorizontalShowAnswer across{0, 0, width, 100};
  ASSERT_EQ(filler.GetHorizontalScrollToShow(10, 12, &forward, &across), kOk);
  EXPECT_EQ(across.distance, 0);
  across = DHorizontalShowAnswer{2, 0, width, 100};
  ASSERT_EQ(filler.GetHorizontalScrollToShow(10, 12, &forward, &across), kOk);
  EXPECT_EQ(across.distance, -width);
  bool done = true;
  ASSERT_EQ(filler.ActivateAtSelection(&done), kOk);
  EXPECT_FALSE(done);
  // A tap in pointer mode 0 puts the caret at the filler's start; in a selecting mode it
  // selects the whole filler; a drag from before it takes it whole; a point outside is not it.
  auto selection = [&]() {
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    EXPECT_EQ(view.loaded.model->GetSelection(0, &count, &pairs), kOk);
    return count == 1 && pairs != nullptr ? std::make_pair(pairs[0], pairs[1])
                                          : std::make_pair(0xFFFFFFFFu, 0xFFFFFFFFu);
  };
  struct Tap {
    uint32_t mode;
    uint32_t first, second;
  } taps[] = {{0, 10, 10}, {4, 10, 10}, {2, 10, 110}};
  for (const Tap& t : taps) {
    view.state.SetMode(t.mode);
    QPoint inside{5, kTop + 1};
    bool handled = false;
    ASSERT_EQ(filler.OnPointerDown(0, 0, 0, &inside, &handled), kOk);
    EXPECT_TRUE(handled);
    EXPECT_EQ(selection(), std::make_pair(t.first, t.second)) << "mode " << t.mode;
    EXPECT_EQ(view.caret_state.anchor_start, 10);
    EXPECT_EQ(view.caret_state.level, 1);
  }
  QPoint outside{5, kTop + 50};
  bool handled = true;
  ASSERT_EQ(filler.OnPointerDown(0, 0, 0, &outside, &handled), kOk);
  EXPECT_FALSE(handled);
  word::DSelectionPair before{2, 2};
  ASSERT_EQ(view.loaded.model->SetSelection(1, &before, 0), kOk);
  ASSERT_EQ(filler.OnPointerDrag(0, 0, 0, &outside, &handled), kOk);
  EXPECT_TRUE(handled);
  EXPECT_EQ(selection(), std::make_pair(2u, 110u));
  ASSERT_EQ(filler.OnPointerUp(0, 0, 0, &outside, &handled), kOk);
  EXPECT_TRUE(handled);
  // Home and End over a filler are done without moving; up and down keep to its middle.
  view.caret_state.column = kViewUnset;
  ASSERT_EQ(filler.MoveCaret(word::kEdgeBottom, 0, &done, nullptr), kOk);
  EXPECT_FALSE(done);
  EXPECT_EQ(view.caret_state.column, width / 2);
  ASSERT_EQ(filler.MoveCaret(word::kMoveLineEnd, 0, &done, nullptr), kOk);
  EXPECT_TRUE(done);
  EXPECT_EQ(view.caret_state.column, kViewUnset);
}

// Corpus documents, tables standing as fillers among the text blocks: a caret anywhere in
// the story is brought into the window; one just below or above it is scrolled to, as a fresh
// layout there shows.
TEST(ShowSelectionCorpus, CaretsAnywhereInCorpusDocumentsAreShown) {
  std::vector<std::filesystem::path> documents = word::doctest::CorpusDocuments();
  if (documents.empty()) GTEST_SKIP() << "the corpus is absent";
  int asked = 0, shown = 0;
  for (const std::filesystem::path& path : documents) {
    StoryShow story(path, kScreens[0]);
    if (story.view.status() != kOk || story.end - story.start < 2) continue;
    SCOPED_TRACE(path.filename().string());
    for (int32_t p : {story.start + (story.end - story.start) / 3,
                      story.start + 2 * (story.end - story.start) / 3, story.end - 1, story.start}) {
      auto m = story.Shown(0);
      story.Select(p, p);
      ASSERT_EQ(m->ShowSelection(&kShowPartly), kOk) << p;
      ASSERT_EQ(m->window_record().height, story.height);
      ++asked;
      if (story.Visibility(m.get(), p, p) == 0) ++shown;
    }
  }
  // A caret on a line taller than the window, or in text the view does not show (a field's
  // code), may stay partly visible.
  std::printf("%d of %d carets shown whole\n", shown, asked);
  EXPECT_GE(shown * 100, asked * 95);
}

// Without leave to jump, a far target is reached by measuring the children between, and the
// distance answered is the one a scroll needs: walked child by child from the window, it
// lands where a first position there would put it.
TEST(ShowSelectionCorpus, AFarTargetIsMeasuredChildByChildWithoutLeaveToJump) {
  int checked = 0;
  for (const std::filesystem::path& path : word::doctest::CorpusDocuments()) {
    StoryShow story(path, kScreens[0]);
    if (story.view.status() != kOk || story.end - story.start < 2) continue;
    auto m = story.Shown(0);
    if (m->visible().Count() < 2 || m->visible().Last()->end() >= story.end) continue;
    SCOPED_TRACE(path.filename().string());
    // A caret in a child two or more children below the window.
    int32_t p = story.end - 1;
    DShowAnswer answer{0, story.height - 1, 0, story.height, 0, kViewUnset, kViewUnset, 0};
    ASSERT_EQ(m->GetVerticalScrollToShow(p, p, &kShowPartly, &answer), kOk);
    ASSERT_NE(answer.distance, kViewUnset);
    EXPECT_GT(answer.distance, 0);
    // Scrolled by the answer, the caret shows.
    int32_t total = 0;
    ASSERT_EQ(m->GetHeight(&total, false), kOk);
    EXPECT_LE(answer.distance, total);
    auto there = story.Shown(answer.distance);
    EXPECT_EQ(story.Visibility(there.get(), p, p), 0) << "at " << answer.distance;
    if (++checked == 5) break;
  }
  if (checked == 0) GTEST_SKIP() << "the corpus is absent or has no story of several children";
  std::printf("%d documents walked\n", checked);
}

TEST(ShowSelectionCorpus, NearCaretsScrollLikeFreshLayouts) {
  std::vector<std::filesystem::path> documents = word::viewtest::ScrolledCorpusDocuments();
  if (documents.empty()) GTEST_SKIP() << "the corpus is absent";
  for (const std::filesystem::path& path : documents) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(testing::Message() << path.filename().string() << " at " << screen.width << "x"
                                      << screen.height);
      StoryShow story(path, screen);
      ASSERT_EQ(story.view.status(), kOk);
      auto m = story.Shown(0);
      int32_t p = story.FirstHiddenBelow(m.get());
      if (p >= story.end) continue;
      story.Select(p, p);
      ASSERT_EQ(m->ShowSelection(&kShowPartly), kOk);
      int32_t y = m->window_record().content_y;
      ASSERT_NE(y, kViewUnset);
      EXPECT_EQ(story.Visibility(m.get(), p, p), 0);
      std::vector<uint32_t> window = story.Window();
      // A caret in a table wider than the window may have moved it sideways too.
      auto fresh = story.Shown(y, kViewUnset, m->window_record().content_x);
      EXPECT_EQ(FirstDifferentRow(window, story.Window(), story.width - 2), -1) << "below, at " << y;
      // And back up to the story's start.
      story.Select(story.start, story.start);
      ASSERT_EQ(fresh->ShowSelection(&kShowPartly), kOk);
      EXPECT_EQ(story.Visibility(fresh.get(), story.start, story.start), 0);
      EXPECT_EQ(fresh->window_record().content_y, 0);
      window = story.Window();
      auto top = story.Shown(0, kViewUnset, fresh->window_record().content_x);
      EXPECT_EQ(FirstDifferentRow(window, story.Window(), story.width - 2), -1) << "back at the top";
    }
  }
}


// An edit above the window, some screens down, handed to the manager as the view hands it;
// the selection then shown just outside the window (below, then above) is scrolled in, and
// the window is what a fresh layout at the content y reached shows.
TEST(ShowSelectionCorpus, AfterAnEditAboveTheWindowShownCaretsScrollLikeFreshLayouts) {
  using word::edittest::Select;
  using word::edittest::Type;
  std::vector<std::filesystem::path> documents;
  for (const char* name : {"ProblemExtracting.doc", "parentinvguid.doc"}) {
    std::filesystem::path path = word::doctest::CorpusDocument(name);
    if (!path.empty() && std::filesystem::exists(path)) documents.push_back(path);
  }
  if (documents.empty()) GTEST_SKIP() << "the corpus is absent";
  for (const std::filesystem::path& path : documents) {
    for (const Screen& screen : kScreens) {
      {
        const int screens = 2;
        for (int edit = 0; edit < 3; ++edit) {
          SCOPED_TRACE(testing::Message() << path.filename().string() << " at " << screen.width
                                          << " screens " << screens << " edit " << edit);
          StoryShow story(path, screen);
          ASSERT_EQ(story.view.status(), kOk);
          word::IModel* model = story.view.loaded.model.get();
          auto m = story.Shown(screens * story.height);
          const int32_t first = m->window_record().first_position;
          ASSERT_NE(first, kViewUnset);
          if (first < 60) continue;
          const uint32_t at = static_cast<uint32_t>(first - 20);
          QRESULT edited = kOk;
          size_t handed = 0;
          story.EditThroughManager(m.get(), [&] {
            edited = Select(model, 0, {{at, at}});
            if (edited == kOk && edit == 0) edited = Type(model, u"x");
            if (edited == kOk && edit == 1) edited = Type(model, u"some words typed\r");
            if (edited == kOk && edit == 2) {
              edited = Select(model, 0, {{at, at + 8}});
              if (edited == kOk) edited = Type(model, u"");
            }
          }, &handed);
          if (edited != kOk) continue;
          uint32_t s0 = 0, e0 = 0;
          ASSERT_EQ(model->GetStoryRange(0, &s0, &e0), kOk);
          story.story_end = static_cast<int32_t>(e0);
          for (bool below : {true, false}) {
            SCOPED_TRACE(below ? "below" : "above");
            int32_t p = below ? story.FirstHiddenBelow(m.get())
                              : std::max(m->window_record().first_position - 30, 0);
            if (p >= story.story_end) continue;
            story.Select(p, p);
            ASSERT_EQ(m->ShowSelection(&kShowPartly), kOk);
            // Scrolled in, the window knows its content y; shown from a new first line, that
            // line's start.
            const DViewRecord& r = m->window_record();
            const int32_t y = r.content_y;
            if (y == kViewUnset && r.first_offset != 0) continue;
            // The caret is the view's to place: both windows are taken without it.
            ASSERT_EQ(story.view.caret.Hide(), kOk);
            std::vector<uint32_t> window = story.Window();
            auto fresh = y != kViewUnset ? story.Shown(y, kViewUnset, r.content_x)
                                         : story.Shown(kViewUnset, r.first_position, r.content_x);
            ASSERT_EQ(story.view.caret.Hide(), kOk);
            EXPECT_EQ(FirstDifferentRow(window, story.Window(), story.width - 2), -1)
                << "at " << y << " first " << fresh->window_record().first_position;
            m = std::move(fresh);
          }
        }
      }
    }
  }
}

}  // namespace
