// The save-as dialog: a name, a place (the device's memory or the storage card) and, where the
// program writes several formats, a type; the document goes into its type's save folder there.
#pragma once

#include "host/base/Types.h"
#include "host/dialogs/Dialogs.h"
#include "host/modules/Modules.h"
#include "host/windows/Windows.h"

// One file type the program can save: the text shown, the extension with its dot (".doc", at
// most 9 characters) and the program's own id of the type.
struct SaveAsFileType {
  const WCHAR* text;
  WCHAR extension[10];
  DWORD type_id;
};

// Flag: ask before replacing an existing file.
inline constexpr DWORD kSaveAsAskBeforeReplacing = 1;

// path (260 characters) holds the document's current file name on entry and the full target
// path when confirmed; *type_id (optional) the current type on entry and the chosen one when
// confirmed (with types given).  types may be null (no type list).  0 when confirmed, else 1.
int RunSaveAsDialog(HINSTANCE module, HWND owner, WCHAR* path, DWORD* type_id,
                    const SaveAsFileType* types, DWORD count, DWORD flags);

INT_PTR SaveAsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void InitSaveAsDialog(HWND dialog);
void OnSaveAsOk(HWND dialog);
