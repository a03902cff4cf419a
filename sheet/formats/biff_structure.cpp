#include "sheet/formats/biff_structure.h"

#include <cstring>

#include "sheet/engine/record_port.h"
#include "sheet/formats/biff_notes.h"

namespace sheet {

namespace {

code_t Delete(biff_stream* s, uint32_t offset, uint32_t n, biff_shift_fn shift, void* book) {
  if (code_t rc = xstream_delete(biff_stream_extent(s), offset, n); rc != kOk) return rc;
  // Offsets past the deleted bytes move; one that named them names the record after them.
  return shift != nullptr ? shift(book, offset + n, -int32_t(n)) : kOk;
}

code_t Insert(biff_stream* s, const void* bytes, uint32_t n, uint32_t offset) {
  code_t error = kErrUnknown;
  if (xstream_insert(biff_stream_extent(s), bytes, n, offset, &error) == n) return kOk;
  return error != kOk ? error : kErrUnknown;
}

// Records that belong to the cell record before them.
bool Trailing(uint16_t id) {
  return id == kRecContinue || id == kRecString || id == kRecArray || id == kRecShrFmla || id == kRecTable;
}

// Visits the records from `offset` (nested substreams stepped over) up to EOF, or up to WINDOW2
// too when `to_window`. visit(p, id, length, &size) returns a code; size, the record's size,
// is where the walk goes on: a visit that removes the record sets it to 0, one that writes the
// record anew to the new size.
template <typename Visit>
code_t Walk(biff_stream* s, uint32_t offset, bool to_window, Visit visit) {
  for (uint32_t p = offset;;) {
    uint16_t id = 0, length = 0;
    bool nested = false;
    if (code_t rc = biff_next_record(s, &p, &id, &length, &nested); rc != kOk) return rc;
    if (nested) continue;
    if (id == kRecEof || (to_window && id == kRecWindow2)) return kOk;
    uint32_t size = 4u + length;
    if (code_t rc = visit(p, id, length, &size); rc != kOk) return rc;
    p += size;
  }
}

}  // namespace

code_t biff_shift_rows_in_stream(const engine_env* env, biff_stream* s, uint8_t* buffer, uint8_t* second,
                                 uint32_t bof_offset, uint32_t* index_offset, uint32_t first, int32_t count,
                                 biff_shift_fn shift, void* book) {
  if (count == 0 || *index_offset == 0) return kOk;
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(s, *index_offset, &id, &length); rc != kOk) return rc;
  if (id != kRecIndex) return kErrUnknown;
  uint32_t gone = count < 0 ? uint32_t(-int64_t(count)) : 0;
  uint32_t end = first + gone;
  // The INDEX goes first and is built again from the renumbered records.
  if (code_t rc = Delete(s, *index_offset, 4u + length, shift, book); rc != kOk) return rc;
  uint32_t p = *index_offset;
  *index_offset = 0;
  bool dropping = false;  // the records after a deleted cell record go with it
  for (;;) {
    if (code_t rc = biff_read_record_header(s, p, &id, &length); rc != kOk) return rc;
    if (biff_ends_cell_area(id)) break;
    if (id == kRecSelection || id == kRecBof || id == kRecEof) return kErrUnknown;
    bool cell = biff_is_cell_record(id);
    if (dropping && !cell && id != kRecRow && Trailing(id)) {
      if (code_t rc = Delete(s, p, 4u + length, shift, book); rc != kOk) return rc;
      continue;
    }
    dropping = false;
    if ((cell || id == kRecRow) && length >= 2) {
      uint16_t row = 0;
      if (code_t rc = strm_read_u16_at(s, p + 4, &row); rc != kOk) return rc;
      bool remove = false;
      uint32_t moved = row;
      if (row >= first) {
        if (count > 0) {
          moved = uint32_t(row) + uint32_t(count);
          remove = moved > 65535;  // only empty cells reach past the last row
        } else if (row < end) {
          remove = true;
        } else {
          moved = row - gone;
        }
      }
      if (remove) {
        if (code_t rc = Delete(s, p, 4u + length, shift, book); rc != kOk) return rc;
        dropping = cell;
        continue;
      }
      if (moved != row)
        if (code_t rc = strm_write_u16_at(s, p + 4, moved); rc != kOk) return rc;
    }
    p += 4u + length;
  }
  return biff_repair_sheet_index(env, s, buffer, second, bof_offset, index_offset, shift, book);
}

code_t biff_delete_sheet_records(biff_stream* s, uint32_t boundsheet_offset, uint32_t bof_offset,
                                 biff_shift_fn shift, void* book) {
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(s, bof_offset, &id, &length); rc != kOk) return rc;
  if (id != kRecBof) return kErrUnknown;
  uint32_t size = 0;
  if (code_t rc = biff_substream_length(s, bof_offset, &size); rc != kOk) return rc;
  if (code_t rc = biff_read_record_header(s, boundsheet_offset, &id, &length); rc != kOk) return rc;
  if (id != kRecBoundSheet || boundsheet_offset + 4u + length > bof_offset) return kErrUnknown;
  // The substream first: it lies after the BOUNDSHEET, whose deletion would move it.
  if (code_t rc = Delete(s, bof_offset, size, shift, book); rc != kOk) return rc;
  return Delete(s, boundsheet_offset, 4u + length, shift, book);
}

// ---- merged ranges

namespace {

struct MergeFields {
  uint32_t lo, hi;  // body offsets of the first and last field within a range
};

MergeFields FieldsOf(bool rows) { return rows ? MergeFields{0, 2} : MergeFields{4, 6}; }

}  // namespace

code_t biff_merged_cells_check(biff_stream* s, uint32_t offset, uint32_t first, uint32_t count, bool rows,
                               uint32_t limit) {
  if (count == 0 || offset == 0) return kOk;
  const MergeFields f = FieldsOf(rows), g = FieldsOf(!rows);
  return Walk(s, offset, false, [&](uint32_t p, uint16_t id, uint16_t length, uint32_t*) -> code_t {
    if (id != kRecMergedCells || length < 2) return kOk;
    uint16_t n = 0;
    if (code_t rc = strm_read_u16_at(s, p + 4, &n); rc != kOk) return rc;
    if (2u + 8u * n > length) n = uint16_t((length - 2u) / 8u);
    for (uint32_t i = 0; i < n; ++i) {
      uint16_t lo = 0, hi = 0, other_lo = 0, other_hi = 0;
      uint32_t at = p + 6 + 8 * i;
      if (code_t rc = strm_read_u16_at(s, at + f.lo, &lo); rc != kOk) return rc;
      if (code_t rc = strm_read_u16_at(s, at + f.hi, &hi); rc != kOk) return rc;
      if (code_t rc = strm_read_u16_at(s, at + g.lo, &other_lo); rc != kOk) return rc;
      if (code_t rc = strm_read_u16_at(s, at + g.hi, &other_hi); rc != kOk) return rc;
      if (hi < lo || other_hi < other_lo) return kErrUnknown;
      if (hi >= first && uint64_t(hi) + count >= limit) return kErrStructureLimit;
    }
    return kOk;
  });
}

code_t biff_merged_cells_adjust(biff_stream* s, uint8_t* buffer, uint32_t offset, uint32_t first, int32_t count,
                                bool rows, uint32_t limit, biff_shift_fn shift, void* book) {
  if (count == 0 || offset == 0) return kOk;
  const MergeFields f = FieldsOf(rows);
  const int64_t p0 = first, n = count < 0 ? -int64_t(count) : count, e = p0 + n;
  return Walk(s, offset, false, [&](uint32_t p, uint16_t id, uint16_t length, uint32_t* size) -> code_t {
    if (id != kRecMergedCells || length < 2) return kOk;
    if (length > kBiffMaxBody) return kErrUnknown;
    if (code_t rc = biff_read_record(s, p, buffer, 0xFFFF); rc != kOk) return rc;
    uint32_t stored = biff_u16(buffer + 4);
    if (2u + 8u * stored > length) stored = (length - 2u) / 8u;
    uint32_t kept = 0;
    bool changed = false;
    for (uint32_t i = 0; i < stored; ++i) {
      uint8_t* r = buffer + 6 + 8 * i;
      int64_t lo = biff_u16(r + f.lo), hi = biff_u16(r + f.hi);
      if (hi < lo) return kErrUnknown;
      bool remove = false;
      int64_t new_lo = lo, new_hi = hi;
      if (hi >= p0) {
        if (count > 0) {
          if (lo >= p0) new_lo += n;
          new_hi += n;
          if (new_hi >= limit) return kErrUnknown;
        } else if (lo >= e) {
          new_lo -= n;
          new_hi -= n;
        } else if (lo == p0 && hi >= e) {
          new_hi -= n;
        } else if (lo > p0 && hi > e) {
          new_lo = p0;
          new_hi -= n;
        } else if ((lo >= p0 && hi < e) || (lo >= p0 && lo < e && hi == e) || (lo == p0 - 1 && hi < e)) {
          remove = true;
        } else {
          new_hi = hi - n > p0 - 1 ? hi - n : p0 - 1;
        }
      }
      if (remove || new_lo != lo || new_hi != hi) changed = true;
      if (remove) continue;
      uint8_t* to = buffer + 6 + 8 * kept++;
      if (to != r) std::memmove(to, r, 8);
      biff_put_u16(to + f.lo, uint32_t(new_lo));
      biff_put_u16(to + f.hi, uint32_t(new_hi));
    }
    if (!changed) return kOk;
    if (kept == 0) {
      *size = 0;
      return Delete(s, p, 4u + length, shift, book);
    }
    uint16_t body = uint16_t(2 + 8 * kept);
    biff_put_u16(buffer + 2, body);
    biff_put_u16(buffer + 4, kept);
    if (body == length) return biff_write_record(s, p, buffer);
    if (code_t rc = xstream_delete(biff_stream_extent(s), p, 4u + length); rc != kOk) return rc;
    if (code_t rc = Insert(s, buffer, 4u + body, p); rc != kOk) return rc;
    *size = 4u + body;
    return shift != nullptr ? shift(book, p + 4u + body, int32_t(body) - int32_t(length)) : kOk;
  });
}

// ---- notes

code_t biff_notes_check(biff_stream* s, uint32_t offset, bool rows, uint32_t first, uint32_t count) {
  if (count == 0 || offset == 0) return kOk;
  const uint32_t limit = rows ? 65536 : 256;
  return Walk(s, offset, true, [&](uint32_t p, uint16_t id, uint16_t length, uint32_t*) -> code_t {
    if (id != kRecNote || length < 4) return kOk;
    uint16_t v = 0;
    if (code_t rc = strm_read_u16_at(s, p + (rows ? 4 : 6), &v); rc != kOk) return rc;
    return v >= first && uint64_t(v) + count >= limit ? kErrStructureLimit : kOk;
  });
}

code_t biff_notes_adjust(biff_stream* s, uint32_t offset, bool rows, uint32_t first, int32_t count,
                         biff_shift_fn shift, void* book) {
  if (count == 0 || offset == 0) return kOk;
  const int64_t n = count < 0 ? -int64_t(count) : count;
  return Walk(s, offset, false, [&](uint32_t p, uint16_t id, uint16_t length, uint32_t* size) -> code_t {
    if (id != kRecNote || length < 4) return kOk;
    uint32_t at = p + (rows ? 4 : 6);
    uint16_t v = 0;
    if (code_t rc = strm_read_u16_at(s, at, &v); rc != kOk) return rc;
    if (v < first) return kOk;
    if (count < 0 && v < first + n) {
      *size = 0;
      return Delete(s, p, 4u + length, shift, book);
    }
    return strm_write_u16_at(s, at, uint32_t(count > 0 ? v + n : v - n));
  });
}

code_t biff_renumber_sorted_notes(biff_stream* s, uint32_t offset, const uint32_t range[4], const uint32_t* order,
                                  uint32_t count) {
  if (offset == 0) return kOk;
  return Walk(s, offset, true, [&](uint32_t p, uint16_t id, uint16_t length, uint32_t*) -> code_t {
    if (id != kRecNote || length < 4) return kOk;
    uint16_t row = 0, col = 0;
    if (code_t rc = strm_read_u16_at(s, p + 4, &row); rc != kOk) return rc;
    if (code_t rc = strm_read_u16_at(s, p + 6, &col); rc != kOk) return rc;
    if (row < range[0] || row > range[2] || col < range[1] || col > range[3]) return kOk;
    uint32_t k = 0;
    while (k < count && order[k] != row) ++k;
    return strm_write_u16_at(s, p + 4, range[0] + (k < count ? k : 0));
  });
}

}  // namespace sheet
