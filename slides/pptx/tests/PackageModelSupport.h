// A presentation package opened into the Open XML model for the tests: the test binding in a
// session folder of its own, the document named as the device names it.
#pragma once

#include <memory>
#include <string>

#include "common/VFile.h"
#include "common/VString.h"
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

// A text held by a VString, as UTF-16.
inline std::u16string Utf16Of(const VString& text) {
  std::u16string out;
  for (uint32_t i = 0; i < text.GetLength(); ++i) out += char16_t(text.GetCharAt(i));
  return out;
}

// The text of a block of the slide at an index (its notes for block 0x8000), as the slide
// object gives it; "<no slide>" when the slide cannot be had.
inline std::u16string BlockText(slides::DXmlPowerPointFile* model, uint16_t index, uint32_t block) {
  int32_t id = 0;
  slides::ISlide* slide = nullptr;
  if (model->GetSlideIdAt(index, &id) != kOk || model->GetSlide(id, &slide) != kOk)
    return u"<no slide>";
  char16_t* text = nullptr;
  uint32_t n = 0;
  if (block == uint16_t(slides::kNotesTextBlock)) slide->GetNotesText(&text, &n);
  else slide->GetText(block, &text, &n);
  slide->Release();
  return TakeText(text, n);
}

// The cached title of the slide at an index.
inline std::u16string SlideTitle(slides::DXmlPowerPointFile* model, uint32_t index) {
  int32_t id = 0;
  VString title;
  if (model->GetSlideIdAt(index, &id) != kOk || model->GetSlideTitle(id, &title) != kOk)
    return u"<none>";
  return Utf16Of(title);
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
