// Files and folders of the device, on the host's file system.
// Paths are UTF-16 with backslashes ("\home\me\a.doc" is /home/me/a.doc); names match
// case-sensitively.  Share modes hold against other handles and other processes.
#pragma once

#include <string>

#include "host/base/Types.h"

// Access rights, share modes, creation dispositions and attributes.
enum : DWORD {
  GENERIC_READ = 0x80000000u,
  GENERIC_WRITE = 0x40000000u,

  FILE_SHARE_READ = 0x1,
  FILE_SHARE_WRITE = 0x2,
  FILE_SHARE_DELETE = 0x4,

  CREATE_NEW = 1,
  CREATE_ALWAYS = 2,
  OPEN_EXISTING = 3,
  OPEN_ALWAYS = 4,
  TRUNCATE_EXISTING = 5,

  FILE_ATTRIBUTE_READONLY = 0x1,
  FILE_ATTRIBUTE_HIDDEN = 0x2,
  FILE_ATTRIBUTE_SYSTEM = 0x4,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_ARCHIVE = 0x20,
  FILE_ATTRIBUTE_NORMAL = 0x80,
  FILE_ATTRIBUTE_TEMPORARY = 0x100,

  FILE_BEGIN = 0,
  FILE_CURRENT = 1,
  FILE_END = 2,
};

#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(0xFFFFFFFFu))
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(0xFFFFFFFFu))
#define INVALID_FILE_SIZE (static_cast<DWORD>(0xFFFFFFFFu))

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

// security and template are accepted and ignored, as on the device.  Share mode 0 takes the
// file exclusively, any sharing flag takes it shared (ERROR_SHARING_VIOLATION when refused).
// Write access to a read-only file is ERROR_ACCESS_DENIED.  OPEN_ALWAYS and CREATE_ALWAYS on
// an existing file succeed with the last error ERROR_ALREADY_EXISTS, else ERROR_SUCCESS.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* security, DWORD creation,
                   DWORD flags_and_attributes, HANDLE template_file);
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, LPDWORD written, void* overlapped);
// Moves the file pointer; the low 32 bits of the new position, INVALID_SET_FILE_POINTER on failure
// (a negative target gives ERROR_NEGATIVE_SEEK).  high may be null (32-bit distance).
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG high, DWORD method);
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD high);
BOOL FlushFileBuffers(HANDLE file);

DWORD GetFileAttributesW(LPCWSTR path);
// Only FILE_ATTRIBUTE_READONLY is kept (as the absence of write permission); others are accepted.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
// Refuses a read-only file or a folder (ERROR_ACCESS_DENIED) and a file some handle holds
// open (ERROR_SHARING_VIOLATION).
BOOL DeleteFileW(LPCWSTR path);
// Never replaces an existing target (ERROR_ALREADY_EXISTS); a file held open stays
// (ERROR_SHARING_VIOLATION); to another file system it copies, then deletes.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target);
// Copies the bytes and the read-only attribute; the target appears only when complete.
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL fail_if_exists);
// Gives an existing file a second name on the same volume (ERROR_NOT_SAME_DEVICE across
// volumes); never replaces an existing name (ERROR_ALREADY_EXISTS) and refuses a folder
// (ERROR_ACCESS_DENIED). security is accepted and ignored.
BOOL CreateHardLinkW(LPCWSTR new_name, LPCWSTR existing, void* security);
BOOL CreateDirectoryW(LPCWSTR path, void* security);
BOOL RemoveDirectoryW(LPCWSTR path);

// Pattern: a folder and a last component with * and ? (matched case-sensitively).
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE search);

// The temporary folder with a trailing backslash; its length, or the size needed when the
// buffer is too small (in characters, terminator included).
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// Makes "<path>\<first 3 of prefix><hex>.tmp", created empty when unique is 0; the number used.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR temp_name);
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER free_to_caller,
                         PULARGE_INTEGER total, PULARGE_INTEGER total_free);

namespace host {

// The device's path as a host path (UTF-8, slashes) and back.  Either gives an empty string
// for text that is not valid UTF-16 (a lone surrogate) or UTF-8 respectively.
std::string NativePath(LPCWSTR device_path);
std::u16string DevicePath(const std::string& native_path);

}  // namespace host
