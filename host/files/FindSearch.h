// The object behind a search handle: the matching names of one folder, taken when the
// search starts and sorted, handed out one by one.
#pragma once

#include <string>
#include <vector>

#include "host/base/HostObject.h"
#include "host/files/Files.h"

namespace host {

class FindSearch : public HostObject {
 public:
  // Lists the folder; false with the last error when it cannot be read.
  bool Start(const std::string& folder, const std::u16string& mask);
  // The next entry that still exists; false with ERROR_NO_MORE_FILES at the end.
  bool Next(WIN32_FIND_DATAW* data);

  FindSearch() : HostObject(ObjectKind::FindSearch) {}

  // "*" any run of characters, "?" one character (a surrogate pair is one), all else
  // literal and case-sensitive.  A mask ending in ".*" also matches the name without an
  // extension, so that "*.*" is every name, as the device's searches have it.
  static bool Matches(const std::u16string& mask, const std::u16string& name);

 private:
  struct Entry {
    std::string native;
    std::u16string name;
  };
  std::string folder_;
  std::vector<Entry> entries_;
  size_t next_ = 0;
};

// 100-nanosecond intervals since 1601-01-01 UTC; times before then are 0.
FILETIME FileTimeFromUnix(LONGLONG seconds, long nanoseconds);
// The device's attributes of a host file: directory, read-only (no write permission bit),
// archive for a regular file, normal for anything else.
DWORD AttributesFromMode(unsigned mode);

}  // namespace host
