// Saving a BIFF8 workbook: the stored file copied, its workbook stream replaced by one written
// from the stored stream's records, with the records the model owns (the globals' fonts,
// formats, cell formats, styles, palette, sheets, external sheets and names; each worksheet's
// defaults, protection, columns, used range, window, pane and selections) written from the
// model at their place in the record order and everything else passing through as stored.
#pragma once

#include <cstdint>

#include "sheet/formats/biff_stream.h"

namespace sheet {

struct biff_book;

// The save entry of both models. target answers the file's path to the kPortFilePath query
// (the file is written through the path; the caller does not hold it open). A package-model
// workbook goes to wbrec_save. A BIFF-model workbook is written into the target and, on
// success, adopts it as its source; on failure it keeps its old source and the caller
// discards the target.
code_t biff_process_workbook(void* workbook, stream_port* target);

// Saves beside the document and renames the new file into place: the document at path is
// left as it was, or replaced whole by the new file. On success the workbook reads from path.
code_t biff_save_in_place(void* workbook, const char16_t* path);

// While a save runs, a text that no cell record can hold whole goes into the shared-string
// table after the stored strings; its index (0x073700FF outside a save).
code_t biff_save_string_add(biff_book* b, const char16_t* text, uint32_t* index);

// Writes every worksheet's cells into the workbook's own stored stream (the INDEX's DEFCOLWIDTH
// position cleared), offsets moving with every change of size.
code_t biff_save_cells(biff_book* b);

// Walks the source stream and writes the workbook stream at offset 0 of output (the output's
// RC4 layer), recording the output offsets in the model's saved fields.
code_t biff_save_records(biff_book* b, biff_stream* source, stream_port* output);

// Copies the substream whose BOF is at *source_offset, up to and with its EOF, to *output_offset
// (both advance); BOF records pass in plain.
code_t biff_copy_substream(biff_stream* source, uint32_t* source_offset, stream_port* output,
                           uint32_t* output_offset, uint8_t* buffer);

}  // namespace sheet
