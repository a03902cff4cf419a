// The suite's language module: found by the user's interface language in the program folder,
// its strings taken out as new texts, message boxes made of two string numbers, and dialogs run
// from its templates.
#pragma once

#include "common/ResultCode.h"
#include "host/base/Types.h"
#include "host/dialogs/Dialogs.h"

// A string number that stands for no string: an empty text.
inline constexpr UINT kNoString = 0x7FFF7FFF;
// The dialogs' confirm and cancel commands.
inline constexpr int kCommandOk = 40005;
inline constexpr int kCommandCancel = 40007;

// "Penwick.exe.XXXX.mui" of the user's language (four lower-case hexadecimal digits), else
// "Penwick.exe.0409.mui", from the program folder; null when neither loads.
HINSTANCE LoadMuiModule();
// A new zero-terminated copy (malloc; the caller frees it) of string number id.
// 0x7370004 for a null text, 0x7370001 when memory runs out, 0x7370007 when the module lacks
// the string.
QRESULT LoadStringAlloc(HINSTANCE module, UINT id, WCHAR** text);
// MessageBoxW with the two strings (kNoString: empty); *answer (optional) is the box's answer,
// or -1 when a string could not be loaded and no box was shown.
QRESULT ShowStringMessageBox(HINSTANCE module, HWND owner, UINT title, UINT text, UINT style,
                             int* answer);
// Runs dialog template id of the module modally with the procedure; -1 when the module lacks
// the template or the dialog cannot be made.
INT_PTR RunModuleDialog(HINSTANCE module, UINT id, HWND owner, DLGPROC procedure);
