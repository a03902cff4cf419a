// The spreadsheet program's entry and main window procedure.
#pragma once

#include "host/windows/Windows.h"

namespace tallyset {

inline constexpr const WCHAR* kTitle = u"Penwickia";

int WinMain(HINSTANCE instance, HINSTANCE previous, const WCHAR* command_line, int show);
LRESULT MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace tallyset
