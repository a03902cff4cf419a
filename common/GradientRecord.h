// GradientRecord: what a caller hands ICanvas::FillGradient: the rectangle in device pixels, the
// blend's style, two colours, the direction and the focus.
#pragma once

#include <cstdint>

#include "common/Utilities.h"

// Styles.
enum : int32_t {
  kGradientLinear = 0,
  kGradientAxial = 1,
  kGradientRectangular = 5,
};

struct GradientRecord {
  int32_t size;  // 44
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t style;
  int32_t reserved;
  QColor first;
  QColor second;
  int32_t angle;    // tenths of a degree: 0, 2250, 2700 or 3150
  int16_t focus_x;  // percent; 0 or 100 name an edge, anything else the centre
  int16_t focus_y;
};
static_assert(sizeof(GradientRecord) == 44, "the gradient record is 44 bytes");
