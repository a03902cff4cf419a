// DMessage: the base of every message class: a kind and a reference count.  A message is
// created with one reference, held by its sender; derived classes add their payload.
#pragma once

#include <cstdint>

#include "common/IMessage.h"

class DMessage : public IMessage {
 public:
  explicit DMessage(uint32_t kind) : kind_(kind) {}
  DMessage(const DMessage&) = delete;
  DMessage& operator=(const DMessage&) = delete;

  uint32_t GetType() override;
  void AddRef() override;
  void Release() override;

 private:
  uint32_t kind_;
  int32_t ref_count_ = 1;
};
