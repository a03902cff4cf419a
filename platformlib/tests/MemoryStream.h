// MemoryStream: a read-only stream over bytes in memory, as a decoder's source in tests; it
// can keep its size unknown to stand for a decoder whose end is still ahead.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"
#include "common/StreamErrors.h"

// Serves reads from its own copy of the bytes, with position_ as the only state that reads and
// seeks change; writing and resizing are refused. The creator holds the first reference, and the
// Release that reaches zero deletes the object, so it must be made with new.
class MemoryStream : public IQrnStream {
 public:
  explicit MemoryStream(std::string bytes, bool size_known = true)
      : bytes_(std::move(bytes)), size_known_(size_known) {}
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    uint32_t count = --references_;
    if (count == 0) delete this;
    return count;
  }
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override {
    // A seek may go past the end; without this test the unsigned subtraction would wrap to a huge
    // count.
    uint32_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    uint32_t n = std::min(count, available);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    *read = n;
    return kOk;
  }
  QRESULT Write(uint32_t, const void*, uint32_t*) override { return streamErrReadOnly; }
  QRESULT Seek(int32_t offset, uint32_t origin) override {
    int64_t base = origin == 1 ? position_ : origin == 2 ? bytes_.size() : 0;
    // Origin 2 adds the offset to the size, so -3 on 10 bytes gives 7. A refused seek leaves the
    // position unchanged.
    if (base + offset < 0) return generalErrInvalidParameter;
    position_ = static_cast<uint32_t>(base + offset);
    return kOk;
  }
  QRESULT Tell(uint32_t* position) override {
    *position = position_;
    return kOk;
  }
  QRESULT GetSize(uint32_t* size) override {
    if (!size_known_) return streamErrSizeUnknown;
    *size = static_cast<uint32_t>(bytes_.size());
    return kOk;
  }
  QRESULT SetSize(uint32_t) override { return streamErrReadOnly; }

 private:
  std::string bytes_;
  bool size_known_;
  uint32_t references_ = 1;
  uint32_t position_ = 0;
};
