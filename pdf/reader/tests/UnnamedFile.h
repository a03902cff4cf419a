// UnnamedFile: a temporary file that is unlinked as soon as it is made and reached through
// this process's descriptor (/proc/self/fd/N), so that nothing is left behind however the
// process ends (the fuzz targets hand their inputs to the reader through it).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pdftest {

class UnnamedFile {
 public:
  UnnamedFile() {
    char name[] = "/tmp/qrn_unnamed_XXXXXX";
    descriptor_ = mkstemp(name);
    if (descriptor_ < 0) return;
    unlink(name);
    std::string reached = "/proc/self/fd/" + std::to_string(descriptor_);
    path_.assign(reached.begin(), reached.end());
  }
  ~UnnamedFile() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;

  // Replaces the contents; false when the file could not be made or written.
  bool Write(const void* data, size_t size) const {
    if (descriptor_ < 0 || ftruncate(descriptor_, 0) != 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
      ssize_t n = pwrite(descriptor_, bytes + done, size - done, static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // The path that opens it, as UTF-16.
  const std::u16string& Path() const { return path_; }

 private:
  int descriptor_ = -1;
  std::u16string path_;
};

}  // namespace pdftest
