// Text helpers shared by the module and process code: UTF-8 of names and arguments, name
// suffixes and the executables of processes.
#pragma once

#include <string>
#include <string_view>

#include "host/base/Types.h"

namespace host::modules {

// Plain UTF-8, backslashes kept; unpaired surrogates become U+FFFD.
std::string Utf8(std::u16string_view text);
// Drops a final suffix such as ".exe" or ".dll", matched without regard to ASCII case.
std::string_view DropSuffix(std::string_view name, std::string_view suffix);
// The host path of a process's executable (0: this one); empty when it cannot be read.
std::string ExecutableOf(int pid);

}  // namespace host::modules
