// The device's input as the host produces it: the keys of its keyboard and its own keys (the
// navigation pad, the soft keys, Back, the action key), the stylus, and where their messages go.
// The desktop window and the input script both send their input through here, so a key reaches
// a program in the same form from either.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/input/Input.h"

namespace host {

// One key of the device.
struct DeviceKey {
  const char* name;  // its name in input scripts and in the desktop window's key list
  UINT vk;
  UINT scan;
  bool extended;   // carries KF_EXTENDED: the navigation pad's keys and the action key
  WCHAR plain;     // the character it types, 0 for none
  WCHAR shifted;   // the character it types with Shift (or Caps Lock for letters)
  const char* description;  // what it is, for the key list
};

// Every key, the keyboard's first, then the device's own.
std::span<const DeviceKey> DeviceKeys();
// A key by name, ignoring ASCII case; null when there is none.
const DeviceKey* FindDeviceKey(std::string_view name);
// The keyboard key that types the character, and whether it needs Shift; null when none does.
const DeviceKey* KeyForCharacter(WCHAR character, bool* shift);

// Presses or releases a key at time (on the GetTickCount clock).  A press of a key that is down
// already is an auto-repeat: the previous-state bit is set.  A hot key goes to its window as
// WM_HOTKEY; every other key to the focus window as WM_KEYDOWN / WM_KEYUP.
void SendKey(const DeviceKey& key, bool down, DWORD time);
// The same; with types false the key-down gives TranslateMessage no character (the desktop
// window sends what a key typed on the desktop's own layout as characters of their own).
void SendKeyTyping(const DeviceKey& key, bool down, DWORD time, bool types);
// A character no key types arrives as WM_CHAR alone, as the input panel sends it.
void SendCharacter(WCHAR character, DWORD time);

// The input method as a script drives it: a composition starts in the focus window, its
// string changes (ImmGetCompositionStringW reads it) and it ends, its result then sent as
// WM_CHAR.  Disabling the composing window completes the composition with the string it has.
void StartComposition();
void UpdateComposition(const std::u16string& text);
void EndComposition(const std::u16string& result);
void CompleteCompositionOf(HWND window);

// The stylus: PENWICK_TOUCH=0 makes a device without one, where SendPen does nothing.
bool HasStylus();
enum class PenAction { kDown, kMove, kUp };
// Screen coordinates.  The window under the point at the down takes the move and up messages
// (client coordinates in lParam, the screen point in the message's pt) until the up.  False
// when there is no stylus or no window of this process at the point.
bool SendPen(PenAction action, int x, int y, DWORD time);

// The character TranslateMessage gives for a WM_KEYDOWN (0 for none): from the keyboard's state
// when the key was pressed, when the host sent it, else from the state now.
WCHAR KeyMessageCharacter(const MSG& msg);
// A key message (WM_KEYDOWN, WM_KEYUP) was taken from the queue: GetKeyState shows the keys as
// they were when it was sent (the message loop calls this).
void KeyMessageTaken(const MSG& msg);

// The front top-level window of this process, null for none; the main window is the one at
// the top of its owners (a dialog's owner, a program's main window itself).
HWND FrontWindow();
HWND MainWindow();

// The child window (at any depth) of parent with the control id, else null.
HWND FindChildWithId(HWND parent, UINT id);

// The device runs short of memory (the input script's low-memory event): the memory status
// reports little free from then on.
void SetMemoryLow(bool low);
bool MemoryLow();

// Forgets every key held, hot key and stylus contact (between tests).
void ResetInput();

}  // namespace host
