// The test program of the input tests, driven by an input script or the desktop window.
//   InputPeer LOG [slow]
// Makes a window at (10, 20), 400 x 500, white, titled "Penwickia"; registers the Back key as hot
// key 7 (with its release) and the left soft key as hot key 8.  Every input message it takes
// from its queue is written to LOG, one a line:
//   NAME wParam lParam time x y [async]      (hexadecimal but time, x and y; async: the high bit
//                                             of GetAsyncKeyState of the key, for key-downs)
// and drawn: a tap a red 6 x 6 square about its point, a move a blue pixel, a typed character
// its text on the line at the top, a hot key a green bar at the bottom.  With "slow", each
// first press of a key takes 700 ms, so that a held key's repeats queue up meanwhile.
// Typing "m" shows a modal box: an owned window "Question" with a button 6 ("Yes"), run by a
// loop of its own until the button is clicked, which writes "answered ID BUTTON" (BUTTON 1 when
// lParam was the button).  Closing the window ends the program with exit status 0.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/Host.h"

namespace {

FILE* g_log = nullptr;
bool g_slow = false;
int g_text_x = 4;
int g_bar_x = 4;

void Fill(HWND window, int left, int top, int right, int bottom, COLORREF color) {
  HDC dc = GetDC(window);
  HBRUSH brush = CreateSolidBrush(color);
  RECT rect{left, top, right, bottom};
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
  ReleaseDC(window, dc);
}

HWND g_button = nullptr;
bool g_answered = false;

LRESULT BoxProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND) {
    std::fprintf(g_log, "answered %u %d\n", static_cast<unsigned>(wparam & 0xFFFF),
                 reinterpret_cast<HWND>(lparam) == g_button && g_button != nullptr ? 1 : 0);
    std::fflush(g_log);
    g_answered = true;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void Log(const MSG& msg);

// A message box of the program's own making: owned, in front, the owner disabled meanwhile.
void RunModal(HWND owner) {
  WNDCLASSW box_class{};
  box_class.lpfnWndProc = BoxProc;
  box_class.lpszClassName = u"QRNINPUTPEERBOX";
  RegisterClassW(&box_class);
  HWND box = CreateWindowExW(0, u"QRNINPUTPEERBOX", u"Question", WS_VISIBLE, 60, 200, 300, 120,
                             owner, nullptr, nullptr, nullptr);
  g_button = CreateWindowExW(0, u"QRNINPUTPEERBOX", u"Yes", WS_CHILD | WS_VISIBLE, 100, 60, 80, 30,
                             box, reinterpret_cast<HMENU>(6), nullptr, nullptr);
  EnableWindow(owner, FALSE);
  g_answered = false;
  MSG msg;
  while (!g_answered && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    Log(msg);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  EnableWindow(owner, TRUE);
  DestroyWindow(box);
  g_button = nullptr;
}

LRESULT PeerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  int x = static_cast<short>(lparam & 0xFFFF);
  int y = static_cast<short>((lparam >> 16) & 0xFFFF);
  switch (message) {
    case WM_CREATE: Fill(window, 0, 0, 400, 500, RGB(255, 255, 255)); return 0;
    case WM_LBUTTONDOWN: Fill(window, x - 3, y - 3, x + 3, y + 3, RGB(255, 0, 0)); return 0;
    case WM_MOUSEMOVE: Fill(window, x, y, x + 1, y + 1, RGB(0, 0, 255)); return 0;
    case WM_KEYDOWN:
      if (g_slow && (lparam & (1 << 30)) == 0) usleep(700 * 1000);
      return 0;
    case WM_CHAR: {
      if (wparam == u'm') {
        RunModal(window);
        return 0;
      }
      if (wparam < 32) return 0;
      HDC dc = GetDC(window);
      WCHAR text = static_cast<WCHAR>(wparam);
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkMode(dc, TRANSPARENT);
      TextOutW(dc, g_text_x, 4, &text, 1);
      SIZE size{0, 0};
      GetTextExtentPoint32W(dc, &text, 1, &size);
      g_text_x += size.cx;
      ReleaseDC(window, dc);
      return 0;
    }
    case WM_HOTKEY:
      Fill(window, g_bar_x, 480, g_bar_x + 10, 496, RGB(0, 160, 0));
      g_bar_x += 12;
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

const char* Name(UINT message) {
  switch (message) {
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_CHAR: return "WM_CHAR";
    case WM_HOTKEY: return "WM_HOTKEY";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
    case WM_LBUTTONUP: return "WM_LBUTTONUP";
    case WM_COMMAND: return "WM_COMMAND";
    case WM_DEVICECHANGE: return "WM_DEVICECHANGE";
    case WM_HIBERNATE: return "WM_HIBERNATE";
    case WM_CLOSE: return "WM_CLOSE";
  }
  return nullptr;
}

void Log(const MSG& msg) {
  const char* name = Name(msg.message);
  if (name == nullptr) return;
  std::fprintf(g_log, "%s %llx %llx %lu %ld %ld", name, static_cast<unsigned long long>(msg.wParam),
               static_cast<unsigned long long>(msg.lParam), static_cast<unsigned long>(msg.time),
               static_cast<long>(msg.pt.x), static_cast<long>(msg.pt.y));
  if (msg.message == WM_KEYDOWN) {
    std::fprintf(g_log, " %d", (GetAsyncKeyState(static_cast<int>(msg.wParam)) & 0x8000) ? 1 : 0);
  }
  std::fprintf(g_log, "\n");
  std::fflush(g_log);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  g_log = std::fopen(argv[1], "w");
  if (g_log == nullptr) return 2;
  g_slow = argc > 2 && std::strcmp(argv[2], "slow") == 0;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = PeerProc;
  window_class.lpszClassName = u"QRNINPUTPEER";
  if (!RegisterClassW(&window_class)) return 3;
  HWND window = CreateWindowExW(0, u"QRNINPUTPEER", u"Penwickia", WS_VISIBLE, 10, 20, 400, 500,
                                nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return 4;
  SetForegroundWindow(window);
  if (!RegisterHotKey(window, 7, MOD_KEYUP, VK_TBACK)) return 5;
  if (!RegisterHotKey(window, 8, 0, VK_TSOFT1)) return 6;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    Log(msg);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  std::fprintf(g_log, "exit %llu\n", static_cast<unsigned long long>(msg.wParam));
  std::fclose(g_log);
  return static_cast<int>(msg.wParam);
}
