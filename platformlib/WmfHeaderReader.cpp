// WmfHeaderReader: the WMF header (placeable key, header size, object count, largest record) and
// the record reader with its length checks.
#include "platformlib/WmfHeaderReader.h"

#include "common/GeneralErrors.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/MetafileStream.h"

namespace platformlib {

// Checks a WMF header and then hands out its records one at a time from the same stream.
// ReadWmfHeader must succeed first: it stores a counted reference to the stream and leaves the
// position at the first record. Each ReadWmfRecord call continues where the last one stopped, and
// this destructor drops the reference.
WmfHeaderReader::~WmfHeaderReader() {
  if (stream) stream->Release();
}

QRESULT ReadWmfHeader(WmfHeaderReader* reader, IQrnStream* stream) {
  if (!reader) return generalErrNULLPointer;
  if (!stream) return generalErrInvalidParameter;
  // The new reference is taken before the old one is dropped, so passing the stream already held
  // cannot free it.
  stream->AddRef();
  if (reader->stream) reader->stream->Release();
  reader->stream = stream;
  QRESULT result = stream->Seek(0, 0);
  uint16_t first = 0, second = 0;
  if (result == kOk) result = ReadMetafile16(stream, &first);
  if (result == kOk) result = ReadMetafile16(stream, &second);
  // The key is stored low word first: 0xCDD7, then 0x9AC6. The placeable header takes 22 bytes,
  // and the two words are read again behind it.
  if (result == kOk && (static_cast<uint32_t>(second) << 16 | first) == kWmfPlaceableKey) {
    result = stream->Seek(22, 0);
    if (result == kOk) result = ReadMetafile16(stream, &first);
    if (result == kOk) result = ReadMetafile16(stream, &second);
  }
  if (result != kOk) return result;
  if (second != 9) return generalErrNotImplemented;
  uint16_t parameters = 0;
  result = ReadMetafile16(stream, &reader->version);
  if (result == kOk) result = ReadMetafile32(stream, &reader->file_size);
  if (result == kOk) result = ReadMetafile16(stream, &reader->object_count);
  if (result == kOk) result = ReadMetafile32(stream, &reader->largest_record);
  if (result == kOk) result = ReadMetafile16(stream, &parameters);
  return result;
}

QRESULT ReadWmfRecord(WmfHeaderReader* reader, uint16_t* function, uint8_t* buffer,
                      uint32_t* size) {
  if (!reader) return generalErrNULLPointer;
  if (!reader->stream || !function || !size || (!buffer && *size)) return generalErrInvalidParameter;
  IQrnStream* stream = reader->stream;
  uint32_t words = 0;
  QRESULT result = ReadMetafile32(stream, &words);
  if (result != kOk) return result;
  // A record shorter than its own size and function fields cannot be walked past.
  if (words < 3) return graphicsErrUnknownError;
  if (words > 0x7FFFFFFF / 2) return generalErrBufferTooSmall;
  uint32_t bytes = words * 2;
  // The whole record must fit the capacity, although its 6 leading bytes are not stored. A record
  // of 5 words is 10 bytes and yields 4 parameter bytes.
  if (bytes > *size) return generalErrBufferTooSmall;
  result = ReadMetafile16(stream, function);
  if (result != kOk) return result;
  if (bytes == 6 && *function == kWmfEndOfFile) {
    *size = 0;
    return kOk;
  }
  result = ReadMetafileBytes(stream, bytes - 6, buffer);
  if (result != kOk) return result;
  *size = bytes - 6;
  return kOk;
}

}  // namespace platformlib
