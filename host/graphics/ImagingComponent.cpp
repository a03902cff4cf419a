// The component model of a thread, as far as the imaging component needs it: a counted
// initialisation per thread and the one class it serves, the imaging factory.
#include <new>

#include "host/graphics/ImagingFactory.h"

namespace host {
namespace {

struct ThreadModel {
  int count = 0;
  DWORD mode = 0;
};
thread_local ThreadModel model;

}  // namespace
}  // namespace host

HRESULT CoInitializeEx(LPVOID reserved, DWORD flags) {
  if (reserved != nullptr || (flags & ~DWORD{COINIT_APARTMENTTHREADED | 0xC}) != 0) {
    return E_INVALIDARG;
  }
  DWORD mode = flags & COINIT_APARTMENTTHREADED;
  if (host::model.count > 0) {
    if (host::model.mode != mode) return RPC_E_CHANGED_MODE;
    ++host::model.count;
    return S_FALSE;
  }
  host::model.count = 1;
  host::model.mode = mode;
  return S_OK;
}

void CoUninitialize() {
  if (host::model.count > 0) --host::model.count;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (host::model.count == 0) return CO_E_NOTINITIALIZED;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (clsid != CLSID_ImagingFactory || (context & CLSCTX_INPROC_SERVER) == 0) {
    return REGDB_E_CLASSNOTREG;
  }
  auto* factory = new (std::nothrow) host::ImagingFactory();
  if (factory == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}
