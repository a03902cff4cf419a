// The window list: panes added share its height, closed ones give theirs back, an existing
// story window is scrolled rather than opened twice, and dragging a caption moves the border
// with the window above (stopping at its minimum height, closing a window dragged below its
// own), at both screens.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/VString.h"
#include "word/layout/DWindow.h"
#include "word/layout/DWindowList.h"
#include "word/layout/ViewErrors.h"
#include "word/model/DSelection.h"
#include "word/model/IModel.h"
#include "word/layout/tests/RecordingScrollbars.h"
#include "word/layout/tests/StoryView.h"
#include "word/layout/tests/ViewSession.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

using word::DWindowBase;
using word::DWindowList;
using word::DWindowRecord;
using word::kViewUnset;
using word::viewtest::kScreens;
using word::viewtest::RecordingScrollbars;
using word::viewtest::Screen;
using word::viewtest::StoryView;
using word::viewtest::TitleResources;

constexpr int32_t kTop = word::viewtest::kWindowY;


// A list of the height over the main story of the document: one pane for the whole story,
// made by the list's bounds, or a story window with a caption.  The selection lies at the
// story's end, in every pane: no pane added needs the caret put into it.
struct ListView {
  ListView(const std::filesystem::path& path, const Screen& screen, int32_t height,
           bool captioned = false)
      : story(path, screen) {
    if (story.view.status() != kOk) return;
    story.view.context.resources = &titles;
    word::DSelectionPair pair{static_cast<uint32_t>(story.story_end - 1),
                              static_cast<uint32_t>(story.story_end - 1)};
    EXPECT_EQ(story.view.loaded.model->SetSelection(1, &pair, 0), kOk);
    EXPECT_EQ(list.Init(0, &story.view.context, &bars, nullptr), kOk);
    QPoint origin{0, 0};
    QRect start{0, kTop, screen.width, captioned ? height : 1};
    list.SetRect(&start, &origin);
    if (captioned) {
      EXPECT_EQ(Add(story.story_start, story.story_end), kOk);
      return;
    }
    DWindowRecord record{QRect{0, kTop, screen.width, height}, 0, kViewUnset, kViewUnset, 0};
    EXPECT_EQ(list.SetBounds(&record, &origin), kOk);
  }
  // A story window over a part of the main story, with a caption.
  QRESULT Add(int32_t first, int32_t last, bool caption = true) {
    return list.AddStoryWindow(0, first, last, kViewUnset, word::kCaptionFootnotes, caption,
                               false);
  }
  std::vector<int32_t> Heights() {
    std::vector<int32_t> heights;
    for (uint32_t i = 0; i < list.ChildCount(); ++i) heights.push_back(Rect(i).height);
    return heights;
  }
  QRect Rect(uint32_t i) {
    DWindowBase* child = nullptr;
    QRect r{0, 0, 0, 0};
    if (list.GetChild(i, &child) == kOk) child->GetRect(&r);
    return r;
  }
  word::DWindow* Pane(uint32_t i) {
    DWindowBase* child = nullptr;
    return list.GetChild(i, &child) == kOk ? static_cast<word::DWindow*>(child) : nullptr;
  }
  // The stacked children cover the list without gaps.
  void ExpectStacked() {
    QRect own{0, 0, 0, 0};
    list.GetRect(&own);
    int32_t y = own.y;
    for (uint32_t i = 0; i < list.ChildCount(); ++i) {
      EXPECT_EQ(Rect(i).y, y) << i;
      y += Rect(i).height;
    }
    EXPECT_EQ(y, own.y + own.height);
  }

  StoryView story;
  TitleResources titles;
  RecordingScrollbars bars;
  DWindowList list;
};

class WindowListTest : public ::testing::TestWithParam<Screen> {
 protected:
  const std::filesystem::path& path_ = word::viewtest::ParagraphsDocument();
};

// A third pane in a list of 300 gets 100 pixels, the two others share 200 in proportion; when
// one of three closes the two others take 150 each; the last pane cannot be closed alone.
TEST_P(WindowListTest, PanesShareTheHeight) {
  ListView v(path_, GetParam(), 300);
  ASSERT_EQ(v.story.view.status(), kOk);
  ASSERT_EQ(v.list.ChildCount(), 1u);
  EXPECT_EQ(v.list.CloseOtherWindows(), viewErrNothingToClose);
  const int32_t s = v.story.story_start, e = v.story.story_end;
  ASSERT_EQ(v.Add(s + (e - s) / 2, e), kOk);
  EXPECT_EQ(v.Heights(), (std::vector<int32_t>{150, 150}));
  ASSERT_EQ(v.Add(s + (e - s) / 4, e), kOk);
  EXPECT_EQ(v.Heights(), (std::vector<int32_t>{100, 100, 100}));
  v.ExpectStacked();
  // Children stand in the order of the first position they show.
  int32_t previous = -1;
  for (uint32_t i = 0; i < v.list.ChildCount(); ++i) {
    int32_t f = 0, l = 0;
    v.Pane(i)->GetShownRange(&f, &l);
    EXPECT_GT(f, previous);
    previous = f;
  }
  uint32_t middle = 1;
  ASSERT_EQ(v.list.CloseWindows(&middle, 1), kOk);
  EXPECT_EQ(v.Heights(), (std::vector<int32_t>{150, 150}));
  v.ExpectStacked();
  ASSERT_EQ(v.list.CloseOtherWindows(), kOk);
  EXPECT_EQ(v.Heights(), (std::vector<int32_t>{300}));
  uint32_t beyond = 5;
  EXPECT_EQ(v.list.CloseWindows(&beyond, 1), viewErrNoWindow);
  EXPECT_EQ(v.list.CloseWindows(nullptr, 1), viewErrBadArgument);
}

// A window of the story over the same range is scrolled to the position, not opened again.
TEST_P(WindowListTest, ExistingStoryWindowIsScrolled) {
  ListView v(path_, GetParam(), 400);
  ASSERT_EQ(v.story.view.status(), kOk);
  const int32_t s = v.story.story_start, e = v.story.story_end;
  ASSERT_EQ(v.list.AddStoryWindow(0, s, e, s + (e - s) / 2, 0, false, false), kOk);
  ASSERT_EQ(v.list.ChildCount(), 1u);
  int32_t first = 0, offset = 0;
  v.Pane(0)->root()->GetFirstVisible(&first, &offset);
  EXPECT_GT(first, s);
  EXPECT_LE(first, s + (e - s) / 2);
  EXPECT_GE(v.bars.bars[v.Pane(0)->vertical_scrollbar()].position, 1);
}

// No room: a list as low as one pane's minimum takes no second pane.
TEST_P(WindowListTest, NoRoomForAnotherPane) {
  ListView v(path_, GetParam(), word::kMinimumPaneHeight + 20);
  ASSERT_EQ(v.story.view.status(), kOk);
  const int32_t s = v.story.story_start, e = v.story.story_end;
  EXPECT_EQ(v.Add(s + 10, e), viewErrNoRoomForPane);
  EXPECT_EQ(v.list.ChildCount(), 1u);
}

// Dragging the second window's caption up stops at the first window's minimum height; its
// first visible line stays and more of its content shows.  Dragging it down below its own
// minimum closes it.  The first window has no border above to move.
TEST_P(WindowListTest, CaptionDragsMoveTheBorder) {
  ListView v(path_, GetParam(), 400, true);
  ASSERT_EQ(v.story.view.status(), kOk);
  const int32_t s = v.story.story_start, e = v.story.story_end;
  ASSERT_EQ(v.Add(s + (e - s) / 2, e), kOk);
  ASSERT_EQ(v.Heights(), (std::vector<int32_t>{200, 200}));
  int32_t first_before = 0, offset = 0;
  v.Pane(1)->root()->GetFirstVisible(&first_before, &offset);
  const int32_t caption = v.Pane(1)->caption()->GetRect().height;
  bool handled = false;
  // Up by 20.
  QPoint press{20, v.Rect(1).y + caption / 2};
  QPoint up{20, press.y - 20};
  ASSERT_EQ(v.list.PointerDown(0, 1, 0, &press, &handled), kOk);
  ASSERT_EQ(v.list.PointerMove(0, 1, 0, &up, &handled), kOk);
  EXPECT_GT(v.list.drag_bar().height, 0);
  ASSERT_EQ(v.list.PointerUp(0, 1, 0, &up, &handled), kOk);
  EXPECT_EQ(v.Heights(), (std::vector<int32_t>{180, 220}));
  v.ExpectStacked();
  int32_t first_after = 0;
  v.Pane(1)->root()->GetFirstVisible(&first_after, &offset);
  EXPECT_EQ(first_after, first_before);
  EXPECT_EQ(v.Pane(1)->root()->window_record().height, 220 - caption);
  // Far up: the first window keeps its minimum.
  int32_t minimum = 0;
  ASSERT_EQ(v.Pane(0)->GetMinimumHeight(&minimum), kOk);
  press = QPoint{20, v.Rect(1).y + caption / 2};
  QPoint far{20, kTop + 1};
  ASSERT_EQ(v.list.PointerDown(0, 1, 0, &press, &handled), kOk);
  ASSERT_EQ(v.list.PointerMove(0, 1, 0, &far, &handled), kOk);
  ASSERT_EQ(v.list.PointerUp(0, 1, 0, &far, &handled), kOk);
  EXPECT_EQ(v.Heights(), (std::vector<int32_t>{minimum, 400 - minimum}));
  EXPECT_EQ(v.list.drag_bar().height, 0);
  // The first window's own drag shows nothing and moves nothing.
  QPoint top_press{20, kTop + v.Pane(0)->caption()->GetRect().height / 2};
  QPoint top_down{20, kTop + 60};
  ASSERT_EQ(v.list.PointerDown(0, 1, 0, &top_press, &handled), kOk);
  ASSERT_EQ(v.list.PointerMove(0, 1, 0, &top_down, &handled), kOk);
  EXPECT_EQ(v.list.drag_bar().height, 0);
  ASSERT_EQ(v.list.PointerUp(0, 1, 0, &top_down, &handled), kOk);
  EXPECT_EQ(v.Heights(), (std::vector<int32_t>{minimum, 400 - minimum}));
  // Down to below its own minimum: the second window closes.
  press = QPoint{20, v.Rect(1).y + caption / 2};
  QPoint low{20, kTop + 399};
  ASSERT_EQ(v.list.PointerDown(0, 1, 0, &press, &handled), kOk);
  ASSERT_EQ(v.list.PointerMove(0, 1, 0, &low, &handled), kOk);
  EXPECT_EQ(v.list.drag_bar().height, 0);
  ASSERT_EQ(v.list.PointerUp(0, 1, 0, &low, &handled), kOk);
  EXPECT_EQ(v.Heights(), (std::vector<int32_t>{400}));
  EXPECT_EQ(v.list.selection_window(), v.Pane(0));
}

// A release on the close box of a story window closes it; the list gives the height back.
TEST_P(WindowListTest, CloseBoxClosesTheWindow) {
  ListView v(path_, GetParam(), 400);
  ASSERT_EQ(v.story.view.status(), kOk);
  const int32_t s = v.story.story_start, e = v.story.story_end;
  ASSERT_EQ(v.Add(s + (e - s) / 2, e), kOk);
  const QRect& box = v.Pane(1)->caption()->close_box();
  QPoint on_box{box.x + box.width / 2, box.y + box.height / 2};
  bool handled = false;
  ASSERT_EQ(v.list.PointerDown(0, 1, 0, &on_box, &handled), kOk);
  ASSERT_EQ(v.list.PointerUp(0, 1, 0, &on_box, &handled), kOk);
  EXPECT_EQ(v.Heights(), (std::vector<int32_t>{400}));
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowListTest, ::testing::ValuesIn(kScreens));

}  // namespace
