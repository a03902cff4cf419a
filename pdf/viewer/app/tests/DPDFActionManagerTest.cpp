// The controller and its page pane over the page engine: page requests, zooms and their
// viewport, the grey margin, scrolling at the page's edges and dragging with the pen, on a
// bitmap canvas of the main view's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "common/VFile.h"
#include "pdf/viewer/DPDFActionManager.h"
#include "pdf/viewer/DPageLayoutPane.h"
#include "pdf/viewer/IPageEngine.h"
#include "pdf/viewer/PDFViewerErrors.h"
#include "pdf/viewer/app/tests/FoliosetTestSupport.h"
#include "pdf/viewer/tests/ViewerTestSupport.h"

namespace {

using foliotest::Palette;

constexpr int32_t kPaneWidth = 480;
constexpr int32_t kPaneHeight = 536;

// Page 1: 300 x 800 points (600 x 1600 pixels at 100%), page 2: 100 x 100, page 3: 600 x 800.
std::string MixedSizesPdf() {
  const int sizes[][2] = {{300, 800}, {100, 100}, {600, 800}};
  return pdftest::BuildFlatTreePdf(
      3,
      [&](int i) {
        return "/MediaBox [0 0 " + std::to_string(sizes[i][0]) + " " + std::to_string(sizes[i][1]) + "]";
      },
      [&](int i) {
        std::string w = std::to_string(sizes[i][0]);
        std::string half = std::to_string(sizes[i][1] / 2);
        return foliotest::Rgb(Palette()[i].top) + " 0 " + half + " " + w + " " + half + " re f " +
               foliotest::Rgb(Palette()[i].bottom) + " 0 0 " + w + " " + half + " re f";
      });
}

// The controller over a bitmap canvas of the pane's size, on a PDF the test makes.
class PaneRig : public ::testing::Test {
 protected:
  void Build(int32_t width, int32_t height, const std::string& pdf) {
    env_ = std::make_unique<viewertest::EngineEnvironment>();
    factory_ = std::make_unique<viewertest::CanvasFactory>(env_->fonts, env_->window);
    window_ = env_->NewCanvas(width, height);
    file_ = std::make_unique<pdftest::TempFile>("pages.pdf", pdf);
    std::u16string path = host::DevicePath(file_->Path().string());
    ASSERT_EQ(0u, source_.SetPath(path.c_str()));
    QRect bounds{0, 0, width, height};
    ASSERT_EQ(0u, manager_.Init(&bounds, window_, factory_.get(), &registry_, 144));
  }

  void Open() {
    ASSERT_EQ(0u, manager_.OpenDocument(&source_));
    ASSERT_EQ(0u, manager_.CreatePane());
    ASSERT_EQ(0u, manager_.GoToPage(1));
    ASSERT_NE(nullptr, manager_.Pane());
  }

  uint32_t Pixel(int32_t x, int32_t y) {
    QColor colour{};
    EXPECT_EQ(0u, window_->GetPixel(x, y, &colour));
    return static_cast<uint32_t>(colour.red) << 16 | colour.green << 8 | colour.blue;
  }
  bool Near(int32_t x, int32_t y, uint32_t expected) {
    uint32_t got = Pixel(x, y);
    for (int shift : {16, 8, 0}) {
      if (std::abs(static_cast<int>((got >> shift) & 255) - static_cast<int>((expected >> shift) & 255)) > 12) {
        return false;
      }
    }
    return true;
  }
  pdf::DPageLayoutPane* Pane() { return manager_.Pane(); }

  std::unique_ptr<viewertest::EngineEnvironment> env_;
  std::unique_ptr<viewertest::CanvasFactory> factory_;
  ICanvas* window_ = nullptr;
  std::unique_ptr<pdftest::TempFile> file_;
  VFile source_;
  DListenerRegistry registry_;
  pdf::DPDFActionManager manager_;
};

class ActionManagerTest : public PaneRig {
 protected:
  void SetUp() override { Build(kPaneWidth, kPaneHeight, MixedSizesPdf()); }
};

TEST_F(ActionManagerTest, PagesOutsideTheDocumentAreRefused) {
  uint16_t count = 0;
  EXPECT_EQ(pdfViewerErrNoDocument, manager_.GetPageCount(&count));
  EXPECT_EQ(pdfViewerErrNoDocument, manager_.GoToPage(1));
  Open();
  ASSERT_EQ(0u, manager_.GetPageCount(&count));
  EXPECT_EQ(3, count);
  EXPECT_EQ(pdfViewerErrPageOutOfRange, manager_.GoToPage(0));
  EXPECT_EQ(pdfViewerErrPageOutOfRange, manager_.GoToPage(4));
  EXPECT_EQ(1u, Pane()->Key().page) << "no message was sent";
  EXPECT_EQ(0u, manager_.GoToPage(3));
  EXPECT_EQ(3u, Pane()->Key().page);
  EXPECT_EQ(0u, manager_.CloseDocument());
  EXPECT_EQ(nullptr, manager_.Pane());
  EXPECT_EQ(pdfViewerErrNoDocument, manager_.GoToPage(1));
}

// Zooming keeps the page point at the visible area's top-left corner.
TEST_F(ActionManagerTest, ZoomKeepsTheTopLeftPoint) {
  Open();
  ASSERT_EQ(0u, manager_.Zoom(100));
  ASSERT_EQ(0u, manager_.SetScrollPosition(60, 300));
  ASSERT_EQ(0u, manager_.Paint());
  ASSERT_EQ(0u, manager_.Zoom(200));
  EXPECT_EQ(200u, Pane()->Key().zoom);
  int32_t x = 0;
  int32_t y = 0;
  ASSERT_EQ(0u, manager_.GetScrollPosition(&x, &y));
  EXPECT_EQ(120, x);
  EXPECT_EQ(600, y);
  EXPECT_EQ(0u, manager_.Zoom(200)) << "the zoom in force again: nothing to do";
  EXPECT_EQ(200u, manager_.PageZoom());
}

// A page smaller than the pane is centred and framed by grey bands.
TEST_F(ActionManagerTest, ASmallPageIsCentredBetweenGreyBands) {
  Open();
  ASSERT_EQ(0u, manager_.GoToPage(2));
  ASSERT_EQ(0u, manager_.Zoom(100));
  EXPECT_EQ(140, Pane()->Origin().x);
  EXPECT_EQ(168, Pane()->Origin().y);
  ASSERT_EQ(0u, manager_.Paint());
  EXPECT_TRUE(Near(10, 10, foliotest::kMarginGrey));
  EXPECT_TRUE(Near(138, 268, foliotest::kMarginGrey));
  EXPECT_TRUE(Near(240, 200, Palette()[1].top)) << std::hex << Pixel(240, 200);
  EXPECT_TRUE(Near(240, 340, Palette()[1].bottom)) << std::hex << Pixel(240, 340);
  EXPECT_TRUE(Near(342, 268, foliotest::kMarginGrey));
  EXPECT_TRUE(Near(240, 530, foliotest::kMarginGrey));
}

// Scrolled to the right and bottom edges, a larger page shows a 5-pixel grey band beyond.
TEST_F(ActionManagerTest, ALargePageEndsInAMarginBand) {
  Open();
  ASSERT_EQ(0u, manager_.Zoom(100));
  ASSERT_EQ(0u, manager_.SetScrollPosition(4000000, 4000000));
  int32_t x = 0;
  int32_t y = 0;
  manager_.GetScrollPosition(&x, &y);
  EXPECT_EQ(600 + 5 - kPaneWidth, x);
  EXPECT_EQ(1600 + 5 - kPaneHeight, y);
  ASSERT_EQ(0u, manager_.Paint());
  EXPECT_TRUE(Near(470, 300, Palette()[0].bottom));
  EXPECT_TRUE(Near(477, 300, foliotest::kMarginGrey)) << std::hex << Pixel(477, 300);
  EXPECT_TRUE(Near(240, 525, Palette()[0].bottom));
  EXPECT_TRUE(Near(240, 533, foliotest::kMarginGrey)) << std::hex << Pixel(240, 533);
}

// With fit width chosen, turning to a page of another size fits that page.
TEST_F(ActionManagerTest, FittingFollowsThePageSize) {
  Open();
  ASSERT_EQ(0u, manager_.ZoomToWidth());
  EXPECT_EQ(0u, manager_.PageZoom());
  EXPECT_EQ(80u, Pane()->Key().zoom);  // 480 of 600
  ASSERT_EQ(0u, manager_.GoToPage(3));
  EXPECT_EQ(40u, Pane()->Key().zoom);  // of 1200
  ASSERT_EQ(0u, manager_.GoToPage(2));
  EXPECT_EQ(240u, Pane()->Key().zoom);  // of 200
  ASSERT_EQ(0u, manager_.ZoomToScreen());
  EXPECT_EQ(240u, Pane()->Key().zoom);  // 200 x 200: the width decides
  ASSERT_EQ(0u, manager_.GoToPage(1));
  EXPECT_EQ(33u, Pane()->Key().zoom);  // 536 of 1600
  ASSERT_EQ(0u, manager_.Zoom(50));
  ASSERT_EQ(0u, manager_.GoToPage(3));
  EXPECT_EQ(50u, Pane()->Key().zoom) << "a chosen zoom stays";
}

TEST_F(ActionManagerTest, ScrollingAnswersAtThePageEdges) {
  Open();
  ASSERT_EQ(0u, manager_.Zoom(100));
  ASSERT_EQ(0u, manager_.Paint());  // the viewer scrolls what it has drawn
  Pane()->SetScrollMode(2);
  EXPECT_EQ(pdfViewerErrAtPageEdge, manager_.Scroll(pdf::kScrollUp, 0x7FFF7FFF));
  EXPECT_EQ(pdfViewerErrAtPageEdge, manager_.Scroll(pdf::kScrollLeft, 0x7FFF7FFF));
  EXPECT_EQ(0u, manager_.Scroll(pdf::kScrollDown, 0x7FFF7FFF));
  EXPECT_EQ(0u, manager_.Scroll(pdf::kScrollRight, 0x7FFF7FFF));
  int32_t x = 0;
  int32_t y = 0;
  manager_.GetScrollPosition(&x, &y);
  EXPECT_EQ(6, x);
  EXPECT_EQ(6, y);
  EXPECT_EQ(0u, manager_.Scroll(pdf::kScrollUp, 0x7FFF7FFF));
  EXPECT_EQ(pdfViewerErrAtPageEdge, manager_.Scroll(pdf::kScrollUp, 0x7FFF7FFF)) << "at the top now";
  ASSERT_EQ(0u, manager_.SetScrollPosition(0, 4000000));
  EXPECT_EQ(pdfViewerErrAtPageEdge, manager_.Scroll(pdf::kScrollDown, 0x7FFF7FFF));
  manager_.GetScrollPosition(&x, &y);
  EXPECT_EQ(1600 + 5 - kPaneHeight, y) << "the view stays at the edge";
  // a page that fits the pane's height answers at once
  ASSERT_EQ(0u, manager_.ZoomToScreen());
  EXPECT_EQ(pdfViewerErrAtPageEdge, manager_.Scroll(pdf::kScrollDown, 0x7FFF7FFF));
}

TEST_F(ActionManagerTest, ThePenDragsOnlyWhatIsLargerThanThePane) {
  Open();
  ASSERT_EQ(0u, manager_.Zoom(100));
  uint8_t handled = 0;
  QPoint outside{100, kPaneHeight};
  ASSERT_EQ(0u, manager_.OnPenDown(0, 0, 0, &outside, &handled));
  EXPECT_EQ(0, handled) << "a pen-down outside the pane";
  QPoint start{200, 400};
  ASSERT_EQ(0u, manager_.OnPenDown(0, 0, 0, &start, &handled));
  EXPECT_EQ(1, handled);
  QPoint moved{150, 100};
  handled = 0;
  ASSERT_EQ(0u, manager_.OnPenMove(0, 0, 0, &moved, &handled));
  EXPECT_EQ(1, handled);
  // the origin goes to the pane's edge (5 pixels), then the page scrolls by the rest
  int32_t x = 0;
  int32_t y = 0;
  manager_.GetScrollPosition(&x, &y);
  EXPECT_EQ(0, Pane()->Origin().x);
  EXPECT_EQ(0, Pane()->Origin().y);
  QPoint further{100, 0};
  ASSERT_EQ(0u, manager_.OnPenMove(0, 0, 0, &further, &handled));
  manager_.GetScrollPosition(&x, &y);
  EXPECT_EQ(50, x);
  EXPECT_EQ(100, y);
  handled = 0;
  ASSERT_EQ(0u, manager_.OnPenUp(0, 0, 0, &further, &handled));
  EXPECT_EQ(1, handled);
  // page 2 at 100% fits on both axes: the drag is taken but changes nothing
  ASSERT_EQ(0u, manager_.GoToPage(2));
  QRect visible = Pane()->Visible();
  QPoint origin = Pane()->Origin();
  ASSERT_EQ(0u, manager_.OnPenDown(0, 0, 0, &start, &handled));
  handled = 0;
  ASSERT_EQ(0u, manager_.OnPenMove(0, 0, 0, &moved, &handled));
  EXPECT_EQ(1, handled);
  EXPECT_EQ(visible.x, Pane()->Visible().x);
  EXPECT_EQ(visible.y, Pane()->Visible().y);
  EXPECT_EQ(origin.x, Pane()->Origin().x);
  EXPECT_EQ(origin.y, Pane()->Origin().y);
}

// Word wrap takes the width and thresholds, then the sizes of each zoom; repeating a request
// changes nothing; page view comes back with zero values.
TEST_F(ActionManagerTest, WordWrapAndPageViewRequests) {
  Open();
  ASSERT_EQ(0u, manager_.SetWordWrapView(470, 360, 480, 0, 0, 0));
  EXPECT_EQ(pdf::kViewModeWordWrap, manager_.GetViewMode());
  EXPECT_EQ(pdf::kViewModeWordWrap, Pane()->Key().mode);
  EXPECT_EQ(470u, Pane()->Key().width);
  EXPECT_EQ(360u, Pane()->Key().small_threshold);
  EXPECT_EQ(480u, Pane()->Key().large_threshold);
  EXPECT_EQ(0u, Pane()->GetScrollMode());
  Pane()->SetScrollMode(2);
  EXPECT_EQ(0u, manager_.SetWordWrapView(470, 360, 480, 0, 0, 0));
  EXPECT_EQ(2u, Pane()->GetScrollMode()) << "the same view again sent nothing";
  ASSERT_EQ(0u, manager_.WordWrapZoom(300, 340, 380));
  EXPECT_EQ(340u, Pane()->Key().normal_size);
  EXPECT_EQ(0u, manager_.WordWrapZoom(300, 340, 380));
  ASSERT_EQ(0u, manager_.Paint());
  ASSERT_EQ(0u, manager_.SetPageView());
  EXPECT_EQ(pdf::kViewModePage, Pane()->Key().mode);
  EXPECT_EQ(1u, Pane()->GetScrollMode());
  EXPECT_EQ(0u, manager_.GetLastView().normal_size);
}

// Fit width on the default screen's pane and on the 240 x 320 screen's: the whole page shows.
struct PaneSize {
  int32_t width;
  int32_t height;
};

std::string PaneName(const ::testing::TestParamInfo<PaneSize>& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

class FitWidthTest : public PaneRig, public ::testing::WithParamInterface<PaneSize> {
 protected:
  // Page 1: 100 x 100 points; page 2: 300 x 800; page 3: a 306 x 396 media box under a crop
  // box twice its size; page 4: 300 x 800 filled in a device space named in its resources.
  // Each page is its two colours from edge to edge of its media box.
  void SetUp() override {
    const int sizes[][2] = {{100, 100}, {300, 800}, {306, 396}, {300, 800}};
    Build(GetParam().width, GetParam().height,
          pdftest::BuildFlatTreePdf(
              4,
              [&](int i) {
                std::string box = "/MediaBox [0 0 " + std::to_string(sizes[i][0]) + " " +
                                  std::to_string(sizes[i][1]) + "]";
                if (i == 2) return box + " /CropBox [0 0 612 792]";
                if (i == 3) return box + " /Resources << /ColorSpace << /CSp /DeviceRGB >> >>";
                return box;
              },
              [&](int i) {
                std::string w = std::to_string(sizes[i][0]);
                std::string half = std::to_string(sizes[i][1] / 2);
                std::string top = foliotest::Rgb(Palette()[i].top);
                std::string bottom = foliotest::Rgb(Palette()[i].bottom);
                if (i == 3) {  // "r g b rg" as "/CSp cs r g b sc"
                  top = "/CSp cs " + top.substr(0, top.size() - 2) + "sc";
                  bottom = "/CSp cs " + bottom.substr(0, bottom.size() - 2) + "sc";
                }
                return top + " 0 " + half + " " + w + " " + half + " re f " + bottom + " 0 0 " + w + " " +
                       half + " re f";
              }));
    Open();
    ASSERT_EQ(0u, manager_.ZoomToWidth());
  }
  int32_t Width() const { return GetParam().width; }
};

// A page narrower than half the pane is drawn above 100 %: its paths reach its far corner.
TEST_P(FitWidthTest, ASmallPageIsDrawnWholeAboveFullSize) {
  EXPECT_EQ(static_cast<uint32_t>(Width() * 100 / 200), Pane()->Key().zoom);
  ASSERT_EQ(0u, manager_.Paint());
  QPoint origin = Pane()->Origin();
  int32_t far = Width() - 10;
  EXPECT_TRUE(Near(origin.x + far, origin.y + far, Palette()[0].bottom)) << std::hex << Pixel(origin.x + far, origin.y + far);
  EXPECT_TRUE(Near(origin.x + far, origin.y + 10, Palette()[0].top)) << std::hex << Pixel(origin.x + far, origin.y + 10);
}

// A page as wide as the pane starts at its left edge: its right edge is on the pane too.
TEST_P(FitWidthTest, APageAsWideAsThePaneIsShownWhole) {
  ASSERT_EQ(0u, manager_.GoToPage(2));
  EXPECT_EQ(0, Pane()->Origin().x);
  ASSERT_EQ(0u, manager_.Paint());
  EXPECT_TRUE(Near(2, 40, Palette()[1].top)) << std::hex << Pixel(2, 40);
  EXPECT_TRUE(Near(Width() - 3, 40, Palette()[1].top)) << std::hex << Pixel(Width() - 3, 40);
}

// A crop box larger than the media box: the page is the media box, fitted to the pane.
TEST_P(FitWidthTest, ACropBoxIsCutToTheMediaBox) {
  ASSERT_EQ(0u, manager_.GoToPage(3));
  EXPECT_EQ(static_cast<uint32_t>(Width() * 100 / 612), Pane()->Key().zoom);
  ASSERT_EQ(0u, manager_.Paint());
  QPoint origin = Pane()->Origin();
  EXPECT_TRUE(Near(Width() - 10, origin.y + 10, Palette()[2].top)) << std::hex << Pixel(Width() - 10, origin.y + 10);
}

// A fill colour in a device space named in the page's resources is that colour.
TEST_P(FitWidthTest, ANamedDeviceSpaceFillsInItsColour) {
  ASSERT_EQ(0u, manager_.GoToPage(4));
  ASSERT_EQ(0u, manager_.Paint());
  EXPECT_TRUE(Near(Width() / 2, 40, Palette()[3].top)) << std::hex << Pixel(Width() / 2, 40);
}

// Pages with what cannot be loaded: text before any font, a font the resources lack, a font
// entry that is no font, content whose first piece does not decode.  Each page is filled in
// its colour after that part; the page is drawn, without a result code, filled.
class UnloadableTest : public PaneRig, public ::testing::WithParamInterface<PaneSize> {
 protected:
  void SetUp() override {
    const std::string fill = foliotest::Rgb(Palette()[1].top) + " 0 0 300 800 re f";
    const std::string broken = "<< /Length 25 /Filter /FlateDecode >>\nstream\nthis is not deflated data\nendstream";
    auto good = [](const std::string& text) {
      return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
    };
    const std::string box = "/Type /Page /Parent 2 0 R /MediaBox [0 0 300 800]";
    Build(GetParam().width, GetParam().height,
          pdftest::BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R] /Count 4 >>",
                             "<< " + box + " /Contents 4 0 R >>", good("BT 10 10 Td (abc) Tj ET " + fill),
                             "<< " + box + " /Contents 6 0 R >>", good("BT /F9 12 Tf 10 10 Td (abc) Tj ET " + fill),
                             "<< " + box + " /Resources << /Font << /F1 5 >> >> /Contents 8 0 R >>",
                             good("BT /F1 12 Tf 10 10 Td (abc) Tj ET " + fill),
                             "<< " + box + " /Contents [10 0 R 11 0 R] >>", broken, good(fill)},
                            "/Size 12"));
    Open();
    ASSERT_EQ(0u, manager_.ZoomToWidth());
  }
};

TEST_P(UnloadableTest, ThePageGoesOnWithoutWhatCannotBeLoaded) {
  for (uint16_t page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    ASSERT_EQ(0u, manager_.GoToPage(page));
    EXPECT_EQ(0u, manager_.Paint());
    EXPECT_TRUE(Near(GetParam().width / 2, 60, Palette()[1].top)) << std::hex << Pixel(GetParam().width / 2, 60);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, UnloadableTest,
                         ::testing::Values(PaneSize{kPaneWidth, kPaneHeight}, PaneSize{240, 268}),
                         PaneName);

INSTANTIATE_TEST_SUITE_P(Screens, FitWidthTest,
                         ::testing::Values(PaneSize{kPaneWidth, kPaneHeight}, PaneSize{240, 268}),
                         PaneName);

}  // namespace
