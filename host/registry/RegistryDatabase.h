// The SQLite database behind the registry calls: keys as rows under three roots, values as
// typed blobs.  Every change is one committed transaction, written through to disk.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "host/base/Types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace host {

// Rows of the keys table that stand for HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE.
enum : int64_t { kRootClasses = 1, kRootCurrentUser = 2, kRootLocalMachine = 3 };

struct RegistryKeyInfo {
  DWORD sub_keys = 0;
  DWORD max_sub_key_len = 0;
  DWORD values = 0;
  DWORD max_value_name_len = 0;
  DWORD max_value_len = 0;
  int64_t written = 0;  // file-time units
};

class RegistryDatabase {
 public:
  ~RegistryDatabase();
  RegistryDatabase(const RegistryDatabase&) = delete;
  RegistryDatabase& operator=(const RegistryDatabase&) = delete;

  // The database of the current path (PENWICK_REGISTRY, else the default under
  // $XDG_CONFIG_HOME), opened and created when missing; shared while the path stays.
  static std::shared_ptr<RegistryDatabase> Current(LONG* error);
  static std::string DefaultPath();

  // Walks the levels of path ("a\b\c", each level checked by the caller; empty: parent
  // itself) below parent; create makes the missing ones in one transaction.
  LONG Resolve(int64_t parent, std::u16string_view path, bool create, int64_t* key,
               bool* created);
  // ERROR_SUCCESS when the key row still exists, else ERROR_KEY_DELETED.
  LONG CheckKey(int64_t key);
  LONG DeleteKey(int64_t key);
  LONG EnumKey(int64_t key, DWORD index, std::u16string* name, int64_t* written);

  LONG GetValue(int64_t key, std::u16string_view name, DWORD* type, std::string* data);
  LONG SetValue(int64_t key, std::u16string_view name, DWORD type, const BYTE* data, size_t size);
  LONG DeleteValue(int64_t key, std::u16string_view name);
  LONG EnumValue(int64_t key, DWORD index, std::u16string* name, DWORD* type,
                 std::string* data);
  LONG Info(int64_t key, RegistryKeyInfo* info);

 private:
  RegistryDatabase();
  LONG Open(const std::string& path);
  // At the process's end: the current database's log emptied when this process wrote to it.
  static void CheckpointCurrentAtExit();
  void CheckpointIfWritten();
  LONG Exec(const char* sql);
  // Ends an open transaction without its changes.
  void Rollback();
  // Rolls back and maps a SQLite failure to the platform's error number.
  LONG Fail(int sqlite_code);
  // Opens a writer's transaction on a key that must still exist.
  LONG BeginWrite(int64_t key);
  // Stamps the key's last-write time.
  LONG Touch(int64_t key);
  // BEGIN IMMEDIATE: the writer's lock, and what this connection has read forgotten (its own
  // commits leave the data version as it is).
  LONG BeginImmediate();
  LONG FindChild(int64_t parent, std::u16string_view name, int64_t* key);
  // Walks the levels below parent without creating any; ERROR_FILE_NOT_FOUND at a missing one.
  LONG Walk(int64_t parent, std::u16string_view path, int64_t* key);
  // The stored value (found false when the key, checked by the caller, has none).
  struct StoredValue {
    bool found = false;
    DWORD type = 0;
    std::string data;
  };
  // The value as this read transaction sees it; null after a failure (error set).
  const StoredValue* FindValue(int64_t key, std::u16string_view name, LONG* error);
  // Keeps all values of the key at once (a program reads several of its settings' key); false
  // when it has too many or too long ones, or after a failure (error set).
  bool LoadValues(int64_t key, LONG* error);
  // Whether the key (checked by the caller) holds the value as given.
  LONG HoldsValue(int64_t key, std::u16string_view name, DWORD type, const BYTE* data,
                  size_t size, bool* same);

  // What this connection has read, kept while the database stays as it was read: at the start
  // of every call's read transaction, SQLite's data version tells whether another connection
  // has committed since (then all of it is forgotten), and this connection's own writer's
  // transactions forget it first.  Kept only inside a read transaction (reading_).
  void Forget();
  // The cache's key for a row and a name: the row's 8 bytes and the folded name, in scratch_.
  const std::string& CacheKey(int64_t row, std::u16string_view name);
  void Remember(size_t bytes);
  bool reading_ = false;
  int64_t version_ = -1;
  size_t cached_bytes_ = 0;
  std::string scratch_;
  std::unordered_map<std::string, int64_t> children_;  // parent and name: the child, 0 for none
  std::unordered_map<int64_t, bool> keys_;             // whether the key exists
  std::unordered_map<std::string, StoredValue> values_;
  std::unordered_set<int64_t> loaded_;  // keys whose values are all in values_
  StoredValue fetched_;  // a value read past the cache

  std::string path_;
  int opener_ = 0;  // the process that opened the connection
  // One connection per database: each call's statements and transaction run whole.
  std::recursive_mutex lock_;
  sqlite3* db_ = nullptr;
  // Each statement is prepared when first used: a start reads a few values and so prepares a
  // few of them.
  class LazyStatement {
   public:
    LazyStatement(sqlite3* const* db, const char* sql) : db_(db), sql_(sql) {}
    LazyStatement(const LazyStatement&) = delete;
    LazyStatement& operator=(const LazyStatement&) = delete;
    // The prepared statement; null when it cannot be prepared (SQLite's calls then answer
    // SQLITE_MISUSE, which the callers report as a failure).
    operator sqlite3_stmt*();
    void Finalize();

   private:
    sqlite3* const* db_;
    const char* sql_;
    sqlite3_stmt* statement_ = nullptr;
  };
  // The statements of one call read in one transaction: one snapshot, and one read lock of the
  // log in place of one per statement.  The transaction is SQLite's own, held open by the data
  // version's statement until the scope ends (a read transaction lasts while a statement is
  // active); what it reads first is the data version, which keeps or forgets the cache.
  // Nothing happens inside a transaction already open.
  class ReadTransaction {
   public:
    explicit ReadTransaction(RegistryDatabase* db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

   private:
    RegistryDatabase* db_;
    bool began_ = false;
  };
  LazyStatement data_version_;
  LazyStatement find_child_;
  LazyStatement insert_key_;
  LazyStatement check_key_;
  LazyStatement delete_tree_values_;
  LazyStatement delete_tree_keys_;
  LazyStatement key_written_;
  LazyStatement enum_key_;
  LazyStatement get_value_;
  LazyStatement key_values_;
  LazyStatement set_value_;
  LazyStatement delete_value_;
  LazyStatement enum_value_;
  LazyStatement touch_key_;
  LazyStatement info_keys_;
  LazyStatement info_values_;
};

}  // namespace host
