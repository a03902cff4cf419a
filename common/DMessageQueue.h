// DMessageQueue: a listener that keeps what it receives, first in, first out, so that its
// owner processes the messages later.  It holds one reference on every message in it.
#pragma once

#include <cstdint>

#include "common/DPairList.h"
#include "common/IListener.h"
#include "common/IMessage.h"
#include "common/ResultCode.h"

class DMessageQueue : public IListener {
 public:
  DMessageQueue() = default;
  virtual ~DMessageQueue();
  DMessageQueue(const DMessageQueue&) = delete;
  DMessageQueue& operator=(const DMessageQueue&) = delete;

  // Takes a reference and queues (channel, message) at the tail.
  QRESULT Receive(uint32_t channel, IMessage* message) override;
  // Takes the head message out; the caller owns the queue's reference and releases it.
  // channel may be null.
  QRESULT Pop(uint32_t* channel, IMessage** message);
  // Releases every queued message, head first.
  void Clear();
  bool IsEmpty() const { return list_.IsEmpty(); }

 private:
  DPairList list_;
};
