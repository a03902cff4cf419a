// DFoliosetClassFactory: the viewer's class factory in front of the platform library's.  It
// makes the viewer's CMap factory (which has no predefined CMaps), answers four further class
// codes with success and no object, and passes everything else to the platform factory.
#pragma once

#include <cstdint>

#include "common/IQrnClassFactory.h"
#include "pdf/reader/DPDFCMapFactory.h"

namespace pdf {

// The CMap factory of the viewer: no predefined CMap resource is available.
class DPDFCMapFactoryWin : public DPDFCMapFactory {
 public:
  QRESULT OpenResource(uint32_t index, IQrnStream** stream, int32_t number) override;
};

class DFoliosetClassFactory : public IQrnClassFactory {
 public:
  static constexpr uint32_t kClassCCVS = QrnClassCode('c', 'c', 'v', 's');
  static constexpr uint32_t kClassDCTS = QrnClassCode('d', 'c', 't', 's');
  static constexpr uint32_t kClassEXPL = QrnClassCode('e', 'x', 'p', 'l');
  static constexpr uint32_t kClassPLWE = QrnClassCode('p', 'l', 'w', 'e');

  // The platform factory is not owned.
  explicit DFoliosetClassFactory(IQrnClassFactory* platform) : platform_(platform) {}
  ~DFoliosetClassFactory() override = default;
  DFoliosetClassFactory(const DFoliosetClassFactory&) = delete;
  DFoliosetClassFactory& operator=(const DFoliosetClassFactory&) = delete;

  QRESULT CreateInstance(uint32_t class_code, void** object) override;
  QRESULT CreateCanvas(ICanvas** canvas, uint32_t kind, const QRect* bounds) override;
  uint32_t GetInterfaceVersion() override;
  QRESULT SetHost(HWND window) override;
  void SetDisplayDpi(uint32_t dots_per_inch) override;

 private:
  IQrnClassFactory* platform_;
};

}  // namespace pdf
