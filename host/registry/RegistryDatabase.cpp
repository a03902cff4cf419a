// The registry's SQLite database: schema, the open connection per path, and the statements
// behind the registry calls.  Journal in WAL mode with synchronous=FULL: a change is on disk
// when its call returns, and other processes read it at once.
#include "host/registry/RegistryDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "host/registry/Registry.h"

namespace host {
namespace {

// Waiting for another process's transaction before giving up.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kSchemaVersion = 1;
// The log a writer leaves at its end without emptying it: 64 pages of 4 KiB and their headers.
constexpr off_t kLogBytesKept = 32 + 64 * (4096 + 24);

// Names as stored: UTF-16LE units as given.
std::string NameBlob(std::u16string_view name) {
  std::string out;
  out.reserve(name.size() * 2);
  for (char16_t c : name) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// Names as matched: ASCII letters folded to lower case, big-endian so that the blob order
// is the order of the code units (sub-keys enumerate in that order).
void AppendFolded(std::u16string_view name, std::string* out) {
  const size_t at = out->size();
  out->resize(at + name.size() * 2);
  char* p = out->data() + at;
  for (char16_t c : name) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    *p++ = static_cast<char>(c >> 8);
    *p++ = static_cast<char>(c & 0xFF);
  }
}

std::string FoldBlob(std::u16string_view name) {
  std::string out;
  AppendFolded(name, &out);
  return out;
}

// The levels of a path "a\b\c" one after another; an empty path has none.
class Levels {
 public:
  explicit Levels(std::u16string_view path) : rest_(path), done_(path.empty()) {}
  bool Next(std::u16string_view* level) {
    if (done_) return false;
    const size_t slash = rest_.find(u'\\');
    *level = rest_.substr(0, slash);
    if (slash == std::u16string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(slash + 1);
    }
    return true;
  }

 private:
  std::u16string_view rest_;
  bool done_;
};

// What one connection keeps of what it has read: beyond it, everything is forgotten first.
constexpr size_t kCacheBytes = 256 * 1024;
// A value longer than this is read from the database each time.
constexpr size_t kCachedValueBytes = 16 * 1024;
// The cost of an entry beyond its bytes (its node and key).
constexpr size_t kCacheEntryBytes = 64;
// A key's values are kept at once up to this many of them and a quarter of the cache.
constexpr size_t kLoadedValues = 64;

std::u16string NameFromBlob(const void* blob, int bytes) {
  auto* p = static_cast<const unsigned char*>(blob);
  std::u16string out;
  if (p == nullptr) return out;
  out.reserve(bytes / 2);
  for (int i = 0; i + 1 < bytes; i += 2) out.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
  return out;
}

int64_t NowFileTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<int64_t>(ts.tv_sec) + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
}

void BindBlob(sqlite3_stmt* s, int index, const std::string& blob) {
  sqlite3_bind_blob(s, index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
}

// Binds a row (?1) and a name folded (?2): the name's part of the row's cache key where the
// caller has one (it stays unchanged until the statement is reset).
void BindRowAndName(sqlite3_stmt* s, int64_t row, std::u16string_view name,
                    const std::string* cache_key) {
  sqlite3_bind_int64(s, 1, row);
  if (cache_key != nullptr) {
    sqlite3_bind_blob(s, 2, cache_key->data() + sizeof row,
                      static_cast<int>(cache_key->size() - sizeof row), SQLITE_STATIC);
  } else {
    BindBlob(s, 2, FoldBlob(name));
  }
}

void ColumnBytes(sqlite3_stmt* s, int column, std::string* out) {
  auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
  if (bytes == nullptr) {
    out->clear();
  } else {
    out->assign(bytes, sqlite3_column_bytes(s, column));
  }
}

// Creates the folders of a file's path, as mkdir -p does, when its folder is missing.
void MakeParentFolders(const std::string& path) {
  const size_t last = path.rfind('/');
  struct stat st {};
  if (last == std::string::npos || last == 0 ||
      (stat(path.substr(0, last).c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    return;
  }
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
}

// Resets a statement when the scope ends, so that no read transaction stays open.
struct StatementScope {
  sqlite3_stmt* s;
  ~StatementScope() {
    if (s == nullptr) return;  // never prepared
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER,"
    "  name BLOB NOT NULL,"
    "  fold BLOB NOT NULL,"
    "  written INTEGER NOT NULL DEFAULT 0,"
    "  UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  key INTEGER NOT NULL,"
    "  name BLOB NOT NULL,"
    "  fold BLOB NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key, fold));"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    "  (1, NULL, x'', x''), (2, NULL, x'', x''), (3, NULL, x'', x'');"
    "PRAGMA user_version = 1;";

}  // namespace

RegistryDatabase::RegistryDatabase()
    : data_version_(&db_, "PRAGMA data_version"),
      find_child_(&db_, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2"),
      insert_key_(&db_, "INSERT INTO keys(parent, name, fold, written) VALUES (?1, ?2, ?3, ?4)"),
      check_key_(&db_, "SELECT 1 FROM keys WHERE id = ?1"),
      // Values of the key and its descendants first, then the keys themselves.
      delete_tree_values_(&db_,
                          "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k "
                          "JOIN sub ON k.parent = sub.id) DELETE FROM vals WHERE key IN sub"),
      delete_tree_keys_(&db_,
                        "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k "
                        "JOIN sub ON k.parent = sub.id) DELETE FROM keys WHERE id IN sub"),
      key_written_(&db_, "SELECT written FROM keys WHERE id = ?1"),
      enum_key_(&db_,
                "SELECT name, written FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2"),
      get_value_(&db_, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2"),
      key_values_(&db_, "SELECT fold, type, data FROM vals WHERE key = ?1"),
      set_value_(&db_,
                 "INSERT INTO vals(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                 "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data"),
      delete_value_(&db_, "DELETE FROM vals WHERE key = ?1 AND fold = ?2"),
      enum_value_(&db_,
                  "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2"),
      touch_key_(&db_, "UPDATE keys SET written = ?2 WHERE id = ?1"),
      info_keys_(&db_,
                 "SELECT count(*), coalesce(max(length(name)), 0) / 2 FROM keys WHERE parent = ?1"),
      info_values_(&db_,
                   "SELECT count(*), coalesce(max(length(name)), 0) / 2, "
                   "coalesce(max(length(data)), 0) FROM vals WHERE key = ?1") {}

RegistryDatabase::~RegistryDatabase() {
  for (LazyStatement* s : {&data_version_, &find_child_, &insert_key_, &check_key_,
                           &delete_tree_values_, &delete_tree_keys_, &key_written_, &enum_key_,
                           &get_value_, &key_values_, &set_value_, &delete_value_, &enum_value_, &touch_key_,
                           &info_keys_, &info_values_}) {
    s->Finalize();
  }
  sqlite3_close(db_);
}

RegistryDatabase::LazyStatement::operator sqlite3_stmt*() {
  if (statement_ == nullptr && *db_ != nullptr) {
    sqlite3_prepare_v3(*db_, sql_, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
  }
  return statement_;
}

RegistryDatabase::ReadTransaction::ReadTransaction(RegistryDatabase* db) : db_(db) {
  if (db->db_ == nullptr || db->reading_ || sqlite3_get_autocommit(db->db_) == 0) return;
  sqlite3_stmt* version = db->data_version_;
  if (sqlite3_step(version) != SQLITE_ROW) {
    // Without it (a failure to read or memory), each statement reads on its own and nothing
    // read is kept.
    sqlite3_reset(version);
    db->Forget();
    return;
  }
  const int64_t now = sqlite3_column_int64(version, 0);
  if (now != db->version_) {
    db->Forget();
    db->version_ = now;
  }
  db->reading_ = true;
  began_ = true;
}

RegistryDatabase::ReadTransaction::~ReadTransaction() {
  if (!began_) return;
  db_->reading_ = false;
  sqlite3_reset(db_->data_version_);
}

void RegistryDatabase::Forget() {
  children_.clear();
  keys_.clear();
  values_.clear();
  loaded_.clear();
  cached_bytes_ = 0;
}

const std::string& RegistryDatabase::CacheKey(int64_t row, std::u16string_view name) {
  scratch_.assign(reinterpret_cast<const char*>(&row), sizeof row);
  AppendFolded(name, &scratch_);
  return scratch_;
}

void RegistryDatabase::Remember(size_t bytes) {
  cached_bytes_ += bytes + kCacheEntryBytes;
  if (cached_bytes_ > kCacheBytes) {
    Forget();
    cached_bytes_ = bytes + kCacheEntryBytes;
  }
}

void RegistryDatabase::LazyStatement::Finalize() {
  sqlite3_finalize(statement_);
  statement_ = nullptr;
}

std::string RegistryDatabase::DefaultPath() {
  const char* config = getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = getenv("HOME");
    base = std::string(home != nullptr && home[0] == '/' ? home : "/tmp") + "/.config";
  }
  return base + "/penwick/registry.sqlite3";
}

namespace {

std::mutex& CurrentLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

std::shared_ptr<RegistryDatabase>& CurrentDatabase() {
  static auto* current = new std::shared_ptr<RegistryDatabase>();
  return *current;
}

}  // namespace

std::shared_ptr<RegistryDatabase> RegistryDatabase::Current(LONG* error) {
  const char* over = getenv("PENWICK_REGISTRY");
  std::string default_path;
  std::string_view path;
  if (over != nullptr && over[0] != '\0') {
    path = over;
  } else {
    default_path = DefaultPath();
    path = default_path;
  }

  std::lock_guard<std::mutex> guard(CurrentLock());
  std::shared_ptr<RegistryDatabase>& current = CurrentDatabase();
  if (current && current->path_ == path) {
    *error = ERROR_SUCCESS;
    return current;
  }
  std::shared_ptr<RegistryDatabase> db(new RegistryDatabase());
  *error = db->Open(std::string(path));
  if (*error != ERROR_SUCCESS) return nullptr;
  current = db;
  // The connection stays open for the process's life; at its end the changes it made move
  // from the write-ahead log into the database.
  static const bool registered = std::atexit(CheckpointCurrentAtExit) == 0;
  (void)registered;
  return db;
}

void RegistryDatabase::CheckpointCurrentAtExit() {
  std::shared_ptr<RegistryDatabase> db;
  {
    std::lock_guard<std::mutex> guard(CurrentLock());
    db = CurrentDatabase();
  }
  if (db) db->CheckpointIfWritten();
}

void RegistryDatabase::CheckpointIfWritten() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Every open replays the whole log (the first connection rebuilds the log's index from it),
  // so a log that only grows makes every later start slower.  A process that changed nothing
  // writes nothing; one that did empties the log once it holds more than kLogPagesKept pages
  // (below that, replaying it costs a start less than the syncs of emptying it), unless another
  // process is reading (no wait then: a later writer's end empties it).
  // A child forked from the process that opened the connection never uses it (SQLite's rule).
  if (db_ == nullptr || opener_ != getpid() || sqlite3_total_changes(db_) == 0) return;
  struct stat log {};
  if (stat((path_ + "-wal").c_str(), &log) != 0 || log.st_size <= kLogBytesKept) return;
  sqlite3_busy_timeout(db_, 0);
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

void RegistryDatabase::Rollback() {
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

LONG RegistryDatabase::Fail(int code) {
  Rollback();
  switch (code & 0xFF) {
    case SQLITE_NOMEM: return ERROR_OUTOFMEMORY;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_REGISTRY_CORRUPT;
    case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_TOOBIG: return ERROR_INVALID_PARAMETER;
    default: return ERROR_REGISTRY_IO_FAILED;
  }
}

LONG RegistryDatabase::Exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? LONG{ERROR_SUCCESS} : Fail(rc);
}

LONG RegistryDatabase::Open(const std::string& path) {
  path_ = path;
  opener_ = getpid();
  MakeParentFolders(path);
  // The page cache takes its pages one by one as they are read: by default each connection
  // first sets up room for 20 pages, which touches 80 KiB that a registry of a few pages never
  // uses.  It can be set only before SQLite's first use in the process.
  static const int page_cache_configured = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  (void)page_cache_configured;
  int rc = sqlite3_open_v2(path.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return rc == SQLITE_NOMEM ? LONG{ERROR_OUTOFMEMORY} : LONG{ERROR_CANTOPEN};
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db_, 1);

  // WAL cannot be set inside a transaction; it persists in the file once set.
  LONG error = Exec("PRAGMA journal_mode=WAL");
  if (error == ERROR_SUCCESS) error = Exec("PRAGMA synchronous=FULL");
  if (error != ERROR_SUCCESS) return error;

  int version = 0;
  {
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &s, nullptr);
    if (rc != SQLITE_OK) return Fail(rc);
    if (sqlite3_step(s) == SQLITE_ROW) version = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
  }
  if (version > kSchemaVersion) return ERROR_REGISTRY_CORRUPT;
  if (version < kSchemaVersion) {
    if ((error = Exec("BEGIN IMMEDIATE")) != ERROR_SUCCESS) return error;
    if ((error = Exec(kSchema)) != ERROR_SUCCESS) return error;
    if ((error = Exec("COMMIT")) != ERROR_SUCCESS) return error;
  }

  return ERROR_SUCCESS;
}

LONG RegistryDatabase::FindChild(int64_t parent, std::u16string_view name, int64_t* key) {
  const std::string* cache_key = nullptr;
  if (reading_) {
    cache_key = &CacheKey(parent, name);
    auto it = children_.find(*cache_key);
    if (it != children_.end()) {
      if (it->second == 0) return ERROR_FILE_NOT_FOUND;
      *key = it->second;
      return ERROR_SUCCESS;
    }
  }
  StatementScope scope{find_child_};
  BindRowAndName(find_child_, parent, name, cache_key);
  int rc = sqlite3_step(find_child_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(rc);
  const int64_t child = rc == SQLITE_ROW ? sqlite3_column_int64(find_child_, 0) : 0;
  if (cache_key != nullptr) {
    Remember(cache_key->size());
    children_.emplace(*cache_key, child);
    // A key found shows that its parent is there (a deleted key takes its sub-keys with it).
    if (child != 0) keys_[parent] = keys_[child] = true;
  }
  if (child == 0) return ERROR_FILE_NOT_FOUND;
  *key = child;
  return ERROR_SUCCESS;
}

LONG RegistryDatabase::CheckKey(int64_t key) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (reading_) {
    // The roots are made with the database and cannot be deleted.
    if (key >= kRootClasses && key <= kRootLocalMachine) return ERROR_SUCCESS;
    auto it = keys_.find(key);
    if (it != keys_.end()) return it->second ? LONG{ERROR_SUCCESS} : LONG{ERROR_KEY_DELETED};
  }
  StatementScope scope{check_key_};
  sqlite3_bind_int64(check_key_, 1, key);
  int rc = sqlite3_step(check_key_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(rc);
  if (reading_) {
    Remember(sizeof key);
    keys_[key] = rc == SQLITE_ROW;
  }
  return rc == SQLITE_ROW ? LONG{ERROR_SUCCESS} : LONG{ERROR_KEY_DELETED};
}

LONG RegistryDatabase::Walk(int64_t parent, std::u16string_view path, int64_t* key) {
  Levels levels(path);
  std::u16string_view level;
  int64_t at = parent;
  LONG error = ERROR_SUCCESS;
  while (error == ERROR_SUCCESS && levels.Next(&level)) error = FindChild(at, level, &at);
  // A first level found shows that the parent is there; one missing may be missing because the
  // parent is gone.
  if (at == parent) {
    LONG parent_error = CheckKey(parent);
    if (parent_error != ERROR_SUCCESS) error = parent_error;
  }
  if (error == ERROR_SUCCESS) *key = at;
  return error;
}

LONG RegistryDatabase::Resolve(int64_t parent, std::u16string_view path, bool create,
                               int64_t* key, bool* created) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (created != nullptr) *created = false;
  // A key that is there already is found by reading alone: no writer's lock, so that opening
  // it never waits for another process's change.
  LONG error = ERROR_SUCCESS;
  {
    ReadTransaction read(this);
    error = Walk(parent, path, key);
  }
  if (!create || error != ERROR_FILE_NOT_FOUND) return error;
  // A writer's transaction from the first read on, so that no other process deletes the
  // parent between the lookup and the insert.
  if ((error = BeginImmediate()) != ERROR_SUCCESS) return error;
  error = CheckKey(parent);
  int64_t at = parent;
  Levels levels(path);
  std::u16string_view level;
  while (error == ERROR_SUCCESS && levels.Next(&level)) {
    int64_t child = 0;
    error = FindChild(at, level, &child);
    if (error == ERROR_FILE_NOT_FOUND) {
      StatementScope scope{insert_key_};
      sqlite3_bind_int64(insert_key_, 1, at);
      BindBlob(insert_key_, 2, NameBlob(level));
      BindBlob(insert_key_, 3, FoldBlob(level));
      sqlite3_bind_int64(insert_key_, 4, NowFileTime());
      int rc = sqlite3_step(insert_key_);
      if (rc != SQLITE_DONE) return Fail(rc);
      child = sqlite3_last_insert_rowid(db_);
      if (created != nullptr) *created = true;
      error = ERROR_SUCCESS;
    }
    at = child;
  }
  if (error != ERROR_SUCCESS) {
    Rollback();
    return error;
  }
  if ((error = Exec("COMMIT")) != ERROR_SUCCESS) return error;
  *key = at;
  return error;
}

LONG RegistryDatabase::BeginImmediate() {
  Forget();
  return Exec("BEGIN IMMEDIATE");
}

LONG RegistryDatabase::BeginWrite(int64_t key) {
  LONG error = BeginImmediate();
  if (error != ERROR_SUCCESS) return error;
  if ((error = CheckKey(key)) != ERROR_SUCCESS) Rollback();
  return error;
}

LONG RegistryDatabase::Touch(int64_t key) {
  StatementScope scope{touch_key_};
  sqlite3_bind_int64(touch_key_, 1, key);
  sqlite3_bind_int64(touch_key_, 2, NowFileTime());
  int rc = sqlite3_step(touch_key_);
  return rc == SQLITE_DONE ? LONG{ERROR_SUCCESS} : Fail(rc);
}

LONG RegistryDatabase::DeleteKey(int64_t key) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  LONG error = BeginWrite(key);
  if (error != ERROR_SUCCESS) return error;
  for (sqlite3_stmt* s : {static_cast<sqlite3_stmt*>(delete_tree_values_),
                          static_cast<sqlite3_stmt*>(delete_tree_keys_)}) {
    StatementScope scope{s};
    sqlite3_bind_int64(s, 1, key);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return Fail(rc);
  }
  return Exec("COMMIT");
}

LONG RegistryDatabase::EnumKey(int64_t key, DWORD index, std::u16string* name, int64_t* written) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ReadTransaction read(this);
  LONG error = CheckKey(key);
  if (error != ERROR_SUCCESS) return error;
  StatementScope scope{enum_key_};
  sqlite3_bind_int64(enum_key_, 1, key);
  sqlite3_bind_int64(enum_key_, 2, index);
  int rc = sqlite3_step(enum_key_);
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return Fail(rc);
  *name = NameFromBlob(sqlite3_column_blob(enum_key_, 0), sqlite3_column_bytes(enum_key_, 0));
  *written = sqlite3_column_int64(enum_key_, 1);
  return ERROR_SUCCESS;
}

const RegistryDatabase::StoredValue* RegistryDatabase::FindValue(int64_t key,
                                                                  std::u16string_view name,
                                                                  LONG* error) {
  const std::string* cache_key = nullptr;
  if (reading_) {
    static const StoredValue kMissing;
    cache_key = &CacheKey(key, name);
    auto it = values_.find(*cache_key);
    if (it != values_.end()) return &it->second;
    if (loaded_.count(key) != 0) return &kMissing;
    if (LoadValues(key, error)) {
      it = values_.find(*cache_key);
      return it != values_.end() ? &it->second : &kMissing;
    }
    if (*error != ERROR_SUCCESS) return nullptr;
  }
  StatementScope scope{get_value_};
  BindRowAndName(get_value_, key, name, cache_key);
  int rc = sqlite3_step(get_value_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    *error = Fail(rc);
    return nullptr;
  }
  fetched_.found = rc == SQLITE_ROW;
  fetched_.type = fetched_.found ? static_cast<DWORD>(sqlite3_column_int64(get_value_, 0)) : 0;
  if (fetched_.found) {
    ColumnBytes(get_value_, 1, &fetched_.data);
  } else {
    fetched_.data.clear();
  }
  if (cache_key == nullptr || fetched_.data.size() > kCachedValueBytes) return &fetched_;
  Remember(cache_key->size() + fetched_.data.size());
  // A value found shows that its key is there.
  if (fetched_.found) keys_[key] = true;
  return &values_.emplace(*cache_key, fetched_).first->second;
}

bool RegistryDatabase::LoadValues(int64_t key, LONG* error) {
  StatementScope scope{key_values_};
  sqlite3_bind_int64(key_values_, 1, key);
  std::vector<std::pair<std::string, StoredValue>> rows;
  size_t bytes = 0;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(key_values_)) == SQLITE_ROW) {
    const size_t size = static_cast<size_t>(sqlite3_column_bytes(key_values_, 2));
    if (rows.size() == kLoadedValues || size > kCachedValueBytes) return false;
    std::string entry(reinterpret_cast<const char*>(&key), sizeof key);
    auto* fold = static_cast<const char*>(sqlite3_column_blob(key_values_, 0));
    entry.append(fold != nullptr ? fold : "", sqlite3_column_bytes(key_values_, 0));
    StoredValue value;
    value.found = true;
    value.type = static_cast<DWORD>(sqlite3_column_int64(key_values_, 1));
    ColumnBytes(key_values_, 2, &value.data);
    bytes += entry.size() + size + kCacheEntryBytes;
    if (bytes > kCacheBytes / 4) return false;
    rows.emplace_back(std::move(entry), std::move(value));
  }
  if (rc != SQLITE_DONE) {
    *error = Fail(rc);
    return false;
  }
  Remember(bytes);
  for (auto& row : rows) values_.insert(std::move(row));
  loaded_.insert(key);
  // A value found shows that its key is there.
  if (!rows.empty()) keys_[key] = true;
  return true;
}

LONG RegistryDatabase::GetValue(int64_t key, std::u16string_view name, DWORD* type,
                                std::string* data) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ReadTransaction read(this);
  LONG error = ERROR_SUCCESS;
  const StoredValue* value = FindValue(key, name, &error);
  if (value == nullptr) return error;
  if (!value->found) {
    // A value missing from a deleted key says so.
    error = CheckKey(key);
    return error == ERROR_SUCCESS ? LONG{ERROR_FILE_NOT_FOUND} : error;
  }
  *type = value->type;
  *data = value->data;
  return ERROR_SUCCESS;
}

LONG RegistryDatabase::HoldsValue(int64_t key, std::u16string_view name, DWORD type,
                                  const BYTE* data, size_t size, bool* same) {
  *same = false;
  LONG error = ERROR_SUCCESS;
  const StoredValue* value = FindValue(key, name, &error);
  if (value == nullptr) return error;
  *same = value->found && value->type == type && value->data.size() == size &&
          (size == 0 || std::memcmp(value->data.data(), data, size) == 0);
  return ERROR_SUCCESS;
}

LONG RegistryDatabase::SetValue(int64_t key, std::u16string_view name, DWORD type,
                                const BYTE* data, size_t size) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (size > static_cast<size_t>(sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1))) {
    return ERROR_INVALID_PARAMETER;
  }
  // A value set to what it holds already changes nothing: nothing is written or synced (a start
  // that stores its settings as they stand costs no disk write), and the key's time stays.
  // That is seen by reading alone, without a writer's lock or its wait.
  bool same = false;
  LONG error = ERROR_SUCCESS;
  {
    ReadTransaction read(this);
    error = HoldsValue(key, name, type, data, size, &same);
    // The same value shows that its key is there.
    if (error == ERROR_SUCCESS && !same) error = CheckKey(key);
  }
  if (error != ERROR_SUCCESS || same) return error;
  if ((error = BeginWrite(key)) != ERROR_SUCCESS) return error;
  // Another process may have set it in between (BeginWrite has checked the key).
  if ((error = HoldsValue(key, name, type, data, size, &same)) != ERROR_SUCCESS) return error;
  if (same) {
    Rollback();
    return ERROR_SUCCESS;
  }
  {
    StatementScope scope{set_value_};
    sqlite3_bind_int64(set_value_, 1, key);
    BindBlob(set_value_, 2, NameBlob(name));
    BindBlob(set_value_, 3, FoldBlob(name));
    sqlite3_bind_int64(set_value_, 4, type);
    // A zero-length blob is still a blob, never NULL.
    static const BYTE kEmpty = 0;
    sqlite3_bind_blob64(set_value_, 5, size != 0 ? data : &kEmpty, size, SQLITE_STATIC);
    int rc = sqlite3_step(set_value_);
    if (rc != SQLITE_DONE) return Fail(rc);
  }
  if ((error = Touch(key)) != ERROR_SUCCESS) return error;
  return Exec("COMMIT");
}

LONG RegistryDatabase::DeleteValue(int64_t key, std::u16string_view name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  LONG error = BeginWrite(key);
  if (error != ERROR_SUCCESS) return error;
  {
    StatementScope scope{delete_value_};
    sqlite3_bind_int64(delete_value_, 1, key);
    BindBlob(delete_value_, 2, FoldBlob(name));
    int rc = sqlite3_step(delete_value_);
    if (rc != SQLITE_DONE) return Fail(rc);
  }
  if (sqlite3_changes(db_) == 0) {
    Rollback();
    return ERROR_FILE_NOT_FOUND;
  }
  if ((error = Touch(key)) != ERROR_SUCCESS) return error;
  return Exec("COMMIT");
}

LONG RegistryDatabase::EnumValue(int64_t key, DWORD index, std::u16string* name, DWORD* type,
                                 std::string* data) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ReadTransaction read(this);
  LONG error = CheckKey(key);
  if (error != ERROR_SUCCESS) return error;
  StatementScope scope{enum_value_};
  sqlite3_bind_int64(enum_value_, 1, key);
  sqlite3_bind_int64(enum_value_, 2, index);
  int rc = sqlite3_step(enum_value_);
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return Fail(rc);
  *name = NameFromBlob(sqlite3_column_blob(enum_value_, 0), sqlite3_column_bytes(enum_value_, 0));
  *type = static_cast<DWORD>(sqlite3_column_int64(enum_value_, 1));
  ColumnBytes(enum_value_, 2, data);
  return ERROR_SUCCESS;
}

LONG RegistryDatabase::Info(int64_t key, RegistryKeyInfo* info) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // One read transaction, so that the counts agree with each other.
  ReadTransaction read(this);
  LONG error = CheckKey(key);
  int rc = SQLITE_ROW;
  if (error == ERROR_SUCCESS) {
    StatementScope scope{info_keys_};
    sqlite3_bind_int64(info_keys_, 1, key);
    if ((rc = sqlite3_step(info_keys_)) == SQLITE_ROW) {
      info->sub_keys = static_cast<DWORD>(sqlite3_column_int64(info_keys_, 0));
      info->max_sub_key_len = static_cast<DWORD>(sqlite3_column_int64(info_keys_, 1));
    }
  }
  if (error == ERROR_SUCCESS && rc == SQLITE_ROW) {
    StatementScope scope{info_values_};
    sqlite3_bind_int64(info_values_, 1, key);
    if ((rc = sqlite3_step(info_values_)) == SQLITE_ROW) {
      info->values = static_cast<DWORD>(sqlite3_column_int64(info_values_, 0));
      info->max_value_name_len = static_cast<DWORD>(sqlite3_column_int64(info_values_, 1));
      info->max_value_len = static_cast<DWORD>(sqlite3_column_int64(info_values_, 2));
    }
  }
  if (error == ERROR_SUCCESS && rc == SQLITE_ROW) {
    StatementScope scope{key_written_};
    sqlite3_bind_int64(key_written_, 1, key);
    if ((rc = sqlite3_step(key_written_)) == SQLITE_ROW) {
      info->written = sqlite3_column_int64(key_written_, 0);
    }
  }
  if (error == ERROR_SUCCESS && rc != SQLITE_ROW) error = Fail(rc);
  return error;
}

}  // namespace host
