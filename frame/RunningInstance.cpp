/*
 * Recognises another start of the same program by its windows and keeps simultaneous starts apart
 * with a lock file. The search walks the top-level windows and passes each to the path and title
 * test, with the criteria and the result carried in a small structure on the stack. The lock is
 * the open file handle itself, so it must be kept until ReleaseStartLock.
 */
#include "frame/RunningInstance.h"

#include <string>

#include "frame/Paths.h"
#include "host/Host.h"

namespace {

constexpr DWORD kStartLockWaitMs = 10000;
constexpr DWORD kStartLockRetryMs = 10;

}  // namespace

bool IsRunningInstanceWindow(HWND window, const WCHAR* module_path, const WCHAR* title_prefix) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  WCHAR program[260] = {};
  // Windows CE accepts a process id in place of the module handle, which gives the path of that
  // process's program.
  if (GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(process)), program, 260) == 0) {
    return false;
  }
  if (_wcsicmp(program, module_path) != 0) return false;
  WCHAR title[64] = {};
  GetWindowTextW(window, title, 64);
  std::u16string text = title;
  const size_t length = std::char_traits<char16_t>::length(title_prefix);
  // At most 63 characters of the title are read, so a longer prefix cannot match.
  return text.size() >= length && _wcsicmp(text.substr(0, length).c_str(), title_prefix) == 0;
}

namespace {

struct InstanceSearch {
  const WCHAR* module_path;
  const WCHAR* title_prefix;
  HWND found;
};

BOOL CheckInstanceWindow(HWND window, LPARAM lparam) {
  auto* search = reinterpret_cast<InstanceSearch*>(lparam);
  if (!IsRunningInstanceWindow(window, search->module_path, search->title_prefix)) return TRUE;
  search->found = window;
  // FALSE ends the enumeration, which keeps the first match.
  return FALSE;
}

}  // namespace

HWND FindRunningInstance(const WCHAR* module_path, const WCHAR* title_prefix) {
  InstanceSearch search{module_path, title_prefix, nullptr};
  EnumWindows(CheckInstanceWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HANDLE AcquireStartLock(const WCHAR* program) {
  if (program == nullptr) return nullptr;
  WCHAR* folder = nullptr;
  GetAppDataFolder(nullptr, &folder);
  if (folder == nullptr) return nullptr;
  std::u16string path = std::u16string(folder) + program + u".start";
  delete[] folder;
  // The unsigned difference from this tick stays right when the tick count wraps to 0.
  const DWORD started = GetTickCount();
  for (;;) {
    // Share mode 0 makes a second open fail while the first handle exists. OPEN_ALWAYS accepts a
    // file left from an earlier start, since only an open handle locks, not the file's presence.
    HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock != INVALID_HANDLE_VALUE) return lock;
    // Another start holds it for the moment it takes to show its window.
    if (GetLastError() != ERROR_SHARING_VIOLATION || GetTickCount() - started > kStartLockWaitMs) {
      return nullptr;
    }
    Sleep(kStartLockRetryMs);
  }
}

void ReleaseStartLock(HANDLE lock) {
  // Closing the handle gives up the lock; the file itself stays.
  if (lock != nullptr) CloseHandle(lock);
}
