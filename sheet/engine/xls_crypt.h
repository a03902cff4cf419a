// The RC4 layer of password-protected .xls workbooks: record bodies after FILEPASS are XORed
// with an RC4 key stream re-keyed every 1024 bytes of stream position.
#pragma once

#include <cstdint>

#include "common/MD5.h"
#include "common/RC4.h"
#include "sheet/engine/host_services.h"

namespace sheet {

enum : code_t {
  kSheetErrWrongPassword = 0x07371732,
  kSheetErrEncryption = 0x07371737,
};

constexpr uint32_t kCryptBlock = 1024;

void rc4_init(RC4State* state, const uint8_t* key, uint32_t length);
void rc4_crypt(RC4State* state, uint8_t* bytes, uint32_t length);
void md5_update(MD5Context* context, const uint8_t* bytes, uint32_t length);
// The digest of everything given since MD5Init, padding and bit length included.
void md5_final(MD5Context* context, uint8_t digest[16]);

struct filepass_rc4 {
  uint8_t salt[16];
  uint8_t verifier[16];
  uint8_t verifier_hash[16];
};

struct crypt_stream {
  stream_port lower;
  uint32_t armed;
  uint8_t plain_read;
  uint8_t plain_write;
  uint32_t block;  // block of the RC4 state; 0xFFFFFFFF none
  RC4State rc4;
  MD5Context key;  // digest: the derived key, its first 5 bytes the base key
  uint8_t scratch[kCryptBlock];
  uint32_t start;  // bodies from here on are encrypted
};

code_t crypt_stream_create(const stream_port* lower, const crypt_stream* source, crypt_stream** out);
void crypt_stream_free(crypt_stream** layer);
code_t crypt_stream_set_password(crypt_stream* layer, const char16_t* password, const filepass_rc4* data,
                                 uint32_t filepass_offset, uint32_t filepass_length);
int crypt_password_check(const char16_t* password, const uint8_t salt[16], const uint8_t verifier[16],
                         const uint8_t verifier_hash[16], MD5Context* key);
void crypt_block_key(uint32_t block, RC4State* state, const MD5Context* key);
void crypt_stream_set_plain_read(crypt_stream* layer, int flag);
void crypt_stream_set_plain_write(crypt_stream* layer, int flag);
uint32_t crypt_stream_read(void* layer, void* buffer, uint32_t n, uint32_t offset, code_t* error);
uint32_t crypt_stream_write(void* layer, const void* buffer, uint32_t n, uint32_t offset, code_t* error);
uint32_t crypt_stream_size(void* layer);
code_t crypt_stream_truncate(void* layer, uint32_t size);
stream_port* crypt_stream_query(stream_port* port, uint32_t kind);
stream_port crypt_stream_port(crypt_stream* layer);

}  // namespace sheet
