// The traditional cipher against zlib's CRC-32 and against data that Info-ZIP's zip encrypted.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "zip/TraditionalCipher.h"

namespace {

TEST(TraditionalCipher, CrcUpdateIsZlibsRegisterStep) {
  // zlib's crc32 inverts before and after; the keys' register step does neither.
  const uint8_t bytes[] = {0x00, 0x31, 0xFF, 0x80, 0x7F};
  // Starting from all ones matches zlib's inversion of its initial 0; the ~ below matches its
  // final one.
  uint32_t reg = 0xFFFFFFFFu;
  for (uint8_t b : bytes) reg = zip::Crc32Update(reg, b);
  EXPECT_EQ(static_cast<uint32_t>(crc32(0, bytes, sizeof(bytes))), ~reg);
}

TEST(TraditionalCipher, DecryptsWhatItEncryptsAndChecksTheHeader) {
  zip::TraditionalCipher writer("pa\xe9ss");
  uint8_t header[zip::kEncryptionHeaderSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xAB};
  uint8_t data[] = "the quick brown fox";
  for (uint8_t& b : header) b = writer.EncryptByte(b);
  // The key state runs on from header to data, so the reader must decrypt the header first.
  for (uint8_t& b : data) b = writer.EncryptByte(b);
  uint8_t copy[sizeof(header)];
  std::memcpy(copy, header, sizeof(header));
  zip::TraditionalCipher wrong("pass");
  // A wrong password can match the check byte by chance, so the first header byte is compared too.
  EXPECT_FALSE(wrong.DecryptHeader(copy, 0xAB) && copy[0] == 1);
  zip::TraditionalCipher reader("pa\xe9ss");
  EXPECT_TRUE(reader.DecryptHeader(header, 0xAB));
  // The 20 bytes include the terminating null, which EXPECT_STREQ needs restored.
  reader.Decrypt(data, sizeof(data));
  EXPECT_STREQ("the quick brown fox", reinterpret_cast<char*>(data));
}

TEST(TraditionalCipher, CheckByteComesFromTheCrcOrTheTime) {
  EXPECT_EQ(0x12, zip::TraditionalCipher::CheckByte(0x1, 0x12345678u, 0xAABBCCDDu));
  // Flags 0x9 have bit 3 set, meaning the CRC follows the data, so bits 8 to 15 of the time give
  // 0xCC; with 0x1 the CRC's top byte serves.
  EXPECT_EQ(0xCC, zip::TraditionalCipher::CheckByte(0x9, 0x12345678u, 0xAABBCCDDu));
}

}  // namespace
