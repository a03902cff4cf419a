// DPlatformExtenderWin: the one object through which the word processor's models, view and
// controller reach the platform: the platform library and its class factory, the canvas
// manager, the listener registry and the caret-drawing gate (all three owned), the main
// window's timers, resources and scroll bars, the session folder "Temp\" inside the
// application-data folder "Quillset\", and the classes of result codes.
#pragma once

#include <cstdint>
#include <memory>

#include "common/DListenerRegistry.h"
#include "frame/QrnPlatformLibDLL.h"
#include "host/base/Types.h"
#include "word/model/DLinkTarget.h"
#include "word/model/IPlatformModelExtender.h"

namespace word {
class IScrollbarManager;
}

namespace quillset {

class DWinCanvasManager;
class DWinMobResourceManager;

// 1 for the out-of-memory codes (a system status wrapping error 14 among them).
uint32_t IsOutOfMemoryError(QRESULT code);

class DPlatformExtenderWin : public word::IPlatformExtender {
 public:
  DPlatformExtenderWin();
  virtual ~DPlatformExtenderWin();
  DPlatformExtenderWin(const DPlatformExtenderWin&) = delete;
  DPlatformExtenderWin& operator=(const DPlatformExtenderWin&) = delete;

  // Keeps the three, loads the platform library (0x737000C when it does not load; 0x7370002
  // when it gives no factory) and makes the canvas manager, the registry and the gate.
  QRESULT Init(word::IScrollbarManager* scrollbars, ITimerManager* timers,
               DWinMobResourceManager* resources);

  DListenerRegistry* GetListenerRegistry() override { return registry_.get(); }
  word::DEditSettings* GetEditSettings() override { return &settings_; }
  word::IResourceManager* GetResourceManager() override;
  ITimerManager* GetTimerManager() override { return timers_; }
  QRESULT MakeTempFilePath(VFile* file, const char* name) override {
    return SetTempFilePath(file, name);
  }
  bool KeepsTempFiles() override { return false; }
  // 0xFFFFFFFF: the models' low-storage limit is never reached on this platform.
  QRESULT GetFreeStorage(uint32_t ignored, uint32_t* free_bytes) override;
  uint32_t IsStorageFullError(QRESULT code) override { return word::IsStorageFullCode(code); }
  void BeginProgress(uint8_t) override {}
  void StepProgress(uint32_t, uint8_t* stop) override {
    if (stop != nullptr) *stop = 0;
  }
  void EndProgress() override {}
  IQrnClassFactory* GetClassFactory() override { return factory_; }
  word::DCanvasManager* GetCanvasManager() override;

  word::DCallbackList* GetCaretGate() { return gate_.get(); }
  DWinCanvasManager* GetWinCanvasManager() { return canvases_.get(); }
  DWinMobResourceManager* GetWinResourceManager() { return resources_; }
  word::IScrollbarManager* GetScrollbarManager() { return scrollbars_; }
  // Binds the file to the name (Windows-1252) in the session folder; creates no file.
  QRESULT SetTempFilePath(VFile* file, const char* name);
  // Renames the session file old_name to new_name, replacing a file of that name; names equal
  // but for the case of their letters change nothing.
  QRESULT ReplaceTempFile(const char* old_name, const char* new_name);
  // CR LF.
  static int32_t GetNativeLineBreak() { return 9; }
  uint32_t IsOutOfMemory(QRESULT code) const { return IsOutOfMemoryError(code); }
  uint32_t IsOutOfStorage(QRESULT code) const { return word::IsStorageFullCode(code); }
  // The session folder (created with its parent unless make is false) in a new buffer of 260
  // characters (delete[]), ending in a backslash; null without memory.
  static WCHAR* GetTempFolder(bool make = true);

 private:
  // path := the session folder followed by the name.
  QRESULT TempPathOf(const char* name, WCHAR* path);

  // The session folder, once found or made: the folder's path in its full length, or empty.
  WCHAR temp_folder_[260] = {};
  std::unique_ptr<DWinCanvasManager> canvases_;
  std::unique_ptr<DListenerRegistry> registry_;
  word::IScrollbarManager* scrollbars_ = nullptr;
  ITimerManager* timers_ = nullptr;
  std::unique_ptr<word::DCallbackList> gate_;
  DWinMobResourceManager* resources_ = nullptr;
  IQrnClassFactory* factory_ = nullptr;
  QrnPlatformLibDLL library_;
  word::DEditSettings settings_;
};

}  // namespace quillset
