// The messages the model broadcasts beside the data-change message: the selection change of the
// views (channel 2004, kind 13) with the ranges whose highlighting changed, the notices of its
// stored objects (channel 2003), the cursor change and show-selection notices; and the model
// routines that note, widen and post the data change and build a selection change.
#pragma once
#include <cstdint>

#include "common/DMessage.h"
#include "common/ResultCode.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DDataMessenger.h"
#include "word/model/DSelection.h"

class DListenerRegistry;

namespace word {

class DLvc;
class DStoryMap;

constexpr uint32_t kPasswordChannel = 1000;
constexpr uint32_t kSelectionChannel = 2004;
constexpr uint32_t kShowSelectionChannel = 2006;
constexpr uint32_t kShowSelectionMessageKind = 12;
constexpr uint32_t kSelectionChangeMessageKind = 13;
constexpr uint32_t kCursorChangeMessageKind = 16;
// A window bound that lets every range through.
constexpr uint32_t kNoWindowBound = 0x7FFF7FFF;

class DSelectionChangeMessage : public DMessage {
 public:
  DSelectionChangeMessage() : DMessage(kSelectionChangeMessageKind) {}
  ~DSelectionChangeMessage() override { delete[] ranges; }
  uint32_t story = 0;
  uint32_t range_count = 0;
  DSelectionPair* ranges = nullptr;  // (start, end) with start not above end
  uint32_t value = 0;
  uint32_t capacity = 0;
};

// The payload-free notices.
class DFlushNotifyMessage : public DMessage {
 public:
  DFlushNotifyMessage() : DMessage(kFlushMessageKind) {}
};
class DStartChangeNotifyMessage : public DMessage {
 public:
  DStartChangeNotifyMessage() : DMessage(kChangeStartMessageKind) {}
};
class DEndChangeNotifyMessage : public DMessage {
 public:
  DEndChangeNotifyMessage() : DMessage(kChangeEndMessageKind) {}
};
class DCursorChangeMessage : public DMessage {
 public:
  DCursorChangeMessage() : DMessage(kCursorChangeMessageKind) {}
  uint32_t story = 0;
  uint32_t position = 0;
  uint8_t after = 0;  // 0 before the selection changes, 1 after
  uint32_t value = 0;
};
class DShowSelectionMessage : public DMessage {
 public:
  DShowSelectionMessage() : DMessage(kShowSelectionMessageKind) {}
  uint32_t value = 0;
};

// Records where the current edit starts in the current story, once per story: the given range
// with use_given, else the span of the selection's first and last pairs.
void NoteSelectionRange(DDataChangeMessage* message, const DStoryMap& stories,
                        const DSelectionList& selection, const DSelectionPair* range,
                        bool use_given);

// Widens the current story's record to its paragraphs as the flags ask, broadcasts the message
// on 2005 and resets it (also when the lookup or the broadcast fails).
QRESULT PostDataChange(DDataChangeMessage* message, const DStoryMap& stories, DLvc* levels,
                       DListenerRegistry* registry);

// Fills message with the ranges whose highlighting differs between the old pairs and the
// current selection, within the window [window_start, window_end).
QRESULT BuildSelectionChange(DSelectionChangeMessage* message, uint32_t story,
                             uint32_t old_count, const DSelectionPair* old_pairs, uint32_t value,
                             uint32_t window_start, uint32_t window_end,
                             const DSelectionList& current);

}  // namespace word
