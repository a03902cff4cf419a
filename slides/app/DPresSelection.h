// The selection of a presentation model: an anchor and an active end, each a slide index, a
// text block index and a character offset.  Block 0x8000 is the notes text, 0x4000 the slide.
#pragma once

#include <cstdint>
#include <string>

#include "common/ResultCode.h"

class VFile;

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

// The copy of both models: empties the clipboard stream and writes the selected characters of
// the block's text (from the smaller offset to the larger) as UTF-16LE; a text shorter than the
// selection leaves the stream empty. copied says whether the characters were written.
QRESULT WriteSelectedText(VFile* clipboard, const std::u16string& text,
                          const DPresSelection& selection, bool* copied);

}  // namespace slides
