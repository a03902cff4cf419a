// The single-instance rule: a program's second start looks for the first one's main window.
#pragma once

#include "host/windows/Windows.h"

// Whether `window` belongs to a process running the program at `module_path` (compared without
// case) and its title begins with `title_prefix` (without case).
bool IsRunningInstanceWindow(HWND window, const WCHAR* module_path, const WCHAR* title_prefix);
