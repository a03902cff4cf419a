#include "slides/app/testbinding/TestPlatform.h"

#include <new>

#include "common/GeneralErrors.h"
#include "common/ITimerManagerCallback.h"
#include "common/VFileStream.h"
#include "common/VString.h"
#include "slides/app/DWinPlatformExtender.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {
namespace testbinding {

std::u16string TempFolder::Device(const std::string& name) const {
  // An empty name is handled apart because joining an empty path would add a trailing separator to
  // the folder.
  return testfiles::DeviceName(name.empty() ? path().string() : (path() / name).string());
}

QRESULT ScriptedResources::GetString(uint32_t number, VString* text) {
  if (text == nullptr) return lnResourcesErrInvalidParam;
  std::string s = "text " + std::to_string(number);
  return text->SetNarrow(s.c_str(), static_cast<uint32_t>(s.size()), 3);
}

QRESULT ScriptedResources::ShowResourceMessage(uint32_t number, uint32_t* answer) {
  // Recorded before the failure check, so a request that fails is still logged, yet uses up no
  // queued answer.
  shown.push_back(number);
  if (fail_with != 0) return fail_with;
  uint32_t value = 1;
  if (!answers.empty()) {
    // With 2 and 3 queued, three calls answer 2, 3 and then 1. An answer is consumed even when the
    // caller passes null.
    value = answers.front();
    answers.pop_front();
  }
  if (answer != nullptr) *answer = value;
  return kOk;
}

QRESULT ScriptedResources::ShowMessage(uint32_t, const VString*, const VString&, uint32_t,
                                       uint32_t* answer) {
  // Logged as number 0; title, text and buttons are dropped.
  return ShowResourceMessage(0, answer);
}

QRESULT ManualTimers::SetTimer(uint32_t interval, ITimerManagerCallback* callback,
                               uint32_t user_value, uint32_t* timer_id) {
  if (callback == nullptr) return generalErrInvalidParameter;
  // Exactly one of callback and function is set, which is how FireAll picks the call. Both kinds
  // share one id sequence starting at 1.
  timers_.push_back({next_id_, interval, callback, nullptr, user_value});
  if (timer_id != nullptr) *timer_id = next_id_;
  next_id_++;
  return kOk;
}

QRESULT ManualTimers::SetTimerProc(uint32_t interval, TimerManagerFunction function,
                                   uint32_t user_value, uint32_t* timer_id) {
  if (function == nullptr) return generalErrInvalidParameter;
  timers_.push_back({next_id_, interval, nullptr, function, user_value});
  if (timer_id != nullptr) *timer_id = next_id_;
  next_id_++;
  return kOk;
}

QRESULT ManualTimers::KillTimer(uint32_t timer_id) {
  for (size_t i = 0; i < timers_.size(); i++) {
    if (timers_[i].id == timer_id) {
      timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
      return kOk;
    }
  }
  return generalErrItemNotFound;
}

// An unknown id is no error here, unlike in KillTimer.
QRESULT ManualTimers::IsTimerSet(uint32_t timer_id, uint8_t* is_set) {
  if (is_set == nullptr) return generalErrInvalidParameter;
  *is_set = 0;
  for (const Timer& t : timers_) {
    if (t.id == timer_id) *is_set = 1;
  }
  return kOk;
}

uint32_t ManualTimers::FireAll() {
  // One-shot: each timer goes before its callback runs, which may set new ones.
  std::vector<Timer> due;
  // Timers set by a callback land in the emptied list and wait for the next call. If two are due
  // and one sets another, this returns 2 and Pending() gives 1.
  due.swap(timers_);
  for (const Timer& t : due) {
    if (t.callback != nullptr) {
      t.callback->OnTimer(t.id, t.value);
    } else {
      t.function(t.id, t.value);
    }
  }
  return static_cast<uint32_t>(due.size());
}

TestPlatform::TestPlatform(const std::filesystem::path& application_data)
    : session_folder_(application_data / "Lanternset" / "Temp") {
  std::error_code error;
  // The error_code overload reports failure without throwing.
  std::filesystem::create_directories(session_folder_, error);
  device_folder_ = testfiles::DeviceName(session_folder_.string()) + u"\\";
  registry.Init();
  blockers.Init();
}

QRESULT TestPlatform::SetTempFilePath(VFile* file, const char* name) {
  return BindFileInFolder(file, device_folder_.c_str(), name);
}

QRESULT TestPlatform::GetFreeProgramMemory(uint32_t* bytes) {
  if (bytes == nullptr) return lnPlatformExtenderErrInvalidParam;
  *bytes = free_memory;
  return kOk;
}

QRESULT TestPlatform::CreateFileStream(IQrnFileStream** stream) { return NewFileStream(stream); }

QRESULT TestPlatform::CreateZlibStream(IQrnInflateStream** stream) {
  if (stream == nullptr) return lnPlatformExtenderErrInvalidParam;
  *stream = nullptr;
  return generalErrNotImplemented;
}

QRESULT TestPlatform::CreateOleStream(IQrnOleStreamStream** stream) {
  if (stream == nullptr) return lnPlatformExtenderErrInvalidParam;
  *stream = nullptr;
  return generalErrNotImplemented;
}

}  // namespace testbinding
}  // namespace slides
