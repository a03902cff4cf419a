// The binary presentation model's open over any "PowerPoint Document" stream: the input is the
// stream; "Current User" names the edit at the offset in the input's first four bytes. The
// model reads the user edits, persist directories and records and walks them; every slide is
// loaded, its shapes walked, its text blocks, notes, bullets and every paragraph and character
// run read; the model saves and closes; then the slide image tool opens the saved file and
// draws every slide's shapes, pictures and text onto a bitmap canvas.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/Ole.h"
#include "common/VFile.h"
#include "common/tests/TestFiles.h"
#include "common/VString.h"
#include "slides/app/PresFormats.h"
#include "slides/app/testbinding/TestPlatform.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/tools/SlideImage.h"

namespace {

bool AddStream(OleStorage storage, const char* name, const uint8_t* data, size_t size) {
  VFile source;
  return source.OpenTemp() == kOk &&
         (size == 0 || source.Write(uint32_t(size), data, nullptr) == kOk) &&
         source.Seek(0, 0) == kOk && OleWriteStreamFromFile(storage, name, &source) == kOk;
}

// Every block's text, bullets and runs; a walk over the runs ends at the first refusal, which
// comes after the last run.
void ReadSlide(slides::ISlide* slide) {
  slide->PrepareShapes();
  int32_t count = 0;
  if (slide->GetTextBlockCount(&count) != kOk) return;
  for (int32_t block = 0; block < count && block < 256; ++block) {
    char16_t* text = nullptr;
    uint32_t characters = 0;
    if (slide->GetText(uint32_t(block), &text, &characters) != kOk) continue;
    delete[] text;
    uint32_t length = 0;
    uint16_t level = 0;
    slides::DPresParaFormat para{};
    for (uint32_t run = 0; run <= characters + 1; ++run) {
      if (slide->GetParagraphFormat(uint32_t(block), -1, run, &length, &level, &para) != kOk) break;
    }
    slides::DPresRunFormat format{};
    for (uint32_t run = 0; run <= characters + 1; ++run) {
      if (slide->GetRunFormat(uint32_t(block), -1, run, &length, &format) != kOk) break;
    }
    for (uint32_t at = 0; at < characters && at < 4096; at += 7) {
      VString bullet;
      uint8_t is_character = 0;
      slide->GetBulletText(uint32_t(block), -1, at, &bullet, &is_character);
    }
  }
  char16_t* notes = nullptr;
  uint32_t n = 0;
  if (slide->GetNotesText(&notes, &n) == kOk) delete[] notes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  static slides::testbinding::TempFolder folder("ppt-fuzz");
  std::filesystem::path path = folder.path() / "doc.ppt";
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  std::u16string device = testfiles::DeviceName(path.string());
  VFile file;
  file.SetPath(device.c_str());
  OleStorage storage = nullptr;
  if (file.Open(2) != kOk || OleCreateStorage(&file, &storage) != kOk) return 0;
  uint8_t user[32] = {0, 0, 0xF6, 0x0F, 24, 0, 0, 0, 20, 0, 0, 0, 0x5F, 0xC0, 0x91, 0xE3};
  for (int i = 0; i < 4; i++) user[16 + i] = data[i];
  bool ok = AddStream(storage, "PowerPoint Document", data + 4, size - 4) &&
            AddStream(storage, "Current User", user, sizeof user);
  OleCloseStorage(storage);
  if (!ok) return 0;
  slides::testbinding::TestPlatform platform(folder.path() / "data");
  auto* model = new slides::DPowerPointFile();
  bool opened = model->Open(&file, &platform, 0) == kOk;
  if (opened) {
    int16_t count = 0;
    model->GetSlideCount(&count);
    for (int16_t index = 0; index < count && index < 64; ++index) {
      int32_t id = 0;
      slides::ISlide* slide = nullptr;
      if (model->GetSlideIdAt(uint32_t(index), &id) != kOk || model->GetSlide(id, &slide) != kOk ||
          slide == nullptr) {
        continue;
      }
      ReadSlide(slide);
      slide->Release();
    }
    model->Save();
  }
  model->Close();
  model->Release();
  if (opened) {
    std::vector<slides::slideimage::SlideImage> images;
    slides::slideimage::RenderAllSlides(path, 96, &images);
  }
  return 0;
}
