// The application's side of a document model, for tests of the model and of the format models:
// the platform binding with a recording resource manager (numbered messages and message boxes)
// and a timer manager whose timers the test fires; a password answerer on channel 1000; and
// recorders of the model's notices and messages on channels 2003 to 2006.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/IListener.h"
#include "common/ITimerManager.h"
#include "word/model/IResourceManager.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace testsupport {

class RecordingResources : public IResourceManager {
 public:
  QRESULT ShowMessage(uint32_t number, uint32_t* answer) override;
  QRESULT MessageBox(uint32_t kind, const VString* title, const VString& text, uint32_t buttons,
                     uint32_t* result) override;
  std::vector<uint32_t> messages;  // the numbers shown, in order
  uint32_t boxes = 0;
  uint32_t answer = 1;
  QRESULT message_result = kOk;
};

// One-shot timers that fire only when the test says so.
class TestTimers : public ITimerManager {
 public:
  struct Timer {
    uint32_t id;
    uint32_t interval;
    ITimerManagerCallback* callback;
    uint32_t user_value;
  };
  QRESULT SetTimer(uint32_t interval, ITimerManagerCallback* callback, uint32_t user_value,
                   uint32_t* timer_id) override;
  QRESULT SetTimerProc(uint32_t interval, TimerManagerFunction function, uint32_t user_value,
                       uint32_t* timer_id) override;
  QRESULT KillTimer(uint32_t timer_id) override;
  QRESULT IsTimerSet(uint32_t timer_id, uint8_t* is_set) override;
  // Fires a pending timer (it is removed first, as a one-shot timer is); false when none.
  bool Fire(uint32_t timer_id);
  // Fires every pending timer once; the number fired.
  uint32_t FireAll();
  std::vector<Timer> pending;
  uint32_t set_count = 0;
  uint32_t killed_count = 0;

 private:
  uint32_t next_id_ = 1;
};

// The binding of a test model: the session folder in a fresh Application Data folder, real
// free storage unless the test sets a figure, the recorded resources and the test's timers.
class HarnessBinding : public TestBinding {
 public:
  explicit HarnessBinding(const std::filesystem::path& application_data)
      : TestBinding(application_data) {}
  IResourceManager* GetResourceManager() override { return &resources; }
  ITimerManager* GetTimerManager() override { return &timers; }
  QRESULT GetFreeStorage(uint32_t ignored, uint32_t* free_bytes) override;
  RecordingResources resources;
  TestTimers timers;
  // 0xFFFFFFFF: the volume's real free storage.
  uint32_t free_storage = 0xFFFFFFFF;
};

// Answers the model's password requests from a script: each entry a password, or a cancel,
// or no answer at all.  The retry word of every request is kept.
class PasswordAnswerer : public IListener {
 public:
  enum Kind { kAnswer, kCancel, kIgnore };
  struct Reply {
    Kind kind;
    std::u16string password;
  };
  QRESULT Receive(uint32_t channel, IMessage* message) override;
  std::vector<Reply> replies;  // the last one repeats when the script runs out
  std::vector<uint32_t> retries;
};

// Everything broadcast on the channels it is registered for: channel, kind, and for the
// selection, cursor and data-change messages the fields that tests read.
class MessageRecorder : public IListener {
 public:
  struct Entry {
    uint32_t channel;
    uint32_t kind;
    uint32_t story = 0;
    std::vector<uint32_t> ranges;  // selection change: (start, end) pairs
    uint32_t position = 0;         // cursor change
    uint32_t after = 0;
    uint32_t flags = 0;            // data change
  };
  QRESULT Receive(uint32_t channel, IMessage* message) override;
  uint32_t Count(uint32_t channel, uint32_t kind) const;
  std::vector<uint32_t> Kinds(uint32_t channel) const;
  void Clear() { entries.clear(); }
  std::vector<Entry> entries;
};

// Unpacks a recovered-data file into the folder with the independent python reader.
bool UnpackRecoveredData(const std::filesystem::path& file, const std::filesystem::path& folder);

}  // namespace testsupport
}  // namespace word
