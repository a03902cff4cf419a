// DPasswordMessage: the password text and the answered and cancelled flags on the heap.
#include "common/DPasswordMessage.h"

#include <new>

#include "common/GeneralErrors.h"
#include "common/VString.h"

DPasswordMessage::~DPasswordMessage() {
  delete password_;
  delete answered_;
  delete cancelled_;
  retry_ = 0;
}

QRESULT DPasswordMessage::Init() {
  if (password_ == nullptr) password_ = new (std::nothrow) VString();
  if (answered_ == nullptr) answered_ = new (std::nothrow) uint8_t(0);
  if (cancelled_ == nullptr) cancelled_ = new (std::nothrow) uint8_t(0);
  if (password_ == nullptr || answered_ == nullptr || cancelled_ == nullptr) {
    return generalErrMemoryError;
  }
  *answered_ = 0;
  *cancelled_ = 0;
  return kOk;
}
