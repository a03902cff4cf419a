// Picture drawing front end: device-independent bitmaps and the PDF viewer's raster pictures
// taken through their decoders into a bitmap canvas, at once or one destination row per call.
#pragma once

#include <cstdint>

#include "common/GraphicRecord.h"
#include "common/ICanvas.h"
#include "common/IGraphicData.h"
#include "platformlib/PictureResampler.h"
#include "platformlib/PictureRows.h"

namespace platformlib {

// The state a drawing in steps keeps in its record between calls.
struct PictureDrawState {
  PictureGeometry geometry;
  SamplingMaps maps;
  PictureResampler resampler;
};

QRESULT DrawDibPicture(GraphicRecord* record, ICanvas* canvas);
QRESULT DrawRasterPicture(GraphicRecord* record, ICanvas* canvas);
// decoder and orientation are none on the later calls of a drawing in steps.
// smooth_enlarging false: an enlarged picture is drawn with sharp samples (a PDF image without
// /Interpolate).
QRESULT DrawPictureRows(GraphicRecord* record, ICanvas* canvas, IGraphicData* decoder,
                        const PictureOrientation* orientation, bool smooth_enlarging = true);
QRESULT TilePictureRows(ICanvas* canvas, IGraphicData* decoder, const QRect* destination,
                        const PictureOrientation* orientation, const QColor* transparent);

}  // namespace platformlib
