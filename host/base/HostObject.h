// The objects behind the host layer's handles, and the table of live handles, so that
// a stale or foreign handle is refused with ERROR_INVALID_HANDLE instead of being followed.
#pragma once

#include "host/base/Types.h"

namespace host {

enum class ObjectKind { File, FindSearch, Process, Module, Resources, Other };

class HostObject {
 public:
  explicit HostObject(ObjectKind kind) : kind_(kind) {}
  virtual ~HostObject() = default;
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

  ObjectKind Kind() const { return kind_; }
  // Releases what the object holds; false (with the last error set) when that failed.
  // The object is destroyed by CloseHandle whatever this returns.
  virtual bool Close() { return true; }

 private:
  ObjectKind kind_;
};

// Registers a new object and gives its handle; the table owns the object from then on.
HANDLE RegisterHandle(HostObject* object);
// The live object of a handle when it has the kind asked for, else null (last error 6).
HostObject* LookupHandle(HANDLE handle, ObjectKind kind);
template <class T>
T* Lookup(HANDLE handle, ObjectKind kind) {
  return static_cast<T*>(LookupHandle(handle, kind));
}

// Maps an errno value to the platform's error number.
DWORD ErrorFromErrno(int err);
// Sets the last error from errno and returns it.
DWORD SetLastErrorFromErrno();

}  // namespace host
