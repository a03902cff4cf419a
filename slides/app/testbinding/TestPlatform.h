// The presentation program's platform binding for tests: a session folder inside a fresh
// temporary folder, a listener registry, message boxes answered from a script (each shown
// message recorded), one-shot timers that fire only when the test says so, and a free-memory
// figure the test sets.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/ITimerManager.h"
#include "common/tests/TestFiles.h"
#include "slides/app/DBackgroundDrawBlockerList.h"
#include "slides/app/IPlatformExtender.h"

namespace slides {
namespace testbinding {

// A fresh temporary folder (removed with everything in it) that also names itself and its
// files as the device does (backslashes).
class TempFolder : public testfiles::TempFolder {
 public:
  explicit TempFolder(const char* tag = "slides") : testfiles::TempFolder(tag) {}
  std::u16string Device(const std::string& name = "") const;
};

// Message boxes: every request is recorded; the answers come from the queue (1 when empty).
class ScriptedResources : public IResourceManager {
 public:
  QRESULT GetString(uint32_t number, VString* text) override;
  QRESULT ShowResourceMessage(uint32_t number, uint32_t* answer) override;
  QRESULT ShowMessage(uint32_t kind, const VString* title, const VString& text, uint32_t buttons,
                      uint32_t* answer) override;
  std::vector<uint32_t> shown;
  std::deque<uint32_t> answers;
  // A failure to return instead of showing a box (0: none).
  QRESULT fail_with = 0;
};

// Timers that wait for the test: Fire calls the due callbacks in the order they were set.
class ManualTimers : public ITimerManager {
 public:
  QRESULT SetTimer(uint32_t interval, ITimerManagerCallback* callback, uint32_t user_value,
                   uint32_t* timer_id) override;
  QRESULT SetTimerProc(uint32_t interval, TimerManagerFunction function, uint32_t user_value,
                       uint32_t* timer_id) override;
  QRESULT KillTimer(uint32_t timer_id) override;
  QRESULT IsTimerSet(uint32_t timer_id, uint8_t* is_set) override;
  // Fires every timer set so far (each once); the number fired.
  uint32_t FireAll();
  uint32_t Pending() const { return static_cast<uint32_t>(timers_.size()); }

 private:
  struct Timer {
    uint32_t id;
    uint32_t interval;
    ITimerManagerCallback* callback;
    TimerManagerFunction function;
    uint32_t value;
  };
  std::vector<Timer> timers_;
  uint32_t next_id_ = 1;
};

class TestPlatform : public IPlatformExtender {
 public:
  // application_data stands for the host's Application Data folder: the session folder is
  // its "Lanternset\Temp\".
  explicit TestPlatform(const std::filesystem::path& application_data);
  ~TestPlatform() override = default;

  uint32_t AddRef() override { return ++ref_count; }
  uint32_t Release() override { return --ref_count; }  // owned by the test
  DListenerRegistry* GetListenerRegistry() override { return &registry; }
  IResourceManager* GetResourceManager() override { return &resources; }
  ITimerManager* GetTimerManager() override { return &timers; }
  DBackgroundDrawBlockerList* GetDrawBlockerList() override { return &blockers; }
  QRESULT CreateFileStream(IQrnFileStream** stream) override;
  QRESULT CreateZlibStream(IQrnInflateStream** stream) override;
  QRESULT CreateOleStream(IQrnOleStreamStream** stream) override;
  QRESULT SetTempFilePath(VFile* file, const char* name) override;
  uint32_t UsesFixedSession() override { return fixed_session; }
  QRESULT GetFreeProgramMemory(uint32_t* bytes) override;
  uint32_t IsMemoryError(QRESULT code) override { return IsPresentationMemoryError(code); }
  uint32_t IsStorageError(QRESULT code) override { return IsPresentationStorageError(code); }
  DCanvasManager* GetCanvasManager() override { return nullptr; }
  IScrollbarManager* GetScrollbarManager() override { return nullptr; }

  // The session folder on disk and a session file in it.
  const std::filesystem::path& session_folder() const { return session_folder_; }
  std::filesystem::path SessionFile(const std::string& name) const {
    return session_folder_ / name;
  }

  uint32_t ref_count = 1;
  uint32_t fixed_session = 1;
  uint32_t free_memory = 0xFFFFFFFF;
  DListenerRegistry registry;
  ScriptedResources resources;
  ManualTimers timers;
  DBackgroundDrawBlockerList blockers;

 private:
  std::filesystem::path session_folder_;
  std::u16string device_folder_;
};

}  // namespace testbinding
}  // namespace slides
