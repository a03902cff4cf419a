// IGlyphCanvas: what the glyph cache asks of a canvas: on the private glyph canvas it selects
// a font by list index, measures, clears and draws one character and reads pixel rows back;
// on a bitmap canvas it reads and writes the rows it blends into.
#pragma once

#include <cstdint>
#include <new>

#include "common/GeneralErrors.h"
#include "common/ResultCode.h"
#include "common/Utilities.h"

namespace platformlib {

struct GlyphFace;

class IGlyphCanvas {
 public:
  virtual ~IGlyphCanvas() {}
  virtual QRESULT GetBounds(QRect* bounds) = 0;
  // The clip rectangle in device pixels; blending stays inside it as the system's text output
  // does (its region reaches one pixel past the rectangle's right and bottom edges).
  virtual QRESULT GetClipRect(QRect* clip) = 0;
  // Font index of the font list, size in points, style and width scale; the drawing state's
  // request stays.
  virtual QRESULT SelectGlyphFont(const GlyphFace& face) = 0;
  // The system's advance of the character in the selected font, in pixels.
  virtual QRESULT MeasureCharPlain(WCHAR character, int32_t* width) = 0;
  // Solid white over the rectangle (device pixels).
  virtual QRESULT FillWhite(const QRect& rect) = 0;
  // Black text output of the one character at a device point, baseline alignment.
  virtual QRESULT DrawGlyphBlack(WCHAR character, QPoint point) = 0;
  // Pixel rows of a bitmap canvas: count is cut to the bitmap's width - x and written back.
  virtual QRESULT ReadPixels(int32_t row, int32_t x, uint32_t* count, QColor* pixels) = 0;
  virtual QRESULT WritePixels(int32_t row, int32_t x, uint32_t count, const QColor* pixels) = 0;
  // The red channel of a pixel row, cut as ReadPixels cuts it: the coverage of black text on
  // white.  A canvas that holds its pixels reads them without the colour records.
  virtual QRESULT ReadRedChannel(int32_t row, int32_t x, uint32_t* count, uint8_t* red) {
    if (count == nullptr || red == nullptr) return generalErrInvalidParameter;
    QColor* pixels = new (std::nothrow) QColor[*count > 0 ? *count : 1];
    if (pixels == nullptr) return generalErrMemoryError;
    QRESULT result = ReadPixels(row, x, count, pixels);
    if (result == 0) {
      for (uint32_t i = 0; i < *count; ++i) red[i] = pixels[i].red;
    }
    delete[] pixels;
    return result;
  }
};

}  // namespace platformlib
