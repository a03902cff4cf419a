#include "zip/ZipExtract.h"

#include <sys/stat.h>

#include <string>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "host/files/Files.h"
#include "zip/ZipPaths.h"

namespace zip {

namespace {

// A real folder on disk, not a symbolic link (which could lead out of the target).
bool IsRealFolder(const WCHAR* path) {
  std::string native = host::NativePath(path);
  struct stat st;
  return !native.empty() && ::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

QRESULT JoinName(const std::u16string& folder, const VString& name, std::u16string* path) {
  VString safe;
  QRESULT result = SafeFileName(name, &safe);
  if (result != kOk) return result;
  *path = folder;
  if (!path->empty() && path->back() != u'\\' && path->back() != u'/') *path += u'\\';
  path->append(safe.GetWide(), safe.GetLength());
  return path->size() > kMaxPathChars ? generalErrInvalidParameter : kOk;
}

QRESULT ExtractCurrent(DZipArchive* archive, const std::u16string& target, IExtractObserver* observer);

QRESULT ExtractFolderAt(DZipArchive* archive, uint32_t index, const std::u16string& target_folder,
                        bool append_name, IExtractObserver* observer) {
  std::u16string target = target_folder;
  if (append_name) {
    VString name;
    QRESULT result = archive->GetFolderName(index, &name);
    if (result == kOk) result = JoinName(target_folder, name, &target);
    if (result != kOk) return result;
  }
  QRESULT result = CreateTargetFolder(target.c_str());
  if (result != kOk) return result;
  result = archive->EnterFolder(index);
  if (result != kOk) return result;
  result = ExtractCurrent(archive, target, observer);
  archive->GoUp();
  return result;
}

// The folders and entries of the current folder into `target`, an existing folder.
QRESULT ExtractCurrent(DZipArchive* archive, const std::u16string& target, IExtractObserver* observer) {
  uint32_t folders = 0;
  uint32_t entries = 0;
  QRESULT result = archive->GetFolderCount(&folders);
  if (result == kOk) result = archive->GetEntryCount(&entries);
  for (uint32_t i = 0; result == kOk && i < folders; ++i) {
    result = ExtractFolderAt(archive, i, target, true, observer);
  }
  for (uint32_t i = 0; result == kOk && i < entries; ++i) {
    VString name;
    std::u16string path;
    result = archive->GetEntryInfo(i, &name, nullptr, nullptr);
    if (result == kOk) result = JoinName(target, name, &path);
    if (result != kOk) break;
    if (observer != nullptr) observer->OnExtractEntry(name);
    VFile file;
    result = file.SetPath(path.c_str());
    if (result == kOk) result = archive->ExtractEntry(i, &file);
  }
  return result;
}

}  // namespace

QRESULT CreateTargetFolder(const WCHAR* path) {
  if (CreateDirectoryW(path, nullptr)) return kOk;
  DWORD error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS) return error;
  return IsRealFolder(path) ? kOk : static_cast<QRESULT>(ERROR_ACCESS_DENIED);
}

QRESULT ExtractFolder(DZipArchive* archive, uint32_t folder_index, const WCHAR* target_folder,
                      bool append_name, IExtractObserver* observer) {
  if (archive == nullptr || target_folder == nullptr) return generalErrInvalidParameter;
  return ExtractFolderAt(archive, folder_index, target_folder, append_name, observer);
}

QRESULT ExtractAll(DZipArchive* archive, const WCHAR* target_folder, IExtractObserver* observer) {
  if (archive == nullptr || target_folder == nullptr) return generalErrInvalidParameter;
  if (!archive->IsOpen()) return generalErrNotInitialized;
  if (!IsRealFolder(target_folder)) return static_cast<QRESULT>(ERROR_ACCESS_DENIED);
  archive->SaveAndGoToRoot();
  QRESULT result = ExtractCurrent(archive, target_folder, observer);
  archive->RestoreFolder();
  return result;
}

}  // namespace zip
