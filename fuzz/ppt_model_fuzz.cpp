// The binary presentation model's open over any "PowerPoint Document" stream: the input is the
// stream; "Current User" names the edit at the offset in the input's first four bytes. The
// model reads the user edits, persist directories and records and walks them, then closes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/Ole.h"
#include "common/VFile.h"
#include "common/tests/TestFiles.h"
#include "slides/app/testbinding/TestPlatform.h"
#include "slides/ppt/DPowerPointFile.h"

namespace {

bool AddStream(OleStorage storage, const char* name, const uint8_t* data, size_t size) {
  VFile source;
  return source.OpenTemp() == kOk &&
         (size == 0 || source.Write(uint32_t(size), data, nullptr) == kOk) &&
         source.Seek(0, 0) == kOk && OleWriteStreamFromFile(storage, name, &source) == kOk;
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
  if (model->Open(&file, &platform, 0) == kOk) {
    int16_t count = 0;
    model->GetSlideCount(&count);
    model->Save();
  }
  model->Close();
  model->Release();
  return 0;
}
