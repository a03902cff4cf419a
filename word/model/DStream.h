// DStream: the stream that holds a session copy of a document stream: a shift stream over an
// owned VFile with a list of freed byte ranges, so that fixed-size records can be given back
// and reused inside the file.
#pragma once
#include <cstdint>
#include "common/IQrnShiftStream.h"
#include "common/VFile.h"

namespace word {

class DStream : public IQrnShiftStream {
 public:
  DStream();
  ~DStream() override;
  DStream(const DStream&) = delete;
  DStream& operator=(const DStream&) = delete;

  // Both return 0; the release that takes the count from 1 to 0 deletes the stream.
  uint32_t AddRef() override;
  uint32_t Release() override;
  // A short read at the end gives vfileErrEOF with the count read.
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override;
  // Origin 1 relative to the position, 2 from the end, any other from the start.
  QRESULT Seek(int32_t offset, uint32_t origin) override;
  QRESULT Tell(uint32_t* position) override;
  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSize(uint32_t size) override;
  QRESULT Insert(uint32_t count, const void* bytes) override;
  QRESULT Delete(uint32_t count) override;

  VFile* GetFile() { return &file_; }

  // count zero bytes, taken from the free list or appended; the position is left at their
  // start, which is the result.  aligned: 512-byte aligned start (the end padded first).
  QRESULT Allocate(uint32_t count, uint8_t aligned, uint8_t at_end, uint32_t* offset);
  QRESULT FreeRange(uint32_t start, uint32_t length);
  QRESULT ReuseRange(uint32_t length, uint32_t start);
  QRESULT PadToMultiple(uint32_t block_size);

  uint32_t GetFreeRangeCount() const { return free_count_; }

 private:
  struct Range {
    uint32_t start;
    uint32_t end;
  };
  QRESULT WriteZeros(uint32_t count);

  int32_t ref_count_;
  VFile file_;
  Range* free_;
  uint32_t free_count_;
};

}  // namespace word
