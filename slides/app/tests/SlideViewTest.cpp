// The slide view on a corpus presentation at the default screen (480 x 640, 192 dpi) and the
// small one (240 x 320): the slide centred on the margin colour, paging by keys and by
// scrolling past a slide's ends, every zoom level, panning with the stylus, and a slide shown
// again at the same size not rendered again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "slides/app/DPresSlideView.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/tests/ViewTestSupport.h"

namespace slides {
namespace {

using viewtest::Document;

DPresSlideView* SlideView(Document& d) {
  return static_cast<DPresSlideView*>(d.Views()->GetView());
}

bool IsMargin(const QColor& c) {
  return std::abs(c.red - 155) <= 8 && std::abs(c.green - 154) <= 8 && std::abs(c.blue - 179) <= 8;
}

// Pixels of a row of the window inside [from, to) that are not the margin colour.
int NonMarginPixels(Document& d, int32_t y, int32_t from, int32_t to) {
  int n = 0;
  for (int32_t x = from; x < to; x += 4) n += !IsMargin(d.screen.Pixel(x, y));
  return n;
}

// With QRN_SLIDE_SNAPSHOTS naming a folder, the window as a PPM picture to look at.
void Snapshot(Document& d, int32_t width, int32_t height, const std::string& name) {
  const char* folder = std::getenv("QRN_SLIDE_SNAPSHOTS");
  if (folder == nullptr) return;
  std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const QColor c = d.screen.Pixel(x, y);
      out.put(char(c.red)).put(char(c.green)).put(char(c.blue));
    }
  }
}

struct ScreenSize {
  int32_t width, height;
  uint32_t dpi;
};

class SlideViewOnScreens : public ::testing::TestWithParam<ScreenSize> {};

TEST_P(SlideViewOnScreens, FitSlideCentredAndPagedByScrollingAndKeys) {
  const ScreenSize s = GetParam();
  const auto source = viewtest::SlideshowCorpus() / "37625.ppt";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  Document d(s.width, s.height, s.dpi);
  ASSERT_EQ(d.screen.status, kOk);
  ASSERT_EQ(d.attached, kOk);
  d.UseCopyOf(source);
  ASSERT_EQ(d.Open(), kOk);
  ASSERT_EQ(d.SlideCount(), 29);
  DPresSlideView* view = SlideView(d);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetViewMode(), kViewModeSlide);
  // The fit zoom: the 4:3 slide as wide as the window.
  EXPECT_EQ(view->GetPictureWidth(), s.width);
  EXPECT_EQ(view->GetPictureHeight(), s.width * 3 / 4);
  ASSERT_EQ(d.controller.Paint(QRect{0, 0, s.width, s.height}), kOk);
  Snapshot(d, s.width, s.height, "slide0_" + std::to_string(s.width));
  const int32_t top = (s.height - s.width * 3 / 4) / 2;
  EXPECT_EQ(NonMarginPixels(d, top / 2, 0, s.width), 0) << "margin above the slide";
  EXPECT_EQ(NonMarginPixels(d, s.height - top / 2, 0, s.width), 0) << "margin below";
  EXPECT_GT(NonMarginPixels(d, top + 4, 0, s.width), s.width / 8) << "the slide's top row";
  EXPECT_GT(NonMarginPixels(d, s.height / 2, 0, s.width), s.width / 8) << "the slide's middle";

  // The picture fits the window: scrolling down goes to the next slide, up to the previous.
  ASSERT_EQ(d.controller.ScrollByPad(kScrollDown, kViewOwnStep), kOk);
  EXPECT_EQ(d.CurrentSlide(), 1u);
  ASSERT_EQ(d.controller.ScrollByPad(kScrollUp, kViewOwnStep), kOk);
  EXPECT_EQ(d.CurrentSlide(), 0u);
  ASSERT_EQ(d.controller.ScrollByPad(kScrollUp, kViewOwnStep), kOk);
  EXPECT_EQ(d.CurrentSlide(), 0u) << "nothing before the first slide";
  // Keys: kinds 1 and 3 forward, 0 and 2 back.
  ASSERT_EQ(d.controller.MoveCaret(1, 0), kOk);
  ASSERT_EQ(d.controller.MoveCaret(3, 0), kOk);
  EXPECT_EQ(d.CurrentSlide(), 2u);
  ASSERT_EQ(d.controller.MoveCaret(0, 0), kOk);
  EXPECT_EQ(d.CurrentSlide(), 1u);
  // The selection follows the slide shown.
  DPresSelection selection;
  ASSERT_EQ(d.Model()->GetSelection(&selection), kOk);
  EXPECT_EQ(selection.anchor_slide, 1);
  EXPECT_EQ(selection.active_slide, 1);
  // The last slide: down does nothing; page down reports the end.
  ASSERT_EQ(d.controller.GoToSlide(28), kOk);
  ASSERT_EQ(d.controller.ScrollByPad(kScrollDown, kViewOwnStep), kOk);
  ASSERT_EQ(d.controller.MoveCaret(1, 0), kOk);
  EXPECT_EQ(d.CurrentSlide(), 28u);
  uint8_t at_end = 0;
  ASSERT_EQ(view->PageDown(&at_end, 0), kOk);
  EXPECT_EQ(at_end, 1);
  ASSERT_EQ(d.controller.GoToSlide(27), kOk);
  ASSERT_EQ(view->PageDown(&at_end, 0), kOk);
  EXPECT_EQ(at_end, 0);
  EXPECT_EQ(d.CurrentSlide(), 28u);
  EXPECT_EQ(d.controller.GoToSlide(29), kDocErrNoDocument) << "past the last slide";

  // The same slide at the same size is not rendered again.
  const uint32_t renders = view->GetRenderCount();
  ASSERT_EQ(d.controller.Refresh(), kOk);
  EXPECT_EQ(view->GetRenderCount(), renders);
  EXPECT_EQ(view->SetBounds(QRect{0, 0, 0, 10}), lnViewErrInvalidParam);
}

TEST_P(SlideViewOnScreens, EveryZoomLevelScrollsAndPansWithinTheSlide) {
  const ScreenSize s = GetParam();
  const auto source = viewtest::SlideshowCorpus() / "37625.ppt";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  Document d(s.width, s.height, s.dpi);
  d.UseCopyOf(source);
  ASSERT_EQ(d.Open(), kOk);
  ASSERT_EQ(d.controller.GoToSlide(3), kOk);
  for (int32_t zoom : {500, 750, 1000, 1500, 2000, 3000, 0}) {
    SCOPED_TRACE(zoom);
    ASSERT_EQ(d.screen.manager.SetZoom(zoom, 0), kOk);
    ASSERT_EQ(d.controller.Refresh(), kOk);
    DPresSlideView* view = SlideView(d);
    int32_t fit_width = 0, fit_height = 0;
    ASSERT_EQ(d.screen.manager.GetFitSize(&fit_width, &fit_height), kOk);
    EXPECT_EQ(view->GetPictureWidth(), fit_width);
    EXPECT_EQ(view->GetPictureHeight(), fit_height);
    EXPECT_TRUE(view->IsRendered());
    ASSERT_EQ(d.controller.Paint(QRect{0, 0, s.width, s.height}), kOk);
    const int32_t limit_x = std::max(0, fit_width - s.width);
    const int32_t limit_y = std::max(0, fit_height - s.height);
    if (limit_y == 0) {
      // The slide is no taller than the window: a step down is the next slide.
      ASSERT_EQ(d.controller.ScrollByPad(kScrollDown, kViewOwnStep), kOk);
      EXPECT_EQ(d.CurrentSlide(), 4u);
      ASSERT_EQ(d.controller.ScrollByPad(kScrollUp, kViewOwnStep), kOk);
      EXPECT_EQ(d.CurrentSlide(), 3u);
      continue;
    }
    // Steps of 6 pixels down to the slide's bottom, then the next slide from its top.
    // (The offsets stay from the zoom before: a larger picture keeps them.)
    const int32_t y_start = view->GetScrollY();
    ASSERT_EQ(d.controller.ScrollByPad(kScrollDown, kViewOwnStep), kOk);
    EXPECT_EQ(view->GetScrollY(), std::min(y_start + 6, limit_y));
    int steps = 0;
    while (view->GetScrollY() < limit_y && steps++ < 2000) {
      ASSERT_EQ(d.controller.ScrollByPad(kScrollDown, kViewOwnStep), kOk);
    }
    EXPECT_EQ(view->GetScrollY(), limit_y);
    EXPECT_EQ(d.CurrentSlide(), 3u);
    ASSERT_EQ(d.controller.ScrollByPad(kScrollDown, kViewOwnStep), kOk);
    EXPECT_EQ(d.CurrentSlide(), 4u);
    EXPECT_EQ(view->GetScrollY(), 0);
    // Up at the top: the previous slide, scrolled to its bottom.
    ASSERT_EQ(d.controller.ScrollByPad(kScrollUp, kViewOwnStep), kOk);
    EXPECT_EQ(d.CurrentSlide(), 3u);
    EXPECT_EQ(view->GetScrollY(), limit_y);
    // Right and left stay within the slide.
    for (int i = 0; i < 1000 && view->GetScrollX() < limit_x; ++i) {
      ASSERT_EQ(d.controller.ScrollByPad(kScrollRight, kViewOwnStep), kOk);
    }
    EXPECT_EQ(view->GetScrollX(), limit_x);
    ASSERT_EQ(d.controller.ScrollByPad(kScrollRight, kViewOwnStep), kOk);
    EXPECT_EQ(view->GetScrollX(), limit_x);
    // The stylus drags the picture: moving up and left shows more of the bottom right... and
    // back; a move that would pass the top left is not taken.
    const int32_t x0 = view->GetScrollX(), y0 = view->GetScrollY();
    uint8_t handled = 0;
    ASSERT_EQ(d.controller.PointerDown(0, 0, 0, {100, 100}, &handled), kOk);
    EXPECT_EQ(handled, 1);
    ASSERT_EQ(d.controller.PointerMove(0, 0, 0, {110, 130}, &handled), kOk);
    EXPECT_EQ(view->GetScrollX(), x0 - 10);
    EXPECT_EQ(view->GetScrollY(), y0 - 30);
    ASSERT_EQ(d.controller.PointerUp(0, 0, 0, {110, 130}, &handled), kOk);
    ASSERT_EQ(d.controller.PointerMove(0, 0, 0, {0, 0}, &handled), kOk);
    EXPECT_EQ(view->GetScrollY(), y0 - 30) << "no drag after the pointer is up";
    ASSERT_EQ(d.controller.PointerDown(0, 0, 0, {0, 0}, &handled), kOk);
    ASSERT_EQ(d.controller.PointerMove(0, 0, 0, {0, 100000}, &handled), kOk);
    EXPECT_EQ(view->GetScrollY(), y0 - 30) << "not past the top";
    EXPECT_EQ(handled, 0) << "outside the view";
    ASSERT_EQ(d.controller.PointerUp(0, 0, 0, {0, 0}, &handled), kOk);
    ASSERT_EQ(d.controller.Paint(QRect{0, 0, s.width, s.height}), kOk);
    Snapshot(d, s.width, s.height, "zoom" + std::to_string(zoom) + "_" + std::to_string(s.width));
    EXPECT_GT(NonMarginPixels(d, s.height / 2, 0, s.width), s.width / 8);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, SlideViewOnScreens,
                         ::testing::Values(ScreenSize{480, 640, 192}, ScreenSize{240, 320, 96}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace slides
