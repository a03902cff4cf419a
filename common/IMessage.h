// IMessage: a reference-counted notification with a kind number, sent through the listener
// registry and kept by message queues.
#pragma once

#include <cstdint>

class IMessage {
 public:
  // The kind number; each program gives the numbers their meaning.
  virtual uint32_t GetType() = 0;
  virtual void AddRef() = 0;
  // Drops a reference; the last one destroys the message.
  virtual void Release() = 0;
  virtual ~IMessage() = default;
};
