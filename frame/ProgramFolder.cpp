// The program folder.
#include "frame/ProgramFolder.h"

#include "host/modules/Modules.h"

QRESULT GetProgramFolder(WCHAR* folder) {
  DWORD length = GetModuleFileNameW(nullptr, folder, kProgramFolderSize);
  if (length >= kProgramFolderSize) length = kProgramFolderSize - 1;
  folder[length] = 0;
  // i stays one past the tested character, so cutting at i keeps the backslash, and the unsigned
  // count stops at 0.
  for (DWORD i = length; i > 0; --i) {
    if (folder[i - 1] == u'\\') {
      folder[i] = 0;
      break;
    }
  }
  return 0;
}
