// DPlatformLibFactory: the class factory the library hands out: objects by class code, ready
// canvases, and the host window and display resolution the shared font manager is made with.
#pragma once

#include <cstdint>

#include "common/IQrnClassFactory.h"

namespace platformlib {

class DFontManagerWin32;

class DPlatformLibFactory : public IQrnClassFactory {
 public:
  static constexpr uint32_t kInterfaceVersion = 16;
  static constexpr uint32_t kMeasureScreenDpi = 0x7FFF7FFF;

  DPlatformLibFactory() = default;
  // Drops the library's reference to the shared font manager.
  ~DPlatformLibFactory() override;
  DPlatformLibFactory(const DPlatformLibFactory&) = delete;
  DPlatformLibFactory& operator=(const DPlatformLibFactory&) = delete;

  QRESULT CreateInstance(uint32_t class_code, void** object) override;
  QRESULT CreateCanvas(ICanvas** canvas, uint32_t kind, const QRect* bounds) override;
  uint32_t GetInterfaceVersion() override;
  QRESULT SetHost(HWND window) override;
  void SetDisplayDpi(uint32_t dots_per_inch) override;

  // The process's font manager, null until the first 'fntm' request.
  static DFontManagerWin32* SharedFontManager();

 private:
  QRESULT GetSharedFontManager(void** object);

  HWND host_window_ = nullptr;
  uint32_t display_dpi_ = kMeasureScreenDpi;
};

}  // namespace platformlib
