// Tints, shades and blends of chart colours, with factors past 0..1 as files and long pies give.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sheet/chart/chart_colors.h"

namespace sheet_test {
namespace {

using namespace sheet;

// Byte 0 of a colour is no channel and must come through unchanged, which is why several cases
// give it a nonzero value. Positive t tints towards white, negative t shades towards black.
struct Case {
  const char* what;
  uint8_t in[4];
  double t;
  uint8_t out[4];
};

// Fractions are dropped, not rounded: tinting 100 halfway gives 177.5 and expects 177, shading 101
// halfway gives 50.5 and expects 50.
TEST(ChartColors, AdjustTintsAndShades) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"no change", {7, 10, 128, 250}, 0, {7, 10, 128, 250}},
      {"tint halfway", {0, 0, 100, 255}, 0.5, {0, 127, 177, 255}},
      {"tint to white", {1, 0, 100, 200}, 1.0, {1, 255, 255, 255}},
      {"shade halfway", {0, 200, 101, 1}, -0.5, {0, 100, 50, 0}},
      {"shade to black", {2, 200, 101, 1}, -1.0, {2, 0, 0, 0}},
      {"tint past white saturates", {0, 10, 200, 250}, 1.6, {0, 255, 255, 255}},
      {"shade past black saturates", {0, 10, 200, 255}, -1.5, {0, 0, 0, 0}},
      {"a factor that is not a number changes nothing", {9, 10, 200, 255}, nan, {9, 10, 200, 255}},
  };
  for (const Case& c : cases) {
    uint8_t colour[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    chart_color_adjust(colour, c.t);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(colour[i], c.out[i]) << c.what << " byte " << i;
  }
}

TEST(ChartColors, ShadeTintAndBlendClampChannels) {
  uint8_t c[4] = {5, 100, 200, 50};
  chart_color_shade(c, 2.0);
  EXPECT_EQ(c[1], 200);
  EXPECT_EQ(c[2], 255);  // 400 clamps, it does not wrap to 144
  EXPECT_EQ(c[3], 100);
  EXPECT_EQ(c[0], 5);

  // Here a factor that is not a number gives black, whereas chart_color_adjust leaves the colour
  // as it was.
  uint8_t n[4] = {0, 100, 200, 50};
  chart_color_shade(n, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(n[1], 0);
  EXPECT_EQ(n[2], 0);

  uint8_t a[4] = {3, 0, 255, 100};
  const uint8_t b[4] = {0, 255, 0, 100};
  // A quarter of the way from 0 to 255 is 63.75, and from 255 to 0 is 191.25.
  chart_color_blend(a, b, 0.25);
  EXPECT_EQ(a[0], 3);
  EXPECT_EQ(a[1], 63);
  EXPECT_EQ(a[2], 191);
  EXPECT_EQ(a[3], 100);
  // Continues from the blended bytes: 63 moves to -129 and 191 to 382, so both ends of the clamp
  // are hit.
  chart_color_blend(a, b, -1.0);
  EXPECT_EQ(a[1], 0);
  EXPECT_EQ(a[2], 255);
}

// The expected values follow 1.4 * index / count - 0.4, so 3 of 8 gives 0.525 - 0.4. Index 0 and
// count 0 are exceptions that give 0. The last case allows a difference of 1 because its result is
// near six billion.
TEST(ChartColors, TintFactor) {
  EXPECT_EQ(chart_tint_factor(0, 8), 0);
  EXPECT_EQ(chart_tint_factor(3, 0), 0);
  EXPECT_NEAR(chart_tint_factor(3, 8), 0.125, 1e-12);
  EXPECT_NEAR(chart_tint_factor(3, 4), 0.65, 1e-12);
  EXPECT_NEAR(chart_tint_factor(1, 1), 1.0, 1e-12);
  EXPECT_NEAR(chart_tint_factor(0xFFFFFFFFu, 1), 1.4 * 4294967295.0 - 0.4, 1);
}

}  // namespace
}  // namespace sheet_test
