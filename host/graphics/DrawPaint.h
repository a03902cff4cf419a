// What the drawing calls paint with: a pen's or brush's colours in the target's format, laid
// on row spans of a context under its clip with a raster operation.
#pragma once

#include <algorithm>

#include "host/graphics/GdiObjects.h"

namespace host {

// Coordinates far outside any surface are held to this range, so that sums of them, of sizes
// and of the context's origin stay inside an int.
constexpr int64_t kCoordLimit = int64_t{1} << 30;
inline int ClampCoord(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, -kCoordLimit, kCoordLimit));
}
inline int ClampCoord(double v) {
  return static_cast<int>(std::clamp<double>(v, -double(kCoordLimit), double(kCoordLimit)));
}
// The rows of a context's surface in the context's coordinates: first .. last - 1.
inline void SurfaceRows(const DcObject& dc, const Surface& s, int64_t* first, int64_t* last) {
  *first = -static_cast<int64_t>(dc.origin.y);
  *last = static_cast<int64_t>(s.height) - dc.origin.y;
}

// A solid colour or a pattern, already in the surface's format, aligned to the context.
struct Paint {
  bool solid = true;
  uint32_t value = 0;
  int width = 0;
  int height = 0;
  int org_x = 0;  // surface position of the pattern's first pixel
  int org_y = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int sx, int sy) const {
    if (solid) return value;
    int px = (sx - org_x) % width;
    int py = (sy - org_y) % height;
    if (px < 0) px += width;
    if (py < 0) py += height;
    return pixels[static_cast<size_t>(py) * width + px];
  }
};

Paint SolidPaint(const Surface& surface, COLORREF color);
// A brush in a context: pattern brushes take the brush origin, monochrome patterns the text and
// background colours.
Paint BrushPaint(const DcObject& dc, const Surface& surface, const BrushObject& brush);

// The ternary operation that does what a binary one (R2_...) does to pattern and destination.
uint8_t Rop3FromRop2(int rop2);
// A ternary raster operation (its truth-table byte) on raw pixel bits.
uint32_t ApplyRop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d);
inline bool RopUsesSource(uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }
inline bool RopUsesPattern(uint8_t code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }
inline bool RopUsesDest(uint8_t code) { return ((code >> 1) & 0x55) != (code & 0x55); }

// Combines n pixels of one format in place: dst = op(p, src[i], dst[i]); src may be null for
// operations without a source.  The common operations run as plain loops.
template <class T>
void RopRow(T* dst, const T* src, int n, uint8_t code, uint32_t p, uint32_t mask) {
  switch (code) {
    case 0xCC: for (int i = 0; i < n; ++i) dst[i] = src[i]; return;
    case 0x88: for (int i = 0; i < n; ++i) dst[i] &= src[i]; return;
    case 0xEE: for (int i = 0; i < n; ++i) dst[i] |= src[i]; return;
    case 0x66: for (int i = 0; i < n; ++i) dst[i] ^= src[i]; return;
    case 0x55: for (int i = 0; i < n; ++i) dst[i] = static_cast<T>(~dst[i] & mask); return;
    case 0x5A: for (int i = 0; i < n; ++i) dst[i] = static_cast<T>((dst[i] ^ p) & mask); return;
    case 0xA0: for (int i = 0; i < n; ++i) dst[i] = static_cast<T>(dst[i] & p); return;
    case 0xFA: for (int i = 0; i < n; ++i) dst[i] = static_cast<T>((dst[i] | p) & mask); return;
    default: break;
  }
  for (int i = 0; i < n; ++i) {
    dst[i] = static_cast<T>(ApplyRop3(code, p, src != nullptr ? src[i] : 0, dst[i]) & mask);
  }
}

// Paints x0 .. x1 - 1 of row y (context coordinates) under the context's clip.
void PaintSpan(DcObject& dc, Surface& surface, int y, int x0, int x1, const Paint& paint,
               uint8_t code);
// Paints one pixel (context coordinates) under the clip.
void PaintPixel(DcObject& dc, Surface& surface, int x, int y, const Paint& paint, uint8_t code);

}  // namespace host

namespace host {

// The pen a context strokes with, ready to paint; none for the null pen.
struct Stroke {
  bool visible = false;
  bool wide = false;  // width above 1: round caps and joins, no dashes
  int width = 1;
  UINT style = PS_SOLID;
  Paint pen;
  Paint gap;          // the background colour for the gaps of an opaque dashed line
  bool opaque_gaps = false;
  uint8_t code = 0xF0;
};
Stroke PenStroke(const DcObject& dc, const Surface& surface);

// Draws a path of points through the pen; closed adds the edge back to the first point.
// One-pixel pens leave out the last point of an open path, as LineTo does.
void StrokePath(DcObject& dc, Surface& surface, const Stroke& stroke, const POINT* points,
                int count, bool closed);

}  // namespace host
