// Path helpers of the zip engine: entry paths ("/"-separated, as stored in an archive),
// device paths ("\"-separated) and path lists (zero-terminated UTF-16 paths ending with an
// empty one).
#pragma once

#include <cstdint>

#include <string>

#include "common/ResultCode.h"
#include "common/VString.h"
#include "host/base/Types.h"

namespace zip {

constexpr uint32_t kMaxPathChars = 259;

// Folder part (up to and including the last "/", empty without one) and name of an entry path.
QRESULT SplitZipPath(const VString& entry_path, VString* folder_part, VString* name);
// Folder part with its separator and file name of a device path, split at the last "\" or "/";
// the folder part is empty when that separator is the path's first character or absent.
QRESULT SplitArchivePath(const WCHAR* path, VString* folder_part, VString* name);
// Number of paths in a path list.
uint32_t CountListPaths(const WCHAR* list);
// The path that follows `path` in its list, or null after the last one.
const WCHAR* NextListPath(const WCHAR* path);
// Entry-name prefix of a folder path ending in "\": its last component with the "\"
// ("\My Documents\Photos\" gives "Photos\").
QRESULT GetFolderEntryName(const WCHAR* folder_path, VString* prefix);
// Entry name of a file path: its file name and extension.
QRESULT GetFileEntryName(const WCHAR* file_path, VString* name);
// Whole names compared without regard to case.
bool MatchFolderName(const VString& a, const VString& b);
// A name of an archive's tree as one component of a file name on disk: each of / \ : * ? "
// < > | becomes "_", and a name that would step out of its folder (empty, "." or "..")
// becomes "_" repeated as often.
QRESULT SafeFileName(const VString& name, VString* safe);

// `path` with "_1", "_2", ... inserted before the extension of its last component (appended
// when it has none), counting from 1: the first that `taken` refuses (`path` itself first when
// `from_zero`).  Empty when no such name of at most 259 characters exists.
template <class Taken>
std::u16string NumberedFreePath(const std::u16string& path, bool from_zero, Taken taken);

// An entry name as stored: UTF-8 when the language-encoding flag (bit 11) is set, else code
// page 437, the format's code page for names without it.  Into UTF-16.
QRESULT DecodeEntryName(const char* bytes, uint32_t length, uint16_t flags, VString* name);
// The bytes to store for a name and the flag bits they need: ASCII as it stands, any other name
// in UTF-8 with the language-encoding flag.
QRESULT EncodeEntryName(const WCHAR* name, std::string* bytes, uint16_t* flags);

template <class Taken>
std::u16string NumberedFreePath(const std::u16string& path, bool from_zero, Taken taken) {
  if (from_zero && !taken(path)) return path;
  size_t dot = path.rfind(u'.');
  size_t separator = path.find_last_of(u"\\/");
  bool has_extension = dot != std::u16string::npos && (separator == std::u16string::npos || dot > separator);
  std::u16string stem = has_extension ? path.substr(0, dot) : path;
  std::u16string extension = has_extension ? path.substr(dot) : std::u16string();
  for (uint32_t n = 1; n < 100000; ++n) {
    std::string digits = "_" + std::to_string(n);
    std::u16string candidate = stem + std::u16string(digits.begin(), digits.end()) + extension;
    if (candidate.size() > kMaxPathChars) break;
    if (!taken(candidate)) return candidate;
  }
  return std::u16string();
}

}  // namespace zip
