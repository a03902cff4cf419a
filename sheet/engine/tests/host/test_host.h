// The spreadsheet application's services as the engine's tests see them: an allocator with a
// byte cap and failure injection, a device-sized free-memory figure, file ports over the host
// layer's files, and the locale texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sheet/engine/host_services.h"

namespace sheet_test {

using sheet::code_t;

// What the device reports as free: the figure that sizes cell lists and page caches.
constexpr uint64_t kDeviceFreeMemory = 24u * 1024 * 1024;

// Counts the bytes it hands out; refuses a request that would pass the cap, or the nth request
// from now when failure injection is armed.
struct TestAllocator {
  size_t cap = SIZE_MAX;
  size_t used = 0;
  size_t peak = 0;
  uint64_t calls = 0;
  int64_t fail_in = -1;  // fail the request this many requests from now (0: the next)
  bool fail_all = false;
  uint64_t refused = 0;

  void Reset() {
    used = peak = 0;
    calls = refused = 0;
    fail_in = -1;
    fail_all = false;
  }
};

// The allocator record of the engine over a test allocator: alloc and realloc pass through the
// installed allocation hook, as the application's HostAlloc does.
sheet::host_allocator MakeHostAllocator(TestAllocator* a);
// The same without the hook (what the hook itself calls).
sheet::host_allocator MakeRawAllocator(TestAllocator* a);

// A file of the host layer opened for reading and writing, and its port.
class TestFile {
 public:
  // Creates (or empties) the file at the native path.
  explicit TestFile(const std::string& native_path);
  // Opens the file when it exists (its content stays), creates it otherwise.
  TestFile(const std::string& native_path, bool keep);
  ~TestFile();
  TestFile(const TestFile&) = delete;
  TestFile& operator=(const TestFile&) = delete;
  bool Ok() const { return handle_ != nullptr; }
  sheet::stream_port Port();
  // Makes writes fail with the given code from now on (0: writes work again).
  void FailWrites(code_t code) { fail_writes_ = code; }
  // Makes reads fail with the given code from now on (0: reads work again).
  void FailReads(code_t code) { fail_reads_ = code; }
  uint64_t writes() const { return writes_; }

  void* handle_ = nullptr;
  code_t fail_writes_ = 0;
  code_t fail_reads_ = 0;
  uint64_t writes_ = 0;
  // The file's device path, which the port answers to the file-path query as the application's
  // journal port does.
  std::u16string device_;
  sheet::stream_port path_port_{};
};

// An in-memory store with the port convention (for the layers' tests).
struct MemoryStore {
  std::string bytes;
  uint64_t reads = 0, writes = 0, truncates = 0;
  uint64_t read_bytes = 0, written_bytes = 0;
  code_t fail_reads = 0, fail_writes = 0;
  sheet::stream_port Port();
};

// A fresh folder of its own, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The engine environment of a test: document port empty, swap port over the given file.
sheet::engine_env MakeEnv(TestAllocator* a, TestFile* swap);

// Locale blocks: English with "," as decimal separator ("." groups), and the built-in one (null).
const sheet::calc_locale* CommaLocale();

// The workbooks whose shared-string pools HostIsPooledText answers for: Set adds one (null
// forgets them all), Drop forgets one.
void SetPooledTextBook(void* document);
void DropPooledTextBook(void* document);

// The clock GetUnixTime reads: `seconds` since 1970 until the object goes, so that TODAY() and
// NOW() give the same values on every day a test runs.
class FixedClock {
 public:
  explicit FixedClock(uint32_t seconds);
  ~FixedClock();
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

}  // namespace sheet_test
