// BIFF8 strings in record buffers, strings that continue across CONTINUE records, and the
// EXTSST seek index of the shared-string table.
#pragma once

#include <cstdint>

#include "sheet/formats/biff_stream.h"

namespace sheet {

enum : uint32_t {
  kStrShort = 0x01,     // 8-bit count
  kStrText = 0x02,      // keep the text
  kStrRuns = 0x04,      // keep the runs
  kStrPhonetic = 0x08,  // keep the phonetic block
};

// Writes a string without runs or phonetic block; the short form keeps at most 255
// characters. Returns its byte size.
uint32_t biff_put_string(uint8_t* dest, int short_form, const char16_t* text, uint32_t count);
// Parses the count field and the header after it. avail bounds the bytes read (0xFFFFFFFF:
// the caller vouches); 0x073700FF when the header does not fit.
code_t biff_string_header(const uint8_t* bytes, uint32_t avail, int short_form, uint32_t* count, uint8_t* options,
                          uint32_t* run_bytes, uint32_t* phonetic_size, uint32_t* header_size);
uint32_t biff_string_byte_size(const uint8_t* bytes, int short_form);
// The text of a string in a buffer of avail bytes (null for no characters); 0x073700FF when
// it does not fit, 0x07370001 when out of memory.
code_t biff_string_read(const uint8_t* bytes, uint32_t avail, int short_form, char16_t** text);
// A string whose count the record gives elsewhere, from its option byte; text holds count + 1.
// Characters past avail are not read (the text ends there).
void biff_string_read_counted(const uint8_t* bytes, uint32_t avail, uint32_t count, char16_t* text,
                              uint32_t* byte_size);

// Reads (or, without kStrText/kStrRuns/kStrPhonetic, steps over) one string at *offset, with
// *left bytes left in the current record, following CONTINUE records. scratch holds a record
// body. After success *offset and *left describe the place right after the string.
code_t biff_read_continued_string(const engine_env* env, biff_stream* s, uint32_t* offset, uint16_t* left,
                                  uint32_t* record_offset, uint8_t* scratch, biff_string_desc* out,
                                  uint32_t flags);

// Builds the EXTSST of the SST at sst_offset of s and writes it at *out_offset of s.
code_t biff_write_extsst(const engine_env* env, uint8_t* scratch, uint8_t* record, uint32_t sst_offset,
                         biff_stream* s, uint32_t* out_offset);

}  // namespace sheet
