// The shell's bars and memory: showing and hiding a bar window, and closing other programs to
// free memory.
#include "host/shell/Shell.h"
#include "host/system/System.h"

BOOL CommandBar_Show(HWND bar, BOOL show) {
  if (bar == nullptr || !IsWindow(bar)) return host::ShellFail(ERROR_INVALID_WINDOW_HANDLE);
  ShowWindow(bar, show ? SW_SHOW : SW_HIDE);
  return TRUE;
}

BOOL SHCloseApps(DWORD bytes) {
  // No other program is closed here: the answer is whether the memory is free already.
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  if (status.dwAvailPhys >= bytes) return TRUE;
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}
