/*
 * Keeps each blocker's pointer as an integer in the second half of a pair and casts it back to
 * ask; blockers are not owned and must outlive their entries.
 */
#include "slides/app/DBackgroundDrawBlockerList.h"

namespace slides {

void DBackgroundDrawBlockerList::Init() {
  list_.Clear();
  enabled = 0;
  state = 0;
}

QRESULT DBackgroundDrawBlockerList::Add(IBackgroundDrawBlocker* blocker) {
  if (blocker == nullptr) return kOk;
  return list_.Append(DPair{0, reinterpret_cast<uintptr_t>(blocker)});
}

// An empty list allows drawing.
bool DBackgroundDrawBlockerList::MayDraw() {
  for (uint32_t i = 0; i < list_.Count(); i++) {
    DPair pair;
    if (list_.GetAt(i, &pair) != kOk) continue;
    if (reinterpret_cast<IBackgroundDrawBlocker*>(pair.second)->AllowBackgroundDraw() == 0) {
      return false;
    }
  }
  return true;
}

}  // namespace slides
