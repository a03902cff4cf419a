// libFuzzer target of the content generator and the page wrapper: the input is read as a
// page's text items, as the interpreter would leave them: each a position, size, font, font
// height, colour and text, where bytes below 32 stand for bullets, dashes and other
// characters the rules look at.  The page is generated and wrapped at three widths and sizes.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/VString.h"
#include "host/Host.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/viewer/DPageLayoutInfo.h"
#include "pdf/viewer/Reflow.h"
#include "pdf/viewer/tests/ScreenCanvas.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"

namespace {

struct Screen : pdftest::ScreenCanvas {
  Screen() {
    // Widths from the font metrics: the smoothed path renders every new glyph into the glyph
    // cache, which the inputs' many sizes and characters would keep missing.
    view->SetSmoothText(0);
    const char16_t* names[] = {u"Helvetica", u"Times-Roman", u"Courier", u"helvetica"};
    for (int i = 0; i < 4; ++i) {
      faces[i].name = new VString();
      faces[i].name->SetWideZ(names[i], kVStringUtf16LE);
      faces[i].pitch = i == 2 ? pdf::DPDFFont::kPitchFixed : 0;
      faces[i].bold = i == 3;
    }
  }
  pdf::DPDFFont faces[4];
};

// Characters the rules single out: bullets, symbol bullets, dashes, list punctuation.
const char16_t kSpecial[32] = {1,    2,    45,   127,  149,  150,  151,  173,  183,  8208, 8210,
                               8211, 8212, 8213, 8226, 8227, 8259, 8718, 8729, 9656, 9702, 134,
                               135,  153,  167,  169,  174,  182,  u'(', u')', u'.', 0xFB01};

int16_t Word(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 12)) return 0;
  static Screen screen;
  auto* layout = new pdf::DPageLayoutInfo();
  if (layout->Init() != 0) {
    layout->Release();
    return 0;
  }
  layout->SetExtent(-32768, -32768, 65536, 65536);
  // Item: x, y, width (16 bits each), height, font and colour, font height, text length, text.
  size_t at = 0;
  while (at + 10 <= size) {
    const uint8_t* p = data + at;
    int32_t x = Word(p), y = Word(p + 2), width = Word(p + 4);
    int32_t height = p[6];
    uint8_t flags = p[7];
    int32_t font_height = p[8] * 10;
    size_t length = p[9] % 48;
    at += 10;
    if (at + length > size) length = size - at;
    char16_t text[48];
    for (size_t i = 0; i < length; ++i) {
      uint8_t b = data[at + i];
      text[i] = b < 32 ? kSpecial[b] : static_cast<char16_t>(b);
    }
    at += length;
    QColor color = (flags & 4) != 0 ? QColor{0, 255, 255, 255} : QColor{0, 0, 0, 0};
    pdf::DPDFTextStyle style{font_height, 0.0f, 0.0f, flags >> 3, color,
                             (flags & 64) != 0 ? 10.0f : 0.0f, 1.0f};
    layout->AddSourceText(text, static_cast<uint32_t>(length), x, y, width, height,
                          &screen.faces[flags & 3], &style);
  }
  pdf::DPageWordWrap wrap;
  wrap.Init(screen.view, data[0] % 2 == 0 ? 144 : 72, nullptr);
  const uint32_t widths[] = {480, 240, 7};
  const uint32_t zooms[] = {100, 150, 50};
  for (int i = 0; i < 3; ++i) {
    uint32_t z = zooms[i];
    pdf::PDFViewKey key{1, pdf::kViewModeWordWrap, z, 300 * z / 100, 340 * z / 100,
                        380 * z / 100, 360, 480, widths[i]};
    wrap.WrapPage(layout, &key);
  }
  layout->Release();
  return 0;
}
