// The timer manager: one-shot timers on the system's window-less timers, and the system timer
// procedure that routes each firing to the process's manager.
#include "common/DTimerManagerWin.h"

#include <new>

#include "common/GeneralErrors.h"
#include "common/ITimerManagerCallback.h"

DTimerManagerWin* DTimerManagerWin::process_manager_ = nullptr;

DTimerManagerWin::DTimerManagerWin() {
  if (process_manager_ == nullptr) process_manager_ = this;
}

DTimerManagerWin::~DTimerManagerWin() {
  while (count_ > 0) {
    ::KillTimer(nullptr, head_->timer_id);
    RemoveAt(0);
  }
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
  if (Append(TimerRecord{id, function, callback, user_value, nullptr, nullptr}) != kOk) {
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
  return RemoveAt(index);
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
  RemoveAt(index);
  // The record is gone before the call: the callback may set timers again, or end the manager.
  if (record.function != nullptr) {
    record.function(timer_id, record.user_value);
  } else if (record.callback != nullptr) {
    record.callback->OnTimer(timer_id, record.user_value);
  }
}

uint32_t DTimerManagerWin::FindTimer(uint32_t timer_id, TimerRecord* record) {
  for (uint32_t index = 0; index < count_; ++index) {
    TimerRecord* node = nullptr;
    if (GetNodeAt(index, &node) != kOk) break;
    if (node->timer_id == timer_id) {
      *record = *node;
      return index;
    }
  }
  return kNotFound;
}

QRESULT DTimerManagerWin::Append(const TimerRecord& record) {
  auto* node = new (std::nothrow) TimerRecord(record);
  if (node == nullptr) return generalErrMemoryError;
  node->next = nullptr;
  node->previous = tail_;
  if (tail_ != nullptr) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
  ++count_;
  return kOk;
}

QRESULT DTimerManagerWin::GetNodeAt(uint32_t index, TimerRecord** node) {
  if (index >= count_) return generalErrIndexOutOfRange;
  if (node == nullptr) return generalErrInvalidParameter;
  TimerRecord* walk = head_;
  uint32_t at = 0;
  if (cursor_ != nullptr && index >= cursor_index_) {
    walk = cursor_;
    at = cursor_index_;
  }
  for (; at < index && walk != nullptr; ++at) walk = walk->next;
  if (walk == nullptr) return generalErrNULLPointer;
  cursor_ = walk;
  cursor_index_ = index;
  *node = walk;
  return kOk;
}

QRESULT DTimerManagerWin::RemoveAt(uint32_t index) {
  TimerRecord* node = nullptr;
  QRESULT result = GetNodeAt(index, &node);
  if (result != kOk) return result;
  if (node->previous != nullptr) {
    node->previous->next = node->next;
  } else {
    head_ = node->next;
  }
  if (node->next != nullptr) {
    node->next->previous = node->previous;
  } else {
    tail_ = node->previous;
  }
  delete node;
  --count_;
  cursor_ = nullptr;
  cursor_index_ = 0;
  return kOk;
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
