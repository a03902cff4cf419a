// Export of one compound-file stream into a file.
#include "common/GeneralErrors.h"
#include "common/Ole.h"
#include "common/VFile.h"

QRESULT OleCopyStreamToFile(OleStorage storage, VFile* target, const char* name, uint8_t* buffer,
                            uint32_t buffer_length) {
  if (storage == nullptr || target == nullptr || name == nullptr || buffer == nullptr) {
    return generalErrInvalidParameter;
  }
  if (buffer_length == 0) return generalErrInvalidParameter;
  OleStream stream = nullptr;
  QRESULT rc = OleOpenStreamMode(storage, 0, name, &stream);
  if (rc != kOk) return rc;
  uint32_t size = OleGetStreamSize(stream);
  rc = OleSeekStream(stream, 0, 0);
  uint32_t position = 0;
  while (rc == kOk) {
    uint32_t left = size - position;
    bool last = left <= buffer_length;
    uint32_t n = last ? left : buffer_length;
    uint32_t got = 0;
    rc = OleReadStream(stream, n, buffer, &got);
    if (rc != kOk) break;
    // The reader zero-fills what the sector chain or the file does not hold; only real bytes
    // are copied.
    if (got > 0) rc = target->Write(got, buffer, nullptr);
    if (rc == kOk && got < n) rc = oleErrCorruptFile;
    position += n;
    if (last) break;
  }
  QRESULT closed = OleCloseStream(stream);
  return rc != kOk ? rc : closed;
}
