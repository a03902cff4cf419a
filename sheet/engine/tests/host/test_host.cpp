/*
 * Stands in for the application's services under the engine: memory, files, the clock and the
 * pooled-text question. Allocations made through the engine's record go to HostAlloc or
 * HostRealloc, then to the installed hook if there is one, and end in RawAlloc or RawRealloc,
 * where the cap and the injected failures apply. TestFile and MemoryStore offer the same kind of
 * stream port, one over a file handle and one over a string, each with its own failure codes and
 * counters. The hook, the pooled books and the fixed time are process-wide, so a test that sets
 * them must also undo them.
 */
#include "sheet/engine/tests/host/test_host.h"

#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "host/files/Files.h"
#include "sheet/engine/workbook.h"
#include "sheet/formats/workbook_open.h"

namespace sheet_test {

namespace {

// Each block carries its size before it, so that frees and reallocations are counted.
constexpr size_t kHeader = 16;

const sheet::alloc_hook* g_hook = nullptr;
// Set while the hook runs, so that a HostAlloc or HostRealloc reached from inside it goes straight
// to the raw allocator and does not enter the hook again.
bool g_in_hook = false;
std::vector<void*> g_pooled_books;
uint32_t g_fixed_time = 0;  // 0: the process's clock

// Decides whether a request may go ahead and counts it either way. With fail_in at 2, two requests
// pass while it falls to 0, the third is refused, and -1 disarms it. A request refused by fail_all
// does not move the countdown, but one refused by the cap has already used a step. A shrinking
// reallocation passes a grow of 0, so the cap cannot refuse it.
bool Admit(TestAllocator* a, size_t grow) {
  a->calls++;
  if (a->fail_all) {
    a->refused++;
    return false;
  }
  if (a->fail_in >= 0) {
    if (a->fail_in == 0) {
      a->fail_in = -1;
      a->refused++;
      return false;
    }
    a->fail_in--;
  }
  if (grow > 0 && (a->used + grow > a->cap)) {
    a->refused++;
    return false;
  }
  return true;
}

void* RawAlloc(void* context, size_t size) {
  TestAllocator* a = static_cast<TestAllocator*>(context);
  if (!Admit(a, size)) return nullptr;
  // The caller's pointer lies kHeader bytes into the block; the header takes 16 bytes and not just
  // the size's own width, so the pointer keeps 16-byte alignment where malloc gives it.
  char* block = static_cast<char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  a->used += size;
  if (a->used > a->peak) a->peak = a->used;
  return block + kHeader;
}

// The pointer must come from RawAlloc or RawRealloc with the same allocator, since the size is
// read from just before it and taken off that allocator's total.
void RawFree(void* context, void* p) {
  if (p == nullptr) return;
  TestAllocator* a = static_cast<TestAllocator*>(context);
  char* block = static_cast<char*>(p) - kHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  a->used -= size;
  std::free(block);
}

void* RawRealloc(void* context, void* p, size_t size) {
  if (p == nullptr) return RawAlloc(context, size);
  TestAllocator* a = static_cast<TestAllocator*>(context);
  char* block = static_cast<char*>(p) - kHeader;
  size_t old;
  std::memcpy(&old, block, sizeof old);
  // Only the growth is held against the cap: going from 100 to 160 bytes asks for 60. On a refusal
  // the old block stays valid and still counted.
  if (!Admit(a, size > old ? size - old : 0)) return nullptr;
  char* grown = static_cast<char*>(std::realloc(block, size + kHeader));
  if (grown == nullptr) return nullptr;
  // realloc carried the old size over in the header, so it is rewritten before a later free reads
  // it.
  std::memcpy(grown, &size, sizeof size);
  a->used = a->used - old + size;
  if (a->used > a->peak) a->peak = a->used;
  return grown + kHeader;
}

void* HookedAlloc(void* context, size_t size) { return sheet::HostAlloc(context, size); }
void* HookedRealloc(void* context, void* p, size_t size) { return sheet::HostRealloc(context, p, size); }
uint64_t FreeMemory() { return sheet::HostFreeMemory(); }

struct FileHolder {
  TestFile* file;
};

}  // namespace

sheet::host_allocator MakeHostAllocator(TestAllocator* a) {
  // Frees skip the hook in this record too, so a block that the hook returns must be one that
  // RawFree can take.
  return sheet::host_allocator{HookedAlloc, RawFree, HookedRealloc, FreeMemory, a};
}

sheet::host_allocator MakeRawAllocator(TestAllocator* a) {
  return sheet::host_allocator{RawAlloc, RawFree, RawRealloc, FreeMemory, a};
}

// ---- files

TestFile::TestFile(const std::string& native_path) {
  std::u16string device = host::DevicePath(native_path);
  device_ = device;
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(device.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed open is kept as null, so that Ok and the destructor need test only one value.
  handle_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
}

TestFile::TestFile(const std::string& native_path, bool keep) {
  std::u16string device = host::DevicePath(native_path);
  device_ = device;
  // Share mode 0 keeps the file exclusive: a second open fails while this object lives.
  // OPEN_ALWAYS leaves existing content in place, which the journal relies on between sessions.
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(device.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                         nullptr, keep ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
}

TestFile::~TestFile() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

namespace {

uint32_t FileRead(void* context, void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  TestFile* f = static_cast<TestFile*>(context);
  if (f->fail_reads_ != 0) {
    *error = f->fail_reads_;
    return 0;
  }
  return sheet::HostReadAt(context, buffer, n, offset, error);
}

uint32_t FileWrite(void* context, const void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  TestFile* f = static_cast<TestFile*>(context);
  // Counted before the failure test, so writes refused by injection show in the total as well.
  f->writes_++;
  if (f->fail_writes_ != 0) {
    *error = f->fail_writes_;
    return 0;
  }
  return sheet::HostWriteAt(context, buffer, n, offset, error);
}

sheet::stream_port* FileQuery(sheet::stream_port* port, uint32_t kind) {
  TestFile* f = static_cast<TestFile*>(port->context);
  if (kind != sheet::kPortFilePath || f->device_.empty()) return nullptr;
  f->path_port_ = sheet::stream_port{};
  // The context points into the TestFile's own string, so the answer is valid only while that
  // object lives.
  f->path_port_.context = f->device_.data();
  return &f->path_port_;
}

}  // namespace

sheet::stream_port TestFile::Port() {
  // Size and truncate go directly to the host functions, so FailReads and FailWrites do not affect
  // them. The port holds this object's address.
  return sheet::stream_port{FileRead, FileWrite, sheet::HostFileSize, sheet::HostTruncate, FileQuery, this};
}

// ---- memory store

namespace {

uint32_t MemRead(void* context, void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  MemoryStore* m = static_cast<MemoryStore*>(context);
  m->reads++;
  if (m->fail_reads) {
    *error = m->fail_reads;
    return 0;
  }
  if (n == 0) return 0;
  if (offset >= m->bytes.size()) {
    *error = sheet::kErrEof;
    return 0;
  }
  // A read that crosses the end returns what is there and also sets kErrEof: with 10 bytes stored,
  // asking for 8 at offset 6 copies 4. HostReadAt differs, reporting the end only when nothing was
  // read.
  uint32_t k = uint32_t(std::min<uint64_t>(n, m->bytes.size() - offset));
  std::memcpy(buffer, m->bytes.data() + offset, k);
  if (k < n) *error = sheet::kErrEof;
  m->read_bytes += k;
  return k;
}

uint32_t MemWrite(void* context, const void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  MemoryStore* m = static_cast<MemoryStore*>(context);
  m->writes++;
  if (m->fail_writes) {
    *error = m->fail_writes;
    return 0;
  }
  // Writing past the end grows the store, and resize fills any gap with zero bytes. The sum is
  // taken in 64 bits so that a high offset cannot wrap.
  if (uint64_t(offset) + n > m->bytes.size()) m->bytes.resize(size_t(offset) + n);
  std::memcpy(m->bytes.data() + offset, buffer, n);
  m->written_bytes += n;
  return n;
}

uint32_t MemSize(void* context) { return uint32_t(static_cast<MemoryStore*>(context)->bytes.size()); }

code_t MemTruncate(void* context, uint32_t size) {
  MemoryStore* m = static_cast<MemoryStore*>(context);
  m->truncates++;
  m->bytes.resize(size);
  return 0;
}

}  // namespace

sheet::stream_port MemoryStore::Port() {
  return sheet::stream_port{MemRead, MemWrite, MemSize, MemTruncate, nullptr, this};
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qrn-sheet-XXXXXX";
  // mkdtemp fills in the X's in place. If it fails, path_ stays empty, which tells the destructor
  // to remove nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

sheet::engine_env MakeEnv(TestAllocator* a, TestFile* swap) {
  sheet::engine_env env{};
  if (swap != nullptr) env.swap = swap->Port();
  env.allocator = MakeHostAllocator(a);
  return env;
}

const sheet::calc_locale* CommaLocale() {
  static sheet::calc_locale locale = [] {
    sheet::calc_locale l{};
    l.decimal_separator = u',';
    l.group_separator = u'.';
    l.time_separator = u':';
    l.date_separator = u'/';
    l.date_order = 0;
    return l;
  }();
  return &locale;
}

void SetPooledTextBook(void* document) {
  if (document == nullptr) g_pooled_books.clear();
  else g_pooled_books.push_back(document);
}

void DropPooledTextBook(void* document) {
  // Removes a single entry, so a book added twice needs two drops. An unknown document is ignored,
  // which lets FreeLayerDoc call this for books that were never added.
  for (size_t i = 0; i < g_pooled_books.size(); ++i)
    if (g_pooled_books[i] == document) {
      g_pooled_books.erase(g_pooled_books.begin() + long(i));
      return;
    }
}

// There is one fixed time for the process, so these objects do not nest: when an inner one goes,
// the real clock is back, not the outer value. Zero seconds fixes nothing.
FixedClock::FixedClock(uint32_t seconds) { g_fixed_time = seconds; }
FixedClock::~FixedClock() { g_fixed_time = 0; }

}  // namespace sheet_test

// ---- the application's services

namespace sheet {

void* HostAlloc(void* context, size_t size) {
  if (sheet_test::g_hook != nullptr && !sheet_test::g_in_hook) {
    sheet_test::g_in_hook = true;
    host_allocator raw = sheet_test::MakeRawAllocator(static_cast<sheet_test::TestAllocator*>(context));
    void* p = sheet_test::g_hook->alloc(sheet_test::g_hook->context, &raw, size);
    sheet_test::g_in_hook = false;
    return p;
  }
  return sheet_test::RawAlloc(context, size);
}

void* HostRealloc(void* context, void* block, size_t size) {
  if (sheet_test::g_hook != nullptr && !sheet_test::g_in_hook) {
    sheet_test::g_in_hook = true;
    // The raw record is a local, so the hook may use it only during this call.
    host_allocator raw = sheet_test::MakeRawAllocator(static_cast<sheet_test::TestAllocator*>(context));
    void* p = sheet_test::g_hook->realloc(sheet_test::g_hook->context, &raw, block, size);
    sheet_test::g_in_hook = false;
    return p;
  }
  return sheet_test::RawRealloc(context, block, size);
}

uint64_t HostFreeMemory() { return sheet_test::kDeviceFreeMemory; }

// Keeps the pointer, not a copy, so the hook must live until another one or null is installed.
void HostSetAllocHook(const alloc_hook* hook) { sheet_test::g_hook = hook; }

uint32_t HostReadAt(void* context, void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  if (n == 0) return 0;
  HANDLE h = static_cast<HANDLE>(static_cast<sheet_test::TestFile*>(context)->handle_);
  if (SetFilePointer(h, LONG(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    *error = GetLastError();
    return 0;
  }
  DWORD got = 0;
  if (!ReadFile(h, buffer, n, &got, nullptr)) {
    *error = GetLastError();
    return 0;
  }
  // ReadFile succeeds with 0 bytes at the end of the file; that case becomes kErrEof, while a
  // short read leaves *error alone.
  if (got == 0) *error = kErrEof;
  return got;
}

uint32_t HostWriteAt(void* context, const void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  HANDLE h = static_cast<HANDLE>(static_cast<sheet_test::TestFile*>(context)->handle_);
  if (SetFilePointer(h, LONG(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    *error = GetLastError();
    return 0;
  }
  DWORD done = 0;
  if (!WriteFile(h, buffer, n, &done, nullptr)) {
    *error = GetLastError();
    return 0;
  }
  return done;
}

uint32_t HostFileSize(void* context) {
  HANDLE h = static_cast<HANDLE>(static_cast<sheet_test::TestFile*>(context)->handle_);
  return GetFileSize(h, nullptr);
}

code_t HostTruncate(void* context, uint32_t size) {
  HANDLE h = static_cast<HANDLE>(static_cast<sheet_test::TestFile*>(context)->handle_);
  // SetEndOfFile cuts or extends at the current position, so the pointer has to be moved to the
  // wanted size first.
  if (SetFilePointer(h, LONG(size), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return GetLastError();
  return SetEndOfFile(h) ? 0 : GetLastError();
}

int HostIsPooledText(const char16_t* text) {
  for (void* book : sheet_test::g_pooled_books)
    if (wbrec_is_pool_text(book, text)) return 1;
  return 0;
}

void GetUnixTime(uint32_t* seconds) {
  if (seconds == nullptr) return;
  if (sheet_test::g_fixed_time != 0) {
    *seconds = sheet_test::g_fixed_time;
    return;
  }
  // A clock reading that does not fit 32 bits is given as 0.
  std::time_t now = std::time(nullptr);
  *seconds = now < 0 || now > std::time_t(UINT32_MAX) ? 0 : uint32_t(now);
}

// The test host's local time is the process's (TZ as the test sets it).
host_tm* UnixTimeToLocalTm(const uint32_t* seconds) {
  // Shared by all calls, so a caller must copy what it needs before the next one.
  static host_tm record{};
  if (seconds == nullptr) return &record;
  std::time_t t = std::time_t(*seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return &record;
  // The fields keep the C library's counting, with months from 0 and years from 1900: March 2024
  // has month 2 and year 124.
  record = host_tm{local.tm_sec, local.tm_min, local.tm_hour, local.tm_mday, local.tm_mon, local.tm_year,
                   local.tm_wday};
  return &record;
}

double ExpMinusOne(double x) { return std::exp(x) - 1; }

}  // namespace sheet
