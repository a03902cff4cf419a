// libFuzzer target of the page engine: the input is a page's content, wrapped in a one-page
// PDF with a simple font, a Type 0 font, an image and a form in its resources; the page is
// laid out, read for word wrap and rendered through the page canvases into a screen-sized
// window canvas.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/Host.h"
#include "pdf/reader/tests/PDFContentTestSupport.h"
#include "pdf/viewer/DPDFInterpreter.h"
#include "pdf/viewer/DPageCanvasMgr.h"
#include "pdf/viewer/tests/ScreenCanvas.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"

namespace {

const char kResources[] =
    "<< /Font << /F1 << /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 40 "
    "/Widths [250 300 350 400 450 500 550 600 650] >> /F2 << /Subtype /Type0 /BaseFont /X "
    "/Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 /W [1 [500 600]] >>] >> "
    ">> /XObject << /I1 5 0 R /X1 6 0 R >> >>";

struct Screen : pdftest::ScreenCanvas {
  Screen() : target(NewCanvas()) {}
  ~Screen() { target->Release(); }
  platformlib::DCanvasWin32* target;
};

class Canvases : public TestClassFactory {
 public:
  explicit Canvases(Screen* screen) : screen_(screen) {}
  QRESULT CreateCanvas(ICanvas** canvas, uint32_t kind, const QRect* bounds) override {
    auto* made = new platformlib::DCanvasWin32();
    *canvas = made;
    return made->Init(static_cast<int32_t>(kind), bounds, screen_->fonts, screen_->window);
  }

 private:
  Screen* screen_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static Screen screen;
  std::string content(reinterpret_cast<const char*>(data), size);
  std::string pdf = pdftest::OnePagePdf(
      content, kResources,
      {pdftest::StreamBody("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                           "/BitsPerComponent 8 /ColorSpace /DeviceGray",
                           "\x01\x02\x03\x04"),
       pdftest::StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 g")});
  pdftest::ContentFixture fixture(pdf);
  if (fixture.OpenResult() != 0) return 0;
  pdf::DPDFInterpreter engine;
  if (engine.Init(fixture.opened->document, screen.view, 144, &fixture.opened->registry) != 0) {
    return 0;
  }
  Canvases factory(&screen);
  pdf::DPageCanvasMgr manager;
  manager.Init(&factory, &fixture.opened->registry, 0, &engine);
  pdf::PDFViewKey wrap{1, pdf::kViewModeWordWrap, 100, 160, 200, 280, 10, 20, 480};
  pdf::DPageLayoutInfo* layout = nullptr;
  engine.LayoutPage(&wrap, &layout);
  pdf::PDFViewKey key{1, pdf::kViewModePage, 100, 0, 0, 0, 0, 0, 0};
  QRect visible{0, 0, 480, 640};
  QPoint origin{0, 0};
  manager.DrawView(&key, screen.target, &visible, &origin);
  key.zoom = 50;
  manager.DrawView(&key, screen.target, &visible, &origin);
  return 0;
}
