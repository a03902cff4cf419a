// The XML tokenizer's read callback over a string held by the test (consumed as it is read).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/ResultCode.h"

namespace word {

inline QRESULT ReadMemory(void* context, uint32_t max_count, uint8_t* buffer, uint32_t* count) {
  auto* text = static_cast<std::string*>(context);
  uint32_t n = std::min<uint32_t>(max_count, static_cast<uint32_t>(text->size()));
  std::memcpy(buffer, text->data(), n);
  text->erase(0, n);
  *count = n;
  return kOk;
}

}  // namespace word
