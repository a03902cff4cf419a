// Pixel routines of the grid's off-screen 5-6-5 bitmap (fill, invert, blend), the cache of
// anti-aliased glyph coverage maps.
#pragma once

#include <cstdint>

#include "sheet/engine/chart_record.h"
#include "sheet/engine/result_codes.h"
#include "sheet/engine/wide_string.h"

class ICanvas;

namespace sheet {

enum : uint32_t { kRasterRgb565 = 1 };

// The application's bitmap: kind, pixels, a word not used here, height in rows, stride in
// bytes (the usable width is stride / 2 pixels).
struct raster_bitmap {
  uint32_t kind;
  void* pixels;
  uint32_t unused;
  uint32_t height;
  uint32_t stride;
};

struct raster_rect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// Colours: byte 0 transparency, byte 1 red, byte 2 green, byte 3 blue.
inline uint32_t raster_color(uint8_t red, uint8_t green, uint8_t blue, uint8_t transparency = 0) {
  return uint32_t(transparency) | uint32_t(red) << 8 | uint32_t(green) << 16 | uint32_t(blue) << 24;
}
uint16_t raster_pixel(uint32_t color);
uint32_t raster_pixel_color(uint16_t pixel);

void color_blend(uint32_t* out, uint32_t background, uint32_t alpha, uint32_t color,
                 uint32_t transparency);
void raster_fill_rect(const raster_bitmap* bitmap, uint32_t x, uint32_t y, uint32_t width,
                      uint32_t height, uint32_t color);
void raster_invert_rect(const raster_bitmap* bitmap, uint32_t x, uint32_t y, uint32_t width,
                        uint32_t height);

constexpr uint32_t kGlyphCacheEntries = 500;

// Coverage 0 is full ink, 254 almost none, 255 background (skipped).
struct glyph_entry {
  glyph_entry* next;
  glyph_entry* prev;
  uint32_t key;  // 0: unused
  uint32_t height;
  uint32_t width;
  int32_t left;
  int32_t extra;
  int32_t top;  // rows above the baseline
  uint8_t* coverage;
};

inline uint32_t glyph_key(uint32_t face, uint32_t size, wchar character) {
  return uint32_t(character) | ((face | size << 4) << 16);
}

// Draws the character black on white into a 16-bit bitmap with its baseline on the middle row.
typedef code_t (*glyph_render_fn)(void* context, raster_bitmap* request, uint32_t face,
                                  uint32_t size, wchar character, int32_t* advance);
// Called once the request's bitmap has been read, also on failure.
typedef void (*glyph_release_fn)(void* context, raster_bitmap* request);

struct render_cache {
  glyph_entry* mru;
  glyph_entry entries[kGlyphCacheEntries];
  glyph_render_fn render;
  glyph_release_fn release;
  void* context;
};

void raster_draw_glyph(const raster_bitmap* bitmap, int32_t x, int32_t baseline,
                       const raster_rect* clip, const glyph_entry* glyph, uint32_t color,
                       int32_t* advance);
code_t render_cache_create(render_cache** out, glyph_render_fn render, void* context,
                           glyph_release_fn release);
code_t render_cache_lookup(render_cache* cache, uint32_t face, uint32_t size, wchar character,
                           glyph_entry** out);
code_t render_cache_fill(render_cache* cache, uint32_t face, uint32_t size, wchar character,
                         glyph_entry* entry);
void render_cache_free(render_cache* cache);

// Face 0-3 Thorndale AMT, 4-7 Albany AMT, 8-11 Cumberland AMT (regular, bold, bold italic,
// italic), 12 Tressimarks, 13 Symbol AT; others Albany AMT. Size in twentieths of a point.
code_t glyph_render_with_canvas(ICanvas* canvas, int32_t x, int32_t y, wchar character,
                                uint32_t face, uint32_t size, int32_t* advance);
// The typeface, font family class, bold and italic of a face number.
void glyph_face_font(uint32_t face, const char16_t** name, uint32_t* family, uint8_t* bold,
                     uint8_t* italic);

}  // namespace sheet
