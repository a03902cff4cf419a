// The find engine the model's replace-all asks for matches: each call finds the next match of
// the request and makes it the model's selection.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class VString;

namespace slides {

struct DFindRequest {
  const VString* text;
  uint8_t from_notes;
};

class IFindEngine {
 public:
  // stop: 1 when no further match was found (the model's selection is then left as it was).
  virtual QRESULT Find(const DFindRequest* request, uint8_t* stop) = 0;  // 0

 protected:
  ~IFindEngine() = default;
};

}  // namespace slides
