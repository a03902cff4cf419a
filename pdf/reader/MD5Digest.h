// MD5Digest: the MD5 digest of a byte buffer in one call, as the standard security handler
// uses it for file and object keys.
#pragma once

#include <cstdint>

namespace pdf {

// digest may be the input buffer itself.
void MD5Digest(const uint8_t* data, uint32_t length, uint8_t digest[16]);

}  // namespace pdf
