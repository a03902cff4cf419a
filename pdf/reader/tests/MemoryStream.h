// MemoryStream: a read-only IQrnStream over bytes in memory for the decoder tests; it can hand
// out short reads to show that decoders cope with sources that deliver little at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"

namespace pdf::test {

class MemoryStream : public IQrnStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes, uint32_t max_read = UINT32_MAX)
      : bytes_(std::move(bytes)), max_read_(max_read) {}
  explicit MemoryStream(const std::string& text) : MemoryStream(std::vector<uint8_t>(text.begin(), text.end())) {}

  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    uint32_t count = --references_;
    if (count == 0) delete this;
    return count;
  }
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override {
    uint32_t n = position_ >= bytes_.size() ? 0 : uint32_t(std::min<size_t>(count, bytes_.size() - position_));
    n = std::min(n, max_read_);
    if (n) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    *read = n;
    return kOk;
  }
  QRESULT Write(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
  QRESULT Seek(int32_t offset, uint32_t origin) override {
    int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(position_) : int64_t(bytes_.size());
    if (base + offset < 0) return generalErrInvalidParameter;
    position_ = uint32_t(base + offset);
    return kOk;
  }
  QRESULT Tell(uint32_t* position) override {
    *position = position_;
    return kOk;
  }
  QRESULT GetSize(uint32_t* size) override {
    *size = uint32_t(bytes_.size());
    return kOk;
  }
  QRESULT SetSize(uint32_t) override { return generalErrNotImplemented; }

  uint32_t references() const { return references_; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t max_read_;
  uint32_t position_ = 0;
  uint32_t references_ = 1;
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
