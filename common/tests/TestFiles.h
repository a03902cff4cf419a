// Helpers for file tests: unique files in the host's temporary folder, named both as the host
// sees them and as the device does, and plain host reads and writes to check what reached disk.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/base/Types.h"

namespace testfiles {

// "/tmp/a/b" as the device names it: "\tmp\a\b".
inline std::u16string DeviceName(const std::string& native) {
  std::u16string device;
  for (char c : native) device.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
  return device;
}

// A unique file, created empty; removed (with write permission restored) when it goes.
class TempFile {
 public:
  explicit TempFile(const char* tag = "vf") {
    const char* folder = std::getenv("TMPDIR");
    native_ = std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") + "/qrn_" + tag +
              "_XXXXXX";
    int fd = mkstemp(native_.data());
    if (fd >= 0) close(fd);
    device_ = DeviceName(native_);
  }
  ~TempFile() {
    chmod(native_.c_str(), 0644);
    unlink(native_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& native() const { return native_; }
  const WCHAR* device() const { return device_.c_str(); }
  bool Exists() const {
    struct stat st;
    return stat(native_.c_str(), &st) == 0;
  }
  void Remove() const { unlink(native_.c_str()); }
  void Write(const std::vector<uint8_t>& bytes) const {
    std::ofstream out(native_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> Read() const {
    std::ifstream in(native_, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  off_t Size() const {
    struct stat st;
    return stat(native_.c_str(), &st) == 0 ? st.st_size : -1;
  }

 private:
  std::string native_;
  std::u16string device_;
};

// A fresh folder under the temporary folder, removed with everything in it when it goes.
class TempFolder {
 public:
  explicit TempFolder(const char* tag = "folder") {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qrn_" + tag + "_XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (made != nullptr) path_ = made;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Read and write calls the process has made so far (Linux's count of read- and write-family
// system calls): what a test counts to show that an operation's cost does not grow.
// Reading the counts makes a call or two itself, counted in the next reading.
inline uint64_t IoCalls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0, total = 0;
  while (in >> key >> value) {
    if (key == "syscr:" || key == "syscw:") total += value;
  }
  return total;
}

inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

}  // namespace testfiles
