// The outline and notes views over a corpus presentation on the default screen, with scroll bars
// 9 pixels wide: thumb positions, the last position shown for the whole bar, a resized pane
// keeping its top, the notes view's bands and its scrolls running on into the next slide, slide
// steps of the outline, and positions saved and restored.
#include <gtest/gtest.h>

#include <memory>

#include "common/GeneralErrors.h"
#include "slides/app/DPresNoteView.h"
#include "slides/app/DPresOutlineView.h"
#include "slides/app/DRenderEngine.h"
#include "slides/app/DBlockContainer.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/ModelMessages.h"
#include "slides/app/DWindow.h"
#include "slides/app/tests/ViewTestSupport.h"

namespace slides {
namespace {

using viewtest::Document;

constexpr int32_t kKeys = 0x7FFF7FFF;

class TextViews : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto source = viewtest::SlideshowCorpus() / "37625.ppt";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
    d_ = std::make_unique<Document>(480, 640, 192);
    d_->platform.scrollbars = &bars_;
    d_->UseCopyOf(source);
    ASSERT_EQ(d_->Open(), kOk);
  }
  void TearDown() override {
    if (d_ != nullptr) d_->controller.CloseDocument();
  }
  DPresOutlineView* Outline() {
    uint8_t switched = 0;
    EXPECT_EQ(d_->controller.SetViewMode(kViewModeOutline, &switched), kOk);
    return d_->Views()->GetViewMode() == kViewModeOutline
               ? static_cast<DPresOutlineView*>(d_->Views()->GetView())
               : nullptr;
  }
  DPresNoteView* Notes() {
    uint8_t switched = 0;
    EXPECT_EQ(d_->controller.SetViewMode(kViewModeNotes, &switched), kOk);
    return d_->Views()->GetViewMode() == kViewModeNotes
               ? static_cast<DPresNoteView*>(d_->Views()->GetView())
               : nullptr;
  }
  int32_t Thumb(DWindow* pane) {
    return pane->GetScrollBarId() == 0 ? -2 : bars_.bars[pane->GetScrollBarId() - 1].position;
  }
  static int32_t Top(DWindow* pane) {
    int32_t top = -1;
    pane->GetTopPosition(&top);
    return top;
  }
  DPresSelection Selection() {
    DPresSelection s;
    s.Clear();
    d_->Model()->GetSelection(&s);
    return s;
  }
  int32_t Unit() { return d_->screen.manager.Metrics().lineUnit; }

  std::unique_ptr<Document> d_;
  viewtest::RecordingScrollbars bars_;
};

TEST_F(TextViews, OutlineThumbFollowsTheTopPosition) {
  DPresOutlineView* view = Outline();
  ASSERT_NE(view, nullptr);
  DWindow* pane = view->GetPane();
  ASSERT_NE(pane, nullptr);
  uint32_t start = 1, end = 0;
  pane->GetRange(&start, &end);
  ASSERT_EQ(start, 0u);
  ASSERT_GT(end, 1000u);
  EXPECT_EQ(Top(pane), 0);
  EXPECT_EQ(Thumb(pane), 0) << "at the start";
  // One line on (the top line is still the first, scrolled within): the thumb leaves the top.
  ASSERT_EQ(d_->controller.ScrollByKey(kScrollDown, kKeys), kOk);
  EXPECT_GE(Thumb(pane), 1);
  // One position on: at least 1, however long the text.
  ASSERT_EQ(pane->SetTopPosition(1), kOk);
  EXPECT_EQ(Thumb(pane), 1);
  // The whole bar: the last position (not the end) is at the top.
  ASSERT_EQ(pane->ScrollToFraction(1000), kOk);
  const int32_t last = Top(pane);
  EXPECT_LT(last, int32_t(end));
  EXPECT_GT(last, int32_t(end) - 200) << "the top line holds the last position";
  // Scrolled on down to where nothing moves, the thumb is at the end of its range.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(d_->controller.ScrollByKey(kScrollDown, kKeys), kOk);
  EXPECT_EQ(Thumb(pane), 1000 - 11);
  // Back to the top by the bar.
  ASSERT_EQ(pane->ScrollToFraction(0), kOk);
  EXPECT_EQ(Top(pane), 0);
  ASSERT_EQ(d_->controller.ScrollByKey(kScrollUp, kKeys), kOk);
  EXPECT_EQ(Thumb(pane), 0);
  // A bar the view does not have.
  EXPECT_EQ(view->ScrollStep(kScrollDown, 77), generalErrInvalidParameter);
  EXPECT_EQ(view->ScrollStep(kScrollDown, int32_t(pane->GetScrollBarId())), kOk);
}

TEST_F(TextViews, AResizedPaneKeepsItsTopAndItsRange) {
  DPresOutlineView* view = Outline();
  ASSERT_NE(view, nullptr);
  DWindow* pane = view->GetPane();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(d_->controller.ScrollByKey(kScrollDown, kKeys), kOk);
  const int32_t top = Top(pane);
  ASSERT_GT(top, 0);
  uint32_t start = 0, end = 0;
  pane->GetRange(&start, &end);
  const DViewBlockManager* before = pane->GetRoot();
  const int32_t width_before = before->layout_width();
  ASSERT_EQ(pane->SetBounds(DBlockViewport{0, 0, 320, 500, 0, kKeys, kKeys, 0}, DCanvasPoint{0, 0}), kOk);
  EXPECT_EQ(Top(pane), top);
  uint32_t start2 = 0, end2 = 0;
  pane->GetRange(&start2, &end2);
  EXPECT_EQ(start2, start);
  EXPECT_EQ(end2, end);
  EXPECT_EQ(pane->GetRoot()->layout_width(), 320 - 9);
  EXPECT_NE(pane->GetRoot()->layout_width(), width_before);
  // The bar moved with the pane.
  const auto& bar = bars_.bars[pane->GetScrollBarId() - 1];
  EXPECT_EQ(bar.rect.x, 320 - 9);
  EXPECT_EQ(bar.rect.height, 500);
}

TEST_F(TextViews, NotesViewBandsAndPanes) {
  DPresNoteView* view = Notes();
  ASSERT_NE(view, nullptr);
  DWindow* title = view->GetTitlePane();
  DWindow* notes = view->GetNotesPane();
  ASSERT_NE(title, nullptr);
  ASSERT_NE(notes, nullptr);
  int32_t t = 0, s = 0, m = 0;
  ASSERT_EQ(d_->controller.GetViewContext()->render_engine->GetTitleLineHeight(&t), kOk);
  ASSERT_EQ(d_->controller.GetViewContext()->render_engine->GetSlideNumberLineHeight(&s), kOk);
  ASSERT_EQ(title->GetMinimumHeight(&m), kOk);
  const int32_t h = m > 2 * t ? m : s > t ? t + s : 2 * t;
  const int32_t u = Unit();
  QRect r{};
  title->GetRect(&r);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.height, h);
  notes->GetRect(&r);
  EXPECT_EQ(r.y, h + 7 * u - 1);
  EXPECT_EQ(r.height, 640 - h - 7 * u);
  ASSERT_EQ(d_->controller.Paint(QRect{0, 0, 480, 640}), kOk);
  auto black = [](QColor c) { return c.red == 0 && c.green == 0 && c.blue == 0; };
  // The window's band is 5U high from H + 2U - 1; the buffer's 3U.
  for (int32_t y = h + 2 * u - 1; y < h + 7 * u - 1; ++y) EXPECT_TRUE(black(d_->screen.Pixel(200, y))) << y;
  EXPECT_FALSE(black(d_->screen.Pixel(200, h + 2 * u - 2)));
  QColor c{};
  d_->screen.manager.Canvas(1)->GetPixel(200, h + 2 * u - 1, &c);
  EXPECT_TRUE(black(c));
  d_->screen.manager.Canvas(1)->GetPixel(200, h + 5 * u - 1, &c);
  EXPECT_FALSE(black(c)) << "the buffer's band ends after 3U";
  // The selection is in the slide's notes.
  EXPECT_EQ(Selection().anchor_block, kNotesTextBlock);
}

// The outline's title lines show whether the slide has notes; the notes view's title line does
// not, although it shows the same entry of the same text.
TEST_F(TextViews, OnlyTheOutlineMarksASlideWithNotes) {
  constexpr uint32_t kWithNotes = 13;  // its notes run over several screens
  int32_t picture = 0, picture_height = 0;
  ASSERT_EQ(d_->screen.manager.GetBitmapSize(kEnginePictureNotes, &picture, &picture_height), kOk);
  ASSERT_GT(picture, 0);
  // The marker's strip at the right of the first line, inside the right margin kept for it.
  auto marked = [&](int32_t top, int32_t height) {
    int dark = 0;
    for (uint32_t rgb : d_->screen.PixelRows(480 - 9 - picture, top, picture, height))
      if ((rgb >> 16) < 0xF0 || ((rgb >> 8) & 0xFF) < 0xF0 || (rgb & 0xFF) < 0xF0) ++dark;
    return dark;
  };
  DPresOutlineView* outline = Outline();
  ASSERT_NE(outline, nullptr);
  ASSERT_EQ(d_->controller.GoToSlide(kWithNotes), kOk);
  ASSERT_EQ(d_->controller.Paint(QRect{0, 0, 480, 640}), kOk);
  int32_t t = 0;
  ASSERT_EQ(d_->controller.GetViewContext()->render_engine->GetTitleLineHeight(&t), kOk);
  EXPECT_GT(marked(0, t), 0) << "the outline marks the slide";
  DPresNoteView* notes = Notes();
  ASSERT_NE(notes, nullptr);
  ASSERT_EQ(d_->controller.GoToSlide(kWithNotes), kOk);
  ASSERT_EQ(notes->GetCurrentSlide(), kWithNotes);
  ASSERT_EQ(d_->controller.Paint(QRect{0, 0, 480, 640}), kOk);
  QRect title{};
  notes->GetTitlePane()->GetRect(&title);
  EXPECT_EQ(marked(title.y, title.height), 0) << "the notes view's title line is not marked";
}

TEST_F(TextViews, NotesScrollRunsOnIntoTheNextSlide) {
  DPresNoteView* view = Notes();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->GetCurrentSlide(), 0u);
  // Up at the top of slide 0 changes nothing.
  ASSERT_EQ(d_->controller.ScrollByKey(kScrollUp, kKeys), kOk);
  EXPECT_EQ(view->GetCurrentSlide(), 0u);
  // A scroll from a bar never changes the slide; an id of neither pane is refused.
  const uint32_t bar = view->GetNotesPane()->GetScrollBarId();
  for (int i = 0; i < 60; ++i) ASSERT_EQ(view->ScrollStep(kScrollDown, int32_t(bar)), kOk);
  EXPECT_EQ(view->GetCurrentSlide(), 0u);
  EXPECT_EQ(view->ScrollStep(kScrollDown, 77), generalErrInvalidParameter);
  // Key scrolls: at the end of slide 0's notes the next slide shows, its notes from the top and
  // the caret at their start.
  int steps = 0;
  while (view->GetCurrentSlide() == 0 && steps++ < 200) {
    ASSERT_EQ(d_->controller.ScrollByKey(kScrollDown, kKeys), kOk);
  }
  ASSERT_EQ(view->GetCurrentSlide(), 1u);
  uint32_t start = 0, end = 0;
  view->GetNotesPane()->GetRange(&start, &end);
  EXPECT_EQ(Top(view->GetNotesPane()), int32_t(start));
  DPresSelection s = Selection();
  EXPECT_EQ(s.anchor_slide, 1);
  EXPECT_EQ(s.anchor_block, kNotesTextBlock);
  EXPECT_EQ(s.anchor_offset, 0);
  // Pages too; on the last slide nothing changes any more.
  const int16_t count = d_->SlideCount();
  ASSERT_EQ(d_->controller.GoToSlide(uint32_t(count - 1)), kOk);
  ASSERT_EQ(view, d_->Views()->GetView());
  for (int i = 0; i < 40; ++i) ASSERT_EQ(d_->controller.ScrollByPad(kScrollDown, kKeys), kOk);
  EXPECT_EQ(view->GetCurrentSlide(), uint32_t(count - 1));
}

TEST_F(TextViews, OutlineSlideStepsStopAtTheEnds) {
  DPresOutlineView* view = Outline();
  ASSERT_NE(view, nullptr);
  // The larger step up on slide 0 stays there, the caret at the start of its first entry.
  ASSERT_EQ(view->MoveByKey(kScrollUp, 2), kOk);
  DPresSelection s = Selection();
  EXPECT_EQ(s.anchor_slide, 0);
  EXPECT_EQ(s.anchor_offset, 0);
  EXPECT_TRUE(s.IsEmpty());
  ASSERT_EQ(view->MoveByKey(kScrollDown, 2), kOk);
  EXPECT_EQ(Selection().anchor_slide, 1);
  const int16_t count = d_->SlideCount();
  ASSERT_EQ(view->GoToSlide(uint32_t(count - 1)), kOk);
  EXPECT_EQ(view->MoveByKey(kScrollDown, 2), kOk);
  EXPECT_EQ(Selection().anchor_slide, count - 1);
  // Selection changes and data changes in notes text are not the outline's.
  DSelectionChangeMessage notes_selection;
  notes_selection.start_slide = notes_selection.end_slide = 0;
  notes_selection.start_block = notes_selection.end_block = kNotesTextBlock;
  EXPECT_EQ(view->OnSelectionChange(&notes_selection, 0), kOk);
  DPowerPointDataChangeMessage notes_change;
  notes_change.slide = 0;
  notes_change.block = kFlatNotesBlock;
  DTextChange range{0, 0, 0, 0, 0};
  EXPECT_EQ(view->OnDataChange(&notes_change, &range), lnViewErrInvalidParam);
}

TEST_F(TextViews, PositionsAreSavedAndRestored) {
  DPresNoteView* notes = Notes();
  ASSERT_NE(notes, nullptr);
  ASSERT_EQ(d_->controller.GoToSlide(2), kOk);
  ASSERT_EQ(d_->controller.ScrollByKey(kScrollDown, kKeys), kOk);
  DViewPosition position;
  ASSERT_EQ(d_->Views()->SaveViewPosition(&position), kOk);
  EXPECT_EQ(position.GetMode(), kViewModeNotes);
  EXPECT_EQ(position.GetSlide(), notes->GetCurrentSlide());
  const int32_t notes_top = Top(notes->GetNotesPane());
  ASSERT_EQ(d_->controller.SetViewMode(kViewModeSlide, nullptr), kOk);
  ASSERT_EQ(d_->Views()->RestoreViewPosition(&position), kOk);
  ASSERT_EQ(d_->Views()->GetViewMode(), kViewModeNotes);
  notes = static_cast<DPresNoteView*>(d_->Views()->GetView());
  EXPECT_EQ(Top(notes->GetNotesPane()), notes_top);

  DPresOutlineView* outline = Outline();
  ASSERT_NE(outline, nullptr);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(d_->controller.ScrollByKey(kScrollDown, kKeys), kOk);
  const int32_t top = Top(outline->GetPane());
  DViewPosition outline_position;
  ASSERT_EQ(d_->Views()->SaveViewPosition(&outline_position), kOk);
  ASSERT_EQ(d_->controller.SetViewMode(kViewModeSlide, nullptr), kOk);
  ASSERT_EQ(d_->Views()->RestoreViewPosition(&outline_position), kOk);
  ASSERT_EQ(d_->Views()->GetViewMode(), kViewModeOutline);
  EXPECT_EQ(Top(static_cast<DPresOutlineView*>(d_->Views()->GetView())->GetPane()), top);
}

}  // namespace
}  // namespace slides
