// DPDFCMapTokenizer: byte classes of CMap text, tokens, numbers and texts.
#include "pdf/reader/DPDFCMapTokenizer.h"

#include <cstdlib>
#include <cstring>

#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"
#include "common/VFileErrors.h"
#include "common/VString.h"

namespace pdf {

namespace {
// Splits CMap text into zero-terminated tokens and converts tokens to numbers or text. NextToken
// takes bytes from ReadByte, which refills a buffer from the stream at position_; SkipTo repeats
// NextToken until a keyword appears. Init must come first, and its token_limit must not exceed the
// size of the buffer later passed to NextToken.
bool IsCMapWhite(uint8_t b) { return b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}
}  // namespace

DPDFCMapTokenizer::DPDFCMapTokenizer() = default;

DPDFCMapTokenizer::~DPDFCMapTokenizer() {
  if (stream_ != nullptr) stream_->Release();
}

int32_t DPDFCMapTokenizer::Release() {
  // The count is copied first because the member is gone after the delete.
  int32_t count = --reference_count_;
  if (count == 0) delete this;
  return count;
}

QRESULT DPDFCMapTokenizer::Init(IQrnStream* stream, uint32_t start, uint32_t length,
                                uint32_t token_limit) {
  if (stream == nullptr) return generalErrInvalidParameter;
  // Taking the new reference before dropping the old one keeps the stream alive when both are the
  // same.
  stream->AddRef();
  if (stream_ != nullptr) stream_->Release();
  stream_ = stream;
  start_ = start;
  length_ = length;
  position_ = start;
  // At least one character and the terminating zero must fit.
  token_limit_ = token_limit < 2 ? 2 : token_limit;
  // Marks the buffer as empty, so bytes of a former stream are not returned.
  buffer_count_ = 0;
  if (start > 0x7FFFFFFF) return generalErrInvalidParameter;
  return stream_->Seek(static_cast<int32_t>(start), 0);
}

QRESULT DPDFCMapTokenizer::ReadByte(uint8_t* byte) {
  if (position_ < buffer_start_ || position_ - buffer_start_ >= buffer_count_) {
    if (position_ > 0x7FFFFFFF) return vfileErrEOF;
    // The seek comes before every refill because others may have moved the shared stream.
    QRESULT result = stream_->Seek(static_cast<int32_t>(position_), 0);
    uint32_t got = 0;
    if (result == kOk) result = stream_->Read(kBufferSize, buffer_, &got);
    // Streams differ in how they report their end: a short read, a zero read or a code.
    if (result != kOk && got == 0) return result;
    if (got == 0) return vfileErrEOF;
    buffer_start_ = position_;
    buffer_count_ = got;
  }
  *byte = buffer_[position_ - buffer_start_];
  ++position_;
  return kOk;
}

QRESULT DPDFCMapTokenizer::NextToken(char* buffer) {
  if (buffer == nullptr) return generalErrInvalidParameter;
  if (stream_ == nullptr) return generalErrNotInitialized;
  uint32_t length = 0;
  auto put = [&](uint8_t b) {
    // Characters beyond the limit are dropped but still read, so the next token starts in the
    // right place.
    if (length + 1 < token_limit_) buffer[length++] = static_cast<char>(b);
  };
  uint8_t b = 0;
  QRESULT result = kOk;
  do {
    if ((result = ReadByte(&b)) != kOk) {
      buffer[0] = 0;
      return result;
    }
  } while (IsCMapWhite(b));
  put(b);
  // "<<" is a token of its own, while a single "<" takes everything up to and including ">", as in
  // "<0041>".
  if (b == '<') {
    if ((result = ReadByte(&b)) != kOk) {
      buffer[length] = 0;
      return result;
    }
    put(b);
    if (b != '<') {
      while (b != '>') {
        if ((result = ReadByte(&b)) != kOk) break;
        put(b);
      }
    }
  } else if (b == '>') {
    // ">" is taken as ">>" without looking at the byte that follows.
    if ((result = ReadByte(&b)) == kOk) put('>');
  } else {
    for (;;) {
      if ((result = ReadByte(&b)) != kOk) {
        // The end of the data ends the last token.
        if (result == vfileErrEOF && length > 0) result = kOk;
        break;
      }
      if (IsCMapWhite(b) || b == '<' || b == '>') {
        // The delimiter is put back: "/Name<41>" gives "/Name", and the next call starts at "<".
        --position_;
        break;
      }
      put(b);
    }
  }
  buffer[length] = 0;
  return result;
}

// On success buffer holds the keyword itself, and the next token is the one after it.
QRESULT DPDFCMapTokenizer::SkipTo(const char* keyword, char* buffer) {
  if (keyword == nullptr || buffer == nullptr) return generalErrInvalidParameter;
  for (;;) {
    QRESULT result = NextToken(buffer);
    if (result != kOk) return result;
    if (std::strcmp(buffer, keyword) == 0) return kOk;
    if (std::strcmp(buffer, "%%EOMetaFile") == 0) return vfileErrEOF;
  }
}

void DPDFCMapTokenizer::ParseNumber(const char* token, uint32_t* value) {
  if (value == nullptr) return;
  *value = 0;
  if (token == nullptr) return;
  if (token[0] != '<') {
    *value = static_cast<uint32_t>(std::strtol(token, nullptr, 10));
    return;
  }
  const char* digits = token + 1;
  size_t count = 0;
  while (digits[count] != 0 && digits[count] != '>') ++count;
  uint32_t number = 0;
  for (size_t i = 0; i + 1 < count; i += 2) {
    // Each pair of digits is one byte, so <8140> goes from 0x81 to 0x8140. With more than four
    // bytes, only the last four remain.
    number = (number << 8) | static_cast<uint32_t>(HexValue(digits[i]) << 4 | HexValue(digits[i + 1]));
  }
  *value = number;
}

QRESULT DPDFCMapTokenizer::ParseText(const char* token, VString* text) {
  if (token == nullptr || text == nullptr) return generalErrInvalidParameter;
  size_t length = std::strlen(token);
  const char* from = token;
  if (token[0] == '(') {
    from = token + 1;
    // Drops both parentheses, so "(abc)" of length 5 leaves 3; the test keeps a lone "(" from
    // wrapping below zero.
    length = length >= 2 ? length - 2 : 0;
  } else if (token[0] == '/') {
    from = token + 1;
    length -= 1;
  }
  return text->SetNarrow(from, static_cast<uint32_t>(length), kVStringWindows1252);
}

}  // namespace pdf
