// What the module code needs of the process code.
#pragma once

#include "host/base/Types.h"

namespace host {

// The process id behind a process or thread handle, 0 for any other value.
int ProcessIdOf(HANDLE handle);

}  // namespace host
