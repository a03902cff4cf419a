#include "zip/ZipExtract.h"

#include <sys/stat.h>

#include <string>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "host/files/Files.h"
#include "zip/ZipErrors.h"
#include "zip/ZipPaths.h"

namespace zip {

namespace {

QRESULT JoinName(const std::u16string& folder, const VString& name, std::u16string* path) {
  VString safe;
  QRESULT result = SafeFileName(name, &safe);
  if (result != kOk) return result;
  *path = folder;
  if (!path->empty() && path->back() != u'\\' && path->back() != u'/') *path += u'\\';
  path->append(safe.GetWide(), safe.GetLength());
  return path->size() > kMaxPathChars ? generalErrInvalidParameter : kOk;
}

enum class Kind { kNone, kFile, kFolder, kOther };

// What is at a path on disk, links not followed.
Kind KindAt(const std::u16string& path) {
  std::string native = host::NativePath(path.c_str());
  struct stat st;
  if (native.empty() || ::lstat(native.c_str(), &st) != 0) return Kind::kNone;
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  if (S_ISDIR(st.st_mode)) return Kind::kFolder;
  return Kind::kOther;
}

// A real folder on disk, not a symbolic link (which could lead out of the target).
bool IsRealFolder(const WCHAR* path) { return KindAt(path) == Kind::kFolder; }

bool Clashes(Kind there, Kind kind) {
  return (there == Kind::kFile && kind == Kind::kFolder) || (there == Kind::kFolder && kind == Kind::kFile);
}

// `path` unless a folder is there where a file goes or a file where a folder goes: then the
// first numbered name without such a clash, and the clash is told.  Anything else there (a
// link) is left to the steps that refuse or replace it.
QRESULT UsablePath(const std::u16string& path, Kind kind, IExtractObserver* observer, std::u16string* used) {
  if (!Clashes(KindAt(path), kind)) {
    *used = path;
    return kOk;
  }
  *used = NumberedFreePath(path, false, [kind](const std::u16string& p) { return Clashes(KindAt(p), kind); });
  if (used->empty()) return zipErrNameClash;
  if (observer != nullptr) observer->OnNameClash(path, *used);
  return kOk;
}

QRESULT ExtractCurrent(DZipArchive* archive, const std::u16string& target, IExtractObserver* observer);

QRESULT ExtractFolderAt(DZipArchive* archive, uint32_t index, const std::u16string& target_folder,
                        bool append_name, IExtractObserver* observer) {
  std::u16string target = target_folder;
  if (append_name) {
    VString name;
    std::u16string wanted;
    QRESULT result = archive->GetFolderName(index, &name);
    if (result == kOk) result = JoinName(target_folder, name, &wanted);
    if (result == kOk) result = UsablePath(wanted, Kind::kFolder, observer, &target);
    if (result != kOk) return result;
  }
  bool made = KindAt(target) == Kind::kNone;
  QRESULT result = CreateTargetFolder(target.c_str());
  if (result != kOk) return result;
  result = archive->EnterFolder(index);
  if (result == kOk) {
    result = ExtractCurrent(archive, target, observer);
    archive->GoUp();
  }
  // Only an empty folder is removed; one holding what was extracted before the failure stays.
  if (result != kOk && made) RemoveDirectoryW(target.c_str());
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
    std::u16string wanted;
    std::u16string path;
    result = archive->GetEntryInfo(i, &name, nullptr, nullptr);
    if (result == kOk) result = JoinName(target, name, &wanted);
    if (result == kOk) result = UsablePath(wanted, Kind::kFile, observer, &path);
    if (result != kOk) break;
    if (KindAt(path) != Kind::kNone && observer != nullptr && !observer->ReplaceExistingFile(path)) continue;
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
