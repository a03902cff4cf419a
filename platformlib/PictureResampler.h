// PictureResampler: scales decoder rows into a destination rectangle of a bitmap canvas with
// a separable filter in 18-bit fixed point, one destination row per call.
#pragma once

#include <cstdint>

#include "common/ICanvas.h"
#include "common/IGraphicData.h"
#include "platformlib/PictureRows.h"

namespace platformlib {

struct PictureResampler {
  IGraphicData* decoder;
  ICanvas* canvas;
  QColor* transparent;  // owned copy, or none
  TransparentRange range;
  int32_t rows_done;
  SamplingMaps maps;  // a copy; the caller keeps the arrays
  PictureGeometry geometry;
  QRect destination;
  PictureOrientation orientation;
  // What reaches the canvas: only its columns are filtered and its rows made.
  VisiblePart visible;
  float scale_x;
  float scale_y;
  float (*filter)(float);
  float support;
  float half_width_x;
  float half_width_y;
  float factor_x;
  float factor_y;
  uint32_t window_x;
  uint32_t window_y;
  // Per visible destination column window_x + 2 words: first source column, count, weights.
  int32_t* horizontal;
  // First source row, count, weights of the current destination row.
  int32_t* vertical;
  int32_t rows_fetched;
  // window_y filtered rows of the visible columns, source row k in slot k % window_y.
  QColor* ring;
};

constexpr int32_t kWeightOne = 262144;  // 1.0 in the 18-bit fixed point of the weights

QRESULT InitPictureResampler(PictureResampler* resampler, ICanvas* canvas, IGraphicData* decoder,
                             const QRect* destination, const PictureOrientation* orientation,
                             const SamplingMaps* maps, const PictureGeometry* geometry,
                             const QColor* transparent, bool smooth_enlarging = true);
QRESULT ResamplePictureRow(PictureResampler* resampler);
void FreePictureResampler(PictureResampler* resampler);

float TriangleFilter(float x);
float MitchellFilter(float x);
float BoxFilter(float x);

}  // namespace platformlib
