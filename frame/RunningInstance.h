// The single-instance rule: a program's second start looks for the first one's main window.
#pragma once

#include "host/windows/Windows.h"

// Whether `window` belongs to a process running the program at `module_path` (compared without
// case) and its title begins with `title_prefix` (without case).
bool IsRunningInstanceWindow(HWND window, const WCHAR* module_path, const WCHAR* title_prefix);
// The first top-level window that is, in that sense, a running instance's; null when none is.
HWND FindRunningInstance(const WCHAR* module_path, const WCHAR* title_prefix);

// A start of the program holds this lock from before it looks for a running instance until its
// own main window is there to be found, so that two starts at the same moment give one running
// program.  The lock is a file of the program's name in Application Data opened without
// sharing; a start waits for it (up to 10 s, then goes on without it).  Null when not taken.
HANDLE AcquireStartLock(const WCHAR* program);
void ReleaseStartLock(HANDLE lock);
