// GetProgramFolder: the running program's folder, from which every path to a file shipped
// beside the program is built.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "host/base/Types.h"

constexpr uint32_t kProgramFolderSize = 260;

// Fills folder (kProgramFolderSize characters) with the program's file path cut just after its
// last backslash, the backslash kept ("\A\B\P.exe" gives "\A\B\", "\P.exe" gives "\"); a name
// without a backslash is left whole.  Returns 0.
QRESULT GetProgramFolder(WCHAR* folder);
