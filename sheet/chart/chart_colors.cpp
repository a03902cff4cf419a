/*
 * Darkens, lightens and mixes four-byte chart colours in place, leaving byte 0 as it is; the sign
 * of chart_tint_factor's result decides whether chart_color_adjust shades or tints.
 */
#include "sheet/chart/chart_colors.h"

#include <cmath>

namespace sheet {
namespace {

// Truncated toward zero, then clamped; NaN (a factor from a damaged file) gives 0.
uint8_t Channel(double v) {
  // Written as a negated test because NaN fails every comparison; v <= 0 would let it reach the
  // cast.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

}  // namespace

double chart_tint_factor(uint32_t i, uint32_t n) {
  if (i == 0 || n == 0) return 0;
  // With n = 7, i = 1 gives about -0.2 (darker) and i = 6 about 0.8 (lighter).
  return 1.4 * i / n - 0.4;
}

void chart_color_adjust(uint8_t colour[4], double t) {
  if (t < 0)
    chart_color_shade(colour, 1 + t);
  else if (t > 0)
    chart_color_tint(colour, t);
}

void chart_color_shade(uint8_t colour[4], double f) {
  for (int i = 1; i < 4; ++i) colour[i] = Channel(colour[i] * f);
}

void chart_color_tint(uint8_t colour[4], double f) {
  for (int i = 1; i < 4; ++i) colour[i] = Channel(colour[i] * (1 - f) + 255 * f);
}

void chart_color_blend(uint8_t colour[4], const uint8_t other[4], double f) {
  for (int i = 1; i < 4; ++i) colour[i] = Channel(colour[i] * (1 - f) + other[i] * f);
}

}  // namespace sheet
