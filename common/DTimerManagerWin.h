// DTimerManagerWin: the timer manager over the system's window-less timers.  Each timer fires
// once; the system's timer procedure finds the process's manager through a process-wide pointer
// and hands it the firing timer's id.
#pragma once

#include <cstdint>

#include "common/DLinkedList.h"
#include "common/ITimerManager.h"
#include "host/windows/Windows.h"

class DTimerManagerWin : public ITimerManager {
 public:
  // Index FindTimer gives for an id without a record.
  static constexpr uint32_t kNotFound = 0x7fff7fff;

  DTimerManagerWin();
  virtual ~DTimerManagerWin();
  DTimerManagerWin(const DTimerManagerWin&) = delete;
  DTimerManagerWin& operator=(const DTimerManagerWin&) = delete;

  QRESULT SetTimer(uint32_t interval, ITimerManagerCallback* callback, uint32_t user_value,
                   uint32_t* timer_id) override;
  QRESULT SetTimerProc(uint32_t interval, TimerManagerFunction function, uint32_t user_value,
                       uint32_t* timer_id) override;
  QRESULT KillTimer(uint32_t timer_id) override;
  QRESULT IsTimerSet(uint32_t timer_id, uint8_t* is_set) override;

  // One firing of the system timer timer_id: its record is removed, then called back.
  void Dispatch(uint32_t timer_id);

  // The manager the system's timer procedure reaches: the first one constructed while none was.
  static DTimerManagerWin* ProcessManager() { return process_manager_; }

 private:
  // A pending timer: four words, kept in the shared list code (appended at the tail, walked
  // by index from a cached cursor).
  struct TimerRecord {
    uint32_t timer_id;
    TimerManagerFunction function;
    ITimerManagerCallback* callback;
    uint32_t user_value;
  };

  QRESULT StartTimer(uint32_t interval, TimerManagerFunction function,
                     ITimerManagerCallback* callback, uint32_t user_value, uint32_t* timer_id);
  // The index of the record of timer_id (kNotFound when none) and a copy of it.
  uint32_t FindTimer(uint32_t timer_id, TimerRecord* record);

  DLinkedList<TimerRecord> records_;

  static DTimerManagerWin* process_manager_;
};

// The system timer procedure of every timer of the manager.
void TimerManagerTimerProc(HWND window, UINT message, UINT_PTR timer_id, DWORD time);
