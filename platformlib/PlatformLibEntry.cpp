// The library's one export: a new class factory for the caller.
#include <new>

#include "common/GeneralErrors.h"
#include "common/IQrnClassFactory.h"
#include "platformlib/DPlatformLibFactory.h"

extern "C" __attribute__((visibility("default"))) QRESULT GetClassFactory(
    IQrnClassFactory** factory) {
  if (factory == nullptr) return generalErrInvalidParameter;
  *factory = new (std::nothrow) platformlib::DPlatformLibFactory();
  if (*factory == nullptr) return generalErrMemoryError;
  return 0;
}
