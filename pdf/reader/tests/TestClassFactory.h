// TestClassFactory: the two class codes the PDF reader asks the platform library for, made
// from the statically linked streams; shared by the tests, the benchmark and the fuzz target.
#pragma once

#include "common/GeneralErrors.h"
#include "common/IQrnClassFactory.h"
#include "common/VFileStream.h"
#include "platformlib/VZlibStream.h"

class TestClassFactory : public IQrnClassFactory {
 public:
  QRESULT CreateInstance(uint32_t class_code, void** object) override {
    if (object == nullptr) return generalErrInvalidParameter;
    *object = nullptr;
    if (class_code == kClassFileStream) {
      *object = static_cast<IQrnFileStream*>(new VFileStream());
    } else if (class_code == kClassZlibStream) {
      *object = static_cast<IQrnInflateStream*>(new platformlib::VZlibStream());
    } else {
      return generalErrUnknownProc;
    }
    return kOk;
  }
  QRESULT CreateCanvas(ICanvas**, uint32_t, const QRect*) override { return generalErrNotImplemented; }
  uint32_t GetInterfaceVersion() override { return 16; }
  QRESULT SetHost(HWND) override { return kOk; }
  void SetDisplayDpi(uint32_t) override {}
};
