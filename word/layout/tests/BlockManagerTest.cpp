// A root block manager over a story in a host window at both screens: the bottom edge grown
// over builder-made and corpus documents, scrolls by a pixel, a line step, a page and to the
// end and back that show what a fresh layout there shows on both canvases, heights, ranges and
// rebuilds, the filler's estimates and the mid-block shift, and first screens of huge
// documents that hold only a few blocks and lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "word/doc/tests/DocTestSupport.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DFillerBlock.h"
#include "word/layout/DTextBlock.h"
#include "word/layout/DViewBlockManager.h"
#include "word/layout/ViewErrors.h"
#include "word/layout/tests/DocumentView.h"
#include "word/layout/tests/StoryView.h"
#include "word/layout/tests/TestBlock.h"
#include "word/model/IModel.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

using word::DViewBlockManager;
using word::DViewRecord;
using word::kViewUnset;
using word::viewtest::DocumentView;

using word::viewtest::kScreens;
using word::viewtest::kWindowY;
using word::viewtest::Screen;
using word::viewtest::StoryView;

using word::viewtest::FirstDifferentRow;

int32_t TextBlockLines(const DViewBlockManager& m) {
  int32_t lines = 0;
  for (uint32_t i = 0; i < m.visible().Count(); ++i) {
    word::DViewBlock* child = nullptr;
    m.visible().GetAt(i, &child);
    if (auto* text = dynamic_cast<word::DTextBlock*>(child)) lines += static_cast<int32_t>(text->lines()->Count());
  }
  return lines;
}

class BlockManagerTest : public ::testing::TestWithParam<Screen> {
 protected:
  static void SetUpTestSuite() {
    folder_ = new word::testsupport::TempFolder("blockmanager");
    path_ = folder_->path() / "paragraphs.doc";
    std::string text;
    // Paragraphs of several lengths: long ones spanning screens, short ones, an empty one.
    for (int p = 0; p < 24; ++p) {
      int words = (p % 4 == 0) ? 260 : (p % 4 == 1 ? 3 : (p % 4 == 2 ? 40 : 0));
      for (int i = 0; i < words; ++i) text += i % 7 == 3 ? "paragraphs " : (i % 3 == 0 ? "a " : "word ");
      text += "\r";
    }
    ASSERT_TRUE(word::viewtest::BuildTextDocument(path_, text));
  }
  static void TearDownTestSuite() { delete folder_; }

  // Each scroll of the sequence is held to a fresh layout at the place it reached, on the
  // window and the off-screen copy.
  void HoldScrollsToFreshLayouts(StoryView* story, const std::vector<int32_t>& steps, bool pages) {
    auto manager = story->Shown(0);
    int32_t y = 0;
    for (int32_t step : steps) {
      SCOPED_TRACE(testing::Message() << "at " << y << (pages ? " page " : " by ") << step);
      int32_t moved = step;
      if (pages) {
        ASSERT_EQ(manager->ScrollPage(word::kAxisVertical, step > 0, &moved), kOk);
      } else {
        ASSERT_EQ(manager->ScrollBy(word::kAxisVertical, &moved), kOk);
      }
      y += moved;
      ASSERT_EQ(manager->window_record().content_y, y);
      ASSERT_EQ(manager->window_record().height, story->height);
      std::vector<uint32_t> window = story->WindowPixels(*manager);
      std::vector<uint32_t> canvas = story->CanvasPixels(*manager, story->height);
      auto fresh = story->Shown(y);
      ASSERT_EQ(fresh->window_record().height, story->height);
      canvas.resize(std::min(canvas.size(), static_cast<size_t>(story->filled) * story->width));
      EXPECT_EQ(FirstDifferentRow(window, story->WindowPixels(*fresh), story->width), -1)
          << "the window differs from a fresh layout";
      EXPECT_EQ(FirstDifferentRow(canvas, story->CanvasPixels(*fresh, story->filled), story->width), -1)
          << "the off-screen copy differs from a fresh layout";
      manager = std::move(fresh);
    }
  }

  static word::testsupport::TempFolder* folder_;
  static std::filesystem::path path_;
};
word::testsupport::TempFolder* BlockManagerTest::folder_ = nullptr;
std::filesystem::path BlockManagerTest::path_;

TEST_P(BlockManagerTest, GrowingTheBottomLaysOutChildrenDownToTheWindowsHeight) {
  StoryView story(path_, GetParam());
  ASSERT_EQ(story.view.status(), kOk);
  auto manager = story.Shown(0);
  EXPECT_EQ(manager->window_record().height, story.height);
  ASSERT_GE(manager->visible().Count(), 1u);
  EXPECT_EQ(manager->visible().First()->start(), story.story_start);
  // Children stand one below the other from the window top.
  int32_t y = kWindowY;
  for (uint32_t i = 0; i < manager->visible().Count(); ++i) {
    word::DViewBlock* child = nullptr;
    ASSERT_EQ(manager->visible().GetAt(i, &child), kOk);
    EXPECT_EQ(child->window_record().y, y) << i;
    y += child->window_record().height;
  }
  EXPECT_EQ(y, kWindowY + story.height);
  int32_t first = 0, offset = 0;
  ASSERT_EQ(manager->GetFirstVisible(&first, &offset), kOk);
  EXPECT_EQ(first, story.story_start);
  EXPECT_EQ(offset, 0);
  // A point finds the child above whose bottom it lies, or the last one below them all.
  word::DViewBlock* found = nullptr;
  bool made = true;
  for (int32_t y : {kWindowY, kWindowY + story.height / 2, kWindowY + 5 * story.height}) {
    QPoint point{10, y};
    ASSERT_EQ(manager->FindBlockAtPoint(&point, &found, &made), kOk);
    EXPECT_EQ(found, manager->visible().Last()) << y;
    EXPECT_FALSE(made);
  }
  QPoint point{0, 0};
  EXPECT_EQ(manager->FindBlockAtPoint(&point, nullptr, &made), viewErrBadArgument);
  EXPECT_EQ(manager->CreateBlockAt(nullptr, story.story_start), viewErrBadArgument);
}

TEST_P(BlockManagerTest, ScrollsByAPixelALineStepAndBackShowWhatAFreshLayoutShows) {
  StoryView story(path_, GetParam());
  ASSERT_EQ(story.view.status(), kOk);
  int32_t line = story.view.screen.canvases().Metrics().line_step;
  HoldScrollsToFreshLayouts(&story, {1, line, line + 1, story.height - 1, 3 * line, -1, -line,
                                     -(story.height - 1), -(line + 1)}, false);
}

TEST_P(BlockManagerTest, PagesDownToTheEndAndBackShowWhatAFreshLayoutShows) {
  StoryView story(path_, GetParam());
  ASSERT_EQ(story.view.status(), kOk);
  std::vector<int32_t> pages(40, 1);
  for (int i = 0; i < 6; ++i) pages.push_back(-1);
  HoldScrollsToFreshLayouts(&story, pages, true);
}

TEST_P(BlockManagerTest, AScrollPastTheEndStopsAtTheLastChildAndBlanksTheRest) {
  StoryView story(path_, GetParam());
  ASSERT_EQ(story.view.status(), kOk);
  auto probe = story.Shown(0);
  int32_t total = 0;
  ASSERT_EQ(probe->GetHeight(&total, false), kOk);
  ASSERT_GT(total, 2 * story.height);
  // Down from a place near the end: the step ends where the content ends.
  int32_t near_end = total - story.height / 2;
  auto manager = story.Shown(near_end - story.height);
  int32_t moved = story.height - 1;
  ASSERT_GE(manager->visible().Count(), 1u);
  ASSERT_EQ(manager->visible().Last()->end(), story.story_end);
  ASSERT_EQ(manager->ScrollBy(word::kAxisVertical, &moved), kOk);
  // The last line shown does not end the story: the whole step, the rest blanked.
  EXPECT_EQ(moved, story.height - 1);
  int32_t y = manager->window_record().content_y;
  EXPECT_EQ(manager->window_record().height, story.height);
  EXPECT_EQ(manager->visible().Last()->window_record().y + manager->visible().Last()->window_record().height,
            kWindowY + total - y);
  // Now the last line ends the story above the window's bottom: no step is left.
  moved = 1;
  ASSERT_EQ(manager->ScrollBy(word::kAxisVertical, &moved), kOk);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(manager->window_record().content_y, y);
  // A distance of the window's height scrolls by height - 1.
  auto top = story.Shown(0);
  int32_t whole = story.height;
  ASSERT_EQ(top->ScrollBy(word::kAxisVertical, &whole), kOk);
  EXPECT_EQ(whole, story.height - 1);
  // A page is the window less the line height.
  auto paged = story.Shown(0);
  int32_t page = 0;
  ASSERT_EQ(paged->ScrollPage(word::kAxisVertical, true, &page), kOk);
  EXPECT_EQ(page, story.height - story.view.screen.canvases().Metrics().line_height);
}

TEST_P(BlockManagerTest, HeightsAreTheChildrensAndAreKept) {
  StoryView story(path_, GetParam());
  ASSERT_EQ(story.view.status(), kOk);
  auto manager = story.Shown(0);
  int32_t total = 0;
  ASSERT_EQ(manager->GetHeight(&total, false), kOk);
  // The sum of every paragraph block's height, measured on its own.
  int64_t sum = 0;
  for (int32_t at = story.story_start; at < story.story_end;) {
    word::DViewBlock* child = nullptr;
    ASSERT_EQ(manager->CreateBlockAt(&child, at), kOk);
    std::unique_ptr<word::DViewBlock> owned(child);
    int32_t h = 0;
    ASSERT_EQ(child->GetHeight(&h, false), kOk);
    sum += h;
    at = child->end();
  }
  EXPECT_EQ(total, sum);
  EXPECT_EQ(manager->GetKnownHeight(), total);
  // Taller than a pixel less than the content, not than the content; the walk sets the height.
  auto fresh = story.Shown(0);
  bool taller = false;
  ASSERT_EQ(fresh->IsTallerThan(total - 1, &taller), kOk);
  EXPECT_TRUE(taller);
  ASSERT_EQ(fresh->pending().Count(), 1u);
  EXPECT_EQ(fresh->pending_offset(), total - 1 - (total - fresh->pending().First()->GetKnownHeight()))
      << "the offset lies inside the last child";
  ASSERT_EQ(fresh->IsTallerThan(total + 100, &taller), kOk);
  EXPECT_FALSE(taller);
  EXPECT_EQ(fresh->GetKnownHeight(), total);
  // A saved position beyond the known height is the range end.
  auto beyond = std::make_unique<DViewBlockManager>();
  ASSERT_EQ(beyond->Init(0, story.story_start, story.story_end, 0, story.width, kViewUnset, 0,
                         &story.view.context, nullptr, &story.view.window),
            kOk);
  DViewRecord window{0, kWindowY, story.width, 0, 0, total + 5, kViewUnset, kViewUnset};
  ASSERT_EQ(beyond->SetViewRects(&window, &window), kOk);
  int32_t position = 0, offset = 0, first = 0, first_offset = 0;
  ASSERT_EQ(beyond->GetSavedPosition(&position, &offset, &first, &first_offset), kOk);
  EXPECT_EQ(position, story.story_end);
  // Inside the content: the child holding the place and the pixels of it above the top.
  DViewRecord middle{0, kWindowY, story.width, 0, 0, total / 2, kViewUnset, kViewUnset};
  ASSERT_EQ(beyond->SetViewRects(&middle, &middle), kOk);
  ASSERT_EQ(beyond->GetSavedPosition(&position, &offset, &first, &first_offset), kOk);
  EXPECT_GE(position, story.story_start);
  EXPECT_LT(position, story.story_end);
  EXPECT_GE(offset, 0);
  EXPECT_EQ(first, kViewUnset);
  // Unknown content y and no first position: the place is unknown.
  DViewRecord unknown{0, kWindowY, story.width, 0, 0, kViewUnset, kViewUnset, kViewUnset};
  ASSERT_EQ(beyond->SetViewRects(&unknown, &unknown), kOk);
  EXPECT_EQ(beyond->GetSavedPosition(&position, &offset, &first, &first_offset),
            viewErrScrollPositionUnknown);
  EXPECT_EQ(beyond->GetSavedPosition(nullptr, &offset, &first, &first_offset), viewErrBadArgument);
}

TEST_P(BlockManagerTest, SetRangeMovesTheFirstVisiblePositionIntoTheRangeAndRebuilds) {
  StoryView story(path_, GetParam());
  ASSERT_EQ(story.view.status(), kOk);
  auto manager = story.Shown(0);
  int32_t line = story.view.screen.canvases().Metrics().line_step;
  int32_t moved = 5 * line;
  ASSERT_EQ(manager->ScrollBy(word::kAxisVertical, &moved), kOk);
  int32_t first = 0, offset = 0;
  ASSERT_EQ(manager->GetFirstVisible(&first, &offset), kOk);
  ASSERT_GT(first, story.story_start + 20);
  // A rebuild lays the same window out again.
  std::vector<uint32_t> before = story.WindowPixels(*manager);
  ASSERT_EQ(manager->Rebuild(), kOk);
  EXPECT_EQ(manager->window_record().height, story.height);
  EXPECT_EQ(FirstDifferentRow(before, story.WindowPixels(*manager), story.width), -1);
  struct Case {
    int32_t start, end, first_after;
  } cases[] = {
      {first + 10, story.story_end, first + 10},  // before the new start: the start
      {story.story_start, first, first - 1},      // at the end: end - 1
  };
  for (const Case& c : cases) {
    auto m = story.Shown(kViewUnset, first);
    ASSERT_EQ(m->SetRange(c.start, c.end), kOk);
    EXPECT_EQ(m->window_record().first_position, c.first_after);
    EXPECT_EQ(m->window_record().first_offset, 0);
    ASSERT_GE(m->visible().Count(), 1u);
    EXPECT_LE(m->visible().First()->start(), c.first_after);
    EXPECT_GT(m->visible().First()->end(), c.first_after);
    EXPECT_EQ(m->window_record().height, story.height);
  }
  // A first visible position set rebuilds from it.
  ASSERT_EQ(manager->SetFirstVisible(story.story_start, 0), kOk);
  EXPECT_EQ(manager->visible().First()->start(), story.story_start);
}

TEST_P(BlockManagerTest, TheTopEdgeShrinksOverWholeChildrenAndTheBottomStopsAtTheEnd) {
  StoryView story(path_, GetParam());
  ASSERT_EQ(story.view.status(), kOk);
  // A range of a few words: its one child is shorter than the window.
  int32_t end = story.story_start + 30;
  auto small = std::make_unique<DViewBlockManager>();
  ASSERT_EQ(small->Init(0, story.story_start, end, 0, story.width, kViewUnset, 0,
                        &story.view.context, nullptr, &story.view.window),
            kOk);
  DViewRecord window{0, kWindowY, story.width, 0, 0, 0, kViewUnset, kViewUnset};
  ASSERT_EQ(small->SetViewRects(&window, &window), kOk);
  // The bottom stops at the range end; the rest is the caller's.
  int32_t grow = 100000;
  ASSERT_EQ(small->Scroll(word::kEdgeBottom, &grow, grow), kOk);
  int32_t h = 0;
  ASSERT_EQ(small->GetHeight(&h, false), kOk);
  EXPECT_EQ(grow, h);
  EXPECT_GT(h, 0);
  ASSERT_EQ(small->visible().Count(), 1u);
  EXPECT_EQ(small->visible().First()->end(), end);
  // The window grows to the story's height; the top then shrinks past the child: it is
  // deleted and the window's top moves on by the rest, not past the window's bottom.
  int32_t blank = story.height - h;
  ASSERT_EQ(small->EraseBelow(blank), kOk);
  int32_t d = h + 3;
  ASSERT_EQ(small->Scroll(word::kEdgeTop, &d, d), kOk);
  EXPECT_EQ(d, h + 3);
  EXPECT_EQ(small->visible().Count(), 0u);
  EXPECT_EQ(small->window_record().y, kWindowY + h + 3);
  EXPECT_EQ(small->window_record().first_position, end) << "no child: the range end";
  d = 100000;
  ASSERT_EQ(small->Scroll(word::kEdgeTop, &d, d), kOk);
  EXPECT_EQ(d, story.height - h - 3);
  EXPECT_EQ(small->window_record().height, 0);
  EXPECT_EQ(small->Scroll(word::kEdgeBottom, nullptr, 0), viewErrBadArgument);
  EXPECT_EQ(small->Scroll(4, &grow, 0), viewErrBadArgument);
}

TEST_P(BlockManagerTest, ASidewaysScrollInsideTheOffScreenCopyCopiesAndLaysOutNothing) {
  StoryView story(path_, GetParam());
  ASSERT_EQ(story.view.status(), kOk);
  // A window narrower than the content; the off-screen copy holds the content's whole width.
  int32_t narrow = story.width - story.width / 4;
  auto shown = [&](int32_t content_x) {
    auto m = std::make_unique<DViewBlockManager>();
    EXPECT_EQ(m->Init(0, story.story_start, story.story_end, 0, story.width, kViewUnset, 0,
                      &story.view.context, nullptr, &story.view.window),
              kOk);
    DViewRecord window{0, kWindowY, narrow, 0, content_x, 0, kViewUnset, kViewUnset};
    DViewRecord canvas{0, 0, story.width, 0, 0, 0, kViewUnset, kViewUnset};
    EXPECT_EQ(m->SetViewRects(&window, &canvas), kOk);
    int32_t distance = story.height;
    EXPECT_EQ(m->MoveEdge(word::kEdgeBottom, &distance, story.height), kOk);
    return m;
  };
  auto manager = shown(0);
  ASSERT_GE(manager->visible().Count(), 1u);
  auto* text = dynamic_cast<word::DTextBlock*>(manager->visible().First());
  ASSERT_NE(text, nullptr);
  // The first step right draws the strip that comes in into the copy too; back left and right
  // again the strips lie in the copy.
  int32_t step = story.width / 8;
  int32_t moved = step;
  ASSERT_EQ(manager->ScrollBy(word::kAxisHorizontal, &moved), kOk);
  EXPECT_EQ(moved, step);
  QRect drawn = text->drawn_area();
  uint32_t lines = text->lines()->Count();
  std::vector<uint32_t> copy = story.Pixels(1, QRect{0, 0, story.width, story.height});
  for (int32_t back : {-step, step}) {
    SCOPED_TRACE(back);
    moved = back;
    ASSERT_EQ(manager->ScrollBy(word::kAxisHorizontal, &moved), kOk);
    EXPECT_EQ(moved, back);
    // Nothing was laid out or drawn into the copy: the strip came from it.
    EXPECT_EQ(text->lines()->Count(), lines);
    EXPECT_EQ(text->drawn_area().x, drawn.x);
    EXPECT_EQ(text->drawn_area().width, drawn.width);
    EXPECT_EQ(FirstDifferentRow(copy, story.Pixels(1, QRect{0, 0, story.width, story.height}), story.width), -1);
  }
  EXPECT_EQ(manager->window_record().content_x, step);
  std::vector<uint32_t> window = story.Pixels(0, QRect{0, kWindowY, narrow, story.height});
  auto fresh = shown(step);
  EXPECT_EQ(FirstDifferentRow(window, story.Pixels(0, QRect{0, kWindowY, narrow, story.height}), narrow), -1)
      << "the window differs from a fresh layout";
  // Past the content's right edge the step stops there; a clamp brings the window back.
  moved = story.width;
  ASSERT_EQ(fresh->ScrollBy(word::kAxisHorizontal, &moved), kOk);
  EXPECT_EQ(fresh->window_record().content_x, story.width - narrow);
  ASSERT_EQ(fresh->ClampHorizontalScroll(), kOk);
  EXPECT_EQ(fresh->window_record().content_x, story.width - narrow);
  // A jump of a window's width or more rebuilds at the place.
  ASSERT_EQ(fresh->ScrollHorizontallyTo(0), kOk);
  EXPECT_EQ(fresh->window_record().content_x, 0);
  EXPECT_EQ(fresh->window_record().height, story.height);
}

INSTANTIATE_TEST_SUITE_P(Screens, BlockManagerTest, ::testing::ValuesIn(kScreens),
                         [](const testing::TestParamInfo<Screen>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// Huge stories: the first screen holds a few blocks and a bounded line table, whatever the
// size of the story.
TEST(BlockManagerHuge, FirstScreensOfHugeStoriesHoldFewBlocksAndLines) {
  word::testsupport::TempFolder folder("blockmanager-huge");
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty-paragraphs.doc", std::string(100000, '\r')},
      {"no-space.doc", std::string(1000000, 'x') + "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path path = folder.path() / c.name;
    ASSERT_TRUE(word::viewtest::BuildTextDocument(path, c.text));
    StoryView story(path, kScreens[0]);
    ASSERT_EQ(story.view.status(), kOk);
    ASSERT_GE(story.story_end - story.story_start, static_cast<int32_t>(c.text.size()) - 2);
    auto manager = story.Shown(0);
    EXPECT_EQ(manager->window_record().height, story.height);
    EXPECT_LE(manager->visible().Count() + manager->pending().Count(), 4u);
    int32_t lines = TextBlockLines(*manager);
    EXPECT_GT(lines, 0);
    EXPECT_LE(lines, 2500) << "the line table holds more than its ring";
    // A scroll down and back lays out only the strips that come in.
    int32_t moved = story.height - 1;
    ASSERT_EQ(manager->ScrollBy(word::kAxisVertical, &moved), kOk);
    EXPECT_EQ(moved, story.height - 1);
    moved = -(story.height - 1);
    ASSERT_EQ(manager->ScrollBy(word::kAxisVertical, &moved), kOk);
    EXPECT_EQ(manager->window_record().content_y, 0);
    EXPECT_LE(TextBlockLines(*manager), 2500);
  }
}

// A manager whose children the test places itself.
struct PlacedManager : DViewBlockManager {
  word::DBlockArray& children() { return visible_; }
};

TEST(BlockManagerShift, ContentBelowAChildMovesAndTheFootIsLaidOutAgain) {
  word::testsupport::TempFolder folder("blockmanager-shift");
  std::filesystem::path path = folder.path() / "shift.doc";
  ASSERT_TRUE(word::viewtest::BuildTextDocument(path, "Some text.\r"));
  StoryView story(path, kScreens[0]);
  ASSERT_EQ(story.view.status(), kOk);
  struct Case {
    int32_t y, h, d;
    int32_t room_left, extra, refill;
    int32_t later_y, final_height;
  } cases[] = {
      // Down by 20 with 10 pixels free at the foot: the window grows by 10, then its bottom
      // edge goes back to 300.
      {100, 200, 20, 0, 10, 10, 120, 300},
      // Up by 20: no growth, the last 20 pixels are laid out again.
      {120, 180, -20, 30, 0, 20, 80, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift at " << c.y << " by " << c.d);
    PlacedManager manager;
    ASSERT_EQ(manager.Init(0, 0, 10, 0, story.width, kViewUnset, 0, &story.view.context, nullptr,
                           &story.view.window),
              kOk);
    DViewRecord window{0, 0, story.width, 300, 0, 0, 0, 0};
    ASSERT_EQ(manager.SetViewRects(&window, &window), kOk);
    auto* changed = new word::viewtest::TestBlock();
    auto* later = new word::viewtest::TestBlock();
    changed->SetRange(0, 5);
    later->SetRange(5, 10);
    DViewRecord top{0, 0, story.width, 100, 0, 0, 0, 0};
    DViewRecord below{0, 100, story.width, 190, 0, 0, 5, 0};
    ASSERT_EQ(changed->SetViewRects(&top, &top), kOk);
    ASSERT_EQ(later->SetViewRects(&below, &below), kOk);
    ASSERT_EQ(manager.children().Append(changed), kOk);
    ASSERT_EQ(manager.children().Append(later), kOk);
    int32_t room = 0;
    ASSERT_EQ(manager.GetRoomBelow(c.y, &room), kOk);
    EXPECT_EQ(room, 300 - c.y);
    ASSERT_EQ(manager.ShiftContentBelow(c.y, c.h, c.d, changed), kOk);
    const word::DPendingShift& shift = manager.pending_shift();
    EXPECT_EQ(shift.child, changed);
    EXPECT_EQ(shift.distance, c.d);
    EXPECT_EQ(shift.room_left, c.room_left);
    EXPECT_EQ(shift.extra, c.extra);
    EXPECT_EQ(shift.refill, c.refill);
    EXPECT_EQ(shift.old_end, c.y + c.h);
    ASSERT_EQ(manager.ApplyPendingShift(), kOk);
    EXPECT_EQ(later->window_record().y, c.later_y);
    EXPECT_EQ(manager.window_record().height, c.final_height);
    EXPECT_EQ(manager.pending_shift().child, nullptr) << "the shift is cleared";
  }
  PlacedManager manager;
  EXPECT_EQ(manager.GetRoomBelow(0, nullptr), viewErrBadArgument);
}

TEST(BlockManagerFiller, EstimatesPositionsAndClampsSteps) {
  word::testsupport::TempFolder folder("blockmanager-filler");
  std::filesystem::path path = folder.path() / "filler.doc";
  ASSERT_TRUE(word::viewtest::BuildTextDocument(path, std::string(120, 'x') + "\r"));
  StoryView story(path, kScreens[0]);
  ASSERT_EQ(story.view.status(), kOk);
  word::DFillerBlock filler;
  ASSERT_EQ(filler.Init(0, 10, 110, 1, story.width, kViewUnset, 0, &story.view.context, nullptr,
                        &story.view.window),
            kOk);
  int32_t estimate = 0;
  ASSERT_EQ(filler.GetHeight(&estimate, false), kOk);
  EXPECT_EQ(estimate, 4 * story.view.screen.canvases().Metrics().unit);
  // Placed with an unknown content y it stands wholly above the top.
  DViewRecord unknown{0, kWindowY, story.width, 0, 0, kViewUnset, kViewUnset, kViewUnset};
  ASSERT_EQ(filler.SetViewRects(&unknown, &unknown), kOk);
  EXPECT_EQ(filler.window_record().content_y, estimate);
  struct Offset {
    int32_t y, position;
  } offsets[] = {{0, 10}, {estimate / 2, 10 + 100 * (estimate / 2) / estimate}, {estimate, 109},
                 {estimate + 7, 109}};
  for (const Offset& o : offsets) {
    int32_t position = 0, y = 0;
    ASSERT_EQ(filler.GetPositionAtOffset(o.y, &position, &y), kOk);
    EXPECT_EQ(position, o.position) << o.y;
    EXPECT_EQ(y, o.y);
  }
  int32_t position = 0;
  EXPECT_EQ(filler.GetPositionAtOffset(kViewUnset, &position, nullptr), viewErrBadArgument);
  // Steps up are limited to the content y, steps down of unit 2 to the room below.
  DViewRecord placed{0, kWindowY, story.width, 0, 0, 20, kViewUnset, kViewUnset};
  ASSERT_EQ(filler.SetViewRects(&placed, &placed), kOk);
  struct Step {
    int32_t unit, wanted, step;
    bool kept;
  } steps[] = {{0, -30, -20, false}, {0, -20, -20, true}, {0, 500, 500, true},
               {2, 500, std::max(0, estimate - 20), estimate - 20 == 500}};
  for (const Step& st : steps) {
    int32_t out = 0;
    bool kept = false;
    ASSERT_EQ(filler.GetScrollStep(st.unit, word::kAxisVertical, st.wanted, &out, &kept, kViewUnset), kOk);
    EXPECT_EQ(out, st.step) << st.unit << " " << st.wanted;
    EXPECT_EQ(kept, st.kept) << st.unit << " " << st.wanted;
  }
  int32_t out = 0;
  EXPECT_EQ(filler.GetScrollStep(0, 2, 5, &out, nullptr, kViewUnset), viewErrBadArgument);
  bool taller = true;
  ASSERT_EQ(filler.IsTallerThan(estimate, &taller), kOk);
  EXPECT_FALSE(taller);
  ASSERT_EQ(filler.IsTallerThan(estimate - 1, &taller), kOk);
  EXPECT_TRUE(taller);
  EXPECT_EQ(filler.IsTallerThan(0, nullptr), kOk);
}

TEST(BlockManagerShow, TheActivePositionOfARange) {
  struct Case {
    word::DRange range;
    int32_t mode, active;
  } cases[] = {{{20, 10}, 2, 10}, {{10, 20}, 2, 19}, {{10, 10}, 1, 10}, {{10, 20}, 1, 19},
               {{10, 20}, 0, 10}, {{20, 10}, 1, 19}};
  const DViewBlockManager manager;
  for (const Case& c : cases) {
    const word::DShowRequest request{c.mode, 0, 0};
    EXPECT_EQ(manager.GetActivePosition(c.range, &request), c.active)
        << c.range.first << "," << c.range.second << " mode " << c.mode;
  }
}

// Every corpus document the model opens gives a first screen and pages down and back without
// an error; tables stand as fillers.
TEST(BlockManagerCorpus, EveryOpenedCorpusDocumentShowsAndPages) {
  std::vector<std::filesystem::path> documents = word::doctest::CorpusDocuments();
  if (documents.empty()) GTEST_SKIP() << "the corpus is absent";
  size_t shown = 0, fillers = 0;
  for (const std::filesystem::path& path : documents) {
    StoryView story(path, kScreens[0]);
    if (story.view.status() != kOk || story.story_end <= story.story_start) continue;
    SCOPED_TRACE(path.filename().string());
    auto manager = story.Shown(0);
    ASSERT_GT(story.filled, 0);
    for (bool forward : {true, true, false}) {
      int32_t moved = 0;
      ASSERT_EQ(manager->ScrollPage(word::kAxisVertical, forward, &moved), kOk);
      for (uint32_t i = 0; i < manager->visible().Count(); ++i) {
        word::DViewBlock* child = nullptr;
        ASSERT_EQ(manager->visible().GetAt(i, &child), kOk);
        if (dynamic_cast<word::DFillerBlock*>(child) != nullptr) ++fillers;
      }
    }
    ++shown;
  }
  EXPECT_GT(shown, documents.size() / 2);
  RecordProperty("fillers", static_cast<int>(fillers));
  std::printf("%zu documents shown, %zu filler children met\n", shown, fillers);
}

TEST(BlockManagerCorpus, CorpusDocumentsScrollLikeFreshLayouts) {
  std::vector<std::filesystem::path> documents = word::viewtest::ScrolledCorpusDocuments();
  if (documents.empty()) GTEST_SKIP() << "the corpus is absent";
  for (const std::filesystem::path& path : documents) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(testing::Message() << path.filename().string() << " at " << screen.width << "x"
                                      << screen.height);
      StoryView story(path, screen);
      ASSERT_EQ(story.view.status(), kOk);
      auto manager = story.Shown(0);
      int32_t total = 0;
      ASSERT_EQ(manager->GetHeight(&total, false), kOk);
      EXPECT_EQ(story.filled, std::min(total, story.height));
      int32_t y = 0;
      for (int32_t step : {1, story.height / 3, story.height - 1, story.height - 1, -(story.height / 3), -1}) {
        int32_t moved = step;
        ASSERT_EQ(manager->ScrollBy(word::kAxisVertical, &moved), kOk);
        y += moved;
        std::vector<uint32_t> window = story.WindowPixels(*manager);
        std::vector<uint32_t> canvas = story.CanvasPixels(*manager, story.height);
        auto fresh = story.Shown(y);
        canvas.resize(std::min(canvas.size(), static_cast<size_t>(story.filled) * story.width));
        EXPECT_EQ(FirstDifferentRow(window, story.WindowPixels(*fresh), story.width), -1) << "window at " << y;
        EXPECT_EQ(FirstDifferentRow(canvas, story.CanvasPixels(*fresh, story.filled), story.width), -1) << "canvas at " << y;
        manager = std::move(fresh);
      }
    }
  }
}

}  // namespace
