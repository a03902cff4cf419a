// The glyph cache's rendering on the real glyph canvas against a plain full scan of it: the
// whole canvas cleared, the character drawn, every row read as colour records over the columns
// ink can reach, the ink rows read again for the coverage.  The entries must agree byte for
// byte over faces, sizes, styles, width scales and characters, whatever earlier renders left
// on the canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "platformlib/CanvasErrors.h"
#include "platformlib/DGlyphCache.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/tests/CanvasTesting.h"

using platformlib::DGlyphCache;
using platformlib::GlyphEntry;
using platformlib::GlyphFace;
using platformlib::IGlyphCanvas;

namespace {

struct Glyph {
  QRESULT result = 0;
  int32_t rows = 0, columns = 0, left = 0, right_gap = 0, ascent = 0;
  std::vector<uint8_t> coverage;

  bool operator==(const Glyph&) const = default;
};

std::string Describe(const Glyph& g) {
  return "result " + std::to_string(g.result) + " rows " + std::to_string(g.rows) +
         " columns " + std::to_string(g.columns) + " left " + std::to_string(g.left) +
         " right_gap " + std::to_string(g.right_gap) + " ascent " + std::to_string(g.ascent) +
         " coverage bytes " + std::to_string(g.coverage.size());
}

// The 5-6-5 values of every pixel of a bitmap canvas, row by row.
std::vector<uint16_t> Pixels565(platformlib::DCanvasWin32* canvas, int32_t width,
                                int32_t height) {
  std::vector<uint16_t> out;
  std::vector<QColor> row(static_cast<size_t>(width));
  for (int32_t y = 0; y < height; ++y) {
    uint32_t n = static_cast<uint32_t>(width);
    EXPECT_EQ(canvas->ReadPixels(y, 0, &n, row.data()), 0u);
    for (uint32_t x = 0; x < n; ++x) out.push_back(platformlib::PackPixel565(row[x]));
  }
  return out;
}

// Where two such lists first differ, as "x,y"; empty when they are the same.
std::string FirstDifference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                            int32_t width) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " +
                                   std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      return std::to_string(i % size_t(width)) + "," + std::to_string(i / size_t(width));
    }
  }
  return "";
}

// The full scan: the whole canvas made white, the character drawn, every row read.
Glyph ReferenceRender(IGlyphCanvas* canvas, const GlyphFace& face, WCHAR character) {
  Glyph glyph;
  glyph.result = canvas->SelectGlyphFont(face);
  if (glyph.result != 0) return glyph;
  int32_t advance = 0;
  glyph.result = canvas->MeasureCharPlain(character, &advance);
  if (glyph.result != 0) return glyph;
  if (advance > DGlyphCache::kCanvasWidth || face.points > DGlyphCache::kMaxPoints ||
      advance < 0) {
    glyph.result = generalErrIndexOutOfRange;
    return glyph;
  }
  const int32_t width = DGlyphCache::kCanvasWidth, height = DGlyphCache::kCanvasHeight;
  // Every pixel written white, whatever the canvas knows of its white.
  const std::vector<QColor> white(static_cast<size_t>(width), QColor{0, 255, 255, 255});
  for (int32_t y = 0; y < height && glyph.result == 0; ++y) {
    glyph.result = canvas->WritePixels(y, 0, width, white.data());
  }
  if (glyph.result == 0) {
    glyph.result = canvas->DrawGlyphBlack(character, QPoint{0, DGlyphCache::kBaseline});
  }
  if (glyph.result != 0) return glyph;
  const int32_t ink_columns = std::min(width, 2 * advance);
  int32_t top = -1, bottom = -1, leftmost = width, rightmost = -1;
  std::vector<QColor> row(static_cast<size_t>(width));
  for (int32_t y = 0; y < height && ink_columns > 0; ++y) {
    uint32_t count = static_cast<uint32_t>(ink_columns);
    glyph.result = canvas->ReadPixels(y, 0, &count, row.data());
    if (glyph.result != 0) return glyph;
    for (int32_t x = 0; x < std::min<int32_t>(ink_columns, int32_t(count)); ++x) {
      if (row[x].red == 255) continue;
      if (top < 0) top = y;
      bottom = y;
      leftmost = std::min(leftmost, x);
      rightmost = std::max(rightmost, x);
    }
  }
  if (top < 0) {
    glyph.right_gap = advance;
    return glyph;
  }
  glyph.rows = bottom - top + 1;
  glyph.columns = rightmost - leftmost + 1;
  glyph.left = leftmost;
  glyph.right_gap = advance - rightmost - 1;
  glyph.ascent = DGlyphCache::kBaseline - top;
  for (int32_t y = top; y <= bottom; ++y) {
    uint32_t count = static_cast<uint32_t>(rightmost + 1);
    glyph.result = canvas->ReadPixels(y, 0, &count, row.data());
    if (glyph.result != 0) return glyph;
    for (int32_t x = leftmost; x <= rightmost; ++x) glyph.coverage.push_back(row[x].red);
  }
  return glyph;
}

Glyph CacheRender(IGlyphCanvas* canvas, const GlyphFace& face, WCHAR character) {
  GlyphEntry entry{};
  Glyph glyph;
  glyph.result = DGlyphCache::RenderGlyph(canvas, face, character, &entry);
  if (glyph.result != 0) return glyph;
  glyph.rows = entry.rows;
  glyph.columns = entry.columns;
  glyph.left = entry.left;
  glyph.right_gap = entry.right_gap;
  glyph.ascent = entry.ascent;
  if (entry.coverage != nullptr) {
    glyph.coverage.assign(entry.coverage, entry.coverage + size_t(entry.rows) * entry.columns);
  }
  delete[] entry.coverage;
  return glyph;
}

// At the default screen's resolution.
class GlyphRenderTest : public canvastest::CanvasTest {
 protected:
  uint32_t Dpi() const override { return 192; }
  void SetUp() override {
    CanvasTest::SetUp();
    glyphs_ = NewCanvas(kCanvasGlyph, QRect{0, 0, DGlyphCache::kCanvasWidth,
                                            DGlyphCache::kCanvasHeight});
    oracle_ = NewCanvas(kCanvasGlyph, QRect{0, 0, DGlyphCache::kCanvasWidth,
                                            DGlyphCache::kCanvasHeight});
    ASSERT_EQ(fonts_->GetFontCount(&font_count_), 0u);
    ASSERT_GT(font_count_, 0u);
  }
  // Black over the whole glyph canvas: every pixel a render reads and does not clear shows.
  void Blacken() {
    std::vector<QColor> black(DGlyphCache::kCanvasWidth, QColor{0, 0, 0, 0});
    for (int32_t y = 0; y < DGlyphCache::kCanvasHeight; ++y) {
      ASSERT_EQ(glyphs_->WritePixels(y, 0, DGlyphCache::kCanvasWidth, black.data()), 0u);
    }
  }
  // Renders each character of each face with the cache after the previous characters'
  // renders (on a black canvas every third one, after a full scan's on the same canvas every
  // fifth), and with the full scan on a canvas of its own; counts inked glyphs and refusals so
  // that the comparison is seen to cover both.
  void Compare(const std::vector<GlyphFace>& faces, const std::u16string& characters) {
    int n = 0;
    for (const GlyphFace& face : faces) {
      for (char16_t c : characters) {
        SCOPED_TRACE("font " + std::to_string(face.font_index) + " points " +
                     std::to_string(face.points) + " bold " + std::to_string(face.bold) +
                     " italic " + std::to_string(face.italic) + " scale " +
                     std::to_string(face.width_scale) + " character " + std::to_string(c));
        if (++n % 3 == 0) Blacken();
        if (n % 5 == 0) {
          Glyph same_canvas = ReferenceRender(glyphs_, face, c);
          Glyph own_canvas = ReferenceRender(oracle_, face, c);
          EXPECT_TRUE(same_canvas == own_canvas) << Describe(same_canvas);
        }
        Glyph fast = CacheRender(glyphs_, face, c);
        Glyph full = ReferenceRender(oracle_, face, c);
        EXPECT_TRUE(fast == full) << "cache: " << Describe(fast) << "\nscan: " << Describe(full);
        if (full.result != 0) ++refused_;
        else if (full.rows > 0) ++inked_;
        else ++blank_;
      }
    }
  }

  platformlib::DCanvasWin32* glyphs_ = nullptr;
  platformlib::DCanvasWin32* oracle_ = nullptr;
  uint32_t font_count_ = 0;
  int inked_ = 0, blank_ = 0, refused_ = 0;
};

// Latin letters, accented capitals that reach above the ascent, a space, a character no font
// has, wide letters and italic overhangs.
const std::u16string kCharacters = u"AgjWMfQ\u00C5\u00C9\u0106 \uE123\u4E2D|_";

// Faces taken in turn from the list, per_font for each font of the list, so that every font
// and every face is met.
std::vector<GlyphFace> FacesInTurn(uint32_t font_count, const std::vector<GlyphFace>& list,
                                   uint32_t per_font) {
  std::vector<GlyphFace> faces;
  size_t next = 0;
  for (uint32_t font = 0; font < font_count; ++font) {
    for (uint32_t k = 0; k < per_font; ++k) {
      GlyphFace face = list[next++ % list.size()];
      face.font_index = font;
      faces.push_back(face);
    }
  }
  for (; next < list.size(); ++next) faces.push_back(list[next]);  // fonts fewer than faces
  return faces;
}

TEST_F(GlyphRenderTest, EveryFaceAndSizeAgreesWithTheFullScan) {
  std::vector<GlyphFace> list;
  for (uint32_t points : {1u, 6u, 9u, 12u, 20u, 40u, 72u, 110u}) {
    for (uint8_t style = 0; style < 4; ++style) {
      list.push_back(GlyphFace{0, points, uint8_t(style >> 1), uint8_t(style & 1), 1.0f});
    }
  }
  for (float scale : {0.5f, 1.7f}) {
    list.push_back(GlyphFace{0, 12, 0, 1, scale});
    list.push_back(GlyphFace{0, 40, 1, 0, scale});
  }
  Compare(FacesInTurn(font_count_, list, 3), kCharacters);
  EXPECT_GT(inked_, 0);
  EXPECT_GT(blank_, 0);
}

// The largest sizes the cache takes: glyphs that fill the canvas's height, advances near and
// past its width (refused alike).
TEST_F(GlyphRenderTest, TheLargestSizesAgreeWithTheFullScan) {
  std::vector<GlyphFace> list;
  for (uint32_t points : {90u, 120u, 150u, 300u, DGlyphCache::kMaxPoints}) {
    list.push_back(GlyphFace{0, points, 0, 0, 1.0f});
    list.push_back(GlyphFace{0, points, 1, 1, 1.0f});
  }
  list.push_back(GlyphFace{0, 110, 1, 0, 2.5f});
  Compare(FacesInTurn(font_count_, list, 1), u"WMgj\u00C5 i");
  EXPECT_GT(inked_, 0);
  EXPECT_GT(refused_, 0);
}

// The red channel read in bulk is the red of the colour records, for every 5-6-5 pixel, and
// rows are cut and refused as ReadPixels cuts and refuses them.
TEST_F(GlyphRenderTest, TheRedChannelIsTheRedOfEveryPixel) {
  constexpr int32_t kWidth = 256;
  platformlib::DCanvasWin32* canvas = NewBitmap(kWidth, 256);
  std::vector<QColor> row(kWidth);
  for (int32_t y = 0; y < 256; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint16_t pixel = static_cast<uint16_t>(y * kWidth + x);
      row[x] = platformlib::UnpackPixel565(pixel);
    }
    ASSERT_EQ(canvas->WritePixels(y, 0, kWidth, row.data()), 0u);
  }
  std::vector<uint8_t> red(kWidth);
  int compared = 0;
  for (int32_t y = 0; y < 256; ++y) {
    for (int32_t x : {0, 3, kWidth - 5}) {
      uint32_t colour_count = kWidth, red_count = kWidth;
      ASSERT_EQ(canvas->ReadPixels(y, x, &colour_count, row.data()), 0u);
      ASSERT_EQ(canvas->ReadRedChannel(y, x, &red_count, red.data()), 0u);
      ASSERT_EQ(red_count, colour_count);
      ASSERT_EQ(red_count, uint32_t(kWidth - x));
      for (uint32_t k = 0; k < red_count; ++k, ++compared) {
        ASSERT_EQ(red[k], row[k].red) << "pixel " << (y * kWidth + x + int32_t(k));
      }
    }
  }
  EXPECT_EQ(compared, 256 * (kWidth + (kWidth - 3) + 5));  // every pixel value once at x 0

  uint32_t count = 4;
  EXPECT_EQ(canvas->ReadRedChannel(256, 0, &count, red.data()), graphicsErrOutOfBounds);
  EXPECT_EQ(canvas->ReadRedChannel(0, kWidth, &count, red.data()), graphicsErrOutOfBounds);
  EXPECT_EQ(canvas->ReadRedChannel(-1, 0, &count, red.data()), graphicsErrOutOfBounds);
  EXPECT_EQ(canvas->ReadRedChannel(0, 0, nullptr, red.data()), generalErrInvalidParameter);
  EXPECT_EQ(canvas->ReadRedChannel(0, 0, &count, nullptr), generalErrInvalidParameter);
  platformlib::DCanvasWin32* window = NewCanvas(kCanvasWindow, QRect{0, 0, 8, 8});
  EXPECT_EQ(window->ReadRedChannel(0, 0, &count, red.data()), canvasErrNotImplemented);
}

// The glyph canvas clears only what may not be white (what the last ink search found, the
// columns it did not search): a canvas that must clear everything each time (its knowledge of
// its white lost by a pixel written over with itself) ends every step of a long run of
// clears, glyphs in every font, ink searches and pixel writes with the same pixels.
TEST_F(GlyphRenderTest, ClearingWhatMayNotBeWhiteLeavesWhatAFullClearLeaves) {
  constexpr int32_t kWidth = 160, kHeight = DGlyphCache::kCanvasHeight;
  platformlib::DCanvasWin32* known = NewCanvas(kCanvasGlyph, QRect{0, 0, kWidth, kHeight});
  platformlib::DCanvasWin32* plain = NewCanvas(kCanvasGlyph, QRect{0, 0, kWidth, kHeight});
  auto forget = [](platformlib::DCanvasWin32* canvas) {
    QColor pixel{};
    uint32_t one = 1;
    ASSERT_EQ(canvas->ReadPixels(0, 0, &one, &pixel), 0u);
    ASSERT_EQ(canvas->WritePixels(0, 0, 1, &pixel), 0u);
  };
  uint32_t seed = 71;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>(((seed >> 8) & 0xFFFFFF) % range);
  };
  int clears = 0, draws = 0, inked = 0, differing = 0;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int32_t op = next(8);
    if (op <= 2) {
      // Full height from the left as the cache clears, or any rectangle.
      QRect rect = op < 2 ? QRect{0, 0, 1 + next(kWidth + 20), kHeight}
                          : QRect{next(kWidth) - 10, next(kHeight) - 10, next(80), next(200)};
      forget(plain);
      ASSERT_EQ(known->FillWhite(rect), plain->FillWhite(rect));
      ++clears;
    } else if (op <= 5) {
      const GlyphFace face{static_cast<uint32_t>(next(font_count_)),
                           static_cast<uint32_t>(std::vector<int>{6, 10, 20, 44, 90}[next(5)]),
                           static_cast<uint8_t>(next(2)), static_cast<uint8_t>(next(2)),
                           next(4) == 0 ? 1.7f : 1.0f};
      const char16_t c = kCharacters[next(static_cast<uint32_t>(kCharacters.size()))];
      const QPoint at{next(60) - 8, op == 5 ? next(kHeight) : DGlyphCache::kBaseline};
      ASSERT_EQ(known->SelectGlyphFont(face), 0u);
      ASSERT_EQ(plain->SelectGlyphFont(face), 0u);
      ASSERT_EQ(known->DrawGlyphBlack(c, at), plain->DrawGlyphBlack(c, at));
      ++draws;
    } else if (op == 6) {
      const int32_t rows = next(3) == 0 ? 1 + next(kHeight) : kHeight;
      const int32_t columns = 1 + next(kWidth + 10);
      QRect fast{}, full{};
      ASSERT_EQ(known->FindInk(rows, columns, &fast), plain->FindInk(rows, columns, &full));
      ASSERT_TRUE(fast.x == full.x && fast.y == full.y && fast.width == full.width &&
                  fast.height == full.height);
      if (full.width > 0) ++inked;
    } else {
      const int32_t y = next(kHeight), x = next(kWidth), count = 1 + next(30);
      const QColor colour{0, static_cast<uint8_t>(next(256)), static_cast<uint8_t>(next(256)),
                          static_cast<uint8_t>(next(256))};
      std::vector<QColor> run(static_cast<size_t>(count), colour);
      ASSERT_EQ(known->WritePixels(y, x, count, run.data()), 0u);
      ASSERT_EQ(plain->WritePixels(y, x, count, run.data()), 0u);
    }
    const std::vector<uint16_t> a = Pixels565(known, kWidth, kHeight);
    ASSERT_EQ(FirstDifference(a, Pixels565(plain, kWidth, kHeight), kWidth), "");
    differing += static_cast<int>(std::count_if(a.begin(), a.end(),
                                                [](uint16_t v) { return v != 0xFFFF; }));
  }
  EXPECT_GT(clears, 150);
  EXPECT_GT(draws, 150);
  EXPECT_GT(inked, 20);
  EXPECT_GT(differing, 10000);  // the canvases were compared with ink and colour on them
}

// The canvas's own ink search against the row-by-row search over the red channel: single
// pixels of every red level at every column, rows cut at the bitmap's edge, widths that are
// and are not multiples of four, and canvases without ink.
TEST_F(GlyphRenderTest, TheInkBoxIsWhatTheRowByRowSearchFinds) {
  constexpr int32_t kWidth = 37, kHeight = 23;
  platformlib::DCanvasWin32* canvas = NewBitmap(kWidth, kHeight);
  int inked = 0, compared = 0;
  auto compare = [&](int32_t rows, int32_t columns) {
    QRect fast{-1, -1, -1, -1}, plain{-2, -2, -2, -2};
    QRESULT fast_result = canvas->FindInk(rows, columns, &fast);
    QRESULT plain_result = canvas->IGlyphCanvas::FindInk(rows, columns, &plain);
    ASSERT_EQ(fast_result, plain_result) << rows << " rows " << columns << " columns";
    if (fast_result != 0) return;
    ASSERT_TRUE(fast.x == plain.x && fast.y == plain.y && fast.width == plain.width &&
                fast.height == plain.height)
        << rows << " rows " << columns << " columns: " << fast.x << "," << fast.y << " "
        << fast.width << "x" << fast.height << " against " << plain.x << "," << plain.y << " "
        << plain.width << "x" << plain.height;
    ++compared;
    if (plain.width > 0) ++inked;
  };
  const std::vector<int32_t> widths = {1, 3, 4, 5, 7, 8, 9, 11, 15, 16, 17, 24, 36, kWidth,
                                       kWidth + 9};
  // White, then one pixel at a time of each red level (green and blue at random).
  std::vector<QColor> white(kWidth, QColor{0, 255, 255, 255});
  for (int32_t y = 0; y < kHeight; ++y) ASSERT_EQ(canvas->WritePixels(y, 0, kWidth, white.data()), 0u);
  for (int32_t columns : widths) compare(kHeight, columns);
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int32_t x = 0; x < kWidth; ++x) {
    const int32_t y = static_cast<int32_t>(next() % kHeight);
    const uint8_t red = static_cast<uint8_t>(x == 5 ? 247 : next() & 0xFF);
    QColor pixel{0, red, static_cast<uint8_t>(next() & 0xFF), static_cast<uint8_t>(next() & 0xFF)};
    ASSERT_EQ(canvas->WritePixels(y, x, 1, &pixel), 0u);
    for (int32_t columns : widths) {
      for (int32_t rows : {1, y, y + 1, kHeight}) compare(rows, columns);
    }
  }
  // Green and blue without red's change are not ink.
  for (int32_t y = 0; y < kHeight; ++y) {
    std::vector<QColor> tinted(kWidth, QColor{0, 255, 0, 17});
    ASSERT_EQ(canvas->WritePixels(y, 0, kWidth, tinted.data()), 0u);
  }
  for (int32_t columns : widths) compare(kHeight, columns);
  QRect box{};
  ASSERT_EQ(canvas->FindInk(kHeight, kWidth, &box), 0u);
  EXPECT_EQ(box.width, 0);
  EXPECT_EQ(canvas->FindInk(kHeight + 1, kWidth, &box), graphicsErrOutOfBounds);
  EXPECT_EQ(canvas->FindInk(kHeight, kWidth, nullptr), generalErrInvalidParameter);
  EXPECT_GT(inked, 500);
  EXPECT_GT(compared, inked + 20);
}

// A bitmap canvas seen only through its pixel rows: blending goes through the plain
// read, blend and write of each row.
class PixelRowsOnly : public IGlyphCanvas {
 public:
  explicit PixelRowsOnly(platformlib::DCanvasWin32* canvas) : canvas_(canvas) {}
  QRESULT GetBounds(QRect* bounds) override { return canvas_->GetBounds(bounds); }
  QRESULT GetClipRect(QRect* clip) override { return canvas_->GetClipRect(clip); }
  QRESULT SelectGlyphFont(const GlyphFace&) override { return generalErrNotImplemented; }
  QRESULT MeasureCharPlain(WCHAR, int32_t*) override { return generalErrNotImplemented; }
  QRESULT FillWhite(const QRect&) override { return generalErrNotImplemented; }
  QRESULT DrawGlyphBlack(WCHAR, QPoint) override { return generalErrNotImplemented; }
  QRESULT ReadPixels(int32_t row, int32_t x, uint32_t* count, QColor* pixels) override {
    return canvas_->ReadPixels(row, x, count, pixels);
  }
  QRESULT WritePixels(int32_t row, int32_t x, uint32_t count, const QColor* pixels) override {
    return canvas_->WritePixels(row, x, count, pixels);
  }

 private:
  platformlib::DCanvasWin32* canvas_;
};

// Blending a glyph into a bitmap canvas straight on its bits gives what reading, blending and
// writing its pixel rows gives: every coverage level over pixels of every kind, glyphs cut at
// the top, at the right edge and by clip rectangles, and the refusals alike.
TEST_F(GlyphRenderTest, BlendingOnTheBitsIsTheBlendOfThePixelRows) {
  constexpr int32_t kWidth = 45, kHeight = 30;
  // 16 x 16 coverage: every level once, then a rendered glyph's.
  std::vector<uint8_t> levels(256);
  for (int i = 0; i < 256; ++i) levels[i] = static_cast<uint8_t>((i * 7) & 0xFF);
  GlyphEntry synthetic{};
  synthetic.rows = 16;
  synthetic.columns = 16;
  synthetic.left = 1;
  synthetic.right_gap = 2;
  synthetic.ascent = 12;
  synthetic.coverage = levels.data();
  GlyphEntry rendered{};
  ASSERT_EQ(DGlyphCache::RenderGlyph(glyphs_, GlyphFace{0, 9, 1, 0, 1.0f}, u'W', &rendered), 0u);
  ASSERT_GT(rendered.rows, 0);
  struct Place {
    int32_t x, baseline;
  };
  const Place places[] = {{3, 20}, {0, 5}, {-1, 20}, {38, 25}, {kWidth - 2, 10}, {10, 0},
                          {10, -20}, {10, kHeight + 12}, {kWidth, 15}};
  const QRect clips[] = {{0, 0, kWidth, kHeight}, {5, 4, 10, 9}, {0, 0, 0, 0},
                         {-10, 20, 100, 100}, {40, -3, 3, 50}};
  const QColor colours[] = {{0, 0, 0, 0}, {0, 255, 255, 255}, {0, 200, 31, 96}};
  uint32_t seed = 11;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFFFF; };
  int compared = 0, changed = 0, refused = 0;
  for (const GlyphEntry* entry : {&synthetic, &rendered}) {
    for (const Place& place : places) {
      for (const QRect& clip : clips) {
        for (const QColor& colour : colours) {
          SCOPED_TRACE("at " + std::to_string(place.x) + "," + std::to_string(place.baseline) +
                       " clip " + std::to_string(clip.x) + "," + std::to_string(clip.y) + " " +
                       std::to_string(clip.width) + "x" + std::to_string(clip.height) +
                       " colour " + std::to_string(colour.red));
          platformlib::DCanvasWin32* bits = NewBitmap(kWidth, kHeight);
          platformlib::DCanvasWin32* rows = NewBitmap(kWidth, kHeight);
          std::vector<QColor> before(size_t(kWidth) * kHeight);
          for (QColor& pixel : before) pixel = platformlib::UnpackPixel565(uint16_t(next()));
          for (int32_t y = 0; y < kHeight; ++y) {
            ASSERT_EQ(bits->WritePixels(y, 0, kWidth, &before[size_t(y) * kWidth]), 0u);
            ASSERT_EQ(rows->WritePixels(y, 0, kWidth, &before[size_t(y) * kWidth]), 0u);
          }
          ASSERT_EQ(bits->SetClipRect(&clip), 0u);
          ASSERT_EQ(rows->SetClipRect(&clip), 0u);
          PixelRowsOnly plain(rows);
          int32_t fast_advance = -1, plain_advance = -2;
          QRESULT fast = DGlyphCache::BlendGlyph(bits, place.x, place.baseline, entry, colour,
                                                 &fast_advance);
          QRESULT slow = DGlyphCache::BlendGlyph(&plain, place.x, place.baseline, entry, colour,
                                                 &plain_advance);
          ASSERT_EQ(fast, slow);
          ASSERT_EQ(fast_advance, plain_advance);
          if (fast != 0) ++refused;
          const std::vector<uint16_t> a = Pixels565(bits, kWidth, kHeight);
          ASSERT_EQ(FirstDifference(a, Pixels565(rows, kWidth, kHeight), kWidth), "");
          std::vector<uint16_t> unblended;
          for (const QColor& pixel : before) unblended.push_back(platformlib::PackPixel565(pixel));
          ++compared;
          if (a != unblended) ++changed;
        }
      }
    }
  }
  delete[] rendered.coverage;
  EXPECT_EQ(compared, 2 * 9 * 5 * 3);
  EXPECT_GT(changed, 50);
  EXPECT_GT(refused, 0);
}

}  // namespace
