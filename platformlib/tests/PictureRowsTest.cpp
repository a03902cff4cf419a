// Tests of picture rows and the resampler: geometry, row and column picking, filters and
// their weights, transparent keys, compositing, canvas edges and orientation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/GeneralErrors.h"
#include "platformlib/PictureResampler.h"
#include "platformlib/PictureRows.h"
#include "platformlib/tests/PictureTesting.h"
#include "platformlib/tests/PixelCanvas.h"

using namespace platformlib;
using namespace picturetest;

namespace {

// Draws small computed pictures onto an in-memory canvas and compares pixels, sampling maps and
// filter weights with numbers worked out by hand. The drawing tests share one helper that sets the
// geometry, builds the maps from it, starts the resampler on both and then asks for one row at a
// time; each step reads what the one before filled in. Tests that need the weight tables, which
// the helper frees, or the unscaled copy go through the same steps themselves. The other tests
// call the geometry, filter, key and blending functions directly.
QColor Flat(int32_t, int32_t) { return {0, 10, 120, 230}; }
// Each pixel names its place: red = x, green = y.
QColor Place(int32_t x, int32_t y) {
  // Values wrap from 256 on, so only pictures smaller than that can have their places compared.
  return {0, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7};
}
// Steps of 100 keep neighbours well outside each other's key range; x = 3 would already wrap to
// 44.
QColor Spread(int32_t x, int32_t) { return {0, static_cast<uint8_t>(x * 100), 0, 7}; }

// The canvas is set even when the drawing failed, and carries one reference that the caller must
// release.
struct Drawn {
  QRESULT result = kOk;
  PixelCanvas* canvas = nullptr;
};

// Draws a whole picture through the resampler into destination on a fresh canvas.
Drawn Resample(int32_t width, int32_t height, GridDecoder::Pixel pixel, QRect destination,
               int32_t canvas_width, int32_t canvas_height, PictureOrientation orientation = {0, 0},
               PictureResampler* keep = nullptr) {
  Drawn d;
  d.canvas = new PixelCanvas(canvas_width, canvas_height);
  auto* decoder = new GridDecoder(width, height, pixel);
  PictureGeometry geometry{};
  SetPictureGeometry(&geometry, width, height, &destination, nullptr);
  SamplingMaps maps{};
  // A failure here is only reported; the drawing still goes on with whatever the maps hold.
  EXPECT_EQ(BuildSamplingMaps(&maps, &geometry), kOk);
  PictureResampler r{};
  d.result = InitPictureResampler(&r, d.canvas, decoder, &destination, &orientation, &maps,
                                  &geometry, nullptr);
  // One call for each destination row, also for rows off the canvas, and none after the first
  // failure.
  for (int32_t row = 0; row < destination.height && d.result == kOk; row++) {
    d.result = ResamplePictureRow(&r);
  }
  if (keep != nullptr) {
    *keep = r;
    // The tables are freed just below, so the copy must not point at them. Its plain values, such
    // as the filter and the window sizes, stay readable.
    keep->horizontal = keep->vertical = nullptr;
    keep->ring = nullptr;
  }
  FreePictureResampler(&r);
  FreeSamplingMaps(&maps);
  // The canvas outlives this call but the decoder does not, so a kept resampler can be inspected
  // and not drawn with.
  decoder->Release();
  return d;
}

TEST(PictureRowsTest, GeometryCropsToThePicture) {
  PictureGeometry g{};
  QRect destination = {5, 6, 70, 80};
  SetPictureGeometry(&g, 100, 50, &destination, nullptr);
  EXPECT_EQ(g.source_width, 100);
  EXPECT_EQ(g.source_height, 50);
  // Columns -10 to 190 are cut to the picture's 0 to 100, while rows 20 to 30 lie inside it and
  // stay as they are.
  QRect crop = {-10, 20, 200, 10};
  SetPictureGeometry(&g, 100, 50, &destination, &crop);
  EXPECT_EQ(g.source_x, 0);
  EXPECT_EQ(g.source_y, 20);
  EXPECT_EQ(g.source_width, 100);
  EXPECT_EQ(g.source_height, 10);
  EXPECT_EQ(g.destination_x, 5);
  EXPECT_EQ(g.destination_height, 80);
}

TEST(PictureRowsTest, LargePicturesArePickedDownToTwiceTheDestination) {
  PictureGeometry g{};
  QRect destination = {0, 0, 100, 100};
  SetPictureGeometry(&g, 1000, 1000, &destination, nullptr);
  SamplingMaps maps{};
  ASSERT_EQ(BuildSamplingMaps(&maps, &g), kOk);
  // Twice 100 is 200 picked out of 1000, so every fifth column and row is taken: entry 1 is 5 and
  // entry 199 is 995.
  EXPECT_EQ(maps.columns, 200);
  EXPECT_EQ(maps.rows, 200);
  EXPECT_EQ(maps.flags, SamplingMaps::kColumnMap | SamplingMaps::kRowMap);
  EXPECT_EQ(maps.column_map[1], 5);
  EXPECT_EQ(maps.row_map[199], 995);
  FreeSamplingMaps(&maps);

  PictureResampler r{};
  Drawn d = Resample(1000, 1000, Place, destination, 100, 100, {0, 0}, &r);
  EXPECT_EQ(d.result, kOk);
  EXPECT_EQ(r.filter, &TriangleFilter);
  // The filter works on the 200 picked columns, not the 1000 of the source: 200 / 100 = 2, which
  // widens the triangle's reach of 1 to 2.
  EXPECT_FLOAT_EQ(r.half_width_x, 2.0f);
  EXPECT_EQ(r.window_x, 7u);
  EXPECT_EQ(r.window_y, 7u);
  d.canvas->Release();
}

TEST(PictureRowsTest, EnlargingUsesMitchellWithNormalisedWeights) {
  PictureResampler r{};
  Drawn d = Resample(10, 10, Flat, {0, 0, 30, 30}, 30, 30, {0, 0}, &r);
  ASSERT_EQ(d.result, kOk);
  EXPECT_EQ(r.filter, &MitchellFilter);
  // Flat stays flat: the truncated fixed-point weights of the two passes lose at most 2.
  for (int32_t y = 0; y < 30; y++) {
    for (int32_t x = 0; x < 30; x++) {
      QColor c = d.canvas->At(x, y);
      ASSERT_TRUE(c.red >= 8 && c.red <= 10 && c.green >= 118 && c.green <= 120 && c.blue >= 228 &&
                  c.blue <= 230)
          << x << "," << y;
    }
  }
  d.canvas->Release();
  // Wider but shorter: still the cubic filter, in both directions.
  d = Resample(10, 10, Flat, {0, 0, 30, 5}, 30, 5, {0, 0}, &r);
  EXPECT_EQ(r.filter, &MitchellFilter);
  d.canvas->Release();

  // The weights of each column sum to one.
  auto* canvas = new PixelCanvas(30, 30);
  auto* decoder = new GridDecoder(10, 10, Flat);
  QRect destination = {0, 0, 30, 30};
  PictureGeometry g{};
  SetPictureGeometry(&g, 10, 10, &destination, nullptr);
  SamplingMaps maps{};
  ASSERT_EQ(BuildSamplingMaps(&maps, &g), kOk);
  PictureOrientation orientation = {0, 0};
  // Kept alive without drawing anything, because the weight tables can be read only until the
  // resampler is freed.
  PictureResampler live{};
  ASSERT_EQ(
      InitPictureResampler(&live, canvas, decoder, &destination, &orientation, &maps, &g, nullptr),
      kOk);
  for (int32_t i = 0; i < 30; i++) {
    // Each destination column has a fixed stride of window_x + 2 integers: two leading values, the
    // second being the number of weights in use, then the weights themselves.
    const int32_t* entry = live.horizontal + (live.window_x + 2) * i;
    int64_t sum = 0;
    for (int32_t j = 0; j < entry[1]; j++) sum += entry[2 + j];
    // Weights are whole numbers scaled by kWeightOne, so their rounding can leave the sum a few
    // units off.
    EXPECT_NEAR(sum, kWeightOne, 8) << i;
  }
  FreePictureResampler(&live);
  FreeSamplingMaps(&maps);
  decoder->Release();
  canvas->Release();
}

TEST(PictureRowsTest, FilterShapes) {
  EXPECT_FLOAT_EQ(TriangleFilter(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(TriangleFilter(-0.5f), 0.5f);
  EXPECT_FLOAT_EQ(TriangleFilter(1.0f), 0.0f);
  // At whole steps the weights add up to one: 8/9 in the middle and 1/18 on either side, with
  // nothing left at distance 2.
  EXPECT_NEAR(MitchellFilter(0.0f), 8.0f / 9.0f, 1e-6);
  EXPECT_NEAR(MitchellFilter(1.0f), 1.0f / 18.0f, 1e-6);
  EXPECT_NEAR(MitchellFilter(-1.0f), 1.0f / 18.0f, 1e-6);
  EXPECT_NEAR(MitchellFilter(-1.5f), MitchellFilter(1.5f), 1e-6);
  EXPECT_FLOAT_EQ(MitchellFilter(2.0f), 0.0f);
}

TEST(PictureRowsTest, TransparentRanges) {
  TransparentRange range{};
  // The range reaches 9 to each side of the key: 200 gives 191 to 209 and 50 gives 41 to 59.
  MakeTransparentRange({0, 200, 100, 50}, &range);
  EXPECT_EQ(range.low[0], 191);
  EXPECT_EQ(range.high[0], 209);
  EXPECT_EQ(range.low[2], 41);
  EXPECT_EQ(range.high[2], 59);
  // Near the ends the range is clamped instead of wrapping: 250 + 9 stops at 255 and 3 - 9 stops
  // at 0.
  MakeTransparentRange({0, 250, 3, 0}, &range);
  EXPECT_EQ(range.low[0], 241);
  EXPECT_EQ(range.high[0], 255);
  EXPECT_EQ(range.low[1], 0);
  EXPECT_EQ(range.high[1], 12);
  EXPECT_EQ(range.high[2], 9);
  // The first pixel sits on the upper limits of green and blue, which still count as inside; the
  // second is one past in green, and a single channel outside is enough to keep a pixel opaque.
  QColor row[2] = {{0, 245, 12, 9}, {0, 245, 13, 9}};
  KeyTransparentRange(row, 2, &range);
  EXPECT_EQ(row[0].flag, 255);
  EXPECT_EQ(row[1].flag, 0);
}

TEST(PictureRowsTest, BlendingHalfTransparentOverOpaque) {
  QColor out{};
  // The flag measures transparency, so 128 gives the lower pixel 128 parts and the upper one 127.
  // Red is (1280 + 25400 + 127) / 255 = 105, where the added 127 rounds to nearest.
  BlendPixel(&out, {128, 200, 0, 100}, 128, {0, 10, 255, 100}, 0);
  EXPECT_EQ(out.red, (10 * 128 + 200 * 127 + 127) / 255);
  EXPECT_EQ(out.green, (255 * 128 + 127) / 255);
  EXPECT_EQ(out.blue, 100);
  EXPECT_EQ(out.flag, 0);
  // The two ends are exact: 255 shows only the lower pixel and 0 only the upper one.
  BlendPixel(&out, {255, 1, 2, 3}, 255, {0, 9, 9, 9}, 0);
  EXPECT_EQ(out.red, 9);
  BlendPixel(&out, {0, 1, 2, 3}, 0, {0, 9, 9, 9}, 0);
  EXPECT_EQ(out.red, 1);
}

TEST(PictureRowsTest, DestinationsPartlyOffTheCanvas) {
  // 4 x 4 at (-2, -2) on a 4 x 4 canvas, same size: the rows above are skipped and canvas
  // column 0 receives destination column 2.
  Drawn d = Resample(4, 4, Place, {-2, -2, 4, 4}, 4, 4);
  ASSERT_EQ(d.result, kOk);
  EXPECT_EQ(d.canvas->At(0, 0).red, 2);
  EXPECT_EQ(d.canvas->At(0, 0).green, 2);
  EXPECT_EQ(d.canvas->At(1, 1).red, 3);
  // The visible part covers canvas columns and rows 0 and 1 only, so this pixel keeps the white
  // fill.
  EXPECT_EQ(d.canvas->At(2, 2).red, 255);  // untouched
  d.canvas->Release();
  // Wholly below the canvas: every row is skipped and the drawing still succeeds.
  d = Resample(4, 4, Place, {0, 10, 4, 4}, 4, 4);
  // PixelCanvas refuses rows outside its bounds with an error, so rows below it have to be left
  // out before they are written.
  EXPECT_EQ(d.result, kOk);
  d.canvas->Release();
}

TEST(PictureRowsTest, OrientationFlagsTurnAndFlip) {
  // The first flag reverses both columns and rows, the second only the rows. A picture of 3 x 2
  // keeps the two axes from being confused.
  Drawn half = Resample(3, 2, Place, {0, 0, 3, 2}, 3, 2, {1, 0});
  Drawn flip = Resample(3, 2, Place, {0, 0, 3, 2}, 3, 2, {0, 1});
  for (int32_t y = 0; y < 2; y++) {
    for (int32_t x = 0; x < 3; x++) {
      EXPECT_EQ(half.canvas->At(x, y).red, 2 - x);
      EXPECT_EQ(half.canvas->At(x, y).green, 1 - y);
      EXPECT_EQ(flip.canvas->At(x, y).red, x);
      EXPECT_EQ(flip.canvas->At(x, y).green, 1 - y);
    }
  }
  half.canvas->Release();
  flip.canvas->Release();
}

TEST(PictureRowsTest, CopyWithoutScalingKeysAndComposites) {
  auto* canvas = new PixelCanvas(3, 1, {0, 1, 1, 1});
  auto* decoder = new GridDecoder(3, 1, Spread);
  QRect destination = {0, 0, 3, 1};
  PictureGeometry g{};
  SetPictureGeometry(&g, 3, 1, &destination, nullptr);
  SamplingMaps maps{};
  ASSERT_EQ(BuildSamplingMaps(&maps, &g), kOk);
  PictureOrientation orientation = {1, 0};
  // With the reach of 9 the red range is 0 to 14, which takes in pixel 0 but not 100 or 200. The
  // half turn then puts the keyed pixel in the last column.
  QColor key = {0, 5, 0, 7};  // keys pixel 0 only
  ASSERT_EQ(CopyPictureRows(canvas, decoder, &destination, &orientation, &maps, &g, &key), kOk);
  EXPECT_EQ(canvas->At(0, 0).red, 200);  // half turn: pixel 2 first
  EXPECT_EQ(canvas->At(1, 0).red, 100);
  EXPECT_EQ(canvas->At(2, 0).red, 1);  // keyed: the canvas shows
  FreeSamplingMaps(&maps);
  decoder->Release();
  canvas->Release();
}

}  // namespace
