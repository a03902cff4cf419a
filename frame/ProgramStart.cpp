/*
 * Passes a file to a program's window in two steps: the path is stored under the program's key,
 * then a registered message without any data is sent or posted. The path must be stored first,
 * because the message only announces it. The same programs then run a loop that compares message
 * times with the tick count to discard input queued during slow work.
 */
#include "frame/ProgramStart.h"

#include <cstdint>

#include "frame/Settings.h"
#include "host/Host.h"

namespace {

UINT OpenFileMessage() { return RegisterWindowMessageW(u"kWinMsgOpenFile"); }

}  // namespace

void HandFileToRunningInstance(HWND running, const WCHAR* key, const WCHAR* command_line) {
  // Setting the lowest bit of the handle is the platform's way to bring forward a window the main
  // one owns, such as an open dialog.
  SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(running) | 1));
  WCHAR path[kPathCharacters] = {};
  GetFileArgFromCommandLine(command_line, path);
  if (path[0] == 0) return;
  SetFileToOpen(key, path);
  SendMessageW(running, OpenFileMessage(), 0, 0);
}

bool PostFirstOpenRequest(HWND window, const WCHAR* key, const WCHAR* command_line) {
  WCHAR path[kPathCharacters] = {};
  GetFileArgFromCommandLine(command_line, path);
  const bool named = path[0] != 0;
  SetFileToOpen(key, named ? path : u" ");
  PostMessageW(window, OpenFileMessage(), 0, 0);
  return named;
}

int RunMessageLoopDroppingRepeats(bool (*is_pad_key)(const MSG& msg)) {
  // When the last pad key-down was handled and the last hot key 2 let through (0: none).
  DWORD pad_key_tick = 0;
  DWORD hot_key_tick = 0;
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    const bool pad = is_pad_key(msg);
    // With the last pad key finished at tick 5000, one stamped 4900 is dropped and one stamped
    // 5000 is handled.
    if (pad && pad_key_tick != 0 && pad_key_tick > msg.time) continue;
    if (msg.message == WM_HOTKEY && msg.wParam == 2 && (msg.lParam & 0xFFFF) == 0) {
      if (hot_key_tick != 0 && hot_key_tick >= msg.time) continue;
      hot_key_tick = GetTickCount();
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    // Taken after the dispatch, so the time spent handling the key counts.
    if (pad) pad_key_tick = GetTickCount();
  }
  return static_cast<int>(msg.wParam);
}
