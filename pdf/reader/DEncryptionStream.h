// DEncryptionStream: the bottom decoder of an encrypted stream: the raw data RC4-decrypted
// with the object's key, 1024 bytes at a time.
#pragma once

#include <cstdint>

#include "common/RC4.h"
#include "pdf/reader/DDecodingStream.h"

namespace pdf {

class DEncryptionStream : public DDecodingStream {
 public:
  static constexpr uint32_t kModeRC4 = 1;

  DEncryptionStream();
  ~DEncryptionStream() override;

  // The source's size: RC4 keeps the length.
  QRESULT GetSize(uint32_t* size) override;
  // Refused: the key comes with Init.
  QRESULT SetSource(IQrnStream* source) override;
  QRESULT Init(IQrnStream* source, uint32_t mode, const uint8_t* key, uint32_t key_length);

 private:
  static constexpr uint32_t kBufferSize = 1024;

  friend class DDecodingStream;
  QRESULT RestartDecoding();
  QRESULT DecodeMore(bool* ended);

  uint32_t mode_ = 0;
  uint8_t* buffer_ = nullptr;  // the window
  RC4State initial_;     // the state right after the key schedule, for going back
  RC4State state_;
};

}  // namespace pdf
