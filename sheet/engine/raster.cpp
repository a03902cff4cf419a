// The grid bitmap's pixel routines and the glyph coverage cache.
#include "sheet/engine/raster.h"

#include <cstdlib>
#include <cstring>

#include "common/DFontSpec.h"
#include "common/ICanvas.h"
#include "common/VString.h"

namespace sheet {

namespace {

// The cast keeps the low 8 bits, so i = 1, 2, 3 give red, green and blue and i = 0 gives
// transparency.
uint8_t Channel(uint32_t color, int i) { return static_cast<uint8_t>(color >> (8 * i)); }

// The rectangle clipped to the bitmap; false when nothing is left.
bool Clip(const raster_bitmap* b, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
          uint32_t* x_end, uint32_t* y_end) {
  // A null or non-5-6-5 bitmap counts as nothing left, so the rectangle routines need no test of
  // their own.
  if (b == nullptr || b->kind != kRasterRgb565 || b->pixels == nullptr) return false;
  uint64_t w = b->stride / 2;
  // The ends are summed in 64 bits: x = 1 with width 0xFFFFFFFF would wrap to 0 in 32 bits and
  // lose the rectangle, while here it is cut to the bitmap's width.
  uint64_t ye = uint64_t(y) + height, xe = uint64_t(x) + width;
  if (ye > b->height) ye = b->height;
  if (xe > w) xe = w;
  if (y >= ye || x >= xe) return false;
  *x_end = static_cast<uint32_t>(xe);
  *y_end = static_cast<uint32_t>(ye);
  return true;
}

// The stride is in bytes, so the step is made on a byte pointer before the cast. y is not checked
// here; callers clip it to the height first.
uint16_t* Row(const raster_bitmap* b, uint32_t y) {
  return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(b->pixels) + size_t(y) * b->stride);
}

}  // namespace

// Drops the low 3, 2 and 3 bits of red, green and blue and ignores transparency. Red 255, green
// 128, blue 0 gives 31 << 11 | 32 << 5 = 0xFC00.
uint16_t raster_pixel(uint32_t color) {
  return static_cast<uint16_t>((Channel(color, 1) >> 3) << 11 | (Channel(color, 2) >> 2) << 5 |
                               Channel(color, 3) >> 3);
}

// The lost low bits come back as zeros, so 0xFFFF becomes 248, 252, 248 rather than 255 each.
// Passing the result to raster_pixel gives the same pixel again.
uint32_t raster_pixel_color(uint16_t p) {
  return raster_color(static_cast<uint8_t>((p >> 8) & 0xF8), static_cast<uint8_t>((p >> 3) & 0xFC),
                      static_cast<uint8_t>((p << 3) & 0xFF));
}

// Mixes c over b with weight a out of 255, where t further thins c. The two ends return early, so
// a = 0 gives exactly b and a >= 255 exactly c, without rounding.
void color_blend(uint32_t* out, uint32_t b, uint32_t a, uint32_t c, uint32_t t) {
  if (a == 0) {
    *out = b & ~0xFFu;
    return;
  }
  if (a >= 255) {
    *out = (c & ~0xFFu) | (t & 0xFF);
    return;
  }
  uint32_t f = 255 - (t & 0xFF);
  // Byte 0 of the result grows with t; for t = 0 the quotient equals a and the byte is 0.
  uint32_t result = a - (f * a + 127) / 255;
  for (int i = 1; i < 4; ++i) {
    // The 127 rounds to nearest. With t = 0, a = 128, c = 255 and b = 0 this is (32640 + 127) /
    // 255 = 128. The weights sum to at most 255, so v fits its byte and cannot carry into the next
    // channel.
    uint32_t v = ((Channel(c, i) * f * a) / 255 + Channel(b, i) * (255 - a) + 127) / 255;
    result |= v << (8 * i);
  }
  *out = result;
}

void raster_fill_rect(const raster_bitmap* b, uint32_t x, uint32_t y, uint32_t width,
                      uint32_t height, uint32_t color) {
  uint32_t xe, ye;
  if (!Clip(b, x, y, width, height, &xe, &ye)) return;
  uint16_t p = raster_pixel(color);
  // Both halves hold the same pixel, so the 4-byte store is right in either byte order.
  uint32_t pair = uint32_t(p) | uint32_t(p) << 16;
  for (uint32_t row = y; row < ye; ++row) {
    uint16_t* px = Row(b, row) + x;
    uint32_t n = xe - x;
    // One single pixel brings px to a 4-byte boundary for the paired stores. From an aligned row,
    // x = 1 and width 4 are written as one pixel, one pair and one last pixel.
    if ((reinterpret_cast<uintptr_t>(px) & 3) != 0 && n > 0) {
      *px++ = p;
      --n;
    }
    for (; n >= 2; n -= 2, px += 2) std::memcpy(px, &pair, 4);
    if (n == 1) *px = p;
  }
}

void raster_invert_rect(const raster_bitmap* b, uint32_t x, uint32_t y, uint32_t width,
                        uint32_t height) {
  uint32_t xe, ye;
  if (!Clip(b, x, y, width, height, &xe, &ye)) return;
  for (uint32_t row = y; row < ye; ++row) {
    uint16_t* px = Row(b, row);
    // Flips all 16 bits, so a second call over the same rectangle restores the pixels.
    for (uint32_t col = x; col < xe; ++col) px[col] = static_cast<uint16_t>(~px[col]);
  }
}

void raster_draw_glyph(const raster_bitmap* b, int32_t x, int32_t baseline, const raster_rect* clip,
                       const glyph_entry* g, uint32_t color, int32_t* advance) {
  // Set before the early return, so text can be measured without a bitmap and a blank still moves
  // on. The sum gives back the advance that render_cache_fill was told.
  if (advance != nullptr) *advance = g->left + int32_t(g->width) + g->extra;
  if (b == nullptr || b->kind != kRasterRgb565 || b->pixels == nullptr || g->coverage == nullptr)
    return;
  int64_t width = b->stride / 2;
  int64_t top = 0, bottom = b->height, left = 0, right = width;
  // Negative origins are cut to 0 and the far edges are summed in 64 bits. A clip of negative size
  // leaves the end before the start, and nothing is drawn.
  if (clip != nullptr) {
    top = clip->y > 0 ? clip->y : 0;
    bottom = int64_t(clip->y) + clip->height;
    left = clip->x > 0 ? clip->x : 0;
    right = int64_t(clip->x) + clip->width;
    if (right > width) right = width;
    if (bottom > int64_t(b->height)) bottom = b->height;  // the clip never reaches past the rows
  }
  // The coverage map's first row lies g->top rows above the baseline: baseline 20 and top 12 start
  // at row 8.
  int64_t first_row = int64_t(baseline) - g->top;
  for (uint32_t gy = 0; gy < g->height; ++gy) {
    int64_t row = first_row + gy;
    if (row < top || row >= bottom) continue;
    uint16_t* px = Row(b, static_cast<uint32_t>(row));
    const uint8_t* cov = g->coverage + size_t(gy) * g->width;
    for (uint32_t gx = 0; gx < g->width; ++gx) {
      uint8_t v = cov[gx];
      if (v == 255) continue;
      int64_t col = int64_t(x) + g->left + gx;
      if (col < left || col >= right) continue;
      uint32_t out;
      // The ink goes in as the background and the existing pixel as the blended colour, because
      // coverage counts the paper: 0 leaves pure ink, 254 almost the old pixel. Reading the pixel
      // back lets overlapping glyphs blend.
      color_blend(&out, color, v, raster_pixel_color(px[col]), 0);
      px[col] = raster_pixel(out);
    }
  }
}

code_t render_cache_create(render_cache** out, glyph_render_fn render, void* context,
                           glyph_release_fn release) {
  *out = nullptr;
  // The zeroed block gives each entry key 0 and no coverage, which is what render_cache_lookup
  // takes for unused.
  render_cache* c = static_cast<render_cache*>(std::calloc(1, sizeof(render_cache)));
  if (c == nullptr) return kErrMemory;
  for (uint32_t i = 0; i < kGlyphCacheEntries; ++i) {
    c->entries[i].next = &c->entries[(i + 1) % kGlyphCacheEntries];
    // Adding the entry count first keeps the unsigned index from wrapping: entry 0 gets 499 as its
    // predecessor, which closes the ring.
    c->entries[i].prev = &c->entries[(i + kGlyphCacheEntries - 1) % kGlyphCacheEntries];
  }
  c->mru = &c->entries[0];
  c->render = render;
  c->release = release;
  c->context = context;
  *out = c;
  return kOk;
}

// Has the callback draw the character, finds the box around its ink and stores that box as
// coverage. The entry's old coverage is overwritten without being freed, so the caller must free
// it first, as render_cache_lookup does.
code_t render_cache_fill(render_cache* cache, uint32_t face, uint32_t size, wchar character,
                         glyph_entry* e) {
  raster_bitmap request{};
  int32_t advance = 0;
  code_t rc = cache->render(cache->context, &request, face, size, character, &advance);
  if (rc != kOk) return rc;
  // Each return after a successful render goes through this, once the pixels are no longer needed.
  auto release = [&] {
    if (cache->release != nullptr) cache->release(cache->context, &request);
  };
  if (request.kind != kRasterRgb565 || request.pixels == nullptr) {
    release();
    return kErrNotImplemented;
  }
  // The baseline is the middle row, so the search covers size rows on either side of it and twice
  // the advance across, cut to the bitmap. Height 100 and size 20 search rows 30 to 69. A zero or
  // negative advance searches no columns and yields a blank.
  int64_t h = request.height, mid = h / 2;
  int64_t row0 = mid - int64_t(size), row1 = mid + int64_t(size);
  if (row0 < 0) row0 = 0;
  if (row1 > h) row1 = h;
  int64_t cols = advance > 0 ? int64_t(advance) * 2 : 0;
  if (cols > int64_t(request.stride / 2)) cols = request.stride / 2;
  // -1 means no ink found yet; one pixel other than pure white sets all four edges.
  int64_t top = -1, bottom = -1, left = -1, right = -1;
  for (int64_t y = row0; y < row1; ++y) {
    const uint16_t* px = Row(&request, static_cast<uint32_t>(y));
    for (int64_t x = 0; x < cols; ++x) {
      if (px[x] == 0xFFFF) continue;
      if (top < 0) top = y;
      bottom = y;
      if (left < 0 || x < left) left = x;
      if (x > right) right = x;
    }
  }
  e->key = glyph_key(face, size, character);
  e->coverage = nullptr;
  if (top < 0) {
    // A blank keeps its advance, so that a space still moves the text on.
    e->height = e->width = 0;
    e->left = e->top = 0;
    e->extra = advance;
    release();
    return kOk;
  }
  uint32_t w = static_cast<uint32_t>(right - left + 1), hh = static_cast<uint32_t>(bottom - top + 1);
  uint8_t* cov = static_cast<uint8_t*>(std::malloc(size_t(w) * hh));
  if (cov == nullptr) {
    // The key was set above; clearing it keeps a later lookup from matching an entry without its
    // coverage.
    e->key = 0;
    release();
    return kErrMemory;
  }
  for (uint32_t gy = 0; gy < hh; ++gy) {
    const uint16_t* px = Row(&request, static_cast<uint32_t>(top + gy)) + left;
    for (uint32_t gx = 0; gx < w; ++gx) {
      uint8_t v = static_cast<uint8_t>((px[gx] >> 8) & 0xF8);
      // Widens five bits to eight so that full red, 248, becomes 255 and is skipped as background;
      // 240 stays 240 and 0 stays 0.
      if (v & 0x08) v |= 7;
      cov[size_t(gy) * w + gx] = v;
    }
  }
  e->height = hh;
  e->width = w;
  e->left = static_cast<int32_t>(left);
  // The space after the ink, negative when the ink overhangs. Advance 10 with ink in columns 1 to
  // 7 gives left 1, width 7, extra 2, which add up to 10 again.
  e->extra = advance - static_cast<int32_t>(right) - 1;
  e->top = static_cast<int32_t>(mid - top);
  e->coverage = cov;
  release();
  return kOk;
}

// The entry handed out belongs to the cache and may be refilled by a later lookup, so callers
// should use it before asking for more.
code_t render_cache_lookup(render_cache* cache, uint32_t face, uint32_t size, wchar character,
                           glyph_entry** out) {
  if (cache == nullptr) return kErrUnknown;
  uint32_t key = glyph_key(face, size, character);
  glyph_entry* e = cache->mru;
  bool found = false;
  do {
    // Used entries sit together from mru onwards, since new ones are taken from the tail and moved
    // to the front. The first key of 0 therefore ends the search.
    if (e->key == 0) break;
    if (e->key == key) {
      found = true;
      break;
    }
    e = e->next;
  } while (e != cache->mru);
  if (!found) {
    e = cache->mru->prev;  // the least recently used
    std::free(e->coverage);
    e->coverage = nullptr;
    e->key = 0;
    code_t rc = render_cache_fill(cache, face, size, character, e);
    // Leaves before the relinking, so the emptied entry stays at the tail with key 0 and is the
    // next to be filled.
    if (rc != kOk) return rc;
  }
  if (e != cache->mru) {
    // Unlinking comes first: when e is the tail, this also corrects the mru entry's prev, which
    // the insertion below reads.
    e->prev->next = e->next;
    e->next->prev = e->prev;
    glyph_entry* m = cache->mru;
    e->next = m;
    e->prev = m->prev;
    m->prev->next = e;
    m->prev = e;
    cache->mru = e;
  }
  *out = e;
  return kOk;
}

void render_cache_free(render_cache* cache) {
  if (cache == nullptr) return;
  // Unused and blank entries hold null, which free accepts. The entries themselves are part of the
  // cache's block.
  for (glyph_entry& e : cache->entries) std::free(e.coverage);
  std::free(cache);
}

void glyph_face_font(uint32_t face, const char16_t** name, uint32_t* family, uint8_t* bold,
                     uint8_t* italic) {
  *bold = *italic = 0;
  // The quotient picks the typeface and the remainder the style: face 6 is 6 / 4 = 1, Albany AMT,
  // and 6 % 4 = 2, bold italic.
  if (face <= 11) {
    static const char16_t* const kNames[3] = {u"Thorndale AMT", u"Albany AMT", u"Cumberland AMT"};
    static const uint32_t kFamilies[3] = {kFontFamilyRoman, kFontFamilySansSerif,
                                          kFontFamilyFixedPitch};
    *name = kNames[face / 4];
    *family = kFamilies[face / 4];
    uint32_t style = face % 4;  // regular, bold, bold italic, italic
    *bold = style == 1 || style == 2;
    *italic = style == 2 || style == 3;
  } else if (face == 12 || face == 13) {
    *name = face == 12 ? u"Tressimarks" : u"Symbol AT";
    *family = kFontFamilySymbol;
  } else {
    *name = u"Albany AMT";
    *family = kFontFamilySansSerif;
  }
}

code_t glyph_render_with_canvas(ICanvas* canvas, int32_t x, int32_t y, wchar character,
                                uint32_t face, uint32_t size, int32_t* advance) {
  const char16_t* name;
  DFontSpec spec{};
  glyph_face_font(face, &name, &spec.family, &spec.bold, &spec.italic);
  VString face_name;
  QRESULT rc = face_name.SetWideZ(reinterpret_cast<const WCHAR*>(name), kVStringUtf16LE);
  if (rc != 0) return rc;
  // The spec points at the local string, which must outlive the SetFont call.
  spec.face_name = &face_name;
  spec.size = size;
  spec.width_scale = 1.0f;
  uint8_t exact = 0;
  // The font must be set before measuring and drawing, since neither of those calls is given one.
  rc = canvas->SetFont(&spec, &exact);
  if (rc != 0) return rc;
  VString run;
  WCHAR unit = static_cast<WCHAR>(character);
  rc = run.SetWide(&unit, 1, kVStringUtf16LE);
  if (rc != 0) return rc;
  int32_t width = 0;
  rc = canvas->MeasureTextRun(&run, 0, 1, &width);
  if (rc != 0) return rc;
  // Stored before the drawing, so the caller has the width even if DrawCharAt fails.
  if (advance != nullptr) *advance = width;
  QPoint at{x, y};
  return canvas->DrawCharAt(unit, &at);
}

}  // namespace sheet
