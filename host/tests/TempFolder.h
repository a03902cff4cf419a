// A fresh folder of its own for each test, removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "host/files/Files.h"

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") +
                          "/qrn-host-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) native_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!native_.empty()) std::filesystem::remove_all(native_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool Ok() const { return !native_.empty(); }
  const std::string& Native() const { return native_; }
  std::string Native(const std::string& name) const { return native_ + "/" + name; }
  // The device path of a name in the folder ("" for the folder itself).
  std::u16string Device(const std::u16string& name = u"") const {
    std::u16string folder = host::DevicePath(native_);
    return name.empty() ? folder : folder + u"\\" + name;
  }

 private:
  std::string native_;
};
