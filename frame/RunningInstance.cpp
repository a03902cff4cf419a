#include "frame/RunningInstance.h"

#include <string>

#include "host/Host.h"

bool IsRunningInstanceWindow(HWND window, const WCHAR* module_path, const WCHAR* title_prefix) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  WCHAR program[260] = {};
  if (GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(process)), program, 260) == 0) {
    return false;
  }
  if (_wcsicmp(program, module_path) != 0) return false;
  WCHAR title[64] = {};
  GetWindowTextW(window, title, 64);
  std::u16string text = title;
  const size_t length = std::char_traits<char16_t>::length(title_prefix);
  return text.size() >= length && _wcsicmp(text.substr(0, length).c_str(), title_prefix) == 0;
}
