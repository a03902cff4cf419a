// ITimerManagerCallback: an object a one-shot timer of the timer manager calls back.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class ITimerManagerCallback {
 public:
  // Called once on the message thread with the timer's id and the caller's value; the result
  // is not used.
  virtual QRESULT OnTimer(uint32_t timer_id, uint32_t user_value) = 0;

 protected:
  ~ITimerManagerCallback() = default;
};
