// The objects the caret asks before it draws outside a paint: drawing goes on only when every
// blocker allows it.
#pragma once

#include <cstdint>

#include "common/DPairList.h"
#include "common/ResultCode.h"

namespace slides {

class IBackgroundDrawBlocker {
 public:
  virtual uint32_t AllowBackgroundDraw() = 0;

 protected:
  ~IBackgroundDrawBlocker() = default;
};

class DBackgroundDrawBlockerList {
 public:
  void Init();
  // A null blocker is ignored.
  QRESULT Add(IBackgroundDrawBlocker* blocker);
  // True when every blocker allows drawing now; the first refusal ends the asking.
  bool MayDraw();
  void Clear() { list_.Clear(); }

  uint8_t enabled = 0;
  uint32_t state = 0;

 private:
  DPairList list_;
};

}  // namespace slides
