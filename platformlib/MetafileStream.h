// Exact little-endian reads from a picture stream for the metafile readers: a read that ends
// early is streamErrEOF, so a truncated file never leaves a field half filled.
#pragma once

#include <cstdint>

#include "common/IQrnStream.h"
#include "common/StreamErrors.h"
#include "common/Utilities.h"

namespace platformlib {

inline QRESULT ReadMetafileBytes(IQrnStream* stream, uint32_t count, void* buffer) {
  uint32_t read = 0;
  QRESULT result = stream->Read(count, buffer, &read);
  if (result != kOk) return result;
  return read == count ? kOk : streamErrEOF;
}

inline QRESULT ReadMetafile16(IQrnStream* stream, uint16_t* value) {
  uint8_t b[2];
  QRESULT result = ReadMetafileBytes(stream, 2, b);
  if (result == kOk) *value = ReadLE16(b);
  return result;
}

inline QRESULT ReadMetafile32(IQrnStream* stream, uint32_t* value) {
  uint8_t b[4];
  QRESULT result = ReadMetafileBytes(stream, 4, b);
  if (result == kOk) *value = ReadLE32(b);
  return result;
}

// The bytes left after the position, or a large value when the stream cannot tell its size,
// to bound what a header or record may claim.
inline uint32_t MetafileBytesLeft(IQrnStream* stream) {
  uint32_t position = 0, size = 0;
  if (stream->Tell(&position) != kOk || stream->GetSize(&size) != kOk) return 0xFFFFFFFF;
  return size > position ? size - position : 0;
}

}  // namespace platformlib
