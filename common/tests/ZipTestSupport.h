// Helpers of the zip tests: an in-memory archive file behind the file-access table (with a
// write budget for failure tests), temporary files, and the Info-ZIP and python oracles.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/ZipFileAccess.h"

namespace ziptest {

// A file held in memory. Writes beyond the budget come up short.
struct MemFile {
  // The whole contents. Its size is the file's length, so MemTruncate only has to resize it.
  std::vector<uint8_t> data;
  // May lie past the end of data, because MemSeek refuses only negative targets. A read there
  // gives 0 bytes, and a write there first fills the gap with zeros.
  uint64_t position = 0;
  // Bytes that may still be written, counted down over successive calls. The default is in effect
  // no limit.
  uint64_t write_budget = UINT64_MAX;
  bool open = false;
};

inline MemFile* Mem(voidpf context) { return static_cast<MemFile*>(context); }

// The name is ignored and the stream handed back is the context itself, so a table serves exactly
// one file. Without the CREATE bit the earlier contents stay, which lets a test reopen what it has
// written.
inline voidpf ZCALLBACK MemOpen(voidpf context, const char*, int mode) {
  MemFile* f = Mem(context);
  if (mode & ZLIB_FILEFUNC_MODE_CREATE) f->data.clear();
  f->position = 0;
  f->open = true;
  return f;
}
inline uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buffer, uLong size) {
  MemFile* f = Mem(stream);
  // With 10 bytes held and position 8, a request for 5 gives 2. The end test has to come first, as
  // the unsigned subtraction would wrap for a position past the end.
  uint64_t n = f->position >= f->data.size() ? 0 : std::min<uint64_t>(size, f->data.size() - f->position);
  std::memcpy(buffer, f->data.data() + f->position, n);
  f->position += n;
  return n;
}
inline uLong ZCALLBACK MemWrite(voidpf, voidpf stream, const void* buffer, uLong size) {
  MemFile* f = Mem(stream);
  // With a budget of 10, two writes of 8 and 5 bytes store 8 and 2, and later ones store 0. The
  // caller sees a failure only as a short count.
  uint64_t n = std::min<uint64_t>(size, f->write_budget);
  f->write_budget -= n;
  if (f->position + n > f->data.size()) f->data.resize(f->position + n);
  std::memcpy(f->data.data() + f->position, buffer, n);
  f->position += n;
  return n;
}
inline long ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<long>(Mem(stream)->position); }
inline long ZCALLBACK MemSeek(voidpf, voidpf stream, uLong offset, int origin) {
  MemFile* f = Mem(stream);
  int64_t base = origin == 0 ? 0 : origin == 1 ? f->position : f->data.size();
  // Relative offsets arrive as unsigned values, so the cast to long brings a negative one back:
  // 100 bytes, origin 2 and an offset of -10 give 90.
  int64_t target = origin == 0 ? static_cast<int64_t>(offset) : base + static_cast<long>(offset);
  // Refused before the position is stored, so a failed seek leaves it where it was.
  if (origin < 0 || origin > 2 || target < 0) return -1;
  f->position = target;
  return 0;
}
inline int ZCALLBACK MemClose(voidpf, voidpf stream) {
  Mem(stream)->open = false;
  return 0;
}
// Reports no error even after a short write, so callers have to compare byte counts.
inline int ZCALLBACK MemError(voidpf, voidpf) { return 0; }
inline int ZCALLBACK MemTruncate(voidpf, voidpf stream, uLong size) {
  MemFile* f = Mem(stream);
  f->data.resize(size);
  return 0;
}

// The order follows the fields of ZipFileFuncs. The table only points to f, which must outlive it.
inline qrnzip::ZipFileFuncs MemFuncs(MemFile* f) {
  return {MemOpen, MemRead, MemWrite, MemTell, MemSeek, MemClose, MemError, MemTruncate, f};
}

// A fresh temporary directory, removed with the object.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    // The process id keeps test processes running side by side apart, and the counter keeps the
    // objects of one process apart.
    path_ = std::filesystem::temp_directory_path() /
            ("qrnzip-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The overload with an error code does not throw on a failed removal, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream-buffer iterators take every byte, white space included. A file that cannot be opened
  // gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// prefix followed by the number.
inline std::string Numbered(const char* prefix, int number) {
  std::string out = prefix;
  out += std::to_string(number);
  return out;
}

// A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
// opens them again: a'b becomes 'a'\''b'.
inline std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output and exit status.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status) *status = -1;
    return out;
  }
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  // pclose gives a wait status, not the exit code. A command ended by a signal has no exit code
  // and counts as -1.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line needs no newline: "a\nb" gives a and b, and so does "a\nb\n". An empty line in
    // between is kept.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// `unzip -t` passes the archive.
inline bool UnzipTestPasses(const std::string& archive) {
  int status = 0;
  RunCommand("unzip -tqq " + Quote(archive) + " 2>&1", &status);
  return status == 0;
}

inline std::vector<std::string> UnzipNames(const std::string& archive) {
  // One name per line without headings. Error text is dropped, so an archive that cannot be listed
  // shows up as missing names.
  return Lines(RunCommand("unzip -Z1 " + Quote(archive) + " 2>/dev/null"));
}

inline std::string UnzipBytes(const std::string& archive, const std::string& name) {
  // The quotes keep the name from the shell only; unzip itself still reads it as a wildcard
  // pattern.
  return RunCommand("unzip -p " + Quote(archive) + " " + Quote(name) + " 2>/dev/null");
}

}  // namespace ziptest
