// Raster operations and the span and pixel painters every drawing call ends in, and the
// module's internal pixel calls for the text and imaging code.
#include "host/graphics/DrawPaint.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

// Runs fn(left, right) over the parts of x0 .. x1 - 1 of surface row sy inside the clip.
template <class Fn>
void ForClipped(DcObject& dc, int sy, int sx0, int sx1, Fn fn) {
  // Each rectangle is cut and painted separately, so a pixel covered by two of them would get fn
  // twice, and an inverting operation would undo itself there. An empty clip list calls fn not at
  // all.
  for (const RECT& r : dc.Clip()) {
    if (sy < r.top || sy >= r.bottom) continue;
    int left = std::max<int>(sx0, r.left);
    int right = std::min<int>(sx1, r.right);
    if (left < right) fn(left, right);
  }
}

// Takes surface coordinates, so callers add the context's origin first. Right and bottom edges are
// outside, as in ForClipped, which keeps single pixels and spans in agreement at a clip's border.
bool InClip(DcObject& dc, int sx, int sy) {
  for (const RECT& r : dc.Clip()) {
    if (sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom) return true;
  }
  return false;
}

}  // namespace

Paint SolidPaint(const Surface& surface, COLORREF color) {
  Paint paint;
  paint.value = surface.Encode(color);
  return paint;
}

Paint BrushPaint(const DcObject& dc, const Surface& surface, const BrushObject& brush) {
  if (brush.style != BS_PATTERN && brush.style != BS_DIBPATTERNPT && brush.style != BS_DIBPATTERN) {
    return SolidPaint(surface, brush.color);
  }
  Paint paint;
  paint.solid = false;
  paint.width = brush.pattern_width;
  paint.height = brush.pattern_height;
  // Paint::At works in surface coordinates, so both origins are added here. With a context origin
  // of 10 and a brush origin of 3, pattern column 0 falls on surface column 13; for a pattern 8
  // wide, surface column 12 gives -1 and wraps to column 7.
  paint.org_x = dc.origin.x + dc.state.brush_org.x;
  paint.org_y = dc.origin.y + dc.state.brush_org.y;
  paint.pixels.resize(brush.pattern.size());
  for (size_t i = 0; i < brush.pattern.size(); ++i) {
    COLORREF c = brush.pattern[i];
    // A set bit takes the background colour, a clear one the text colour. Both are read now, so
    // changing the context's colours later leaves an already built Paint as it was.
    if (brush.mono) c = brush.mono_bits[i] ? dc.state.bk_color : dc.state.text_color;
    paint.pixels[i] = surface.Encode(c);
  }
  return paint;
}

// Less one, an R2_ code is a four-entry truth table indexed by pattern * 2 + destination. Each
// entry is copied to both values of the source bit, so the result ignores the source. R2_XORPEN is
// 7, table 0110, which sets bits 1, 3, 4 and 6 and gives 0x5A; R2_COPYPEN is 13 and gives 0xF0.
uint8_t Rop3FromRop2(int rop2) {
  // Values outside the R2_ range take the nearest end: 0 acts as R2_BLACK, 20 as R2_WHITE.
  int table = std::clamp(rop2, static_cast<int>(R2_BLACK), static_cast<int>(R2_WHITE)) - 1;
  uint8_t code = 0;
  for (int i = 0; i < 8; ++i) {
    int p = (i >> 2) & 1, d = i & 1;
    if ((table >> ((p << 1) | d)) & 1) code |= static_cast<uint8_t>(1 << i);
  }
  return code;
}

// Works on all 32 bits at once, so inverting codes also set bits beyond the pixel's format;
// callers mask the result. The listed cases are shortcuts for what the loop below would compute.
uint32_t ApplyRop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  switch (code) {
    case 0x00: return 0;
    case 0xFF: return ~0u;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x33: return ~s;
    case 0x55: return ~d;
    case 0x5A: return p ^ d;
    case 0xC0: return p & s;
    case 0x44: return s & ~d;
    case 0x11: return ~(s | d);
    case 0xBB: return ~s | d;
    case 0xA0: return p & d;
    case 0xFA: return p | d;
    default: break;
  }
  uint32_t out = 0;
  // Bit i of the code covers the positions where p, s and d equal the bits 4, 2 and 1 of i. Code
  // 0xCA has bits 1, 3, 6 and 7 set, which adds up to d where p is 0 and s where p is 1.
  for (int i = 0; i < 8; ++i) {
    if (((code >> i) & 1) == 0) continue;
    out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return out;
}

namespace {

// Paints surface rows sy0 .. sy1 - 1, columns sx0 .. sx1 - 1, already cut to the surface and
// the clip.  The kind of fill is chosen once for the block; a pixel's result depends only on
// its position and its own old value, so blocks and rows may be painted in any order.
void PaintBlock(Surface& surface, int sy0, int sy1, int sx0, int sx1, const Paint& paint,
                uint8_t code) {
  // Callers pass plain intersections, which may come out reversed when a clip rectangle misses the
  // block. Leaving here keeps n positive for the size conversions and fills below.
  if (sy0 >= sy1 || sx0 >= sx1) return;
  const uint32_t mask = surface.PixelMask();
  const int n = sx1 - sx0;
  const int bits = surface.BitsPerPixel();
  const bool wide = surface.format == PixelFormat::Bgrx32;
  // Rows one after another in memory order, up or down.
  uint8_t* first = surface.Row(sy0);
  // In a bottom-up surface the next row down lies at a lower address, hence the negative step.
  const ptrdiff_t step = surface.top_down ? surface.stride : -ptrdiff_t{surface.stride};
  auto rows = [&](auto&& fn) {
    uint8_t* row = first;
    for (int sy = sy0; sy < sy1; ++sy, row += step) fn(row);
  };
  // These three codes ignore the old pixel, so one masked value can be written over the whole
  // block without reading it.
  if (paint.solid && (code == 0xF0 || code == 0x00 || code == 0xFF) && (bits == 16 || wide)) {
    const uint32_t v = (code == 0xF0 ? paint.value : (code == 0xFF ? ~0u : 0u)) & mask;
    if (bits == 16) {
      const auto value = static_cast<uint16_t>(v);
      // memset repeats a single byte, so it fits only values whose two bytes match, such as
      // 0x4242; 0x1234 has to be written in 16-bit units.
      if ((value >> 8) == (value & 0xFF)) {
        rows([&](uint8_t* row) { std::memset(row + 2 * sx0, value & 0xFF, size_t(n) * 2); });
      } else {
        rows([&](uint8_t* row) { std::fill_n(reinterpret_cast<uint16_t*>(row) + sx0, n, value); });
      }
    } else {
      rows([&](uint8_t* row) { std::fill_n(reinterpret_cast<uint32_t*>(row) + sx0, n, v); });
    }
    return;
  }
  if (paint.solid && bits == 16) {
    rows([&](uint8_t* row) {
      RopRow(reinterpret_cast<uint16_t*>(row) + sx0, static_cast<const uint16_t*>(nullptr), n,
             code, paint.value, mask);
    });
    return;
  }
  if (paint.solid && wide) {
    rows([&](uint8_t* row) {
      RopRow(reinterpret_cast<uint32_t*>(row) + sx0, static_cast<const uint32_t*>(nullptr), n,
             code, paint.value, mask);
    });
    return;
  }
  // Patterns, and solid paint in the remaining formats, go pixel by pixel. When the code ignores
  // the destination, the zero passed for it cannot change the result, so the read is skipped.
  const bool dest = RopUsesDest(code);
  for (int sy = sy0; sy < sy1; ++sy) {
    for (int sx = sx0; sx < sx1; ++sx) {
      uint32_t d = dest ? surface.Get(sx, sy) : 0;
      surface.Put(sx, sy, ApplyRop3(code, paint.At(sx, sy), 0, d) & mask);
    }
  }
}

}  // namespace

void PaintSpan(DcObject& dc, Surface& surface, int y, int x0, int x1, const Paint& paint,
               uint8_t code) {
  // Added in 64 bits, because a coordinate near the int limit plus the origin would overflow an
  // int.
  int64_t sy64 = static_cast<int64_t>(y) + dc.origin.y;
  if (sy64 < 0 || sy64 >= surface.height || x0 >= x1) return;
  int sy = static_cast<int>(sy64);
  // A span wholly off one side collapses to an empty range, which ForClipped drops. With origin 10
  // and width 100, columns -20 to 4 become 0 to 14.
  int sx0 = static_cast<int>(std::clamp<int64_t>(int64_t{x0} + dc.origin.x, 0, surface.width));
  int sx1 = static_cast<int>(std::clamp<int64_t>(int64_t{x1} + dc.origin.x, 0, surface.width));
  ForClipped(dc, sy, sx0, sx1, [&](int left, int right) {
    PaintBlock(surface, sy, sy + 1, left, right, paint, code);
  });
  surface.Touch();
}

void PaintPixel(DcObject& dc, Surface& surface, int x, int y, const Paint& paint, uint8_t code) {
  int64_t sx = int64_t{x} + dc.origin.x, sy = int64_t{y} + dc.origin.y;
  if (sx < 0 || sy < 0 || sx >= surface.width || sy >= surface.height) return;
  if (!InClip(dc, static_cast<int>(sx), static_cast<int>(sy))) return;
  uint32_t d = surface.Get(static_cast<int>(sx), static_cast<int>(sy));
  surface.Put(static_cast<int>(sx), static_cast<int>(sy),
              ApplyRop3(code, paint.At(static_cast<int>(sx), static_cast<int>(sy)), 0, d) &
                  surface.PixelMask());
  surface.Touch();
}

void DcPutPixel(DcObject& dc, int x, int y, COLORREF color, bool use_rop2) {
  Surface* surface = dc.Target();
  if (surface == nullptr) return;
  PaintPixel(dc, *surface, x, y, SolidPaint(*surface, color),
             use_rop2 ? Rop3FromRop2(dc.state.rop2) : 0xF0);
}

// Mixes over the existing colour and ignores the context's raster operation. Zero coverage leaves
// the pixel unread and unwritten.
void DcBlendPixel(DcObject& dc, int x, int y, COLORREF color, uint8_t coverage) {
  Surface* surface = dc.Target();
  if (surface == nullptr || coverage == 0) return;
  int64_t sx64 = int64_t{x} + dc.origin.x, sy64 = int64_t{y} + dc.origin.y;
  if (sx64 < 0 || sy64 < 0 || sx64 >= surface->width || sy64 >= surface->height) return;
  int sx = static_cast<int>(sx64), sy = static_cast<int>(sy64);
  if (!InClip(dc, sx, sy)) return;
  COLORREF under = surface->Decode(surface->Get(sx, sy));
  auto mix = [coverage](int a, int b) {
    // Adding 127 rounds to the nearest value. Coverage 255 yields b exactly; mixing 10 and 20 at
    // coverage 128 gives 3957 / 255 = 15.
    return (a * (255 - coverage) + b * coverage + 127) / 255;
  };
  COLORREF out = RGB(mix(GetRValue(under), GetRValue(color)), mix(GetGValue(under), GetGValue(color)),
                     mix(GetBValue(under), GetBValue(color)));
  surface->Put(sx, sy, surface->Encode(out));
  surface->Touch();
}

void DcFillSpan(DcObject& dc, int y, int x0, int x1, COLORREF color) {
  Surface* surface = dc.Target();
  if (surface == nullptr) return;
  PaintSpan(dc, *surface, y, x0, x1, SolidPaint(*surface, color), 0xF0);
}

void DcFillRect(DcObject& dc, const RECT& rect, const BrushObject* brush, DWORD rop) {
  Surface* surface = dc.Target();
  // The truth-table byte sits in bits 16 to 23 of the rop: PATCOPY, 0x00F00021, gives 0xF0.
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  if (surface == nullptr || rect.left >= rect.right || rect.top >= rect.bottom) return;
  // Without a brush, only operations that ignore the pattern can go on, such as DSTINVERT; the
  // default Paint's value then has no effect.
  if (brush == nullptr && RopUsesPattern(code)) return;
  Paint paint = brush != nullptr ? BrushPaint(dc, *surface, *brush) : Paint{};
  // The rectangle on the surface, then each clip rectangle's part of it.
  auto place = [](LONG v, LONG origin, int size) {
    return static_cast<int>(std::clamp<int64_t>(int64_t{v} + origin, 0, size));
  };
  const int sx0 = place(rect.left, dc.origin.x, surface->width);
  const int sx1 = place(rect.right, dc.origin.x, surface->width);
  const int sy0 = place(rect.top, dc.origin.y, surface->height);
  const int sy1 = place(rect.bottom, dc.origin.y, surface->height);
  if (sy0 >= sy1) return;
  for (const RECT& r : dc.Clip()) {
    // Passing whole rectangles rather than single rows lets PaintBlock choose its kind of fill
    // once for each clip rectangle. It also drops the empty intersections.
    PaintBlock(*surface, std::max<int>(sy0, r.top), std::min<int>(sy1, r.bottom),
               std::max<int>(sx0, r.left), std::min<int>(sx1, r.right), paint, code);
  }
  surface->Touch();
}

}  // namespace host

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  host::DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return CLR_INVALID;
  host::Surface* surface = context->Target();
  if (surface == nullptr) return CLR_INVALID;
  // The nearest colour the surface holds, copied onto the pixel when it lies on the surface
  // inside the clip; that colour is the answer.
  const uint32_t raw = surface->Encode(color & 0x00FFFFFF);
  // Writes the colour directly, whatever raster operation the context has selected.
  int64_t sx = int64_t{x} + context->origin.x, sy = int64_t{y} + context->origin.y;
  if (sx >= 0 && sy >= 0 && sx < surface->width && sy < surface->height &&
      host::InClip(*context, static_cast<int>(sx), static_cast<int>(sy))) {
    surface->Put(static_cast<int>(sx), static_cast<int>(sy), raw & surface->PixelMask());
    surface->Touch();
  }
  // Decoded from the encoded value, so the answer can differ from the colour asked for when the
  // format holds fewer bits per channel.
  return surface->Decode(raw);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  host::DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return CLR_INVALID;
  host::Surface* surface = context->Target();
  if (surface == nullptr) return CLR_INVALID;
  int64_t sx = int64_t{x} + context->origin.x, sy = int64_t{y} + context->origin.y;
  // Outside the clip the platform answers CLR_INVALID.
  if (sx < 0 || sy < 0 || sx >= surface->width || sy >= surface->height ||
      !host::InClip(*context, static_cast<int>(sx), static_cast<int>(sy))) {
    return CLR_INVALID;
  }
  return surface->Decode(surface->Get(static_cast<int>(sx), static_cast<int>(sy)));
}
