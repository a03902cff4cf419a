// File handles over POSIX descriptors.
#include "host/files/HostFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host {

// Carries the reads, writes, seeks, truncation and flushes of one file handle to its POSIX
// descriptor and turns errno into the last error. Transfers start at the descriptor's own
// position, which Seek moves and SetEnd cuts the file at. Reading, writing, truncating and
// flushing first check the access given at construction. Close gives the descriptor up early and
// leaves -1, so the destructor closes it only when Close has not run.
HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool HostFile::Read(void* buffer, DWORD count, DWORD* read) {
  if (!CanRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  auto* out = static_cast<char*>(buffer);
  DWORD done = 0;
  // A short count is the end of the file, which is not an error.
  while (done < count) {
    // One read may deliver less than asked, so the loop adds up the pieces: 100 bytes wanted may
    // come as 60 and then 40. EINTR means a signal came before any data, and the call is repeated.
    ssize_t n = ::read(fd_, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *read = done;
      SetLastErrorFromErrno();
      return false;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  *read = done;
  return true;
}

bool HostFile::Write(const void* buffer, DWORD count, DWORD* written) {
  if (!CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const auto* in = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *written = done;
      SetLastErrorFromErrno();
      return false;
    }
    // Retrying a write that takes nothing could loop forever, so it ends as a full disk.
    if (n == 0) {
      *written = done;
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += static_cast<DWORD>(n);
  }
  *written = done;
  return true;
}

bool HostFile::Seek(LONGLONG distance, DWORD method, LONGLONG* position, LONGLONG limit) {
  LONGLONG base;
  switch (method) {
    case FILE_BEGIN:
      base = 0;
      break;
    case FILE_CURRENT:
      base = ::lseek(fd_, 0, SEEK_CUR);
      if (base < 0) {
        SetLastErrorFromErrno();
        return false;
      }
      break;
    case FILE_END:
      if (!Size(&base)) return false;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
  }
  LONGLONG target;
  // The sum is tested for overflow before it is compared. From position 100 a distance of -150
  // gives -50, which passes here and is refused below as a negative seek.
  if (__builtin_add_overflow(base, distance, &target) || target > limit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  off_t at = ::lseek(fd_, static_cast<off_t>(target), SEEK_SET);
  if (at < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  *position = at;
  return true;
}

bool HostFile::SetEnd() {
  if (!CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // The current position becomes the size: the file is cut there, or grows with zeros when the
  // position lies past its end.
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(fd_, at) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool HostFile::Size(LONGLONG* size) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  *size = st.st_size;
  return true;
}

bool HostFile::Flush() {
  if (!CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Devices and pipes have nothing to sync (EINVAL); that is not a failure of the flush.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool HostFile::Close() {
  int fd = fd_;
  fd_ = -1;
  // The descriptor is released even when close() reports an error, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace host
