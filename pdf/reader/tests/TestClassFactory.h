// TestClassFactory: the class codes the PDF reader asks the platform library for, made from
// the statically linked streams, and its CMap factory; shared by the tests, the benchmarks
// and the fuzz targets.
#pragma once

#include <filesystem>
#include <new>
#include <utility>

#include "common/GeneralErrors.h"
#include "common/IQrnClassFactory.h"
#include "common/VFileStream.h"
#include "pdf/reader/IPDFCMapFactory.h"
#include "pdf/reader/tests/CMapFolderFactory.h"
#include "platformlib/VZlibStream.h"

class TestClassFactory : public IQrnClassFactory {
 public:
  // The CMap factory serves the predefined CMaps of the folder; without one (or when it is
  // missing) it serves none, as the viewer's does.
  explicit TestClassFactory(std::filesystem::path cmap_folder = {})
      : cmap_folder_(std::move(cmap_folder)) {}

  QRESULT CreateInstance(uint32_t class_code, void** object) override {
    if (object == nullptr) return generalErrInvalidParameter;
    *object = nullptr;
    if (class_code == kClassFileStream) {
      *object = static_cast<IQrnFileStream*>(new VFileStream());
    } else if (class_code == kClassZlibStream) {
      *object = static_cast<IQrnInflateStream*>(new platformlib::VZlibStream());
    } else if (class_code == pdf::kClassCMapFactory) {
      auto* cmaps = new (std::nothrow) pdftest::CMapFolderFactory(cmap_folder_);
      if (cmaps == nullptr) return generalErrMemoryError;
      *object = static_cast<pdf::IPDFCMapFactory*>(cmaps);
    } else {
      return generalErrUnknownProc;
    }
    return kOk;
  }
  QRESULT CreateCanvas(ICanvas**, uint32_t, const QRect*) override { return generalErrNotImplemented; }
  uint32_t GetInterfaceVersion() override { return 16; }
  QRESULT SetHost(HWND) override { return kOk; }
  void SetDisplayDpi(uint32_t) override {}

 private:
  std::filesystem::path cmap_folder_;
};
