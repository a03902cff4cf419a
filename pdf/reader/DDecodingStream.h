// DDecodingStream: what every decoding stream of the filter chain shares: the reference count,
// the source (one reference), the read position, and the refusal of writing and resizing.
#pragma once

#include <cstdint>

#include "common/IQrnStreamStream.h"

namespace pdf {

class DDecodingStream : public IQrnStreamStream {
 public:
  DDecodingStream(const DDecodingStream&) = delete;
  DDecodingStream& operator=(const DDecodingStream&) = delete;

  uint32_t AddRef() override;
  uint32_t Release() override;
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override;
  // Origins 0 and 1; from the end is refused, since the end is known only once decoded.
  QRESULT Seek(int32_t offset, uint32_t origin) override;
  QRESULT Tell(uint32_t* position) override;
  QRESULT SetSize(uint32_t size) override;
  QRESULT Insert(uint32_t count, const void* bytes) override;
  QRESULT Delete(uint32_t count) override;

 protected:
  // not_implemented: the family's code for the refused operations.
  explicit DDecodingStream(QRESULT not_implemented);
  ~DDecodingStream() override;

  // Takes a reference to the new source (null allowed) and drops the old one.
  void HoldSource(IQrnStream* source);
  // Reads up to count source bytes at offset; *got is what came (0 at the end).
  QRESULT ReadSource(uint32_t offset, uint32_t count, void* buffer, uint32_t* got);

  IQrnStream* source_ = nullptr;
  uint32_t position_ = 0;
  const QRESULT not_implemented_;

 private:
  uint32_t reference_count_ = 1;
};

}  // namespace pdf
