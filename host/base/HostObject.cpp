// Handle table and last error of the host layer.
#include "host/base/HostObject.h"

#include <cerrno>
#include <mutex>
#include <unordered_set>

namespace host {
namespace {

// Keeps the set of live objects behind the handles and a last error for each thread. A handle is
// the object's address, but it is only compared with the set until it is found there.
// RegisterHandle adds an object, LookupHandle checks it and CloseHandle removes and destroys it.
std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_set<HostObject*>& Table() {
  // Never deleted, so handles can still be looked up or closed while static objects are being
  // destroyed at exit.
  static auto* table = new std::unordered_set<HostObject*>();
  return *table;
}

thread_local DWORD t_last_error = ERROR_SUCCESS;

}  // namespace

HANDLE RegisterHandle(HostObject* object) {
  std::lock_guard<std::mutex> guard(TableLock());
  Table().insert(object);
  return static_cast<HANDLE>(object);
}

HostObject* LookupHandle(HANDLE handle, ObjectKind kind) {
  auto* object = static_cast<HostObject*>(handle);
  {
    std::lock_guard<std::mutex> guard(TableLock());
    // Membership is tested first, because Kind() may only be called on a live object. The lock
    // covers just this check: the caller must not let the handle be closed while it uses the
    // pointer.
    if (Table().count(object) != 0 && object->Kind() == kind) return object;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EROFS: return ERROR_WRITE_PROTECT;
    // A non-blocking flock that finds the file locked reports EWOULDBLOCK, hence the sharing
    // violation.
    case EWOULDBLOCK:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EIO: return ERROR_IO_DEVICE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
  }
}

DWORD SetLastErrorFromErrno() {
  // Call this straight after the failing call, before anything else can change errno.
  DWORD error = ErrorFromErrno(errno);
  SetLastError(error);
  return error;
}

}  // namespace host

DWORD GetLastError() { return host::t_last_error; }

void SetLastError(DWORD error) { host::t_last_error = error; }

BOOL CloseHandle(HANDLE handle) {
  auto* object = static_cast<host::HostObject*>(handle);
  {
    std::lock_guard<std::mutex> guard(host::TableLock());
    // Erasing under the lock lets just one of two competing closers go on to the delete. Close()
    // runs after the lock is released, so it may use the table itself.
    if (host::Table().erase(object) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  bool ok = object->Close();
  // Saved before the delete, since a destructor may change the last error.
  DWORD error = GetLastError();
  delete object;
  if (!ok) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
