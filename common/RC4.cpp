// RC4 key schedule and key stream.
#include "common/RC4.h"

#include <utility>

// Builds a 256-byte permutation from the key, then XORs buffers with bytes drawn from it. RC4Init
// must run before RC4Crypt, and running it again with the same key restarts the same stream, which
// decrypts.
void RC4Init(const uint8_t* key, int32_t key_length, RC4State* state) {
  for (int n = 0; n < 256; ++n) state->permutation[n] = static_cast<uint8_t>(n);
  state->i = 0;
  state->j = 0;
  if (key == nullptr || key_length < 1) return;
  uint8_t j = 0;
  for (int n = 0, k = 0; n < 256; ++n) {
    j = static_cast<uint8_t>(j + state->permutation[n] + key[k]);
    std::swap(state->permutation[n], state->permutation[j]);
    if (++k == key_length) k = 0;
  }
}

void RC4Crypt(uint8_t* buffer, int32_t length, RC4State* state) {
  uint8_t* s = state->permutation;
  uint8_t i = state->i;
  uint8_t j = state->j;
  for (int32_t n = 0; n < length; ++n) {
    // The casts to uint8_t wrap 255 to 0, keeping every index inside the table.
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    buffer[n] ^= s[static_cast<uint8_t>(s[i] + s[j])];
  }
  state->i = i;
  state->j = j;
}
