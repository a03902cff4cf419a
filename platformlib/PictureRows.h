// Picture rows: cropping geometry, row and column picking for very large pictures, fetching
// decoder rows, transparency keys, compositing and reading and writing canvas rows.
#pragma once

#include <cstdint>

#include "common/ICanvas.h"
#include "common/IGraphicData.h"

namespace platformlib {

struct PictureGeometry {
  int32_t source_width;
  int32_t source_height;
  int32_t source_x;
  int32_t source_y;
  int32_t destination_x;
  int32_t destination_y;
  int32_t destination_width;
  int32_t destination_height;
};

// Orientation of the destination rows: A turns the picture by half a turn, B upside down.
struct PictureOrientation {
  uint8_t half_turn;
  uint8_t bottom_up;
};

// Pictures more than twice the destination size are thinned to exactly twice it by picking
// source columns and rows before they are filtered.
struct SamplingMaps {
  static constexpr uint32_t kColumnMap = 1;
  static constexpr uint32_t kRowMap = 2;

  int32_t columns;
  int32_t rows;
  PictureGeometry geometry;
  uint32_t flags;
  int32_t* column_map;
  int32_t* row_map;
  int32_t next_row;
};

// Per channel, the colours near the transparent colour (within 9).
struct TransparentRange {
  uint8_t low[3];
  uint8_t high[3];
};

// The part of a destination that reaches the canvas inside its clip rectangle: destination
// positions [first_position, end_position) of every row (canvas column = destination x +
// position), the rows [first_row, end_row) counted in drawing order (the order source rows
// arrive in), and the destination columns [first_column, end_column) that land on the visible
// positions.  Empty when either range is.
struct VisiblePart {
  int32_t first_position;
  int32_t end_position;
  int32_t first_row;
  int32_t end_row;
  int32_t first_column;
  int32_t end_column;

  bool Empty() const { return end_position <= first_position || end_row <= first_row; }
  int32_t Width() const { return end_position - first_position; }
};

QRESULT FindVisiblePart(ICanvas* canvas, const QRect* destination,
                        const PictureOrientation* orientation, VisiblePart* part);

void SetPictureGeometry(PictureGeometry* geometry, int32_t picture_width, int32_t picture_height,
                        const QRect* destination, const QRect* crop);
QRESULT BuildSamplingMaps(SamplingMaps* maps, const PictureGeometry* geometry);
void FreeSamplingMaps(SamplingMaps* maps);
// The next source row after row picking, cropping and column picking; the caller frees it
// with delete[].  The rows above the source rectangle must have been skipped first.
QRESULT FetchSourceRow(IGraphicData* decoder, SamplingMaps* maps, QColor** row,
                       const QColor* transparent);
// When every source row still to come is one colour (the decoder says so), takes the next
// row as that pixel, keyed, without making it, and answers true.
bool FetchUniformSourceRow(IGraphicData* decoder, SamplingMaps* maps, const QColor* transparent,
                           const TransparentRange* range, QColor* pixel);
// Drops the next `count` source rows that FetchSourceRow would deliver, unread.
QRESULT SkipSourceRows(IGraphicData* decoder, SamplingMaps* maps, int32_t count);

void MakeTransparentRange(const QColor& colour, TransparentRange* range);
void KeyTransparentRange(QColor* row, int32_t count, const TransparentRange* range);
void BlendPixel(QColor* out, QColor source, uint8_t source_transparency, QColor canvas,
                uint8_t canvas_transparency);

// A zeroed row of width pixels (delete[]) with the canvas pixels under destination row `row`;
// generalErrIndexOutOfRange for a row outside the canvas.
QRESULT ReadCanvasRow(QColor** row, int32_t width, ICanvas* canvas, int32_t row_index,
                      const QRect* destination);
QRESULT WriteCanvasRow(const QColor* pixels, int32_t count, int32_t x, int32_t y, ICanvas* canvas);

// All rows at the picture's size (after picking): no filtering.
QRESULT CopyPictureRows(ICanvas* canvas, IGraphicData* decoder, const QRect* destination,
                        const PictureOrientation* orientation, SamplingMaps* maps,
                        const PictureGeometry* geometry, const QColor* transparent);

}  // namespace platformlib
