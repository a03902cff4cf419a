// The record layer of a BIFF8 workbook stream: record headers and bodies, the plain switch that
// keeps record headers out of the RC4 layer, the nesting stack of chart sub-records, strings
// read and written on the stream, the chain of layers under an opened "Workbook" stream, the
// writers that insert records at a running offset, and RK numbers.
#pragma once

#include <cstdint>

#include "sheet/engine/extent_stream.h"
#include "sheet/engine/host_services.h"

namespace sheet {

struct calc_operand;

// The stream of a workbook: a port over the top layer (the extent stream) whose query finds
// the layers below: kind 1 the extent stream, 3 the RC4 layer, 2 the paged stream. It is a
// stream_port, passed wherever one is taken.
struct biff_stream : stream_port {};

constexpr uint16_t kBiffMaxBody = 8224;
constexpr uint32_t kBiffRecordBuffer = 4 + kBiffMaxBody;

enum : uint16_t {
  kRecFormula = 0x0006,
  kRecEof = 0x000A,
  kRecNote = 0x001C,
  kRecSelection = 0x001D,
  kRecDateMode = 0x0022,
  kRecFilepass = 0x002F,
  kRecContinue = 0x003C,
  kRecWindow1 = 0x003D,
  kRecPane = 0x0041,
  kRecProtect = 0x0012,
  kRecDefColWidth = 0x0055,
  kRecUncalced = 0x005E,
  kRecObj = 0x005D,
  kRecObjProtect = 0x0063,
  kRecColInfo = 0x007D,
  kRecBoundSheet = 0x0085,
  kRecPalette = 0x0092,
  kRecStandardWidth = 0x0099,
  kRecMulRk = 0x00BD,
  kRecMulBlank = 0x00BE,
  kRecDbCell = 0x00D7,
  kRecScenProtect = 0x00DD,
  kRecMergedCells = 0x00E5,
  kRecHlink = 0x01B8,
  kRecHlinkTooltip = 0x0800,
  kRecMsoDrawing = 0x00EC,
  kRecSst = 0x00FC,
  kRecLabelSst = 0x00FD,
  kRecExtSst = 0x00FF,
  kRecTxo = 0x01B6,
  kRecDimensions = 0x0200,
  kRecBlank = 0x0201,
  kRecNumber = 0x0203,
  kRecLabel = 0x0204,
  kRecBoolErr = 0x0205,
  kRecFormulaOld = 0x0206,
  kRecFormulaBiff4 = 0x0406,  // written by some generators inside BIFF8 sheets
  kRecString = 0x0207,
  kRecRow = 0x0208,
  kRecIndex = 0x020B,
  kRecArray = 0x0221,
  kRecDefaultRowHeight = 0x0225,
  kRecTable = 0x0236,
  kRecWindow2 = 0x023E,
  kRecRk = 0x027E,
  kRecShrFmla = 0x04BC,
  kRecBof = 0x0809,
  kRecSheetProtection = 0x0867,
  kRecRString = 0x00D6,
};

// A BIFF8 string in pieces: the text (zero-terminated, general heap, null when empty or not
// asked for), the formatting runs as stored (u16 character, u16 font; the host allocator) and
// the phonetic block (kept as bytes; the host allocator).
struct biff_string_desc {
  char16_t* text;
  uint16_t run_count;
  uint8_t* runs;
  uint32_t phonetic_size;
  uint8_t* phonetic;
};

// Frees what a reader stored in the record (text on the general heap, runs and phonetic block
// through the allocator) and clears it.
void biff_string_desc_free(const host_allocator* allocator, biff_string_desc* s);

// Chart sub-record nesting: count values in an array resized on every push and pop.
struct biff_nest_stack {
  const host_allocator* allocator;
  uint32_t count;
  uint32_t* values;
};

// Header (4 bytes) with decryption held off; id and length stored only on success.
code_t biff_read_record_header(biff_stream* s, uint32_t offset, uint16_t* id, uint16_t* length);
// Header and count body bytes (0xFFFF: the whole body) into buffer + 4; the record's own id
// and length go into the buffer's first four bytes.
code_t biff_read_record(biff_stream* s, uint32_t offset, uint8_t* buffer, uint16_t count);
// Writes the header with plain-write on, then the body.
code_t biff_write_record(stream_port* port, uint32_t offset, const uint8_t* buffer);
void biff_stream_set_plain(biff_stream* s, int flag);
stream_port* biff_stream_crypt_state(biff_stream* s);
stream_port* biff_stream_page_cache(biff_stream* s);
xstream* biff_stream_extent(biff_stream* s);
code_t biff_stream_create_empty(const engine_env* env, biff_stream** out);
// The chain over a compound-file stream: paged stream, RC4 layer (with the source stream's
// key state when one is given), extent stream over the environment's second port.
code_t biff_stream_open(const engine_env* env, const stream_port* file_stream, uint32_t size_hint,
                        biff_stream* source, biff_stream** out);
void biff_stream_close(biff_stream** s);

code_t biff_nest_push(biff_nest_stack* stack, uint32_t value);
void biff_nest_pop(biff_nest_stack* stack);

// A string whose count n the caller has read, from its option byte at offset; text holds n + 1.
code_t biff_read_string_at(biff_stream* s, uint32_t offset, uint32_t n, char16_t* text, uint32_t* byte_size);
void biff_string_header_info(const uint8_t* bytes, uint8_t* options, uint32_t* run_bytes,
                             uint32_t* phonetic_size, uint32_t* header_size);
// Appends a string to the record in buffer (kBiffRecordBuffer bytes), flushing full records
// at *offset (written through port and/or inserted into x) and going on in CONTINUE records.
code_t biff_append_string(const engine_env* env, uint8_t* buffer, stream_port* port, xstream* x,
                          uint32_t* offset, uint16_t max_body, int short_form, const biff_string_desc* str);

// Insert at *offset and advance it; the offset stays where it was on failure.
code_t biff_write_short_record(xstream* x, uint16_t id, uint16_t value, uint32_t* offset);
code_t biff_write_empty_record(xstream* x, uint16_t id, uint32_t* offset);
code_t biff_write_bytes(xstream* x, const void* bytes, uint32_t count, uint32_t* offset);

// RK number: integer or number constant.
void biff_rk_to_operand(uint32_t rk, calc_operand* out);

// Little-endian helpers over record bytes.
inline uint16_t biff_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t biff_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void biff_put_u16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void biff_put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace sheet
