// DCanvasWin32: stored pictures drawn and measured by kind (sniffed when unknown), with the
// destination scaled for the players; and gradient fills.
#include "common/GeneralErrors.h"
#include "common/GraphicRecord.h"
#include "platformlib/CanvasErrors.h"
#include "platformlib/CanvasGradient.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/EmfPlayer.h"
#include "platformlib/PictPlayer.h"
#include "platformlib/PictureDrawing.h"
#include "platformlib/SniffGraphicKind.h"
#include "platformlib/WindowsGraphic.h"
#include "platformlib/WmfPlayer.h"

namespace platformlib {

namespace {

// Sizes round up so that a picture never loses its last pixel; a size of 0 becomes 1.
int32_t ScaleSize(int64_t value, int32_t numerator, int32_t denominator) {
  int64_t scaled = value * numerator / denominator;
  if ((value * numerator) % denominator != 0) scaled += 1;
  if (scaled == 0) scaled = 1;
  return static_cast<int32_t>(scaled);
}

}  // namespace

QRESULT DCanvasWin32::FillGradient(GradientRecord* gradient) {
  return FillCanvasGradient(this, gradient);
}

QRESULT DCanvasWin32::DrawGraphic(GraphicRecord* graphic) {
  if (graphic == nullptr || graphic->stream == nullptr || graphic->destination == nullptr)
    return generalErrInvalidParameter;
  QRect* destination = graphic->destination;
  if (destination->width < 0 || destination->height < 0) return canvasErrInvalidRect;
  if (graphic->kind == kGraphicKindUnknown) graphic->kind = SniffGraphicKind(graphic->stream);
  int32_t numerator = 1, denominator = 1;
  GetScale(&numerator, &denominator);
  if (denominator == 0) denominator = 1;
  const QRect caller = *destination;
  destination->x = static_cast<int32_t>(static_cast<int64_t>(caller.x) * numerator / denominator);
  destination->y = static_cast<int32_t>(static_cast<int64_t>(caller.y) * numerator / denominator);
  destination->width = ScaleSize(caller.width, numerator, denominator);
  destination->height = ScaleSize(caller.height, numerator, denominator);
  // The players draw in device pixels through the canvas's own operations, which would scale
  // every coordinate a second time: they run at scale 1 for the call.  The font follows the
  // scale both ways, so that the caller's text keeps its size after the picture (the players
  // restore their saved state, font included, at scale 1).
  const bool vector = graphic->kind == kGraphicKindWmf || graphic->kind == kGraphicKindEmf ||
                      graphic->kind == kGraphicKindPict;
  if (vector) ChangeScaleKeepingFont(1, 1);
  QRESULT result;
  switch (graphic->kind) {
    case kGraphicKindDib: result = DrawDibPicture(graphic, this); break;
    case kGraphicKindWmf: result = DrawWmfPicture(graphic, this); break;
    case kGraphicKindEmf: result = DrawEmfPicture(graphic, this); break;
    case kGraphicKindPict: result = DrawPictPicture(graphic, this); break;
    case kGraphicKindPdfRaster: result = DrawRasterPicture(graphic, this); break;
    case kGraphicKindBmpFile:
    case kGraphicKindJpeg:
    case kGraphicKindPng:
      result = RenderWindowsGraphic(this, graphic->kind, graphic->stream, destination,
                                    graphic->transparent, graphic->mode, graphic->crop);
      break;
    default: result = generalErrNotImplemented; break;
  }
  if (vector) ChangeScaleKeepingFont(numerator, denominator);
  *destination = caller;
  return result;
}

QRESULT DCanvasWin32::GetGraphicInfo(int32_t kind, IQrnStream* stream, int32_t* width,
                                     int32_t* height, int32_t* bits_per_pixel) {
  if (stream == nullptr) return generalErrInvalidParameter;
  if (kind == kGraphicKindUnknown) kind = SniffGraphicKind(stream);
  switch (kind) {
    case kGraphicKindBmpFile:
    case kGraphicKindDib:
    case kGraphicKindJpeg:
    case kGraphicKindPng:
      return GetWindowsGraphicInfo(stream, width, height, bits_per_pixel);
    case kGraphicKindWmf: return GetWmfPictureInfo(stream, width, height, bits_per_pixel);
    case kGraphicKindEmf: return GetEmfPictureInfo(stream, width, height, bits_per_pixel);
    case kGraphicKindPict: return GetPictPictureInfo(stream, width, height, bits_per_pixel);
    default: return generalErrNotImplemented;
  }
}

}  // namespace platformlib
