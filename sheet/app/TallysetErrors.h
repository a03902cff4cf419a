// The error display's table: the caption and text strings that report a result code.
#pragma once

#include <cstdint>

#include "host/windows/Windows.h"

namespace tallyset {

struct ErrorStrings {
  uint32_t caption;  // 0: the code is not shown
  uint32_t text;
};

// The strings of a code; codes the table does not hold, and the codes of no document and of a
// cancelled password prompt, give {0, 0}.
ErrorStrings ErrorStringsFor(uint32_t code);

// Shows the code's message box (stop icon, no owner) from the strings of the module; nothing
// when the code has no strings or they cannot be loaded. Whether a message was shown.
bool ShowError(HINSTANCE module, uint32_t code);

}  // namespace tallyset
