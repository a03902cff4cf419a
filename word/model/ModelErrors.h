// Result codes of the word-processor model family (module 0x03) used by the document store.
#pragma once
#include "common/ResultCode.h"

namespace word {

enum : QRESULT {
  modelErrNotInTable = 0x0737030E,      // an index or position not in a table
  modelErrTableTooDeep = 0x0737030F,    // a table nesting depth of 256 or more
  modelErrSelectionIndex = 0x07370311,  // a selection-list index out of range, or the list full
  modelErrUnknownMessage = 0x07370317,
  modelErrNoDirection = 0x07370319,     // selection iteration without a direction
  modelErrIterationEnd = 0x0737031A,    // selection iteration past the end
  modelErrNoBookmark = 0x07370333,      // no bookmark (or string) of that name
  modelErrOutOfMemory = 0x073703FD,
  modelErrOffset = 0x073703FE,          // an offset outside a stream of the document store
  modelErrBadData = 0x073703FF,         // a table or journal whose bytes do not hold together
};

// The platform binding's code for a null file or name.
constexpr QRESULT kPlatformErrNoObject = 0x07371A01;
constexpr QRESULT kPlatformErrNullArgument = 0x07371A02;

// Not set: a position, index or pending shift.
constexpr uint32_t kNone = 0x7FFE7FFE;
// Not set yet: a value not computed, or the device's own value.
constexpr uint32_t kNotSet = 0x7FFF7FFF;

}  // namespace word
