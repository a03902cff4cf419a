// The screen's metrics, the work area between the task bar and the menu bar, and the task
// bar hidden for full-screen windows.  Sizes are the device's at 96 dots per inch, scaled to
// the screen's resolution.
#include <atomic>

#include "host/graphics/GdiObjects.h"
#include "host/system/System.h"
#include "host/system/SystemInfo.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

constexpr int kTaskBarHeight = 26;  // at 96 dpi, as the menu bar's
constexpr int kMenuBarHeight = 26;

int Scaled(int pixels) { return MulDiv(pixels, ScreenDpi(), 96); }

std::atomic<DWORD> g_full_screen{0};  // the SHFS_HIDE... flags in force

}  // namespace

RECT WorkArea() {
  const Surface* screen = ScreenSurface();
  int top = std::min(Scaled(kTaskBarHeight), screen->height);
  int bottom = std::max(top, screen->height - Scaled(kMenuBarHeight));
  return RECT{0, top, screen->width, bottom};
}

}  // namespace host

int GetSystemMetrics(int index) {
  const host::Surface* screen = host::ScreenSurface();
  RECT work = host::WorkArea();
  switch (index) {
    case SM_CXSCREEN: return screen->width;
    case SM_CYSCREEN: return screen->height;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return host::Scaled(13);
    case SM_CYCAPTION: return host::Scaled(26);
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return host::Scaled(3);
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return host::Scaled(32);
    case SM_CYMENU: return host::Scaled(host::kMenuBarHeight);
    case SM_CXFULLSCREEN: return work.right - work.left;
    case SM_CYFULLSCREEN: return work.bottom - work.top;
    case SM_MOUSEPRESENT: return 0;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return host::Scaled(4);
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXSMICON:
    case SM_CYSMICON: return host::Scaled(16);
  }
  return 0;
}

BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID data, UINT) {
  switch (action) {
    case SPI_GETWORKAREA:
      if (data == nullptr) break;
      *static_cast<RECT*>(data) = host::WorkArea();
      return TRUE;
    case SPI_GETPLATFORMTYPE:
    case SPI_GETOEMINFO: {
      // param is the buffer's size in bytes.
      std::u16string text = action == SPI_GETOEMINFO ? host::OemInfoText() : u"PocketPC";
      size_t room = param / sizeof(WCHAR);
      if (data == nullptr || room <= text.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      auto* out = static_cast<WCHAR*>(data);
      std::copy(text.begin(), text.end(), out);
      out[text.size()] = 0;
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL SHFullScreen(HWND window, DWORD state) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  DWORD flags = host::g_full_screen.load();
  // Each part of the shell hides or shows on its own pair of flags.
  for (DWORD hide : {SHFS_HIDETASKBAR, SHFS_HIDESIPBUTTON, SHFS_HIDESTARTICON}) {
    DWORD show = hide >> 1;
    if (state & hide) flags |= hide;
    if (state & show) flags &= ~hide;
  }
  host::g_full_screen.store(flags);
  return TRUE;
}

DWORD host::FullScreenState() { return g_full_screen.load(); }
