// Text output and measuring: glyphs of the context's font laid into its surface with its
// text colour, alignment and background mode, under its clip region.
#include <algorithm>
#include <vector>

#include "host/graphics/FontInstance.h"
#include "host/graphics/TextBlend.h"

namespace host {
namespace {

// One character of a run: its code point and the UTF-16 units it takes.
struct RunChar {
  char32_t code;
  // 1 or 2. The units of a run add up to the length of its text, which keeps indexes into the
  // caller's per-unit arrays in step.
  int units;
};

// Joins surrogate pairs: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without
// its partner, also one at the very end, stays a character of its own with one unit.
std::vector<RunChar> Decode(LPCWSTR text, size_t count) {
  std::vector<RunChar> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      out.push_back({0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00), 2});
      ++i;
    } else {
      out.push_back({c, 1});
    }
  }
  return out;
}

// Clears the top byte, which in a COLORREF can hold palette flags rather than colour.
COLORREF Plain(COLORREF color) { return color & 0x00FFFFFF; }

// Draws in surface coordinates and only inside the clip rectangles. It holds references, so the
// surface and the clip vector must outlive it.
class Painter {
 public:
  Painter(Surface& surface, const std::vector<RECT>& clip) : s_(surface), clip_(clip) {}

  // An empty or inverted box paints nothing, because IntersectRect then fails for each clip
  // rectangle.
  void Fill(const RECT& box, COLORREF color) {
    uint32_t pixel = s_.Encode(color);
    for (const RECT& r : clip_) {
      RECT part;
      if (!IntersectRect(&part, &r, &box)) continue;
      for (int y = part.top; y < part.bottom; ++y) {
        for (int x = part.left; x < part.right; ++x) s_.Put(x, y, pixel);
      }
    }
  }

  // The glyph's top-left ink pixel at (x, y) of the surface.
  void Glyph(const FontFace::Glyph& g, int x, int y, COLORREF color) {
    // A glyph without ink, such as a space, has nothing to draw; the caller still advances the
    // pen.
    if (g.width == 0 || g.rows == 0) return;
    RECT box{x, y, x + g.width, y + g.rows};
    uint32_t pixel = s_.Encode(color);
    const unsigned red = GetRValue(color), green = GetGValue(color), blue = GetBValue(color);
    for (const RECT& r : clip_) {
      RECT part;
      if (!IntersectRect(&part, &r, &box)) continue;
      for (int row = part.top; row < part.bottom; ++row) {
        // Coverage is one byte per pixel, g.width bytes a row. Taking x off lets the surface
        // column index it directly: with x = 20, y = 5 and width 8, row 7 and column 20 read byte
        // 2 * 8 = 16.
        const uint8_t* cover = g.coverage.data() + static_cast<size_t>(row - y) * g.width - x;
        // This format is blended through a 16-bit row pointer; the others go through Get,
        // BlendPixel and Put below.
        if (s_.format == PixelFormat::Rgb565) {
          auto* out = reinterpret_cast<uint16_t*>(s_.Row(row));
          for (int col = part.left; col < part.right; ++col) {
            unsigned c = cover[col];
            if (c == 0) continue;
            if (c == 255) {
              out[col] = static_cast<uint16_t>(pixel);
              continue;
            }
            // Black at coverage 128 over white 0xFFFF mixes each channel to (255 * 127 + 127) /
            // 255 = 127, stored as 15, 31 and 15, which is 0x7BEF.
            unsigned v = out[col];
            unsigned r = MixChannel(Repeat5(v >> 11), red, c);
            unsigned g = MixChannel(Repeat6((v >> 5) & 0x3F), green, c);
            unsigned b = MixChannel(Repeat5(v & 0x1F), blue, c);
            out[col] = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
          }
          continue;
        }
        for (int col = part.left; col < part.right; ++col) {
          unsigned c = cover[col];
          if (c == 0) continue;
          if (c == 255) {
            s_.Put(col, row, pixel);
            continue;
          }
          s_.Put(col, row, BlendPixel(s_, s_.Get(col, row), color, c));
        }
      }
    }
  }

 private:
  Surface& s_;
  const std::vector<RECT>& clip_;
};

// Advances of a run: the font's, or the caller's (per UTF-16 unit) when given.
long long Advances(FontFace& face, const std::vector<RunChar>& run, const INT* dx,
                   std::vector<int>* out) {
  long long total = 0;
  size_t unit = 0;
  out->clear();
  out->reserve(run.size());
  for (const RunChar& c : run) {
    int advance = 0;
    if (dx != nullptr) {
      // A surrogate pair gets the sum of its two entries: for a plain character and then a pair,
      // dx of 5, 6, 7 gives advances 5 and 13.
      for (int k = 0; k < c.units; ++k) advance += dx[unit + k];
    } else {
      advance = face.Advance(c.code);
    }
    unit += c.units;
    out->push_back(advance);
    total += advance;
  }
  return total;
}

// Limits to half the int range, so that an ascent, descent or line thickness can still be added
// without overflow.
int ClampInt(long long v) {
  return static_cast<int>(std::clamp<long long>(v, INT32_MIN / 2, INT32_MAX / 2));
}

bool ValidText(LPCWSTR text, long long count) {
  // A null text is valid when the count is 0, as in a call that only fills its rectangle.
  if (count < 0 || (count > 0 && text == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// The DC's font face for a query on the characters first to last into `out`; null where the
// query fails, the error set for bad arguments.
FontFace* CharRangeFace(HDC dc, UINT first, UINT last, const void* out) {
  DcObject* context = LookupDc(dc);
  if (context == nullptr) return nullptr;
  // The upper bound on last also lets the callers loop with c <= last, since c cannot wrap around
  // below it.
  if (out == nullptr || last < first || last > 0x10FFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return DcFontFace(*context);
}

}  // namespace
}  // namespace host

using host::DcObject;
using host::FontFace;

// Works from back to front: the opaque rectangle, the text background, the glyphs, then underline
// and strikeout. The context, text, font and surface are all checked before the first pixel is
// drawn. The current position moves last.
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return FALSE;
  // Glyph indexes are not offered: no caller of this system draws by them.
  if (!host::ValidText(text, count) || (options & ETO_GLYPH_INDEX) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FontFace* face = host::DcFontFace(*context);
  if (face == nullptr) return FALSE;
  host::Surface* surface = context->Target();
  if (surface == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const POINT origin = context->origin;
  const host::DcState& state = context->state;

  // Clip in surface coordinates: the context's, cut by the rectangle under ETO_CLIPPED.
  const std::vector<RECT>* clip = &context->Clip();
  std::vector<RECT> cut;
  RECT box{};
  if (rect != nullptr) {
    box = *rect;
    // Ordered here because IntersectRect would treat an inverted rectangle as empty.
    if (box.left > box.right) std::swap(box.left, box.right);
    if (box.top > box.bottom) std::swap(box.top, box.bottom);
    OffsetRect(&box, origin.x, origin.y);
  }
  if (rect != nullptr && (options & ETO_OPAQUE) != 0) {
    host::Painter(*surface, *clip).Fill(box, host::Plain(state.bk_color));
  }
  // When nothing remains the clip is an empty list: no text is painted, but the current position
  // still moves. The painter refers to this vector, so it is filled before the painter is made.
  if ((options & ETO_CLIPPED) != 0 && rect != nullptr) {
    for (const RECT& r : *clip) {
      RECT part;
      if (IntersectRect(&part, &r, &box)) cut.push_back(part);
    }
    clip = &cut;
  }

  std::vector<host::RunChar> run = host::Decode(text, count);
  std::vector<int> advances;
  long long width = host::Advances(*face, run, dx, &advances);
  const TEXTMETRICW& tm = face->Metrics();
  UINT align = state.text_align;
  // With TA_UPDATECP the text starts at the context's current position, and x and y are ignored.
  bool update = (align & TA_UPDATECP) != 0;
  POINT at = update ? state.position : POINT{x, y};
  long long left = at.x;
  // TA_CENTER includes the TA_RIGHT bit, so it is compared as a whole and tested first. Otherwise
  // centred text would be placed as right-aligned.
  if ((align & TA_CENTER) == TA_CENTER) {
    left -= width / 2;
  } else if ((align & TA_RIGHT) != 0) {
    left -= width;
  }
  long long baseline = at.y;
  // TA_BASELINE likewise includes the TA_BOTTOM bit. Here y already is the baseline; by default y
  // is the top of the cell, and the baseline lies one ascent below it.
  if ((align & TA_BASELINE) == TA_BASELINE) {
  } else if ((align & TA_BOTTOM) != 0) {
    baseline -= tm.tmDescent;
  } else {
    baseline += tm.tmAscent;
  }
  // The origin is added in 64 bits before clamping, so far-off positions do not wrap back onto the
  // surface.
  int sx = host::ClampInt(left + origin.x);
  int sy = host::ClampInt(baseline + origin.y);

  host::Painter paint(*surface, *clip);
  COLORREF color = host::Plain(state.text_color);
  // Covers the full cell height across the run: with the baseline at 100, ascent 12 and descent 4,
  // rows 88 to 103.
  if (state.bk_mode == OPAQUE && width > 0) {
    paint.Fill(RECT{sx, sy - tm.tmAscent, host::ClampInt(sx + width), sy + tm.tmDescent},
               host::Plain(state.bk_color));
  }
  long long pen = sx;
  for (size_t i = 0; i < run.size(); ++i) {
    // Within a quarter of the int range the pen converts to int with room to add the glyph's
    // offset and width. Beyond it the rest of the run is not drawn.
    if (pen > INT32_MAX / 4 || pen < INT32_MIN / 4) break;
    if (const FontFace::Glyph* glyph = face->Render(run[i].code)) {
      // The glyph's top counts upward from the baseline: with the baseline at 100 and top 9, the
      // first ink row is 91.
      paint.Glyph(*glyph, static_cast<int>(pen) + glyph->left, sy - glyph->top, color);
    }
    pen += advances[i];
  }
  auto line = [&](int offset, int thickness) {
    // Centres the line on its offset, counted downward from the baseline: baseline 100, offset 3
    // and thickness 2 give rows 102 and 103.
    int top = sy + offset - thickness / 2;
    paint.Fill(RECT{sx, top, host::ClampInt(sx + width), top + thickness}, color);
  };
  if (tm.tmUnderlined) line(face->UnderlineOffset(), face->UnderlineThickness());
  if (tm.tmStruckOut) line(face->StrikeoutOffset(), face->StrikeoutThickness());
  surface->Touch();

  // The position moves to the far end of the text, in context coordinates without the origin. From
  // 10 with width 30, left-aligned text ends at 40 and right-aligned at -20; centred text leaves
  // it alone.
  if (update) {
    if ((align & TA_CENTER) == TA_CENTER) {
    } else if ((align & TA_RIGHT) != 0) {
      context->state.position.x = host::ClampInt(at.x - width);
    } else {
      context->state.position.x = host::ClampInt(at.x + width);
    }
  }
  return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  // Checked before the cast, which would turn a negative count into a huge unsigned one.
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

// Measures the whole string whatever max_extent is; the limit affects only fit. Advances of 10,
// 10, 10 with a limit of 25 give fit 2, dx 10, 20, 30 and a width of 30.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int max_extent, LPINT fit, LPINT dx,
                           LPSIZE size) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return FALSE;
  if (!host::ValidText(text, count)) return FALSE;
  FontFace* face = host::DcFontFace(*context);
  if (face == nullptr) return FALSE;
  std::vector<host::RunChar> run = host::Decode(text, static_cast<size_t>(count));
  long long total = 0;
  int fitting = 0;
  bool fits = true;
  size_t unit = 0;
  for (const host::RunChar& c : run) {
    total += face->Advance(c.code);
    // Once a character passes the limit, fits stays false, so fit counts an unbroken prefix. It
    // counts UTF-16 units and never splits a pair.
    if (fits && total <= max_extent) {
      fitting += c.units;
    } else {
      fits = false;
    }
    for (int k = 0; k < c.units; ++k, ++unit) {
      // Entries are running totals, not single advances, and both units of a pair get the total
      // after the pair.
      if (dx != nullptr) dx[unit] = host::ClampInt(total);
    }
  }
  if (fit != nullptr) *fit = fitting;
  if (size != nullptr) {
    size->cx = host::ClampInt(total);
    size->cy = face->Metrics().tmHeight;
  }
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The limit of 0 has no effect, as no fit is asked for and the size does not depend on it.
  return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return FALSE;
  if (metrics == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FontFace* face = host::DcFontFace(*context);
  if (face == nullptr) return FALSE;
  *metrics = face->Metrics();
  return TRUE;
}

int GetTextFaceW(HDC dc, int size, LPWSTR face_name) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return 0;
  FontFace* face = host::DcFontFace(*context);
  if (face == nullptr) return 0;
  const std::u16string& name = face->FaceName();
  // A null buffer asks for the needed size, terminator included, while a copy returns the length
  // without it. For a name of 6 characters, null gives 7 and a buffer of 4 gets 3 characters and
  // returns 3.
  if (face_name == nullptr) return static_cast<int>(name.size()) + 1;
  if (size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = std::min<int>(size - 1, static_cast<int>(name.size()));
  std::copy_n(name.data(), n, face_name);
  face_name[n] = 0;
  return n;
}

BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, LPINT widths) {
  FontFace* face = host::CharRangeFace(dc, first, last, widths);
  if (face == nullptr) return FALSE;
  // Entry 0 belongs to first, so the caller's array needs last - first + 1 entries.
  for (UINT c = first; c <= last; ++c) widths[c - first] = face->Advance(c);
  return TRUE;
}

BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, LPABC widths) {
  FontFace* face = host::CharRangeFace(dc, first, last, widths);
  if (face == nullptr) return FALSE;
  for (UINT c = first; c <= last; ++c) {
    if (!face->Abc(c, &widths[c - first])) {
      // Without ABC widths the whole advance goes into the last part, so the three parts still add
      // up to the advance.
      widths[c - first] = ABC{0, 0, face->Advance(c)};
    }
  }
  return TRUE;
}
