// The save side of a worksheet's cell records: one cell written as its BIFF8 record(s), and
// every 32-row block of a stored worksheet rewritten from the sheet's cell list.
#pragma once

#include <cstdint>

#include "sheet/formats/biff_rows.h"
#include "sheet/formats/biff_stream.h"

namespace sheet {

struct biff_book;
struct biff_sheet;
struct cell_list;
struct cell_rec;

constexpr uint16_t kBiffStringMaxBody = 8220;

// Inserts the record(s) of one cell at *offset of the stream's extent stream and advances it:
// BLANK, RK, NUMBER, LABELSST (LABEL for a text without a kept shared-string number), BOOLERR,
// or FORMULA with ARRAY / SHRFMLA for a group's anchor and STRING for a text result. buffer
// holds kBiffRecordBuffer bytes. The handle is released and cleared whatever the result.
code_t biff_write_cell(biff_book* b, biff_sheet* sheet, const engine_env* env, uint8_t* buffer, cell_rec** cell,
                       biff_stream* s, uint32_t* offset);

// Rewrites the cell records of every block of the sheet whose INDEX record is at index_offset
// from the cell list (row, then column order); DBCELL and INDEX positions follow the new sizes
// and every size change is reported through shift.
code_t biff_write_sheet_cells(biff_book* b, biff_sheet* sheet, const engine_env* env, uint8_t* buffer,
                              cell_list* cells, biff_stream* s, uint32_t index_offset, biff_shift_fn shift,
                              void* context);

}  // namespace sheet
