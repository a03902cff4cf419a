/*
 * Collects a worksheet's merged ranges by walking its records up to the EOF. Since a BOF is
 * stepped over with its whole substream, offset must lie after the sheet's own BOF, or the sheet
 * itself would be skipped.
 */
#include "sheet/formats/biff_merged.h"

#include "sheet/formats/biff_notes.h"

namespace sheet {

code_t biff_read_merged_cells(const engine_env* env, biff_stream* s, uint8_t* buffer, uint32_t offset,
                              step_array* out) {
  (void)env;
  for (uint32_t p = offset;;) {
    uint16_t id = 0, length = 0;
    if (code_t rc = biff_read_record_header(s, p, &id, &length); rc != kOk) return rc;
    if (id == kRecEof) return kOk;
    if (id == kRecBof) {
      uint32_t size = 0;
      if (code_t rc = biff_substream_length(s, p, &size); rc != kOk) return rc;
      p += size;
      continue;
    }
    if (id == kRecMergedCells && length >= 2) {
      if (length > kBiffMaxBody) return kErrUnknown;
      if (code_t rc = biff_read_record(s, p, buffer, 0xFFFF); rc != kOk) return rc;
      uint32_t count = biff_u16(buffer + 4);
      // A count of 5 in an 18-byte body is cut to (18 - 2) / 8 = 2, so the loop stays within the
      // record.
      if (2 + 8 * count > length) count = (length - 2u) / 8u;  // the ranges the body holds
      if (code_t rc = step_array_reserve(out, count); rc != kOk) return rc;
      for (uint32_t i = 0; i < count; i++) {
        const uint8_t* r = buffer + 6 + 8 * i;
        biff_merge m{biff_u16(r), biff_u16(r + 2), biff_u16(r + 4), biff_u16(r + 6)};
        if (code_t rc = step_array_push(out, &m); rc != kOk) return rc;
      }
    }
    p += 4u + length;
  }
}

}  // namespace sheet
