// File associations: the suite's programs as the shell's handlers of their document types,
// under HKEY_CLASSES_ROOT, switched per set of types, with the handler each set replaced kept
// in the set's program key and given back when the set is released.
#pragma once

#include <cstdint>

#include "host/base/Types.h"
#include "host/registry/Registry.h"
#include "host/dialogs/Dialogs.h"
#include "host/windows/Windows.h"

typedef HANDLE HINSTANCE;
typedef struct HWND__* HWND;

// Default values under HKEY_CLASSES_ROOT.  The two comparisons read up to 64 and 268
// characters; a value that cannot be read counts as different.
LONG SetClassesRootDefault(LPCWSTR key, LPCWSTR text);
int ClassesRootValueEquals(LPCWSTR key, LPCWSTR text);
int ClassesRootCommandEquals(LPCWSTR key, LPCWSTR text);

// A set's flag, stored as REG_SZ holding 4 bytes of a little-endian 32-bit value (the type is
// not looked at when read).  A missing flag is 1.
LONG GetProgramFlag(LPCWSTR key, LPCWSTR name, uint8_t* flag);
LONG SetProgramFlag(LPCWSTR key, LPCWSTR name, uint32_t value);

// The full entries of one ProgID: the extension's default, the open command (a double quote,
// folder and command tail), the icon (folder and icon tail), the ProgID's description and
// EditFlags.  With a program key and the three names, the extension's previous ProgID is kept
// under saved_name; a previous value that is the ProgID itself keeps what was saved before.
LONG RegisterFileType(LPCWSTR folder, LPCWSTR program_key, LPCWSTR extension_key, LPCWSTR prog_id,
                      LPCWSTR saved_name, LPCWSTR command_key, LPCWSTR command_tail,
                      LPCWSTR previous_command_name, LPCWSTR icon_key, LPCWSTR icon_tail,
                      LPCWSTR previous_icon_name, LPCWSTR prog_id_key, LPCWSTR description);
// Points the extension (and a second one) back at the saved ProgID, or deletes the main
// extension's key when none was saved.
LONG RestoreFileType(LPCWSTR program_key, LPCWSTR extension_key, LPCWSTR second_extension_key,
                     LPCWSTR saved_name);

LONG RegisterWordFileTypes(LPCWSTR folder);
LONG RegisterTextFileType(LPCWSTR folder);
LONG RegisterSheetFileTypes(LPCWSTR folder);
LONG RegisterSlideshowFileTypes(LPCWSTR folder);
LONG RegisterPdfFileType(LPCWSTR folder);
LONG RegisterZipFileType(LPCWSTR folder);
LONG UnregisterWordFileTypes();
LONG UnregisterTextFileType();
LONG UnregisterSheetFileTypes();
LONG UnregisterSlideshowFileTypes();
LONG UnregisterPdfFileType();
LONG UnregisterZipFileType();

// Whether each set's entries still point to this installation.  A given out flag becomes 1 for
// a set in place; with no out flags, and module and owner given, the user is asked and the set
// registered on OK.
LONG CheckWordFileAssociations(HINSTANCE module, HWND owner, int check_documents, int check_text,
                               uint8_t* documents_active, uint8_t* text_active);
LONG CheckSheetFileAssociations(HINSTANCE module, HWND owner, uint8_t* active);
LONG CheckSlideshowFileAssociations(HINSTANCE module, HWND owner, uint8_t* active);
LONG CheckPdfFileAssociations(HINSTANCE module, HWND owner, uint8_t* active);
LONG CheckZipFileAssociations(HINSTANCE module, HWND owner, uint8_t* active);
// The checks of the sets whose flag is on.
LONG CheckWordFileHandler(HINSTANCE module, HWND owner, uint8_t* documents_active,
                          uint8_t* text_active);
LONG CheckSheetFileHandler(HINSTANCE module, HWND owner, uint8_t* active);
LONG CheckSlideshowFileHandler(HINSTANCE module, HWND owner, uint8_t* active);
LONG CheckPdfFileHandler(HINSTANCE module, HWND owner, uint8_t* active);
LONG CheckZipFileHandler(HINSTANCE module, HWND owner, uint8_t* active);

// The file-handler options dialog: one box per set (on while the set points to this
// installation) and the format of new documents.  OK registers the sets checked now that were
// off and releases those cleared, stores a changed format, and tells the user when a set
// changed.  Template 1061 on a portrait screen, else 1057; the dialog's result (40005 or 40007).
INT_PTR RunFileHandlerOptionsDialog(HINSTANCE module, HWND owner);
INT_PTR FileHandlerOptionsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
LONG InitFileHandlerOptions(HWND dialog);
LONG ApplyFileHandlerOptions(HWND dialog);
