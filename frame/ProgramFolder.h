// GetProgramFolder and GetScreenDpi: the running program's folder, from which every path to a
// file shipped beside the program is built, and the screen resolution of a window.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "host/base/Types.h"

typedef struct HWND__* HWND;

constexpr uint32_t kProgramFolderSize = 260;

// Fills folder (kProgramFolderSize characters) with the program's file path cut just after its
// last backslash, the backslash kept ("\A\B\P.exe" gives "\A\B\"); a path whose only backslash
// is its first character is left whole.  Returns 0.
QRESULT GetProgramFolder(WCHAR* folder);

// Dots per inch of the window's device: pixels x 25.4 / millimetres, truncated; either output
// may be null.  0x7370004 for a null window, the system's error when it has no device context.
// A device reporting a size of 0 millimetres gives 96, the platform's usual resolution.
QRESULT GetScreenDpi(HWND window, uint32_t* horizontal, uint32_t* vertical);
