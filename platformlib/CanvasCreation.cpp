// The class factory's way to the canvas class: DCanvasWin32 made, initialised and released.
#include "platformlib/CanvasCreation.h"

#include <new>

#include "common/GeneralErrors.h"
#include "platformlib/DCanvasWin32.h"

namespace platformlib {

QRESULT CreateCanvasObject(ICanvas** canvas) {
  *canvas = new (std::nothrow) DCanvasWin32();
  return *canvas != nullptr ? kOk : generalErrMemoryError;
}

QRESULT InitCanvasObject(ICanvas* canvas, uint32_t kind, const QRect* bounds,
                         IQrnFontManager* font_manager, HWND host_window) {
  return canvas->Init(static_cast<int32_t>(kind), bounds, font_manager, host_window);
}

void ReleaseCanvasObject(ICanvas* canvas) { canvas->Release(); }

}  // namespace platformlib
