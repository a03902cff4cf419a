// The program's canvas manager over the platform library's canvases and fonts, on a window of
// the default screen (480 x 640 at 192 dpi) and of the small one (240 x 320 at 96 dpi): fit
// zoom, layout metrics, fonts scaled by resolution and zoom, window drawing deferred into the
// dirty rectangle, the fixed colours, the slide-marker bitmap and the calls refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/IQrnFontManager.h"
#include "common/VString.h"
#include "common/tests/TestFiles.h"
#include "frame/ScreenDpi.h"
#include "host/Host.h"
#include "host/resources/Resources.h"
#include "platformlib/DPlatformLibFactory.h"
#include "slides/app/DWinCanvasManager.h"
#include "slides/app/DWinPlatformExtender.h"
#include "slides/app/DWinResourceManager.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {
namespace {

void SetText(VString* text, const char* ascii) {
  for (const char* p = ascii; *p != 0; p++) text->AppendNarrowChar(*p, 3);
  text->ConvertTo(kVStringUtf16LE);
}

// A visible window at the screen's top left.
HWND NewWindow(int32_t width, int32_t height) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"LanternsetCanvasScreen";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"LanternsetCanvasScreen", u"Lanternset", WS_POPUP | WS_VISIBLE, 0,
                         0, width, height, nullptr, nullptr, nullptr, nullptr);
}

// A host window of a screen's size, the platform library's factory, the program's resources
// and an initialised canvas manager over them.
class Screen {
 public:
  Screen(int32_t width, int32_t height, uint32_t dpi) : folder_("slides_canvas") {
    setenv("PENWICK_RUNTIME_DIR", folder_.path().c_str(), 1);
    setenv("PENWICK_DPI", std::to_string(dpi).c_str(), 1);
    window_ = NewWindow(width, height);
    module_ = host::resources::LoadResourceModule(QRN_PROGRAM_DIR "/Lanternset.res");
    resources_ = std::make_unique<DWinResourceManager>(window_, module_);
    manager.SetClassFactory(&factory_);
    status = manager.Init(resources_.get(), QRect{0, 0, width, height}, window_);
  }
  ~Screen() {
    if (window_ != nullptr) DestroyWindow(window_);
    if (module_ != nullptr) host::resources::CloseResourceModule(module_);
    unsetenv("PENWICK_DPI");
  }

  DWinResourceManager& resources() { return *resources_; }
  bool HasResources() const { return module_ != nullptr; }
  HWND window() const { return window_; }

  // The colour of a pixel of a canvas.
  QColor Pixel(uint32_t selector, int32_t x, int32_t y) {
    QColor c{};
    manager.Canvas(selector)->GetPixel(x, y, &c);
    return c;
  }

 private:
  testfiles::TempFolder folder_;
  HWND window_ = nullptr;
  HMODULE module_ = nullptr;
  platformlib::DPlatformLibFactory factory_;
  std::unique_ptr<DWinResourceManager> resources_;

 public:
  DWinCanvasManager manager;
  QRESULT status = 0;
};

// A 5-6-5 surface keeps the top bits of each channel.
void ExpectNear(const QColor& got, int red, int green, int blue, const std::string& what) {
  EXPECT_NEAR(got.red, red, 8) << what;
  EXPECT_NEAR(got.green, green, 8) << what;
  EXPECT_NEAR(got.blue, blue, 8) << what;
}

struct ScreenCase {
  int32_t width, height;
  uint32_t dpi;
  int32_t fit_zoom, slide_width, slide_height;
};

const ScreenCase kScreens[] = {
    {480, 640, 192, 750, 480, 360},
    {240, 320, 96, 375, 240, 180},
};

TEST(WinCanvasManager, ScreensFitZoomMetricsAndFonts) {
  for (const ScreenCase& c : kScreens) {
    Screen screen(c.width, c.height, c.dpi);
    ASSERT_EQ(screen.status, kOk) << c.width;
    DWinCanvasManager& m = screen.manager;
    // The window's device measured as the frame does: whole millimetres make a 192-dpi
    // screen 640 pixels high read as 191.
    uint32_t measured = 0;
    ASSERT_EQ(GetScreenDpi(screen.window(), nullptr, &measured), kOk);
    EXPECT_EQ(m.Dpi(), measured);
    EXPECT_NEAR(m.Dpi(), c.dpi, 1);
    EXPECT_EQ(m.GetBufferWidth(), c.width);
    EXPECT_EQ(m.GetBufferHeight(), c.height);
    // Before any zoom: 1000 and the 640 x 480 slide.
    EXPECT_EQ(m.Zoom(), 1000);
    EXPECT_EQ(m.FitMode(), 1);
    ASSERT_EQ(m.SetZoom(0, 0), kOk);
    EXPECT_EQ(m.Zoom(), c.fit_zoom);
    EXPECT_EQ(m.SlideWidth(), c.slide_width);
    EXPECT_EQ(m.SlideHeight(), c.slide_height);
    int32_t fw = 0, fh = 0;
    ASSERT_EQ(m.GetFitSize(&fw, &fh), kOk);
    EXPECT_EQ(fw, c.slide_width);
    EXPECT_EQ(fh, c.slide_height);

    ASSERT_EQ(m.InitLayoutMetrics(c.width, c.height), kOk);
    DCanvasLayoutMetrics g = m.Metrics();
    EXPECT_EQ(g.valid, 1);
    EXPECT_EQ(g.scrollStepX, 6);
    EXPECT_EQ(g.scrollStepY, 6);
    EXPECT_EQ(g.width, c.width - 15);
    EXPECT_EQ(g.margin, 2);
    ASSERT_GT(g.charWidth, 0);
    ASSERT_GT(g.lineHeight, 0);
    // The page scale raised by a tenth over the base's.
    int32_t n = (c.width - 15 - 4) / g.charWidth;
    EXPECT_EQ(g.pageScale, n * 12240 / (45 * (c.width - 15)) * 110 / 100) << c.width;
    EXPECT_EQ(g.twipsPerPixel, 12240 / (c.width - 15));

    // The request: the font number as the family, style 1, pixels by resolution and zoom.
    DFontSpec asked{};
    uint16_t ascent = 0, descent = 0, cell = 0;
    uint8_t available = 0;
    ASSERT_EQ(m.Canvas(1)->GetFontPoints(&asked, &ascent, &descent, &cell, &available), kOk);
    EXPECT_EQ(asked.family, 2u);
    EXPECT_EQ(asked.size, uint32_t(MulDiv(10, int(m.Dpi()), 72) * c.fit_zoom / 1000)) << c.width;
    EXPECT_EQ(asked.bold, 0);
    EXPECT_EQ(g.lineHeight, cell);
    ASSERT_EQ(m.SetFont(3, 10, 3, 0), kOk);
    ASSERT_EQ(m.Canvas(0)->GetFontPoints(&asked, nullptr, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(asked.family, 3u);
    EXPECT_EQ(asked.bold, 1);
    EXPECT_EQ(asked.italic, 1);
    int32_t encoding = 0;
    ASSERT_EQ(m.GetTextEncoding(&encoding), kOk);
    EXPECT_EQ(encoding, 1);
  }
}

TEST(WinCanvasManager, ZoomAndResizeTable) {
  struct Case {
    QRect view;
    int32_t zoom;
    uint8_t keep_fit;
    QRect resized;  // empty: no resize
    int32_t expect_zoom;
    uint8_t fit;
    int32_t slide_width, slide_height, fit_width, fit_height;
  };
  const Case cases[] = {
      // Narrower than 4:3: fitted by the width; 240 x 320 gives 375 and a 240 x 180 slide.
      {{0, 0, 240, 320}, 0, 0, {}, 375, 1, 240, 180, 240, 180},
      {{0, 0, 480, 640}, 0, 0, {}, 750, 1, 480, 360, 480, 360},
      // Wider than 4:3: fitted by the height.
      {{0, 0, 480, 240}, 0, 0, {}, 500, 1, 320, 240, 320, 240},
      {{0, 0, 640, 480}, 0, 0, {}, 1000, 1, 640, 480, 640, 480},
      // A zoom of its own leaves fit mode unless asked to keep it.
      {{0, 0, 480, 640}, 1500, 0, {}, 1500, 0, 960, 720, 960, 720},
      {{0, 0, 480, 640}, 500, 1, {}, 500, 1, 320, 240, 320, 240},
      // In fit mode a resize scales the slide: both twice as large.
      {{0, 0, 240, 320}, 0, 0, {0, 0, 480, 640}, 375, 1, 480, 360, 480, 360},
      // Only the width changes: by one and a half.
      {{0, 0, 240, 320}, 0, 0, {0, 0, 360, 320}, 375, 1, 360, 270, 360, 270},
      // Both change: the ratio nearer 1 (height 1.25 against width 2) serves.
      {{0, 0, 240, 320}, 0, 0, {0, 0, 480, 400}, 375, 1, 300, 225, 300, 225},
      // Out of fit mode a resize keeps the slide.
      {{0, 0, 240, 320}, 1000, 0, {0, 0, 480, 640}, 1000, 0, 640, 480, 640, 480},
  };
  for (const Case& c : cases) {
    Screen screen(c.view.width, c.view.height, 96);
    ASSERT_EQ(screen.status, kOk);
    DWinCanvasManager& m = screen.manager;
    ASSERT_EQ(m.SetZoom(c.zoom, c.keep_fit), kOk);
    if (c.resized.width != 0) {
      ASSERT_EQ(m.Resize(c.resized), kOk);
      EXPECT_EQ(m.GetBufferWidth(), c.resized.width);
      EXPECT_EQ(m.GetBufferHeight(), c.resized.height);
    }
    std::string what = std::to_string(c.view.width) + "x" + std::to_string(c.view.height) +
                       " zoom " + std::to_string(c.zoom) + " to " +
                       std::to_string(c.resized.width);
    EXPECT_EQ(m.Zoom(), c.expect_zoom) << what;
    EXPECT_EQ(m.FitMode(), c.fit) << what;
    EXPECT_EQ(m.SlideWidth(), c.slide_width) << what;
    EXPECT_EQ(m.SlideHeight(), c.slide_height) << what;
    int32_t fw = 0, fh = 0;
    ASSERT_EQ(m.GetFitSize(&fw, &fh), kOk);
    EXPECT_EQ(fw, c.fit_width) << what;
    EXPECT_EQ(fh, c.fit_height) << what;
  }
}

TEST(WinCanvasManager, WindowDrawingWaitsForThePaint) {
  for (const ScreenCase& c : kScreens) {
    Screen screen(c.width, c.height, c.dpi);
    ASSERT_EQ(screen.status, kOk);
    DWinCanvasManager& m = screen.manager;
    ASSERT_EQ(m.SetFont(2, 10, 0, 0), kOk);
    ASSERT_EQ(m.FillRectWhite(0, QRect{0, 0, c.width, c.height}), kOk);
    ASSERT_EQ(m.FillRectWhite(1, QRect{0, 0, c.width, c.height}), kOk);
    ASSERT_EQ(m.SetFillColour(0x0000FF00), kOk);  // red
    m.SetDirectDrawing(0);
    // Between paints the window is left as it is and the dirty rectangle grows.
    ASSERT_EQ(m.FillRect(0, QRect{10, 10, 20, 20}), kOk);
    ExpectNear(screen.Pixel(0, 15, 15), 255, 255, 255, "deferred fill");
    EXPECT_EQ(m.DirtyRect().x, 10);
    EXPECT_EQ(m.DirtyRect().width, 20);
    ASSERT_EQ(m.DrawLine(0, {50, 60}, {70, 60}), kOk);
    ExpectNear(screen.Pixel(0, 60, 60), 255, 255, 255, "deferred line");
    VString word;
    SetText(&word, "Word");
    ASSERT_EQ(m.DrawText(0, word, 0, 4, 100, 100), kOk);
    ASSERT_EQ(m.CopyRect(1, 0, QRect{0, 0, 8, 8}, {5, 200}), kOk);
    const QRect& d = m.DirtyRect();
    EXPECT_EQ(d.x, 5);
    EXPECT_EQ(d.y, 10);
    EXPECT_GT(d.x + d.width, 100);  // the text's cells
    EXPECT_EQ(d.y + d.height, 208);
    // The buffer is drawn on at any time.
    ASSERT_EQ(m.FillRect(1, QRect{10, 10, 20, 20}), kOk);
    ExpectNear(screen.Pixel(1, 15, 15), 255, 0, 0, "buffer fill");
    // With direct drawing the window is drawn on; the dirty rectangle is the window's to clear.
    m.ClearDirtyRect();
    m.SetDirectDrawing(1);
    ASSERT_EQ(m.CopyRect(1, 0, QRect{10, 10, 20, 20}, {40, 40}), kOk);
    ExpectNear(screen.Pixel(0, 45, 45), 255, 0, 0, "direct copy");
    ASSERT_EQ(m.FillRect(0, QRect{100, 10, 20, 20}), kOk);
    ExpectNear(screen.Pixel(0, 105, 15), 255, 0, 0, "direct fill");
    EXPECT_EQ(m.DirtyRect().width, 0);
  }
}

TEST(WinCanvasManager, FixedColoursAndSelectedText) {
  Screen screen(480, 640, 192);
  ASSERT_EQ(screen.status, kOk);
  DWinCanvasManager& m = screen.manager;
  ASSERT_EQ(m.FillSelectionRect(1, QRect{0, 0, 10, 10}), kOk);
  ExpectNear(screen.Pixel(1, 5, 5), 113, 125, 167, "selection");
  // The selection colour has become the fill colour.
  ASSERT_EQ(m.FillRect(1, QRect{20, 0, 10, 10}), kOk);
  ExpectNear(screen.Pixel(1, 25, 5), 113, 125, 167, "after selection");
  // White leaves the canvas's own colour as it was.
  QColor green{0, 0, 255, 0};
  ASSERT_EQ(m.Canvas(1)->SetForeColor(&green), kOk);
  ASSERT_EQ(m.FillRectWhite(1, QRect{40, 0, 10, 10}), kOk);
  ExpectNear(screen.Pixel(1, 45, 5), 255, 255, 255, "white");
  QColor kept{};
  ASSERT_EQ(m.Canvas(1)->GetForeColor(&kept), kOk);
  EXPECT_EQ(kept.green, 255);
  EXPECT_EQ(kept.red, 0);
  ASSERT_EQ(m.FillRectBlack(1, QRect{0, 100, 200, 60}), kOk);
  ExpectNear(screen.Pixel(1, 5, 105), 0, 0, 0, "black");
  // Selected text is white whatever the text colour.
  ASSERT_EQ(m.SetTextColour(0), kOk);
  ASSERT_EQ(m.SetFont(2, 10, 1, 1), kOk);
  VString w;
  SetText(&w, "WWW");
  ASSERT_EQ(m.DrawText(1, w, 0, 3, 4, 104), kOk);
  int white = 0;
  for (int y = 104; y < 150; y++) {
    for (int x = 4; x < 120; x++) {
      QColor p = screen.Pixel(1, x, y);
      if (p.red > 200 && p.green > 200 && p.blue > 200) white++;
    }
  }
  EXPECT_GT(white, 20);
  ASSERT_EQ(m.FillRectWhite(1, QRect{300, 300, 10, 10}), kOk);
  ASSERT_EQ(m.SetFillColour(0x0000FF00), kOk);  // red
  ASSERT_EQ(m.FrameRect(1, QRect{300, 300, 10, 10}), kOk);
  ExpectNear(screen.Pixel(1, 300, 305), 255, 0, 0, "frame");
  ExpectNear(screen.Pixel(1, 305, 305), 255, 255, 255, "inside the frame");
}

TEST(WinCanvasManager, SlideMarkerBitmapByZoomClass) {
  Screen screen(480, 640, 192);
  ASSERT_EQ(screen.status, kOk);
  if (!screen.HasResources()) GTEST_SKIP() << "Lanternset.res is not built";
  DWinCanvasManager& m = screen.manager;
  for (uint32_t zoom_class : {0u, 1u, 2u}) {
    screen.resources().SetZoomClass(zoom_class);
    int32_t w = -1, h = -1;
    ASSERT_EQ(m.GetBitmapSize(1, &w, &h), kOk);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
  }
  int32_t w = -1, h = -1;
  ASSERT_EQ(m.GetBitmapSize(2, &w, &h), kOk);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  ASSERT_EQ(m.FillRectWhite(1, QRect{0, 0, 64, 64}), kOk);
  ASSERT_EQ(m.DrawBitmap(1, 1, {20, 20}), kOk);
  int drawn = 0;
  for (int y = 20; y < 36; y++) {
    for (int x = 20; x < 36; x++) {
      QColor p = screen.Pixel(1, x, y);
      if (p.red < 200 || p.green < 200 || p.blue < 200) drawn++;
    }
  }
  EXPECT_GT(drawn, 0);
  ExpectNear(screen.Pixel(1, 40, 40), 255, 255, 255, "beside the bitmap");
  // Aimed at the window between paints it only marks its box.
  m.SetDirectDrawing(0);
  ASSERT_EQ(m.DrawBitmap(0, 1, {100, 50}), kOk);
  EXPECT_EQ(m.DirtyRect().x, 100);
  EXPECT_EQ(m.DirtyRect().width, 16);
}

TEST(WinCanvasManager, CanvasesAndFontManagerHandedOut) {
  Screen screen(240, 320, 96);
  ASSERT_EQ(screen.status, kOk);
  DWinCanvasManager& m = screen.manager;
  ICanvas* canvas = nullptr;
  ASSERT_EQ(m.GetCanvas(&canvas, 1, 0, 0), kOk);
  EXPECT_EQ(canvas, m.Canvas(0));
  canvas->Release();
  ASSERT_EQ(m.GetCanvas(&canvas, 0, 30, 20), kOk);
  ASSERT_NE(canvas, nullptr);
  QRect bounds{};
  ASSERT_EQ(canvas->GetBounds(&bounds), kOk);
  EXPECT_EQ(bounds.width, 30);
  EXPECT_EQ(bounds.height, 20);
  int32_t kind = -1;
  ASSERT_EQ(canvas->GetKind(&kind), kOk);
  EXPECT_EQ(kind, kCanvasBitmap);
  canvas->Release();
  IQrnFontManager* fonts = nullptr;
  ASSERT_EQ(m.GetFontManager(&fonts), kOk);
  ASSERT_NE(fonts, nullptr);
  fonts->Release();
  EXPECT_EQ(m.Reserved(), kOk);
  // A resized buffer keeps the font.
  ASSERT_EQ(m.SetFont(2, 12, 0, 0), kOk);
  int32_t before = 0, after = 0, descent = 0;
  ASSERT_EQ(m.GetFontMetrics(&before, &descent), kOk);
  ASSERT_EQ(m.SetBufferSize(300, 100), kOk);
  EXPECT_EQ(m.GetBufferWidth(), 300);
  ASSERT_EQ(m.GetFontMetrics(&after, &descent), kOk);
  EXPECT_EQ(after, before);
  QRect clip{1, 2, 50, 40}, got{};
  ASSERT_EQ(m.SetClipRect(1, clip), kOk);
  ASSERT_EQ(m.GetClipRect(1, &got), kOk);
  EXPECT_EQ(got.width, 50);
}

TEST(WinCanvasManager, RefusedCalls) {
  DWinCanvasManager bare;
  DWinResourceManager resources(nullptr, nullptr);
  QRect view{0, 0, 240, 320};
  VString w;
  SetText(&w, "W");
  int32_t a = 0, b = 0;
  QRect r{};
  struct Case {
    const char* what;
    QRESULT got, expected;
  };
  const Case before_init[] = {
      {"init without resources", bare.Init(nullptr, view, nullptr), generalErrInvalidParameter},
      {"init without a factory",
       bare.Init(&resources, view, nullptr),
       generalErrNULLPointer},
      {"bitmap size without resources", bare.GetBitmapSize(1, &a, &b), lnResourcesErrInvalidParam},
      {"font without canvases", bare.SetFont(2, 10, 0, 0), generalErrInvalidParameter},
      {"metrics without canvases", bare.GetFontMetrics(&a, &b), generalErrInvalidParameter},
      {"measure without canvases", bare.MeasureChar(w, 0, &a), generalErrInvalidParameter},
      {"fill without canvases", bare.FillRect(1, QRect{0, 0, 1, 1}), generalErrInvalidParameter},
      {"text without canvases", bare.DrawText(0, w, 0, 1, 0, 0), generalErrInvalidParameter},
      {"buffer size without canvases", bare.SetBufferSize(10, 10), generalErrInvalidParameter},
      {"resize without canvases", bare.Resize(view), generalErrInvalidParameter},
      {"font manager before any", bare.GetFontManager(nullptr), generalErrInvalidParameter},
      {"negative zoom", bare.SetZoom(-5, 0), generalErrInvalidParameter},
  };
  for (const Case& c : before_init) EXPECT_EQ(c.got, c.expected) << c.what;

  Screen screen(240, 320, 96);
  ASSERT_EQ(screen.status, kOk);
  DWinCanvasManager& m = screen.manager;
  ASSERT_EQ(m.SetFont(2, 10, 0, 0), kOk);
  const Case after_init[] = {
      {"selector 2", m.FillRect(2, QRect{0, 0, 1, 1}), generalErrInvalidParameter},
      {"clip of selector 7", m.GetClipRect(7, &r), generalErrInvalidParameter},
      {"copy from selector 3", m.CopyRect(3, 1, QRect{0, 0, 1, 1}, {0, 0}),
       generalErrInvalidParameter},
      {"text past its end", m.DrawText(1, w, 0, 2, 0, 0), generalErrInvalidParameter},
      {"text from past its end", m.DrawText(1, w, 2, 0, 0, 0), generalErrInvalidParameter},
      {"text count wrapping", m.DrawText(1, w, 1, 0xFFFFFFFF, 0, 0), generalErrInvalidParameter},
      {"measure past the end", m.MeasureChar(w, 1, &a), generalErrInvalidParameter},
      {"no metrics out", m.GetFontMetrics(nullptr, &b), generalErrInvalidParameter},
      {"empty buffer", m.SetBufferSize(0, 10), generalErrInvalidParameter},
      {"empty view", m.Resize(QRect{0, 0, 0, 0}), generalErrInvalidParameter},
      {"huge font", m.SetFont(2, 0x80000000u, 0, 0), generalErrInvalidParameter},
      {"huge zoomed font", (m.SetZoom(0x7FFFFFFF, 0), m.SetFont(2, 72, 0, 0)),
       generalErrInvalidParameter},
      {"empty new canvas", m.GetCanvas(nullptr, 0, 0, 0), generalErrInvalidParameter},
      {"no fit out", m.GetFitSize(nullptr, &b), generalErrInvalidParameter},
  };
  for (const Case& c : after_init) EXPECT_EQ(c.got, c.expected) << c.what;
  ICanvas* canvas = nullptr;
  EXPECT_EQ(m.GetCanvas(&canvas, 0, -3, 4), generalErrInvalidParameter);
  EXPECT_EQ(canvas, nullptr);
}

// The platform binding hands its factory to the canvas manager, or no factory when the
// library is missing, so that the canvases are made by the library the program loaded.
TEST(WinCanvasManager, TheBindingHandsOverTheLibrarysFactory) {
  setenv("PENWICK_PROGRAM_DIR", QRN_PROGRAM_DIR, 0);
  std::string program = getenv("PENWICK_PROGRAM_DIR");
  DWinResourceManager resources(nullptr, nullptr);
  HWND window = NewWindow(240, 320);
  {
    testfiles::TempFolder empty("slides_nolib");
    setenv("PENWICK_PROGRAM_DIR", empty.path().c_str(), 1);
    DWinCanvasManager canvases;
    DWinPlatformExtender* extender = new DWinPlatformExtender();
    EXPECT_EQ(extender->Init(nullptr, &resources, &canvases, nullptr, nullptr, nullptr),
              0x0737000Cu);
    setenv("PENWICK_PROGRAM_DIR", program.c_str(), 1);
    EXPECT_EQ(canvases.Init(&resources, QRect{0, 0, 240, 320}, window), generalErrNULLPointer);
    EXPECT_EQ(extender->Release(), 0u);
  }
  auto canvases = std::make_unique<DWinCanvasManager>();
  DWinPlatformExtender* extender = new DWinPlatformExtender();
  ASSERT_EQ(extender->Init(nullptr, &resources, canvases.get(), nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(canvases->Init(&resources, QRect{0, 0, 240, 320}, window), kOk);
  EXPECT_EQ(canvases->SetFont(2, 10, 0, 0), kOk);
  // The canvases go before the library that made them.
  canvases.reset();
  EXPECT_EQ(extender->Release(), 0u);
  DestroyWindow(window);
}

}  // namespace
}  // namespace slides
