// Cell notes of a worksheet substream: the NOTE record of a cell and its text behind the OBJ,
// drawing, TXO and CONTINUE records.
#pragma once

#include <cstdint>

#include "sheet/formats/biff_stream.h"

namespace sheet {

struct biff_note {
  uint16_t row;
  uint16_t col;
  uint16_t object_id;
  char16_t* text;  // general heap; null when no text was found
};

void biff_note_free(biff_note* note);

// The record header at *p; a BOF steps *p over its whole substream and sets *nested.
code_t biff_next_record(biff_stream* s, uint32_t* p, uint16_t* id, uint16_t* length, bool* nested);
// Bytes from the BOF at offset to the end of its EOF (nested substreams counted whole).
code_t biff_substream_length(biff_stream* s, uint32_t offset, uint32_t* length);
// The note of the cell, searching NOTE records from notes_offset and its text from
// text_offset (the sheet's INDEX); *out null when the cell has none.
code_t biff_read_note(biff_stream* s, uint32_t text_offset, uint32_t notes_offset, uint16_t col, uint16_t row,
                      biff_note** out);
code_t biff_read_note_text(biff_stream* s, uint32_t offset, uint16_t object_id, char16_t** out);
// Whether a NOTE record for the cell stands between notes_offset and the sheet's WINDOW2/EOF.
code_t biff_sheet_has_note(biff_stream* s, uint32_t notes_offset, uint16_t col, uint16_t row, int* flag);

}  // namespace sheet
