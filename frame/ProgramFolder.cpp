// The program folder and the screen resolution.
#include "frame/ProgramFolder.h"

#include "common/GeneralErrors.h"
#include "host/graphics/Gdi.h"
#include "host/modules/Modules.h"

QRESULT GetProgramFolder(WCHAR* folder) {
  DWORD length = GetModuleFileNameW(nullptr, folder, kProgramFolderSize);
  if (length >= kProgramFolderSize) length = kProgramFolderSize - 1;
  folder[length] = 0;
  // From the last character back to the second: a leading backslash alone is no folder.
  for (DWORD i = length; i > 1; --i) {
    if (folder[i - 1] == u'\\') {
      folder[i] = 0;
      break;
    }
  }
  return 0;
}

namespace {

constexpr uint32_t kDefaultDpi = 96;

uint32_t DotsPerInch(int pixels, int millimetres) {
  if (millimetres <= 0) return kDefaultDpi;
  return static_cast<uint32_t>(static_cast<double>(pixels) * 25.4 / millimetres);
}

}  // namespace

QRESULT GetScreenDpi(HWND window, uint32_t* horizontal, uint32_t* vertical) {
  if (window == nullptr) return generalErrInvalidParameter;
  HDC dc = GetDC(window);
  if (dc == nullptr) return GetLastError();
  if (horizontal != nullptr) {
    *horizontal = DotsPerInch(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, HORZSIZE));
  }
  if (vertical != nullptr) {
    *vertical = DotsPerInch(GetDeviceCaps(dc, VERTRES), GetDeviceCaps(dc, VERTSIZE));
  }
  ReleaseDC(window, dc);
  return 0;
}
