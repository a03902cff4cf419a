// DPasswordMessage: the request for a document password (kind 0).  The sender makes it, the
// program's window answers it: it fills the text and sets the answered or the cancelled flag.
#pragma once

#include <cstdint>

#include "common/DMessage.h"
#include "common/ResultCode.h"

class VString;

class DPasswordMessage : public DMessage {
 public:
  static constexpr uint32_t kKind = 0;

  DPasswordMessage();
  ~DPasswordMessage() override;

  // Makes the empty text and the two flags; 0x7370001 when one cannot be made.
  QRESULT Init();

  VString* password = nullptr;
  uint8_t* answered = nullptr;
  uint8_t* cancelled = nullptr;
  // 0 on the first request, 1 after a wrong password (the answer shows that first).
  uint32_t retry = 0;
};
