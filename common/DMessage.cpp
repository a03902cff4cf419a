// Reference counting of messages.
#include "common/DMessage.h"

uint32_t DMessage::GetType() { return kind_; }

void DMessage::AddRef() { ++ref_count_; }

void DMessage::Release() {
  if (--ref_count_ < 1) delete this;
}
