// Helpers of the decoder tests: a memory stream that can hand out short reads (decoders must
// cope with sources that deliver little at a time), reading a stream whole, fixture bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"
#include "platformlib/tests/MemoryStream.h"

namespace pdf::test {

// The test suite's memory stream over bytes, handing out at most max_read bytes a read.
class MemoryStream : public ::MemoryStream {
 public:
  explicit MemoryStream(const std::vector<uint8_t>& bytes, uint32_t max_read = UINT32_MAX)
      : ::MemoryStream(std::string(bytes.begin(), bytes.end())), max_read_(max_read) {}
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override {
    return ::MemoryStream::Read(std::min(count, max_read_), buffer, read);
  }

 private:
  uint32_t max_read_;
};

// Reads the whole stream from its position in pieces of the given size; *result gets the
// first failure.
inline std::vector<uint8_t> ReadAll(IQrnStream* stream, QRESULT* result, uint32_t piece = 1000,
                                    size_t limit = 1u << 26) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(piece);
  *result = kOk;
  while (out.size() < limit) {
    uint32_t got = 0;
    QRESULT r = stream->Read(piece, buffer.data(), &got);
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    if (r != kOk) {
      *result = r;
      break;
    }
    if (got < piece) break;
  }
  return out;
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(uint8_t(v));
  return out;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  std::fclose(f);
  return out;
}

}  // namespace pdf::test
