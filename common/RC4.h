// RC4, the published stream cipher, as the password protection of Word 97-2003 documents
// uses it: a key schedule, then a key stream XORed over buffers in place.
#pragma once

#include <cstdint>

// The 256-byte permutation, then the indexes i and j: 258 bytes.
struct RC4State {
  uint8_t permutation[256];
  uint8_t i;
  uint8_t j;
};
static_assert(sizeof(RC4State) == 258);

// The key schedule; the key is used cyclically.  A null or empty key leaves the identity
// permutation.
void RC4Init(const uint8_t* key, int32_t key_length, RC4State* state);
// XORs length bytes in place with the key stream; consecutive calls continue the stream.
// A length below 1 changes nothing.
void RC4Crypt(uint8_t* buffer, int32_t length, RC4State* state);
