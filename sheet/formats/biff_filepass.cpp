/*
 * Accepts a workbook's encryption only if it is the RC4 form and hands its salt and verifiers,
 * with a password, to the stream's crypt layer. biff_filepass_start reads the record into a local
 * buffer, has biff_read_filepass parse it and only then looks for the layer, so an encryption that
 * is not read is reported first.
 */
#include "sheet/formats/biff_filepass.h"

#include <cstring>

namespace sheet {

const char16_t kBiffDefaultPassword[] = u"VelvetSweatshop";

code_t biff_read_filepass(const uint8_t* record, biff_filepass* out) {
  std::memset(out, 0, sizeof(*out));
  uint32_t length = biff_u16(record + 2);
  if (length < 6) return kSheetErrEncryption;
  const uint8_t* body = record + 4;
  out->type = biff_u16(body);
  out->major = biff_u16(body + 2);
  out->minor = biff_u16(body + 4);
  // XOR obfuscation (type 0) and the CryptoAPI form (minor version 2 and up) are not read.
  if (out->type != 1 || out->minor != 1 || length < 54) return kSheetErrEncryption;
  std::memcpy(out->rc4.salt, body + 6, 16);
  std::memcpy(out->rc4.verifier, body + 22, 16);
  std::memcpy(out->rc4.verifier_hash, body + 38, 16);
  return kOk;
}

code_t biff_filepass_start(biff_stream* s, uint32_t offset, const char16_t* password) {
  uint8_t record[4 + 64];
  uint16_t length = 0;
  if (code_t rc = biff_read_record_header(s, offset, nullptr, &length); rc != kOk) return rc;
  // The cap keeps a longer record inside the buffer; parsing needs 54 body bytes, 6 + 3 * 16.
  uint16_t count = length < 64 ? length : 64;
  if (code_t rc = biff_read_record(s, offset, record, count); rc != kOk) return rc;
  biff_filepass fp;
  if (code_t rc = biff_read_filepass(record, &fp); rc != kOk) return rc;
  stream_port* layer = biff_stream_crypt_state(s);
  if (layer == nullptr) return kErrUnknown;
  if (password == nullptr) password = kBiffDefaultPassword;
  return crypt_stream_set_password(static_cast<crypt_stream*>(layer->context), password, &fp.rc4, offset, length);
}

}  // namespace sheet
