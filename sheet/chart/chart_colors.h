// Colour arithmetic of the chart engine and of DrawingML colour modifiers: tints toward white,
// shades toward black and blends of two colours. A colour is {flag, red, green, blue}; the
// flag byte is never changed. Channel results are clamped to 0..255, so a factor outside 0..1
// (a file's tint or a slice far down a pie) saturates instead of wrapping round.
#pragma once

#include <cstdint>

namespace sheet {

// 0 when i or n is 0, else 1.4 * i / n - 0.4: how far series (or point) i of n is tinted.
double chart_tint_factor(uint32_t i, uint32_t n);
// t < 0 shades by 1 + t, t > 0 tints by t, t == 0 leaves the colour as it is.
void chart_color_adjust(uint8_t colour[4], double t);
// Each channel becomes channel * f.
void chart_color_shade(uint8_t colour[4], double f);
// Each channel becomes channel * (1 - f) + 255 * f.
void chart_color_tint(uint8_t colour[4], double f);
// Each channel becomes channel * (1 - f) + other's channel * f.
void chart_color_blend(uint8_t colour[4], const uint8_t other[4], double f);

}  // namespace sheet
