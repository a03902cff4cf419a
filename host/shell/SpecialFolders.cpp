// Special folders, the documents folder of a volume and the storage card.
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "host/files/PathMapping.h"
#include "host/modules/Modules.h"
#include "host/shell/Shell.h"

namespace host {
namespace {

// An unset variable and one set to nothing both come back empty, so callers need only test empty()
// before taking a default.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = Environment("HOME");
  return home.empty() ? std::string("/") : home;
}

// stat follows symbolic links, so a link to a folder counts as one; a failing stat, for whatever
// reason, counts as no folder.
bool IsFolder(const std::string& native) {
  struct stat info;
  return ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Copies a host path as a device path into a MAX_PATH buffer.
BOOL StoreDevicePath(const std::string& native, LPWSTR path) {
  std::u16string device;
  if (!ToDevicePath(native, &device)) return ShellFail(ERROR_PATH_NOT_FOUND);
  // The size leaves out the terminator, so a path of exactly MAX_PATH characters is refused too.
  // Nothing is written to the buffer before both checks pass.
  if (device.size() >= MAX_PATH) return ShellFail(ERROR_FILENAME_EXCED_RANGE);
  std::copy(device.begin(), device.end(), path);
  path[device.size()] = 0;
  return TRUE;
}

// Gives folders one spelling, for joining names and for comparing paths as text: "/mnt/card//"
// becomes "/mnt/card". The root "/" keeps its slash, and an empty string stays empty.
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string ApplicationDataFolder() {
  std::string data = Environment("XDG_DATA_HOME");
  if (data.empty()) data = HomeFolder() + "/.local/share";
  return WithoutTrailingSlash(data) + "/penwick";
}

std::string DocumentsFolder() {
  std::string documents = Environment("XDG_DOCUMENTS_DIR");
  return WithoutTrailingSlash(documents.empty() ? HomeFolder() + "/Documents" : documents);
}

// With no card set the result is still empty, which callers test before using it.
std::string StorageCardFolder() { return WithoutTrailingSlash(Environment("PENWICK_STORAGE_CARD")); }

bool MakeFolders(const std::string& native) {
  if (native.empty()) return false;
  // Works from the top down, as mkdir makes one level at a time. The search starts at 1 to pass
  // over the root's slash: "/a/b" gives "/a", then, with no slash left, the whole "/a/b".
  for (size_t slash = native.find('/', 1);; slash = native.find('/', slash + 1)) {
    std::string part = native.substr(0, slash);
    // EEXIST is no failure, since upper folders are usually there. It is also the answer for a
    // plain file of that name, hence the folder test at the end.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return IsFolder(native);
}

std::string ApplicationDataSubfolder(const std::string& relative) {
  std::string folder = ApplicationDataFolder() + "/" + relative;
  return MakeFolders(folder) ? folder : std::string();
}

}  // namespace host

BOOL SHGetSpecialFolderPath(HWND, LPWSTR path, int folder, BOOL create) {
  if (path == nullptr) return host::ShellFail(ERROR_INVALID_PARAMETER);
  std::string native;
  switch (folder) {
    case CSIDL_APPDATA: native = host::ApplicationDataFolder(); break;
    case CSIDL_PERSONAL: native = host::DocumentsFolder(); break;
    case CSIDL_PROGRAM_FILES: native = host::ParentFolder(host::ProgramFolder()); break;
    default: return host::ShellFail(ERROR_INVALID_PARAMETER);
  }
  // MakeFolders runs only when the folder is missing and create is set; a plain query changes
  // nothing on disk.
  bool exists = host::IsFolder(native) || (create && host::MakeFolders(native));
  if (!exists) return host::ShellFail(ERROR_PATH_NOT_FOUND);
  return host::StoreDevicePath(native, path);
}

BOOL SHGetDocumentsFolder(LPCWSTR volume, LPWSTR path) {
  if (volume == nullptr || path == nullptr) return host::ShellFail(ERROR_INVALID_PARAMETER);
  std::string native;
  if (!host::ToNativePath(volume, &native)) return host::ShellFail(ERROR_PATH_NOT_FOUND);
  native = host::WithoutTrailingSlash(native);
  if (native == "/") {
    std::string documents = host::DocumentsFolder();
    if (!host::MakeFolders(documents)) return host::ShellFail(ERROR_PATH_NOT_FOUND);
    return host::StoreDevicePath(documents, path);
  }
  std::string card = host::StorageCardFolder();
  // The match is by text, both sides having lost their trailing slashes; a folder inside the card
  // is not accepted as the volume.
  if (card.empty() || native != card || !host::IsFolder(card)) {
    return host::ShellFail(ERROR_PATH_NOT_FOUND);
  }
  std::string documents = card + "/My Documents";
  return host::StoreDevicePath(host::IsFolder(documents) ? documents : card, path);
}

HANDLE FindFirstFlashCard(LPWIN32_FIND_DATAW data) {
  if (data == nullptr) {
    host::ShellFail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string card = host::StorageCardFolder();
  std::u16string device;
  // At least two characters are needed, so that a name remains once the leading backslash is
  // dropped.
  if (card.empty() || !host::IsFolder(card) || !host::ToDevicePath(card, &device) ||
      device.size() < 2 || device.size() >= MAX_PATH) {
    host::ShellFail(ERROR_NO_MORE_FILES);
    return INVALID_HANDLE_VALUE;
  }
  // A search for the folder itself gives its attributes and times and a handle FindClose ends.
  HANDLE search = FindFirstFileW(device.c_str(), data);
  if (search == INVALID_HANDLE_VALUE) {
    host::ShellFail(ERROR_NO_MORE_FILES);
    return INVALID_HANDLE_VALUE;
  }
  // The search has put its own name here; zeroing the whole field first also leaves the shorter
  // copy terminated.
  std::fill(std::begin(data->cFileName), std::end(data->cFileName), u'\0');
  std::copy(device.begin() + 1, device.end(), data->cFileName);
  SetLastError(ERROR_SUCCESS);
  return search;
}

// The search is not closed here, even at its end: the handle stays the caller's to close.
BOOL FindNextFlashCard(HANDLE search, LPWIN32_FIND_DATAW data) {
  if (search == nullptr || search == INVALID_HANDLE_VALUE || data == nullptr) {
    return host::ShellFail(ERROR_INVALID_PARAMETER);
  }
  return host::ShellFail(ERROR_NO_MORE_FILES);
}
