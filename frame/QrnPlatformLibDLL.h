// QrnPlatformLibDLL: loads the platform library from the program's own folder, hands out its
// class factory and frees the library again.
#pragma once

#include "common/IQrnClassFactory.h"
#include "common/ResultCode.h"
#include "host/modules/Modules.h"

class QrnPlatformLibDLL {
 public:
  QrnPlatformLibDLL() = default;
  virtual ~QrnPlatformLibDLL();
  QrnPlatformLibDLL(const QrnPlatformLibDLL&) = delete;
  QrnPlatformLibDLL& operator=(const QrnPlatformLibDLL&) = delete;

  // Loads the program folder's "QrnPlatformLib.dll"; false when the folder is empty, memory
  // runs out or the library cannot be loaded.
  bool Load();
  // The library's GetClassFactory called with factory, its result returned unchanged.  With no
  // library loaded, or no such export, 0 with factory untouched: callers test the pointer too.
  QRESULT GetClassFactory(IQrnClassFactory** factory);
  void Unload();

 private:
  HMODULE module_ = nullptr;
};
