// Helpers for the decoder tests that compare with independent programs (pdfimages, djpeg,
// qpdf): a private temporary folder, and reading PNM pictures.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pdf/reader/tests/MemoryStream.h"
#include "pdf/reader/tests/PDFTestSupport.h"

namespace pdf::test {

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/pdf_reader_test_XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~TempFolder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> Files(const std::string& suffix) const {
    std::vector<std::string> out;
    DIR* dir = opendir(path_.c_str());
    if (dir == nullptr) return out;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        out.push_back(path_ + "/" + name);
      }
    }
    closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

inline bool HaveProgram(const std::string& name) { return pdftest::HaveProgram(name.c_str()); }
inline int Run(const std::string& command) { return pdftest::RunCommand(command + " >/dev/null").status; }

// A binary PNM picture (P4, P5 or P6): its size, maximum and sample bytes.
struct Pnm {
  char kind = 0;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> samples;
};

inline Pnm ReadPnm(const std::string& path) {
  Pnm pnm;
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  size_t i = 0;
  auto token = [&]() {
    std::string t;
    while (i < bytes.size()) {
      if (bytes[i] == '#') {
        while (i < bytes.size() && bytes[i] != '\n') ++i;
      } else if (isspace(bytes[i])) {
        if (!t.empty()) break;
        ++i;
      } else {
        t += char(bytes[i++]);
      }
    }
    return t;
  };
  std::string magic = token();
  if (magic.size() != 2 || magic[0] != 'P') return pnm;
  pnm.kind = magic[1];
  pnm.width = uint32_t(std::stoul(token()));
  pnm.height = uint32_t(std::stoul(token()));
  if (pnm.kind != '4') token();
  ++i;  // the single white-space byte before the samples
  if (i <= bytes.size()) pnm.samples.assign(bytes.begin() + i, bytes.end());
  return pnm;
}

}  // namespace pdf::test
