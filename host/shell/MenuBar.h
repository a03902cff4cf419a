// The mobile shell's menu bar: a bar window along the bottom of the screen with two soft-key
// buttons, made from a menu (a menu-bar resource of a module, or a menu the caller built) whose
// top-level items are the buttons.  A button without a submenu sends WM_COMMAND (its id, high
// word 0) to the owner; one with a submenu opens it as a popup, after WM_INITMENUPOPUP (the
// popup, the button's id in lParam's low word; for a cascaded submenu its position).  The soft
// keys (VK_F1 left, VK_F2 right) and taps act on the bar of the active window.  While a popup is
// open the arrows move in it, Enter or Action chooses, Left or Back goes up; a tap chooses.
// The shell's dialog set-up, the Back key's hand-back and the bar messages are here too.
#pragma once

#include "host/base/Types.h"
#include "host/menus/Menus.h"
#include "host/shell/Shell.h"
#include "host/windows/Windows.h"

enum : UINT {
  WM_INITMENUPOPUP = 0x0117,
  // Bar messages (toolbar and menu-bar numbers).
  TB_ENABLEBUTTON = WM_USER + 1,
  TB_SETSTATE = WM_USER + 17,
  TB_GETSTATE = WM_USER + 18,
  TB_GETBUTTONINFOW = WM_USER + 63,
  TB_SETBUTTONINFOW = WM_USER + 64,  // 0x440
  SHCMBM_GETMENU = WM_USER + 395,
  SHCMBM_GETSUBMENU = WM_USER + 396,
  SHCMBM_OVERRIDEKEY = WM_USER + 403,  // 0x593
};

enum : BYTE {
  TBSTATE_CHECKED = 0x01,
  TBSTATE_PRESSED = 0x02,
  TBSTATE_ENABLED = 0x04,
  TBSTATE_HIDDEN = 0x08,
  TBSTATE_INDETERMINATE = 0x10,  // shown greyed; the soft key does nothing
};
enum : DWORD {
  TBIF_IMAGE = 0x01,
  TBIF_TEXT = 0x02,
  TBIF_STATE = 0x04,
  TBIF_STYLE = 0x08,
  TBIF_LPARAM = 0x10,
  TBIF_COMMAND = 0x20,
  TBIF_SIZE = 0x40,
};
// The button-information record of TB_SETBUTTONINFOW (wParam: the button's id).
typedef struct {
  UINT cbSize;  // sizeof(TBBUTTONINFOW)
  DWORD dwMask;
  int idCommand;
  int iImage;
  BYTE fsState;
  BYTE fsStyle;
  WORD cx;
  DWORD_PTR lParam;
  LPWSTR pszText;
  int cchText;
} TBBUTTONINFOW, *LPTBBUTTONINFOW;

// SHCMBM_OVERRIDEKEY: wParam the key (VK_ESCAPE is Back), lParam MAKELPARAM(mask, value) of
// these bits: NODEFAULT keeps the bar from acting on the key, NOTIFY hands it to the owner as
// WM_HOTKEY (wParam the key, lParam MAKELPARAM(modifiers, key), MOD_KEYUP on the release).
enum : UINT {
  SHMBOF_NODEFAULT = 0x1,
  SHMBOF_NOTIFY = 0x2,
};

typedef struct tagSHMENUBARINFO {
  DWORD cbSize;  // sizeof(SHMENUBARINFO)
  HWND hwndParent;
  DWORD dwFlags;
  UINT nToolBarId;     // the menu-bar resource's number
  HINSTANCE hInstRes;  // the module holding it
  int nBmpId;
  int cBmpImages;
  HWND hwndMB;  // out: the bar window
  COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;

// Makes the bar from the menu-bar resource nToolBarId of the module hInstRes (its menu, and its
// button record where the module has one: each button's command, text and popup) for
// hwndParent; a window has one bar at a time (destroy the old one first).  FALSE with the
// resource's error when there is no such menu (ERROR_RESOURCE_NAME_NOT_FOUND),
// ERROR_INVALID_DATA for a damaged button record, ERROR_INVALID_PARAMETER for a bad record.
BOOL SHCreateMenuBar(SHMENUBARINFO* info);
// The bar of a window (null when it has none).
HWND SHFindMenuBar(HWND window);

// Hands the Back key of a WM_HOTKEY (the override above) to the focus window as the key
// Backspace: WM_KEYDOWN VK_BACK and WM_CHAR 8 on the press, WM_KEYUP on the release (an edit
// deletes a character).  Other messages are ignored.
void SHSendBackToFocusWindow(UINT message, WPARAM wparam, LPARAM lparam);

// The dialog set-up.
enum : DWORD {
  SHIDIM_FLAGS = 0x0001,
  SHIDIF_DONEBUTTON = 0x0001,
  SHIDIF_SIZEDLG = 0x0002,
  SHIDIF_SIZEDLGFULLSCREEN = 0x0004,
  SHIDIF_SIPDOWN = 0x0008,
  SHIDIF_FULLSCREENNOMENUBAR = 0x0010,
};
typedef struct tagSHINITDLGINFO {
  DWORD dwMask;
  HWND hDlg;
  DWORD dwFlags;
} SHINITDLGINFO, *PSHINITDLGINFO;
// SHIDIF_SIZEDLGFULLSCREEN sizes the dialog to the screen below the task bar,
// SHIDIF_SIZEDLG (and SHIDIF_FULLSCREENNOMENUBAR) to the work area.  SHIDIF_DONEBUTTON is
// accepted: no title band is drawn here, so the dialog's OK comes from its own keys (Enter) or
// the input script's "answer ok".  FALSE (ERROR_INVALID_PARAMETER) for a bad record or window.
BOOL SHInitDialog(PSHINITDLGINFO info);

namespace host {
// A bar for owner over menu (which the bar then owns): what SHCreateMenuBar makes from a
// resource.  Null when owner is not a window.
HWND CreateMenuBarFromMenu(HWND owner, HMENU menu);
HWND CreateMenuBarFromResource(HWND owner, HINSTANCE module, UINT number);
}  // namespace host
