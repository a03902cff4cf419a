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
// cancelled password prompt, give {0, 0}. A refused entry's parse-error kind 1 to 12 names its
// own text; any other kind the general message with the code.
ErrorStrings ErrorStringsFor(uint32_t code, uint32_t parse_kind = 0);

// Shows the code's message box (stop icon) from the strings of the module; nothing when the
// code has no strings or they cannot be loaded. Whether a message was shown. An owner gets the
// activation back when the box closes.
bool ShowError(HINSTANCE module, uint32_t code, uint32_t parse_kind = 0, HWND owner = nullptr);

}  // namespace tallyset
