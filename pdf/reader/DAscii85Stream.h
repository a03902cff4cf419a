// DAscii85Stream: the /ASCII85Decode filter: base-85 text (four bytes in five digits, 'z' for
// four zeros, "~>" at the end) decoded lazily, 1024 bytes at a time.
#pragma once

#include <cstdint>

#include "pdf/reader/DDecodingStream.h"

namespace pdf {

class DAscii85Stream : public DDecodingStream {
 public:
  DAscii85Stream();
  ~DAscii85Stream() override;

  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSource(IQrnStream* source) override;

 private:
  static constexpr uint32_t kInputSize = 512;
  static constexpr uint32_t kOutputFill = 1024;
  static constexpr uint32_t kOutputSize = kOutputFill + 4;

  void Restart();
  QRESULT DecodeBlock();
  QRESULT RefillInput();
  // Appends the bytes of a final group of digits digits (2 to 4); 1 digit is an error.
  QRESULT FinishGroup();
  void Finish();

  uint8_t* input_ = nullptr;
  uint16_t input_index_ = 0;
  uint16_t input_count_ = 0;
  uint32_t source_offset_ = 0;  // source bytes before the unread input
  uint8_t* output_ = nullptr;
  uint16_t output_count_ = 0;
  uint32_t output_base_ = 0;    // decoded bytes before the output buffer
  uint32_t size_ = 0x7FFF7FFF;
  uint64_t group_ = 0;
  uint8_t digits_ = 0;
  bool tilde_ = false;          // '~' seen: only white space and '>' may follow
  bool ended_ = false;
  QRESULT error_ = kOk;         // a decode error stays until the stream starts again
};

}  // namespace pdf
