// The second process of the windows tests.
//   WindowPeer post CLASS NAME VALUE   finds the window of CLASS, brings it to the front and posts
//                                      the registered message NAME with wParam VALUE, lParam ~VALUE
//   WindowPeer send CLASS NAME VALUE   the same through SendMessageW; succeeds when the answer is
//                                      VALUE + 1
//   WindowPeer serve CLASS             makes a window of CLASS, says "ready" on stdout and runs
//                                      its message loop until the window is closed
//   WindowPeer instance CLASS VALUE    a program that runs once: looks for a running copy of
//                                      itself (same program, title "Penwickia...") through
//                                      EnumWindows; when there is one, brings it to the front and
//                                      hands it VALUE with a blocking SendMessageW of the
//                                      registered "kWinMsgOpenFile", succeeding when the answer is
//                                      3 * VALUE + 1.  Else it is the running copy: a window of
//                                      CLASS, "ready" on stdout; WM_USER + 2 runs a modal loop of
//                                      its own (says "modal") until WM_USER + 3; each value
//                                      handed over is reported as "got VALUE"; the loop ends when
//                                      the window is destroyed.
//   WindowPeer look CLASS              writes what it sees of the window of CLASS: "TITLE PROGRAM
//                                      THREAD front|behind" (title and program as hex UTF-16
//                                      units; front when GetForegroundWindow gives it)
//   WindowPeer copy                    puts u"Penwick\r\n\u00e9t\u00e9" on the clipboard
//   WindowPeer paste                   writes the clipboard's text on stdout as hex UTF-16 units
//                                      (exit code 40 when the clipboard cannot be opened)
//   WindowPeer device                  writes the device it runs on: "SCREEN-W SCREEN-H WORK-LEFT
//                                      WORK-TOP WORK-RIGHT WORK-BOTTOM WINDOW-W WINDOW-H LANGUAGE
//                                      DECIMAL OEM" (the last three as hex UTF-16 units), for a
//                                      window made with CW_USEDEFAULT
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

void Say(const std::string& text) {
  std::string line = text + "\n";
  if (write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::exit(20);
}

UINT g_open_file = 0;
bool g_modal_done = false;

LRESULT InstanceProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == g_open_file && g_open_file != 0) {
    Say("got " + std::to_string(wparam));
    return static_cast<LRESULT>(3 * wparam + 1);
  }
  if (message == WM_USER + 2) {
    // Stands in for a message box: a loop of its own that keeps dispatching.
    Say("modal");
    g_modal_done = false;
    MSG msg;
    while (!g_modal_done && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    Say("modal done");
    return 0;
  }
  if (message == WM_USER + 3) g_modal_done = true;
  if (message == WM_DESTROY) PostQuitMessage(7);
  return DefWindowProcW(window, message, wparam, lparam);
}

struct Search {
  WCHAR path[MAX_PATH];
  HWND found;
};

bool SameIgnoringCase(const WCHAR* a, const WCHAR* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (towupper(a[i]) != towupper(b[i])) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

BOOL FindRunningCopy(HWND window, LPARAM lparam) {
  auto* search = reinterpret_cast<Search*>(lparam);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == 0) return TRUE;
  WCHAR path[MAX_PATH] = {};
  if (GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(process)), path,
                         MAX_PATH) == 0) {
    return TRUE;
  }
  if (!SameIgnoringCase(path, search->path, MAX_PATH)) return TRUE;
  WCHAR title[100] = {};
  GetWindowTextW(window, title, 99);
  if (!SameIgnoringCase(title, u"Penwickia", 9)) return TRUE;
  search->found = window;
  return FALSE;
}

int Instance(const std::u16string& class_name, WPARAM value) {
  g_open_file = RegisterWindowMessageW(u"kWinMsgOpenFile");
  if (g_open_file == 0) return 30;
  Search search{};
  GetModuleFileNameW(nullptr, search.path, MAX_PATH);
  EnumWindows(FindRunningCopy, reinterpret_cast<LPARAM>(&search));
  if (search.found != nullptr) {
    HWND low_bit = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(search.found) | 1);
    if (!SetForegroundWindow(low_bit)) return 31;
    if (GetForegroundWindow() != search.found) return 32;
    LRESULT answer = SendMessageW(search.found, g_open_file, value, 0);
    return static_cast<WPARAM>(answer) == 3 * value + 1 ? 0 : 33;
  }
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = InstanceProc;
  window_class.lpszClassName = class_name.c_str();
  if (!RegisterClassW(&window_class)) return 34;
  HWND window = CreateWindowExW(0, class_name.c_str(), u"Penwickia", WS_VISIBLE, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                nullptr, nullptr);
  if (!window) return 35;
  Say("ready");
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return msg.wParam == 7 ? 0 : 36;
}

std::string Hex(const std::u16string& text) {
  std::string hex;
  for (char16_t unit : text) {
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%04x", static_cast<unsigned>(unit));
    hex += digits;
  }
  return hex;
}

int Look(const std::u16string& class_name) {
  HWND window = FindWindowW(class_name.c_str(), nullptr);
  if (window == nullptr) return 60;
  WCHAR title[256] = {};
  GetWindowTextW(window, title, 256);
  DWORD process = 0;
  DWORD thread = GetWindowThreadProcessId(window, &process);
  WCHAR program[MAX_PATH] = {};
  if (GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(process)), program,
                         MAX_PATH) == 0) {
    return 61;
  }
  Say(Hex(title) + " " + Hex(program) + " " + std::to_string(thread) + " " +
      (GetForegroundWindow() == window ? "front" : "behind"));
  return 0;
}

int Device() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.lpszClassName = u"WindowPeerDevice";
  if (!RegisterClassW(&window_class)) return 50;
  HWND window = CreateWindowExW(0, u"WindowPeerDevice", u"Penwickia", WS_VISIBLE, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                nullptr, nullptr);
  RECT work, client;
  if (!window || !SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) ||
      !GetClientRect(window, &client)) {
    return 51;
  }
  WCHAR decimal[10] = {}, oem[256] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, 10);
  SystemParametersInfoW(SPI_GETOEMINFO, sizeof(oem), oem, 0);
  char line[200];
  std::snprintf(line, sizeof(line), "%d %d %d %d %d %d %d %d %04x ",
                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                static_cast<int>(work.left), static_cast<int>(work.top),
                static_cast<int>(work.right), static_cast<int>(work.bottom),
                static_cast<int>(client.right), static_cast<int>(client.bottom),
                static_cast<unsigned>(GetUserDefaultUILanguage()));
  Say(line + Hex(decimal) + " " + Hex(oem));
  DestroyWindow(window);
  return 0;
}

int Copy() {
  static const char16_t kText[] = u"Penwick\r\n\u00e9t\u00e9";
  if (!OpenClipboard(nullptr)) return 40;
  EmptyClipboard();
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, sizeof(kText));
  if (block == nullptr) return 41;
  std::memcpy(block, kText, sizeof(kText));
  if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) return 42;
  return CloseClipboard() ? 0 : 43;
}

int Paste() {
  if (!OpenClipboard(nullptr)) return 40;
  auto* text = static_cast<const WCHAR*>(GetClipboardData(CF_UNICODETEXT));
  if (text == nullptr) return 44;
  Say(Hex(text));
  return CloseClipboard() ? 0 : 43;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "serve") == 0) return Serve(Wide(argv[2]));
  if (argc == 2 && std::strcmp(argv[1], "copy") == 0) return Copy();
  if (argc == 2 && std::strcmp(argv[1], "device") == 0) return Device();
  if (argc == 3 && std::strcmp(argv[1], "look") == 0) return Look(Wide(argv[2]));
  if (argc == 2 && std::strcmp(argv[1], "paste") == 0) return Paste();
  if (argc == 4 && std::strcmp(argv[1], "instance") == 0) {
    return Instance(Wide(argv[2]), std::strtoull(argv[3], nullptr, 10));
  }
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
