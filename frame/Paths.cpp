// Path helpers.
#include "frame/Paths.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/GeneralErrors.h"
#include "frame/Settings.h"
#include "host/files/Files.h"
#include "host/shell/Shell.h"
#include "host/windows/Windows.h"

namespace {

// INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so a missing path must be
// ruled out before that bit is tested.
bool IsFolder(const WCHAR* path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The text need not end at length, because the zero is added here. Length 0 gives an empty text
// rather than null.
WCHAR* Copy(const WCHAR* text, size_t length) {
  WCHAR* copy = new (std::nothrow) WCHAR[length + 1];
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length * sizeof(WCHAR));
  copy[length] = 0;
  return copy;
}

}  // namespace

// For "\A\b.txt" the last backslash is at 2, so the name is the 8 - 2 - 1 = 5 characters "b.txt"
// and the folder the first 3, "\A\". When memory runs out the output is set to null.
void SplitFilePath(LPCWSTR path, WCHAR** name, WCHAR** folder) {
  if (path == nullptr) return;
  std::u16string_view text(path);
  size_t slash = text.rfind(u'\\');
  if (slash == std::u16string_view::npos) return;
  if (name != nullptr) *name = Copy(path + slash + 1, text.size() - slash - 1);
  if (folder != nullptr) *folder = Copy(path, slash + 1);
}

// An empty name passes, so a caller that needs a name tests for that itself, as OnSaveAsOk does.
int IsValidFileName(LPCWSTR name) {
  if (name == nullptr) return 0;
  for (const WCHAR* p = name; *p != 0; ++p) {
    if (*p > 0xFF) return 0;
    switch (*p) {
      case u'\\':
      case u'/':
      case u':':
      case u'*':
      case u'?':
      case u'"':
      case u'<':
      case u'>':
        return 0;
      default:
        break;
    }
  }
  return 1;
}

// Works depth first: each subfolder is emptied by a nested call that then removes it, so a folder
// is removed only after its contents were dealt with. Only this level's search error is returned;
// entries that could not be deleted and errors of nested calls are not reported.
DWORD DeleteFolderTree(LPCWSTR folder, int remove_folder) {
  if (folder == nullptr || GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) return 0;
  std::u16string base(folder);
  if (base.empty() || base.back() != u'\\') base += u'\\';
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW((base + u"*").c_str(), &entry);
  // The error is also the loop's condition: it stays 0 while entry holds something to handle, and
  // a failed first search skips the loop.
  DWORD error = search == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  while (error == 0) {
    std::u16string name(entry.cFileName);
    // These two stand for the folder itself and its parent; entering them would carry the deletion
    // out of the tree.
    if (name != u"." && name != u"..") {
      std::u16string path = base + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // A link to a folder reads as a folder; deleting it as a file removes only the link,
        // and a real folder refuses that, so only real folders are entered.
        if (!DeleteFileW(path.c_str())) DeleteFolderTree(path.c_str(), 1);
      } else {
        // A read-only file is made writable first; a link goes at the first try, so what it
        // points to keeps its attributes.
        if (!DeleteFileW(path.c_str())) {
          SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(path.c_str());
        }
      }
    }
    if (!FindNextFileW(search, &entry)) error = GetLastError();
  }
  // Closed before RemoveDirectoryW, since an open search can keep the folder in use.
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  // These codes mean that the listing reached its end or that there was nothing to list; with any
  // other the folder is kept.
  if (error != ERROR_NO_MORE_FILES && error != ERROR_PATH_NOT_FOUND &&
      error != ERROR_FILE_NOT_FOUND) {
    return error;
  }
  if (remove_folder != 0) RemoveDirectoryW(folder);
  return 0;
}

// Only the last extension goes: application "App" with "\D\plan.v2.xls" gives "App - plan.v2".
void SetWindowTitleFromFile(LPCWSTR application, LPCWSTR path, HWND window) {
  WCHAR* name = nullptr;
  SplitFilePath(path, &name, nullptr);
  if (name == nullptr) return;
  std::u16string stem(name);
  delete[] name;
  size_t dot = stem.rfind(u'.');
  if (dot != std::u16string::npos) stem.resize(dot);
  std::u16string title = std::u16string(application != nullptr ? application : u"") + u" - " +
                         stem;
  SetWindowTextW(window, title.c_str());
}

// When there is no documents folder the caller still receives a buffer, holding an empty text, and
// must free it; only the memory error hands out null.
QRESULT GetSaveFolderForFile(LPCWSTR file_name, WCHAR** folder) {
  *folder = nullptr;
  auto* location = static_cast<WCHAR*>(std::calloc(kPathCharacters, sizeof(WCHAR)));
  auto* documents = static_cast<WCHAR*>(std::calloc(kPathCharacters, sizeof(WCHAR)));
  auto* result = static_cast<WCHAR*>(std::calloc(kPathCharacters, sizeof(WCHAR)));
  QRESULT code = 0;
  if (location == nullptr || documents == nullptr || result == nullptr) {
    std::free(result);
    result = nullptr;
    code = generalErrMemoryError;
  } else if (!SHGetDocumentsFolder(u"\\", documents)) {
    code = generalErrUnknownError;
  } else {
    std::u16string chosen(documents);
    std::u16string_view name(file_name != nullptr ? file_name : u"");
    size_t dot = name.rfind(u'.');
    WCHAR type_class[128] = {};
    // The lookup takes two steps: the name's extension, such as ".xlsx" for "a.xlsx", leads to a
    // class name, and that class's key holds the folder relative to the documents folder. A
    // failure in either step leaves the documents folder chosen.
    if (dot != std::u16string_view::npos &&
        ReadRegistryText(HKEY_CLASSES_ROOT, std::u16string(name.substr(dot)).c_str(), nullptr,
                         type_class, 128) == 0) {
      std::u16string key = std::u16string(type_class) + u"\\Shell\\Save\\Save Location";
      if (ReadRegistryText(HKEY_CLASSES_ROOT, key.c_str(), nullptr, location, kPathCharacters) ==
              0 &&
          location[0] != 0) {
        std::u16string candidate = chosen + u"\\" + location;
        // The result is not tested because the call also fails when the folder is already there;
        // the attributes read next decide whether the candidate is used.
        CreateDirectoryW(candidate.c_str(), nullptr);
        if (candidate.size() < kPathCharacters &&
            GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) {
          chosen = candidate;
        }
      }
    }
    // Keeps the text and its zero within the result's kPathCharacters.
    if (chosen.size() >= kPathCharacters) chosen = documents;
    std::memcpy(result, chosen.c_str(), (chosen.size() + 1) * sizeof(WCHAR));
  }
  std::free(location);
  std::free(documents);
  *folder = result;
  return code;
}

int GetAppDataFolder(LPCWSTR name, WCHAR** folder) {
  *folder = new (std::nothrow) WCHAR[kPathCharacters]();
  if (*folder == nullptr) return 0;
  WCHAR* path = *folder;
  // Folders are made only where they are missing (every session file asks for its folder).
  if (!SHGetSpecialFolderPathW(GetForegroundWindow(), path, CSIDL_APPDATA, FALSE) || !IsFolder(path))
    SHGetSpecialFolderPathW(GetForegroundWindow(), path, CSIDL_APPDATA, TRUE);
  // A null name leaves the path ending in a backslash, which AcquireStartLock relies on when it
  // appends its file name.
  std::u16string full = std::u16string(path) + u"\\" + (name != nullptr ? name : u"");
  if (full.size() >= kPathCharacters) {  // no folder of that name: nothing to hand out
    path[0] = 0;
    return 0;
  }
  std::memcpy(path, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
  // 0 covers both a folder that was already there and one that could not be made, so it is not a
  // sign of failure.
  if (IsFolder(path)) return 0;
  return CreateDirectoryW(path, nullptr) ? 1 : 0;
}
