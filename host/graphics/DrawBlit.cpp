// Block transfers: BitBlt, StretchBlt, PatBlt, the transparent blits and drawing packed
// device-independent bitmaps, with ternary raster operations and the monochrome conversions.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/graphics/DrawPaint.h"

namespace host {
namespace {

// Copies pixels between surfaces with scaling, mirroring, a colour key and ternary raster
// operations. The public calls reduce their arguments to a Transfer, cut it to the source with
// CutToSource and pass it to Run, which draws it through the context's clip. Run takes the fastest
// way the formats allow: moving whole rows, combining whole rows, or going pixel by pixel through
// Converter. Operations that need no source go to DcFillRect instead. Source rectangles must lie
// on their surface before Run, because it reads the source without checking bounds.
struct Transfer {
  // Destination rectangle in context coordinates, normalised; source rectangle in surface
  // coordinates, normalised; mirroring when the signs of the sizes differed.
  RECT dst;
  RECT src;
  bool mirror_x = false;
  bool mirror_y = false;
  // Bits 16 to 23 of a raster operation; 0xCC is the plain source copy.
  uint8_t code = 0xCC;
  // White stands in for the background colour where the source is a packed bitmap and has no
  // context. It matters when a colour source goes to a monochrome target.
  COLORREF src_bk = RGB(255, 255, 255);
  bool keyed = false;  // skip source pixels of the key colour (TransparentBlt)
  uint32_t key = 0;     // in the source's format
};

RECT Normalised(int64_t x, int64_t y, int64_t width, int64_t height, bool* mirror_x,
                bool* mirror_y) {
  *mirror_x = width < 0;
  *mirror_y = height < 0;
  // A negative size extends to the left or upwards: x = 10 with width -4 becomes 6 to 10 and sets
  // mirror_x. The 64-bit sums hold before they are brought into RECT range.
  return RECT{ClampCoord(std::min(x, x + width)), ClampCoord(std::min(y, y + height)),
              ClampCoord(std::max(x, x + width)), ClampCoord(std::max(y, y + height))};
}

// What a raw source pixel becomes in the destination's format.
struct Converter {
  // References, so a Converter must not outlive the surfaces and context it was made from.
  const Surface& from;
  const Surface& to;
  const DcObject& dc;
  // Kept in raw form so that source pixels are compared without decoding each one.
  uint32_t bk_raw;   // the source context's background colour in the source format
  uint32_t mono0;    // a device monochrome source's 0 and 1 bits in the target format
  uint32_t mono1;
  bool same;

  Converter(const Surface& f, const Surface& t, const DcObject& d, COLORREF src_bk)
      : from(f), to(t), dc(d) {
    bk_raw = from.Encode(src_bk);
    // A 0 bit takes the text colour and a 1 bit the background colour of the target's context,
    // encoded once for the whole blit.
    mono0 = to.Encode(dc.state.text_color);
    mono1 = to.Encode(dc.state.bk_color);
    // Monochrome values are indexes into two colours, so equal formats count as the same only when
    // those colours agree too.
    same = from.format == to.format &&
           (from.format != PixelFormat::Mono1 ||
            (from.mono_colors[0] == to.mono_colors[0] && from.mono_colors[1] == to.mono_colors[1]));
  }
  uint32_t operator()(uint32_t raw) const {
    // The order of these tests matters: between monochrome surfaces with equal colours the bits
    // are copied as they are, and the context's colours come in only when the tables differ.
    if (same) return raw;
    if (to.format == PixelFormat::Mono1 && from.format != PixelFormat::Mono1) {
      // Colour to monochrome does not look for the nearest colour: background pixels become 1 and
      // the rest 0.
      return raw == bk_raw ? 1 : 0;
    }
    if (from.format == PixelFormat::Mono1 && from.device_mono) return (raw & 1) ? mono1 : mono0;
    return to.Encode(from.Decode(raw));
  }
};

// Maps destination offset i (0 .. dst_len - 1) to a source offset by pixel centres.  Lengths
// are spans of clamped coordinates (at most 2^31), so (2i + 1) x src_len stays below 2^63 and
// 64-bit arithmetic holds it; an unscaled axis maps straight through.
int MapOffset(int i, int dst_len, int src_len, bool mirror) {
  // Shrinking 4 source pixels to 2 gives (1 x 4) / 4 = 1 and (3 x 4) / 4 = 3; mirrored, these
  // become 2 and 0. Growing 2 to 4 gives 0, 0, 1, 1.
  int k = dst_len == src_len
              ? i
              : static_cast<int>(((2 * uint64_t(i) + 1) * uint64_t(src_len)) / (2 * uint64_t(dst_len)));
  return mirror ? src_len - 1 - k : k;
}

// Returns false only when the context has no surface to draw on. Empty rectangles succeed without
// drawing.
bool Run(DcObject& dc, const Surface& source, const Transfer& t) {
  Surface* target = dc.Target();
  if (target == nullptr) return false;
  int dst_w = t.dst.right - t.dst.left, dst_h = t.dst.bottom - t.dst.top;
  int src_w = t.src.right - t.src.left, src_h = t.src.bottom - t.src.top;
  if (dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0) return true;
  bool stretch = dst_w != src_w || dst_h != src_h;
  const BrushObject* brush = DcBrush(dc);
  // Without a brush an operation that needs the pattern draws nothing and still succeeds.
  if (brush == nullptr && RopUsesPattern(t.code)) return true;
  Paint paint = brush != nullptr ? BrushPaint(dc, *target, *brush) : Paint{};
  Converter convert(source, *target, dc, t.src_bk);
  uint32_t mask = target->PixelMask();

  // A copy within one surface reads from a snapshot of the source rows, so overlap is safe.
  std::vector<uint8_t> copy;
  const Surface* from = &source;
  Surface snapshot;
  // Compared by pixel address, so two Surface objects over the same pixels are recognised as one.
  if (source.bits == target->bits) {
    snapshot = source;
    // Rows are copied by their y, top row first, whatever the order in the source, so the snapshot
    // is always top-down.
    snapshot.top_down = true;
    copy.resize(static_cast<size_t>(source.stride) * source.height);
    for (int y = 0; y < source.height; ++y) {
      std::memcpy(copy.data() + static_cast<size_t>(y) * source.stride, source.Row(y),
                  source.stride);
    }
    snapshot.bits = copy.data();
    from = &snapshot;
  }
  // Pixels below 16 bits share bytes and cannot be moved as byte ranges, so monochrome takes the
  // slow way. 24-bit surfaces qualify here, but not for the row operations below.
  bool plain = t.code == 0xCC && !t.keyed && !stretch && !t.mirror_x && !t.mirror_y &&
               convert.same && source.BitsPerPixel() >= 16;
  // Whole rows of one 16- or 32-bit format with a solid (or no) pattern.
  bool rows = !plain && !t.keyed && !stretch && !t.mirror_x && !t.mirror_y && convert.same &&
              (source.BitsPerPixel() == 16 || source.format == PixelFormat::Bgrx32) &&
              (paint.solid || !RopUsesPattern(t.code));
  // Zero for monochrome, which is harmless because only the two fast ways use it.
  int bytes = source.BitsPerPixel() / 8;
  for (const RECT& clip : dc.Clip()) {
    // The destination moves from context to surface coordinates, where the clip rectangles lie.
    // Offsets into the transfer take the origin off again.
    RECT area{t.dst.left + dc.origin.x, t.dst.top + dc.origin.y, t.dst.right + dc.origin.x,
              t.dst.bottom + dc.origin.y};
    if (!IntersectRect(&area, &area, &clip)) continue;
    for (int sy = area.top; sy < area.bottom; ++sy) {
      int j = sy - dc.origin.y - t.dst.top;
      int src_y = t.src.top + MapOffset(j, dst_h, src_h, t.mirror_y);
      if (plain) {
        // Columns hidden by the clip are skipped in the source too: a transfer starting at 10 and
        // clipped to start at 14 gives i = 4.
        int i = area.left - dc.origin.x - t.dst.left;
        std::memmove(target->Row(sy) + static_cast<size_t>(area.left) * bytes,
                     from->Row(src_y) + static_cast<size_t>(t.src.left + i) * bytes,
                     static_cast<size_t>(area.right - area.left) * bytes);
        continue;
      }
      if (rows) {
        int i = area.left - dc.origin.x - t.dst.left;
        int n = area.right - area.left;
        if (bytes == 2) {
          RopRow(reinterpret_cast<uint16_t*>(target->Row(sy)) + area.left,
                 reinterpret_cast<const uint16_t*>(from->Row(src_y)) + t.src.left + i, n, t.code,
                 paint.value, mask);
        } else {
          RopRow(reinterpret_cast<uint32_t*>(target->Row(sy)) + area.left,
                 reinterpret_cast<const uint32_t*>(from->Row(src_y)) + t.src.left + i, n, t.code,
                 paint.value, mask);
        }
        continue;
      }
      for (int sx = area.left; sx < area.right; ++sx) {
        int i = sx - dc.origin.x - t.dst.left;
        int src_x = t.src.left + MapOffset(i, dst_w, src_w, t.mirror_x);
        uint32_t raw = from->Get(src_x, src_y);
        // The key is compared with the raw source value, before conversion, because it was encoded
        // in the source's format.
        if (t.keyed && raw == t.key) continue;
        uint32_t d = RopUsesDest(t.code) ? target->Get(sx, sy) : 0;
        uint32_t p = RopUsesPattern(t.code) ? paint.At(sx, sy) : 0;
        // Inverting operations set bits outside the format, and the mask removes them.
        target->Put(sx, sy, ApplyRop3(t.code, p, convert(raw), d) & mask);
      }
    }
  }
  target->Touch();
  return true;
}

// Cuts a transfer to the part whose source lies on the source surface; without stretching
// the destination moves along.
void CutToSource(const Surface& source, Transfer* t) {
  int dst_w = t->dst.right - t->dst.left, dst_h = t->dst.bottom - t->dst.top;
  int src_w = t->src.right - t->src.left, src_h = t->src.bottom - t->src.top;
  // With scaling or mirroring, moving an edge by the same amount on both sides would shift the
  // picture, so such a transfer stays whole and the callers check its bounds.
  if (dst_w != src_w || dst_h != src_h || t->mirror_x || t->mirror_y) return;
  RECT bounds{0, 0, source.width, source.height};
  RECT cut;
  if (!IntersectRect(&cut, &t->src, &bounds)) {
    // Nothing overlaps: both rectangles become empty, which Run accepts as done.
    t->dst = t->src = RECT{0, 0, 0, 0};
    return;
  }
  // Each destination edge moves by as much as its source edge was cut. A source from -3 to 7 is
  // cut to 0 to 7, so the destination starts 3 further right and keeps its right edge.
  t->dst.left += cut.left - t->src.left;
  t->dst.top += cut.top - t->src.top;
  t->dst.right -= t->src.right - cut.right;
  t->dst.bottom -= t->src.bottom - cut.bottom;
  t->src = cut;
}

// The surface behind a source context, with the context's origin.
bool SourceOf(HDC source, DcObject** context, Surface** surface) {
  *context = LookupDc(source);
  if (*context == nullptr) return false;
  *surface = (*context)->Target();
  return *surface != nullptr;
}

// Does the work of BitBlt, StretchBlt and TransparentBlt. A transfer wholly off an unstretched
// source succeeds without drawing, while a stretched one reaching beyond its source fails.
BOOL Stretch(HDC dc, int x, int y, int width, int height, HDC source, int src_x, int src_y,
             int src_width, int src_height, DWORD rop, bool keyed, COLORREF key) {
  DcObject* context = LookupDc(dc);
  if (context == nullptr) return FALSE;
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  // An operation without a source is a fill, so the source handle is not looked at and may be
  // null.
  if (!keyed && !RopUsesSource(code)) {
    bool mx, my;
    DcFillRect(*context, Normalised(x, y, width, height, &mx, &my), DcBrush(*context), rop);
    return TRUE;
  }
  DcObject* src_dc;
  Surface* src;
  if (!SourceOf(source, &src_dc, &src)) return FALSE;
  int64_t dx = x, dy = y, dw = width, dh = height;
  int64_t sx = int64_t{src_x} + src_dc->origin.x, sy = int64_t{src_y} + src_dc->origin.y;
  int64_t sw = src_width, sh = src_height;
  if (dw == sw && dh == sh && dw >= 0 && dh >= 0) {
    // An unstretched copy takes the part of its source on the source surface, before any
    // coordinate is held to range.
    int64_t l = std::max<int64_t>(sx, 0), t = std::max<int64_t>(sy, 0);
    int64_t r = std::min<int64_t>(sx + sw, src->width), b = std::min<int64_t>(sy + sh, src->height);
    if (l >= r || t >= b) return TRUE;
    // Copying 20 columns from source x = -5 starts at source 0, moves the destination 5 to the
    // right and leaves 15 columns.
    dx += l - sx;
    dy += t - sy;
    sx = l;
    sy = t;
    dw = sw = r - l;
    dh = sh = b - t;
  }
  Transfer t;
  bool smx, smy;
  t.dst = Normalised(dx, dy, dw, dh, &t.mirror_x, &t.mirror_y);
  t.src = Normalised(sx, sy, sw, sh, &smx, &smy);
  // Mirroring on both sides cancels out, so a flag stays set only when the signs differ.
  t.mirror_x = t.mirror_x != smx;
  t.mirror_y = t.mirror_y != smy;
  t.code = code;
  t.src_bk = src_dc->state.bk_color;
  t.keyed = keyed;
  // The key loses the same low bits as the source's pixels, so on a 16-bit source colours
  // differing just in those bits match too.
  t.key = src->Encode(key & 0x00FFFFFF);
  // Equal negative sizes pass by the cut above, but their mirrorings have cancelled by now, so
  // they are cut here.
  CutToSource(*src, &t);
  RECT bounds{0, 0, src->width, src->height};
  RECT inside;
  // A stretched source must lie on its surface.
  if (!IntersectRect(&inside, &t.src, &bounds) || !EqualRect(&inside, &t.src)) {
    // An empty source has nothing out of bounds and goes on to Run, which draws nothing.
    if (t.src.right > t.src.left) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  return Run(*context, *src, t) ? TRUE : FALSE;
}

}  // namespace

// Blits from a Surface directly, for callers without a source context. Both rectangles have the
// same size and sign, so any mirroring cancels and the flags are dropped.
void DcBlit(DcObject& dc, int x, int y, int width, int height, const Surface& source, int src_x,
            int src_y, DWORD rop, COLORREF src_bk) {
  Transfer t;
  bool mx, my;
  t.dst = Normalised(x, y, width, height, &mx, &my);
  t.src = Normalised(src_x, src_y, width, height, &mx, &my);
  t.code = static_cast<uint8_t>(rop >> 16);
  t.src_bk = src_bk;
  CutToSource(source, &t);
  Run(dc, source, t);
}

}  // namespace host

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  host::DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return FALSE;
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  // There is no source to read here, so operations that use one are refused.
  if (host::RopUsesSource(code)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool mx, my;
  host::DcFillRect(*context, host::Normalised(x, y, width, height, &mx, &my),
                   host::DcBrush(*context), rop);
  return TRUE;
}

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int src_x, int src_y,
            DWORD rop) {
  // The source size repeats the destination size, so this is never a stretch.
  return host::Stretch(dc, x, y, width, height, source, src_x, src_y, width, height, rop, false, 0);
}

BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int src_x, int src_y,
                int src_width, int src_height, DWORD rop) {
  return host::Stretch(dc, x, y, width, height, source, src_x, src_y, src_width, src_height, rop,
                       false, 0);
}

BOOL TransparentBlt(HDC dc, int x, int y, int width, int height, HDC source, int src_x,
                    int src_y, int src_width, int src_height, UINT transparent) {
  // Negative sizes are refused here, so a keyed blit is never mirrored.
  if (width < 0 || height < 0 || src_width < 0 || src_height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return host::Stretch(dc, x, y, width, height, source, src_x, src_y, src_width, src_height,
                       SRCCOPY, true, transparent);
}

BOOL TransparentImage(HDC dc, int x, int y, int width, int height, HANDLE source, int src_x,
                      int src_y, int src_width, int src_height, COLORREF transparent) {
  // The source is a context or a bitmap.
  if (host::LookupAnyGdiObject(source) == nullptr) {
    return TransparentBlt(dc, x, y, width, height, reinterpret_cast<HDC>(source), src_x, src_y,
                          src_width, src_height, transparent);
  }
  // A bitmap is read through a temporary context, since the blit takes its source from a context.
  HDC memory = CreateCompatibleDC(dc);
  if (memory == nullptr) return FALSE;
  HGDIOBJ old = SelectObject(memory, source);
  BOOL ok = FALSE;
  if (old != nullptr) {
    ok = TransparentBlt(dc, x, y, width, height, memory, src_x, src_y, src_width, src_height,
                        transparent);
    // The old bitmap is selected back before the context is deleted, so that the caller's bitmap
    // is not left selected in it.
    SelectObject(memory, old);
  }
  DeleteDC(memory);
  return ok;
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int src_x, int src_y,
                  int src_width, int src_height, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop) {
  host::DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return 0;
  if (bits == nullptr || info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  host::Surface source;
  if (!host::DibLayout(info, usage, &source)) return 0;
  // The const is cast away only because Surface holds a writable pointer; Run writes to its target
  // and reads from the source.
  source.bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));
  host::Transfer t;
  bool smx, smy;
  t.dst = host::Normalised(x, y, width, height, &t.mirror_x, &t.mirror_y);
  // Source coordinates of a bottom-up bitmap count from its bottom row.
  int64_t top = source.top_down ? int64_t{src_y} : int64_t{source.height} - src_y - src_height;
  // In a bottom-up bitmap 100 rows high, src_y 10 and src_height 20 give top = 70, so rows 70 to
  // 89 counted from the top are used.
  t.src = host::Normalised(src_x, top, src_width, src_height, &smx, &smy);
  t.mirror_x = t.mirror_x != smx;
  t.mirror_y = t.mirror_y != smy;
  t.code = static_cast<uint8_t>(rop >> 16);
  // The mirror flags must be settled first, because they decide whether cutting is allowed.
  host::CutToSource(source, &t);
  RECT bounds{0, 0, source.width, source.height}, inside;
  if (t.src.right > t.src.left &&
      (!IntersectRect(&inside, &t.src, &bounds) || !EqualRect(&inside, &t.src))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!host::Run(*context, source, t)) return 0;
  // The return value is the height asked for, also when the source or the clip left fewer rows to
  // draw.
  return std::abs(src_height);
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int src_x, int src_y,
                      UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                      UINT usage) {
  if (info == nullptr || bits == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  host::Surface source;
  if (!host::DibLayout(info, usage, &source)) return 0;
  // The bits hold scan lines start .. start + lines - 1 (from the bottom for bottom-up bitmaps).
  if (start >= static_cast<UINT>(source.height) || lines == 0) return 0;
  // Holding the count to the rows that remain keeps start + lines within the bitmap's height.
  lines = std::min<UINT>(lines, static_cast<UINT>(source.height) - start);
  // The band is a surface over just the supplied lines, with the format, width and row order of
  // the full bitmap. This lets a program draw a large picture piece by piece.
  host::Surface band = source;
  band.height = static_cast<int>(lines);
  band.bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));
  int band_top = source.top_down ? static_cast<int>(start)
                                 : source.height - static_cast<int>(start + lines);
  host::DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return 0;
  int64_t top = source.top_down ? int64_t{src_y} : int64_t{source.height} - src_y - height;
  host::Transfer t;
  bool mx, my;
  t.dst = host::Normalised(x, y, width, height, &mx, &my);
  // Rows are counted from the band's top here. Drawing all 100 rows with a band at 70 gives a
  // source top of -70, and the cut then moves the destination down by 70, to the band's place in
  // the picture.
  t.src = host::Normalised(src_x, top - band_top, width, height, &mx, &my);
  host::CutToSource(band, &t);
  if (!host::Run(*context, band, t)) return 0;
  // Counts the scan lines taken from the buffer, not the rows that became visible.
  return static_cast<int>(lines);
}
