// A presentation package opened into the Open XML model for the tests: the test binding in a
// session folder of its own, the document named as the device names it.
#pragma once

#include <memory>
#include <string>

#include "common/VFile.h"
#include "host/files/PathMapping.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/tests/PptxTestSupport.h"

namespace pptxtest {

struct OpenedPackage {
  explicit OpenedPackage(const std::string& path) : folder("pptx_model"), platform(folder.path()) {
    std::u16string device;
    if (!host::ToDevicePath(path, &device) || file.SetPath(device.c_str()) != kOk) return;
    uint32_t kind = 0;
    probed = slides::DXmlPowerPointFile::ProbePackage(&file, &kind);
    if (probed == kOk) this->kind = kind;
    if (probed != kOk || kind != 1) return;
    model = new slides::DXmlPowerPointFile();
    opened = model->Open(&file, &platform, 0);
  }
  ~OpenedPackage() {
    if (model != nullptr) {
      model->Close();
      model->Release();
    }
  }
  OpenedPackage(const OpenedPackage&) = delete;
  OpenedPackage& operator=(const OpenedPackage&) = delete;

  // The result a user meets: the probe's, else the open's.
  QRESULT Result() const { return probed != kOk ? probed : kind != 1 ? QRESULT(kind) : opened; }

  slides::testbinding::TempFolder folder;
  InflatingPlatform platform;
  VFile file;
  QRESULT probed = 0x7FFFFFFF;
  uint32_t kind = 0;
  QRESULT opened = 0x7FFFFFFF;
  slides::DXmlPowerPointFile* model = nullptr;
};

inline std::u16string TakeText(char16_t* text, uint32_t count) {
  std::u16string s = text != nullptr ? std::u16string(text, count) : std::u16string();
  delete[] text;
  return s;
}

inline std::string Hex16(const std::u16string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char16_t c : text) {
    for (int shift : {4, 0, 12, 8}) out += kDigits[(c >> shift) & 0xF];
  }
  return out;
}

}  // namespace pptxtest
