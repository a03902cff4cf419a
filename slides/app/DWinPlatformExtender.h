// The program's platform binding: the main window's registry, timers, resources, scroll bars,
// canvas manager and blocker list (none owned), the platform library's class factory and
// streams, and the session folder "Temp\" inside the application-data folder "Lanternset\".
#pragma once

#include <string>

#include "frame/QrnPlatformLibDLL.h"
#include "slides/app/IPlatformExtender.h"

class IQrnClassFactory;

namespace slides {

class DWinPlatformExtender : public IPlatformExtender {
 public:
  DWinPlatformExtender() = default;
  DWinPlatformExtender(const DWinPlatformExtender&) = delete;
  DWinPlatformExtender& operator=(const DWinPlatformExtender&) = delete;

  // Keeps the machinery and loads the platform library: 0x0737000C when it does not load,
  // generalErrUnknownProc when it gives no factory.
  QRESULT Init(IScrollbarManager* scrollbars, IResourceManager* resources, DCanvasManager* canvases,
               DListenerRegistry* registry, ITimerManager* timers,
               DBackgroundDrawBlockerList* blockers);
  // The session folder in a new buffer (delete[]), created when missing; null without memory.
  static WCHAR* GetTempFolder();
  // The same, ending in a backslash, kept while the folder exists; empty without memory.
  const std::u16string& TempFolder();

  uint32_t AddRef() override { return ++ref_count_; }
  uint32_t Release() override;
  DListenerRegistry* GetListenerRegistry() override { return registry_; }
  IResourceManager* GetResourceManager() override { return resources_; }
  ITimerManager* GetTimerManager() override { return timers_; }
  DBackgroundDrawBlockerList* GetDrawBlockerList() override { return blockers_; }
  QRESULT CreateFileStream(IQrnFileStream** stream) override;
  QRESULT CreateZlibStream(IQrnInflateStream** stream) override;
  QRESULT CreateOleStream(IQrnOleStreamStream** stream) override;
  QRESULT SetTempFilePath(VFile* file, const char* name) override;
  uint32_t UsesFixedSession() override { return 1; }
  QRESULT GetFreeProgramMemory(uint32_t* bytes) override;
  uint32_t IsMemoryError(QRESULT code) override { return IsPresentationMemoryError(code); }
  uint32_t IsStorageError(QRESULT code) override { return IsPresentationStorageError(code); }
  DCanvasManager* GetCanvasManager() override { return canvases_; }
  IScrollbarManager* GetScrollbarManager() override { return scrollbars_; }
  ~DWinPlatformExtender() override;

  IQrnClassFactory* GetClassFactory() const { return factory_; }

 private:
  QRESULT CreateFactoryObject(uint32_t code, void** object);

  uint32_t ref_count_ = 1;
  DCanvasManager* canvases_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  IScrollbarManager* scrollbars_ = nullptr;
  IResourceManager* resources_ = nullptr;
  ITimerManager* timers_ = nullptr;
  DBackgroundDrawBlockerList* blockers_ = nullptr;
  IQrnClassFactory* factory_ = nullptr;
  QrnPlatformLibDLL library_;
  // The session folder found last; looked up again once it has gone.
  std::u16string temp_folder_;
};

// A new VFileStream with one reference for the caller (slot 6 of every binding).
QRESULT NewFileStream(IQrnFileStream** stream);
// Binds file to folder (ending in a backslash) plus the 8-bit name widened to UTF-16.
QRESULT BindFileInFolder(VFile* file, const WCHAR* folder, const char* name);

}  // namespace slides
