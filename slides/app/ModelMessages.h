// The messages of the presentation models: the binary model's own channel 2000 (data shifts,
// slide reloads and deletions), data changes for the views on 2001 and selection and caret
// changes on 2002.
#pragma once

#include <cstdint>

#include "common/DMessage.h"

namespace slides {

constexpr uint32_t kModelChannel = 2000;
constexpr uint32_t kDataChannel = 2001;
constexpr uint32_t kSelectionChannel = 2002;

enum : uint32_t {
  kMsgDataShift = 1,
  kMsgSlideReload = 2,
  kMsgSlideContainerReload = 3,
  kMsgSlideDelete = 4,
  kMsgDataChange = 5,
  kMsgDataRedraw = 6,
  kMsgSelectionChange = 16,
  kMsgCursorChange = 18,
};

constexpr uint32_t kUnsetMessageWord = 0x7FFF7FFF;

// Every stored stream offset at or above offset moves by distance.
class DPowerPointDataShiftMessage : public DMessage {
 public:
  DPowerPointDataShiftMessage() : DMessage(kMsgDataShift) {}
  uint32_t offset = 0;
  int32_t distance = 0;
};

class DPowerPointSlideDeleteMessage : public DMessage {
 public:
  DPowerPointSlideDeleteMessage() : DMessage(kMsgSlideDelete) {}
  int32_t slide_id = 0;
};

class DPowerPointSlideContainerReloadMessage : public DMessage {
 public:
  DPowerPointSlideContainerReloadMessage() : DMessage(kMsgSlideContainerReload) {}
  int32_t slide_id = 0;
};

// A text edit: the replaced range before the edit, the caret after it, how far the block must
// be redrawn and the change of its length.
class DPowerPointDataChangeMessage : public DMessage {
 public:
  DPowerPointDataChangeMessage() : DMessage(kMsgDataChange) {}
  void Reset();
  uint32_t slide = kUnsetMessageWord;
  uint32_t block = kUnsetMessageWord;
  uint32_t constant = 1;
  uint32_t start = kUnsetMessageWord;
  uint32_t end = kUnsetMessageWord;
  uint32_t caret = kUnsetMessageWord;
  uint32_t redraw_end = kUnsetMessageWord;
  int32_t length_change = static_cast<int32_t>(kUnsetMessageWord);
  uint8_t whole_replacement = 0;
};

class DPowerPointDataRedrawMessage : public DMessage {
 public:
  DPowerPointDataRedrawMessage() : DMessage(kMsgDataRedraw) {}
};

class DSelectionChangeMessage : public DMessage {
 public:
  DSelectionChangeMessage() : DMessage(kMsgSelectionChange) {}
  int16_t start_slide = 0;
  int16_t start_block = 0;
  uint32_t start_offset = 0;
  int16_t end_slide = 0;
  int16_t end_block = 0;
  uint32_t end_offset = 0;
};

class DCursorChangeMessage : public DMessage {
 public:
  DCursorChangeMessage() : DMessage(kMsgCursorChange) {}
  uint32_t state = 0;  // 0 the caret leaves the place, 1 it is shown there
  int16_t slide = 0;
  int16_t block = 0;
  uint32_t offset = 0;
};

}  // namespace slides
