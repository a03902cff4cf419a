// The device shell: special folders, the documents folder of a volume, storage cards, file
// icons, the picture loader, the full-screen switch and closing programs to free memory.
#pragma once

#include <string>

#include "host/base/Types.h"
#include "host/files/Files.h"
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

// ---- Pictures ----
// A GIF (its first image), BMP, JPEG or PNG file as a new 32-bit top-down device-independent
// bitmap, which the caller deletes.  GIF pixels keep their palette colours, the transparent
// one included (callers draw with a key colour).  Null with the file's error
// (ERROR_FILE_NOT_FOUND, ...), ERROR_INVALID_DATA for a broken or unknown picture.
HBITMAP SHLoadImageFile(LPCWSTR path);

namespace host {
struct ImagingPicture;
// A GIF file's first image over the logical screen's background, as the imaging component's
// pictures: S_OK, WINCODEC_ERR_BADIMAGE for broken data, E_OUTOFMEMORY.
HRESULT ReadGifPicture(const uint8_t* data, size_t size, ImagingPicture* picture);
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
