/*
 * Class codes are sorted into one built here, four accepted without building anything, and the
 * rest, which go to the platform factory along with the canvas, version, host and DPI calls. With
 * no platform factory, those calls fail with generalErrNULLPointer, except that the version reads
 * 0 and the DPI is dropped.
 */
#include "pdf/viewer/DFoliosetClassFactory.h"

#include <new>

#include "common/GeneralErrors.h"
#include "pdf/reader/IPDFCMapFactory.h"

namespace pdf {

// Reports success with a null stream, so a caller has to test the stream and not only the result.
QRESULT DPDFCMapFactoryWin::OpenResource(uint32_t, IQrnStream** stream, int32_t) {
  if (stream != nullptr) *stream = nullptr;
  return kOk;
}

QRESULT DFoliosetClassFactory::CreateInstance(uint32_t class_code, void** object) {
  switch (class_code) {
    case kClassCMapFactory: {
      if (object == nullptr) return generalErrInvalidParameter;
      auto* made = new (std::nothrow) DPDFCMapFactoryWin();
      if (made == nullptr) return generalErrMemoryError;
      *object = static_cast<IPDFCMapFactory*>(made);
      return kOk;
    }
    // *object is left as the caller set it, and a null object is accepted here.
    case kClassCCVS:
    case kClassDCTS:
    case kClassEXPL:
    case kClassPLWE:
      return kOk;
    default:
      if (platform_ == nullptr) return generalErrNULLPointer;
      return platform_->CreateInstance(class_code, object);
  }
}

QRESULT DFoliosetClassFactory::CreateCanvas(ICanvas** canvas, uint32_t kind, const QRect* bounds) {
  if (platform_ == nullptr) return generalErrNULLPointer;
  return platform_->CreateCanvas(canvas, kind, bounds);
}

uint32_t DFoliosetClassFactory::GetInterfaceVersion() {
  return platform_ == nullptr ? 0 : platform_->GetInterfaceVersion();
}

QRESULT DFoliosetClassFactory::SetHost(HWND window) {
  if (platform_ == nullptr) return generalErrNULLPointer;
  return platform_->SetHost(window);
}

void DFoliosetClassFactory::SetDisplayDpi(uint32_t dots_per_inch) {
  if (platform_ != nullptr) platform_->SetDisplayDpi(dots_per_inch);
}

}  // namespace pdf
