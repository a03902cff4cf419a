// DPasswordMessage: the password request (kind 0): the sender sets the retry word, clears both
// flags and broadcasts it; the listener that answers fills the text and sets a flag.
#pragma once

#include <cstdint>

#include "common/DMessage.h"
#include "common/ResultCode.h"

class VString;

class DPasswordMessage : public DMessage {
 public:
  static constexpr uint32_t kKind = 0;

  DPasswordMessage() : DMessage(kKind) {}
  ~DPasswordMessage() override;

  // Makes the empty password text and the two flags (both 0).
  QRESULT Init();

  VString* GetPassword() const { return password_; }
  uint8_t* GetAnswered() const { return answered_; }
  uint8_t* GetCancelled() const { return cancelled_; }
  uint32_t GetRetry() const { return retry_; }
  void SetRetry(uint32_t retry) { retry_ = retry; }

 private:
  VString* password_ = nullptr;
  uint8_t* answered_ = nullptr;
  uint8_t* cancelled_ = nullptr;
  uint32_t retry_ = 0;
};
