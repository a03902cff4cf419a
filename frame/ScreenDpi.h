// GetScreenDpi: the screen resolution of a window's device in dots per inch.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

typedef struct HWND__* HWND;

// Dots per inch of the window's device: pixels x 25.4 / millimetres, truncated; either output
// may be null.  0x7370004 for a null window, the system's error when it has no device context.
// A device reporting a size of 0 millimetres gives 96, the platform's usual resolution.
QRESULT GetScreenDpi(HWND window, uint32_t* horizontal, uint32_t* vertical);
