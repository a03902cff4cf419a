// The system imaging path of the canvas: BMP files, JPEG and PNG pictures decoded by the
// imaging component and drawn, once or tiled, into a canvas; and their size and depth.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"

class ICanvas;
class IQrnStream;

namespace platformlib {

// Picture kinds that take this path.
enum : int32_t {
  kGraphicBmpFile = 1,
  kGraphicJpeg = 3,
  kGraphicPng = 4,
};

// Modes: 0 the picture scaled into the destination, 1 the destination tiled with the picture
// at its own size.  destination is in device pixels; transparent may be null.  crop, in mode
// 0, is the part of the picture drawn, in its pixels (null: all of it; a part outside the
// picture draws nothing).  0 without drawing when the component model cannot be started.
QRESULT RenderWindowsGraphic(ICanvas* canvas, int32_t kind, IQrnStream* stream,
                             const QRect* destination, const QColor* transparent, int32_t mode,
                             const QRect* crop = nullptr);
// Each output may be null.
QRESULT GetWindowsGraphicInfo(IQrnStream* stream, int32_t* width, int32_t* height,
                              int32_t* bits_per_pixel);

}  // namespace platformlib
