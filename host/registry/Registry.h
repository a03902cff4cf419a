// The device's registry: keys under three roots, typed values, kept in one SQLite database
// so that a value written by one process is seen by the others and survives a crash.
#pragma once

#include "host/base/Types.h"

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef BYTE* LPBYTE;

// The predefined roots keep the platform's handle values.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

// Value types, with the platform's numbers.
enum : DWORD {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
};

// Dispositions of RegCreateKeyExW; options and access rights are accepted and not enforced.
enum : DWORD {
  REG_CREATED_NEW_KEY = 1,
  REG_OPENED_EXISTING_KEY = 2,
  REG_OPTION_NON_VOLATILE = 0,
  KEY_QUERY_VALUE = 0x0001,
  KEY_SET_VALUE = 0x0002,
  KEY_CREATE_SUB_KEY = 0x0004,
  KEY_ENUMERATE_SUB_KEYS = 0x0008,
  KEY_READ = 0x20019,
  KEY_WRITE = 0x20006,
  KEY_ALL_ACCESS = 0xF003F,
};

// Registry failures beyond the common error numbers.
enum : DWORD {
  ERROR_CANTOPEN = 1011,
  ERROR_CANTREAD = 1012,
  ERROR_CANTWRITE = 1013,
  ERROR_REGISTRY_CORRUPT = 1015,
  ERROR_REGISTRY_IO_FAILED = 1016,
  ERROR_KEY_DELETED = 1018,
};

// Every call returns an error number (0 = ERROR_SUCCESS) and leaves the last error alone.
// Key and value names match case-insensitively with ASCII case folding; a name keeps the
// case it was created with.  A sub-key path may hold several levels ("Software\Penwick").
// A handle whose key another call deleted gives ERROR_KEY_DELETED.

// Opens the key, creating it and any missing levels; disposition (optional) tells which.
LONG RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class, DWORD options,
                     REGSAM access, LPVOID security, PHKEY result, LPDWORD disposition);
// Opens an existing key (ERROR_FILE_NOT_FOUND when a level is missing); a null or empty
// sub-key opens the key itself again.
LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM access, PHKEY result);
LONG RegCloseKey(HKEY key);

// A null or empty name is the key's default value.  data null with size given asks the
// size; a size below the value's gives ERROR_MORE_DATA with the size needed stored.  The
// stored type is returned whatever it is: checking it is the caller's part.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size);
// Strings (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are stored with their terminator: when the
// bytes given lack it, it is added, so that every reader finds a terminated string.
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes the key with all its sub-keys and values, as the device's registry does.
LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key);

// Sub-keys in name order (case-folded), values in the order they were first set; past the
// last one, ERROR_NO_MORE_ITEMS.  Name sizes are in characters: in, the buffer's size with
// room for the terminator; out, the length without it.  A name buffer too small gives
// ERROR_MORE_DATA; a data buffer too small gives ERROR_MORE_DATA with the size needed.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                   LPWSTR key_class, LPDWORD class_size, LPFILETIME last_write);
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD data_size);
// Counts and longest lengths of a key's sub-keys and values; keys have no class here.
LONG RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_size, LPDWORD reserved,
                      LPDWORD sub_keys, LPDWORD max_sub_key_len, LPDWORD max_class_len,
                      LPDWORD values, LPDWORD max_value_name_len, LPDWORD max_value_len,
                      LPDWORD security_size, LPFILETIME last_write);
