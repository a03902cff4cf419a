// CanvasGradient: gradient fills of a bitmap canvas, every pixel computed here and written in
// row runs through the canvas's pixel rows.
#pragma once

#include "common/GradientRecord.h"
#include "common/ICanvas.h"

namespace platformlib {

// Cuts the record's rectangle at the canvas's right and bottom edges (the record is changed)
// and fills it; 0 for every record (a null one: generalErrInvalidParameter), and nothing
// drawn on a window canvas.
QRESULT FillCanvasGradient(ICanvas* canvas, GradientRecord* record);

}  // namespace platformlib
