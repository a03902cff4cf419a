// The second process of the windows tests.
//   WindowPeer post CLASS NAME VALUE   finds the window of CLASS, brings it to the front and posts
//                                      the registered message NAME with wParam VALUE, lParam ~VALUE
//   WindowPeer send CLASS NAME VALUE   the same through SendMessageW; succeeds when the answer is
//                                      VALUE + 1
//   WindowPeer serve CLASS             makes a window of CLASS, says "ready" on stdout and runs
//                                      its message loop until the window is closed
// Exit code 0 on success; the others name the step that failed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/Host.h"

namespace {

std::u16string Wide(const char* text) {
  std::u16string wide;
  for (; *text; ++text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return wide;
}

LRESULT ServeProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(7);
  return DefWindowProcW(window, message, wparam, lparam);
}

int Serve(const std::u16string& class_name) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ServeProc;
  window_class.lpszClassName = class_name.c_str();
  if (!RegisterClassW(&window_class)) return 10;
  HWND window = CreateWindowExW(0, class_name.c_str(), u"Penwickia", 0, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
  if (!window) return 11;
  if (write(1, "ready\n", 6) != 6) return 12;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return msg.wParam == 7 ? 0 : 13;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "serve") == 0) return Serve(Wide(argv[2]));
  if (argc != 5) return 1;
  std::u16string class_name = Wide(argv[2]);
  HWND window = FindWindowW(class_name.c_str(), nullptr);
  if (!window) return 2;
  UINT message = RegisterWindowMessageW(Wide(argv[3]).c_str());
  if (message == 0) return 3;
  WPARAM value = std::strtoull(argv[4], nullptr, 16);
  if (std::strcmp(argv[1], "post") == 0) {
    if (!SetForegroundWindow(window)) return 4;
    return PostMessageW(window, message, value, static_cast<LPARAM>(~value)) ? 0 : 5;
  }
  if (std::strcmp(argv[1], "send") == 0) {
    LRESULT answer = SendMessageW(window, message, value, static_cast<LPARAM>(~value));
    return static_cast<WPARAM>(answer) == value + 1 ? 0 : 6;
  }
  return 1;
}
