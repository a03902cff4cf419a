// Dialog layout for the device's screen.
#include "frame/DialogLayout.h"

#include <string>

#include "frame/ScreenDpi.h"
#include "host/controls/Controls.h"
#include "host/graphics/Fonts.h"
#include "host/shell/MenuBar.h"
#include "host/windows/Windows.h"

namespace {

// The child of dialog with the id (GetDlgItem without the dialog manager).
HWND ChildWithId(HWND dialog, int id) {
  // Looks at direct children only, and the first one with the id wins.
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id) return child;
  }
  return nullptr;
}

// GetWindowRect gives screen coordinates, but MoveWindow places a child in its parent's client
// area. Only the corner needs converting, as width and height are the same in both.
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
  // Kept because the companion moves by the distance this edge travels.
  LONG old_right = field.right;
  field.right = frame.right - margin;
  BOOL moved = MoveInScreen(dialog, control, field);
  if (companion_id == 0) return moved;
  HWND companion = ChildWithId(dialog, companion_id);
  RECT beside{};
  // The control itself has already been moved when a missing companion makes the result FALSE.
  if (companion == nullptr || !GetWindowRect(companion, &beside)) return FALSE;
  // Negative when the field grows: from 150 to 230 the shift is -80, and subtracting it moves the
  // companion 80 pixels right.
  LONG shift = old_right - field.right;
  beside.left -= shift;
  beside.right -= shift;
  return MoveInScreen(dialog, companion, beside);
}

BOOL FitDialogControlHeight(HWND dialog, int control_id) {
  HWND control = ChildWithId(dialog, control_id);
  RECT field{};
  if (control == nullptr || !GetWindowRect(control, &field)) return FALSE;
  // One more than the length, for the terminator. The resize below cuts the text to the characters
  // actually copied, so the terminator is not measured.
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, u'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  const int width = field.right - field.left;
  HDC dc = GetDC(control);
  if (dc == nullptr) return FALSE;
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  // Without a font of its own the control draws in the system font, which a fresh device context
  // already holds.
  HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // Lines broken at the last blank that fits, as the text control breaks them (a word wider
  // than the control takes a line of its own).
  LONG lines = 0;
  const int length = static_cast<int>(text.size());
  for (int start = 0; start < length && width > 0;) {
    ++lines;
    int fit = 0;
    SIZE size{};
    GetTextExtentExPointW(dc, text.data() + start, length - start, width, &fit, nullptr, &size);
    // The rest fits, so this was the last line.
    if (fit >= length - start) break;
    // The search starts at the first character that did not fit, so a word ending exactly at the
    // edge stays whole. For "alpha beta" with 8 fitting, cut goes from 8 back to the blank at 5
    // and the next line starts at 6.
    int cut = fit;
    while (cut > 0 && text[static_cast<size_t>(start + cut)] != u' ') --cut;
    // Advances by at least one character even when none fits, or the loop would not end.
    start += cut > 0 ? cut : (fit > 0 ? fit : 1);
    while (start < length && text[static_cast<size_t>(start)] == u' ') ++start;
  }
  if (old_font != nullptr) SelectObject(dc, old_font);
  ReleaseDC(control, dc);
  // Three lines of 16 pixels in a field 20 high give 28. Zero or less means there is room already;
  // the control is never shrunk.
  const LONG grow = lines * metrics.tmHeight - (field.bottom - field.top);
  if (grow <= 0) return TRUE;
  const LONG old_bottom = field.bottom;
  field.bottom += grow;
  BOOL moved = MoveInScreen(dialog, control, field);
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT place{};
    // Controls that start above the old bottom edge, such as a label beside the field, stay where
    // they are.
    if (child == control || !GetWindowRect(child, &place) || place.top < old_bottom) continue;
    place.top += grow;
    place.bottom += grow;
    MoveInScreen(dialog, child, place);
  }
  return moved;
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
    // The low half of the parameter names the flags to change and the high half gives their
    // values. The notify flag is what brings the key to the dialog as WM_HOTKEY, for
    // HandBackKeyToFocus.
    SendMessageW(bar.hwndMB, SHCMBM_OVERRIDEKEY, VK_ESCAPE,
                 (SHMBOF_NODEFAULT | SHMBOF_NOTIFY) << 16 | SHMBOF_NODEFAULT | SHMBOF_NOTIFY);
  }
  return bar.hwndMB;
}

BOOL HandBackKeyToFocus(UINT message, WPARAM wparam, LPARAM lparam) {
  // The upper half of lparam holds the virtual key of the hot key.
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
  // A negative height asks for character height without the internal leading. At 96 dpi, 10 points
  // give 960 / 72, cut to 13 pixels.
  font.lfHeight = -static_cast<LONG>(10 * dpi / 72);
  font.lfWeight = 700;
  return CreateFontIndirectW(&font);
}
