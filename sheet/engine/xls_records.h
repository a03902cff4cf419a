// Record access of the .xls model over its storage chain: headers and the fields the format
// leaves unencrypted are read with decryption held off; BIFF8 strings inside a record.
#pragma once

#include <cstdint>

#include "sheet/engine/xls_book.h"

namespace sheet {

code_t biff_read_header(biff_book* b, uint32_t offset, uint16_t* id, uint16_t* length);
// length bytes at offset; plain: decryption held off.
code_t biff_read_body(biff_book* b, uint32_t offset, uint32_t length, uint8_t* out, int plain);
code_t biff_read_u32_plain(biff_book* b, uint32_t offset, uint32_t* out);
code_t biff_write_u32_plain(biff_book* b, uint32_t offset, uint32_t value);
// A string with a count of count_width bytes inside avail bytes: a new heap text (malloc) and
// the bytes it takes, runs and phonetic block included. 0x073700FF when it does not fit.
code_t biff_decode_string(const uint8_t* p, uint32_t avail, uint32_t count_width, wchar** out, uint32_t* used);
name_record* biff_book_name_at(biff_book* b, uint32_t i);

}  // namespace sheet
