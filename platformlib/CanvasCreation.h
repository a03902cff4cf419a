// The class factory's way to the canvas class: a new canvas, its Init and its Release, kept
// in one place so that the factory needs no more of the canvas than these three calls.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"

class ICanvas;
class IQrnFontManager;
typedef struct HWND__* HWND;

namespace platformlib {

// A new canvas with reference count 1, not yet initialised; generalErrMemoryError when it
// cannot be allocated.
QRESULT CreateCanvasObject(ICanvas** canvas);
// The canvas's Init(kind, bounds, font manager, host window).
QRESULT InitCanvasObject(ICanvas* canvas, uint32_t kind, const QRect* bounds,
                         IQrnFontManager* font_manager, HWND host_window);
// Drops one reference.
void ReleaseCanvasObject(ICanvas* canvas);

}  // namespace platformlib
