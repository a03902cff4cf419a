// Row records and the row index of a worksheet: ROW records found through INDEX and the DBCELL
// of each 32-row block, row positions, row settings written in place, and the index repaired
// at open. Every insertion or deletion is reported through the shift callback.
#pragma once

#include <cstdint>

#include "sheet/formats/biff_stream.h"

namespace sheet {

struct biff_row_info {
  uint16_t row;
  uint16_t first_col;
  uint16_t last_col;  // column after the last
  uint16_t height;    // twips; bit 15 default height
  uint16_t options;   // bit 5 hidden
  uint16_t xf;
};

// Records that hold one cell (or a run of one row's cells) with the row at body offset 0.
bool biff_is_cell_record(uint16_t id);
// WINDOW2, MSODRAWING and the records that begin a sheet's drawing and view settings end the
// cell area.
bool biff_ends_cell_area(uint16_t id);

// (context, stream offset, signed byte count) after a change of the stream's length there.
typedef code_t (*biff_shift_fn)(void* context, uint32_t offset, int32_t delta);

// Records of a worksheet's cell area read once into memory (the host allocator), edited there
// and written back in one replacement, so that an edit touching every record costs one pass
// over the area instead of one move of the stream's tail per record.
struct biff_area {
  const host_allocator* allocator;
  uint8_t* bytes;
  uint32_t size;
  uint32_t room;
  // The record that ended the read: its id (0 when none was read) and the read's code.
  uint16_t stop_id;
  code_t stop_rc;
};
void biff_area_init(biff_area* a, const host_allocator* allocator);
void biff_area_free(biff_area* a);
// Room for n more bytes after size (grown by doubling).
code_t biff_area_reserve(biff_area* a, uint32_t n);
code_t biff_area_insert(biff_area* a, uint32_t at, const void* bytes, uint32_t n);
// Appends the records from `from` up to `to` as biff_read_cell_area reads them; a record that
// runs past `to` gives 0x073700FF.
code_t biff_area_append_records(biff_stream* s, uint32_t from, uint32_t to, biff_area* out);
// Reads the records from offset (headers with decryption held off) up to the first that ends
// the cell area or is a SELECTION, BOF or EOF, which is not read; its id and a failed header
// read's code go into stop_id and stop_rc. A body that cannot be read fails the call.
code_t biff_read_cell_area(biff_stream* s, uint32_t offset, biff_area* out);
// The old_size bytes at offset become the area's bytes; only the span that differs is written.
code_t biff_replace_area(biff_stream* s, uint32_t offset, uint32_t old_size, const biff_area* a);

code_t biff_find_row_record(const engine_env* env, biff_stream* s, uint32_t index_offset, uint16_t row,
                            biff_row_info* out, int* not_found);
code_t biff_row_positions(const engine_env* env, biff_stream* s, uint8_t* buffer, uint8_t* second,
                          uint32_t index_offset, uint16_t default_height, uint32_t out[256]);
code_t biff_set_row_record(const engine_env* env, uint8_t* buffer, uint8_t* second, biff_stream* s,
                           uint32_t index_offset, uint16_t row, const biff_row_info* info, biff_shift_fn shift,
                           void* book);
code_t biff_extend_row_index(const engine_env* env, uint8_t* index_buffer, uint8_t* dbcell_buffer, biff_stream* s,
                             uint32_t index_offset, uint16_t row, int32_t* delta, uint32_t* first_row,
                             uint32_t* row_end);
code_t biff_repair_sheet_index(const engine_env* env, biff_stream* s, uint8_t* buffer, uint8_t* second,
                               uint32_t bof_offset, uint32_t* index_offset, biff_shift_fn shift, void* book);
code_t biff_last_row_block(const engine_env* env, biff_stream* s, uint8_t* buffer, uint32_t index_offset,
                           uint32_t* out);

}  // namespace sheet
