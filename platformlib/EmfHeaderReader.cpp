// EmfHeaderReader: the EMF header fields in their stored order and the record reader with its
// length checks.
#include "platformlib/EmfHeaderReader.h"

#include "common/GeneralErrors.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/MetafileStream.h"

namespace platformlib {

EmfHeaderReader::~EmfHeaderReader() {
  if (stream) stream->Release();
}

static QRect RectFromEdges(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  int32_t l = static_cast<int32_t>(left), t = static_cast<int32_t>(top);
  int64_t w = static_cast<int64_t>(static_cast<int32_t>(right)) - l;
  int64_t h = static_cast<int64_t>(static_cast<int32_t>(bottom)) - t;
  return {l, t, static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

QRESULT ReadEmfHeader(EmfHeaderReader* reader, IQrnStream* stream) {
  if (!reader) return generalErrNULLPointer;
  if (!stream) return generalErrInvalidParameter;
  stream->AddRef();
  if (reader->stream) reader->stream->Release();
  reader->stream = stream;
  QRESULT result = stream->Seek(0, 0);
  if (result != kOk) return result;
  // The first 88 bytes: 22 fields of 32 bits.
  uint32_t f[22];
  for (int i = 0; i < 22 && result == kOk; ++i) result = ReadMetafile32(stream, &f[i]);
  if (result != kOk) return result;
  uint32_t header_size = f[1];
  if (f[10] != kEmfSignature) return generalErrNotImplemented;
  reader->bounds = RectFromEdges(f[2], f[3], f[4], f[5]);
  reader->frame = RectFromEdges(f[6], f[7], f[8], f[9]);
  reader->version = f[11];
  reader->record_count = f[13];
  if (reader->record_count == 0) return generalErrNotImplemented;
  int32_t device_w = static_cast<int32_t>(f[18]), device_h = static_cast<int32_t>(f[19]);
  int32_t mm_w = static_cast<int32_t>(f[20]), mm_h = static_cast<int32_t>(f[21]);
  // A device of no pixels has no scale; 1.0 keeps the mapping finite.
  reader->scale_x = device_w ? mm_w * 100.0 / device_w : 1.0;
  reader->scale_y = device_h ? mm_h * 100.0 / device_h : 1.0;
  // The rest of the header (pixel format, OpenGL flag, micrometre sizes) is not used.
  if (header_size > 88) {
    if (header_size - 88 > MetafileBytesLeft(stream)) return streamErrEOF;
    result = stream->Seek(static_cast<int32_t>(header_size - 88), 1);
  }
  return result;
}

QRESULT ReadEmfRecord(EmfHeaderReader* reader, uint32_t* type, uint8_t* buffer, uint32_t* size) {
  if (!reader) return generalErrNULLPointer;
  if (!reader->stream || !type || !size || (!buffer && *size)) return generalErrInvalidParameter;
  IQrnStream* stream = reader->stream;
  uint32_t record_size = 0;
  QRESULT result = ReadMetafile32(stream, type);
  if (result == kOk) result = ReadMetafile32(stream, &record_size);
  if (result != kOk) return result;
  if (*type == 0) return generalErrItemNotFound;
  // A record shorter than its own type and size fields cannot be walked past.
  if (record_size < 8) return graphicsErrUnknownError;
  uint32_t fields = record_size - 8;
  if (fields > *size) {
    // A record longer than the rest of the file is broken, not merely large: never let its
    // claimed size become an allocation.
    if (fields > MetafileBytesLeft(stream)) return streamErrEOF;
    result = stream->Seek(-8, 1);
    if (result != kOk) return result;
    *size = fields;
    return generalErrBufferTooSmall;
  }
  result = ReadMetafileBytes(stream, fields, buffer);
  if (result != kOk) return result;
  *size = fields;
  return kOk;
}

}  // namespace platformlib
