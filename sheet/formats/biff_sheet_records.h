// Records of a sheet kept in the stored stream and changed there: a whole new sheet (its
// BOUNDSHEET and substream), records replaced by new versions, nested BEGIN..END blocks
// removed, and the linked-data (AI) records of charts.
#pragma once

#include <cstdint>

#include "sheet/formats/biff_rows.h"
#include "sheet/formats/biff_stream.h"

namespace sheet {

// Inserts a BOUNDSHEET (visibility 0, type kind, the name with an 8-bit count) at
// boundsheet_offset and a new empty substream (worksheet: kind 0, chart sheet: kind 2) at
// substream_offset, reporting both insertions through shift. The outs are the new
// substream's BOF, INDEX (worksheets) and WINDOW2 (worksheets) offsets; null outs are skipped.
code_t biff_build_boundsheet(const engine_env* env, biff_stream* s, uint8_t* buffer, uint32_t boundsheet_offset,
                             uint32_t substream_offset, uint32_t* bof_offset, uint32_t* index_offset,
                             uint32_t* window2_offset, const char16_t* name, uint32_t name_length,
                             biff_shift_fn shift, void* book, uint8_t kind);

// Replaces the record at offset (whose body was old_length bytes) by record (header and
// body): in place when the lengths agree, else deleted and inserted; *end moves by the size
// difference. No shift is reported: the caller reports the difference.
code_t biff_replace_record(biff_stream* s, uint32_t offset, const uint8_t* record, uint16_t old_length,
                           uint32_t* end);

// Deletes the record at offset and, when BEGIN follows it, everything up to the END that
// closes that BEGIN; reports (offset, -bytes) through shift.
code_t biff_delete_record_block(biff_stream* s, uint32_t offset, biff_shift_fn shift, void* context);

// A chart's linked-data record: link id, reference type (2: a formula reference), options,
// number format and the formula bytes (reference type 2 only; they point into the buffer).
struct biff_ai_info {
  uint8_t link;
  uint8_t reference;
  uint16_t options;
  uint16_t number_format;
  uint16_t formula_size;
  const uint8_t* formula;
};

code_t biff_read_ai(biff_stream* s, uint8_t* buffer, uint32_t offset, biff_ai_info* out);
// Writes an AI record from info in place of the one at *end (the old record's offset), and
// moves *end past the new one; the size difference goes to shift.
code_t biff_rewrite_ai(const biff_ai_info* info, uint8_t* buffer, biff_stream* s, uint32_t* end,
                       biff_shift_fn shift, void* book);

}  // namespace sheet
