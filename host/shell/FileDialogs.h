// The shell's open and save dialogs: top-level windows of their own (titled as asked, so another
// process finds them with FindWindowW), browsing the device's file system with the caller's
// filters.  Keys: Up and Down (pad or keyboard) move, Enter, Action or the left soft key opens
// the folder or takes the file, Left (and Backspace in the open dialog) goes to the parent
// folder, Tab shows the next filter, Back or the right soft key cancels; the stylus selects a
// line and a second tap on it opens it; the save dialog's name line is typed into (Backspace
// deletes), a file chosen in the list gives its name.  WM_CLOSE ends the dialog with 0.
#pragma once

#include "host/base/Types.h"
#include "host/windows/Windows.h"

typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

// The save dialog's record; its size field is sizeof(OPENFILENAMEW).
typedef struct tagOFNW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;  // pairs of a description and patterns ("*.doc;*.txt"), an empty text last
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;   // 1-based; 0 takes the first
  LPWSTR lpstrFile;     // in: a proposed name (or empty); out: the full path
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;  // out (optional): the name alone
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;  // without the dot, appended to a typed name without an extension
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
} OPENFILENAMEW, *LPOPENFILENAMEW;
typedef OPENFILENAMEW OPENFILENAME;

// The extended open dialog's record: the save dialog's fields, a sort order and extended flags.
typedef struct tagOFNEXW : OPENFILENAMEW {
  DWORD dwSortOrder;
  DWORD ExFlags;
} OPENFILENAMEEX, *LPOPENFILENAMEEX;

enum : DWORD {
  OFN_READONLY = 0x1,
  OFN_OVERWRITEPROMPT = 0x2,
  OFN_HIDEREADONLY = 0x4,
  OFN_PATHMUSTEXIST = 0x800,
  OFN_FILEMUSTEXIST = 0x1000,
};
enum : DWORD {
  OFN_SORTORDER_AUTO = 0x0,
  OFN_SORTORDER_DATE = 0x1,
  OFN_SORTORDER_NAME = 0x2,
  OFN_SORTORDER_SIZE = 0x3,
  OFN_SORTORDER_ASCENDING = 0x00008000,  // without it the order is descending
  OFN_EXFLAG_DETAILSVIEW = 0x1,
};

// Run modally (the owner is disabled meanwhile).  TRUE with the chosen path in lpstrFile; FALSE
// when cancelled or closed (WM_CLOSE), or on bad input: ERROR_INVALID_PARAMETER for a null
// record, a wrong size or no buffer, ERROR_INSUFFICIENT_BUFFER when the path does not fit.  The folder shown first is
// lpstrInitialDir when it exists, else My Documents.  The extended open dialog sorts by
// dwSortOrder (name, date or size; ascending with the flag, else descending; names by default);
// the other two by name, ascending.  Folders come first, by name.  Going up selects the folder
// one came from.  The dialog shows soft keys of its own ("Open" or "Save", and "Cancel").
BOOL GetOpenFileNameEx(LPOPENFILENAMEEX record);
BOOL GetOpenFileNameW(LPOPENFILENAMEW record);
BOOL GetSaveFileNameW(LPOPENFILENAMEW record);
