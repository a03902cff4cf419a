// MD5 compression, input collection and digest, after RFC 1321.
#include "common/MD5.h"

#include <cstring>

#include "common/Utilities.h"

namespace {

// Folds input into four 32-bit state words, 64 bytes at a time. MD5Update tops up the context's
// block, compresses it once full, then compresses further whole blocks straight from the caller's
// bytes and keeps the remainder for the next call. MD5Init must run first, because the running bit
// count also tells how full the block is. MD5StoreDigest only writes out the state words, so bytes
// still waiting in the block do not affect the digest.
constexpr uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The additive constants: the integer part of 2^32 * |sin(i + 1)|.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

// Rotations per round, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

void MD5Init(MD5Context* context) {
  context->bitCount[0] = 0;
  context->bitCount[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  std::memset(context->block, 0, sizeof context->block);
  std::memset(context->digest, 0, sizeof context->digest);
}

void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int n = 0; n < 16; ++n) x[n] = ReadLE32(block + 4 * n);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int step = 0; step < 64; ++step) {
    int round = step / 16;
    uint32_t f;
    int word;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        word = step;
        break;
      case 1:
        f = (d & b) | (~d & c);
        // Each round takes all 16 words once, in its own order; here steps 16, 17 and 18 take
        // words 1, 6 and 11.
        word = (5 * step + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        word = (3 * step + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        word = (7 * step) % 16;
        break;
    }
    uint32_t rotated = Rotate(a + f + kSine[step] + x[word], kShift[round][step % 4]);
    // The order matters: each register is read before it is overwritten, and rotated already holds
    // the old a.
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD5Update(MD5Context* context, const uint8_t* bytes, uint32_t count) {
  if (count == 0) return;
  // Bytes waiting in the block: after 70 bytes the bit count is 560, which gives 70 & 63 = 6.
  uint32_t used = (context->bitCount[0] >> 3) & 63;
  uint32_t low = context->bitCount[0] + (count << 3);
  // A sum smaller than before has wrapped, so it carries into the high word; count >> 29 below
  // adds the bits that count << 3 loses.
  if (low < context->bitCount[0]) ++context->bitCount[1];
  context->bitCount[0] = low;
  context->bitCount[1] += count >> 29;

  uint32_t room = 64 - used;
  uint32_t n = 0;
  if (count >= room) {
    std::memcpy(context->block + used, bytes, room);
    MD5Transform(context->state, context->block);
    // With used 10 and count 200, blocks start at 54 and 118, and the 18 bytes from 182 on are
    // kept.
    for (n = room; n + 63 < count; n += 64) MD5Transform(context->state, bytes + n);
    used = 0;
  }
  std::memcpy(context->block + used, bytes + n, count - n);
}

void MD5StoreDigest(MD5Context* context) {
  for (int n = 0; n < 4; ++n) WriteLE32(context->state[n], context->digest + 4 * n);
}
