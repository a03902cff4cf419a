// The device's own folders that a Linux host lacks: "\windows" is the program folder's
// device/windows (which the build fills with the files the programs look for there), unless
// the host has a /windows of its own.
#include <strings.h>
#include <sys/stat.h>

#include "host/files/PathMapping.h"
#include "host/modules/Modules.h"

namespace host {

void MapDeviceFolders(std::string* native) {
  constexpr size_t kLength = 8;  // "/windows"
  if (native->size() < kLength || (*native)[0] != '/' ||
      ::strncasecmp(native->c_str() + 1, "windows", 7) != 0 ||
      (native->size() > kLength && (*native)[kLength] != '/')) {
    return;
  }
  struct stat info;
  if (::stat(native->substr(0, kLength).c_str(), &info) == 0) return;  // the host's own
  *native = ProgramFolder() + "/device/windows" + native->substr(kLength);
}

}  // namespace host
