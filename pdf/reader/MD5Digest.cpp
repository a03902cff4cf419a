// MD5Digest: the message, the 0x80 byte, zero fill and the bit length through the runtime
// library's MD5 context.
#include "pdf/reader/MD5Digest.h"

#include <cstring>

#include "common/MD5.h"

namespace pdf {

void MD5Digest(const uint8_t* data, uint32_t length, uint8_t digest[16]) {
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, data, length);
  uint8_t tail[72] = {0x80};
  uint32_t fill = (length % 64 < 56 ? 56 : 120) - length % 64;
  uint64_t bits = uint64_t(length) * 8;
  for (int i = 0; i < 8; ++i) tail[fill + i] = uint8_t(bits >> (8 * i));
  MD5Update(&context, tail, fill + 8);
  MD5StoreDigest(&context);
  std::memcpy(digest, context.digest, 16);
}

}  // namespace pdf
