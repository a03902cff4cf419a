// Text and path helpers shared by the module and process code: UTF-16 and UTF-8, device and
// host paths, and the names of programs and libraries.
#pragma once

#include <string>
#include <string_view>

#include "host/base/Types.h"

namespace host::modules {

// Unpaired surrogates and bad UTF-8 become U+FFFD.
std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);
// "\a\b" is "/a/b" and back.
std::string ToNative(std::u16string_view device_path);
std::u16string ToDevice(const std::string& native_path);
// Drops a final suffix such as ".exe" or ".dll", matched without regard to ASCII case.
std::string_view DropSuffix(std::string_view name, std::string_view suffix);
// The host path of a process's executable (0: this one); empty when it cannot be read.
std::string ExecutableOf(int pid);

}  // namespace host::modules
