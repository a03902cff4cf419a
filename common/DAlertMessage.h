// DAlertMessage: a notice for the user (kind 11) with an alert code that the receiving view
// turns into a message box.
#pragma once

#include <cstdint>

#include "common/DMessage.h"

class DAlertMessage : public DMessage {
 public:
  static constexpr uint32_t kKind = 11;

  explicit DAlertMessage(uint32_t code) : DMessage(kKind), code_(code) {}
  uint32_t GetCode() const { return code_; }

 private:
  uint32_t code_;
};
