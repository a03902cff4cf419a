// The programs' open-file dialog: the shell's extended open dialog where the device has the
// standard file explorer, else the device maker's file manager, else a message.
#pragma once

#include "host/base/Types.h"
#include "host/modules/Modules.h"
#include "host/windows/Windows.h"

// Runs the open dialog in the program key's InitialDir (when it names something that exists)
// with the filter (pairs of a description and patterns, an empty text last); a chosen file's
// full path goes into file (characters long) and its folder becomes InitialDir.  Non-zero when
// a file was chosen, else 0 (also when the file manager was started, or the message 47/656
// shown because there is neither).
int RunOpenFileDialog(HINSTANCE module, HWND owner, LPCWSTR program_key, LPCWSTR filter,
                      WCHAR* file, DWORD characters);
