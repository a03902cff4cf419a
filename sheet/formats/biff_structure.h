// Rows and columns inserted into or deleted from a worksheet substream: the ROW and cell records
// renumbered or removed and the row index rebuilt, merged ranges and notes moved, clipped or
// removed, and notes renumbered after a sort. Every change of length goes to the shift callback.
#pragma once

#include <cstdint>

#include "sheet/formats/biff_rows.h"
#include "sheet/formats/biff_stream.h"

namespace sheet {

constexpr code_t kErrStructureLimit = 0x07371716;  // an insertion would push something off the sheet

// Rows from `first` on move by `count` (negative: rows first .. first - count - 1 are deleted
// with their records). The sheet's INDEX is rebuilt; *index_offset gets its new place.
code_t biff_shift_rows_in_stream(const engine_env* env, biff_stream* s, uint8_t* buffer, uint8_t* second,
                                 uint32_t bof_offset, uint32_t* index_offset, uint32_t first, int32_t count,
                                 biff_shift_fn shift, void* book);

// MERGEDCELLS records from `offset` to the substream's EOF. `rows` selects the row fields, else
// the column fields; `limit` is 65536 or 256.
code_t biff_merged_cells_check(biff_stream* s, uint32_t offset, uint32_t first, uint32_t count, bool rows,
                               uint32_t limit);
code_t biff_merged_cells_adjust(biff_stream* s, uint8_t* buffer, uint32_t offset, uint32_t first, int32_t count,
                                bool rows, uint32_t limit, biff_shift_fn shift, void* book);
// The sheet's hyperlinks (HLINK and HLINKTOOLTIP from offset) follow a row or column edit as
// cell ranges do; one whose cells were all deleted goes.
code_t biff_hyperlinks_adjust(biff_stream* s, uint32_t offset, uint32_t first, int32_t count, bool rows,
                              uint32_t limit, biff_shift_fn shift, void* book);

// A sheet's BOUNDSHEET record and its whole substream (BOF to the matching EOF) go.
code_t biff_delete_sheet_records(biff_stream* s, uint32_t boundsheet_offset, uint32_t bof_offset,
                                 biff_shift_fn shift, void* book);

// NOTE records from `offset` (nested substreams stepped over) to WINDOW2 or EOF.
code_t biff_notes_check(biff_stream* s, uint32_t offset, bool rows, uint32_t first, uint32_t count);
// Deleted rows (columns) lose their NOTE records and the notes' drawing objects, searched for
// from `drawing_from` (the record after the sheet's BOF).
code_t biff_notes_adjust(biff_stream* s, uint32_t offset, uint32_t drawing_from, bool rows, uint32_t first,
                         int32_t count, biff_shift_fn shift, void* book);
// The drawing object of a note: its shape container (cut out of the MSODRAWING records, the
// DgContainer and SpgrContainer lengths reduced, the drawing's shape count too), its OBJ and the
// TXO with its CONTINUE records. Nothing changes, and *found stays false, when the drawing is
// not laid out so.
code_t biff_delete_note_object(biff_stream* s, uint32_t from, uint16_t object_id, biff_shift_fn shift, void* book,
                               bool* found);
// range: first row, first column, last row, last column; order[i]: the old row now at first + i.
code_t biff_renumber_sorted_notes(biff_stream* s, uint32_t offset, const uint32_t range[4], const uint32_t* order,
                                  uint32_t count);

}  // namespace sheet
