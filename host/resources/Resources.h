// Resources of the device's modules: strings, dialog templates, menus, bitmaps, icons and
// cursors.  A module's resources are a resource file (host/resources/ResourceFile.h): the
// language module "Penwick.exe.XXXX.mui" that LoadLibraryW opens as a resource-only module,
// and beside each program X and library X.dll the file X.res of the program folder, which
// serves the null instance (the running program) and the library's module handle.
// Resources are named by number (MAKEINTRESOURCEW, or the text "#NUMBER").
#pragma once

#include "host/base/Types.h"
#include "host/graphics/Gdi.h"
#include "host/modules/Modules.h"
#include "host/windows/Windows.h"

typedef HANDLE HRSRC;
typedef HANDLE HGLOBAL;

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)

// The system's icons, served whatever the instance (message boxes show them).
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)

enum : DWORD {
  ERROR_RESOURCE_DATA_NOT_FOUND = 1812,
  ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
};  // ERROR_RESOURCE_NAME_NOT_FOUND (1814) is in host/windows/Windows.h

// Null with ERROR_RESOURCE_NAME_NOT_FOUND when the module lacks it, ERROR_INVALID_HANDLE for
// a bad module, ERROR_RESOURCE_DATA_NOT_FOUND when a program or library has no resource file.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's bytes, ready to use (LockResource gives the same address); they stay valid
// while the module is loaded.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// With size > 0: copies the string (cut to size - 1 units) and a terminator, and gives the
// units copied.  With size 0: stores the address of the stored text through buffer (read as
// a const WCHAR**), whose length in units stands in the 16-bit word before it (the text is
// not terminated), and gives that length.  A missing string gives 0 with
// ERROR_RESOURCE_NAME_NOT_FOUND (an empty buffer, or a null address); a found one clears the
// last error, so that an empty string (0 too) can be told from a missing one.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);
// A new device-independent bitmap of the module's bitmap; the caller deletes it.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// Icons and cursors are shared: the same handle for the same resource, never destroyed.
// (LoadCursorW, in host/windows/Windows.h, serves the system's cursors and then the module's.)
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// A new menu built from the module's menu template; the caller destroys it.
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);

namespace host::resources {

// Opens a resource file as a resource-only module (LoadLibraryW of a ".mui" name): null with
// ERROR_MOD_NOT_FOUND when it is absent, ERROR_BAD_EXE_FORMAT when damaged or truncated.
HMODULE LoadResourceModule(const std::string& native_path);
// Closes a resource-only module (for FreeLibrary); false when the handle is not one.
bool CloseResourceModule(HMODULE module);
// The resource's bytes and size, or false; for the dialog manager, which reads templates
// with bounds when they come from a module.
bool ResourceExtent(const void* address, const uint8_t** start, size_t* size);
// A cursor of the module's own resources (LoadCursorW after the system's), or null with
// LoadIconW's errors.
HCURSOR LoadModuleCursor(HINSTANCE instance, LPCWSTR name);
// An icon's pictures: colour (24-bit) and mask (0 where opaque) bitmaps; false for a bad handle.
bool IconBitmaps(HICON icon, HBITMAP* colour, HBITMAP* mask, int* width, int* height);

}  // namespace host::resources
