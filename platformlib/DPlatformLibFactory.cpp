// The class factory and the shared font manager.
#include "platformlib/DPlatformLibFactory.h"

#include <new>

#include "common/GeneralErrors.h"
#include "common/VFileStream.h"
#include "platformlib/CanvasCreation.h"
#include "platformlib/DFontManagerWin32.h"
#include "platformlib/DOleStreamStream.h"
#include "platformlib/VZlibStream.h"

namespace platformlib {

namespace {

// One per process, shared by every factory and canvas; the library holds one reference.
DFontManagerWin32* g_font_manager = nullptr;

// Handed out by address for kClassCompoundFileCreator, so the request itself succeeds and the
// refusal comes only when the caller calls the function.
QRESULT CreateCompoundFile() { return generalErrNotImplemented; }

// Compound-file storages are each program's own.
QRESULT CreateOleStorage() { return generalErrNotImplemented; }

// Stores the pointer as a plain T*. Classes requested through a particular interface are cast to
// it in CreateInstance instead, because a void* cannot be adjusted to a base class later.
template <class T>
QRESULT MakeObject(void** object) {
  T* made = new (std::nothrow) T();
  if (made == nullptr) return generalErrMemoryError;
  *object = made;
  return 0;
}

}  // namespace

// The global is cleared before the release, so code reached from the manager's destruction finds
// null and not a dying object. Holders of their own references keep the manager alive past this
// point.
DPlatformLibFactory::~DPlatformLibFactory() {
  DFontManagerWin32* manager = g_font_manager;
  g_font_manager = nullptr;
  if (manager != nullptr) manager->Release();
}

// Adds no reference, unlike GetSharedFontManager; the pointer is borrowed from the library.
DFontManagerWin32* DPlatformLibFactory::SharedFontManager() { return g_font_manager; }

// The first call makes the manager with this factory's window and resolution; later calls return
// the same one, whatever the factory's settings are by then.
QRESULT DPlatformLibFactory::GetSharedFontManager(void** object) {
  if (g_font_manager == nullptr) {
    g_font_manager = new (std::nothrow) DFontManagerWin32();
    if (g_font_manager == nullptr) return generalErrMemoryError;
    // A failed start is reported once; the manager stays the shared one as it is.
    QRESULT result = g_font_manager->Init(host_window_, display_dpi_);
    if (result != 0) return result;
  }
  // This reference is the caller's to release; the one from creation stays with g_font_manager.
  g_font_manager->AddRef();
  *object = static_cast<IQrnFontManager*>(g_font_manager);
  return 0;
}

// The result is nulled before the switch, so an unknown code or a missing host window leaves null
// behind. The two creator codes return a function's address, which must be called and never
// released as an object.
QRESULT DPlatformLibFactory::CreateInstance(uint32_t class_code, void** object) {
  if (object == nullptr) return generalErrInvalidParameter;
  *object = nullptr;
  switch (class_code) {
    case kClassCanvas: {
      if (host_window_ == nullptr) return generalErrNULLPointer;
      ICanvas* canvas = nullptr;
      QRESULT result = CreateCanvasObject(&canvas);
      *object = canvas;
      return result;
    }
    case kClassCompoundFileCreator:
      *object = reinterpret_cast<void*>(&CreateCompoundFile);
      return 0;
    case kClassFileStream:
      return MakeObject<VFileStream>(object);
    case kClassFontManager:
      if (host_window_ == nullptr) return generalErrNULLPointer;
      return GetSharedFontManager(object);
    case kClassOleStorageCreator:
      *object = reinterpret_cast<void*>(&CreateOleStorage);
      return 0;
    case kClassOleStreamStream: {
      DOleStreamStream* made = new (std::nothrow) DOleStreamStream();
      if (made == nullptr) return generalErrMemoryError;
      *object = static_cast<IQrnOleStreamStream*>(made);
      return 0;
    }
    case kClassZlibStream: {
      VZlibStream* made = new (std::nothrow) VZlibStream();
      if (made == nullptr) return generalErrMemoryError;
      *object = static_cast<IQrnInflateStream*>(made);
      return 0;
    }
    default:
      return generalErrUnknownProc;
  }
}

// Needs SetHost first, since both the font manager and the canvas requests refuse a null window.
// The canvas pointer is stored before initialisation, so it can be set even when an error is
// returned.
QRESULT DPlatformLibFactory::CreateCanvas(ICanvas** canvas, uint32_t kind, const QRect* bounds) {
  if (canvas == nullptr) return generalErrInvalidParameter;
  *canvas = nullptr;
  void* fonts = nullptr;
  QRESULT result = CreateInstance(kClassFontManager, &fonts);
  if (result != 0) return result;
  auto* font_manager = static_cast<IQrnFontManager*>(fonts);
  void* made = nullptr;
  result = CreateInstance(kClassCanvas, &made);
  *canvas = static_cast<ICanvas*>(made);
  if (result == 0) {
    result = InitCanvasObject(*canvas, kind, bounds, font_manager, host_window_);
  }
  // Drops only the reference taken above, on success and failure alike; the library's own keeps
  // the manager alive.
  font_manager->Release();
  return result;
}

uint32_t DPlatformLibFactory::GetInterfaceVersion() { return kInterfaceVersion; }

QRESULT DPlatformLibFactory::SetHost(HWND window) {
  if (window == nullptr) return generalErrInvalidParameter;
  host_window_ = window;
  return 0;
}

// Read only when the shared manager is made, so it has to be set before the first font manager or
// canvas request to have an effect.
void DPlatformLibFactory::SetDisplayDpi(uint32_t dots_per_inch) { display_dpi_ = dots_per_inch; }

}  // namespace platformlib
