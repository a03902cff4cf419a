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

  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSource(IQrnStream* source) override;

 private:
  static constexpr uint32_t kOutputFill = 1024;
  static constexpr uint32_t kOutputSize = kOutputFill + 4;

  friend class DDecodingStream;
  QRESULT RestartDecoding();
  QRESULT DecodeMore(bool* ended);
  void Restart();
  QRESULT DecodeBlock();
  // Appends the bytes of a final group of digits digits (2 to 4); 1 digit is an error.
  QRESULT FinishGroup();
  void Finish();

  uint8_t* output_ = nullptr;   // the window
  uint32_t size_ = 0x7FFF7FFF;
  uint64_t group_ = 0;
  uint8_t digits_ = 0;
  bool tilde_ = false;          // '~' seen: only white space and '>' may follow
  bool ended_ = false;
};

}  // namespace pdf
