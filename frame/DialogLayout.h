// Dialog layout for the device's screen: the layout code that picks a dialog's portrait
// template, and the stretching of a field to the dialog's width.
#pragma once

#include "host/base/Types.h"
#include "host/modules/Modules.h"
#include "host/graphics/Gdi.h"
#include "host/windows/Windows.h"

// 1 landscape (320 x 240), 2 portrait (240 x 320 or 176 x 220), 0 any other screen.
enum : int { kLayoutOther = 0, kLayoutLandscape = 1, kLayoutPortrait = 2 };
int ScreenLayoutFor(int width, int height);
int GetScreenLayout();

// Moves the control's right edge to margin pixels inside the dialog's right edge, keeping its
// left, top and height; a companion (id 0: none) moves sideways with that edge.  The result of
// the last move.
BOOL StretchDialogControl(HWND dialog, int control_id, int margin, int companion_id);

// Grows a text control to the lines its text wraps to at its width in its font, and moves the
// controls below it down by as much, so that a long text is shown whole.  FALSE when the
// control is not there.
BOOL FitDialogControlHeight(HWND dialog, int control_id);

// The shell's set-up of one of the frame's dialogs, on WM_INITDIALOG: the dialog set-up with
// the flags (SHIDIF_*), the menu bar of the module's menu-bar resource menu_bar and, for a
// dialog with a text field (back_key), the Back key handed to the dialog as WM_HOTKEY.  The
// menu bar window, null when it could not be made (the dialog then runs without one).
HWND SetUpFrameDialog(HWND dialog, DWORD flags, HINSTANCE module, UINT menu_bar, bool back_key);
// A WM_HOTKEY of the Back key handed to the focused control (Backspace); TRUE when it was one.
BOOL HandBackKeyToFocus(UINT message, WPARAM wparam, LPARAM lparam);

// The bold 10-point font of a dialog's heading (at the screen's vertical resolution), which the
// caller deletes.
HFONT CreateBoldHeadingFont(HWND dialog);
