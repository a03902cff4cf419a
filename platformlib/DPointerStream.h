// DPointerStream: a block of memory, which stays the caller's, seen as a read-only stream.
#pragma once

#include <cstdint>

#include "common/IQrnStream.h"

namespace platformlib {

class DPointerStream : public IQrnStream {
 public:
  DPointerStream(const void* bytes, uint32_t size);
  ~DPointerStream() override = default;
  DPointerStream(const DPointerStream&) = delete;
  DPointerStream& operator=(const DPointerStream&) = delete;

  uint32_t AddRef() override;
  uint32_t Release() override;
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override;
  // Origins 0, 1 and 2; an offset beyond the size is reported (0x7370004) after moving.
  QRESULT Seek(int32_t offset, uint32_t origin) override;
  QRESULT Tell(uint32_t* position) override;
  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSize(uint32_t size) override;

 private:
  uint32_t reference_count_ = 1;
  const uint8_t* bytes_;
  uint32_t size_;
  uint32_t position_ = 0;
};

}  // namespace platformlib
