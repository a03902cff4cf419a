// The registry calls: argument checks, the table of open key handles, and the platform's
// buffer and size rules, over the SQLite database of RegistryDatabase.
#include "host/registry/Registry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/registry/RegistryDatabase.h"

namespace {

using host::RegistryDatabase;

// The platform's limits on name lengths, in characters.
constexpr size_t kMaxKeyNameLength = 255;
// The limit covers the whole value name, since a backslash does not divide value names; the key
// limit above applies to one level of a path.
constexpr size_t kMaxValueNameLength = 16383;

// A row id means something only in its own database, so the two travel together. The shared
// pointer keeps that connection alive for the handle even after RegistryDatabase::Current has
// moved on to another path.
struct OpenKey {
  std::shared_ptr<RegistryDatabase> db;
  int64_t id;
};

// Handles are numbers never given twice, so that a closed handle cannot name another key.
struct HandleTable {
  // Guards both fields below. It is held for table access only, never across a database call, so a
  // slow query does not block other handles.
  std::mutex lock;
  std::unordered_map<uintptr_t, OpenKey> keys;
  // Handles start above zero, so none equals the null that OpenOrCreate stores on failure.
  uintptr_t next = 0x10000;
};

// The table is never freed, so registry calls made while static objects are being destroyed still
// find it.
HandleTable& Handles() {
  static auto* table = new HandleTable();
  return *table;
}

// Returns 0 for anything but a root. Resolve and RegCloseKey rely on this, so no root's row may
// have id 0.
int64_t RootId(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return host::kRootClasses;
  if (key == HKEY_CURRENT_USER) return host::kRootCurrentUser;
  if (key == HKEY_LOCAL_MACHINE) return host::kRootLocalMachine;
  return 0;
}

// The database and row of a handle: a root of the current database or an open key.
LONG Resolve(HKEY key, OpenKey* out) {
  if (int64_t root = RootId(key)) {
    LONG error = ERROR_SUCCESS;
    // A root is looked up in the current database at each call, so it follows a change of the
    // configured path, while an open handle stays with the database it was opened in. On failure
    // db is null, so callers check the error first.
    out->db = RegistryDatabase::Current(&error);
    out->id = root;
    return error;
  }
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  // The entry is copied out under the lock. The copy shares ownership of the connection, so a
  // RegCloseKey on another thread cannot destroy it in the middle of a call.
  auto it = table.keys.find(reinterpret_cast<uintptr_t>(key));
  if (it == table.keys.end()) return ERROR_INVALID_HANDLE;
  *out = it->second;
  return ERROR_SUCCESS;
}

HKEY NewHandle(const OpenKey& key) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  uintptr_t value = table.next;
  table.next += 4;
  table.keys.emplace(value, key);
  return reinterpret_cast<HKEY>(value);
}

size_t Length(LPCWSTR text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Checks a sub-key path "a\b\c": an empty level or one longer than the platform allows is
// ERROR_INVALID_PARAMETER.  Null and "" are the empty path.
LONG CheckPath(LPCWSTR path, std::u16string_view* out) {
  *out = path != nullptr ? std::u16string_view(path, Length(path)) : std::u16string_view();
  // The empty path must leave here, because the loop would refuse it as an empty level.
  if (out->empty()) return ERROR_SUCCESS;
  size_t start = 0;
  while (true) {
    const size_t slash = out->find(u'\\', start);
    const size_t end = slash == std::u16string_view::npos ? out->size() : slash;
    // For "a\b" the levels are [0,1) and [2,3), and both pass. For "a\" the second level starts
    // and ends at 2, so a trailing backslash is refused, as are a leading and a doubled one.
    if (end == start || end - start > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    if (slash == std::u16string_view::npos) return ERROR_SUCCESS;
    start = slash + 1;
  }
}

// The result is a view into the caller's text, not a copy, and is valid only as long as that text.
LONG ValueName(LPCWSTR name, std::u16string_view* out) {
  *out = name != nullptr ? std::u16string_view(name, Length(name)) : std::u16string_view();
  return out->size() > kMaxValueNameLength ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The bytes of a string value with its terminator: an odd trailing byte is completed to a
// character, then zero characters are added until the text ends as its type requires
// (one for REG_SZ and REG_EXPAND_SZ, two for a non-empty REG_MULTI_SZ).
std::string Terminated(DWORD type, const BYTE* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() % 2 != 0) bytes.push_back('\0');
  // Tells whether the last given number of 16-bit units are all zero; data too short to hold them
  // does not count.
  auto ends_with_zero = [&](size_t units) {
    if (bytes.size() < units * 2) return false;
    for (size_t i = bytes.size() - units * 2; i < bytes.size(); ++i) {
      if (bytes[i] != '\0') return false;
    }
    return true;
  };
  // A REG_SZ "ab" of 4 bytes grows to 6. A REG_MULTI_SZ holding "a" and one zero (4 bytes) needs
  // two zeros at its end and also grows to 6, while an empty one gets a single zero character.
  size_t needed = (type == REG_MULTI_SZ && bytes.size() > 2) ? 2 : 1;
  while (!ends_with_zero(needed)) bytes.append(2, '\0');
  return bytes;
}

// Copies a name into a caller's buffer of *size characters (terminator included).
LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD size) {
  // "Run" needs 4 characters: with *size 3 the call fails and leaves buffer and size as they were;
  // with 4 it copies the name and sets *size to 3.
  if (name.size() + 1 > *size) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
  buffer[name.size()] = 0;
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// The platform's rule for a value's data: null data asks the size; too small a buffer gives
// ERROR_MORE_DATA with the size needed stored.
LONG CopyData(const std::string& value, LPBYTE data, LPDWORD size) {
  if (data == nullptr) {
    if (size != nullptr) *size = static_cast<DWORD>(value.size());
    return ERROR_SUCCESS;
  }
  // The caller's room is read before *size is overwritten with the size needed. Callers have
  // already refused data without a size, so size is not null here.
  DWORD room = *size;
  *size = static_cast<DWORD>(value.size());
  if (room < value.size()) return ERROR_MORE_DATA;
  std::memcpy(data, value.data(), value.size());
  return ERROR_SUCCESS;
}

// Keys have no class here: an empty one.
void StoreNoClass(LPWSTR key_class, LPDWORD class_size) {
  if (class_size == nullptr) return;
  // With a size of 0 there is no room even for the terminator, so the buffer is left alone.
  if (key_class != nullptr && *class_size > 0) key_class[0] = 0;
  *class_size = 0;
}

void StoreFileTime(int64_t value, LPFILETIME out) {
  if (out == nullptr) return;
  // Splits the 64-bit time into halves: 0x100000002 gives low 2 and high 1.
  out->dwLowDateTime = static_cast<DWORD>(value);
  out->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
}

LONG OpenOrCreate(HKEY key, LPCWSTR sub_key, bool create, PHKEY result, LPDWORD disposition) {
  // The result is cleared before anything else can fail, so an error from here on leaves a null
  // handle rather than an old one.
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey parent;
  LONG error = Resolve(key, &parent);
  if (error != ERROR_SUCCESS) return error;
  std::u16string_view path;
  if ((error = CheckPath(sub_key, &path)) != ERROR_SUCCESS) return error;
  // The new handle uses the parent's database, not the current one. With an empty path the row
  // found is the parent's own, which gives a second handle to the same key, to be closed
  // separately.
  OpenKey opened{parent.db, 0};
  bool created = false;
  error = parent.db->Resolve(parent.id, path, create, &opened.id, &created);
  if (error != ERROR_SUCCESS) return error;
  *result = NewHandle(opened);
  // One new level is enough to report a created key: "a\b" with only "a" present gives
  // REG_CREATED_NEW_KEY.
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM, LPVOID,
                     PHKEY result, LPDWORD disposition) {
  if (sub_key == nullptr) return ERROR_INVALID_PARAMETER;
  return OpenOrCreate(key, sub_key, true, result, disposition);
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM, PHKEY result) {
  return OpenOrCreate(key, sub_key, false, result, nullptr);
}

LONG RegCloseKey(HKEY key) {
  // Roots are not in the table, so closing one succeeds and does nothing.
  if (RootId(key) != 0) return ERROR_SUCCESS;
  HandleTable& table = Handles();
  // Declared before the guard, it is destroyed after it. If this was the last reference, the
  // SQLite connection closes with the table already unlocked.
  std::shared_ptr<RegistryDatabase> last;  // released outside the lock
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.keys.find(reinterpret_cast<uintptr_t>(key));
  if (it == table.keys.end()) return ERROR_INVALID_HANDLE;
  // Moved out first, as erasing the entry would otherwise drop the reference under the lock.
  last = std::move(it->second.db);
  table.keys.erase(it);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size) {
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  LONG error = Resolve(key, &open);
  if (error != ERROR_SUCCESS) return error;
  std::u16string_view value_name;
  if ((error = ValueName(name, &value_name)) != ERROR_SUCCESS) return error;
  DWORD stored_type = REG_NONE;
  std::string value;
  if ((error = open.db->GetValue(open.id, value_name, &stored_type, &value)) != ERROR_SUCCESS) {
    return error;
  }
  // The type is stored before the data is copied, so a caller gets it even when only asking the
  // size or when the buffer is too small.
  if (type != nullptr) *type = stored_type;
  return CopyData(value, data, size);
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  // Null data with size 0 is accepted and sets an empty value.
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  LONG error = Resolve(key, &open);
  if (error != ERROR_SUCCESS) return error;
  std::u16string_view value_name;
  if ((error = ValueName(name, &value_name)) != ERROR_SUCCESS) return error;
  // Other types are stored byte for byte; a REG_DWORD is not checked to be 4 bytes long.
  if (IsStringType(type)) {
    std::string bytes = Terminated(type, data, size);
    // The completed bytes are what SetValue compares with the stored value, so setting the same
    // unterminated string again writes nothing. They must live until the call returns, since it
    // binds them without copying.
    return open.db->SetValue(open.id, value_name, type,
                             reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  }
  return open.db->SetValue(open.id, value_name, type, data, size);
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  OpenKey open;
  LONG error = Resolve(key, &open);
  if (error != ERROR_SUCCESS) return error;
  std::u16string_view value_name;
  if ((error = ValueName(name, &value_name)) != ERROR_SUCCESS) return error;
  return open.db->DeleteValue(open.id, value_name);
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
  OpenKey parent;
  LONG error = Resolve(key, &parent);
  if (error != ERROR_SUCCESS) return error;
  // A root cannot be deleted, nor a key through itself.
  std::u16string_view path;
  if ((error = CheckPath(sub_key, &path)) != ERROR_SUCCESS) return error;
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  int64_t target = 0;
  // The lookup and the deletion are separate transactions. DeleteKey checks the row again, so a
  // key deleted in between gives ERROR_KEY_DELETED. Handles open on the deleted keys stay in the
  // table until closed.
  if ((error = parent.db->Resolve(parent.id, path, false, &target, nullptr)) != ERROR_SUCCESS) {
    return error;
  }
  return parent.db->DeleteKey(target);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                   LPWSTR key_class, LPDWORD class_size, LPFILETIME last_write) {
  if (name == nullptr || name_size == nullptr || reserved != nullptr ||
      (key_class != nullptr && class_size == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  OpenKey open;
  LONG error = Resolve(key, &open);
  if (error != ERROR_SUCCESS) return error;
  std::u16string sub_key;
  int64_t written = 0;
  // The index is counted afresh at each call. After deleting the first of a, b, c, index 1 is c
  // and b is skipped, so a loop that deletes should keep asking for index 0.
  if ((error = open.db->EnumKey(open.id, index, &sub_key, &written)) != ERROR_SUCCESS) return error;
  // A short name buffer ends the call before the class and time are stored.
  if ((error = CopyName(sub_key, name, name_size)) != ERROR_SUCCESS) return error;
  StoreNoClass(key_class, class_size);
  StoreFileTime(written, last_write);
  return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD data_size) {
  if (name == nullptr || name_size == nullptr || reserved != nullptr ||
      (data != nullptr && data_size == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  OpenKey open;
  LONG error = Resolve(key, &open);
  if (error != ERROR_SUCCESS) return error;
  std::u16string value_name;
  DWORD stored_type = REG_NONE;
  std::string value;
  if ((error = open.db->EnumValue(open.id, index, &value_name, &stored_type, &value)) !=
      ERROR_SUCCESS) {
    return error;
  }
  // A short name buffer returns here, with type, data and data size untouched.
  if ((error = CopyName(value_name, name, name_size)) != ERROR_SUCCESS) return error;
  if (type != nullptr) *type = stored_type;
  // When only the data buffer is too small, the name and its length are already stored. Before a
  // retry the caller must restore *name_size: after "Path" it holds 4, but 5 characters are
  // needed.
  return CopyData(value, data, data_size);
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_size, LPDWORD reserved,
                      LPDWORD sub_keys, LPDWORD max_sub_key_len, LPDWORD max_class_len,
                      LPDWORD values, LPDWORD max_value_name_len, LPDWORD max_value_len,
                      LPDWORD security_size, LPFILETIME last_write) {
  if (reserved != nullptr || (key_class != nullptr && class_size == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  OpenKey open;
  LONG error = Resolve(key, &open);
  if (error != ERROR_SUCCESS) return error;
  host::RegistryKeyInfo info;
  // Nothing is stored for the caller unless all the figures were read.
  if ((error = open.db->Info(open.id, &info)) != ERROR_SUCCESS) return error;
  StoreNoClass(key_class, class_size);
  if (sub_keys != nullptr) *sub_keys = info.sub_keys;
  // Name lengths are in characters without the terminator, so a buffer for RegEnumKeyExW or
  // RegEnumValueW needs one more.
  if (max_sub_key_len != nullptr) *max_sub_key_len = info.max_sub_key_len;
  if (max_class_len != nullptr) *max_class_len = 0;
  if (values != nullptr) *values = info.values;
  if (max_value_name_len != nullptr) *max_value_name_len = info.max_value_name_len;
  // This length is in bytes and, for strings, includes the stored terminator.
  if (max_value_len != nullptr) *max_value_len = info.max_value_len;
  if (security_size != nullptr) *security_size = 0;
  StoreFileTime(info.written, last_write);
  return ERROR_SUCCESS;
}
