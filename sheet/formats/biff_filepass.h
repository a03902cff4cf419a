// FILEPASS: which encryptions a workbook may use, and starting the RC4 layer with a password.
#pragma once

#include <cstdint>

#include "sheet/engine/xls_crypt.h"
#include "sheet/formats/biff_stream.h"

namespace sheet {

// The format's password for workbooks that are only protected against writing.
extern const char16_t kBiffDefaultPassword[];

struct biff_filepass {
  uint16_t type;   // 0 XOR obfuscation, 1 RC4
  uint16_t major;
  uint16_t minor;  // 1: the RC4 form read here; others (CryptoAPI) are refused
  filepass_rc4 rc4;
};

// Parses a FILEPASS record in buffer (header included): 0x07371737 for anything but the RC4
// form with minor version 1 (XOR, CryptoAPI, a short body).
code_t biff_read_filepass(const uint8_t* record, biff_filepass* out);
// Reads the FILEPASS record at offset of s and arms the stream's RC4 layer with the password
// (null: the default one): 0x07371732 for a wrong password, 0x07371737 for an encryption that
// is not read, 0x073700FF when s has no RC4 layer.
code_t biff_filepass_start(biff_stream* s, uint32_t offset, const char16_t* password);

}  // namespace sheet
