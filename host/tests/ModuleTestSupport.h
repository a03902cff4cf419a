// Shared by the module and process tests: the build's program folder and text helpers.
#pragma once

#include <stdlib.h>

#include <string>

// The tests run outside the program folder: point the host at the build's one.
inline void UseBuildProgramFolder() { setenv("PENWICK_PROGRAM_DIR", QRN_PROGRAM_DIR, 0); }

// ASCII host text as device text, slashes turned to backslashes.
inline std::u16string DeviceText(const std::string& text) {
  std::u16string out(text.begin(), text.end());
  for (char16_t& c : out) {
    if (c == u'/') c = u'\\';
  }
  return out;
}

// ASCII host text as it stands, for the arguments of a Linux program.
inline std::u16string HostText(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

inline std::u16string DeviceProgramFolder() {
  return DeviceText(getenv("PENWICK_PROGRAM_DIR"));
}
