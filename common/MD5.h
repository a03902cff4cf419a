// MD5, the message digest of RFC 1321, as the password protection of Word 97-2003 documents
// uses it.  MD5StoreDigest does not pad: callers complete the message themselves (a 0x80
// byte, zeros up to 56 modulo 64, then the 64-bit bit length, little-endian) through
// MD5Update before they store the digest.
#pragma once

#include <cstdint>

struct MD5Context {
  uint32_t bitCount[2];  // low word first
  uint32_t state[4];     // A, B, C, D
  uint8_t block[64];     // input not yet compressed
  uint8_t digest[16];
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const uint8_t* bytes, uint32_t count);
// Copies the state words, little-endian, into the digest field.
void MD5StoreDigest(MD5Context* context);
// The compression function over one 64-byte block of 16 little-endian words.
void MD5Transform(uint32_t state[4], const uint8_t block[64]);
