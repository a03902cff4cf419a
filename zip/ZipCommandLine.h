// The zip program's command line and its packing road: "-zip " or "-zipS " followed by
// paths separated by ':' packs them into an archive next to the first path; any other
// text may name one archive to open, in double quotes.
#pragma once

#include <string>

#include "common/ResultCode.h"
#include "host/base/Types.h"
#include "zip/DZipArchive.h"

namespace zip {

struct ZipCommandLine {
  bool list_mode = false;         // "-zip " or "-zipS "
  bool report = false;            // "-zipS ": the archive's path goes to UniqueFilePath
  std::u16string path_list;       // list mode: the paths, each zero-terminated, then an empty one
  std::u16string archive_path;    // otherwise: the quoted archive to open, empty when none
};

void ParseZipCommandLine(const WCHAR* command_line, ZipCommandLine* parsed);

// The archive's path from the first path of a list: a folder without its trailing "\", a
// file without its extension, then ".zip".  When that is the first path itself, the first
// free numbered name (base + 1, 2, ...).  When another file has the name, `replace` is asked
// (null: replaced); a refusal gives generalErrCanceled.  More than 259 characters:
// generalErrItemNotFound.
class IReplaceQuestion {
 public:
  virtual bool AllowReplace(const std::u16string& path) = 0;

 protected:
  ~IReplaceQuestion() = default;
};
QRESULT MakeArchivePath(const WCHAR* first_path, IReplaceQuestion* replace, std::u16string* archive_path);

// The whole list mode: the archive's path, UniqueFilePath first in "-zipS " mode (the zip
// program's key must exist: it is not created), then the archive.  A refused replacement ends with 0 and no archive.  The engine lends its callback.
QRESULT PackPathList(DZipArchive* engine, const ZipCommandLine& parsed, IReplaceQuestion* replace,
                     std::u16string* archive_path);

}  // namespace zip
