// The dialog manager's own calls, shared by dialogs and message boxes.
#pragma once

#include "host/dialogs/DialogTemplate.h"
#include "host/dialogs/Dialogs.h"

namespace host::dialogs {

// Makes the dialog of a read template (controls, WM_INITDIALOG, shown when modal or visible).
HWND CreateFromTemplate(const DialogTemplate& dialog_template, HINSTANCE instance, HWND owner,
                        DLGPROC procedure, LPARAM param, bool modal);
// Runs the modal loop until EndDialog; destroys the dialog and gives its result.
// focus_before: the focus window before the dialog was made, given the focus back afterwards
// when it still lives inside the owner (else the owner takes it).
INT_PTR RunModal(HWND dialog, HWND owner, HWND focus_before);

}  // namespace host::dialogs
