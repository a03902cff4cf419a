// PictureResampler: weight tables built once, source rows filtered horizontally into a ring as
// they arrive, each destination row filtered vertically from the ring and laid over the canvas.
#include "platformlib/PictureResampler.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/GeneralErrors.h"
#include "platformlib/GraphicsErrors.h"

namespace platformlib {

// Resamples decoder rows to a destination rectangle in two passes, horizontal and then vertical.
// InitPictureResampler picks the filter, finds the visible part and computes the column weights
// once. Each ResamplePictureRow call computes the weights of its destination row, filters the
// source rows still missing into a ring, combines ring rows vertically and blends the result over
// the canvas row. Rows must be made in order, since the decoder is read forward and the ring holds
// just the latest window of rows. FreePictureResampler is needed after a failed
// InitPictureResampler as well.
float TriangleFilter(float x) {
  if (x < -1.0f) return 0.0f;
  if (x < 0.0f) return x + 1.0f;
  if (x < 1.0f) return 1.0f - x;
  return 0.0f;
}

// Mitchell-Netravali with B = C = 1/3.
float MitchellFilter(float x) {
  // The curve is 8/9 at 0 and 1/18 at 1, then dips below zero before it ends at 2. The negative
  // part sharpens edges and lets weighted sums leave the range of a byte.
  if (x < -2.0f) return 0.0f;
  if (x < -1.0f) return ((7.0f / 18.0f * x + 2.0f) * x + 10.0f / 3.0f) * x + 16.0f / 9.0f;
  if (x < 0.0f) return ((-7.0f / 6.0f * x - 2.0f) * x) * x + 8.0f / 9.0f;
  if (x < 1.0f) return ((7.0f / 6.0f * x - 2.0f) * x) * x + 8.0f / 9.0f;
  if (x < 2.0f) return ((-7.0f / 18.0f * x + 2.0f) * x - 10.0f / 3.0f) * x + 16.0f / 9.0f;
  return 0.0f;
}

// Each destination pixel the source pixels it covers, at their share (nearest when enlarging).
float BoxFilter(float x) { return x >= -0.5f && x < 0.5f ? 1.0f : 0.0f; }

namespace {

// 0x3FFFFFF is 256 times 2^18 less 1, the largest sum that shifts down to 255. Negative filter
// weights can push a sum past either end, for example below 0 beside a bright edge.
inline uint8_t ClampWeighted(int64_t sum) {
  if (sum < 0) return 0;
  if (sum > 0x3FFFFFF) return 255;
  return static_cast<uint8_t>(sum >> 18);
}

// entry: [first, count, weights...] with room for `room` weights.
void ComputeWeights(int32_t* entry, uint32_t room, int32_t index, float scale, float half_width,
                    float factor, int32_t size, float (*filter)(float)) {
  // The pixel's centre in source units. At scale 0.5, index 2, half width 2 and factor 0.5 the
  // centre is 5, first is 3 and last is 7. The triangle gives 0.25, 0.75, 0.75, 0.25, normalised
  // to 1/8, 3/8, 3/8, 1/8 and stored as 32768, 98304, 98304, 32768.
  float centre = (index + 0.5f) / scale;
  int32_t first = static_cast<int32_t>(centre - half_width + 0.5f);
  if (first <= 0) first = 0;
  int32_t last = std::min(static_cast<int32_t>(centre + half_width + 0.5f), size);
  // The count is held to the room in the entry here and to the size of the local array below.
  int32_t count = std::clamp(last - first, 0, static_cast<int32_t>(room));
  float weights[64];
  count = std::min(count, 64);
  float sum = 0.0f;
  for (int32_t j = 0; j < count; j++) {
    weights[j] = filter(((first + j) - centre + 0.5f) * factor);
    sum += weights[j];
  }
  // Bringing the weights to a sum of 1 keeps windows cut at the picture's edges from losing
  // brightness; a zero sum is left alone to avoid dividing by it.
  if (sum != 0.0f && sum != 1.0f) {
    float inverse = 1.0f / sum;
    for (int32_t j = 0; j < count; j++) weights[j] *= inverse;
  }
  entry[0] = first;
  entry[1] = count;
  for (int32_t j = 0; j < count; j++) entry[2 + j] = static_cast<int32_t>(weights[j] * kWeightOne);
}

}  // namespace

// Works on a zeroed or partly built resampler, and again after a first call, since the struct is
// cleared at the end. The arrays of the maps stay with their owner.
void FreePictureResampler(PictureResampler* r) {
  if (r == nullptr) return;
  if (r->decoder != nullptr) r->decoder->Release();
  if (r->canvas != nullptr) r->canvas->Release();
  delete r->transparent;
  delete[] r->horizontal;
  delete[] r->vertical;
  delete[] r->ring;
  *r = PictureResampler{};
}

QRESULT InitPictureResampler(PictureResampler* r, ICanvas* canvas, IGraphicData* decoder,
                             const QRect* destination, const PictureOrientation* orientation,
                             const SamplingMaps* maps, const PictureGeometry* geometry,
                             const QColor* transparent, bool smooth_enlarging) {
  if (r == nullptr) return generalErrNULLPointer;
  if (canvas == nullptr || decoder == nullptr || destination == nullptr || orientation == nullptr ||
      maps == nullptr || geometry == nullptr) {
    return generalErrInvalidParameter;
  }
  *r = PictureResampler{};
  // Both references are stored at once, so that after a later failure the caller's
  // FreePictureResampler gives them back; nothing is undone here.
  r->decoder = decoder->AddRefGraphicData();
  canvas->AddRef();
  r->canvas = canvas;
  if (transparent != nullptr) {
    r->transparent = new (std::nothrow) QColor(*transparent);
    if (r->transparent == nullptr) return graphicsErrMemoryError;
    MakeTransparentRange(*transparent, &r->range);
  }
  r->maps = *maps;
  r->geometry = *geometry;
  r->destination = *destination;
  r->orientation = *orientation;
  const int32_t width = destination->width;
  const int32_t height = destination->height;
  if (width <= 0 || height <= 0 || maps->columns <= 0 || maps->rows <= 0) {
    return generalErrInvalidParameter;
  }
  r->scale_x = static_cast<float>(width) / maps->columns;
  r->scale_y = static_cast<float>(height) / maps->rows;
  const bool shrinking = width <= maps->columns && height <= maps->rows;
  // An enlarged picture that asks for no smoothing keeps its samples sharp: each one a block.
  const bool sharp = !shrinking && !smooth_enlarging;
  r->filter = sharp ? BoxFilter : shrinking ? TriangleFilter : MitchellFilter;
  r->support = sharp ? 0.5f : shrinking ? 1.0f : 2.0f;
  // Shrinking widens the filter so that source samples are not passed over: 100 pixels from 200
  // columns give scale 0.5, fx 2, half width 2, factor 0.5 and a window of 7. When enlarging, fx
  // stays 1.
  float fx = std::max(1.0f / r->scale_x, 1.0f);
  float fy = std::max(1.0f / r->scale_y, 1.0f);
  r->half_width_x = r->support * fx;
  r->half_width_y = r->support * fy;
  r->factor_x = 1.0f / fx;
  r->factor_y = 1.0f / fy;
  // The extra 3 leaves room for rounding at both ends of the window. window_y is also the number
  // of ring rows, so the source rows of one destination row fit in the ring together.
  r->window_x = static_cast<uint32_t>(2.0 * r->half_width_x + 3.0);
  r->window_y = static_cast<uint32_t>(2.0 * r->half_width_y + 3.0);

  QRESULT result = FindVisiblePart(canvas, destination, orientation, &r->visible);
  if (result != kOk) return result;
  const int32_t columns = std::max(r->visible.Width(), 1);
  const size_t stride = r->window_x + 2;
  r->horizontal = new (std::nothrow) int32_t[stride * columns];
  r->vertical = new (std::nothrow) int32_t[r->window_y + 2];
  r->ring = new (std::nothrow) QColor[size_t{r->window_y} * columns]();
  if (r->horizontal == nullptr || r->vertical == nullptr || r->ring == nullptr) {
    return generalErrMemoryError;
  }
  for (int32_t i = r->visible.first_column; i < r->visible.end_column; i++) {
    ComputeWeights(r->horizontal + stride * (i - r->visible.first_column), r->window_x, i,
                   r->scale_x, r->half_width_x, r->factor_x, maps->columns, r->filter);
  }
  // Rows above the crop are dropped once, here; the left crop is applied row by row in
  // FetchSourceRow.
  if (geometry->source_y > 0) {
    result = decoder->SkipRows(static_cast<uint32_t>(geometry->source_y));
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT ResamplePictureRow(PictureResampler* r) {
  if (r == nullptr) return generalErrNULLPointer;
  if (r->decoder == nullptr || r->ring == nullptr) return generalErrInvalidParameter;
  const int32_t width = r->destination.width;
  const int32_t height = r->destination.height;
  const VisiblePart& visible = r->visible;
  // Rows that do not reach the canvas are neither fetched nor filtered: the first call moves
  // on to the first visible row, and the drawing ends after the last.
  if (r->rows_done < visible.first_row) r->rows_done = visible.first_row;
  // Jumping to the full height marks the drawing as done, so the caller's percent reaches 100
  // without the rows that cannot show.
  if (r->rows_done >= visible.end_row || visible.Empty()) r->rows_done = height;
  if (r->rows_done >= height) return kOk;
  const int32_t row = r->rows_done;
  int32_t* v = r->vertical;
  ComputeWeights(v, r->window_y, row, r->scale_y, r->half_width_y, r->factor_y, r->maps.rows,
                 r->filter);
  const int32_t first = v[0];
  const int32_t count = v[1];
  const int32_t needed = std::min(first + count, r->maps.rows);
  const size_t stride = r->window_x + 2;
  const int32_t columns = visible.Width();
  // Source rows no visible row needs are dropped unread.
  if (r->rows_fetched < first) {
    QRESULT result = SkipSourceRows(r->decoder, &r->maps, first - r->rows_fetched);
    if (result != kOk) return result;
    r->rows_fetched = first;
  }
  const TransparentRange* key = r->transparent != nullptr ? &r->range : nullptr;
  // Rows left in the ring from the destination row before are reused. At half size, row 2 needs
  // source rows 3 to 6 and row 3 needs 5 to 8, so just 7 and 8 are fetched, into slots 0 and 1 of
  // a window of 7.
  while (r->rows_fetched < needed) {
    QColor* slot = r->ring + size_t(r->rows_fetched % r->window_y) * columns;
    QColor uniform = {};
    if (FetchUniformSourceRow(r->decoder, &r->maps, r->transparent, key, &uniform)) {
      // A row of one colour filters to that colour times each column's weights.
      for (int32_t i = 0; i < columns; i++) {
        const int32_t* entry = r->horizontal + stride * i;
        int64_t sum = 0;
        for (int32_t j = 0; j < entry[1]; j++) sum += entry[2 + j];
        slot[i] = {ClampWeighted(sum * uniform.flag), ClampWeighted(sum * uniform.red),
                   ClampWeighted(sum * uniform.green), ClampWeighted(sum * uniform.blue)};
      }
      r->rows_fetched++;
      continue;
    }
    QColor* source = nullptr;
    QRESULT result = FetchSourceRow(r->decoder, &r->maps, &source, r->transparent);
    if (result != kOk) return result;
    std::unique_ptr<QColor[]> owned(source);
    // Keying comes before filtering, so that the flag is filtered too and keyed areas get soft
    // edges.
    KeyTransparentRange(source, r->maps.columns, key);
    for (int32_t i = 0; i < columns; i++) {
      const int32_t* entry = r->horizontal + stride * i;
      int64_t f = 0, red = 0, green = 0, blue = 0;
      for (int32_t j = 0; j < entry[1]; j++) {
        const QColor& p = source[entry[0] + j];
        const int64_t w = entry[2 + j];
        f += w * p.flag;
        red += w * p.red;
        green += w * p.green;
        blue += w * p.blue;
      }
      slot[i] = {ClampWeighted(f), ClampWeighted(red), ClampWeighted(green), ClampWeighted(blue)};
    }
    r->rows_fetched++;
  }

  const bool upward = r->orientation.half_turn || r->orientation.bottom_up;
  // Source rows are taken in decoder order, so an upward picture fills the destination from its
  // last row: with height 10, row 0 goes to 9.
  const int32_t row_index = upward ? height - 1 - row : row;
  const QRect span = {r->destination.x + visible.first_position, r->destination.y, columns,
                      height};
  QColor* target = nullptr;
  QRESULT result = ReadCanvasRow(&target, columns, r->canvas, row_index, &span);
  if (result == generalErrIndexOutOfRange) {
    r->rows_done++;
    return kOk;
  }
  if (result != kOk) return result;
  std::unique_ptr<QColor[]> canvas_row(target);
  for (int32_t i = 0; i < columns; i++) {
    int64_t f = 0, red = 0, green = 0, blue = 0;
    for (int32_t k = 0; k < count; k++) {
      const QColor& p = r->ring[size_t((first + k) % r->window_y) * columns + i];
      const int64_t w = v[2 + k];
      f += w * p.flag;
      red += w * p.red;
      green += w * p.green;
      blue += w * p.blue;
    }
    QColor pixel = {ClampWeighted(f), ClampWeighted(red), ClampWeighted(green),
                    ClampWeighted(blue)};
    if (pixel.flag == 255) continue;
    const int32_t column = visible.first_column + i;
    const int32_t position = r->orientation.half_turn ? width - 1 - column : column;
    // A half turn mirrors the columns: at width 100, column 0 goes to position 99. target begins
    // at first_position, hence the subtraction.
    QColor& under = target[position - visible.first_position];
    BlendPixel(&under, pixel, pixel.flag, under, under.flag);
  }
  result = WriteCanvasRow(target, columns, span.x, r->destination.y + row_index, r->canvas);
  if (result != kOk) return result;
  r->rows_done++;
  return kOk;
}

}  // namespace platformlib
