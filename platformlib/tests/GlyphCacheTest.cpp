// The glyph cache over a canvas that draws each character as a known box of grey levels:
// rendering and scanning, the ring's least-recently-used order, keys, and blending.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/GeneralErrors.h"
#include "platformlib/DGlyphCache.h"
#include "platformlib/IGlyphCanvas.h"

using platformlib::DGlyphCache;
using platformlib::GlyphEntry;
using platformlib::IGlyphCanvas;

namespace {

constexpr QColor kWhite{0, 255, 255, 255};

// A bitmap canvas of its own size.  Characters are drawn as a box: 'space' has no ink; any
// other character c puts rows baseline-8 .. baseline+1 and columns 2 .. 5 of grey level
// (column - 2) * 80 (0 = ink) at the pen, and advances 8 pixels.
class FakeCanvas : public IGlyphCanvas {
 public:
  FakeCanvas(int32_t width, int32_t height)
      : width_(width), height_(height), pixels_(size_t(width) * height, kWhite) {}

  QRESULT GetBounds(QRect* bounds) override {
    *bounds = QRect{0, 0, width_, height_};
    return 0;
  }
  QRESULT GetClipRect(QRect* rect) override {
    *rect = clip.width > 0 ? clip : QRect{0, 0, width_, height_};
    return 0;
  }
  QRect clip{0, 0, 0, 0};
  QRESULT SelectGlyphFont(const platformlib::GlyphFace& face) override {
    selected_index = face.font_index;
    selected_points = face.points;
    selected_style = face.bold * 2 + face.italic;
    selected_width_scale = face.width_scale;
    return 0;
  }
  QRESULT MeasureCharPlain(WCHAR character, int32_t* width) override {
    *width = character == u'W' ? wide_advance : 8;
    return 0;
  }
  QRESULT FillWhite(const QRect& rect) override {
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
      for (int32_t x = rect.x; x < rect.x + rect.width; ++x) At(x, y) = kWhite;
    }
    return 0;
  }
  QRESULT DrawGlyphBlack(WCHAR character, QPoint point) override {
    ++draws;
    if (character == u' ') return 0;
    for (int32_t y = point.y - ink_above; y <= point.y + 1; ++y) {
      for (int32_t x = point.x + 2; x <= point.x + 5; ++x) {
        uint8_t level = static_cast<uint8_t>((x - point.x - 2) * 80);
        At(x, y) = QColor{0, level, level, level};
      }
    }
    return 0;
  }
  QRESULT ReadPixels(int32_t row, int32_t x, uint32_t* count, QColor* pixels) override {
    if (row < 0 || row >= height_ || x < 0 || x >= width_) return 0x07371305;
    if (fail_reads_from >= 0 && reads >= fail_reads_from) return 0x07371305;
    ++reads;
    *count = std::min<uint32_t>(*count, uint32_t(width_ - x));
    for (uint32_t k = 0; k < *count; ++k) pixels[k] = At(x + int32_t(k), row);
    return 0;
  }
  QRESULT WritePixels(int32_t row, int32_t x, uint32_t count, const QColor* pixels) override {
    count = std::min<uint32_t>(count, uint32_t(width_ - x));
    for (uint32_t k = 0; k < count; ++k) At(x + int32_t(k), row) = pixels[k];
    return 0;
  }

  QColor& At(int32_t x, int32_t y) { return pixels_[size_t(y) * width_ + x]; }

  int draws = 0;
  int reads = 0;
  int fail_reads_from = -1;
  int32_t wide_advance = 8;
  int32_t ink_above = 8;  // rows of ink above the baseline
  uint32_t selected_index = 0, selected_points = 0, selected_style = 0;
  float selected_width_scale = 0.0f;

 private:
  int32_t width_, height_;
  std::vector<QColor> pixels_;
};

class GlyphCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(cache_, nullptr); }
  GlyphEntry* Look(WCHAR c, uint32_t font = 0, uint32_t points = 12, uint8_t bold = 0,
                   uint8_t italic = 0, float width_scale = 1.0f) {
    GlyphEntry* entry = nullptr;
    EXPECT_EQ(cache_->LookUpGlyph(&glyphs_, {font, points, bold, italic, width_scale}, c, &entry),
              0u);
    return entry;
  }
  std::unique_ptr<DGlyphCache> cache_{DGlyphCache::Create()};
  FakeCanvas glyphs_{DGlyphCache::kCanvasWidth, DGlyphCache::kCanvasHeight};
};

TEST_F(GlyphCacheTest, RendersTheInkBoxOnce) {
  GlyphEntry* a = Look(u'A', 3, 12, 1, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(glyphs_.selected_index, 3u);
  EXPECT_EQ(glyphs_.selected_points, 12u);
  EXPECT_EQ(glyphs_.selected_style, 2u);
  EXPECT_EQ(a->rows, 10);
  EXPECT_EQ(a->columns, 4);  // level 240 is still ink
  EXPECT_EQ(a->left, 2);
  EXPECT_EQ(a->ascent, 8);
  EXPECT_EQ(a->Advance(), 8);
  ASSERT_NE(a->coverage, nullptr);
  EXPECT_EQ(a->coverage[0], 0);
  EXPECT_EQ(a->coverage[2], 160);
  EXPECT_EQ(Look(u'A', 3, 12, 1, 0), a);
  EXPECT_EQ(glyphs_.draws, 1);
  EXPECT_EQ(cache_->Head(), a);
}

// A glyph of n points is n x dpi / 72 pixels tall: all of it is kept at every resolution.
TEST_F(GlyphCacheTest, TheWholeHeightOfTheGlyphIsKeptAtEveryResolution) {
  const uint32_t points = 20;
  for (int32_t dpi : {72, 96, 131, 192}) {
    SCOPED_TRACE(dpi);
    glyphs_.ink_above = static_cast<int32_t>(points) * dpi / 72;
    cache_.reset(DGlyphCache::Create());
    GlyphEntry* h = Look(u'H', 0, points);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->ascent, glyphs_.ink_above);
    EXPECT_EQ(h->rows, glyphs_.ink_above + 2);
    EXPECT_EQ(h->coverage[0], 0);  // the top row has its ink
  }
}

TEST_F(GlyphCacheTest, SpaceHasNoInkAndTheSystemAdvance) {
  GlyphEntry* space = Look(u' ');
  EXPECT_EQ(space->rows, 0);
  EXPECT_EQ(space->columns, 0);
  EXPECT_EQ(space->coverage, nullptr);
  EXPECT_EQ(space->right_gap, 8);
  EXPECT_EQ(space->Advance(), 8);
}

TEST_F(GlyphCacheTest, StylesSizesAndEveryFontIndexAreKeptApart) {
  GlyphEntry* plain = Look(u'A');
  EXPECT_NE(Look(u'A', 0, 12, 1, 0), plain);
  EXPECT_NE(Look(u'A', 0, 12, 0, 1), plain);
  EXPECT_NE(Look(u'A', 0, 13), plain);
  EXPECT_NE(Look(u'A', 16), plain);  // beyond four bits of index
  EXPECT_NE(Look(u'A', 1u << 20), Look(u'A', 0, 12, 1, 0));
  EXPECT_EQ(glyphs_.draws, 6);  // the last bold one was a hit
  GlyphEntry* narrow = Look(u'A', 0, 12, 0, 0, 0.5f);
  EXPECT_NE(narrow, plain);
  EXPECT_EQ(glyphs_.selected_width_scale, 0.5f);  // rendered at its own width
  EXPECT_EQ(Look(u'A'), plain);
  EXPECT_EQ(glyphs_.draws, 7);
  EXPECT_FALSE(DGlyphCache::MakeKey({0, 0, 0, 0, 0.0f}, 0).Empty());  // never an empty entry's
}

TEST_F(GlyphCacheTest, The501stGlyphReplacesTheLeastRecentlyUsed) {
  for (uint32_t i = 0; i < DGlyphCache::kEntryCount; ++i) Look(static_cast<WCHAR>(u'A' + i));
  EXPECT_EQ(glyphs_.draws, 500);
  Look(u'A');  // the oldest, used again: now the newest
  EXPECT_EQ(glyphs_.draws, 500);
  Look(static_cast<WCHAR>(u'A' + 500));  // replaces 'B', the least recently used now
  EXPECT_EQ(glyphs_.draws, 501);
  Look(u'A');
  EXPECT_EQ(glyphs_.draws, 501);
  Look(u'B');
  EXPECT_EQ(glyphs_.draws, 502);
}

// Long runs of lookups over more glyphs than the ring holds, repeats among them: a glyph is
// drawn exactly when a plain list of the 500 most recently used lacks it, and the entry found
// is the one kept for it.
TEST_F(GlyphCacheTest, RenderedExactlyWhenTheLeastRecentlyUsedListLacksTheGlyph) {
  for (uint32_t distinct : {40u, 499u, 500u, 501u, 800u}) {
    SCOPED_TRACE(distinct);
    cache_.reset(DGlyphCache::Create());
    glyphs_.draws = 0;
    std::vector<WCHAR> recent;  // most recently used first
    std::vector<GlyphEntry*> kept(distinct, nullptr);
    uint32_t seed = distinct;
    int misses = 0, hits = 0;
    for (int step = 0; step < 3000; ++step) {
      seed = seed * 1103515245u + 12345u;
      // Mostly a few recent glyphs, now and then any.
      uint32_t pick = (seed >> 8) % distinct;
      if ((seed >> 28) < 10 && !recent.empty()) {
        pick = static_cast<uint32_t>(recent[(seed >> 4) % std::min<size_t>(recent.size(), 8)] -
                                     u'\x4E00');
      }
      const WCHAR c = static_cast<WCHAR>(u'\x4E00' + pick);
      auto at = std::find(recent.begin(), recent.end(), c);
      const bool cached = at != recent.end();
      if (cached) recent.erase(at);
      recent.insert(recent.begin(), c);
      if (recent.size() > DGlyphCache::kEntryCount) recent.pop_back();
      const int before = glyphs_.draws;
      GlyphEntry* entry = Look(c);
      ASSERT_NE(entry, nullptr);
      ASSERT_EQ(glyphs_.draws - before, cached ? 0 : 1) << "step " << step;
      ASSERT_EQ(cache_->Head(), entry);
      if (cached) {
        ASSERT_EQ(entry, kept[pick]) << "step " << step;
        ++hits;
      } else {
        ++misses;
      }
      kept[pick] = entry;
    }
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, distinct > 100 ? 400 : 30);
  }
}

TEST_F(GlyphCacheTest, RefusesGlyphsTooWideOrTooLarge) {
  glyphs_.wide_advance = 401;
  GlyphEntry* entry = nullptr;
  EXPECT_EQ(cache_->LookUpGlyph(&glyphs_, {0, 12, 0, 0, 1.0f}, u'W', &entry),
            generalErrIndexOutOfRange);
  EXPECT_EQ(cache_->LookUpGlyph(&glyphs_, {0, 602, 0, 0, 1.0f}, u'A', &entry),
            generalErrIndexOutOfRange);
  EXPECT_EQ(Look(u'A', 0, 601)->rows, 10);
}

TEST_F(GlyphCacheTest, AFailedRowReadLeavesTheEntryEmpty) {
  // Over the canvas's height: the first row, a row of the ink box, the last row; then during
  // the second pass over the ink rows.
  for (int reads : {0, DGlyphCache::kBaseline, DGlyphCache::kCanvasHeight - 1,
                    DGlyphCache::kCanvasHeight + 5}) {
    SCOPED_TRACE(reads);
    cache_.reset(DGlyphCache::Create());
    glyphs_.draws = 0;
    glyphs_.reads = 0;
    glyphs_.fail_reads_from = reads;
    GlyphEntry* entry = nullptr;
    EXPECT_NE(cache_->LookUpGlyph(&glyphs_, {0, 20, 0, 0, 1.0f}, u'A', &entry), 0u);
    glyphs_.fail_reads_from = -1;
    EXPECT_EQ(Look(u'A', 0, 20)->rows, 10);
    EXPECT_EQ(glyphs_.draws, 2);  // rendered again: the failed entry was not kept
  }
}

TEST(BlendCoverageTest, MixesTextColourOverThePixel) {
  struct Case {
    uint8_t coverage;
    QColor expected;
  } cases[] = {
      {0, {0, 200, 100, 0}},
      {255, {7, 10, 20, 250}},
      {128, {0, (10 * 128 + 200 * 127 + 127) / 255, (20 * 128 + 100 * 127 + 127) / 255,
             (250 * 128 + 127) / 255}},
  };
  for (const Case& c : cases) {
    QColor out{};
    DGlyphCache::BlendCoverage(&out, QColor{9, 200, 100, 0}, c.coverage, QColor{7, 10, 20, 250});
    EXPECT_EQ(out.red, c.expected.red) << int(c.coverage);
    EXPECT_EQ(out.green, c.expected.green) << int(c.coverage);
    EXPECT_EQ(out.blue, c.expected.blue) << int(c.coverage);
    if (c.coverage != 0) {
      EXPECT_EQ(out.flag, c.expected.flag) << int(c.coverage);
    }
  }
}

TEST_F(GlyphCacheTest, BlendsIntoTheTargetAndClipsAtTheTop) {
  GlyphEntry* a = Look(u'A');
  FakeCanvas target(20, 12);
  int32_t advance = 0;
  QColor red{0, 255, 0, 0};
  // Baseline 4: the glyph's 8 rows above it start 4 rows above the canvas.
  ASSERT_EQ(DGlyphCache::BlendGlyph(&target, 3, 4, a, red, &advance), 0u);
  EXPECT_EQ(advance, 8);
  EXPECT_EQ(target.At(5, 0).red, 255);   // first ink column, first visible row
  EXPECT_EQ(target.At(5, 0).green, 0);
  EXPECT_EQ(target.At(5, 5).green, 0);   // last glyph row: baseline + 1
  EXPECT_EQ(target.At(5, 6).green, 255);
  EXPECT_EQ(target.At(4, 0).green, 255);  // left of the ink
  EXPECT_EQ(target.At(7, 2).green, (255 * 160 + 127) / 255);
}

TEST_F(GlyphCacheTest, BlendingStaysInsideTheClipRectangle) {
  GlyphEntry* a = Look(u'A');
  FakeCanvas whole(20, 12), clipped(20, 12);
  // The region of the clip reaches one pixel past its right and bottom edges, as the system's.
  clipped.clip = QRect{5, 1, 2, 2};
  int32_t advance = 0;
  QColor red{0, 255, 0, 0};
  ASSERT_EQ(DGlyphCache::BlendGlyph(&whole, 3, 4, a, red, &advance), 0u);
  ASSERT_EQ(DGlyphCache::BlendGlyph(&clipped, 3, 4, a, red, &advance), 0u);
  EXPECT_EQ(advance, 8);
  int inked = 0;
  for (int32_t y = 0; y < 12; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      bool inside = x >= 5 && x <= 7 && y >= 1 && y <= 3;
      EXPECT_EQ(clipped.At(x, y).green, inside ? whole.At(x, y).green : 255) << x << "," << y;
      inked += inside && whole.At(x, y).green != 255;
    }
  }
  EXPECT_GT(inked, 0) << "the glyph has no ink inside the clip: the test shows nothing";
}

TEST_F(GlyphCacheTest, BlendLeftOfTheCanvasIsRefused) {
  GlyphEntry* a = Look(u'A');
  FakeCanvas target(20, 20);
  int32_t advance = 0;
  EXPECT_EQ(DGlyphCache::BlendGlyph(&target, -3, 10, a, QColor{}, &advance),
            generalErrIndexOutOfRange);
  EXPECT_EQ(DGlyphCache::BlendGlyph(&target, 18, 10, a, QColor{}, &advance),
            generalErrIndexOutOfRange);
  // Cut at the right edge: the visible columns are blended.
  EXPECT_EQ(DGlyphCache::BlendGlyph(&target, 16, 10, a, QColor{}, &advance), 0u);
  EXPECT_EQ(target.At(18, 5).red, 0);
  // A glyph without ink blends nothing and still advances.
  GlyphEntry* space = Look(u' ');
  EXPECT_EQ(DGlyphCache::BlendGlyph(&target, -30, 10, space, QColor{}, &advance), 0u);
  EXPECT_EQ(advance, 8);
}

}  // namespace
