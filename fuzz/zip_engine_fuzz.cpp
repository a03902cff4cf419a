// libFuzzer target of the zip program's archive engine: the input is an archive file; it is
// opened, its whole tree walked, and every entry of up to 1 MB extracted (encrypted ones
// with a wrong password first, so that the retry runs too).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/VFile.h"
#include "host/files/Files.h"
#include "zip/DZipArchive.h"

namespace {

// Writes the input to disk, opens it as an archive and walks its folders depth first, extracting
// entries to one shared output path. The callback answers password requests during extraction, so
// it is declared before the archive and set before Open.
class Passwords : public zip::IZipEngineCallback {
 public:
  QRESULT AskPassword(zip::DZipEntry*, uint32_t retry, uint8_t* cancelled, char** password) override {
    // Retry 0 gets the wrong password, retry 1 the second one, and later retries cancel. The count
    // runs over the whole archive, so the fourth request with retry 0 or 1 cancels too.
    if (retry > 1 || ++asks > 3) {
      *cancelled = 1;
      return 0;
    }
    *cancelled = 0;
    *password = strdup(retry == 0 ? "wrong" : "secret");
    return 0;
  }
  QRESULT OnEntryStart(const VString&) override { return 0; }
  QRESULT OnProgress(uint32_t) override { return 0; }
  int asks = 0;
};

std::string Folder() {
  // Made once per process; mkdtemp fills in the X's inside pattern itself, which is why pattern is
  // returned.
  static std::string folder = [] {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qrn-zipfuzz-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string("/tmp");
  }();
  return folder;
}

void Walk(zip::DZipArchive* archive, const std::u16string& target, int depth) {
  uint32_t folders = 0, entries = 0;
  archive->GetFolderCount(&folders);
  archive->GetEntryCount(&entries);
  VString text;
  archive->GetFolderPath(&text);
  for (uint32_t i = 0; i < entries; ++i) {
    uint32_t size = 0;
    archive->GetEntryInfo(i, &text, nullptr, &size);
    if (size > (1u << 20)) continue;
    VFile file;
    file.SetPath(target.c_str());
    archive->ExtractEntry(i, &file);
  }
  // The archive keeps a current folder, so each EnterFolder is paired with GoUp to keep index i
  // meaningful at this level. Folders at depth 64 still have their entries extracted but are not
  // entered further.
  for (uint32_t i = 0; i < folders && depth < 64; ++i) {
    archive->GetFolderName(i, &text);
    archive->EnterFolder(i);
    Walk(archive, target, depth + 1);
    archive->GoUp();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input = Folder() + "/input.zip";
  FILE* f = std::fopen(input.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  Passwords callback;
  zip::DZipArchive archive;
  archive.SetCallback(&callback);
  if (archive.Open(host::DevicePath(input).c_str()) == 0) {
    Walk(&archive, host::DevicePath(Folder() + "/entry.out"), 0);
    archive.HasEncryptedEntries();
  }
  archive.Close();
  return 0;
}
