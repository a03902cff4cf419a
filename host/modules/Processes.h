// What the module code needs of the process code.
#pragma once

#include <string>

#include "host/base/Types.h"

namespace host {

// The host path of the program behind a process or thread handle, as it was started;
// false for any other value.
bool ProgramOfProcess(HANDLE handle, std::string* program);

}  // namespace host
