// Files and folders of the device over POSIX calls: opening with share modes, transfers,
// attributes, copying and moving, searches, temporary names and free space.
#include "host/files/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/files/FindSearch.h"
#include "host/files/HostFile.h"
#include "host/files/PathMapping.h"

namespace {

using host::ErrorFromErrno;
using host::MissingPathError;
using host::SetLastErrorFromErrno;

bool IsReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

// The device path as a host path; ERROR_INVALID_NAME for a null or malformed one, and
// ERROR_PATH_NOT_FOUND for an empty one.
bool NativeOrFail(LPCWSTR path, std::string* native) {
  if (!host::ToNativePath(path, native)) {
    SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_NAME);
    return false;
  }
  if (native->empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

// The error of a failed call on a path: ENOENT tells a missing file from a missing folder.
DWORD PathError(int err, const std::string& native) {
  if (err == ENOENT) return MissingPathError(native);
  if (err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  return ErrorFromErrno(err);
}

void FailPath(int err, const std::string& native) { SetLastError(PathError(err, native)); }

// Share modes become flock() locks on the open file description, which hold against other
// descriptors of this process and against other processes alike:
//   share mode 0 (nobody else may open it)   -> LOCK_EX | LOCK_NB
//   any sharing (FILE_SHARE_READ / _WRITE)   -> LOCK_SH | LOCK_NB
// so an exclusive open fails while any handle is open, and any open fails while an
// exclusive one is.  Sharing flags are not told apart further: two handles that both share
// are allowed whatever their access.  A refused lock is ERROR_SHARING_VIOLATION.  A file
// system without flock() support leaves the file unlocked rather than unusable.
bool LockForShare(int fd, DWORD share) {
  int op = (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd, op) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
    break;
  }
  return true;
}

// True when some handle holds the file open: a fresh descriptor cannot lock it exclusively.
bool HeldOpen(const std::string& native) {
  int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Opens the host file for CreateFileW: O_EXCL first, so that "it existed" is known without
// a race, and never O_TRUNC, so that nothing is cut before the lock is held.
int OpenForDisposition(const std::string& native, int flags, DWORD creation, bool* existed) {
  constexpr mode_t kMode = 0666;
  *existed = false;
  bool may_create = creation == CREATE_NEW || creation == CREATE_ALWAYS || creation == OPEN_ALWAYS;
  if (!may_create) {
    *existed = true;
    return ::open(native.c_str(), flags);
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = ::open(native.c_str(), flags | O_CREAT | O_EXCL, kMode);
    if (fd >= 0 || errno != EEXIST || creation == CREATE_NEW) return fd;
    fd = ::open(native.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) {
      *existed = true;
      return fd;
    }
    // Deleted between the two calls: try creating it again.
  }
  errno = EAGAIN;
  return -1;
}

// Copies every byte of one descriptor to another; false with errno set.
bool CopyBytes(int from, int to) {
  std::vector<char> block(1 << 16);
  for (;;) {
    ssize_t n = ::read(from, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, block.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (w == 0) {
        errno = ENOSPC;
        return false;
      }
      done += w;
    }
  }
}

// CopyFileW on host paths.  The bytes go to a hidden file beside the target, which is
// renamed into place only when complete: a failed copy leaves no partial target and an
// existing target as it was.
bool CopyNative(const std::string& from, const std::string& to, bool fail_if_exists) {
  int src = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (src < 0) {
    FailPath(errno, from);
    return false;
  }
  struct stat st;
  if (::fstat(src, &st) != 0) {
    SetLastErrorFromErrno();
    ::close(src);
    return false;
  }
  // Only regular files are copied: a folder, a FIFO or a device (endless /dev/zero) is not.
  if (!S_ISREG(st.st_mode)) {
    ::close(src);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // The source is read with read sharing, as its own open would be.
  if (!LockForShare(src, FILE_SHARE_READ)) {
    ::close(src);
    return false;
  }
  ::fcntl(src, F_SETFL, ::fcntl(src, F_GETFL) & ~O_NONBLOCK);

  struct stat target_st;
  if (::stat(to.c_str(), &target_st) == 0) {
    DWORD error = ERROR_SUCCESS;
    if (fail_if_exists) {
      error = ERROR_FILE_EXISTS;
    } else if (!S_ISREG(target_st.st_mode) || IsReadOnlyMode(target_st.st_mode)) {
      // Only a regular file is replaced: never a folder or a device node.
      error = ERROR_ACCESS_DENIED;
    } else if (HeldOpen(to)) {
      error = ERROR_SHARING_VIOLATION;
    }
    if (error != ERROR_SUCCESS) {
      ::close(src);
      SetLastError(error);
      return false;
    }
  }

  std::string folder = host::ParentFolder(to);
  std::string temp = (folder == "/" ? "" : folder) + "/.qrn-copy-XXXXXX";
  // The copy is made in a file without a name where the file system has them, and takes its
  // temporary name only when whole, so that a process killed while copying leaves nothing.
  // (Its name is given through /proc, without which the named way is taken.)
  int dst = ::access("/proc/self/fd", X_OK) == 0
                ? ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                : -1;
  const bool unnamed = dst >= 0;
  if (!unnamed) dst = ::mkostemp(temp.data(), O_CLOEXEC);
  if (dst < 0) {
    FailPath(errno, to);
    ::close(src);
    return false;
  }
  bool ok = CopyBytes(src, dst) && ::fchmod(dst, st.st_mode & 0777) == 0;
  int err = errno;
  if (ok && unnamed) {
    ok = false;
    const std::string self = "/proc/self/fd/" + std::to_string(dst);
    for (int attempt = 0; attempt < 16 && !ok; ++attempt) {
      temp = (folder == "/" ? "" : folder) + "/.qrn-copy-XXXXXX";
      int probe = ::mkostemp(temp.data(), O_CLOEXEC);
      if (probe < 0) {
        err = errno;
        break;
      }
      ::close(probe);
      ::unlink(temp.c_str());
      ok = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
      err = errno;
      if (!ok && err != EEXIST) break;
    }
    // A name that another file took meanwhile is not ours to remove.
    if (!ok) temp.clear();
  }
  if (::close(dst) != 0 && ok) {
    ok = false;
    err = errno;
  }
  ::close(src);
  if (ok) {
    if (fail_if_exists) {
      // A target made meanwhile is not replaced either.
      ok = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
      if (!ok && (errno == EINVAL || errno == ENOSYS)) {
        ok = ::link(temp.c_str(), to.c_str()) == 0;
      }
    } else {
      ok = ::rename(temp.c_str(), to.c_str()) == 0;
    }
    err = errno;
  }
  if (!temp.empty()) ::unlink(temp.c_str());
  if (!ok) {
    SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : PathError(err, to));
    return false;
  }
  return true;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* /*security*/, DWORD creation,
                   DWORD flags_and_attributes, HANDLE /*template_file*/) {
  std::string native;
  if (!NativeOrFail(path, &native)) return INVALID_HANDLE_VALUE;
  if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING ||
      (creation == TRUNCATE_EXISTING && (access & GENERIC_WRITE) == 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  bool truncate = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
  bool write = (access & GENERIC_WRITE) != 0 || truncate;
  bool read = (access & GENERIC_READ) != 0 || !write;
  // O_NONBLOCK keeps the open of a FIFO from hanging; it is cleared again below.
  int flags = (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;

  bool existed = false;
  int fd = OpenForDisposition(native, flags, creation, &existed);
  if (fd < 0) {
    int err = errno;
    SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : PathError(err, native));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  DWORD error = ERROR_SUCCESS;
  if (::fstat(fd, &st) != 0) {
    error = ErrorFromErrno(errno);
  } else if (S_ISDIR(st.st_mode)) {
    error = ERROR_ACCESS_DENIED;
  } else if (existed && write && IsReadOnlyMode(st.st_mode)) {
    // Root may write anything; the read-only attribute is enforced here for everyone.
    error = ERROR_ACCESS_DENIED;
  } else if (!LockForShare(fd, share)) {
    error = ERROR_SHARING_VIOLATION;
  } else if (truncate && existed && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    error = ErrorFromErrno(errno);
  }
  if (error != ERROR_SUCCESS) {
    ::close(fd);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!existed && (flags_and_attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::fchmod(fd, st.st_mode & 07777 & ~0222);
  }
  // Opening or replacing an existing file succeeds and says so, as the platform does.
  bool says_existed = existed && (creation == OPEN_ALWAYS || creation == CREATE_ALWAYS);
  SetLastError(says_existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return host::RegisterHandle(new host::HostFile(fd, access));
}

namespace {

// ReadFile and WriteFile: checks the handle and arguments, then runs the transfer.
template <class Transfer>
BOOL TransferFile(HANDLE file, const void* buffer, DWORD count, LPDWORD done_out,
                  void* overlapped, Transfer transfer) {
  DWORD done = 0;
  if (done_out != nullptr) *done_out = 0;
  auto* object = host::Lookup<host::HostFile>(file, host::ObjectKind::File);
  if (object == nullptr) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool ok = transfer(object, &done);
  if (done_out != nullptr) *done_out = done;
  return ok ? TRUE : FALSE;
}

}  // namespace

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, LPDWORD read, void* overlapped) {
  return TransferFile(file, buffer, count, read, overlapped,
                      [&](host::HostFile* f, DWORD* done) { return f->Read(buffer, count, done); });
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, LPDWORD written, void* overlapped) {
  return TransferFile(
      file, buffer, count, written, overlapped,
      [&](host::HostFile* f, DWORD* done) { return f->Write(buffer, count, done); });
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG high, DWORD method) {
  auto* object = host::Lookup<host::HostFile>(file, host::ObjectKind::File);
  if (object == nullptr) return INVALID_SET_FILE_POINTER;
  LONGLONG move = high == nullptr
                      ? static_cast<LONGLONG>(distance)
                      : static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*high))
                                               << 32) |
                                              static_cast<DWORD>(distance));
  LONGLONG position = 0;
  // Without a high part the new position must fit in 32 bits.
  LONGLONG limit = high == nullptr ? static_cast<LONGLONG>(0xFFFFFFFFu) : INT64_MAX;
  if (!object->Seek(move, method, &position, limit)) return INVALID_SET_FILE_POINTER;
  if (high != nullptr) *high = static_cast<LONG>(static_cast<ULONGLONG>(position) >> 32);
  // A position whose low part is all ones is told from a failure by the last error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE file) {
  auto* object = host::Lookup<host::HostFile>(file, host::ObjectKind::File);
  return object != nullptr && object->SetEnd() ? TRUE : FALSE;
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
  auto* object = host::Lookup<host::HostFile>(file, host::ObjectKind::File);
  LONGLONG size = 0;
  if (object == nullptr || !object->Size(&size)) return INVALID_FILE_SIZE;
  if (high != nullptr) *high = static_cast<DWORD>(static_cast<ULONGLONG>(size) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE file) {
  auto* object = host::Lookup<host::HostFile>(file, host::ObjectKind::File);
  return object != nullptr && object->Flush() ? TRUE : FALSE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string native;
  if (!NativeOrFail(path, &native)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) {
    FailPath(errno, native);
    return INVALID_FILE_ATTRIBUTES;
  }
  return host::AttributesFromMode(st.st_mode);
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  std::string native;
  if (!NativeOrFail(path, &native)) return FALSE;
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) {
    FailPath(errno, native);
    return FALSE;
  }
  mode_t mode = st.st_mode & 07777;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    mode &= ~0222;
  } else if (IsReadOnlyMode(mode)) {
    mode |= S_IWUSR;
  }
  if (mode != (st.st_mode & 07777) && ::chmod(native.c_str(), mode) != 0) {
    FailPath(errno, native);
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  std::string native;
  if (!NativeOrFail(path, &native)) return FALSE;
  struct stat st;
  if (::lstat(native.c_str(), &st) != 0) {
    FailPath(errno, native);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (S_ISREG(st.st_mode) && HeldOpen(native)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (::unlink(native.c_str()) != 0) {
    FailPath(errno, native);
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR target) {
  std::string from, to;
  if (!NativeOrFail(existing, &from) || !NativeOrFail(target, &to)) return FALSE;
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) {
    FailPath(errno, from);
    return FALSE;
  }
  // An open file stays where it is, as the platform keeps it.
  if (S_ISREG(st.st_mode) && HeldOpen(from)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  // RENAME_NOREPLACE: an existing target is never replaced, with no window between the check
  // and the move.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return TRUE;
  }
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system or kernel without RENAME_NOREPLACE.
    struct stat target_st;
    if (::lstat(to.c_str(), &target_st) == 0) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return TRUE;
    err = errno;
  }
  if (err == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (err == EXDEV) {
    // Another file system: copy, then delete the original; when that cannot be deleted the
    // copy is removed again, so the file is in exactly one place.
    if (S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_NOT_SAME_DEVICE);
      return FALSE;
    }
    if (!CopyNative(from, to, true)) {
      if (GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (::unlink(from.c_str()) != 0) {
      DWORD error = PathError(errno, from);
      ::unlink(to.c_str());
      SetLastError(error);
      return FALSE;
    }
    return TRUE;
  }
  // The source was found above, so a missing name is the target's folder.
  SetLastError(PathError(err, to));
  return FALSE;
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL fail_if_exists) {
  std::string from, to;
  if (!NativeOrFail(existing, &from) || !NativeOrFail(target, &to)) return FALSE;
  return CopyNative(from, to, fail_if_exists != FALSE) ? TRUE : FALSE;
}

BOOL CreateHardLinkW(LPCWSTR new_name, LPCWSTR existing, void* /*security*/) {
  std::string from, to;
  if (!NativeOrFail(existing, &from) || !NativeOrFail(new_name, &to)) return FALSE;
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) {
    FailPath(errno, from);
    return FALSE;
  }
  if (!S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::link(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    SetLastError(err == EEXIST ? ERROR_ALREADY_EXISTS : PathError(err, to));
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, void* /*security*/) {
  std::string native;
  if (!NativeOrFail(path, &native)) return FALSE;
  if (::mkdir(native.c_str(), 0777) != 0) {
    int err = errno;
    SetLastError(err == EEXIST   ? ERROR_ALREADY_EXISTS
                 : err == ENOENT ? ERROR_PATH_NOT_FOUND
                                 : PathError(err, native));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  std::string native;
  if (!NativeOrFail(path, &native)) return FALSE;
  if (::rmdir(native.c_str()) != 0) {
    int err = errno;
    struct stat st;
    if (err == ENOTEMPTY || err == EEXIST) {
      SetLastError(ERROR_DIR_NOT_EMPTY);
    } else if (err == ENOTDIR && ::stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
    } else {
      FailPath(err, native);
    }
    return FALSE;
  }
  return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  std::u16string device;
  if (pattern != nullptr) device = pattern;
  if (pattern == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  size_t sep = device.find_last_of(u"\\/");
  std::u16string mask = sep == std::u16string::npos ? device : device.substr(sep + 1);
  std::u16string folder = sep == std::u16string::npos ? u"." : device.substr(0, sep);
  if (sep == 0) folder = u"\\";
  std::string native_folder;
  if (!NativeOrFail(folder.c_str(), &native_folder)) return INVALID_HANDLE_VALUE;
  if (mask.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto* search = new host::FindSearch();
  if (!search->Start(native_folder, mask)) {
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  if (!search->Next(data)) {
    delete search;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return host::RegisterHandle(search);
}

BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data) {
  auto* object = host::Lookup<host::FindSearch>(search, host::ObjectKind::FindSearch);
  if (object == nullptr) return FALSE;
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return object->Next(data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE search) {
  if (host::Lookup<host::FindSearch>(search, host::ObjectKind::FindSearch) == nullptr) {
    return FALSE;
  }
  return CloseHandle(search);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  std::u16string device;
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir == nullptr || *tmpdir == 0 || !host::ToDevicePath(tmpdir, &device)) {
    device = u"\\tmp";
  }
  if (device.back() != u'\\') device.push_back(u'\\');
  auto length = static_cast<DWORD>(device.size());
  if (buffer == nullptr || size <= length) return length + 1;
  std::copy(device.begin(), device.end(), buffer);
  buffer[length] = 0;
  return length;
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR temp_name) {
  if (path == nullptr || temp_name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string base = path;
  if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base.push_back(u'\\');
  for (int i = 0; prefix != nullptr && i < 3 && prefix[i] != 0; ++i) base.push_back(prefix[i]);
  // The whole name, hex digits and ".tmp" included, must fit in MAX_PATH.
  if (base.size() + 8 >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  auto make_name = [&](UINT number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", number & 0xFFFFu);
    std::u16string name = base;
    for (const char* d = digits; *d != 0; ++d) name.push_back(static_cast<char16_t>(*d));
    name += u".tmp";
    return name;
  };
  if (unique != 0) {
    std::u16string name = make_name(unique);
    std::copy(name.begin(), name.end(), temp_name);
    temp_name[name.size()] = 0;
    return unique;
  }
  static std::atomic<UINT> counter{0};
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  UINT number = static_cast<UINT>(now.tv_nsec ^ (now.tv_sec << 8) ^ (::getpid() << 4)) +
                counter.fetch_add(1) * 7919u;
  for (UINT tries = 0; tries < 0xFFFF; ++tries, ++number) {
    number &= 0xFFFFu;
    if (number == 0) number = 1;
    std::u16string name = make_name(number);
    std::string native;
    if (!NativeOrFail(name.c_str(), &native)) return 0;
    // 0600: a name in a shared temporary folder is not for other users to read.
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      std::copy(name.begin(), name.end(), temp_name);
      temp_name[name.size()] = 0;
      return number;
    }
    if (errno != EEXIST) {
      int err = errno;
      SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(err));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER free_to_caller,
                         PULARGE_INTEGER total, PULARGE_INTEGER total_free) {
  std::string native = ".";
  if (directory != nullptr && !NativeOrFail(directory, &native)) return FALSE;
  struct statvfs fs;
  if (::statvfs(native.c_str(), &fs) != 0) {
    DWORD error = PathError(errno, native);
    SetLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    return FALSE;
  }
  ULONGLONG unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  if (free_to_caller != nullptr) free_to_caller->QuadPart = fs.f_bavail * unit;
  if (total != nullptr) total->QuadPart = fs.f_blocks * unit;
  if (total_free != nullptr) total_free->QuadPart = fs.f_bfree * unit;
  return TRUE;
}
