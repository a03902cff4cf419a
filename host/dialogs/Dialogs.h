// Dialogs and message boxes of the device.  A dialog is made from a template in the
// platform's binary layout (host/dialogs/DialogTemplate.h): its font (DS_SETFONT, at the
// screen's resolution) gives the dialog units, every item becomes a child control, and the
// dialog procedure gets WM_INITDIALOG before the dialog shows.  Modal dialogs run their own
// message loop until EndDialog; the keyboard moves the focus (Tab, arrows in a group), Enter
// gives IDOK (or the focused push button's id) and Escape - or Back where the focused
// control does not take it - gives IDCANCEL, as WM_COMMAND to the dialog.  Scripts answer
// the front modal window with WM_COMMAND of a button id (FrontModalWindow).
#pragma once

#include "host/controls/Controls.h"

typedef LONG_PTR INT_PTR;
typedef INT_PTR (*DLGPROC)(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

#pragma pack(push, 2)
typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATE;
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18, "the platform's dialog template header");
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;

constexpr DWORD DS_ABSALIGN = 0x01;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_SETFOREGROUND = 0x200;
constexpr DWORD DS_CONTROL = 0x400;
constexpr DWORD DS_CENTER = 0x800;

// Command ids of the standard answers.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// The dialog's window bytes (GetWindowLongPtrW / SetWindowLongPtrW).
enum : int { DWLP_MSGRESULT = 0, DWLP_DLGPROC = 8, DWLP_USER = 16 };

enum : DWORD { ERROR_CONTROL_ID_NOT_FOUND = 1421 };

enum : UINT { DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1 };
enum : WORD { DC_HASDEFID = 0x534B };

// MessageBoxW styles.
enum : UINT {
  MB_OK = 0x0000,
  MB_OKCANCEL = 0x0001,
  MB_ABORTRETRYIGNORE = 0x0002,
  MB_YESNOCANCEL = 0x0003,
  MB_YESNO = 0x0004,
  MB_RETRYCANCEL = 0x0005,
  MB_TYPEMASK = 0x000F,
  MB_ICONHAND = 0x0010,
  MB_ICONERROR = 0x0010,
  MB_ICONQUESTION = 0x0020,
  MB_ICONEXCLAMATION = 0x0030,
  MB_ICONWARNING = 0x0030,
  MB_ICONASTERISK = 0x0040,
  MB_ICONINFORMATION = 0x0040,
  MB_ICONMASK = 0x00F0,
  MB_DEFBUTTON1 = 0x0000,
  MB_DEFBUTTON2 = 0x0100,
  MB_DEFBUTTON3 = 0x0200,
  MB_DEFMASK = 0x0F00,
  MB_APPLMODAL = 0x0000,
  MB_SETFOREGROUND = 0x10000,
  MB_TOPMOST = 0x40000,
};

// Runs a dialog modally: the EndDialog value, or -1 when the template cannot be read or a
// control cannot be made.  A template from a module's resources is read within its size.
// The owner (a window or another dialog) is disabled while the dialog runs.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialog_template, HWND owner,
                                DLGPROC procedure, LPARAM param);
// A modeless dialog: shown (with WS_VISIBLE) and left to the caller's loop; null on failure.
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialog_template, HWND owner,
                                DLGPROC procedure, LPARAM param);
// Ends a modal dialog with result once the current message is handled (a modeless one is
// hidden).  FALSE for a window that is not a dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
// The next (or previous) visible, enabled control with WS_TABSTOP after control, round the end.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Dialog units to pixels by the dialog's font.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// The dialog window procedure's default handling.
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// The dialog keyboard of a message for dialog or its controls: TRUE when it was handled
// (the caller neither translates nor dispatches it then).
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);

// A sound for refused input (0x30 exclamation, 0x10 hand, 0xFFFFFFFF simple beep...).  There
// is no speaker here: it is counted (host::dialogs::BeepCount) and always succeeds.
BOOL MessageBeep(UINT type);
// A modal box with the text, the title and the buttons of the style's type; the answer is
// the id of the button chosen (IDOK, IDCANCEL, IDYES, ...), 0 when the box cannot be made.
// Escape or Back gives IDCANCEL where a Cancel button is there, IDOK in a box with OK only.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR title, UINT style);

namespace host::dialogs {

// The modal dialog or message box in front (the one the input answers), or null.
HWND FrontModalWindow();
// MessageBeep calls so far and the last type.
unsigned BeepCount();
UINT LastBeep();
// The dialog's base units in pixels (average character width, line height) by its font.
bool DialogBaseUnits(HWND dialog, int* x, int* y);

}  // namespace host::dialogs
