// Extraction of a folder of the archive's tree, or of the whole archive, into a folder on
// disk.  Every name of the tree becomes one file-name component (SafeFileName), so nothing
// is written outside the chosen folder; a folder that exists already is used only when it
// is a real folder, never a symbolic link.
#pragma once

#include <cstdint>
#include <string>

#include "common/ResultCode.h"
#include "common/VString.h"
#include "host/base/Types.h"
#include "zip/DZipArchive.h"

namespace zip {

// Told the name of each entry before it is extracted (the program shows it as progress text),
// asked before a file on disk is replaced, and told of names that were taken.
class IExtractObserver {
 public:
  virtual void OnExtractEntry(const VString& name) = 0;
  // Whether the existing file at `path` is replaced by the entry; false keeps it and skips
  // the entry.
  virtual bool ReplaceExistingFile(const std::u16string& path) = 0;
  // A name taken on disk by the other kind (a folder where a file goes, a file where a folder
  // goes): the entry or folder went to `used` instead.
  virtual void OnNameClash(const std::u16string& wanted, const std::u16string& used) = 0;

 protected:
  ~IExtractObserver() = default;
};

// Creates a folder; one that exists already is accepted when it is a real folder (a
// symbolic link in its place gives ERROR_ACCESS_DENIED).  Other failures: the system error.
QRESULT CreateTargetFolder(const WCHAR* path);

// The child folder at `folder_index` of the current folder into `target_folder` (with or
// without its own name appended); the current folder is the same afterwards.  A file that
// exists is replaced only when the observer says so; a name taken by the other kind is
// numbered (name_1.ext) and the walk goes on; a folder made here and left empty by a failure
// is removed again.
QRESULT ExtractFolder(DZipArchive* archive, uint32_t folder_index, const WCHAR* target_folder,
                      bool append_name, IExtractObserver* observer);
// Every folder and entry of the archive into `target_folder`, which must exist; the
// current folder is the same afterwards.
QRESULT ExtractAll(DZipArchive* archive, const WCHAR* target_folder, IExtractObserver* observer);

}  // namespace zip
