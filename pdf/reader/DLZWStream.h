// DLZWStream: the /LZWDecode filter: variable-width codes (9 to 12 bits, most significant bit
// first) with clear (256) and end-of-data (257) codes, decoded lazily 1024 bytes at a time.
#pragma once

#include <cstdint>

#include "pdf/reader/DDecodingStream.h"

namespace pdf {

class DLZWStream : public DDecodingStream {
 public:
  DLZWStream();
  ~DLZWStream() override;

  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSource(IQrnStream* source) override;
  // Starts decoding again from the first source byte.
  virtual QRESULT Reset();

  // /EarlyChange: 1 (the default) widens the codes one code early, 0 when the table needs it.
  // Takes effect at the next Reset (SetSource resets).
  void SetEarlyChange(uint32_t early_change) { early_change_ = early_change != 0 ? 1 : 0; }

 private:
  static constexpr uint32_t kTableSize = 4097;
  static constexpr uint32_t kStackSize = 4000;
  static constexpr uint32_t kOutputSize = 1024;

  friend class DDecodingStream;
  QRESULT RestartDecoding();
  QRESULT DecodeMore(bool* ended);
  QRESULT DecodeBlock();
  QRESULT ReadCode(uint32_t* code, bool* exhausted);
  void ClearTable();
  void Finish();

  uint32_t early_change_ = 1;
  uint32_t width_ = 9;
  uint32_t next_code_ = 258;
  uint32_t bits_ = 0;
  uint32_t bit_count_ = 0;
  uint32_t previous_code_ = 0;
  bool skip_ = true;            // after a clear code the next code adds no entry
  bool ended_ = false;
  uint32_t* prefix_ = nullptr;
  uint8_t* suffix_ = nullptr;
  uint16_t* length_ = nullptr;  // string length of every code, so a string is written in place
  uint8_t stack_[kStackSize];
  uint32_t stack_index_ = 0;    // next byte of a pending string
  uint32_t stack_length_ = 0;
  uint8_t* output_ = nullptr;   // the window
  uint32_t size_ = 0x7FFF7FFF;
};

}  // namespace pdf
