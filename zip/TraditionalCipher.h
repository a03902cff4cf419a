// The traditional PKWARE zip cipher: three 32-bit keys stirred by CRC-32 and a linear
// congruential step, a key stream byte taken from the third key, and the 12-byte
// encryption header in front of every encrypted entry's data whose last byte checks the
// password.
#pragma once

#include <cstdint>

namespace zip {

constexpr uint32_t kEncryptionHeaderSize = 12;

// One byte into a running CRC-32 (the reflected polynomial 0xEDB88320, no pre- or
// post-inversion: the keys hold the register itself).
uint32_t Crc32Update(uint32_t crc, uint8_t byte);

class TraditionalCipher {
 public:
  // The keys made from a zero-terminated narrow password.
  explicit TraditionalCipher(const char* password);

  uint8_t DecryptByte(uint8_t cipher_byte);
  void Decrypt(uint8_t* data, uint32_t count);
  uint8_t EncryptByte(uint8_t plain_byte);

  // Decrypts the 12-byte header in place; true when its last byte equals the check byte
  // (the high byte of the entry's CRC-32, or of its DOS time when the entry's sizes and CRC
  // follow its data in a data descriptor, general-purpose flag bit 3).
  bool DecryptHeader(uint8_t header[kEncryptionHeaderSize], uint8_t check_byte);

  // The check byte of an entry from its general-purpose flag, CRC-32 and DOS date-time.
  static uint8_t CheckByte(uint32_t flag, uint32_t crc, uint32_t dos_date_time);

 private:
  uint8_t StreamByte() const;
  void UpdateKeys(uint8_t plain_byte);

  uint32_t keys_[3];
};

}  // namespace zip
