// The platform library loader.
#include "frame/QrnPlatformLibDLL.h"

#include <new>
#include <string>

#include "frame/ProgramFolder.h"

QrnPlatformLibDLL::~QrnPlatformLibDLL() { Unload(); }

bool QrnPlatformLibDLL::Load() {
  module_ = nullptr;
  WCHAR* path = new (std::nothrow) WCHAR[kProgramFolderSize]();
  if (path == nullptr) return false;
  GetProgramFolder(path);
  std::u16string_view folder(path);
  constexpr std::u16string_view kName = u"QrnPlatformLib.dll";
  // The strict comparison leaves room for the final zero: the name has 18 characters, so a folder
  // of up to 241 is accepted.
  if (!folder.empty() && folder.size() + kName.size() < kProgramFolderSize) {
    std::u16string full = std::u16string(folder) + std::u16string(kName);
    module_ = LoadLibraryW(full.c_str());
    if (module_ == nullptr) GetLastError();
  }
  delete[] path;
  return module_ != nullptr;
}

// The factory's code lives in the library, so whatever was obtained through it must be released
// before Unload or the destructor runs.
QRESULT QrnPlatformLibDLL::GetClassFactory(IQrnClassFactory** factory) {
  if (module_ == nullptr) return 0;
  auto proc = reinterpret_cast<QrnGetClassFactoryProc>(GetProcAddressW(module_, u"GetClassFactory"));
  if (proc == nullptr) return 0;
  return proc(factory);
}

// Clearing the handle makes a repeated call do nothing, so the destructor may follow an explicit
// Unload.
void QrnPlatformLibDLL::Unload() {
  if (module_ == nullptr) return;
  FreeLibrary(module_);
  module_ = nullptr;
}
