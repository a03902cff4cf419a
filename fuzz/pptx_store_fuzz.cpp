// The Open XML part store's session files from outside: the first byte chooses what the rest
// of the input is: 0 the entry table of a suspended session ("TempFileCache.qrn"), resumed and
// every listed part opened; 1 the session archive "archive.qrn" behind a table that lists its
// first names as archived parts, each opened and read; 2 a change archive attached for
// recovery, then a part opened so that its change file is looked up.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "slides/ppt/DPptSavedState.h"
#include "slides/pptx/DXmlPartStore.h"
#include "slides/pptx/DXmlStream.h"
#include "slides/pptx/tests/PptxTestSupport.h"

namespace {

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A table of archived entries named as the archive's own first entries (or fixed names).
std::string ArchivedTable() {
  std::string table;
  const char* names[] = {"ppt/slides/slide1.xml", "a", "ppt/presentation.xml"};
  uint32_t number = 200;
  for (const char* name : names) {
    uint16_t length = static_cast<uint16_t>(std::strlen(name));
    uint8_t record[10] = {1, 0, 0, 0, static_cast<uint8_t>(number), 0, 0, 0,
                          static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    table.append(reinterpret_cast<char*>(record), sizeof record);
    table += name;
    ++number;
  }
  return table;
}

void ReadPart(slides::DXmlPartStore* store, const char* name) {
  slides::DXmlStream* stream = nullptr;
  if (store->OpenPart(name, 0, &stream) != kOk) return;
  pptxtest::ReadRest(stream, 4096);
  store->ReleasePart(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static slides::testbinding::TempFolder folder("pptx-store-fuzz");
  static pptxtest::InflatingPlatform platform{folder.path()};
  uint8_t mode = data[0] % 3;
  ++data;
  --size;
  std::filesystem::remove_all(platform.session_folder());
  std::filesystem::create_directories(platform.session_folder());
  slides::DPptSavedState saved;
  if (saved.Open(&platform, "1", 1, 1) != kOk) return 0;
  slides::DXmlPartStore store;
  if (mode == 0) {
    WriteFile(platform.SessionFile(std::string("1") + slides::kTempFileCacheName), data, size);
    if (store.InitResume(&platform, nullptr, nullptr, &saved, "1") == kOk)
      for (const auto& entry : std::vector<slides::DXmlPartStore::Entry>(store.entries().begin(),
                                                                          store.entries().end()))
        if (entry.state != slides::DXmlPartStore::kFree) ReadPart(&store, entry.name.c_str());
  } else if (mode == 1) {
    std::string table = ArchivedTable();
    WriteFile(platform.SessionFile(std::string("1") + slides::kTempFileCacheName),
              reinterpret_cast<const uint8_t*>(table.data()), table.size());
    WriteFile(platform.SessionFile(std::string("1") + slides::kArchiveName), data, size);
    if (store.InitResume(&platform, nullptr, nullptr, &saved, "1") == kOk) {
      ReadPart(&store, "ppt/slides/slide1.xml");
      ReadPart(&store, "a");
      store.Compact();
      ReadPart(&store, "ppt/presentation.xml");
    }
  } else {
    std::filesystem::path path = platform.session_folder() / "changeArchive.qrn";
    WriteFile(path, data, size);
    pptxtest::ArchiveReader change(path.string());
    if (store.InitFresh(&platform, nullptr, nullptr, &saved, "1") == kOk)
      store.AttachChangeArchive(&change.table.file);
    store.DropChangeListing();
  }
  store.FlushAll(0, 0);
  return 0;
}
