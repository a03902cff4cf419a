// The timer manager: one-shot timers on the system's window-less timers, and the system timer
// procedure that routes each firing to the process's manager.
#include "common/DTimerManagerWin.h"

#include "common/GeneralErrors.h"
#include "common/ITimerManagerCallback.h"

DTimerManagerWin* DTimerManagerWin::process_manager_ = nullptr;

DTimerManagerWin::DTimerManagerWin() {
  if (process_manager_ == nullptr) process_manager_ = this;
}

DTimerManagerWin::~DTimerManagerWin() {
  for (auto* node = records_.Head(); node != nullptr; node = node->next)
    ::KillTimer(nullptr, node->item.timer_id);
  records_.RemoveAll();
  // Only the process's own manager clears the pointer: a second manager going away must not
  // leave the first one's timers without a way to fire.
  if (process_manager_ == this) process_manager_ = nullptr;
}

QRESULT DTimerManagerWin::SetTimer(uint32_t interval, ITimerManagerCallback* callback,
                                   uint32_t user_value, uint32_t* timer_id) {
  if (callback == nullptr) return timerErrInvalidParam;
  return StartTimer(interval, nullptr, callback, user_value, timer_id);
}

QRESULT DTimerManagerWin::SetTimerProc(uint32_t interval, TimerManagerFunction function,
                                       uint32_t user_value, uint32_t* timer_id) {
  if (function == nullptr) return timerErrInvalidParam;
  return StartTimer(interval, function, nullptr, user_value, timer_id);
}

QRESULT DTimerManagerWin::StartTimer(uint32_t interval, TimerManagerFunction function,
                                     ITimerManagerCallback* callback, uint32_t user_value,
                                     uint32_t* timer_id) {
  UINT_PTR system_id = ::SetTimer(nullptr, 0, interval, TimerManagerTimerProc);
  if (system_id == 0) return timerErrCouldNotStart;
  auto id = static_cast<uint32_t>(system_id);
  if (records_.Append(TimerRecord{id, function, callback, user_value}) != kOk) {
    ::KillTimer(nullptr, system_id);  // it would find no record
    return timerErrMemoryError;
  }
  if (timer_id != nullptr) *timer_id = id;
  return kOk;
}

QRESULT DTimerManagerWin::KillTimer(uint32_t timer_id) {
  TimerRecord record;
  uint32_t index = FindTimer(timer_id, &record);
  if (index == kNotFound) return kOk;
  ::KillTimer(nullptr, timer_id);
  return records_.RemoveAt(index);
}

QRESULT DTimerManagerWin::IsTimerSet(uint32_t timer_id, uint8_t* is_set) {
  if (is_set == nullptr) return timerErrInvalidParam;
  TimerRecord record;
  *is_set = FindTimer(timer_id, &record) != kNotFound ? 1 : 0;
  return kOk;
}

void DTimerManagerWin::Dispatch(uint32_t timer_id) {
  ::KillTimer(nullptr, timer_id);  // one-shot, and a timer without a record stops too
  TimerRecord record;
  uint32_t index = FindTimer(timer_id, &record);
  if (index == kNotFound) return;
  records_.RemoveAt(index);
  // The record is gone before the call: the callback may set timers again, or end the manager.
  if (record.function != nullptr) {
    record.function(timer_id, record.user_value);
  } else if (record.callback != nullptr) {
    record.callback->OnTimer(timer_id, record.user_value);
  }
}

uint32_t DTimerManagerWin::FindTimer(uint32_t timer_id, TimerRecord* record) {
  for (uint32_t index = 0; index < records_.Count(); ++index) {
    DLinkedList<TimerRecord>::Node* node = nullptr;
    if (records_.GetNodeAt(index, &node) != kOk) break;
    if (node->item.timer_id == timer_id) {
      *record = node->item;
      return index;
    }
  }
  return kNotFound;
}

void TimerManagerTimerProc(HWND, UINT, UINT_PTR timer_id, DWORD) {
  DTimerManagerWin* manager = DTimerManagerWin::ProcessManager();
  if (manager == nullptr) {
    // No manager to call: the orphaned timer would otherwise keep waking the thread.
    ::KillTimer(nullptr, timer_id);
    return;
  }
  manager->Dispatch(static_cast<uint32_t>(timer_id));
}
