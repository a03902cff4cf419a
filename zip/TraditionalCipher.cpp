/*
 * Derives a key stream from a password and applies it byte by byte in either direction. The
 * constructor mixes the password into the keys; after that each byte takes a stream byte first and
 * then updates the keys with the plain byte. Bytes must pass once and in order, the header before
 * the data, because every update depends on the ones before.
 */
#include "zip/TraditionalCipher.h"

#include <array>

namespace zip {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // For n = 128 seven shifts leave 1, and the eighth yields 0xEDB88320, so that is table[128].
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32Update(uint32_t crc, uint8_t byte) {
  return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

TraditionalCipher::TraditionalCipher(const char* password)
    : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
  for (const char* p = password; p != nullptr && *p != '\0'; ++p) {
    UpdateKeys(static_cast<uint8_t>(*p));
  }
}

uint8_t TraditionalCipher::StreamByte() const {
  // Keeping 16 bits lets the product below fit in 32 bits.
  uint32_t temp = (keys_[2] | 2u) & 0xFFFFu;
  return static_cast<uint8_t>((temp * (temp ^ 1u)) >> 8);
}

void TraditionalCipher::UpdateKeys(uint8_t plain_byte) {
  keys_[0] = Crc32Update(keys_[0], plain_byte);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFFu)) * 134775813u + 1u;
  keys_[2] = Crc32Update(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

uint8_t TraditionalCipher::DecryptByte(uint8_t cipher_byte) {
  uint8_t plain = cipher_byte ^ StreamByte();
  UpdateKeys(plain);
  return plain;
}

void TraditionalCipher::Decrypt(uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) data[i] = DecryptByte(data[i]);
}

uint8_t TraditionalCipher::EncryptByte(uint8_t plain_byte) {
  uint8_t cipher = plain_byte ^ StreamByte();
  UpdateKeys(plain_byte);
  return cipher;
}

bool TraditionalCipher::DecryptHeader(uint8_t header[kEncryptionHeaderSize], uint8_t check_byte) {
  Decrypt(header, kEncryptionHeaderSize);
  return header[kEncryptionHeaderSize - 1] == check_byte;
}

uint8_t TraditionalCipher::CheckByte(uint32_t flag, uint32_t crc, uint32_t dos_date_time) {
  // A DOS date-time of 0x5A2B7C10 gives 0x7C, the high byte of its lower half, the time.
  if ((flag & 0x0008u) != 0) return static_cast<uint8_t>((dos_date_time >> 8) & 0xFFu);
  return static_cast<uint8_t>(crc >> 24);
}

}  // namespace zip
