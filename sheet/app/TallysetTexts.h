// The localized texts and separators the engine reads: one calc_locale block filled at start-up
// from the resource module and the user's locale settings, freed at exit.
#pragma once

#include <cstdint>

#include "host/windows/Windows.h"
#include "sheet/engine/host_services.h"

namespace tallyset {

// Every text a new 64-character buffer of the module's string (cut to 63 characters; a string
// the module lacks is empty): weekday, month and sheet names from 54 to 108 in the block's
// order, function names from 500, error texts from 109, TRUE and FALSE (116, 117); then the
// separators, the date order and the clock of the user's locale. 0x7370001 when a buffer
// cannot be had (what was loaded stays for FreeUiStrings).
uint32_t LoadUiStrings(sheet::calc_locale* block, HINSTANCE module);
void FreeUiStrings(sheet::calc_locale* block);

}  // namespace tallyset
