#include "slides/app/DPresSelection.h"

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

}  // namespace slides
