// The names of result codes that the presentation program's error box shows: the symbolic
// name of a known code, a family title and number for an unknown code of a known family, or
// the number of a system error.
#pragma once

#include <cstddef>

#include "common/ResultCode.h"

namespace slides {

// Room for the longest text, terminator included.
constexpr size_t kErrorNameTextSize = 64;

// The program's own families (platform binding, resources, views, models), else the base.
void ErrorNameText(char* buffer, QRESULT code);
// Code 0, the families of the shared code and every code outside the suite's range.
void ErrorNameTextBase(char* buffer, QRESULT code);

}  // namespace slides
