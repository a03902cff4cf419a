// The device's keys, stylus and input method: virtual keys and key-message flags, the key state,
// hot keys, stylus messages and an input method that composes only what an input script gives it.
//
// The device has a keyboard, a navigation pad apart from it, two soft keys, a Back key and an
// action key (the pad's centre).  Key messages carry in lParam the repeat count (bits 0-15), the
// scan code (16-23), the extended-key flag (24), the previous key state (30) and the transition
// (31).  The pad's arrows carry the extended-key flag; the keyboard's arrows never do, so a
// program tells them apart by that flag alone.
#pragma once

#include "host/base/Types.h"
#include "host/windows/Windows.h"

// Messages of the keyboard, the input method, the stylus and the device.
enum : UINT {
  WM_DEADCHAR = 0x0103,
  WM_IME_STARTCOMPOSITION = 0x010D,
  WM_IME_ENDCOMPOSITION = 0x010E,
  WM_IME_COMPOSITION = 0x010F,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_DEVICECHANGE = 0x0219,
  WM_HIBERNATE = 0x03FF,
};

// Virtual keys beyond those of Windows.h.
enum : UINT {
  VK_LBUTTON = 0x01,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_CAPITAL = 0x14,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_DELETE = 0x2E,
  VK_F1 = 0x70,
  VK_F2 = 0x71,
  VK_F3 = 0x72,
  VK_F4 = 0x73,
  VK_LSHIFT = 0xA0,
  VK_RSHIFT = 0xA1,
  VK_LCONTROL = 0xA2,
  VK_RCONTROL = 0xA3,
  VK_OEM_1 = 0xBA,       // ;:
  VK_OEM_PLUS = 0xBB,    // =+
  VK_OEM_COMMA = 0xBC,   // ,<
  VK_OEM_MINUS = 0xBD,   // -_
  VK_OEM_PERIOD = 0xBE,  // .>
  VK_OEM_2 = 0xBF,       // /?
  VK_OEM_3 = 0xC0,       // `~
  VK_OEM_4 = 0xDB,       // [{
  VK_OEM_5 = 0xDC,       // \|
  VK_OEM_6 = 0xDD,       // ]}
  VK_OEM_7 = 0xDE,       // '"
  VK_PROCESSKEY = 0xE5,
};

// The device's own keys, under the names of its shell.
enum : UINT {
  VK_TSOFT1 = VK_F1,     // left soft key
  VK_TSOFT2 = VK_F2,     // right soft key
  VK_TBACK = VK_ESCAPE,  // Back
  VK_TACTION = VK_RETURN,
  VK_TUP = VK_UP,
  VK_TDOWN = VK_DOWN,
  VK_TLEFT = VK_LEFT,
  VK_TRIGHT = VK_RIGHT,
};

// Flags in the high word of a key message's lParam.
enum : UINT {
  KF_EXTENDED = 0x0100,
  KF_ALTDOWN = 0x2000,
  KF_REPEAT = 0x4000,
  KF_UP = 0x8000,
};

// Modifiers of RegisterHotKey and of WM_HOTKEY's low word.
enum : UINT {
  MOD_ALT = 0x0001,
  MOD_CONTROL = 0x0002,
  MOD_SHIFT = 0x0004,
  MOD_WIN = 0x0008,
  MOD_KEYUP = 0x1000,  // WM_HOTKEY also when the key is released, with this bit set
};

// wParam of the stylus messages.
enum : UINT { MK_LBUTTON = 0x0001 };

// WM_DEVICECHANGE events.
enum : UINT {
  DBT_DEVICEARRIVAL = 0x8000,
  DBT_DEVICEREMOVECOMPLETE = 0x8004,
};

enum : DWORD {
  ERROR_HOTKEY_ALREADY_REGISTERED = 1409,
  ERROR_HOTKEY_NOT_REGISTERED = 1419,
};

// Bit 15: the key is down -- now (GetAsyncKeyState), or as of the last key message the program
// took from its queue (GetKeyState: Shift as it was when the key being handled was pressed).
// Bit 0: it was pressed since the previous call (GetAsyncKeyState) or it is toggled on
// (GetKeyState; Caps Lock).  VK_SHIFT and VK_CONTROL are down when either side is; VK_LBUTTON
// while the stylus touches the screen.
short GetAsyncKeyState(int key);
short GetKeyState(int key);

// A press of key with exactly these modifiers posts WM_HOTKEY (wParam id, lParam
// MAKELONG(modifiers, key)) to window in place of the key messages; with MOD_KEYUP the release
// does too, with MOD_KEYUP in the low word.  One window and id hold one hot key: registering the
// same pair again replaces it; a key and modifiers another window holds is refused.
BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT key);
BOOL UnregisterHotKey(HWND window, int id);

// ---- The input method: one context per window, one composition (DeviceInput.h) ----
typedef HANDLE HIMC;
enum : DWORD {
  GCS_COMPSTR = 0x0008,
  GCS_COMPCLAUSE = 0x0020,
  GCS_RESULTSTR = 0x0800,
};
// The window's input context; null for a window that is not one of this process.
HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
// The byte length of the composition string asked for (what is copied, with a buffer), 0 for the
// clause information and when nothing is composed; IMM_ERROR_GENERAL for a bad context.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD buffer_bytes);
// The byte size of the candidate lists; count gets their number (0).
DWORD ImmGetCandidateListCountW(HIMC context, LPDWORD count);
enum : LONG { IMM_ERROR_GENERAL = -2 };
