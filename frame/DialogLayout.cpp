// Dialog layout for the device's screen.
#include "frame/DialogLayout.h"

#include "frame/ScreenDpi.h"
#include "host/graphics/Fonts.h"
#include "host/shell/MenuBar.h"
#include "host/windows/Windows.h"

namespace {

// The child of dialog with the id (GetDlgItem without the dialog manager).
HWND ChildWithId(HWND dialog, int id) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id) return child;
  }
  return nullptr;
}

BOOL MoveInScreen(HWND dialog, HWND control, const RECT& screen) {
  POINT corner{screen.left, screen.top};
  ScreenToClient(dialog, &corner);
  return MoveWindow(control, corner.x, corner.y, screen.right - screen.left,
                    screen.bottom - screen.top, TRUE);
}

}  // namespace

int ScreenLayoutFor(int width, int height) {
  if (width == 320 && height == 240) return kLayoutLandscape;
  if ((width == 240 && height == 320) || (width == 176 && height == 220)) return kLayoutPortrait;
  return kLayoutOther;
}

int GetScreenLayout() {
  return ScreenLayoutFor(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

BOOL StretchDialogControl(HWND dialog, int control_id, int margin, int companion_id) {
  RECT frame{}, field{};
  HWND control = ChildWithId(dialog, control_id);
  if (control == nullptr || !GetWindowRect(dialog, &frame) || !GetWindowRect(control, &field)) {
    return FALSE;
  }
  LONG old_right = field.right;
  field.right = frame.right - margin;
  BOOL moved = MoveInScreen(dialog, control, field);
  if (companion_id == 0) return moved;
  HWND companion = ChildWithId(dialog, companion_id);
  RECT beside{};
  if (companion == nullptr || !GetWindowRect(companion, &beside)) return FALSE;
  LONG shift = old_right - field.right;
  beside.left -= shift;
  beside.right -= shift;
  return MoveInScreen(dialog, companion, beside);
}

HWND SetUpFrameDialog(HWND dialog, DWORD flags, HINSTANCE module, UINT menu_bar, bool back_key) {
  SHINITDLGINFO init{};
  init.dwMask = SHIDIM_FLAGS;
  init.hDlg = dialog;
  init.dwFlags = flags;
  SHInitDialog(&init);
  SHMENUBARINFO bar{};
  bar.cbSize = sizeof(bar);
  bar.hwndParent = dialog;
  bar.nToolBarId = menu_bar;
  bar.hInstRes = module;
  if (!SHCreateMenuBar(&bar)) return nullptr;
  if (back_key) {
    SendMessageW(bar.hwndMB, SHCMBM_OVERRIDEKEY, VK_ESCAPE,
                 (SHMBOF_NODEFAULT | SHMBOF_NOTIFY) << 16 | SHMBOF_NODEFAULT | SHMBOF_NOTIFY);
  }
  return bar.hwndMB;
}

BOOL HandBackKeyToFocus(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_HOTKEY || ((static_cast<DWORD>(lparam) >> 16) & 0xFFFF) != VK_ESCAPE) {
    return FALSE;
  }
  SHSendBackToFocusWindow(message, wparam, lparam);
  return TRUE;
}

HFONT CreateBoldHeadingFont(HWND dialog) {
  uint32_t dpi = 96;
  GetScreenDpi(dialog, nullptr, &dpi);
  LOGFONTW font{};
  font.lfHeight = -static_cast<LONG>(10 * dpi / 72);
  font.lfWeight = 700;
  return CreateFontIndirectW(&font);
}
