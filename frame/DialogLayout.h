// Dialog layout for the device's screen: the layout code that picks a dialog's portrait
// template, and the stretching of a field to the dialog's width.
#pragma once

#include "host/base/Types.h"

typedef struct HWND__* HWND;

// 1 landscape (320 x 240), 2 portrait (240 x 320 or 176 x 220), 0 any other screen.
enum : int { kLayoutOther = 0, kLayoutLandscape = 1, kLayoutPortrait = 2 };
int ScreenLayoutFor(int width, int height);
int GetScreenLayout();

// Moves the control's right edge to margin pixels inside the dialog's right edge, keeping its
// left, top and height; a companion (id 0: none) moves sideways with that edge.  The result of
// the last move.
BOOL StretchDialogControl(HWND dialog, int control_id, int margin, int companion_id);
