// What the document programs' starts share: handing the file to a running instance, the first
// open request and the message loop that drops stale repeats.
#pragma once

#include "host/windows/Windows.h"

// A second start: brings `running` forward and, when the command line names a file, stores it
// as the program's FileToOpen under `key` and sends the running instance kWinMsgOpenFile.
void HandFileToRunningInstance(HWND running, const WCHAR* key, const WCHAR* command_line);

// Stores the command line's file (" " when there is none) as FileToOpen and posts the first
// open request to `window`.  True when the command line named a file.
bool PostFirstOpenRequest(HWND window, const WCHAR* key, const WCHAR* command_line);

// The message loop until WM_QUIT.  A key-down that `is_pad_key` takes for a navigation-pad key
// is dropped when it was queued before the previous one was handled (auto-repeat behind a slow
// redraw), as is a repeated hot key 2 stamped no later than the last one let through.  Returns
// WM_QUIT's code.
int RunMessageLoopDroppingRepeats(bool (*is_pad_key)(const MSG& msg));
