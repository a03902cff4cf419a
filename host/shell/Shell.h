// The device shell: special folders, the documents folder of a volume, storage cards, file
// icons, the picture loader, the full-screen switch and closing programs to free memory.
#pragma once

#include <string>

#include "host/base/Types.h"
#include "host/files/Files.h"
#include "host/graphics/Fonts.h"
#include "host/graphics/Gdi.h"
#include "host/windows/Windows.h"

// ---- Special folders ----
// Application Data is $XDG_DATA_HOME/penwick (~/.local/share/penwick by default), My Documents
// $XDG_DOCUMENTS_DIR (~/Documents by default), Program Files the program folder's parent.
enum : int {
  CSIDL_PERSONAL = 0x05,
  CSIDL_APPDATA = 0x1A,
  CSIDL_PROGRAM_FILES = 0x26,
};
// Writes the folder's device path (at most MAX_PATH characters with the terminator) into path.
// create makes the folder (and the folders above it) when missing.  FALSE with
// ERROR_INVALID_PARAMETER for a null buffer or another folder number, ERROR_PATH_NOT_FOUND
// when the folder is missing and not to be created (or cannot be), ERROR_FILENAME_EXCED_RANGE
// when its path is too long.  owner is accepted and ignored.
BOOL SHGetSpecialFolderPath(HWND owner, LPWSTR path, int folder, BOOL create);
inline BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create) {
  return SHGetSpecialFolderPath(owner, path, folder, create);
}

// The documents folder of a volume into path (MAX_PATH characters): "\" (the device's memory)
// gives My Documents, created when missing; the storage card's folder gives its "My Documents"
// folder when it has one, else the card's folder itself.  FALSE with ERROR_INVALID_PARAMETER
// for null arguments, ERROR_PATH_NOT_FOUND for another or a missing volume.
BOOL SHGetDocumentsFolder(LPCWSTR volume, LPWSTR path);

// ---- Storage cards ----
// The first storage card: the folder PENWICK_STORAGE_CARD names, when it exists.  data gets
// the folder's attributes and times, its name field the card's device path without the
// leading backslash ("media\card"); the search is closed with FindClose.
// INVALID_HANDLE_VALUE with ERROR_NO_MORE_FILES when there is no card.
HANDLE FindFirstFlashCard(LPWIN32_FIND_DATAW data);
// There is one card at most: FALSE with ERROR_NO_MORE_FILES.
BOOL FindNextFlashCard(HANDLE search, LPWIN32_FIND_DATAW data);

// ---- Bars and memory ----
// Shows or hides a bar window (the menu bar, for the full-screen switch: SHFullScreen).
// FALSE with ERROR_INVALID_WINDOW_HANDLE for a window that is not there.
BOOL CommandBar_Show(HWND bar, BOOL show);
// Asks other programs to close until bytes of memory are free.  No program is closed here:
// TRUE when that much physical memory is free already, else FALSE (ERROR_NOT_ENOUGH_MEMORY),
// as the platform answers when closing freed nothing.
BOOL SHCloseApps(DWORD bytes);

// ---- Pictures ----
// A GIF (its first image), BMP, JPEG or PNG file as a new 32-bit top-down device-independent
// bitmap, which the caller deletes.  GIF pixels keep their palette colours, the transparent
// one included (callers draw with a key colour).  Null with the file's error
// (ERROR_FILE_NOT_FOUND, ...), ERROR_INVALID_DATA for a broken or unknown picture.
HBITMAP SHLoadImageFile(LPCWSTR path);

// ---- Icons ----
typedef ULONG_PTR DWORD_PTR;
typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;   // 1 bit a pixel: set where the icon is transparent
  HBITMAP hbmColor;  // black where the mask is set
} ICONINFO, *PICONINFO;
// A new icon holding copies of the two bitmaps (the caller keeps its own).
HICON CreateIconIndirect(ICONINFO* info);
// Copies of an icon's bitmaps (also of a module's icon from LoadIconW), which the caller
// deletes.  FALSE with ERROR_INVALID_HANDLE.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
// Ends an icon made here; a module's shared icons stay (TRUE).
BOOL DestroyIcon(HICON icon);

enum : UINT {
  SHGFI_LARGEICON = 0x0,
  SHGFI_SMALLICON = 0x1,
  SHGFI_USEFILEATTRIBUTES = 0x10,
  SHGFI_ICON = 0x100,
  SHGFI_DISPLAYNAME = 0x200,
};
typedef struct _SHFILEINFO {
  HICON hIcon;
  int iIcon;
  DWORD dwAttributes;
  WCHAR szDisplayName[MAX_PATH];
  WCHAR szTypeName[80];
} SHFILEINFO;
// A file's or folder's icon (SHGFI_ICON, small with SHGFI_SMALLICON: the screen's
// SM_CXSMICON, else SM_CXICON; the caller destroys it), and its name (SHGFI_DISPLAYNAME).
// A folder (FILE_ATTRIBUTE_DIRECTORY) has a folder icon, anything else a page.  The path's own
// attributes are used unless SHGFI_USEFILEATTRIBUTES is given; a missing path takes the
// attributes given, or fails (0) when they are 0.  Non-zero on success.
DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFO* info, UINT size, UINT flags);
inline DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD attributes, SHFILEINFO* info, UINT size,
                                UINT flags) {
  return SHGetFileInfo(path, attributes, info, size, flags);
}

namespace host {
struct ImagingPicture;
// A GIF file's first image over the logical screen's background, as the imaging component's
// pictures: S_OK, WINCODEC_ERR_BADIMAGE for broken data, E_OUTOFMEMORY.
HRESULT ReadGifPicture(const uint8_t* data, size_t size, ImagingPicture* picture);
// A new 32-bit top-down device-independent bitmap and its bits (null when it cannot be made).
HBITMAP NewTopDownBitmap(int width, int height, void** bits);
// The shell's text font (Arial, 9 points at the screen's resolution), made once, never freed.
HFONT ShellFont();
// Sets the thread's last error and gives FALSE.
inline BOOL ShellFail(DWORD error) {
  SetLastError(error);
  return FALSE;
}
// The host paths of the special folders (not created here).
std::string ApplicationDataFolder();
std::string DocumentsFolder();
// The folder PENWICK_STORAGE_CARD names ("" when none is set).
std::string StorageCardFolder();
// Makes a host folder and every folder above it; false when it cannot be made.
bool MakeFolders(const std::string& native);
// A folder of Application Data ("Outbox/Mail"), made when missing; "" when it cannot be.
std::string ApplicationDataSubfolder(const std::string& relative);
}  // namespace host
