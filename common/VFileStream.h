// VFileStream: the stream over a VFile: the whole file read/write, or a read-only byte window
// of it.
#pragma once

#include <cstdint>

#include "common/IQrnFileStream.h"

// Declares a reference-counted stream that borrows a VFile or owns a copy of it, and remembers
// which, so that it can let go of the file correctly.
class VFile;

class VFileStream : public IQrnFileStream {
 public:
  VFileStream();
  ~VFileStream() override;
  VFileStream(const VFileStream&) = delete;
  VFileStream& operator=(const VFileStream&) = delete;

  uint32_t AddRef() override;
  uint32_t Release() override;
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override;
  QRESULT Seek(int32_t offset, uint32_t origin) override;
  QRESULT Tell(uint32_t* position) override;
  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSize(uint32_t size) override;
  QRESULT Insert(uint32_t count, const void* bytes) override;
  QRESULT Delete(uint32_t count) override;
  QRESULT Open(VFile* file, uint8_t copy) override;
  QRESULT OpenRange(VFile* file, uint32_t start, uint32_t end, uint8_t copy) override;
  QRESULT SetRange(uint32_t start, uint32_t end) override;
  QRESULT GetFile(VFile* target) override;

 private:
  QRESULT Bind(VFile* file, uint32_t start, uint32_t end, uint8_t copy, uint32_t mode);
  void Unbind();

  uint32_t reference_count_;
  // Null while the stream is unbound; Bind refuses to run unless it is null.
  VFile* file_;
  uint32_t window_start_;
  // An offset in the file, one past the last byte of the stream, so the size is this less
  // window_start_.
  uint32_t window_end_;
  // Set when the file was open before the bind; the stream then leaves it open.
  uint8_t was_open_;
  uint8_t owned_;
  uint8_t read_only_;
};
