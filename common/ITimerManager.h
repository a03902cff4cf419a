// ITimerManager: one-shot millisecond timers that call back a function or an object on the
// message thread.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/TimerErrors.h"

class ITimerManagerCallback;

// A timer function: called once with the timer's id and the caller's value.
typedef QRESULT (*TimerManagerFunction)(uint32_t timer_id, uint32_t user_value);

class ITimerManager {
 public:
  virtual QRESULT SetTimer(uint32_t interval, ITimerManagerCallback* callback,
                           uint32_t user_value, uint32_t* timer_id) = 0;
  virtual QRESULT SetTimerProc(uint32_t interval, TimerManagerFunction function,
                               uint32_t user_value, uint32_t* timer_id) = 0;
  virtual QRESULT KillTimer(uint32_t timer_id) = 0;
  virtual QRESULT IsTimerSet(uint32_t timer_id, uint8_t* is_set) = 0;

 protected:
  ~ITimerManager() = default;
};
