// VZlibStream: the inflating stream: zlib-wrapped or raw deflate data read from a source
// stream, delivered through one 1024-byte window with a position that can go back.
#pragma once

#include <cstdint>

#include "common/IQrnInflateStream.h"

namespace platformlib {

class VZlibStream : public IQrnInflateStream {
 public:
  static constexpr uint32_t kUnknownSize = 0x7FFF7FFF;
  static constexpr uint32_t kInputSize = 512;
  static constexpr uint32_t kWindowSize = 1024;

  VZlibStream();
  ~VZlibStream() override;
  VZlibStream(const VZlibStream&) = delete;
  VZlibStream& operator=(const VZlibStream&) = delete;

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
  QRESULT SetSource(IQrnStream* source) override;
  void ClearHeaderFlag() override { header_flag_ = 0; }
  virtual QRESULT Reset();

  // Settings taken before the first read: 1 zlib-wrapped data (the default), 0 raw deflate;
  // and the uncompressed size when the caller knows it (reading stops there).
  void SetHeaderMode(uint8_t mode) { header_flag_ = mode; }
  void SetTotalSize(uint32_t size) override { total_size_ = size; }

 private:
  struct InflateState;

  QRESULT CreateState();
  void FreeState();
  QRESULT InflateNextWindow();

  uint32_t reference_count_;
  IQrnStream* source_;
  InflateState* state_;
  uint32_t position_;
  uint32_t window_start_;
  uint32_t source_position_;
  uint32_t total_size_;
  uint8_t header_flag_;
};

}  // namespace platformlib
