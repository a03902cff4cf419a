// The grid's pixel routines on 5-6-5 bitmaps, the glyph cache over the platform library's canvas
// at the default screen (480 x 640, 192 dpi).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/ICanvas.h"
#include "common/VString.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"
#include "platformlib/tests/HostWindow.h"
#include "sheet/engine/raster.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace sheet_test {
namespace {

using namespace sheet;

// A bitmap header over its own pixels. Rows follow each other without padding, and two spare
// pixels after the last row keep the fill value, so a write past the end shows up. The header
// points into the vector, so a copied Bitmap would still draw into the first one's pixels.
struct Bitmap {
  std::vector<uint16_t> pixels;
  raster_bitmap b{};
  Bitmap(uint32_t width, uint32_t height, uint16_t fill = 0) : pixels(size_t(width) * height + 2, fill) {
    b = {kRasterRgb565, pixels.data(), 0, height, width * 2};
  }
  uint16_t& At(uint32_t x, uint32_t y) { return pixels[size_t(y) * (b.stride / 2) + x]; }
};

// Packing keeps the top 5, 6 and 5 bits: 255, 128, 64 become 31, 32, 8, which is 0xFC08. Unpacking
// leaves the lost low bits zero, so white returns as F8 FC F8 and not as 255 three times.
TEST(RasterPixels, ColoursAndPixels) {
  EXPECT_EQ(raster_pixel(raster_color(255, 128, 64)), 0xFC08);
  EXPECT_EQ(raster_pixel(raster_color(255, 255, 255)), 0xFFFF);
  EXPECT_EQ(raster_pixel_color(0xFC08), raster_color(0xF8, 0x80, 0x40));
  EXPECT_EQ(raster_pixel_color(0xFFFF), raster_color(0xF8, 0xFC, 0xF8));
}

// The fourth argument of raster_color is the transparency in byte 0. With alpha 0 the background's
// colours survive but its transparency of 99 becomes 0; with alpha 255 the colour replaces the
// background and brings its own 33.
TEST(RasterPixels, Blend) {
  struct Case {
    uint32_t background, alpha, color, transparency, want;
  } cases[] = {
      {raster_color(10, 20, 30, 99), 0, raster_color(200, 0, 0), 0, raster_color(10, 20, 30, 0)},
      {raster_color(10, 20, 30), 255, raster_color(200, 0, 7), 33, raster_color(200, 0, 7, 33)},
      {raster_color(0, 0, 0), 128, raster_color(255, 255, 255), 0, raster_color(128, 128, 128, 0)},
      // f = 155: red = (255*155*100/255 + 0*155 + 127)/255 = (15500 + 127)/255 = 61;
      // blue = (0 + 200*155 + 127)/255 = 122; byte 0 = 100 - (155*100 + 127)/255 = 39.
      {raster_color(0, 0, 200), 100, raster_color(255, 0, 0), 100, raster_color(61, 0, 122, 39)},
  };
  for (const Case& c : cases) {
    uint32_t out = 0;
    color_blend(&out, c.background, c.alpha, c.color, c.transparency);
    EXPECT_EQ(out, c.want) << std::hex << c.background << " " << c.alpha;
  }
}

TEST(RasterPixels, FillAndInvertClipToTheBitmap) {
  // 5 pixels a row: odd widths and a start that is not 4-byte aligned.
  Bitmap bm(5, 4, 0x1111);
  raster_fill_rect(&bm.b, 1, 1, 3, 2, raster_color(255, 128, 64));
  const char* want[] = {"....." , ".FFF.", ".FFF.", "....."};
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      EXPECT_EQ(bm.At(x, y), want[y][x] == 'F' ? 0xFC08 : 0x1111) << x << "," << y;
  // Starts at column 3, row 2 and is cut to columns 3 to 4 and rows 2 to 3.
  raster_fill_rect(&bm.b, 3, 2, 100, 100, raster_color(0, 0, 255));  // clipped
  EXPECT_EQ(bm.At(4, 3), 0x001F);
  EXPECT_EQ(bm.pixels[20], 0x1111);  // nothing past the last row
  // In 32 bits 0xFFFFFFFF + 5 wraps to 4, so a clip that looked only at the right edge would paint
  // at the left of the row.
  raster_fill_rect(&bm.b, 0xFFFFFFFF, 0, 5, 5, 0);  // past the right: nothing
  raster_fill_rect(&bm.b, 0, 0, 0, 5, 0);           // empty
  EXPECT_EQ(bm.At(0, 0), 0x1111);
  raster_invert_rect(&bm.b, 0, 0, 2, 2);
  EXPECT_EQ(bm.At(0, 0), 0xEEEE);
  // This pixel was filled with 0xFC08 above, and inverting flips its 16 bits to 0x03F7.
  EXPECT_EQ(bm.At(1, 1), 0x03F7);
  // The copied header still points at bm's pixels, so a fill that ignored the kind would show in
  // bm.
  raster_bitmap other = bm.b;
  other.kind = 2;
  raster_fill_rect(&other, 0, 0, 5, 4, 0);
  EXPECT_EQ(bm.At(2, 0), 0x1111);
}

// A glyph of 3 x 3 coverage: 0 ink, 128 half, 255 nothing.
glyph_entry SmallGlyph(std::vector<uint8_t>& cov) {
  // The entry only points at these bytes, so the caller's vector must outlive it and must not be
  // resized meanwhile.
  cov = {0, 128, 255, 255, 0, 255, 128, 0, 0};
  glyph_entry g{};
  g.key = 1;
  g.width = g.height = 3;
  // The advance is not stored as such: it is left + width + extra, here 1 + 3 + 2 = 6.
  g.left = 1;
  g.extra = 2;
  // Rows from the baseline up to the glyph's first row: with the baseline at 3 drawing starts on
  // row 1.
  g.top = 2;
  g.coverage = cov.data();
  return g;
}

TEST(RasterGlyphs, DrawBlendsInTheTextColour) {
  std::vector<uint8_t> cov;
  glyph_entry g = SmallGlyph(cov);
  Bitmap bm(8, 6, 0xFFFF);
  int32_t advance = 0;
  raster_draw_glyph(&bm.b, 2, 3, nullptr, &g, raster_color(0, 0, 0), &advance);
  EXPECT_EQ(advance, 6);
  // Rows 1..3, columns 3..5. Half coverage of black over white as the bitmap holds it (248, 252,
  // 248): red (248*128 + 127)/255 = 124, green (252*128 + 127)/255 = 126, blue 124: 0x7BEF.
  uint16_t half = raster_pixel(raster_color(124, 126, 124));
  const uint16_t want[3][3] = {{0, half, 0xFFFF}, {0xFFFF, 0, 0xFFFF}, {half, 0, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bm.At(3 + x, 1 + y), want[y][x]) << x << "," << y;
  // The neighbours left of and above the box stay white, so the offsets are not one too small.
  EXPECT_EQ(bm.At(2, 1), 0xFFFF);
  EXPECT_EQ(bm.At(3, 0), 0xFFFF);
}

TEST(RasterGlyphs, DrawClipsRowsColumnsAndTheClipRectangle) {
  std::vector<uint8_t> cov;
  glyph_entry g = SmallGlyph(cov);
  // Partly above row 0: only its last row lands (on row 0).
  Bitmap top(8, 4, 0xFFFF);
  // The glyph's rows fall on -2 to 0, so its third row, 128, 0, 0, lands on row 0 from column 1. A
  // null advance is accepted when the caller does not want it.
  raster_draw_glyph(&top.b, 0, 0, nullptr, &g, 0, nullptr);
  EXPECT_EQ(top.At(1, 0), raster_pixel(raster_color(124, 126, 124)));
  EXPECT_EQ(top.At(2, 0), 0);
  EXPECT_EQ(top.At(1, 1), 0xFFFF);
  // A clip rectangle reaching past the bitmap's rows and columns writes only inside it.
  Bitmap bm(4, 2, 0xFFFF);
  raster_rect clip{-5, 0, 100, 100};
  // The glyph covers columns 2 to 4 and rows 1 to 3, while the bitmap ends at column 3 and row 1.
  // The clip reaches to column 94, so the bitmap's own edges have to do the cutting.
  raster_draw_glyph(&bm.b, 1, 3, &clip, &g, 0, nullptr);
  EXPECT_EQ(bm.At(2, 1), 0);
  // Indexes 8 and 9 are the two spare pixels right after the 4 x 2 bitmap.
  EXPECT_EQ(bm.pixels[8], 0xFFFF);
  EXPECT_EQ(bm.pixels[9], 0xFFFF);
  // A clip of one column.
  Bitmap one(8, 6, 0xFFFF);
  raster_rect col{4, 0, 1, 6};
  // The glyph covers columns 3 to 5, so the clip leaves its middle column, with coverage 128, 0,
  // 0. All three change the white, hence the count of 3, which also takes in the spare pixels.
  raster_draw_glyph(&one.b, 2, 3, &col, &g, 0, nullptr);
  int painted = 0;
  for (uint16_t p : one.pixels) painted += p != 0xFFFF;
  EXPECT_EQ(painted, 3);
  EXPECT_EQ(one.At(4, 1), raster_pixel(raster_color(124, 126, 124)));
}

// A render callback that draws a block of ink whose size depends on the character.
struct FakeRenderer {
  int renders = 0, releases = 0;
  // A non-zero value makes Render return it before it fills in the bitmap or the advance.
  code_t fail = 0;
  uint32_t kind = kRasterRgb565;
  std::vector<uint16_t> pixels;
  static code_t Render(void* context, raster_bitmap* request, uint32_t, uint32_t size, wchar ch,
                       int32_t* advance) {
    auto* f = static_cast<FakeRenderer*>(context);
    // Counted before the failure check, so failed attempts count as renders too.
    f->renders++;
    if (f->fail) return f->fail;
    const uint32_t w = 32, h = 32;
    // The pixels stay with the renderer and are overwritten by the next call, so the cache has to
    // take its own copy of the coverage before it renders again.
    f->pixels.assign(w * h, 0xFFFF);
    *advance = 10;
    if (ch != u' ') {
      // Ink rows 12..15 (4 rows above the baseline row 16), columns 2..(2 + ch % 5).
      for (uint32_t y = 12; y < 16; ++y)
        for (uint32_t x = 2; x <= 2 + ch % 5u; ++x) f->pixels[y * w + x] = y == 12 ? 0x8000 : 0;
    }
    (void)size;
    *request = {f->kind, f->pixels.data(), 0, h, w * 2};
    return sheet::kOk;
  }
  // Only counts, as there is nothing to free: the pixels belong to the renderer.
  static void Release(void* context, raster_bitmap*) { static_cast<FakeRenderer*>(context)->releases++; }
};

TEST(GlyphCache, RendersOnceAndKeepsTheBox) {
  FakeRenderer f;
  render_cache* c = nullptr;
  ASSERT_EQ(render_cache_create(&c, FakeRenderer::Render, &f, FakeRenderer::Release), sheet::kOk);
  glyph_entry* e = nullptr;
  // 67 % 5 is 2, so the ink fills columns 2 to 4 and rows 12 to 15. The cache has to cut the 32 x
  // 32 cell down to that box and measure top from the middle row: 16 - 12 = 4.
  ASSERT_EQ(render_cache_lookup(c, 4, 10, u'C', &e), sheet::kOk);  // 'C' = 67: 3 columns
  EXPECT_EQ(e->key, glyph_key(4, 10, u'C'));
  EXPECT_EQ(e->width, 3u);
  EXPECT_EQ(e->height, 4u);
  EXPECT_EQ(e->left, 2);
  EXPECT_EQ(e->top, 4);
  // What is left of the advance of 10 after the last ink column, 4: left + width + extra = 2 + 3 +
  // 5 = 10.
  EXPECT_EQ(e->extra, 10 - 4 - 1);
  EXPECT_EQ(e->coverage[0], 0x80);  // (0x8000 >> 8) & 0xF8, bit 3 clear
  // Index 3 is the first pixel of the second row, as the rows are packed at the box's width of 3.
  EXPECT_EQ(e->coverage[3], 0);
  glyph_entry* again = nullptr;
  ASSERT_EQ(render_cache_lookup(c, 4, 10, u'C', &again), sheet::kOk);
  EXPECT_EQ(again, e);
  EXPECT_EQ(f.renders, 1);
  // The rendered bitmap is given back once its coverage is taken, not when the cache is freed.
  EXPECT_EQ(f.releases, 1);
  // A space is an empty entry and draws nothing, but keeps its advance.
  ASSERT_EQ(render_cache_lookup(c, 4, 10, u' ', &e), sheet::kOk);
  EXPECT_EQ(e->width, 0u);
  EXPECT_EQ(e->coverage, nullptr);
  Bitmap bm(16, 16, 0xFFFF);
  int32_t advance = 0;
  raster_draw_glyph(&bm.b, 0, 8, nullptr, e, 0, &advance);
  EXPECT_EQ(advance, 10);
  for (uint16_t p : bm.pixels) EXPECT_EQ(p, 0xFFFF);
  // Faces and sizes are keys of their own.
  ASSERT_EQ(render_cache_lookup(c, 5, 10, u'C', &e), sheet::kOk);
  ASSERT_EQ(render_cache_lookup(c, 4, 11, u'C', &e), sheet::kOk);
  // One render each for C, the space, face 5 and size 11; the repeated lookup added none.
  EXPECT_EQ(f.renders, 4);
  render_cache_free(c);
}

TEST(GlyphCache, TheFiveHundredAndFirstGlyphReusesTheOldest) {
  FakeRenderer f;
  render_cache* c = nullptr;
  ASSERT_EQ(render_cache_create(&c, FakeRenderer::Render, &f, FakeRenderer::Release), sheet::kOk);
  std::vector<glyph_entry*> entries;
  // Fills the cache to its 500 entries with characters 0x100 to 0x2F3, so 0x500 below is sure to
  // be new.
  for (wchar ch = 0x100; ch < 0x100 + 500; ++ch) {
    glyph_entry* e = nullptr;
    ASSERT_EQ(render_cache_lookup(c, 0, 8, ch, &e), sheet::kOk);
    entries.push_back(e);
  }
  glyph_entry* e = nullptr;
  // A hit also makes the entry the most recently used, which moves 0x100 out of the way of the
  // next replacement.
  ASSERT_EQ(render_cache_lookup(c, 0, 8, 0x100, &e), sheet::kOk);  // the oldest, looked up again
  EXPECT_EQ(f.renders, 500);
  ASSERT_EQ(render_cache_lookup(c, 0, 8, 0x500, &e), sheet::kOk);  // 501st character
  // The entry's memory is reused in place, so a pointer from an earlier lookup may come to
  // describe another glyph. Use an entry before looking up more characters.
  EXPECT_EQ(e, entries[1]);  // 0x101 is now the least recently used
  EXPECT_EQ(e->key, glyph_key(0, 8, 0x500));
  ASSERT_EQ(render_cache_lookup(c, 0, 8, 0x101, &e), sheet::kOk);
  EXPECT_EQ(f.renders, 502);
  // 0x101 was pushed out, so it is rendered again, into the entry that held 0x102, by now the
  // oldest.
  EXPECT_EQ(e, entries[2]);
  ASSERT_EQ(render_cache_lookup(c, 0, 8, 0x100, &e), sheet::kOk);
  EXPECT_EQ(f.renders, 502);
  render_cache_free(c);
}

// A failed lookup must leave nothing behind: the same character is tried three times and each try
// renders afresh, the last one with success.
TEST(GlyphCache, RenderFailures) {
  FakeRenderer f;
  render_cache* c = nullptr;
  ASSERT_EQ(render_cache_create(&c, FakeRenderer::Render, &f, FakeRenderer::Release), sheet::kOk);
  glyph_entry* e = nullptr;
  f.fail = 0x07371E05;
  EXPECT_EQ(render_cache_lookup(c, 0, 8, u'x', &e), 0x07371E05u);
  // The callback failed and handed over no bitmap, so there is none to release.
  EXPECT_EQ(f.releases, 0);
  f.fail = 0;
  f.kind = 2;
  EXPECT_EQ(render_cache_lookup(c, 0, 8, u'x', &e), kErrNotImplemented);
  // Here the callback succeeded, so its bitmap is released although the cache cannot use that
  // kind.
  EXPECT_EQ(f.releases, 1);
  f.kind = kRasterRgb565;
  ASSERT_EQ(render_cache_lookup(c, 0, 8, u'x', &e), sheet::kOk);
  EXPECT_EQ(f.renders, 3);
  EXPECT_EQ(render_cache_lookup(nullptr, 0, 8, u'x', &e), kErrUnknown);
  render_cache_free(c);
  render_cache_free(nullptr);
}

// ---- over the platform library's canvas at 192 dpi

class CanvasGlyphs : public ::testing::Test {
 protected:
  // A failed ASSERT leaves SetUp early but TearDown still runs, which is why the pointers start as
  // null and are checked there.
  void SetUp() override {
    ASSERT_NE(window_.Get(), nullptr);
    fonts_ = new platformlib::DFontManagerWin32();
    fonts_->Init(window_.Get(), 192);
    canvas_ = new platformlib::DCanvasWin32();
    QRect bounds{0, 0, kCell, kCell};
    ASSERT_EQ(canvas_->Init(kCanvasBitmap, &bounds, fonts_, window_.Get()), 0u);
    canvas_->SetSmoothText(1);
    // With this alignment the y passed for a character is its baseline, which Render relies on.
    canvas_->SetTextAlign(kCanvasAlignBaseline);
  }
  void TearDown() override {
    // The canvas was set up with the font manager, so it is let go first.
    if (canvas_ != nullptr) canvas_->Release();
    if (fonts_ != nullptr) fonts_->Release();
  }

  // The application's render callback: the character black on white, baseline mid-height.
  static code_t Render(void* context, raster_bitmap* request, uint32_t face, uint32_t size,
                       wchar ch, int32_t* advance) {
    auto* t = static_cast<CanvasGlyphs*>(context);
    ICanvas* cv = t->canvas_;
    QColor white{0, 255, 255, 255}, black{0, 0, 0, 0};
    int16_t solid = kCanvasFillSolid;
    // The canvas still holds the previous character, so the whole cell is painted white before the
    // new one is drawn in black.
    cv->SetFillStyle(&solid, nullptr);
    cv->SetForeColor(&white);
    QRect all{0, 0, kCell, kCell};
    cv->FillRect(&all, 0);
    cv->SetForeColor(&black);
    code_t rc = glyph_render_with_canvas(cv, 0, kCell / 2, ch, face, size, advance);
    // Leaves the request unfilled; the cache passes the code on to its caller.
    if (rc != sheet::kOk) return rc;
    t->scratch_.assign(kCell * kCell, 0xFFFF);
    std::vector<QColor> row(kCell);
    for (int32_t y = 0; y < kCell; ++y) {
      // Passed by address, so the count is set anew for each row.
      uint32_t n = kCell;
      cv->ReadPixels(y, 0, &n, row.data());
      for (int32_t x = 0; x < kCell; ++x)
        t->scratch_[size_t(y) * kCell + x] =
            raster_pixel(raster_color(row[x].red, row[x].green, row[x].blue));
    }
    *request = {kRasterRgb565, t->scratch_.data(), 0, kCell, kCell * 2};
    return sheet::kOk;
  }

  // The side of the square cell. The baseline at 80 leaves 80 rows above and below it, ample for
  // the 32 pixel em used here.
  static constexpr int32_t kCell = 160;
  HostWindow window_;
  platformlib::DFontManagerWin32* fonts_ = nullptr;
  platformlib::DCanvasWin32* canvas_ = nullptr;
  std::vector<uint16_t> scratch_;
};

TEST_F(CanvasGlyphs, CanvasGlyphsAreAntiAliasedCoverage) {
  render_cache* c = nullptr;
  ASSERT_EQ(render_cache_create(&c, Render, this, nullptr), sheet::kOk);
  glyph_entry* e = nullptr;
  // Sizes are in twentieths of a point: 240 is 12 pt, and 12 * 192 / 72 = 32 pixels.
  ASSERT_EQ(render_cache_lookup(c, 4, 240, u'W', &e), sheet::kOk);  // Albany AMT 12 pt: 32 px em
  EXPECT_GT(e->width, 20u);
  EXPECT_GT(e->height, 15u);
  EXPECT_LT(e->height, 40u);
  EXPECT_GE(e->left, 0);
  int full = 0, partial = 0;
  for (uint32_t i = 0; i < e->width * e->height; ++i) {
    full += e->coverage[i] == 0;
    // Values between 0 and 255 occur only if the canvas smoothed the edges; plain black and white
    // text would give none.
    partial += e->coverage[i] > 0 && e->coverage[i] < 255;
  }
  EXPECT_GT(full, 10);
  EXPECT_GT(partial, 10);
  // A bold face inks more than the regular one.
  glyph_entry* bold = nullptr;
  ASSERT_EQ(render_cache_lookup(c, 5, 240, u'W', &bold), sheet::kOk);
  auto ink = [](const glyph_entry* g) {
    uint64_t sum = 0;
    // Coverage 0 is full ink, so it is turned round before summing.
    for (uint32_t i = 0; i < g->width * g->height; ++i) sum += 255 - g->coverage[i];
    return sum;
  };
  ASSERT_EQ(render_cache_lookup(c, 4, 240, u'W', &e), sheet::kOk);
  EXPECT_GT(ink(bold), ink(e));
  // The advance of a cached glyph is the canvas's measure of the character.
  for (wchar ch : {u'W', u' ', u'i'}) {
    VString run;
    WCHAR unit = ch;
    run.SetWide(&unit, 1, kVStringUtf16LE);
    int32_t width = 0;
    ASSERT_EQ(render_cache_lookup(c, 4, 240, ch, &e), sheet::kOk);
    canvas_->MeasureTextRun(&run, 0, 1, &width);
    // The three parts add up to the advance, also for the space, whose width is 0.
    EXPECT_EQ(e->left + int32_t(e->width) + e->extra, width) << char(ch);
    EXPECT_GT(width, 0);
  }
  render_cache_free(c);
}

// Writes a binary PPM. Red, green and blue sit in bits 8, 16 and 24 upwards of a colour, and byte
// 0, the transparency, is dropped. The loop stops at width * height, so the spare pixels stay out.
// A file that cannot be opened is passed over without failing the test.
void WritePpm(const std::string& path, const Bitmap& bm) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  uint32_t w = bm.b.stride / 2, h = bm.b.height;
  std::fprintf(f, "P6\n%u %u\n255\n", w, h);
  for (uint32_t i = 0; i < w * h; ++i) {
    uint32_t c = raster_pixel_color(bm.pixels[i]);
    uint8_t rgb[3] = {uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

// A grid as the application draws it on the default screen: header bands, cell lines, a
// selection inverted, a translucent highlight blended, and text of every face through the
// glyph cache. QRN_SNAPSHOT_DIR=dir writes grid.ppm there to be looked at.
TEST_F(CanvasGlyphs, GridAtTheDefaultScreen) {
  Bitmap bm(480, 640, 0);
  raster_fill_rect(&bm.b, 0, 0, 480, 640, raster_color(255, 255, 255));
  raster_fill_rect(&bm.b, 0, 0, 480, 40, raster_color(224, 224, 224));
  raster_fill_rect(&bm.b, 0, 0, 60, 640, raster_color(224, 224, 224));
  // Lines at 40, 80 and so on to 600, and columns at 60, 200 and 340, so a cell's inside is 139 x
  // 39 pixels.
  for (uint32_t y = 40; y < 640; y += 40) raster_fill_rect(&bm.b, 0, y, 480, 1, raster_color(160, 160, 160));
  for (uint32_t x = 60; x < 480; x += 140) raster_fill_rect(&bm.b, x, 0, 1, 640, raster_color(160, 160, 160));
  render_cache* c = nullptr;
  ASSERT_EQ(render_cache_create(&c, Render, this, nullptr), sheet::kOk);
  const char16_t* lines[] = {u"Thorndale 12.5", u"Albany Total", u"Cumberland =A1", u"Tressimarks"};
  for (uint32_t face = 0; face < 14; ++face) {
    // Faces 0 to 11 come in groups of four that share a text; 12 and 13 have one each.
    const char16_t* text = face < 12 ? lines[face / 4] : face == 12 ? lines[3] : u"Symbol abc";
    int32_t x = 64, baseline = 40 * int32_t(face + 1) + 30;
    // Columns 61 to 339, so long text runs over the line at 200 but stops before the one at 340.
    raster_rect clip{61, baseline - 30, 279, 39};
    for (const char16_t* p = text; *p != 0; ++p) {
      glyph_entry* e = nullptr;
      ASSERT_EQ(render_cache_lookup(c, face, 200, *p, &e), sheet::kOk);
      int32_t advance = 0;
      raster_draw_glyph(&bm.b, x, baseline, &clip, e, raster_color(0, 0, 128), &advance);
      x += advance;
    }
  }
  // The selection of cells B2:B3 inverted, and a blended yellow over C4.
  raster_invert_rect(&bm.b, 61, 81, 139, 79);
  for (uint32_t y = 161; y < 200; ++y)
    for (uint32_t x = 201; x < 340; ++x) {
      uint32_t out;
      // The blend works on 32-bit colours, so the pixel is unpacked, blended and packed again.
      color_blend(&out, raster_pixel_color(bm.At(x, y)), 96, raster_color(255, 255, 0), 0);
      bm.At(x, y) = raster_pixel(out);
    }
  // Hand-computed pixels: a header pixel, an inverted empty cell pixel, a blended one.
  EXPECT_EQ(bm.At(10, 10), raster_pixel(raster_color(224, 224, 224)));
  EXPECT_EQ(bm.At(190, 155), uint16_t(~0xFFFF));
  uint32_t blended;
  // White read back from the bitmap is F8 FC F8, so the expected value starts from that and not
  // from 255.
  color_blend(&blended, raster_color(0xF8, 0xFC, 0xF8), 96, raster_color(255, 255, 0), 0);
  EXPECT_EQ(bm.At(330, 195), raster_pixel(blended));
  int inked = 0;
  // The inside of the first cell, which is neither inverted nor blended, so a pixel that is not
  // white there comes from the text.
  for (uint32_t y = 41; y < 80; ++y)
    for (uint32_t x = 61; x < 200; ++x) inked += bm.At(x, y) != 0xFFFF;
  EXPECT_GT(inked, 100);
  if (const char* dir = std::getenv("QRN_SNAPSHOT_DIR")) WritePpm(std::string(dir) + "/grid.ppm", bm);
  render_cache_free(c);
}

}  // namespace
}  // namespace sheet_test
