// Picture rows: the unfiltered parts of taking decoder rows into a bitmap canvas.
#include "platformlib/PictureRows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/GeneralErrors.h"
#include "platformlib/DGraphicData.h"

namespace platformlib {

// Moves picture rows from decoder to canvas without filtering, and holds the helpers that the
// resampler shares. SetPictureGeometry clips the crop, BuildSamplingMaps thins out sources more
// than twice the destination size, and FindVisiblePart limits the work to what the canvas shows.
// FetchSourceRow, FetchUniformSourceRow and SkipSourceRows move the decoder forward together with
// next_row in the maps, so the two must not be advanced apart. CopyPictureRows runs the whole
// unscaled path: take a source row, read the canvas row, blend and write back. In a pixel's flag,
// 0 is opaque and 255 fully transparent.
QRESULT FindVisiblePart(ICanvas* canvas, const QRect* destination,
                        const PictureOrientation* orientation, VisiblePart* part) {
  QRect bounds = {};
  QRESULT result = canvas->GetBounds(&bounds);
  if (result != kOk) return result;
  // Pixel rows are device pixels from the canvas's corner; a canvas without a clip rectangle
  // shows all of them.
  int64_t left = 0, top = 0, right = bounds.width, bottom = bounds.height;
  QRect clip = {};
  if (canvas->GetClipRect(&clip) == kOk) {
    left = std::max<int64_t>(left, clip.x);
    top = std::max<int64_t>(top, clip.y);
    right = std::min<int64_t>(right, int64_t{clip.x} + clip.width);
    bottom = std::min<int64_t>(bottom, int64_t{clip.y} + clip.height);
  }
  const int64_t width = destination->width, height = destination->height;
  auto within = [](int64_t v, int64_t high) { return std::clamp<int64_t>(v, 0, high); };
  // Positions count from the destination's left edge. For a canvas 100 wide and a destination at x
  // -20 with width 50, left gives 20 and right gives 120, cut to 50, so positions 20 to 49 are
  // visible.
  const int64_t p0 = within(left - destination->x, width);
  const int64_t p1 = within(right - destination->x, width);
  const int64_t q0 = within(top - destination->y, height);
  const int64_t q1 = within(bottom - destination->y, height);
  const bool upward = orientation->half_turn || orientation->bottom_up;
  part->first_position = static_cast<int32_t>(p0);
  part->end_position = static_cast<int32_t>(std::max(p0, p1));
  // Rows count in the order the decoder delivers them. With height 50 and the top 30 device rows
  // visible, an upward picture starts at row 50 - 30 = 20.
  part->first_row = static_cast<int32_t>(upward ? height - q1 : q0);
  part->end_row = static_cast<int32_t>(std::max(upward ? height - q0 : q1, int64_t{part->first_row}));
  // Columns count in source order too, so a half turn mirrors them: positions 20 to 49 of 50 are
  // columns 0 to 29.
  part->first_column = static_cast<int32_t>(orientation->half_turn ? width - part->end_position : p0);
  part->end_column = part->first_column + part->Width();
  return kOk;
}

void SetPictureGeometry(PictureGeometry* geometry, int32_t picture_width, int32_t picture_height,
                        const QRect* destination, const QRect* crop) {
  if (crop == nullptr) {
    geometry->source_x = 0;
    geometry->source_y = 0;
    geometry->source_width = picture_width;
    geometry->source_height = picture_height;
  } else {
    geometry->source_x = std::max(crop->x, 0);
    geometry->source_y = std::max(crop->y, 0);
    // The right edge uses the unclipped crop->x, so the part of a crop left of the picture is cut
    // off, not shifted: x -10 with width 50 gives source_x 0, right 40 and a source width of 40.
    int64_t right = std::min<int64_t>(int64_t{crop->x} + crop->width, picture_width);
    int64_t bottom = std::min<int64_t>(int64_t{crop->y} + crop->height, picture_height);
    geometry->source_width = static_cast<int32_t>(std::max<int64_t>(right - geometry->source_x, 0));
    geometry->source_height =
        static_cast<int32_t>(std::max<int64_t>(bottom - geometry->source_y, 0));
  }
  geometry->destination_x = destination->x;
  geometry->destination_y = destination->y;
  geometry->destination_width = destination->width;
  geometry->destination_height = destination->height;
}

void FreeSamplingMaps(SamplingMaps* maps) {
  delete[] maps->column_map;
  delete[] maps->row_map;
  maps->column_map = nullptr;
  maps->row_map = nullptr;
  maps->flags = 0;
}

namespace {

// Entry i of a map of `count` entries over `source` items.
int32_t* BuildMap(int32_t count, int32_t source) {
  int32_t* map = new (std::nothrow) int32_t[count];
  if (map == nullptr) return nullptr;
  for (int32_t i = 0; i < count; i++) {
    // The product is made in 64 bits so that it cannot overflow. Four entries over 10 items give
    // 0, 2, 5, 7; a map is built just for count below source, so its entries rise strictly.
    map[i] = static_cast<int32_t>(int64_t{i} * source / count);
  }
  return map;
}

}  // namespace

QRESULT BuildSamplingMaps(SamplingMaps* maps, const PictureGeometry* geometry) {
  if (maps == nullptr || geometry == nullptr) return generalErrInvalidParameter;
  *maps = SamplingMaps{};
  maps->geometry = *geometry;
  maps->columns = geometry->source_width;
  maps->rows = geometry->source_height;
  const int64_t columns = 2 * int64_t{geometry->destination_width};
  const int64_t rows = 2 * int64_t{geometry->destination_height};
  // A source more than twice the destination is thinned to 2 samples per destination pixel, which
  // bounds the resampler's filter windows. Destination 100 and source 1000 give 200 entries, each
  // fifth column; source 150 needs no map.
  if (columns < geometry->source_width) {
    maps->columns = static_cast<int32_t>(columns);
    maps->column_map = BuildMap(maps->columns, geometry->source_width);
    if (maps->column_map == nullptr) {
      FreeSamplingMaps(maps);
      return generalErrMemoryError;
    }
    maps->flags |= SamplingMaps::kColumnMap;
  }
  if (rows < geometry->source_height) {
    maps->rows = static_cast<int32_t>(rows);
    maps->row_map = BuildMap(maps->rows, geometry->source_height);
    if (maps->row_map == nullptr) {
      FreeSamplingMaps(maps);
      return generalErrMemoryError;
    }
    maps->flags |= SamplingMaps::kRowMap;
  }
  return kOk;
}

QRESULT FetchSourceRow(IGraphicData* decoder, SamplingMaps* maps, QColor** row,
                       const QColor* transparent) {
  if (decoder == nullptr || maps == nullptr || row == nullptr) return generalErrInvalidParameter;
  QRESULT result;
  if (maps->flags & SamplingMaps::kRowMap) {
    if (maps->next_row >= maps->rows) return generalErrUnknownError;
    // The rows between the last mapped row and the next one are skipped. In the map 0, 2, 5 the
    // third entry skips 5 - 2 - 1 = 2 rows; starting from -1 makes the rows ahead of the first
    // entry count in the same way.
    int32_t previous = maps->next_row > 0 ? maps->row_map[maps->next_row - 1] : -1;
    int32_t gap = maps->row_map[maps->next_row] - previous - 1;
    maps->next_row++;
    if (gap > 0) {
      result = decoder->SkipRows(static_cast<uint32_t>(gap));
      if (result != kOk) return result;
    }
  }
  QColor* pixels = nullptr;
  // The row belongs to this function from here, and to the caller once it is stored in row.
  result = decoder->ReadRow(&pixels, transparent);
  if (result != kOk) return result;
  const PictureGeometry& g = maps->geometry;
  if (g.source_x != 0) {
    QColor* cropped = new (std::nothrow) QColor[std::max(g.source_width, 1)];
    if (cropped == nullptr) {
      delete[] pixels;
      return generalErrMemoryError;
    }
    // The copy also puts the crop's left edge at index 0, which is where the column map counts
    // from.
    std::memcpy(cropped, pixels + g.source_x, sizeof(QColor) * g.source_width);
    delete[] pixels;
    pixels = cropped;
  }
  if (maps->flags & SamplingMaps::kColumnMap) {
    // Map entries never lie left of their index, so picking in place reads unchanged pixels.
    for (int32_t i = 0; i < maps->columns; i++) pixels[i] = pixels[maps->column_map[i]];
  }
  *row = pixels;
  return kOk;
}

bool FetchUniformSourceRow(IGraphicData* decoder, SamplingMaps* maps, const QColor* transparent,
                           const TransparentRange* range, QColor* pixel) {
  auto* own = dynamic_cast<DGraphicData*>(decoder);
  if (own == nullptr || !own->RemainingRowsAreUniform(pixel, transparent)) return false;
  if (maps->flags & SamplingMaps::kRowMap && maps->next_row >= maps->rows) return false;
  // The row counts as read, so decoder and map move on just as they do for a fetched row.
  if (SkipSourceRows(decoder, maps, 1) != kOk) return false;
  KeyTransparentRange(pixel, 1, range);
  return true;
}

QRESULT SkipSourceRows(IGraphicData* decoder, SamplingMaps* maps, int32_t count) {
  if (count <= 0) return kOk;
  int64_t rows = count;
  if (maps->flags & SamplingMaps::kRowMap) {
    // Through the source row the last skipped entry names.
    const int32_t last = std::min(maps->next_row + count, maps->rows) - 1;
    if (last < maps->next_row) return kOk;
    const int32_t previous = maps->next_row > 0 ? maps->row_map[maps->next_row - 1] : -1;
    // In the map 0, 2, 5, 7 with next_row 1, skipping 2 entries makes last 2 and rows 5 - 0 = 5,
    // which leaves the decoder just after source row 5 and next_row at 3.
    rows = int64_t{maps->row_map[last]} - previous;
    maps->next_row = last + 1;
  }
  return rows > 0 ? decoder->SkipRows(static_cast<uint32_t>(rows)) : kOk;
}

void MakeTransparentRange(const QColor& colour, TransparentRange* range) {
  const uint8_t channels[3] = {colour.red, colour.green, colour.blue};
  for (int i = 0; i < 3; i++) {
    uint8_t v = channels[i];
    // The range is 9 either way, held to a byte: 4 gives 0 to 13 and 250 gives 241 to 255.
    range->low[i] = v < 9 ? 0 : static_cast<uint8_t>(v - 9);
    range->high[i] = v >= 247 ? 255 : static_cast<uint8_t>(v + 9);
  }
}

void KeyTransparentRange(QColor* row, int32_t count, const TransparentRange* range) {
  if (range == nullptr) return;
  for (int32_t i = 0; i < count; i++) {
    QColor& p = row[i];
    if (p.red >= range->low[0] && p.red <= range->high[0] && p.green >= range->low[1] &&
        p.green <= range->high[1] && p.blue >= range->low[2] && p.blue <= range->high[2]) {
      p.flag = 255;
    }
  }
}

void BlendPixel(QColor* out, QColor source, uint8_t a, QColor canvas, uint8_t b) {
  if (a == 255) {
    *out = canvas;
    return;
  }
  if (a == 0) {
    *out = {0, source.red, source.green, source.blue};
    return;
  }
  // a and b are the transparencies of source and canvas. With a 128, an opaque canvas, d 200 and p
  // 100 this is (25600 + 12700 + 127) / 255 = 150.
  auto mix = [a, b](uint32_t d, uint32_t p) {
    return static_cast<uint8_t>((d * (255 - b) * a / 255 + p * (255 - a) + 127) / 255);
  };
  out->red = mix(canvas.red, source.red);
  out->green = mix(canvas.green, source.green);
  out->blue = mix(canvas.blue, source.blue);
  // An opaque canvas stays opaque: a 128 and b 0 give 128 - 32767 / 255 = 128 - 128 = 0.
  out->flag = static_cast<uint8_t>(a - ((255 - b) * a + 127) / 255);
}

QRESULT ReadCanvasRow(QColor** row, int32_t width, ICanvas* canvas, int32_t row_index,
                      const QRect* destination) {
  QRect bounds = {};
  QRESULT result = canvas->GetBounds(&bounds);
  if (result != kOk) return result;
  int64_t y = int64_t{destination->y} + row_index;
  // This code is kept apart from real failures: the callers take it as a row to pass over and go
  // on.
  if (y < 0 || y >= bounds.height) return generalErrIndexOutOfRange;
  QColor* pixels = new (std::nothrow) QColor[std::max(width, 1)]();
  if (pixels == nullptr) return generalErrMemoryError;
  // The part left of the canvas stays zeroed and the read is offset, so pixels[k] stands for
  // destination x + k: with x -5, canvas column 0 goes to index 5.
  int64_t start = std::max(destination->x, 0);
  int64_t end = std::min<int64_t>(int64_t{bounds.x} + bounds.width,
                                  int64_t{destination->x} + destination->width);
  if (end > start) {
    uint32_t count = static_cast<uint32_t>(end - start);
    result = canvas->ReadPixels(static_cast<int32_t>(y), static_cast<int32_t>(start), &count,
                                pixels + (start - destination->x));
    if (result != kOk) {
      delete[] pixels;
      return result;
    }
  }
  *row = pixels;
  return kOk;
}

QRESULT WriteCanvasRow(const QColor* pixels, int32_t count, int32_t x, int32_t y, ICanvas* canvas) {
  QRect bounds = {};
  QRESULT result = canvas->GetBounds(&bounds);
  if (result != kOk) return result;
  int64_t n = count;
  int32_t first = 0;
  if (x < 0) {
    // With x -5 and 20 pixels, 5 are dropped and 15 are written from column 0. The 64-bit negation
    // holds for the lowest 32-bit value as well.
    first = static_cast<int32_t>(std::min<int64_t>(-int64_t{x}, count));
    n -= first;
  }
  n = std::min<int64_t>(n, int64_t{bounds.width} - std::max(x, 0));
  if (n <= 0) return kOk;
  return canvas->WritePixels(y, std::max(x, 0), static_cast<uint32_t>(n), pixels + first);
}

QRESULT CopyPictureRows(ICanvas* canvas, IGraphicData* decoder, const QRect* destination,
                        const PictureOrientation* orientation, SamplingMaps* maps,
                        const PictureGeometry* geometry, const QColor* transparent) {
  if (canvas == nullptr || decoder == nullptr || destination == nullptr || orientation == nullptr ||
      maps == nullptr || geometry == nullptr) {
    return generalErrInvalidParameter;
  }
  TransparentRange range = {};
  if (transparent != nullptr) MakeTransparentRange(*transparent, &range);
  const TransparentRange* key = transparent != nullptr ? &range : nullptr;
  QRESULT result = kOk;
  // The crop's top rows are decoder rows, not map entries, so they are skipped before any call
  // that counts through the maps.
  if (geometry->source_y > 0) {
    result = decoder->SkipRows(static_cast<uint32_t>(geometry->source_y));
    if (result != kOk) return result;
  }
  VisiblePart part = {};
  result = FindVisiblePart(canvas, destination, orientation, &part);
  if (result != kOk || part.Empty()) return result;
  // Rows before the visible ones are dropped unread; after them nothing more can show.
  result = SkipSourceRows(decoder, maps, part.first_row);
  if (result != kOk) return result;
  const int32_t width = destination->width;
  const int32_t height = destination->height;
  const bool upward = orientation->half_turn || orientation->bottom_up;
  const QRect span = {destination->x + part.first_position, destination->y, part.Width(), height};
  for (int32_t i = part.first_row; i < part.end_row; i++) {
    const int32_t row_index = upward ? height - 1 - i : i;
    QColor uniform = {};
    const bool one_colour = FetchUniformSourceRow(decoder, maps, transparent, key, &uniform);
    QColor* source = nullptr;
    if (!one_colour) {
      result = FetchSourceRow(decoder, maps, &source, transparent);
      if (result != kOk) return result;
      KeyTransparentRange(source + part.first_column,
                          std::min(part.end_column, maps->columns) - part.first_column, key);
    }
    std::unique_ptr<QColor[]> source_row(source);
    QColor* target = nullptr;
    result = ReadCanvasRow(&target, span.width, canvas, row_index, &span);
    // The source row was taken before this test, so passing over a canvas row keeps decoder and
    // destination in step.
    if (result == generalErrIndexOutOfRange) continue;
    if (result != kOk) return result;
    std::unique_ptr<QColor[]> canvas_row(target);
    const int32_t end = std::min(part.end_column, maps->columns);
    for (int32_t c = part.first_column; c < end; c++) {
      const QColor& pixel = one_colour ? uniform : source[c];
      if (pixel.flag == 255) continue;
      const int32_t position = orientation->half_turn ? width - 1 - c : c;
      QColor& under = target[position - part.first_position];
      // under is both input and output; BlendPixel takes its inputs by value, so writing the
      // result does not disturb them.
      BlendPixel(&under, pixel, pixel.flag, under, under.flag);
    }
    result = WriteCanvasRow(target, span.width, span.x, destination->y + row_index, canvas);
    if (result != kOk) return result;
  }
  return kOk;
}

}  // namespace platformlib
