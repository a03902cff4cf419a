// EmfHeaderReader: the header of an enhanced metafile (frame, device scale, record count) and
// the reading of its records one by one.
#pragma once

#include <cstdint>

#include "common/IQrnStream.h"
#include "platformlib/MetafileState.h"

namespace platformlib {

class EmfHeaderReader {
 public:
  EmfHeaderReader() = default;
  ~EmfHeaderReader();
  EmfHeaderReader(const EmfHeaderReader&) = delete;
  EmfHeaderReader& operator=(const EmfHeaderReader&) = delete;

  IQrnStream* stream = nullptr;  // one reference held
  QRect frame{};          // hundredths of a millimetre
  QRect bounds{};         // device units; kept, not used
  uint32_t version = 0;
  uint32_t record_count = 0;
  double scale_x = 1.0;  // hundredths of a millimetre per device pixel
  double scale_y = 1.0;
};

constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kEmfEndOfFile = 14;

QRESULT ReadEmfHeader(EmfHeaderReader* reader, IQrnStream* stream);
// size: in, the buffer's capacity; out, the field bytes read (record size - 8).  A record larger
// than the buffer answers generalErrBufferTooSmall with the bytes needed in size and the stream
// back at the record's start.  Type 0 answers generalErrItemNotFound.
QRESULT ReadEmfRecord(EmfHeaderReader* reader, uint32_t* type, uint8_t* buffer, uint32_t* size);

}  // namespace platformlib
