// Reading a worksheet substream at open: cells into the model through its cell routines, and
// the settings the user can change (columns, default sizes, protection, window, pane,
// selections) into the sheet's fields. Rows, merges and notes stay in the stream.
#pragma once

#include <cstdint>

#include "sheet/formats/biff_stream.h"
#include "sheet/formula/formula.h"
#include "sheet/formula/values.h"

namespace sheet {

struct biff_col_entry {
  uint16_t width;  // 1/256 of a character
  uint16_t xf;
  uint16_t options;  // bit 0 hidden
  uint8_t set;
};

struct biff_sel_range {
  uint16_t first_row;
  uint16_t last_row;
  uint8_t first_col;
  uint8_t last_col;
};

struct biff_selection {
  uint8_t pane;
  uint16_t active_row;
  uint16_t active_col;
  uint16_t active_index;
  uint16_t count;
  biff_sel_range* ranges;  // host allocator; null when count is 0
};

struct biff_pane {
  uint16_t split_x;
  uint16_t split_y;
  uint16_t top_row;
  uint16_t left_col;
  uint16_t active;
};

// What the substream reader fills in a sheet record.
struct biff_sheet_fields {
  uint16_t bof[8];  // version, type, build, year, history (2 words), lowest version (2 words)
  uint32_t index_offset;
  uint32_t window2_offset;
  uint32_t notes_offset;  // first NOTE; 0 none
  biff_col_entry cols[256];
  uint16_t default_col_width;
  uint16_t defcolwidth;  // DEFCOLWIDTH's whole characters; 0xFFFF none
  uint16_t default_row_height;
  uint16_t default_row_options;
  uint16_t protect;
  uint16_t scen_protect;
  uint16_t obj_protect;
  uint16_t protection_options;
  uint8_t has_protection_options;
  uint16_t window[7];  // options, top row, left column, grid colour, reserved, page-break zoom, zoom
  uint32_t window_reserved;
  biff_pane pane;
  biff_selection selections[4];
  uint32_t* charts;  // BOF offsets of embedded chart substreams (host allocator)
  uint32_t chart_count;
};

void biff_sheet_fields_init(biff_sheet_fields* f);
void biff_sheet_fields_free(const host_allocator* allocator, biff_sheet_fields* f);

enum : uint8_t {
  kCellFlagRichShared = 0x01,  // the shared string has runs or phonetic data
  kCellFlagOwnText = 0x02,     // the text is not from the shared-string table
};

// The model's routines that the reader calls for one sheet.
struct biff_cell_sink {
  void* context;
  // Takes the value (freed by the callee on failure too); sst_index 0xFFFFFFFF when none.
  code_t (*insert_cell)(void* context, uint16_t row, uint16_t col, uint16_t xf, uint8_t flags,
                        uint32_t sst_index, calc_operand* value);
  // The shared string's text (out->text owned by the caller) and whether it has runs or
  // phonetic data.
  code_t (*shared_string)(void* context, uint32_t index, char16_t** text, int* rich);
  // formula_from_biff over the workbook's externals and formula work buffer.
  code_t (*decode_formula)(void* context, const uint8_t* tokens, uint32_t token_size, uint32_t total_size,
                           uint32_t row, uint32_t col, formula* out, uint8_t* needs_raw);
  // Takes the range entry (its master formula) on success.
  code_t (*add_range)(void* context, shared_formula* entry, uint32_t use_count);
  code_t (*calc_list_add)(void* context, uint16_t row, uint16_t col);
  // One record (header and body) of a formula the decoder refused, in stream order; may be
  // null when nothing keeps them.
  code_t (*keep_formula_record)(void* context, uint16_t row, uint16_t col, const uint8_t* record, uint32_t size);
};

// Reads the substream whose BOF is at bof_offset. buffer and second hold a record each
// (kBiffRecordBuffer bytes).
code_t biff_read_sheet_cells(const engine_env* env, biff_stream* s, uint32_t bof_offset, biff_sheet_fields* fields,
                             const biff_cell_sink* sink, uint8_t* buffer, uint8_t* second);
code_t biff_read_selection(const engine_env* env, biff_selection* sel, const uint8_t* record);

}  // namespace sheet
