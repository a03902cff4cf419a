// Messages of the presentation program's views: the view manager's own queue (channel 2003)
// and what it tells the rest of the program about views and find (channel 2004).
#pragma once

#include <cstdint>

#include "common/DMessage.h"

namespace slides {

constexpr uint32_t kViewQueueChannel = 2003;
constexpr uint32_t kViewNoticeChannel = 2004;

enum : uint32_t {
  kMsgSwitchViewRequest = 7,  // 2003: show a mode at a slide
  kMsgViewSwitching = 8,      // 2004: a view of this mode is about to be created
  kMsgViewSwitched = 9,       // 2004: the new view is in place
  kMsgSlideLeaving = 10,      // 2004: before going to another slide
  kMsgSlideEntered = 11,      // 2004: after it
  kMsgFindPassStart = 12,
  kMsgFindPassEnd = 13,
  kMsgFindScopeEnd = 14,       // find reached the end of a view's scope
  kMsgFindScopeContinue = 15,  // and continues in the next scope
  kMsgScrollRequest = 17,      // 2003: queued scroll
  kMsgShowSelection = 19,      // 2002 and 2003: show the selection
};

// Type 8 (mode, zoom 100) on 2004, or type 7 (mode, slide) on 2003.
class DSwitchViewMessage : public DMessage {
 public:
  DSwitchViewMessage(uint32_t kind, uint32_t mode, uint32_t value)
      : DMessage(kind), mode(mode), value(value) {}
  uint32_t mode;
  uint32_t value;  // the zoom (type 8) or the slide (type 7)
};

class DScrollMessage : public DMessage {
 public:
  DScrollMessage(uint32_t kind, int32_t amount)
      : DMessage(kMsgScrollRequest), kind(kind), amount(amount) {}
  uint32_t kind;
  int32_t amount;
};

// Value 1-5 picks the alignment the selection is shown with.
class DShowSelectionMessage : public DMessage {
 public:
  explicit DShowSelectionMessage(uint32_t value) : DMessage(kMsgShowSelection), value(value) {}
  uint32_t value;
};

}  // namespace slides
