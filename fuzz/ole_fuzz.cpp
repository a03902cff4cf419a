// Fuzz target: bytes opened as a compound file, every stream read and one sought about; when
// it opens, a stream deleted and one written through a read/write open, and every stream read again.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "common/Ole.h"
#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"

namespace {

// At most this much of each stream is read, so that huge sizes in a damaged directory stay cheap.
uint32_t Limit(const OleDirEntry& entry, void*) { return entry.size < (1u << 20) ? entry.size : (1u << 20); }

void ReadEverything(VFile* file, uint32_t mode) {
  OleStorage storage = nullptr;
  if (OleOpenStorage(file, mode, &storage) != kOk) return;
  std::vector<OleStreamDigest> digests;
  std::set<uint32_t> seen;
  OleDigestStreams(storage, "", &digests, &seen, &Limit);
  // Seeks far and back again, through what the walks along the chain have learnt.
  OleDirEntry first;
  OleStream stream = nullptr;
  if (OleGetChildEntry(storage, 0, &first) == kOk && OleOpenStreamFromEntry(storage, 0, &first, &stream) == kOk) {
    uint8_t buffer[600];
    uint32_t size = OleGetStreamSize(stream);
    for (uint32_t at : {size / 2, 0u, size - (size > 0 ? 1u : 0u), size / 3, size / 2 + 511}) {
      if (OleSeekStream(stream, 0, static_cast<int32_t>(at & 0x7FFFFFFF)) == kOk) {
        OleReadStream(stream, sizeof(buffer), buffer, nullptr);
      }
    }
    OleCloseStream(stream);
  }
  if (mode == 1) {
    OleDirEntry entry;
    if (OleGetChildEntry(storage, 0, &entry) == kOk) OleDeleteStream(storage, entry.name);
    VFile source;
    static const uint8_t kBytes[5000] = {1, 2, 3};
    if (OleTempFileWith(&source, kBytes, sizeof(kBytes)) == kOk) {
      OleWriteStreamFromFile(storage, "fuzz", &source);
      source.SetSize(100);
      OleWriteStreamFromFile(storage, "small", &source);
    }
    digests.clear();
    seen.clear();
    OleDigestStreams(storage, "", &digests, &seen, &Limit);
  }
  OleCloseStorage(storage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VFile* file = [] {
    auto* f = new VFile();
    f->SetTempPath();
    return f;
  }();
  if (size > (4u << 20)) return 0;
  if (file->Create() != kOk || file->Open(2) != kOk) return 0;
  file->Write(static_cast<uint32_t>(size), data, nullptr);
  file->Close();
  ReadEverything(file, 0);
  ReadEverything(file, 1);
  return 0;
}
