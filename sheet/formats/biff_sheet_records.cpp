/*
 * Edits sheet records inside the stored stream by inserting, overwriting or deleting bytes at
 * given offsets. A change in size moves everything behind it, so the functions report offset and
 * size difference through the shift callback, with which the owner can correct the offsets it
 * keeps. biff_replace_record is the exception and leaves the report to its caller, as
 * biff_rewrite_ai shows. The stream is changed before the report is made, so an error from the
 * callback does not mean that the edit was not done.
 */
#include "sheet/formats/biff_sheet_records.h"

#include <cstring>

#include "sheet/formats/biff_chart_write.h"
#include "sheet/formats/biff_string.h"
#include "sheet/formats/workbook_open.h"

namespace sheet {

namespace {

// Without a callback, or when the size did not change, there is nothing to report and the result
// is kOk.
code_t Report(biff_shift_fn shift, void* context, uint32_t offset, int32_t delta) {
  return shift != nullptr && delta != 0 ? shift(context, offset, delta) : kOk;
}

}  // namespace

code_t biff_build_boundsheet(const engine_env* env, biff_stream* s, uint8_t* buffer, uint32_t boundsheet_offset,
                             uint32_t substream_offset, uint32_t* bof_offset, uint32_t* index_offset,
                             uint32_t* window2_offset, const char16_t* name, uint32_t name_length,
                             biff_shift_fn shift, void* book, uint8_t kind) {
  // Both offsets refer to the stream before the insertion, and the substream has to lie behind the
  // BOUNDSHEET.
  if (substream_offset < boundsheet_offset) return kErrInvalidParameter;
  // The name is written first because its size decides the record's length. A size of 6 makes the
  // record 16 bytes with a length field of 12, and a substream offset of 5000 becomes 5016.
  uint32_t size = biff_put_string(buffer + 10, 1, name, name_length);
  uint32_t record = 10 + size;
  uint32_t position = substream_offset + record;  // the substream moves behind the new record
  biff_put_u16(buffer, kRecBoundSheet);
  biff_put_u16(buffer + 2, record - 4);
  biff_put_u32(buffer + 4, position);
  buffer[8] = 0;
  buffer[9] = kind;
  uint32_t at = boundsheet_offset;
  if (code_t rc = biff_write_bytes(biff_stream_extent(s), buffer, record, &at); rc != kOk) return rc;
  // Reported before the substream goes in, so that each report matches the stream as it then
  // stands; position already allows for this record.
  if (code_t rc = Report(shift, book, boundsheet_offset, int32_t(record)); rc != kOk) return rc;
  uint32_t sheet_size = 0, index = 0, window2 = 0;
  code_t rc = biff_write_new_sheet(env, s, buffer, position, 0x00B6, &sheet_size, &index, &window2, kind);
  if (rc != kOk) return rc;
  if ((rc = Report(shift, book, position, int32_t(sheet_size))) != kOk) return rc;
  if (bof_offset != nullptr) *bof_offset = position;
  if (index_offset != nullptr) *index_offset = kind == 0 ? index : 0;
  if (window2_offset != nullptr) *window2_offset = kind == 0 ? window2 : 0;
  return kOk;
}

code_t biff_replace_record(biff_stream* s, uint32_t offset, const uint8_t* record, uint16_t old_length,
                           uint32_t* end) {
  uint16_t length = biff_u16(record + 2);
  // With equal lengths nothing moves, and *end is left alone.
  if (length == old_length) return biff_write_record(s, offset, record);
  xstream* x = biff_stream_extent(s);
  if (code_t rc = xstream_delete(x, offset, 4u + old_length); rc != kOk) return rc;
  uint32_t at = offset;
  if (code_t rc = biff_write_bytes(x, record, 4u + length, &at); rc != kOk) return rc;
  // Widened to signed 64 bits so that a shorter record can lower it: an end of 100 with lengths 28
  // for 20 becomes 108, and with 12 for 20 becomes 92.
  if (end != nullptr) *end = uint32_t(int64_t(*end) + int64_t(length) - int64_t(old_length));
  return kOk;
}

code_t biff_delete_record_block(biff_stream* s, uint32_t offset, biff_shift_fn shift, void* context) {
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(s, offset, &id, &length); rc != kOk) return rc;
  uint32_t end = offset + 4 + length;
  uint32_t depth = 0;
  // Only a BEGIN right behind the record lets the loop go on. BEGIN, BEGIN, END, END gives depths
  // 1, 2, 1, 0, and end then lies past the second END.
  for (;;) {
    if (code_t rc = biff_read_record_header(s, end, &id, &length); rc != kOk) {
      if (depth == 0) break;  // the record was the stream's last
      return rc;
    }
    if (id == kRecBegin) {
      depth++;
    } else if (depth == 0) {
      break;  // no block follows the record
    } else if (id == kRecEnd) {
      depth--;
    } else if (id == kRecEof) {
      return kErrUnknown;  // a block that does not close before the substream ends
    }
    end += 4 + length;
    if (depth == 0) break;
  }
  if (code_t rc = xstream_delete(biff_stream_extent(s), offset, end - offset); rc != kOk) return rc;
  return Report(shift, context, offset, -int32_t(end - offset));
}

code_t biff_read_ai(biff_stream* s, uint8_t* buffer, uint32_t offset, biff_ai_info* out) {
  // Reference types other than 2 therefore report a null formula of size 0.
  std::memset(out, 0, sizeof(*out));
  if (code_t rc = biff_read_record(s, offset, buffer, 0xFFFF); rc != kOk) return rc;
  if (biff_u16(buffer) != kRecAi) return kErrUnknown;
  uint16_t length = biff_u16(buffer + 2);
  if (length < 8) return kErrUnknown;
  const uint8_t* body = buffer + 4;
  out->link = body[0];
  out->reference = body[1];
  out->options = biff_u16(body + 2);
  out->number_format = biff_u16(body + 4);
  uint16_t size = biff_u16(body + 6);
  if (out->reference == 2) {
    // The formula must fit behind the eight fixed bytes: a length of 20 allows at most 12.
    if (size > length - 8) return kErrUnknown;
    out->formula_size = size;
    out->formula = body + 8;
  }
  return kOk;
}

code_t biff_rewrite_ai(const biff_ai_info* info, uint8_t* buffer, biff_stream* s, uint32_t* end,
                       biff_shift_fn shift, void* book) {
  uint32_t offset = *end;
  uint16_t id = 0, old_length = 0;
  if (code_t rc = biff_read_record_header(s, offset, &id, &old_length); rc != kOk) return rc;
  if (id != kRecAi) return kErrUnknown;
  uint16_t size = info->reference == 2 ? info->formula_size : 0;
  if (size > kBiffMaxBody - 8) return kErrUnknown;
  // The formula bytes may lie in the buffer itself: move them first.
  if (size != 0) std::memmove(buffer + 12, info->formula, size);
  biff_put_u16(buffer, kRecAi);
  biff_put_u16(buffer + 2, 8u + size);
  buffer[4] = info->link;
  buffer[5] = info->reference;
  biff_put_u16(buffer + 6, info->options);
  biff_put_u16(buffer + 8, info->number_format);
  biff_put_u16(buffer + 10, size);
  // Starts at the old record's end and is moved by the size difference. At offset 200 with old
  // length 10 and a 7-byte formula, it goes from 214 to 219 and +5 is reported.
  uint32_t after = offset + 4 + old_length;
  if (code_t rc = biff_replace_record(s, offset, buffer, old_length, &after); rc != kOk) return rc;
  *end = after;
  return Report(shift, book, offset, int32_t(8 + size) - int32_t(old_length));
}

}  // namespace sheet
