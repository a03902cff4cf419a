/*
 * Puts a data change message back to its member defaults, leaving its base untouched.
 */
#include "slides/app/ModelMessages.h"

namespace slides {

void DPowerPointDataChangeMessage::Reset() {
  slide = block = start = end = caret = redraw_end = kUnsetMessageWord;
  constant = 1;
  length_change = static_cast<int32_t>(kUnsetMessageWord);
  whole_replacement = 0;
}

}  // namespace slides
