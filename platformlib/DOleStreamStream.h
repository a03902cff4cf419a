// DOleStreamStream: a byte window of an open compound-file stream seen as a stream; positions
// count from the window's start.
#pragma once

#include <cstdint>

#include "common/IQrnOleStreamStream.h"

namespace platformlib {

class DOleStreamStream : public IQrnOleStreamStream {
 public:
  DOleStreamStream() = default;
  ~DOleStreamStream() override = default;
  DOleStreamStream(const DOleStreamStream&) = delete;
  DOleStreamStream& operator=(const DOleStreamStream&) = delete;

  uint32_t AddRef() override;
  uint32_t Release() override;
  // Reads at the compound-file stream's own position.
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override;
  QRESULT Seek(int32_t offset, uint32_t origin) override;
  // The position in the window; a stream moved outside it is brought back to its edge.
  QRESULT Tell(uint32_t* position) override;
  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSize(uint32_t size) override;
  QRESULT SetSource(OleStream stream, int32_t start, int32_t end) override;

 private:
  uint32_t reference_count_ = 1;
  OleStream stream_ = nullptr;
  int64_t start_ = 0;
  int64_t end_ = -1;
};

}  // namespace platformlib
