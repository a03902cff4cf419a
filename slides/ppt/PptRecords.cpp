/*
 * Reads and writes the fields of a record header in place and loads a record's body into a fresh
 * buffer. Each call seeks for itself, so callers need not position the file first but must not
 * count on its position afterwards. The body reader takes its length from the header reader and
 * checks it against the file size before allocating.
 */
#include "slides/ppt/PptRecords.h"

#include <new>

#include "common/OleErrors.h"
#include "common/VFile.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {

QRESULT ReadRecordHeader(VFile* file, uint32_t offset, uint16_t* ver_inst, uint16_t* type,
                         uint32_t* length) {
  QRESULT rc = kOk;
  if (ver_inst != nullptr) {
    rc = file->SeekTo(offset);
    if (rc == kOk) rc = file->ReadUInt16(ver_inst);
  }
  // Each field has its own seek because an earlier one may have been skipped, leaving the position
  // elsewhere.
  if (rc == kOk && type != nullptr) {
    rc = file->SeekTo(offset + 2);
    if (rc == kOk) rc = file->ReadUInt16(type);
  }
  if (rc == kOk && length != nullptr) {
    rc = file->SeekTo(offset + 4);
    if (rc == kOk) rc = file->ReadUInt32(length);
  }
  return rc;
}

QRESULT WriteRecordHeader(VFile* file, uint32_t offset, const uint16_t* ver_inst,
                          const uint16_t* type, const uint32_t* length) {
  QRESULT rc = kOk;
  if (ver_inst != nullptr) {
    rc = file->SeekTo(offset);
    if (rc == kOk) rc = file->WriteUInt16(*ver_inst);
  }
  if (rc == kOk && type != nullptr) {
    rc = file->SeekTo(offset + 2);
    if (rc == kOk) rc = file->WriteUInt16(*type);
  }
  if (rc == kOk && length != nullptr) {
    rc = file->SeekTo(offset + 4);
    if (rc == kOk) rc = file->WriteUInt32(*length);
  }
  return rc;
}

QRESULT ReadRecordData(VFile* file, uint32_t offset, uint8_t** data, uint32_t* length) {
  *data = nullptr;
  *length = 0;
  uint32_t n = 0;
  QRESULT rc = ReadRecordHeader(file, offset, nullptr, nullptr, &n);
  if (rc != kOk || n == 0) return rc;
  uint32_t size = 0;
  file->GetSize(&size);
  // The sum is 64-bit: in 32 bits, offset 0xFFFFFFF8 plus the 8-byte header would wrap to 0 and
  // pass.
  if (uint64_t{offset} + kRecordHeaderSize + n > size) return oleErrCorruptFile;
  uint8_t* buffer = new (std::nothrow) uint8_t[n];
  if (buffer == nullptr) return lndmErrMemoryError;
  rc = file->SeekTo(offset + kRecordHeaderSize);
  uint32_t got = 0;
  if (rc == kOk) rc = file->Read(n, buffer, &got);
  if (rc != kOk) {
    delete[] buffer;
    return rc;
  }
  *data = buffer;
  *length = n;
  return kOk;
}

}  // namespace slides
