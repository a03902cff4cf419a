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
