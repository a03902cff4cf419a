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
  // Coverage of a glyph row blended in the colour into count pixels of a bitmap row from x
  // (count cut as ReadPixels cuts it), only in columns clip_left .. clip_right (inclusive):
  // each pixel as DGlyphCache::BlendCoverage makes it, the others left as they are.
  virtual QRESULT BlendRow(int32_t row, int32_t x, uint32_t count, const uint8_t* coverage,
                           QColor colour, int64_t clip_left, int64_t clip_right);
  // The ink box of black text on white over rows 0 .. rows - 1 and columns 0 .. columns - 1,
  // each row cut as ReadRedChannel cuts it: the first and last rows and columns holding a pixel
  // whose red channel is not 255; width and height 0 when none does.
  virtual QRESULT FindInk(int32_t rows, int32_t columns, QRect* box) {
    if (box == nullptr) return generalErrInvalidParameter;
    *box = QRect{0, 0, 0, 0};
    if (rows <= 0 || columns <= 0) return 0;
    uint8_t* line = new (std::nothrow) uint8_t[static_cast<size_t>(columns)];
    if (line == nullptr) return generalErrMemoryError;
    int32_t top = -1, bottom = -1, leftmost = columns, rightmost = -1;
    QRESULT result = 0;
    for (int32_t y = 0; y < rows; ++y) {
      uint32_t count = static_cast<uint32_t>(columns);
      result = ReadRedChannel(y, 0, &count, line);
      if (result != 0) break;
      const int32_t limit = count < static_cast<uint32_t>(columns) ? static_cast<int32_t>(count)
                                                                   : columns;
      int32_t first = 0;
      while (first < limit && line[first] == 255) ++first;
      if (first == limit) continue;
      int32_t last = limit - 1;
      while (line[last] == 255) --last;
      if (top < 0) top = y;
      bottom = y;
      if (first < leftmost) leftmost = first;
      if (last > rightmost) rightmost = last;
    }
    delete[] line;
    if (result == 0 && top >= 0) {
      *box = QRect{leftmost, top, rightmost - leftmost + 1, bottom - top + 1};
    }
    return result;
  }
};

}  // namespace platformlib
