// WmfHeaderReader: the header of a Windows metafile (with or without the placeable header in
// front) and the reading of its records one by one.
#pragma once

#include <cstdint>

#include "common/IQrnStream.h"

namespace platformlib {

class WmfHeaderReader {
 public:
  WmfHeaderReader() = default;
  ~WmfHeaderReader();
  WmfHeaderReader(const WmfHeaderReader&) = delete;
  WmfHeaderReader& operator=(const WmfHeaderReader&) = delete;

  IQrnStream* stream = nullptr;  // one reference held
  uint16_t version = 0;
  uint32_t file_size = 0;      // 16-bit words
  uint16_t object_count = 0;
  uint32_t largest_record = 0;  // 16-bit words
};

// The placeable header's key, read as two 16-bit words at the start of the file.
constexpr uint32_t kWmfPlaceableKey = 0x9AC6CDD7;
// The function number of the end-of-file record.
constexpr uint16_t kWmfEndOfFile = 0;

QRESULT ReadWmfHeader(WmfHeaderReader* reader, IQrnStream* stream);
// size: in, the buffer's capacity; out, the parameter bytes read.  The end record answers
// function 0 and size 0.
QRESULT ReadWmfRecord(WmfHeaderReader* reader, uint16_t* function, uint8_t* buffer,
                      uint32_t* size);

}  // namespace platformlib
