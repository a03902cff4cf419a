// The object behind a file handle: an open descriptor, the access it was opened with, and
// the flock() lock that carries its share mode.
#pragma once

#include <cstdint>

#include "host/base/HostObject.h"
#include "host/files/Files.h"

namespace host {

class HostFile : public HostObject {
 public:
  HostFile(int fd, DWORD access) : HostObject(ObjectKind::File), fd_(fd), access_(access) {}
  ~HostFile() override;

  bool CanRead() const { return (access_ & GENERIC_READ) != 0; }
  bool CanWrite() const { return (access_ & GENERIC_WRITE) != 0; }

  // Each sets the last error and returns false on failure.
  bool Read(void* buffer, DWORD count, DWORD* read);
  bool Write(const void* buffer, DWORD count, DWORD* written);
  // Moves to base(method) + distance.  A negative target (ERROR_NEGATIVE_SEEK) or one past
  // limit (ERROR_INVALID_PARAMETER) leaves the position unchanged.
  bool Seek(LONGLONG distance, DWORD method, LONGLONG* position,
            LONGLONG limit = INT64_MAX);
  bool SetEnd();
  bool Size(LONGLONG* size);
  bool Flush();
  bool Close() override;

 private:
  int fd_;
  DWORD access_;
};

}  // namespace host
