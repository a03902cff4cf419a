// VFile: the one file class of the suite.  A file named by a UTF-16 path, opened for shared
// reading (mode 1) or exclusive reading and writing (mode 2), with its own size and position,
// an optional write-back buffer, byte insertion and deletion in place, 16- and 32-bit access
// in a chosen byte order, and temporary files that disappear with the object.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/VFileErrors.h"
#include "host/base/Types.h"

class VString;

class VFile {
 public:
  // A count of ShiftBytes meaning every byte from the position to the end.
  static constexpr uint32_t kToEnd = 0x7ffe7ffe;
  // Bulk moves and fills work through one block of at most this many bytes.
  static constexpr uint32_t kChunkSize = 262144;

  VFile();
  virtual ~VFile();
  VFile(const VFile&) = delete;
  VFile& operator=(const VFile&) = delete;

  // Path and existence.
  QRESULT SetPath(const WCHAR* path);
  QRESULT SetPathFrom(const VFile& other);
  QRESULT SetTempPath();
  QRESULT GetPathParts(WCHAR* full_path, WCHAR* name) const;
  QRESULT GetFileName(VString* text) const;
  QRESULT Exists(uint8_t* exists) const;
  QRESULT IsOpen(uint8_t* open) const;
  const WCHAR* GetPath() const { return path_; }

  // Opening and closing.
  QRESULT Open(uint32_t mode);
  QRESULT Create();
  QRESULT OpenTemp();
  QRESULT Close();
  QRESULT Delete();

  // Buffer.
  QRESULT SetBufferSize(uint32_t capacity);
  QRESULT FlushBuffer();

  // Reading and writing at the position.
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read);
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written);
  QRESULT WriteFill(uint32_t count, uint8_t value);
  QRESULT ReadByte(uint8_t* value);
  QRESULT WriteByte(uint8_t value);
  QRESULT ReadUInt16(uint16_t* value);
  QRESULT WriteInt16(int16_t value);
  QRESULT WriteUInt16(uint16_t value);
  QRESULT ReadUInt32(uint32_t* value);
  QRESULT WriteUInt32(uint32_t value);

  // Positioning and size.
  QRESULT Seek(uint32_t origin, int32_t offset);
  QRESULT SeekTo(uint32_t offset);
  QRESULT GetPosition(uint32_t* position) const;
  QRESULT GetSize(uint32_t* size) const;
  QRESULT SetSize(uint32_t size);
  QRESULT TruncateTo(uint32_t size);

  // Moving bytes inside the file.
  QRESULT ShiftBytes(int32_t distance, uint32_t count);
  QRESULT InsertBytes(const void* buffer, uint32_t count);
  QRESULT DeleteBytes(uint32_t count);
  // The file's bytes into the target, which is replaced in one step (never left partly
  // written, nor emptied or deleted by a copy that fails).
  QRESULT CopyTo(VFile* target);
  // Names the file a new, empty hidden file (".qrn-copy-" and six letters) in the folder of
  // the path given, made here, closed.
  QRESULT CreateBeside(const WCHAR* neighbour);

  void SetBigEndian(int32_t big_endian) { big_endian_ = big_endian; }
  int32_t IsBigEndian() const { return big_endian_; }
  uint32_t GetMode() const { return mode_; }

 private:
  QRESULT CheckOpen() const;
  QRESULT ReadSystemSize(uint32_t* size);
  void ResyncFromSystem();
  QRESULT SystemSeek(uint32_t offset);
  QRESULT SystemRead(uint32_t offset, uint32_t count, void* buffer, uint32_t* read);
  QRESULT SystemWrite(uint32_t offset, uint32_t count, const void* buffer);
  QRESULT WriteBack();
  QRESULT MoveTo(uint32_t target);
  void ResetWindow(uint32_t start);
  QRESULT ReadBuffered(uint32_t count, uint8_t* buffer, uint32_t* read);
  QRESULT WriteBuffered(uint32_t count, const uint8_t* buffer, uint32_t* written);
  QRESULT ReadUnbuffered(uint32_t count, uint8_t* buffer, uint32_t* read);
  QRESULT WriteUnbuffered(uint32_t count, const uint8_t* buffer, uint32_t* written);
  QRESULT SetPathInternal(const WCHAR* path);
  QRESULT CopyChunks(VFile* target, uint8_t* block, uint32_t chunk);

  HANDLE handle_;
  WCHAR* path_;
  uint8_t open_;
  int32_t big_endian_;
  uint8_t temporary_;
  uint32_t mode_;
  uint32_t size_;
  uint32_t position_;
  uint8_t* buffer_;
  uint32_t window_start_;
  uint32_t window_length_;
  uint32_t capacity_;
  uint8_t dirty_;
};
