// The canvas class is not part of this build yet: a canvas cannot be made.
#include "platformlib/CanvasCreation.h"

#include "common/GeneralErrors.h"

namespace platformlib {

QRESULT CreateCanvasObject(ICanvas** canvas) {
  *canvas = nullptr;
  return generalErrNotImplemented;
}

QRESULT InitCanvasObject(ICanvas*, uint32_t, const QRect*, IQrnFontManager*, HWND) {
  return generalErrNotImplemented;
}

void ReleaseCanvasObject(ICanvas*) {}

}  // namespace platformlib
