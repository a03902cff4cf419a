// Writes new zip archives from lists of files and folders: every file deflated at level 1,
// names with "/" (ASCII as they stand, others in UTF-8 with the language-encoding flag), each
// dated with its file's modification time, no folder entries.
#pragma once

#include <minizip/zip.h>

#include "common/ResultCode.h"
#include "common/VString.h"
#include "host/base/Types.h"
#include "zip/DZipArchive.h"

namespace zip {

class DZipWriter {
 public:
  // `engine` lends its callback only; the browsed archive is not touched.
  explicit DZipWriter(DZipArchive* engine) : engine_(engine) {}

  // path_list: zero-terminated paths ending with an empty one; a path ending in "\" is a folder.
  QRESULT CreateArchive(const WCHAR* archive_path, const WCHAR* path_list);
  // folder and prefix end in "\".
  QRESULT AddFolder(zipFile zip, const WCHAR* folder, const WCHAR* prefix);
  QRESULT AddFile(zipFile zip, const WCHAR* source_path, const WCHAR* entry_name);

 private:
  IZipEngineCallback* Callback() const { return engine_ != nullptr ? engine_->GetCallback() : nullptr; }

  DZipArchive* engine_;
};

}  // namespace zip
