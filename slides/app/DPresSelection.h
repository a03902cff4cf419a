// The selection of a presentation model: an anchor and an active end, each a slide index, a
// text block index and a character offset.  Block 0x8000 is the notes text, 0x4000 the slide.
#pragma once

#include <cstdint>

namespace slides {

constexpr int16_t kUnsetSelectionIndex = 32766;
constexpr int32_t kUnsetSelectionOffset = 0x7FFE7FFE;
constexpr int16_t kNotesTextBlock = static_cast<int16_t>(0x8000);
constexpr int16_t kWholeSlideBlock = 0x4000;

struct DPresSelection {
  int16_t anchor_slide;
  int16_t anchor_block;
  int32_t anchor_offset;
  int16_t active_slide;
  int16_t active_block;
  int32_t active_offset;

  void Clear();
  bool IsSet() const;
  // Whether the active end equals the anchor (a caret).
  bool IsEmpty() const { return IsCaret(); }
  bool IsCaret() const {
    return anchor_slide == active_slide && anchor_block == active_block &&
           anchor_offset == active_offset;
  }
};

static_assert(sizeof(DPresSelection) == 16, "the selection is copied by value as 16 bytes");

}  // namespace slides
