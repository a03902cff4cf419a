// DPasswordMessage: making and freeing the password text and the two answer flags.
#include "common/DPasswordMessage.h"

#include <new>

#include "common/GeneralErrors.h"
#include "common/VString.h"

DPasswordMessage::DPasswordMessage() : DMessage(kKind) {}

DPasswordMessage::~DPasswordMessage() {
  delete password;
  delete answered;
  delete cancelled;
  password = nullptr;
  answered = nullptr;
  cancelled = nullptr;
  retry = 0;
}

QRESULT DPasswordMessage::Init() {
  if (password == nullptr) password = new (std::nothrow) VString();
  if (answered == nullptr) answered = new (std::nothrow) uint8_t(0);
  if (cancelled == nullptr) cancelled = new (std::nothrow) uint8_t(0);
  if (password == nullptr || answered == nullptr || cancelled == nullptr) return generalErrMemoryError;
  // A request sent again starts unanswered.
  *answered = 0;
  *cancelled = 0;
  return kOk;
}
