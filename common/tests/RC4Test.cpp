// Tests of RC4 against the published key-stream vectors of RFC 6229, and of the stream
// going on across calls.
#include "common/RC4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads two hex digits at a time and skips blanks between pairs, so "b2 39" and "b239" both give
// {0xB2, 0x39}. The bound n + 1 < size keeps substr on a full pair, so a lone last digit is left
// out; an empty string gives no bytes.
std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t n = 0; n + 1 < hex.size();) {
    if (hex[n] == ' ') {
      ++n;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(n, 2), nullptr, 16)));
    n += 2;
  }
  return out;
}

// RC4 XORs its key stream into the buffer, so encrypting zeros leaves the key stream itself. The
// state is set up afresh here, so the result begins at stream offset 0.
std::vector<uint8_t> KeyStream(const std::vector<uint8_t>& key, size_t length) {
  RC4State state;
  RC4Init(key.data(), static_cast<int32_t>(key.size()), &state);
  std::vector<uint8_t> stream(length, 0);
  RC4Crypt(stream.data(), static_cast<int32_t>(length), &state);
  return stream;
}

TEST(RC4Test, KeyStreamsOfRfc6229) {
  struct Vector {
    const char* key;
    size_t offset;
    const char* stream;
  } vectors[] = {
      {"0102030405", 0, "b2 39 63 05 f0 3d c0 27 cc c3 52 4a 0a 11 18 a8"},
      {"0102030405", 16, "69 82 94 4f 18 fc 82 d5 89 c4 03 a4 7a 0d 09 19"},
      {"0102030405", 240, "28 cb 11 32 c9 6c e2 86 42 1d ca ad b8 b6 9e ae"},
      {"0102030405", 1520, "32 94 f7 44 d8 f9 79 05 07 e7 0f 62 e5 bb ce ea"},
      {"0102030405", 4096, "ff 25 b5 89 95 99 67 07 e5 1f bd f0 8b 34 d8 75"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9a c7 cc 9a 60 9d 1e f7 b2 93 28 99 cd e4 1b 97"},
      {"0102030405060708090a0b0c0d0e0f10", 768, "ec cb e1 3d e1 fc c9 1c 11 a0 b2 6c 0b c8 fa 4d"},
      {"0102030405060708090a0b0c0d0e0f10", 4080, "ff 38 26 5c 16 42 c1 ab e8 d3 c2 fe 5e 57 2b f8"},
      {"c109163908ebe51debb46227c6cc8b37641910833222772a", 0,
       "54 b6 4e 6b 5a 20 b5 e2 ec 84 59 3d c7 98 9d a7"},
      {"c109163908ebe51debb46227c6cc8b37641910833222772a", 2048,
       "4b 16 e5 0a bd 38 1b d7 09 00 a9 cd 9a 62 cb 23"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(std::string(v.key) + " at " + std::to_string(v.offset));
    // RC4 has no way to jump ahead: the stream is made from its start and the last 16 bytes are
    // compared. For offset 4096 that means 4112 bytes.
    std::vector<uint8_t> stream = KeyStream(Hex(v.key), v.offset + 16);
    EXPECT_EQ(std::vector<uint8_t>(stream.begin() + v.offset, stream.end()), Hex(v.stream));
  }
}

TEST(RC4Test, EncryptingInPiecesContinuesTheStream) {
  const uint8_t key[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
  uint8_t whole[30], pieces[30];
  for (int n = 0; n < 30; ++n) whole[n] = pieces[n] = static_cast<uint8_t>(n * 7);
  RC4State a, b;
  RC4Init(key, 5, &a);
  RC4Crypt(whole, 30, &a);
  RC4Init(key, 5, &b);
  RC4Crypt(pieces, 10, &b);
  RC4Crypt(pieces + 10, 0, &b);   // changes nothing
  RC4Crypt(pieces + 10, -5, &b);  // nor this
  // These 20 bytes must take up the stream at byte 10. Had the empty or the negative call moved i
  // or j, they would differ from the one-pass result.
  RC4Crypt(pieces + 10, 20, &b);
  EXPECT_EQ(std::memcmp(whole, pieces, 30), 0);
  EXPECT_EQ(a.i, b.i);
  EXPECT_EQ(a.j, b.j);

  // The same key stream again decrypts.
  RC4Init(key, 5, &a);
  // XOR with the same stream twice restores the text. Without the RC4Init before it, this pass
  // would go on from stream byte 30 and not decrypt.
  RC4Crypt(whole, 30, &a);
  for (int n = 0; n < 30; ++n) EXPECT_EQ(whole[n], static_cast<uint8_t>(n * 7));
}

TEST(RC4Test, TextKeysAndAnEmptyKey) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"Key", "Plaintext", "bb f3 16 e8 d9 40 af 0a d3"},
      {"Wiki", "pedia", "10 21 bf 04 20"},
      {"Secret", "Attack at dawn", "45 a0 1f 64 5f c3 5b 38 35 52 54 4b 9b f5"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> text(c.plain, c.plain + std::strlen(c.plain));
    RC4State state;
    // strlen leaves out the closing zero, so "Key" is a key of three bytes.
    RC4Init(reinterpret_cast<const uint8_t*>(c.key), static_cast<int32_t>(std::strlen(c.key)), &state);
    RC4Crypt(text.data(), static_cast<int32_t>(text.size()), &state);
    EXPECT_EQ(text, Hex(c.cipher)) << c.key;
  }
  RC4State state;
  // With length 0 the key pointer may be null. No key byte is mixed in, so the permutation stays
  // at 0, 1, ... 255.
  RC4Init(nullptr, 0, &state);
  for (int n = 0; n < 256; ++n) ASSERT_EQ(state.permutation[n], n);
}

}  // namespace
