/*
 * Encrypts and decrypts a workbook stream as a layer over another stream port. A password is
 * checked against the stored salt and verifier, and the digest derived from it stays in the layer;
 * reads and writes from the end of the password record on are then XORed with an RC4 key stream
 * that is rekeyed for each block of kCryptBlock bytes. The key stream depends only on the digest
 * and the offset, so requests may come in any order. Before a password is accepted, or while a
 * plain flag is set, bytes pass through unchanged.
 */
#include "sheet/engine/xls_crypt.h"

#include <cstdlib>
#include <cstring>

#include "sheet/engine/paged_stream.h"

namespace sheet {

void rc4_init(RC4State* state, const uint8_t* key, uint32_t length) { RC4Init(key, int32_t(length), state); }

void rc4_crypt(RC4State* state, uint8_t* bytes, uint32_t length) {
  while (length != 0) {  // the common cipher takes signed counts
    uint32_t piece = length > 0x40000000u ? 0x40000000u : length;
    RC4Crypt(bytes, int32_t(piece), state);
    bytes += piece;
    length -= piece;
  }
}

void md5_update(MD5Context* context, const uint8_t* bytes, uint32_t length) {
  MD5Update(context, bytes, length);
}

// Pads with 0x80 and zeros up to 56 bytes modulo 64, then adds the bit count, low byte first. With
// 10 bytes in the last block 46 are added; with 60, another 60, which run into a further block.
// The digest also stays in context->digest, where crypt_block_key reads it.
void md5_final(MD5Context* context, uint8_t digest[16]) {
  uint8_t length[8];
  // Taken before the padding, which MD5Update would count too.
  uint64_t bits = uint64_t(context->bitCount[1]) << 32 | context->bitCount[0];
  for (int i = 0; i < 8; i++) length[i] = uint8_t(bits >> (8 * i));
  static const uint8_t kPad[64] = {0x80};
  uint32_t used = uint32_t((bits >> 3) & 63);
  MD5Update(context, kPad, used < 56 ? 56 - used : 120 - used);
  MD5Update(context, length, 8);
  MD5StoreDigest(context);
  std::memcpy(digest, context->digest, 16);
}

namespace {

void md5_of(const uint8_t* bytes, uint32_t n, uint8_t out[16]) {
  MD5Context c;
  MD5Init(&c);
  md5_update(&c, bytes, n);
  md5_final(&c, out);
}

// Brings the layer's key stream to stream offset p.
void seek_key_stream(crypt_stream* s, uint32_t p) {
  // RC4 cannot jump ahead, so the bytes before p are used up on scratch, whose contents do not
  // matter. For p = 2 * kCryptBlock + 5 that means block 2 with 5 bytes skipped.
  s->block = p / kCryptBlock;
  crypt_block_key(s->block, &s->rc4, &s->key);
  rc4_crypt(&s->rc4, s->scratch, p % kCryptBlock);
}

// XORs n bytes that lie at stream offset p.
void apply_key_stream(crypt_stream* s, uint8_t* bytes, uint32_t n, uint32_t p) {
  seek_key_stream(s, p);
  while (n != 0) {
    uint32_t room = kCryptBlock - p % kCryptBlock;
    uint32_t piece = n < room ? n : room;
    rc4_crypt(&s->rc4, bytes, piece);
    bytes += piece;
    n -= piece;
    p += piece;
    // p is now on a block boundary, so the next key's stream starts at its first byte with nothing
    // to skip.
    if (n != 0) {
      s->block = p / kCryptBlock;
      crypt_block_key(s->block, &s->rc4, &s->key);
    }
  }
}

// Only the first offset is tested, so a request is transformed as a whole or not at all.
bool transforms(const crypt_stream* s, uint8_t plain, uint32_t offset) {
  return s->armed != 0 && plain == 0 && offset >= s->start;
}

}  // namespace

// key must have been through md5_final, as the first 5 bytes of its digest are used. The block
// number follows low byte first: block 258 adds 02 01 00 00.
void crypt_block_key(uint32_t block, RC4State* state, const MD5Context* key) {
  uint8_t material[9];
  std::memcpy(material, key->digest, 5);
  for (int i = 0; i < 4; i++) material[5 + i] = uint8_t(block >> (8 * i));
  uint8_t digest[16];
  md5_of(material, 9, digest);
  rc4_init(state, digest, 16);
}

int crypt_password_check(const char16_t* password, const uint8_t salt[16], const uint8_t verifier[16],
                         const uint8_t verifier_hash[16], MD5Context* key) {
  MD5Context c;
  MD5Init(&c);
  for (const char16_t* p = password; p != nullptr && *p != 0; p++) {
    uint8_t unit[2] = {uint8_t(*p), uint8_t(*p >> 8)};
    md5_update(&c, unit, 2);
  }
  uint8_t h0[16];
  md5_final(&c, h0);
  MD5Context derived;
  MD5Init(&derived);
  for (int i = 0; i < 16; i++) {
    md5_update(&derived, h0, 5);
    md5_update(&derived, salt, 16);
  }
  uint8_t base[16];
  // base is not read afterwards; the call is needed because it leaves the digest in derived.
  md5_final(&derived, base);
  RC4State rc4;
  crypt_block_key(0, &rc4, &derived);
  uint8_t v[16], h[16], check[16];
  std::memcpy(v, verifier, 16);
  std::memcpy(h, verifier_hash, 16);
  // Both pieces share one running key stream: the hash takes its bytes 16 to 31, so the order of
  // these calls matters.
  rc4_crypt(&rc4, v, 16);
  rc4_crypt(&rc4, h, 16);
  md5_of(v, 16, check);
  if (std::memcmp(check, h, 16) != 0) return 0;
  *key = derived;
  return 1;
}

// With a source, the key state and start are carried over, but the plain flags begin at 0.
code_t crypt_stream_create(const stream_port* lower, const crypt_stream* source, crypt_stream** out) {
  *out = nullptr;
  crypt_stream* s = static_cast<crypt_stream*>(std::malloc(sizeof(crypt_stream)));
  if (s == nullptr) return kErrMemory;
  std::memset(s, 0, sizeof(*s));
  s->lower = *lower;
  s->block = 0xFFFFFFFFu;
  if (source != nullptr) {
    s->armed = source->armed;
    s->block = source->block;
    s->rc4 = source->rc4;
    s->key = source->key;
    std::memcpy(s->scratch, source->scratch, sizeof(s->scratch));
    s->start = source->start;
  }
  *out = s;
  return kOk;
}

void crypt_stream_free(crypt_stream** layer) {
  std::free(*layer);
  *layer = nullptr;
}

code_t crypt_stream_set_password(crypt_stream* s, const char16_t* password, const filepass_rc4* data,
                                 uint32_t filepass_offset, uint32_t filepass_length) {
  MD5Context key;
  if (!crypt_password_check(password, data->salt, data->verifier, data->verifier_hash, &key))
    return kSheetErrWrongPassword;
  s->key = key;
  // The first byte after the password record, whose header takes 4 bytes: offset 20 and length 54
  // give 78.
  s->start = filepass_offset + filepass_length + 4;
  s->armed = 1;
  s->block = 0xFFFFFFFFu;
  return kOk;
}

void crypt_stream_set_plain_read(crypt_stream* s, int flag) { s->plain_read = flag != 0; }
void crypt_stream_set_plain_write(crypt_stream* s, int flag) { s->plain_write = flag != 0; }

uint32_t crypt_stream_read(void* layer, void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  crypt_stream* s = static_cast<crypt_stream*>(layer);
  if (s->lower.read == nullptr) {
    *error = kErrUnknown;
    return 0;
  }
  uint32_t got = s->lower.read(s->lower.context, buffer, n, offset, error);
  if (got != 0 && transforms(s, s->plain_read, offset))
    apply_key_stream(s, static_cast<uint8_t*>(buffer), got, offset);
  return got;
}

uint32_t crypt_stream_write(void* layer, const void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  crypt_stream* s = static_cast<crypt_stream*>(layer);
  if (s->lower.write == nullptr) {
    *error = kErrUnknown;
    return 0;
  }
  if (n == 0 || !transforms(s, s->plain_write, offset))
    return s->lower.write(s->lower.context, buffer, n, offset, error);
  // The caller's bytes stay as they are: a copy is encrypted.
  uint8_t local[kCryptBlock];
  uint8_t* copy = n <= sizeof(local) ? local : static_cast<uint8_t*>(std::malloc(n));
  if (copy == nullptr) {
    *error = kErrMemory;
    return 0;
  }
  std::memcpy(copy, buffer, n);
  apply_key_stream(s, copy, n, offset);
  uint32_t put = s->lower.write(s->lower.context, copy, n, offset, error);
  if (copy != local) std::free(copy);
  return put;
}

// The cipher keeps lengths, so the lower size holds for the plain bytes too.
uint32_t crypt_stream_size(void* layer) {
  crypt_stream* s = static_cast<crypt_stream*>(layer);
  return s->lower.size != nullptr ? s->lower.size(s->lower.context) : 0;
}

code_t crypt_stream_truncate(void* layer, uint32_t size) {
  crypt_stream* s = static_cast<crypt_stream*>(layer);
  return s->lower.truncate != nullptr ? s->lower.truncate(s->lower.context, size) : kErrUnknown;
}

// kPortRc4 finds this layer itself; other kinds are passed down to the port below.
stream_port* crypt_stream_query(stream_port* port, uint32_t kind) {
  if (kind == kPortRc4) return port;
  crypt_stream* s = static_cast<crypt_stream*>(port->context);
  if (s->lower.query == nullptr) return nullptr;
  return s->lower.query(&s->lower, kind);
}

// The port keeps s as a bare pointer, so s must outlive it.
stream_port crypt_stream_port(crypt_stream* s) {
  return stream_port{crypt_stream_read, crypt_stream_write, crypt_stream_size, crypt_stream_truncate,
                     crypt_stream_query, s};
}

}  // namespace sheet
