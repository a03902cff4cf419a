// Picture drawing front end: decoder set-up, the row driver with its saved state, and tiling.
#include "platformlib/PictureDrawing.h"

#include <algorithm>
#include <new>

#include "common/GeneralErrors.h"
#include "common/IPDFImageStream.h"
#include "platformlib/CanvasErrors.h"
#include "platformlib/DBMPGraphicData.h"
#include "platformlib/DPDFGraphicData.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/SniffGraphicKind.h"

namespace platformlib {

namespace {

// Takes a picture from its decoder to a canvas, in one call or one destination row per call.
// DrawDibPicture and DrawRasterPicture open a decoder on the record's stream and pass it to
// DrawPictureRows, which works out geometry and sampling maps and then tiles, copies rows unscaled
// or resamples them. A drawing in steps keeps its PictureDrawState in the record's saved_state,
// and later calls need no decoder or orientation because the resampler holds both. Once a state
// exists, a drawing ends through Finish, which sets percent to 100 and frees the state.
void FreeDrawState(PictureDrawState* state) {
  if (state == nullptr) return;
  FreePictureResampler(&state->resampler);
  // The resampler's copy of the maps shares these arrays, so they are freed once, through the
  // original.
  FreeSamplingMaps(&state->maps);
  delete state;
}

// Percent 100 ends a drawing: its state goes with it.
QRESULT Finish(GraphicRecord* record, PictureDrawState* state, QRESULT result) {
  record->percent = 100;
  // A state not yet stored in the record, as when set-up fails early, is just freed. Clearing a
  // stored pointer keeps a later call from using freed memory.
  if (record->saved_state == state) record->saved_state = nullptr;
  record->in_progress = 0;
  FreeDrawState(state);
  return result;
}

// The first of start, start + step, ... whose span [p, p + step) reaches past low.
int64_t FirstReaching(int64_t start, int64_t step, int64_t low) {
  if (start + step > low) return start;
  // step must be above zero. With start -100, step 30 and low 0 there are 3 whole steps in 100,
  // giving -10, whose span ends at 20. From start -90 the result is 0, since a span ending exactly
  // at low does not reach past it.
  return start + (low - start) / step * step;
}

// A cancel counts as a later call even when nothing is in progress, so the entry points open no
// decoder just to end a drawing.
bool ContinuesInSteps(const GraphicRecord* record) {
  return record->incremental && (record->in_progress || record->cancel);
}

}  // namespace

QRESULT DrawDibPicture(GraphicRecord* record, ICanvas* canvas) {
  if (record == nullptr || canvas == nullptr) return generalErrInvalidParameter;
  if (ContinuesInSteps(record)) return DrawPictureRows(record, canvas, nullptr, nullptr);
  // Every way out of a first call leaves percent at 100 unless a drawing in steps goes on.
  record->percent = 100;
  if (record->stream == nullptr) return generalErrInvalidParameter;
  if (SniffGraphicKind(record->stream) != kGraphicKindDib) return generalErrItemNotFound;
  DBMPGraphicData* decoder = new (std::nothrow) DBMPGraphicData();
  if (decoder == nullptr) return graphicsErrMemoryError;
  QRESULT result = decoder->Open(record->stream, false);
  if (result == kOk) result = decoder->ReadPalette(canvas);
  if (result == kOk) {
    PictureOrientation orientation = {record->orientation, 0};
    result = DrawPictureRows(record, canvas, decoder, &orientation);
  }
  // This drops the local reference; a drawing in steps goes on with the one the resampler took.
  decoder->Release();
  return result;
}

QRESULT DrawRasterPicture(GraphicRecord* record, ICanvas* canvas) {
  if (record == nullptr || canvas == nullptr) return generalErrInvalidParameter;
  if (ContinuesInSteps(record)) return DrawPictureRows(record, canvas, nullptr, nullptr);
  record->percent = 100;
  // The cast gives null for a null stream too, so one test covers a missing stream and one of
  // another type.
  auto* stream = dynamic_cast<IPDFImageStream*>(record->stream);
  if (stream == nullptr) return generalErrInvalidParameter;
  DPDFGraphicData* decoder = new (std::nothrow) DPDFGraphicData();
  if (decoder == nullptr) return graphicsErrMemoryError;
  QRESULT result = decoder->Open(stream);
  if (result == kOk) {
    PictureOrientation orientation = {0, static_cast<uint8_t>(stream->GetOrientation() != 0)};
    PDFImageInfo info{};
    const bool smooth = stream->GetImageInfo(&info) == kOk && info.interpolate != 0;
    result = DrawPictureRows(record, canvas, decoder, &orientation, smooth);
  }
  decoder->Release();
  return result;
}

QRESULT DrawPictureRows(GraphicRecord* record, ICanvas* canvas, IGraphicData* decoder,
                        const PictureOrientation* orientation, bool smooth_enlarging) {
  if (record == nullptr || canvas == nullptr) return generalErrInvalidParameter;
  auto* state = static_cast<PictureDrawState*>(record->saved_state);
  if (record->incremental && record->cancel) return Finish(record, state, kOk);

  QRESULT result = kOk;
  // A first call sets everything up, and so does each call of a drawing that is not incremental; a
  // stored state is picked up as it stands.
  if (!(record->incremental && record->in_progress && state != nullptr)) {
    record->percent = 0;
    const QRect* destination = record->destination;
    if (destination == nullptr || decoder == nullptr || orientation == nullptr ||
        destination->width == 0 || destination->height == 0) {
      record->percent = 100;
      return kOk;
    }
    // Row work and buffers grow with the destination: refuse sizes no screen or page has.
    if (destination->width < 0 || destination->height < 0 ||
        destination->width > kMaxPictureDimension || destination->height > kMaxPictureDimension) {
      record->percent = 100;
      return canvasErrInvalidRect;
    }
    // Zeroed, so that Finish can free a state whose maps or resampler are not built yet.
    state = new (std::nothrow) PictureDrawState{};
    if (state == nullptr) {
      record->percent = 100;
      return graphicsErrMemoryError;
    }
    QRect bounds = {};
    int32_t height = 0, width = 0;
    result = canvas->GetBounds(&bounds);
    if (result == kOk) result = decoder->GetInfo(&height, &width, nullptr);
    if (result != kOk) return Finish(record, state, result);
    SetPictureGeometry(&state->geometry, width, height, destination, record->crop);
    // A crop that misses the picture leaves no source pixels: the drawing ends with success and
    // the canvas untouched.
    if (state->geometry.source_width <= 0 || state->geometry.source_height <= 0) {
      return Finish(record, state, kOk);
    }
    result = BuildSamplingMaps(&state->maps, &state->geometry);
    if (result != kOk) return Finish(record, state, result);

    if (!(destination->x < bounds.x + bounds.width && destination->y < bounds.y + bounds.height &&
          int64_t{destination->x} + destination->width > 0 &&
          int64_t{destination->y} + destination->height > 0)) {
      return Finish(record, state, graphicsErrOutOfBounds);
    }
    if (record->mode == kGraphicModeTile) {
      result = TilePictureRows(canvas, decoder, destination, orientation, record->transparent);
      return Finish(record, state, result);
    }
    // Equal sizes mean one source pixel per destination pixel, so no filter is needed. An
    // incremental drawing takes the resampler all the same, because CopyPictureRows draws its rows
    // in a single call.
    if (state->maps.columns == destination->width && state->maps.rows == destination->height &&
        !record->incremental) {
      result = CopyPictureRows(canvas, decoder, destination, orientation, &state->maps,
                               &state->geometry, record->transparent);
      return Finish(record, state, result);
    }
    record->rows_done = 0;
    if (record->incremental) {
      record->in_progress = 1;
      record->saved_state = state;
    }
    result = InitPictureResampler(&state->resampler, canvas, decoder, destination, orientation,
                                  &state->maps, &state->geometry, record->transparent,
                                  smooth_enlarging);
    if (result != kOk) return Finish(record, state, result);
    if (record->incremental) {
      // Set-up may have skipped cropped rows, so the position to resume from is taken after it.
      result = record->stream != nullptr ? record->stream->Tell(&record->saved_position) : kOk;
      if (result != kOk) return Finish(record, state, result);
    }
  }

  // The height comes from the copy made at set-up and is above zero, which the division below
  // relies on.
  const uint32_t height = static_cast<uint32_t>(state->resampler.destination.height);
  if (record->percent < 100) {
    // Other drawings may have moved the shared stream between two steps.
    if (record->incremental && record->stream != nullptr) {
      result = record->stream->Seek(static_cast<int32_t>(record->saved_position), 0);
    }
    while (result == kOk && record->rows_done < height) {
      result = ResamplePictureRow(&state->resampler);
      if (result != kOk) break;
      // Rows off the canvas are passed over in one step.
      record->rows_done = static_cast<uint32_t>(state->resampler.rows_done);
      if (record->incremental) break;
    }
    // Rounded down, so 100 is reached with the last row and not before: 299 of 300 rows give 99.
    record->percent = record->rows_done * 100 / height;
    if (result == kOk && record->incremental && record->stream != nullptr) {
      result = record->stream->Tell(&record->saved_position);
    }
  }
  if (result != kOk || record->percent >= 100) return Finish(record, state, result);
  return kOk;
}

QRESULT TilePictureRows(ICanvas* canvas, IGraphicData* decoder, const QRect* destination,
                        const PictureOrientation* orientation, const QColor* transparent) {
  if (canvas == nullptr || decoder == nullptr || destination == nullptr || orientation == nullptr) {
    return generalErrInvalidParameter;
  }
  int32_t height = 0, width = 0;
  QRESULT result = decoder->GetInfo(&height, &width, nullptr);
  if (result != kOk) return result;
  if (width <= 0 || height <= 0) return kOk;
  // The tile has the picture's own size, so no sampling map is built and each source pixel lands
  // on one destination pixel.
  const QRect tile = {destination->x, destination->y, width, height};
  PictureGeometry geometry = {};
  SetPictureGeometry(&geometry, width, height, &tile, nullptr);
  SamplingMaps maps = {};
  result = BuildSamplingMaps(&maps, &geometry);
  if (result != kOk) return result;
  result = CopyPictureRows(canvas, decoder, &tile, orientation, &maps, &geometry, transparent);
  FreeSamplingMaps(&maps);
  if (result != kOk) return result;

  QRect bounds = {};
  result = canvas->GetBounds(&bounds);
  if (result != kOk) return result;
  // Copies past the canvas edges show nothing: the tiling stops at them and starts at the
  // first copy that reaches into the canvas, so a tiny tile cannot make the work unbounded.
  const int64_t right = std::min<int64_t>(int64_t{destination->x} + destination->width,
                                          int64_t{bounds.x} + bounds.width);
  const int64_t bottom_limit = int64_t{destination->y} + destination->height;
  const int64_t bottom = std::min<int64_t>(bottom_limit, int64_t{bounds.y} + bounds.height);
  // The tile rectangle and the positions are device pixels already.
  int32_t numerator = 1, denominator = 1;
  result = canvas->GetScale(&numerator, &denominator);
  if (result == kOk) result = canvas->SetScale(1, 1);
  if (result != kOk) return result;
  for (int64_t y = destination->y; y < bottom && result == kOk;) {
    const bool first_row = y == destination->y;
    // The first tile is already drawn, so the first row starts one tile further right. With
    // destination x 5, tile width 10 and right edge 28, copies go to 15 and 25, the last cut to 3
    // columns; the next row starts at 5.
    int64_t x = first_row ? int64_t{destination->x} + width : destination->x;
    x = FirstReaching(x, width, bounds.x);
    for (; x < right;) {
      const int32_t copy_width = static_cast<int32_t>(std::min<int64_t>(width, right - x));
      const int32_t copy_height =
          first_row ? height : static_cast<int32_t>(std::min<int64_t>(height, bottom_limit - y));
      // Each blit names the first tile's place on the canvas as its source, so the picture is
      // decoded once.
      const QRect source = {tile.x, tile.y, copy_width, copy_height};
      const QPoint at = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
      result = canvas->BlitFrom(nullptr, &source, &at);
      if (result != kOk) break;
      x += copy_width;
    }
    y = FirstReaching(y + height, height, bounds.y);
  }
  // The scale is put back after a failed blit too, and the blit's error is then the one reported.
  QRESULT restored = canvas->SetScale(numerator, denominator);
  return result != kOk ? result : restored;
}

}  // namespace platformlib
