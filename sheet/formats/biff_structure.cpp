/*
 * Changes a sheet's records in place in the workbook stream when rows or columns are inserted or
 * deleted, notes are sorted or a sheet is removed. Most edits are visits on one shared record
 * walk. When records change size, the bytes move in the extent layer and the shift callback is
 * told a position and a distance, so that the book can correct the offsets it holds. The check
 * functions write nothing and belong before an insertion, since the adjusting ones change records
 * one by one and do not take earlier changes back on failure.
 */
#include "sheet/formats/biff_structure.h"

#include <cstring>
#include <vector>

#include "sheet/engine/record_port.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/formats/biff_notes.h"

namespace sheet {

namespace {

// Deleting 20 bytes at 100 reports position 120 and distance -20, so an offset of 120 becomes 100.
// If the stream edit fails, nothing is reported.
code_t Delete(biff_stream* s, uint32_t offset, uint32_t n, biff_shift_fn shift, void* book) {
  if (code_t rc = xstream_delete(biff_stream_extent(s), offset, n); rc != kOk) return rc;
  // Offsets past the deleted bytes move; one that named them names the record after them.
  return shift != nullptr ? shift(book, offset + n, -int32_t(n)) : kOk;
}

// Leaves the shift callback alone: callers pair this with a plain delete and report the net change
// once.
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

// A positive count inserts rows before first, a negative one deletes rows from first on. With
// first 10 and count -3, rows 10 to 12 go and row 13 becomes 10. An index offset of 0 means there
// is nothing to do.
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
  // With the INDEX gone, the same offset names the record that followed it, where the cell area is
  // read from. It is saved before *index_offset is cleared for the rebuild at the end.
  const uint32_t p = *index_offset;
  *index_offset = 0;
  // The cell area is read once, renumbered and thinned in memory and written back at once; the
  // book keeps no offset inside it, so its removals are reported as one shift after it.
  biff_area in, out;
  biff_area_init(&in, &env->allocator);
  biff_area_init(&out, &env->allocator);
  code_t rc = biff_read_cell_area(s, p, &in);
  bool dropping = false;  // the records after a deleted cell record go with it
  for (uint32_t at = 0; rc == kOk;) {
    if (at == in.size) {
      if (in.stop_rc != kOk) rc = in.stop_rc;
      else if (!biff_ends_cell_area(in.stop_id)) rc = kErrUnknown;  // SELECTION, BOF or EOF
      break;
    }
    uint8_t* record = in.bytes + at;
    id = biff_u16(record);
    length = biff_u16(record + 2);
    at += 4u + length;
    bool cell = biff_is_cell_record(id);
    // A deleted FORMULA takes its STRING or ARRAY along; left behind, they would attach to the
    // cell record kept before them.
    if (dropping && !cell && id != kRecRow && Trailing(id)) continue;
    dropping = false;
    if ((cell || id == kRecRow) && length >= 2) {
      uint16_t row = biff_u16(record + 4);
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
        dropping = cell;
        continue;
      }
      if (moved != row) biff_put_u16(record + 4, moved);
    }
    rc = biff_area_insert(&out, out.size, record, 4u + length);
  }
  // Up to here the cell records in the stream are untouched, so an error in the loop leaves them
  // as they were.
  if (rc == kOk) rc = biff_replace_area(s, p, in.size, &out);
  // Records were only copied or left out, so the area cannot grow. Going from 1000 to 940 bytes
  // reports position p + 1000 and distance -60.
  if (rc == kOk && out.size != in.size && shift != nullptr) rc = shift(book, p + in.size, -int32_t(in.size - out.size));
  biff_area_free(&in);
  biff_area_free(&out);
  if (rc != kOk) return rc;
  return biff_repair_sheet_index(env, s, buffer, second, bof_offset, index_offset, shift, book);
}

// Both records are checked before anything is deleted, so a wrong offset changes nothing. After
// the second header read, length is the BOUNDSHEET's, which the last deletion relies on.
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

// A stored range is four 16-bit fields: first row, last row, first column, last column.
MergeFields FieldsOf(bool rows) { return rows ? MergeFields{0, 2} : MergeFields{4, 6}; }

}  // namespace

// Refuses an insertion that would push the end of a range past the last row or column. With limit
// 256 and a range ending at 250, count 5 passes (255) and count 6 fails (256).
code_t biff_merged_cells_check(biff_stream* s, uint32_t offset, uint32_t first, uint32_t count, bool rows,
                               uint32_t limit) {
  if (count == 0 || offset == 0) return kOk;
  const MergeFields f = FieldsOf(rows), g = FieldsOf(!rows);
  return Walk(s, offset, false, [&](uint32_t p, uint16_t id, uint16_t length, uint32_t*) -> code_t {
    if (id != kRecMergedCells || length < 2) return kOk;
    uint16_t n = 0;
    if (code_t rc = strm_read_u16_at(s, p + 4, &n); rc != kOk) return rc;
    // The stored count is cut to what the body holds: 18 bytes have room for (18 - 2) / 8 = 2
    // ranges.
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
          // A range that starts before p0 and reaches it grows; one that starts at p0 or later
          // moves whole.
          if (lo >= p0) new_lo += n;
          new_hi += n;
          if (new_hi >= limit) return kErrUnknown;
        } else if (lo >= e) {
          new_lo -= n;
          new_hi -= n;
        } else if (lo == p0 && hi >= e) {
          // With rows 10 to 12 deleted, p0 is 10 and e is 13, and the range 10-15 becomes 10-12.
          new_hi -= n;
        } else if (lo > p0 && hi > e) {
          // The start is among the deleted rows: 11-15 becomes 10-12.
          new_lo = p0;
          new_hi -= n;
        } else if ((lo >= p0 && hi < e) || (lo >= p0 && lo < e && hi == e) || (lo == p0 - 1 && hi < e)) {
          // In the same deletion 10-12 vanishes whole, and 11-13 and 9-11 go too because a single
          // row would be left. The order of the tests counts: 10-13 was taken by an earlier case
          // and stays as 10-10.
          remove = true;
        } else {
          // The range starts before the deletion: 8-15 becomes 8-12, while 8-11 ends at 9, the
          // last row before the deleted ones, and not at 8.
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
    // The plain delete and insert are reported as one change. Going from 3 ranges to 2 takes the
    // body from 26 to 18 bytes, so offsets from p + 22 on move by -8.
    if (code_t rc = xstream_delete(biff_stream_extent(s), p, 4u + length); rc != kOk) return rc;
    if (code_t rc = Insert(s, buffer, 4u + body, p); rc != kOk) return rc;
    *size = 4u + body;
    return shift != nullptr ? shift(book, p + 4u + body, int32_t(body) - int32_t(length)) : kOk;
  });
}

// The shared range rule decides what becomes of a link. Unlike a merged range, a link pushed past
// the limit raises no error: it is deleted when its start is past it, and cut at limit - 1 when
// only its end is.
code_t biff_hyperlinks_adjust(biff_stream* s, uint32_t offset, uint32_t first, int32_t count, bool rows,
                              uint32_t limit, biff_shift_fn shift, void* book) {
  if (count == 0 || offset == 0) return kOk;
  const uint32_t op = rows ? (count > 0 ? kEditInsertRows : kEditDeleteRows) : (count > 0 ? kEditInsertCols : kEditDeleteCols);
  struct_edit e{op, nullptr, nullptr, nullptr, first, uint32_t(count < 0 ? -int64_t(count) : count)};
  return Walk(s, offset, false, [&](uint32_t p, uint16_t id, uint16_t length, uint32_t* size) -> code_t {
    // HLINK's range leads its body; HLINKTOOLTIP's follows its record type.
    const uint32_t at = id == kRecHlink ? p + 4 : id == kRecHlinkTooltip ? p + 6 : 0;
    if (at == 0 || length < at - p + 4) return kOk;
    uint16_t f[4] = {};  // first row, last row, first column, last column
    for (int i = 0; i < 4; ++i)
      if (code_t rc = strm_read_u16_at(s, at + 2 * i, &f[i]); rc != kOk) return rc;
    if (f[1] < f[0] || f[3] < f[2]) return kOk;  // not a range this edit can move
    // The record stores row, row, column, column, but merged_range holds one corner and then the
    // other, hence the crossed order; put turns it back.
    merged_range m{f[0], f[2], f[1], f[3]};
    uint8_t changed = 0, remove = 0;
    range_adjust_for_edit(&e, &m, &changed, &remove);
    uint32_t& lo = rows ? m.first_row : m.first_col;
    uint32_t& hi = rows ? m.last_row : m.last_col;
    if (remove || lo >= limit) {
      *size = 0;
      return Delete(s, p, 4u + length, shift, book);
    }
    if (!changed) return kOk;
    if (hi >= limit) hi = limit - 1;
    const uint32_t put[4] = {m.first_row, m.last_row, m.first_col, m.last_col};
    for (int i = 0; i < 4; ++i)
      if (code_t rc = strm_write_u16_at(s, at + 2 * i, put[i]); rc != kOk) return rc;
    return kOk;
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
    // A note on row 65530 allows 5 inserted rows (65535) but not 6 (65536).
    return v >= first && uint64_t(v) + count >= limit ? kErrStructureLimit : kOk;
  });
}

// Drawing objects are deleted only after the walk, because that edit moves records while the walk
// still holds an offset among them. drawing_from is not corrected for the notes deleted in
// between, so it must lie before them.
code_t biff_notes_adjust(biff_stream* s, uint32_t offset, uint32_t drawing_from, bool rows, uint32_t first,
                         int32_t count, biff_shift_fn shift, void* book) {
  if (count == 0 || offset == 0) return kOk;
  const int64_t n = count < 0 ? -int64_t(count) : count;
  std::vector<uint16_t> objects;  // of the notes deleted
  code_t rc = Walk(s, offset, false, [&](uint32_t p, uint16_t id, uint16_t length, uint32_t* size) -> code_t {
    if (id != kRecNote || length < 4) return kOk;
    uint32_t at = p + (rows ? 4 : 6);
    uint16_t v = 0;
    if (code_t rc = strm_read_u16_at(s, at, &v); rc != kOk) return rc;
    if (v < first) return kOk;
    if (count < 0 && v < first + n) {
      uint16_t object = 0;
      // The object id is at body offset 6; a note too short to have one is deleted without
      // touching the drawing.
      if (length >= 8)
        if (code_t rc = strm_read_u16_at(s, p + 10, &object); rc != kOk) return rc;
      if (length >= 8) objects.push_back(object);
      *size = 0;
      return Delete(s, p, 4u + length, shift, book);
    }
    return strm_write_u16_at(s, at, uint32_t(count > 0 ? v + n : v - n));
  });
  for (size_t i = 0; rc == kOk && i < objects.size(); ++i) {
    bool found = false;
    rc = biff_delete_note_object(s, drawing_from, objects[i], shift, book, &found);
  }
  return rc;
}

namespace {

// One MSODRAWING record of a sheet's drawing and where its body stands in the drawing's bytes.
struct DrawingPart {
  uint32_t offset;  // the record's
  uint16_t length;  // its body's
  uint32_t at;      // in the drawing's bytes
};

// An Escher record starts with 8 bytes: version and instance, then the type, then a 4-byte length.
// The length leaves these 8 out, so the walks below add them.
uint16_t EscherType(const std::vector<uint8_t>& d, size_t at) { return biff_u16(d.data() + at + 2); }
uint32_t EscherLength(const std::vector<uint8_t>& d, size_t at) { return biff_u32(d.data() + at + 4); }

}  // namespace

// Works in three stages: a walk that only reads, a search in the drawing's joined bytes, then the
// edits to the stream. Where the object or the expected containers are missing, it returns kOk
// with *found false and the stream unchanged.
code_t biff_delete_note_object(biff_stream* s, uint32_t from, uint16_t object_id, biff_shift_fn shift, void* book,
                               bool* found) {
  *found = false;
  // The drawing's MSODRAWING records (the first starts the DgContainer), the note's OBJ and the
  // TXO with its CONTINUE records after it.
  std::vector<DrawingPart> parts;
  std::vector<uint8_t> d;
  uint32_t obj = 0, obj_size = 0, obj_at = 0;  // the OBJ, and the drawing's bytes before it
  uint32_t txo = 0, txo_size = 0;
  bool after_obj = false, in_txo = false;
  code_t rc = Walk(s, from, true, [&](uint32_t p, uint16_t id, uint16_t length, uint32_t*) -> code_t {
    if (in_txo && id == kRecContinue) {
      txo_size += 4u + length;
      return kOk;
    }
    in_txo = false;
    if (id == kRecMsoDrawing) {
      if (parts.empty()) {
        if (length < 8) return kOk;
        uint16_t type = 0;
        if (strm_read_u16_at(s, p + 6, &type) != kOk || type != 0xF002) return kOk;
      }
      size_t at = d.size();
      // Escher containers run on across MSODRAWING records, so the bodies are joined here and the
      // part keeps the way back to the stream.
      d.resize(at + length);
      code_t error = kOk;
      if (s->read(s->context, d.data() + at, length, p + 4, &error) != length) return error != kOk ? error : kErrEof;
      parts.push_back({p, length, uint32_t(at)});
    } else if (id == kRecObj && !parts.empty() && obj == 0 && length >= 8) {
      uint16_t idv = 0;
      if (code_t rc = strm_read_u16_at(s, p + 10, &idv); rc != kOk) return rc;
      if (idv == object_id) {
        obj = p;
        obj_size = 4u + length;
        // The OBJ record interrupts the drawing, so the number of drawing bytes before it tells
        // which shape container it belongs to.
        obj_at = uint32_t(d.size());
        after_obj = true;
      }
    } else if (id == kRecTxo && after_obj && txo == 0) {
      txo = p;
      txo_size = 4u + length;
      in_txo = true;
    } else if (id == kRecObj || id == kRecNote) {
      // Another object or a note ends the search, so that a later object's TXO is not taken for
      // this one's.
      after_obj = false;
    }
    return kOk;
  });
  if (rc != kOk || obj == 0 || d.size() < 8 || EscherType(d, 0) != 0xF002) return rc;
  // DgContainer: the Dg record, then the SpgrContainer whose shape containers hold the objects.
  size_t dg = 0, group = 0;
  for (size_t at = 8; at + 8 <= d.size() && at < 8 + size_t(EscherLength(d, 0));) {
    uint16_t type = EscherType(d, at);
    if (type == 0xF008) dg = at;
    if (type == 0xF003) group = at;
    at += 8 + size_t(EscherLength(d, at));
  }
  // Zero stands for not found, as offset 0 is the DgContainer itself.
  if (dg == 0 || group == 0 || dg + 16 > d.size()) return kOk;
  size_t a = 0, b = 0;  // the object's SpContainer: the one the OBJ record stands inside
  for (size_t at = group + 8; at + 8 <= d.size() && at < group + 8 + size_t(EscherLength(d, group));) {
    size_t end = at + 8 + size_t(EscherLength(d, at));
    // The match is strictly inside: a shape whose bytes end right where the OBJ stands is passed
    // over.
    if (at < obj_at && obj_at < end) {
      a = at;
      b = end;
      break;
    }
    at = end;
  }
  if (b == 0 || b > d.size() || EscherType(d, a) != 0xF004) return kOk;
  // The containers shrink by what goes; the drawing counts one shape less.
  const uint32_t gone = uint32_t(b - a);
  biff_put_u32(d.data() + 4, EscherLength(d, 0) - gone);
  biff_put_u32(d.data() + group + 4, EscherLength(d, group) - gone);
  uint32_t shapes = biff_u32(d.data() + dg + 8);
  if (shapes != 0) biff_put_u32(d.data() + dg + 8, shapes - 1);
  // From the end of the stream back: TXO and its CONTINUE records, the OBJ, each MSODRAWING
  // rewritten without the object's bytes (or deleted when nothing is left of it).
  bool obj_done = false, txo_done = txo == 0;
  std::vector<uint8_t> record;
  // Going backwards, a change lies after the offsets still to be used, so those of the earlier
  // parts, the TXO and the OBJ stay valid without correction.
  for (size_t i = parts.size(); i-- > 0;) {
    const DrawingPart& part = parts[i];
    if (!txo_done && part.offset < txo) {
      if ((rc = Delete(s, txo, txo_size, shift, book)) != kOk) return rc;
      txo_done = true;
    }
    if (!obj_done && part.offset < obj) {
      if ((rc = Delete(s, obj, obj_size, shift, book)) != kOk) return rc;
      obj_done = true;
    }
    size_t lo = part.at, hi = part.at + part.length;
    record.assign(4, 0);
    // With the object at 250 up to 400, a part covering 200 up to 300 keeps 50 bytes and one
    // covering 300 up to 350 keeps none.
    for (size_t k = lo; k < hi; ++k)
      if (k < a || k >= b) record.push_back(d[k]);
    uint32_t body = uint32_t(record.size() - 4);
    if (body == part.length) {
      // No byte was cut from this part, but it may hold a container length or the shape count
      // changed above; it is written only then.
      if (std::memcmp(record.data() + 4, d.data() + lo, body) == 0) continue;
      biff_put_u16(record.data(), kRecMsoDrawing);
      biff_put_u16(record.data() + 2, body);
      if ((rc = biff_write_record(s, part.offset, record.data())) != kOk) return rc;
      continue;
    }
    if (body == 0) {
      if ((rc = Delete(s, part.offset, 4u + part.length, shift, book)) != kOk) return rc;
      continue;
    }
    biff_put_u16(record.data(), kRecMsoDrawing);
    biff_put_u16(record.data() + 2, body);
    if ((rc = xstream_delete(biff_stream_extent(s), part.offset, 4u + part.length)) != kOk) return rc;
    if ((rc = Insert(s, record.data(), 4u + body, part.offset)) != kOk) return rc;
    if (shift != nullptr && (rc = shift(book, part.offset + 4u + body, int32_t(body) - int32_t(part.length))) != kOk)
      return rc;
  }
  if (!obj_done && (rc = Delete(s, obj, obj_size, shift, book)) != kOk) return rc;
  *found = true;
  return kOk;
}

// order lists old row numbers in their new sequence: with rows 5 to 7 and order 7, 5, 6, a note on
// row 7 goes to 5 and one on row 5 to 6. range is first row, first column, last row, last column.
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
    // The walk reads and writes a note once, so a new row is not taken for an old one and mapped
    // again. The column stays as it is.
    return strm_write_u16_at(s, p + 4, range[0] + (k < count ? k : 0));
  });
}

}  // namespace sheet
