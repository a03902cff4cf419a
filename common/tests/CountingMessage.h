// A test message that counts live instances and the references taken and dropped on it.
#pragma once

#include <cstdint>

#include "common/DMessage.h"

class CountingMessage : public DMessage {
 public:
  explicit CountingMessage(uint32_t kind) : DMessage(kind) { ++live; }
  ~CountingMessage() override { --live; }

  void AddRef() override {
    ++references;
    DMessage::AddRef();
  }
  void Release() override {
    --references;
    DMessage::Release();  // may delete this: nothing after it
  }

  // References held beyond the sender's first one; read only while the message lives.
  int references = 1;
  static inline int live = 0;
};
