// The screen resolution of a window's device.
#include "frame/ScreenDpi.h"

#include "common/GeneralErrors.h"
#include "host/graphics/Gdi.h"

namespace {

constexpr uint32_t kDefaultDpi = 96;

// Computes in floating point and cuts off the fraction: 240 pixels over 60 millimetres make 101.6,
// so 101.
uint32_t DotsPerInch(int pixels, int millimetres) {
  if (millimetres <= 0) return kDefaultDpi;
  return static_cast<uint32_t>(static_cast<double>(pixels) * 25.4 / millimetres);
}

}  // namespace

QRESULT GetScreenDpi(HWND window, uint32_t* horizontal, uint32_t* vertical) {
  if (window == nullptr) return generalErrInvalidParameter;
  HDC dc = GetDC(window);
  if (dc == nullptr) {
    DWORD error = GetLastError();
    // GetDC can fail without setting an error number; returning 0 would read as success, so
    // generalErrNULLPointer is returned instead.
    return error != 0 ? error : generalErrNULLPointer;
  }
  if (horizontal != nullptr) {
    *horizontal = DotsPerInch(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, HORZSIZE));
  }
  if (vertical != nullptr) {
    *vertical = DotsPerInch(GetDeviceCaps(dc, VERTRES), GetDeviceCaps(dc, VERTSIZE));
  }
  // Both axes read from the one context, so it is released only here.
  ReleaseDC(window, dc);
  return 0;
}
