/*
 * Resets and tests a two-ended selection and copies the text it spans to a clipboard stream. Clear
 * writes the unset patterns into all six fields, and IsSet needs each field to differ from its
 * pattern, so a partly filled selection counts as unset.
 */
#include "slides/app/DPresSelection.h"

#include <algorithm>
#include <vector>

#include "common/VFile.h"

namespace slides {

void DPresSelection::Clear() {
  anchor_slide = active_slide = kUnsetSelectionIndex;
  anchor_block = active_block = kUnsetSelectionIndex;
  anchor_offset = active_offset = kUnsetSelectionOffset;
}

bool DPresSelection::IsSet() const {
  return anchor_slide != kUnsetSelectionIndex && anchor_block != kUnsetSelectionIndex &&
         anchor_offset != kUnsetSelectionOffset && active_slide != kUnsetSelectionIndex &&
         active_block != kUnsetSelectionIndex && active_offset != kUnsetSelectionOffset;
}

QRESULT WriteSelectedText(VFile* clipboard, const std::u16string& text,
                          const DPresSelection& selection, bool* copied) {
  *copied = false;
  // The active end may lie before the anchor: anchor 9 and active 4 give 4 to 9, five characters
  // or ten bytes.
  const uint32_t start = uint32_t(std::min(selection.anchor_offset, selection.active_offset));
  const uint32_t end = uint32_t(std::max(selection.anchor_offset, selection.active_offset));
  QRESULT rc = clipboard->TruncateTo(0);
  if (rc == kOk) rc = clipboard->SeekTo(0);
  if (rc != kOk || text.size() < end) return rc;
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(end - start) * 2);
  for (uint32_t i = start; i < end; ++i) {
    // Low byte first, whatever the processor's byte order.
    bytes.push_back(uint8_t(text[i]));
    bytes.push_back(uint8_t(text[i] >> 8));
  }
  uint32_t written = 0;
  rc = clipboard->Write(uint32_t(bytes.size()), bytes.data(), &written);
  *copied = rc == kOk;
  return rc;
}

}  // namespace slides
