// Tests of MD5 against the test suite of RFC 1321, with the caller's padding, input given
// in pieces of every size, and the bit count's carry.
#include "common/MD5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Completes the message as the callers do, then stores the digest and gives it in hex.
std::string Finish(MD5Context* context) {
  uint8_t length[8];
  for (int n = 0; n < 4; ++n) {
    length[n] = static_cast<uint8_t>(context->bitCount[0] >> (8 * n));
    length[4 + n] = static_cast<uint8_t>(context->bitCount[1] >> (8 * n));
  }
  uint32_t used = (context->bitCount[0] >> 3) & 63;
  uint8_t padding[64] = {0x80};
  MD5Update(context, padding, used < 56 ? 56 - used : 120 - used);
  MD5Update(context, length, 8);
  MD5StoreDigest(context);
  std::string hex;
  for (uint8_t b : context->digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

std::string Digest(const std::string& message, size_t piece) {
  MD5Context context;
  MD5Init(&context);
  for (size_t at = 0; at < message.size(); at += piece) {
    size_t n = std::min(piece, message.size() - at);
    MD5Update(&context, reinterpret_cast<const uint8_t*>(message.data() + at), static_cast<uint32_t>(n));
  }
  return Finish(&context);
}

TEST(MD5Test, TestSuiteOfRfc1321) {
  struct Case {
    const char* message;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {1, 3, 63, 64, 65, 1000}) {
      EXPECT_EQ(Digest(c.message, piece), c.digest) << '"' << c.message << "\" in pieces of " << piece;
    }
  }
  // A million 'a's, over many blocks.
  EXPECT_EQ(Digest(std::string(1000000, 'a'), 4099), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(MD5Test, InitialStateAndBitCount) {
  MD5Context context;
  std::memset(&context, 0xAB, sizeof context);
  MD5Init(&context);
  EXPECT_EQ(context.bitCount[0], 0u);
  EXPECT_EQ(context.bitCount[1], 0u);
  EXPECT_EQ(context.state[0], 0x67452301u);
  EXPECT_EQ(context.state[1], 0xEFCDAB89u);
  EXPECT_EQ(context.state[2], 0x98BADCFEu);
  EXPECT_EQ(context.state[3], 0x10325476u);

  // The low word carries into the high word.
  context.bitCount[0] = 0xFFFFFFF8u;
  const uint8_t two[2] = {1, 2};
  MD5Update(&context, two, 2);
  EXPECT_EQ(context.bitCount[0], 8u);
  EXPECT_EQ(context.bitCount[1], 1u);

  // Without padding, the digest is the state as it stands.
  MD5Init(&context);
  MD5StoreDigest(&context);
  const uint8_t initial[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                               0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  EXPECT_EQ(std::memcmp(context.digest, initial, 16), 0);
}

}  // namespace
