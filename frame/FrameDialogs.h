// The programs' small modal dialogs from the language module: the password prompt, the
// three-way question before a changed document closes, and the about box.
#pragma once

#include "host/base/Types.h"
#include "host/dialogs/Dialogs.h"

// Commands that end the question dialog.
inline constexpr int kQuestionSave = 40102;
inline constexpr int kQuestionDiscard = 40105;
inline constexpr int kQuestionCancel = 40104;

// 40005 with *text a new buffer of 1024 bytes (malloc, freed by the caller; null when it could
// not be had) holding what was typed (at most 255 characters), else 40007.
INT_PTR RunPasswordDialog(HINSTANCE module, HWND owner, const WCHAR* heading,
                          const WCHAR* second_text, WCHAR** text);
// 40102 save, 40105 close without saving, 40104 cancel; -1 when the dialog cannot be shown.
INT_PTR RunQuestionDialog(HINSTANCE module, HWND owner, const WCHAR* question);
// The product name and the version "3.0010 (380)"; the dialog's result.
INT_PTR RunAboutDialog(HINSTANCE module, HWND owner, const WCHAR* product);

INT_PTR PasswordDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR QuestionDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR AboutDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
