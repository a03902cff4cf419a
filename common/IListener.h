// IListener: what the listener registry calls for a message on a channel it registered for.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class IMessage;

class IListener {
 public:
  // An error stops the broadcast and goes back to the sender.
  virtual QRESULT Receive(uint32_t channel, IMessage* message) = 0;

 protected:
  // Listeners are owned by their owners, never deleted through this interface.
  ~IListener() = default;
};
