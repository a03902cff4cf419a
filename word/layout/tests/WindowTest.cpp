// The pane: a story shown in a rectangle of the screen with its scroll bars at both screens;
// paging to the story's end and back moves the vertical thumb from 0 to its end and back and
// brings back the first screen pixel for pixel; panning drags, bad arguments, the minimum
// height and the layout records a window list keeps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DWindow.h"
#include "word/layout/ViewErrors.h"
#include "word/layout/tests/RecordingScrollbars.h"
#include "word/layout/tests/StoryView.h"
#include "word/layout/tests/ViewSession.h"
#include "word/model/DLinkTarget.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

using word::DWindow;
using word::DWindowRecord;
using word::kViewUnset;
using word::viewtest::kScreens;
using word::viewtest::RecordingScrollbars;
using word::viewtest::Screen;
using word::viewtest::StoryView;
using word::viewtest::TitleResources;

constexpr int32_t kTop = word::viewtest::kWindowY;
constexpr int32_t kThumbEnd = 1000 - RecordingScrollbars::kReserve;

// Caption titles as the program's resource module has them.

// A pane over the main story of a document, as wide as the screen, below the frame's top;
// with a caption of the kind when one is given.
struct PaneView {
  PaneView(const std::filesystem::path& path, const Screen& screen, int32_t caption = -1)
      : story(path, screen) {
    if (story.view.status() != kOk) return;
    rect = QRect{0, kTop, screen.width, story.height};
    story.view.context.resources = &titles;
    EXPECT_EQ(pane.Init(0, &story.view.context, &bars, nullptr), kOk);
    if (caption >= 0) {
      EXPECT_EQ(pane.CreateCaption(caption), kOk);
    }
    EXPECT_EQ(pane.CreateRootBlock(story.story_start, story.story_end, rect.width), kOk);
    DWindowRecord record{rect, 0, kViewUnset, kViewUnset, kViewUnset};
    QPoint origin{0, 0};
    EXPECT_EQ(pane.SetBounds(&record, &origin), kOk);
  }
  const RecordingScrollbars::Bar& Vertical() { return bars.bars[pane.vertical_scrollbar()]; }
  int32_t First() {
    int32_t position = 0, offset = 0;
    pane.root()->GetFirstVisible(&position, &offset);
    return position;
  }
  std::vector<uint32_t> Screenful() {
    const word::DViewRecord& w = pane.root()->window_record();
    return story.Pixels(0, QRect{w.x, w.y, w.width, w.height});
  }

  StoryView story;
  TitleResources titles;
  RecordingScrollbars bars;
  DWindow pane;
  QRect rect{0, 0, 0, 0};
};

class WindowTest : public ::testing::TestWithParam<Screen> {
 protected:
  const std::filesystem::path& path_ = word::viewtest::ParagraphsDocument();
};

// The bars stand where the application shows them: the vertical one on the right edge, ending
// one bar width above the pane's bottom; no horizontal one while the lines fit.
TEST_P(WindowTest, BoundsPlaceTheScrollBars) {
  PaneView v(path_, GetParam());
  ASSERT_EQ(v.story.view.status(), kOk);
  ASSERT_NE(v.pane.vertical_scrollbar(), 0u);
  EXPECT_EQ(v.pane.horizontal_scrollbar(), 0u);
  const QRect& bar = v.Vertical().rect;
  const int32_t w = RecordingScrollbars::kWidth;
  EXPECT_EQ(bar.x, v.rect.width - w);
  EXPECT_EQ(bar.y, kTop);
  EXPECT_EQ(bar.width, w);
  EXPECT_EQ(bar.height, v.rect.height - w);
  EXPECT_EQ(v.pane.bottom_gap_height(), w);
  EXPECT_EQ(v.Vertical().position, 0);
  EXPECT_EQ(v.Vertical().page, RecordingScrollbars::kReserve);
  const word::DViewRecord& content = v.pane.root()->window_record();
  EXPECT_EQ(content.width, v.rect.width - w);
  EXPECT_EQ(content.height, v.rect.height);
  bool inside = true;
  QPoint corner{v.rect.width - 2, kTop + v.rect.height - 2};
  ASSERT_EQ(v.pane.HitTest(&corner, &inside), kOk);
  EXPECT_FALSE(inside);
  QPoint text{10, kTop + 10};
  ASSERT_EQ(v.pane.HitTest(&text, &inside), kOk);
  EXPECT_TRUE(inside);
}

// Paging down the whole story raises the thumb step by step to the bottom; paging back up
// lowers it to 0, and the first screen is back pixel for pixel.
TEST_P(WindowTest, PagingToTheEndAndBack) {
  PaneView v(path_, GetParam());
  ASSERT_EQ(v.story.view.status(), kOk);
  const std::vector<uint32_t> first = v.Screenful();
  int32_t thumb = v.Vertical().position;
  int pages = 0;
  while (v.Vertical().position != kThumbEnd && pages < 500) {
    ASSERT_EQ(v.pane.ScrollPage(1, v.pane.vertical_scrollbar()), kOk);
    EXPECT_GE(v.Vertical().position, thumb);
    thumb = v.Vertical().position;
    ++pages;
  }
  ASSERT_EQ(v.Vertical().position, kThumbEnd);
  EXPECT_GT(pages, 3);
  int back = 0;
  while (v.Vertical().position != 0 && back < 500) {
    ASSERT_EQ(v.pane.ScrollPage(0, v.pane.vertical_scrollbar()), kOk);
    EXPECT_LE(v.Vertical().position, thumb);
    thumb = v.Vertical().position;
    ++back;
  }
  EXPECT_EQ(v.First(), v.story.story_start);
  EXPECT_EQ(word::viewtest::FirstDifferentRow(v.Screenful(), first, v.rect.width -
                                                  RecordingScrollbars::kWidth),
            -1);
  // The thumb is 0 only at the range start itself: a line down gives at least 1.
  ASSERT_EQ(v.pane.ScrollStep(1, 1, 0), kOk);
  EXPECT_GE(v.Vertical().position, 1);
}

// A thumb dragged to the middle shows the story from about its middle.
TEST_P(WindowTest, ThumbPlacesTheFirstPosition) {
  PaneView v(path_, GetParam());
  ASSERT_EQ(v.story.view.status(), kOk);
  ASSERT_EQ(v.pane.ScrollToThumb(v.pane.vertical_scrollbar(), 500), kOk);
  int32_t middle = v.story.story_start + (v.story.story_end - v.story.story_start) / 2;
  EXPECT_GT(v.First(), v.story.story_start);
  EXPECT_LE(v.First(), middle);
  EXPECT_EQ(v.pane.ScrollToThumb(v.pane.vertical_scrollbar() + 7, 500), viewErrBadArgument);
}

// While viewing, a drag pans: ties go to the horizontal axis (the lines fit, nothing moves), a
// drag upwards scrolls down by its length.
TEST_P(WindowTest, ViewingDragPans) {
  PaneView v(path_, GetParam());
  ASSERT_EQ(v.story.view.status(), kOk);
  v.story.view.state.SetMode(0);
  bool handled = false;
  QPoint at{100, kTop + 200};
  // The press also goes to the root block, whose stylus handling may not be there yet; the
  // pane is pressed and pans either way.
  QRESULT pressed = v.pane.PointerDown(0, 1, 0, &at, &handled);
  EXPECT_TRUE(pressed == kOk || pressed == generalErrNotImplemented) << pressed;
  EXPECT_TRUE(v.pane.pressed());
  QPoint tie{110, kTop + 210};
  ASSERT_EQ(v.pane.PointerMove(0, 1, 0, &tie, &handled), kOk);
  EXPECT_EQ(v.First(), v.story.story_start);
  EXPECT_EQ(v.Vertical().position, 0);
  QPoint up{110, kTop + 10};
  ASSERT_EQ(v.pane.PointerMove(0, 1, 0, &up, &handled), kOk);
  EXPECT_GE(v.Vertical().position, 1);
  ASSERT_EQ(v.pane.PointerUp(0, 1, 0, &up, &handled), kOk);
  EXPECT_TRUE(handled);
  EXPECT_FALSE(v.pane.pressed());
}

// Resizing: a shrink beyond the height leaves a pane of height 0; growing back keeps the bar
// on the pane's right edge.
TEST_P(WindowTest, ShrinkAndGrow) {
  PaneView v(path_, GetParam());
  ASSERT_EQ(v.story.view.status(), kOk);
  ASSERT_EQ(v.pane.ShrinkFrom(word::kEdgeBottom, 100), kOk);
  QRect r{0, 0, 0, 0};
  ASSERT_EQ(v.pane.GetRect(&r), kOk);
  EXPECT_EQ(r.height, v.rect.height - 100);
  EXPECT_EQ(v.pane.root()->window_record().height, v.rect.height - 100);
  ASSERT_EQ(v.pane.GrowFrom(word::kEdgeBottom, 100), kOk);
  EXPECT_EQ(v.pane.root()->window_record().height, v.rect.height);
  EXPECT_EQ(v.Vertical().rect.height, v.rect.height - RecordingScrollbars::kWidth);
  ASSERT_EQ(v.pane.ShrinkFrom(word::kEdgeTop, v.rect.height + 50), kOk);
  ASSERT_EQ(v.pane.GetRect(&r), kOk);
  EXPECT_EQ(r.height, 0);
}

TEST_P(WindowTest, MinimumHeightIsThePanesFloor) {
  PaneView v(path_, GetParam());
  ASSERT_EQ(v.story.view.status(), kOk);
  int32_t height = 0;
  ASSERT_EQ(v.pane.GetMinimumHeight(&height), kOk);
  const word::DDisplayMetrics& m = v.story.view.screen.canvases().Metrics();
  EXPECT_EQ(height, std::max({word::kMinimumPaneHeight, m.line_step + 1, 2 * m.unit,
                              RecordingScrollbars::kMinimumHeight}));
}

// A story window's caption stands above the content and the bar; a release on its close box
// asks for the window to be closed, the parts under the stylus are told apart.
TEST_P(WindowTest, CaptionedPaneClosesFromItsCloseBox) {
  PaneView v(path_, GetParam(), word::kCaptionFootnotes);
  ASSERT_EQ(v.story.view.status(), kOk);
  ASSERT_NE(v.pane.caption(), nullptr);
  const int32_t caption = v.pane.caption()->GetRect().height;
  EXPECT_EQ(v.pane.root()->window_record().y, kTop + caption);
  EXPECT_EQ(v.pane.root()->window_record().height, v.rect.height - caption);
  EXPECT_EQ(v.Vertical().rect.y, kTop + caption);
  const QRect& box = v.pane.caption()->close_box();
  QPoint on_box{box.x + box.width / 2, box.y + box.height / 2};
  QPoint on_title{10, kTop + caption / 2};
  int32_t part = 0;
  ASSERT_EQ(v.pane.HitTestPart(&on_box, &part), kOk);
  EXPECT_EQ(part, 7);
  ASSERT_EQ(v.pane.HitTestPart(&on_title, &part), kOk);
  EXPECT_EQ(part, 4);
  bool handled = false;
  ASSERT_EQ(v.pane.PointerDown(0, 1, 0, &on_title, &handled), kOk);
  EXPECT_TRUE(v.pane.pressed());
  EXPECT_TRUE(v.pane.caption()->pressed());
  QPoint lower{on_title.x, on_title.y + 30};
  int32_t offset = 0;
  ASSERT_EQ(v.pane.GetCaptionDragOffset(&lower, &offset), kOk);
  EXPECT_EQ(offset, 30);
  ASSERT_EQ(v.pane.PointerUp(0, 1, 0, &lower, &handled), kOk);
  ASSERT_EQ(v.pane.PointerDown(0, 1, 0, &on_box, &handled), kOk);
  EXPECT_EQ(v.pane.PointerUp(0, 1, 0, &on_box, &handled), viewErrCloseBoxReleased);
  EXPECT_FALSE(v.pane.pressed());
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowTest, ::testing::ValuesIn(kScreens));

// Bad arguments are refused with the view's code and change nothing.
TEST(WindowArguments, BadArgumentsAreRefused) {
  word::testsupport::TempFolder folder("window-arguments");
  std::filesystem::path path = folder.path() / "short.doc";
  ASSERT_TRUE(word::viewtest::BuildTextDocument(path, "A short story.\rIn two paragraphs.\r"));
  PaneView v(path, kScreens[0]);
  ASSERT_EQ(v.story.view.status(), kOk);
  DWindowRecord flat{QRect{0, kTop, 480, 0}, 0, kViewUnset, kViewUnset, kViewUnset};
  DWindowRecord narrow{QRect{0, kTop, 0, 100}, 0, kViewUnset, kViewUnset, kViewUnset};
  int32_t words[6] = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* name;
    QRESULT result;
  } cases[] = {
      {"flat bounds", v.pane.SetBounds(&flat, nullptr)},
      {"narrow bounds", v.pane.SetBounds(&narrow, nullptr)},
      {"page direction 4", v.pane.ScrollPage(4, 0)},
      {"step direction -1", v.pane.ScrollStep(-1, 10, 0)},
      {"shrink side edge", v.pane.ShrinkFrom(word::kEdgeLeft, 10)},
      {"shrink negative", v.pane.ShrinkFrom(word::kEdgeTop, -1)},
      {"grow negative", v.pane.GrowFrom(word::kEdgeBottom, -1)},
      {"move negative", v.pane.MoveBy(0, -1)},
      {"take without keep", v.pane.TakeLayoutRecord(words)},
      {"null range", v.pane.GetShownRange(nullptr, nullptr)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, viewErrBadArgument) << c.name;
  QRect r{0, 0, 0, 0};
  ASSERT_EQ(v.pane.GetRect(&r), kOk);
  EXPECT_EQ(r.height, v.rect.height);
  // A short story fits: its thumb stays at 0 and the pane's record says where it stands.
  EXPECT_EQ(v.Vertical().position, 0);
  word::DPaneViewRecord record{};
  ASSERT_EQ(v.pane.GetViewRecord(&record), kOk);
  EXPECT_EQ(record.height, v.rect.height);
  EXPECT_EQ(record.first, v.story.story_start);
  EXPECT_EQ(record.last, v.story.story_end);
  EXPECT_EQ(record.first_visible, v.story.story_start);
  // A kept record is given back once.
  ASSERT_EQ(v.pane.KeepLayoutRecord(words), kOk);
  int32_t back[6] = {};
  ASSERT_EQ(v.pane.TakeLayoutRecord(back), kOk);
  EXPECT_EQ(std::vector<int32_t>(back, back + 6), std::vector<int32_t>(words, words + 6));
  EXPECT_EQ(v.pane.TakeLayoutRecord(back), viewErrBadArgument);
}

// The corpus documents page to their end and back to the first screen at both screens.
TEST(WindowCorpus, CorpusDocumentsPageToTheEndAndBack) {
  std::vector<std::filesystem::path> paths = word::viewtest::ScrolledCorpusDocuments();
  if (paths.empty()) GTEST_SKIP() << "the corpus is absent";
  for (const std::filesystem::path& path : paths) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(path.filename().string() + " " + std::to_string(screen.width));
      PaneView v(path, screen);
      ASSERT_EQ(v.story.view.status(), kOk);
      const std::vector<uint32_t> first = v.Screenful();
      int pages = 0;
      while (v.Vertical().position != kThumbEnd && pages < 5000) {
        ASSERT_EQ(v.pane.ScrollPage(1, v.pane.vertical_scrollbar()), kOk);
        ++pages;
      }
      ASSERT_EQ(v.Vertical().position, kThumbEnd);
      while (v.Vertical().position != 0 && pages > -5000) {
        ASSERT_EQ(v.pane.ScrollPage(0, v.pane.vertical_scrollbar()), kOk);
        --pages;
      }
      EXPECT_EQ(v.First(), v.story.story_start);
      EXPECT_EQ(word::viewtest::FirstDifferentRow(v.Screenful(), first,
                                                  v.rect.width - RecordingScrollbars::kWidth),
                -1);
    }
  }
}

}  // namespace
