// DPDFCMapTokenizer: reads the tokens of CMap text (and of CMap resource indexes) from a
// stream: "<<", ">>", hexadecimal strings and runs of regular bytes.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class IQrnStream;
class VString;

namespace pdf {

class DPDFCMapTokenizer {
 public:
  static constexpr uint32_t kCMapTokenLimit = 64;
  static constexpr uint32_t kIndexTokenLimit = 128;

  DPDFCMapTokenizer();
  virtual ~DPDFCMapTokenizer();
  DPDFCMapTokenizer(const DPDFCMapTokenizer&) = delete;
  DPDFCMapTokenizer& operator=(const DPDFCMapTokenizer&) = delete;

  int32_t AddRef() { return ++reference_count_; }
  int32_t Release();

  QRESULT Init(IQrnStream* stream, uint32_t start, uint32_t length, uint32_t token_limit);
  // The next token, zero-terminated, in a buffer of the token limit's size; a longer token
  // is cut to fit and the rest of it skipped.
  QRESULT NextToken(char* buffer);
  // Tokens up to one equal to the keyword; vfileErrEOF at "%%EOMetaFile".
  QRESULT SkipTo(const char* keyword, char* buffer);

  static void ParseNumber(const char* token, uint32_t* value);
  static QRESULT ParseText(const char* token, VString* text);

  uint32_t GetPosition() const { return position_; }

 private:
  static constexpr uint32_t kBufferSize = 512;

  // The byte at the position, moving past it.
  QRESULT ReadByte(uint8_t* byte);

  int32_t reference_count_ = 1;
  IQrnStream* stream_ = nullptr;
  uint32_t start_ = 0;
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  uint32_t token_limit_ = kCMapTokenLimit;
  // Bytes read ahead from the stream; the stream is only read, so the window stays valid.
  uint8_t buffer_[kBufferSize];
  uint32_t buffer_start_ = 0;
  uint32_t buffer_count_ = 0;
};

}  // namespace pdf
