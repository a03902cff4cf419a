/*
 * Finds, adds and changes the ROW records of a worksheet and keeps its row index true while doing
 * so. The INDEX record holds a row range and the stream positions of DBCELL records, one per block
 * of rows; each DBCELL holds the distance back to the start of its block. Lookups go from INDEX to
 * DBCELL to ROW. Edits that change lengths must correct the stored positions and add up the growth
 * in delta, which is finally passed to the caller's shift function. Regrouping works on copies in
 * memory, biff_area, and writes the result back in one step.
 */
#include "sheet/formats/biff_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "sheet/engine/record_port.h"

namespace sheet {

namespace {

// One block per 32 rows of a 65536-row sheet gives 2048, which bounds the slot arrays and the
// INDEX built on the stack.
constexpr uint32_t kMaxBlocks = 65536 / 32;

}  // namespace

bool biff_is_cell_record(uint16_t id) {
  switch (id) {
    case kRecBlank: case kRecBoolErr: case kRecLabel: case kRecLabelSst: case kRecMulBlank: case kRecMulRk:
    case kRecNumber: case kRecRk: case kRecRString: case kRecFormula: case kRecFormulaOld:
    case kRecFormulaBiff4:
      return true;
    default:
      return false;
  }
}

// SELECTION, BOF and EOF are not among these: they stop biff_read_cell_area as well, but
// rebuild_row_blocks treats them as an error and only the ids here as a proper end.
bool biff_ends_cell_area(uint16_t id) {
  return id == kRecWindow2 || id == kRecMsoDrawing || id == 0x01C2 || id == 0x00B0 || id == 0x00B1;
}

void biff_area_init(biff_area* a, const host_allocator* allocator) {
  *a = biff_area{allocator, nullptr, 0, 0, 0, kOk};
}

// The allocator is kept, so the emptied area can be filled again.
void biff_area_free(biff_area* a) {
  if (a->bytes != nullptr) a->allocator->free(a->allocator->context, a->bytes);
  biff_area_init(a, a->allocator);
}

// n is the room wanted beyond the current size, not the total. Room doubles from 4096: with size
// 5000, room 8192 and n 4000 it grows to 16384. Growth may move the bytes, so pointers into the
// area do not outlast the call; when it fails, the old bytes and room stay as they were.
code_t biff_area_reserve(biff_area* a, uint32_t n) {
  if (uint64_t(a->size) + n > 0xFFFFFFFFull) return kErrUnknown;
  if (a->size + n <= a->room) return kOk;
  uint64_t room = a->room < 4096 ? 4096 : uint64_t(a->room) * 2;
  while (room < uint64_t(a->size) + n) room *= 2;
  // Doubling can pass 32 bits although the size needed does not; the exact size is taken then.
  if (room > 0xFFFFFFFFull) room = uint64_t(a->size) + n;
  void* grown = a->allocator->realloc(a->allocator->context, a->bytes, size_t(room));
  if (grown == nullptr) return kErrMemory;
  a->bytes = static_cast<uint8_t*>(grown);
  a->room = uint32_t(room);
  return kOk;
}

// Bytes must not point into the area itself, because the reserve may move it and the memmove
// shifts its tail. With at equal to size this appends.
code_t biff_area_insert(biff_area* a, uint32_t at, const void* bytes, uint32_t n) {
  if (at > a->size) return kErrUnknown;
  if (code_t rc = biff_area_reserve(a, n); rc != kOk) return rc;
  std::memmove(a->bytes + at + n, a->bytes + at, a->size - at);
  if (n != 0) std::memcpy(a->bytes + at, bytes, n);
  a->size += n;
  return kOk;
}

namespace {

// Appends the record at p (header with decryption held off, body as read) and gives its size.
code_t append_record(biff_stream* s, uint32_t p, uint16_t id, uint16_t length, biff_area* out) {
  // The size grows only after the body has been read, so a failed read leaves no partial record in
  // the area.
  if (code_t rc = biff_area_reserve(out, 4u + length); rc != kOk) return rc;
  uint8_t* at = out->bytes + out->size;
  biff_put_u16(at, id);
  biff_put_u16(at + 2, length);
  if (length != 0) {
    code_t error = kErrEof;
    if (s->read(s->context, at + 4, length, p + 4, &error) != length) return error != kOk ? error : kErrEof;
  }
  out->size += 4u + length;
  return kOk;
}

}  // namespace

// Ends with kOk both at a stopping record and at a header that cannot be read; stop_rc tells
// which, and stop_id is set only for the first. The stopping record is not copied, so the size of
// an area that began empty is the length of the stream span it came from.
code_t biff_read_cell_area(biff_stream* s, uint32_t offset, biff_area* out) {
  for (uint32_t p = offset;;) {
    uint16_t id = 0, length = 0;
    out->stop_rc = biff_read_record_header(s, p, &id, &length);
    if (out->stop_rc != kOk) return kOk;
    if (biff_ends_cell_area(id) || id == kRecSelection || id == kRecBof || id == kRecEof) {
      out->stop_id = id;
      return kOk;
    }
    if (code_t rc = append_record(s, p, id, length, out); rc != kOk) return rc;
    p += 4u + length;
  }
}

code_t biff_area_append_records(biff_stream* s, uint32_t from, uint32_t to, biff_area* out) {
  for (uint32_t p = from; p < to;) {
    uint16_t id = 0, length = 0;
    if (code_t rc = biff_read_record_header(s, p, &id, &length); rc != kOk) return rc;
    // A record reaching past to is refused, so on success the copied records end exactly at to.
    if (p + 4u + length > to) return kErrUnknown;
    if (code_t rc = append_record(s, p, id, length, out); rc != kOk) return rc;
    p += 4u + length;
  }
  return kOk;
}

// Makes the stream span of old_size bytes equal to the area with as little writing as it can: one
// overwrite from the first to the last differing byte, then an insert or a delete at the end. With
// old_size 100, size 120 and differences at bytes 40 and 60, it writes bytes 40 to 60 and inserts
// 20 bytes at offset + 100.
code_t biff_replace_area(biff_stream* s, uint32_t offset, uint32_t old_size, const biff_area* a) {
  xstream* x = biff_stream_extent(s);
  const uint32_t common = a->size < old_size ? a->size : old_size;
  // The span of the common length whose bytes differ from the stream's, compared a piece at a time.
  uint32_t from = common, to = 0;
  std::vector<uint8_t> was(common < 65536 ? common : 65536);
  for (uint32_t done = 0; done < common;) {
    const uint32_t n = std::min<uint32_t>(common - done, uint32_t(was.size()));
    code_t error = kErrEof;
    if (s->read(s->context, was.data(), n, offset + done, &error) != n) return error != kOk ? error : kErrEof;
    for (uint32_t i = 0; i < n; ++i)
      if (was[i] != a->bytes[done + i]) {
        // from still equal to common means no difference was seen yet, since a real index is below
        // common. If none is found, from < to stays false and nothing is overwritten.
        if (from == common) from = done + i;
        to = done + i + 1;
      }
    done += n;
  }
  code_t error = kOk;
  if (from < to && xstream_write(x, a->bytes + from, to - from, offset + from, &error) != to - from)
    return error != kOk ? error : kErrUnknown;
  if (a->size > old_size) {
    const uint32_t n = a->size - common;
    if (xstream_insert(x, a->bytes + common, n, offset + common, &error) != n) return error != kOk ? error : kErrUnknown;
  } else if (a->size < old_size) {
    return xstream_delete(x, offset + common, old_size - common);
  }
  return kOk;
}

namespace {

bool is_cell_record(uint16_t id) { return biff_is_cell_record(id); }
bool ends_cell_area(uint16_t id) { return biff_ends_cell_area(id); }

code_t read_at(biff_stream* s, uint32_t offset, void* buffer, uint32_t n) {
  if (n == 0) return kOk;
  code_t error = kErrEof;
  uint32_t got = s->read(s->context, buffer, n, offset, &error);
  if (got == n) return kOk;
  return error != kOk ? error : kErrEof;
}

code_t insert_at(biff_stream* s, const void* bytes, uint32_t n, uint32_t offset) {
  code_t error = kErrUnknown;
  if (xstream_insert(biff_stream_extent(s), bytes, n, offset, &error) == n) return kOk;
  return error != kOk ? error : kErrUnknown;
}

// The range is half open: first is the first row and end the row after the last.
struct index_info {
  uint16_t length;
  uint32_t first;
  uint32_t end;
  uint32_t blocks;  // positions the record holds
};

// Gives kErrUnknown for a record that is no usable INDEX and passes stream errors on;
// index_is_sound relies on that difference. The row range starts at body byte 4, hence offset + 8.
code_t read_index(biff_stream* s, uint32_t index_offset, index_info* out) {
  uint16_t id = 0;
  if (code_t rc = biff_read_record_header(s, index_offset, &id, &out->length); rc != kOk) return rc;
  if (id != kRecIndex || out->length < 16) return kErrUnknown;
  uint8_t body[8];
  if (code_t rc = read_at(s, index_offset + 8, body, 8); rc != kOk) return rc;
  out->first = biff_u32(body);
  out->end = biff_u32(body + 4);
  // 16 bytes are fixed and each position takes 4, so a length of 24 means two blocks.
  out->blocks = (out->length - 16u) / 4u;
  return kOk;
}

// Position of the DBCELL of block b, checked against the INDEX's length.
code_t dbcell_slot(biff_stream* s, uint32_t index_offset, const index_info& info, uint32_t b, uint32_t* pos) {
  // Without this check a row range wider than the position list would read bytes of the next
  // record as a position.
  if (b >= info.blocks) return kErrUnknown;
  return strm_read_u32_at(s, index_offset + 20 + 4 * b, pos);
}

// The ROW records of the block whose DBCELL is at db: [*first, db).
code_t block_rows(biff_stream* s, uint32_t db, uint16_t* db_length, uint32_t* first) {
  uint16_t id = 0;
  if (code_t rc = biff_read_record_header(s, db, &id, db_length); rc != kOk) return rc;
  if (id != kRecDbCell || *db_length < 4) return kErrUnknown;
  uint32_t back = 0;
  if (code_t rc = strm_read_u32_at(s, db + 4, &back); rc != kOk) return rc;
  // The distance counts back from the DBCELL's own header: db 1000 with back 140 puts the block's
  // start at 860. The span up to db holds the block's cell records too, so callers stop at the
  // first record that is not a ROW.
  if (back > db) return kErrUnknown;
  *first = db - back;
  return kOk;
}

// r points at the record header, and body bytes 8 to 11 are not carried over. A caller that
// rewrites the record has to leave them alone, as biff_set_row_record does.
void row_from_record(const uint8_t* r, biff_row_info* out) {
  const uint8_t* b = r + 4;
  *out = biff_row_info{biff_u16(b), biff_u16(b + 2), biff_u16(b + 4), biff_u16(b + 6), biff_u16(b + 12),
                       biff_u16(b + 14)};
}

// Option bit 0x20 gives height 0 whatever the height field says. Otherwise the top bit of the
// height selects the default, so 0x8000 means the default height.
uint32_t row_height(const biff_row_info& r, uint16_t default_height) {
  if (r.options & 0x20) return 0;
  return (r.height & 0x8000) ? default_height : r.height;
}

// ROW records waiting for their block: appended as they come, sorted by row (stably) when
// unsorted ones are taken, and taken from the front.
struct pending_rows {
  const host_allocator* a;
  uint8_t* bytes = nullptr;
  uint32_t count = 0;
  uint32_t room = 0;
  // Records before front have been taken; their space is not reused while the object lives.
  uint32_t front = 0;
  bool sorted = true;
  ~pending_rows() {
    if (bytes != nullptr) a->free(a->context, bytes);
  }
  static uint16_t row_of(const uint8_t* record) { return biff_u16(record + 4); }
  code_t add(const uint8_t* record) {
    if (count == room) {
      uint32_t grown = room == 0 ? 64 : room * 2;
      void* p = a->realloc(a->context, bytes, size_t(grown) * 20);
      if (p == nullptr) return kErrMemory;
      bytes = static_cast<uint8_t*>(p);
      room = grown;
    }
    // Comparing with the last waiting record is enough: rows 3, 5, 4 clear the flag at the third.
    // Equal rows leave it set, as they are already in order.
    if (count > front && row_of(bytes + 20 * (count - 1)) > row_of(record)) sorted = false;
    std::memcpy(bytes + 20 * count, record, 20);
    count++;
    return kOk;
  }
  uint32_t waiting() const { return count - front; }
  // The pointer holds only until the next add, which may move the records.
  const uint8_t* first() const { return bytes + 20 * front; }
  // How many of the waiting records, from the front, have rows below end.
  uint32_t take_below(uint32_t end) {
    if (!sorted) {
      // A struct of bytes has no alignment needs and lets the sort move whole 20-byte records.
      struct rec20 {
        uint8_t b[20];
      };
      rec20* r = reinterpret_cast<rec20*>(bytes + 20 * front);
      // A stable sort keeps ROW records with the same row in the order they came.
      std::stable_sort(r, r + waiting(), [](const rec20& x, const rec20& y) { return row_of(x.b) < row_of(y.b); });
      sorted = true;
    }
    uint32_t n = 0;
    while (front + n < count && row_of(bytes + 20 * (front + n)) < end) n++;
    return n;
  }
  void drop(uint32_t n) { front += n; }
};

// Writes the block at *block_first into the regrouped records in out (which begin at stream
// offset base): its pending ROW records at rows_at (the block's first cell record, or where the
// DBCELL goes when it has no cells), then its DBCELL after its cells, at *dbcell_at, the end
// of out.
code_t write_row_block(biff_area* out, uint32_t base, uint32_t* block_first, pending_rows* pending, uint32_t rows_at,
                       uint32_t* dbcell_at, uint32_t cells_size, int32_t* delta, uint32_t* slot) {
  // Only the upper limit is tested, so ROW records that came after their own block was closed are
  // taken by the next block instead of being lost.
  uint32_t n = pending->take_below(*block_first + 32);
  if (n != 0) {
    // rows_at is a stream position; taking base off gives the place in the area. The block's cells
    // move up by 20 * n, and the DBCELL's place below moves with them.
    if (code_t rc = biff_area_insert(out, rows_at - base, pending->first(), 20 * n); rc != kOk) return rc;
    pending->drop(n);
  }
  uint32_t at = *dbcell_at + 20 * n;
  // The DBCELL gets one offset per ROW record, or a single one for a block that has cells but no
  // ROW. Duplicate rows can push n above 32, so the count written is capped to fit db.
  uint32_t offsets = n != 0 ? n : (cells_size != 0 ? 1 : 0);
  uint8_t db[4 + 4 + 2 * 32];
  uint32_t written = offsets <= 32 ? offsets : 32;  // a block has at most 32 rows
  biff_put_u16(db, kRecDbCell);
  biff_put_u16(db + 2, 4 + 2 * written);
  biff_put_u32(db + 4, 20 * n + cells_size);
  std::memset(db + 8, 0, 2 * written);
  // The first offset runs from the second ROW record to the first cell. With 3 ROW records and 100
  // bytes of cells the distance is 160 and this offset (3 - 1) * 20 = 40; the other offsets stay
  // zero.
  if (written != 0) biff_put_u16(db + 8, n != 0 ? (n - 1) * 20 : 0);
  if (code_t rc = biff_area_insert(out, at - base, db, 8 + 2 * written); rc != kOk) return rc;
  *slot = at;
  *dbcell_at = at + 8 + 2 * written;
  *delta += int32_t(20 * n + 8 + 2 * written);
  *block_first += 32;
  return kOk;
}

// Regroups the records from offset into 32-row blocks starting at first_row; slots get the
// DBCELL positions (at most kMaxBlocks), *row_end grows to cover every row seen. The records
// are read once and regrouped in memory (everything before the one being looked at is final,
// and a block's ROW records go in before its own cells only), then written back at once.
code_t rebuild_row_blocks(const engine_env* env, biff_stream* s, uint32_t offset, uint32_t first_row,
                          uint32_t* slots, uint32_t* blocks, uint32_t* row_end, int32_t* delta) {
  biff_area in, out;
  biff_area_init(&in, &env->allocator);
  biff_area_init(&out, &env->allocator);
  // Releases both areas on each way out, the early error returns included.
  struct Free {
    biff_area* a;
    biff_area* b;
    ~Free() {
      biff_area_free(a);
      biff_area_free(b);
    }
  } free_areas{&in, &out};
  if (code_t rc = biff_read_cell_area(s, offset, &in); rc != kOk) return rc;
  pending_rows pending{&env->allocator};
  // ip is the read position in the input, b the block being filled, block_first its first row and
  // block_start the stream position of its first cell, valid only while has_cells is set.
  uint32_t ip = 0, block_first = first_row, block_start = 0, b = 0;
  bool has_cells = false;
  // The stream position the next output record will have once the area has been written back at
  // offset.
  auto pos = [&]() { return offset + out.size; };
  // Ends block b: its waiting ROW records go in front of its cells and the DBCELL behind them. It
  // also works for a block with neither, which still needs a DBCELL to fill its place in the
  // INDEX.
  auto close_block = [&]() -> code_t {
    if (b >= kMaxBlocks) return kErrUnknown;
    uint32_t rows_at = has_cells ? block_start : pos();
    uint32_t cells = has_cells ? pos() - block_start : 0;
    uint32_t db = pos();
    code_t rc = write_row_block(&out, offset, &block_first, &pending, rows_at, &db, cells, delta, &slots[b]);
    if (rc != kOk) return rc;
    b++;
    has_cells = false;
    return kOk;
  };
  for (;;) {
    // The input is used up; whether that is a proper end depends on why reading stopped.
    if (ip == in.size) {
      if (in.stop_rc != kOk) return in.stop_rc;
      if (ends_cell_area(in.stop_id)) break;
      return kErrUnknown;  // SELECTION, BOF or EOF inside the cell area
    }
    const uint8_t* record = in.bytes + ip;
    const uint16_t id = biff_u16(record), length = biff_u16(record + 2);
    if (id == kRecDbCell || id == kRecArray || id == kRecShrFmla || id == kRecTable) {
      ip += 4u + length;
      *delta -= int32_t(4u + length);
      continue;
    }
    if (id == kRecRow) {
      // Waiting ROW records are kept as fixed units of 20 bytes, header included, so no other
      // length can be taken.
      if (length != 16) return kErrUnknown;
      if (code_t rc = pending.add(record); rc != kOk) return rc;
      uint32_t row = biff_u16(record + 4);
      if (row + 1 > *row_end) *row_end = row + 1;
      ip += 20;
      *delta -= 20;
      continue;
    }
    if (is_cell_record(id) && length >= 2) {
      uint16_t row = biff_u16(record + 4);
      if (uint32_t(row) + 1 > *row_end) *row_end = uint32_t(row) + 1;
      // Rows above the first row are kept in the current block.
      uint32_t cell_block = row >= first_row ? (row - first_row) / 32 : 0;
      // Blocks are closed until the cell's own is open, empty ones included. With first_row 10 a
      // cell in row 75 belongs to block (75 - 10) / 32 = 2, so blocks 0 and 1 are closed first. A
      // later cell of a lower row stays in the current block, since closed ones are final.
      while (cell_block > b)
        if (code_t rc = close_block(); rc != kOk) return rc;
      if (!has_cells) {
        block_start = pos();
        has_cells = true;
      }
    }
    // Records that are neither ROW nor cell keep their place in the sequence; after a block's
    // first cell they count towards its cell bytes.
    if (code_t rc = biff_area_insert(&out, out.size, in.bytes + ip, 4u + length); rc != kOk) return rc;
    ip += 4u + length;
  }
  // Rounds up to whole blocks: rows 10 to 74 make (75 - 10 + 31) / 32 = 3. The loop below may go
  // past this total when cells or ROW records are still left over.
  uint32_t total = *row_end > first_row ? (*row_end - first_row + 31) / 32 : 0;
  while (b < total || has_cells || pending.waiting() != 0)
    if (code_t rc = close_block(); rc != kOk) return rc;
  *blocks = b;
  // The stream has only been read so far, so an error before this point leaves it unchanged.
  return biff_replace_area(s, offset, in.size, &out);
}

}  // namespace

code_t biff_find_row_record(const engine_env* env, biff_stream* s, uint32_t index_offset, uint16_t row,
                            biff_row_info* out, int* not_found) {
  (void)env;
  *out = biff_row_info{row, 0, 0, 0x8000, 0x0100, 0};
  // Until a record is found the answer is a row of default height, so *out is usable even when the
  // row has no record or lies outside the index.
  if (not_found != nullptr) *not_found = 1;
  index_info info;
  if (code_t rc = read_index(s, index_offset, &info); rc != kOk) return rc;
  if (row < info.first || row >= info.end) return kOk;
  // Rows fall into the block (row - first) / 32 when every row of the range has a record;
  // writers that group 32 records a block put a row with gaps before it into an earlier
  // block, so the search steps back while a block begins after the row.
  uint32_t b = (row - info.first) / 32;
  // The INDEX may list fewer blocks than its range suggests; the search then starts from the last
  // one listed.
  if (b >= info.blocks) {
    if (info.blocks == 0) return kOk;
    b = info.blocks - 1;
  }
  for (;; b--) {
    uint32_t db = 0, p = 0;
    uint16_t db_length = 0;
    if (code_t rc = dbcell_slot(s, index_offset, info, b, &db); rc != kOk) return rc;
    if (code_t rc = block_rows(s, db, &db_length, &p); rc != kOk) return rc;
    bool before = false;  // the block's first row lies after the row sought
    for (bool first = true; p + 20 <= db; p += 20, first = false) {
      uint8_t record[20];
      uint16_t id = 0, length = 0;
      if (code_t rc = biff_read_record_header(s, p, &id, &length); rc != kOk) return rc;
      if (id != kRecRow || length != 16) break;
      if (code_t rc = biff_read_record(s, p, record, 16); rc != kOk) return rc;
      uint16_t r = biff_u16(record + 4);
      if (r > row) {
        // Only a block whose very first ROW lies after the row sends the search back. If an
        // earlier ROW of the block was lower, the row has no record. For example, with rows 0, 2,
        // ... 62 in block 0 and 64 first in block 1, row 40 starts at block 40 / 32 = 1, steps
        // back and is found in block 0.
        before = first;
        break;
      }
      if (r == row) {
        row_from_record(record, out);
        if (not_found != nullptr) *not_found = 0;
        return kOk;
      }
    }
    if (!before || b == 0) return kOk;
  }
}

// out[k] receives the summed height of the rows from 0 to the end of band k. Only ROW records that
// differ from the default contribute a correction, so rows without a record cost nothing to read.
// With default 255 and one row of 300 in band 0, out[0] is 256 * 255 + 45 = 65325 and out[1] is
// 130605.
code_t biff_row_positions(const engine_env* env, biff_stream* s, uint8_t* buffer, uint8_t* second,
                          uint32_t index_offset, uint16_t default_height, uint32_t out[256]) {
  (void)env;
  (void)second;
  // Per band of 256 rows: the heights that differ from the default.
  int64_t band[256] = {};
  index_info info;
  if (code_t rc = read_index(s, index_offset, &info); rc != kOk) return rc;
  if (info.end > info.first) {
    uint32_t blocks = (info.end - info.first + 31) / 32;
    if (blocks > info.blocks) blocks = info.blocks;
    for (uint32_t b = 0; b < blocks; b++) {
      uint32_t db = 0, p = 0;
      uint16_t db_length = 0;
      if (code_t rc = dbcell_slot(s, index_offset, info, b, &db); rc != kOk) return rc;
      if (code_t rc = block_rows(s, db, &db_length, &p); rc != kOk) return rc;
      for (; p + 20 <= db; p += 20) {
        uint16_t id = 0, length = 0;
        if (code_t rc = biff_read_record_header(s, p, &id, &length); rc != kOk) return rc;
        if (id != kRecRow || length != 16) break;
        if (code_t rc = biff_read_record(s, p, buffer, 16); rc != kOk) return rc;
        biff_row_info r;
        row_from_record(buffer, &r);
        // The correction can be negative: a row of height 0 takes the whole default height off its
        // band.
        band[r.row / 256] += int64_t(row_height(r, default_height)) - default_height;
      }
    }
  }
  uint64_t total = 0;
  for (uint32_t k = 0; k < 256; k++) {
    total += uint64_t(int64_t(256) * default_height + band[k]);
    out[k] = uint32_t(total);
  }
  return kOk;
}

namespace {

// Rewrites the INDEX at index_offset with the range and positions given (the record may change
// length); *delta grows by the change.
code_t write_index(biff_stream* s, uint32_t index_offset, uint32_t first, uint32_t end, const uint32_t* slots,
                   uint32_t blocks, uint32_t* defcol, int32_t* delta) {
  uint16_t old = 0;
  if (code_t rc = biff_read_record_header(s, index_offset, nullptr, &old); rc != kOk) return rc;
  uint32_t length = 16 + 4 * blocks;
  // The slots are positions from before this rewrite. The DBCELLs stand behind the INDEX, so going
  // from 3 blocks to 4 grows the record by 4 bytes and a slot of 5000 is stored as 5004. The slots
  // array itself is not changed.
  int32_t growth = int32_t(length) - int32_t(old);
  uint8_t record[4 + 16 + 4 * kMaxBlocks];
  biff_put_u16(record, kRecIndex);
  biff_put_u16(record + 2, length);
  biff_put_u32(record + 4, 0);
  biff_put_u32(record + 8, first);
  biff_put_u32(record + 12, end);
  biff_put_u32(record + 16, *defcol);
  for (uint32_t b = 0; b < blocks; b++) biff_put_u32(record + 20 + 4 * b, uint32_t(int64_t(slots[b]) + growth));
  xstream* x = biff_stream_extent(s);
  if (code_t rc = xstream_delete(x, index_offset, 4u + old); rc != kOk) return rc;
  if (code_t rc = insert_at(s, record, 4 + length, index_offset); rc != kOk) return rc;
  *delta += growth;
  return kOk;
}

code_t read_slots(biff_stream* s, uint32_t index_offset, const index_info& info, uint32_t* slots, uint32_t* defcol) {
  // Callers pass arrays of kMaxBlocks entries, so a longer position list must be refused before
  // the loop.
  if (info.blocks > kMaxBlocks) return kErrUnknown;
  if (code_t rc = strm_read_u32_at(s, index_offset + 16, defcol); rc != kOk) return rc;
  for (uint32_t b = 0; b < info.blocks; b++)
    if (code_t rc = dbcell_slot(s, index_offset, info, b, &slots[b]); rc != kOk) return rc;
  return kOk;
}

// Inserted for a block without rows; the steps of 8 in the slots and in delta below are the size
// of this record.
const uint8_t kEmptyDbCell[8] = {0xD7, 0x00, 0x04, 0x00, 0, 0, 0, 0};

}  // namespace

// Widens the INDEX range until it covers row, doing as little as the case allows: nothing if it is
// covered, a new range end within the last block, empty blocks after the last one, or new blocks
// before the first. *delta grows by the bytes the stream gained, and *first_row and *row_end give
// the range that results.
code_t biff_extend_row_index(const engine_env* env, uint8_t* index_buffer, uint8_t* dbcell_buffer, biff_stream* s,
                             uint32_t index_offset, uint16_t row, int32_t* delta, uint32_t* first_row,
                             uint32_t* row_end) {
  (void)index_buffer;
  (void)dbcell_buffer;
  index_info info;
  if (code_t rc = read_index(s, index_offset, &info); rc != kOk) return rc;
  // An end before the first row is treated as an empty range, so that the subtraction below does
  // not wrap.
  if (info.end < info.first) info.end = info.first;
  uint32_t blocks = (info.end - info.first + 31) / 32;
  if (blocks > info.blocks || blocks > kMaxBlocks) return kErrUnknown;
  *first_row = info.first;
  *row_end = info.end;
  if (row >= info.first && row < info.end) return kOk;
  uint32_t slots[kMaxBlocks];
  uint32_t defcol = 0;
  if (code_t rc = read_slots(s, index_offset, info, slots, &defcol); rc != kOk) return rc;
  // With first 10 and end 20 the single block reaches to row 41, so for row 30 only the end
  // changes, to 31, and no record moves.
  if (row >= info.first && row < info.first + 32 * blocks) {
    // Inside the last block's range: the range ends after the row.
    if (code_t rc = strm_write_u32_at(s, index_offset + 12, uint32_t(row) + 1); rc != kOk) return rc;
    *row_end = uint32_t(row) + 1;
    return kOk;
  }
  if (row >= info.first) {
    // Past the last block: empty blocks up to the row's, after the last block (or DIMENSIONS).
    uint32_t at = 0;
    if (blocks != 0) {
      at = slots[blocks - 1];
      uint16_t length = 0;
      if (code_t rc = biff_read_record_header(s, at, nullptr, &length); rc != kOk) return rc;
      at += 4u + length;
    } else {
      // Without a block to follow, the new ones go right after DIMENSIONS; meeting EOF or BOF
      // first means the sheet has no place for them.
      for (uint32_t p = index_offset + 4u + info.length;;) {
        uint16_t id = 0, length = 0;
        if (code_t rc = biff_read_record_header(s, p, &id, &length); rc != kOk) return rc;
        if (id == kRecEof || id == kRecBof) return kErrUnknown;
        p += 4u + length;
        if (id == kRecDimensions) {
          at = p;
          break;
        }
      }
    }
    uint32_t need = (uint32_t(row) - info.first) / 32 + 1;
    // With first 0, end 40 and row 100 there are 2 blocks and 4 are needed, so two empty ones go
    // in. Their slots are positions before the INDEX grows; write_index adds that growth.
    for (uint32_t b = blocks; b < need; b++, at += 8) {
      if (code_t rc = insert_at(s, kEmptyDbCell, 8, at); rc != kOk) return rc;
      slots[b] = at;
      *delta += 8;
    }
    *row_end = uint32_t(row) + 1;
    return write_index(s, index_offset, info.first, *row_end, slots, need, &defcol, delta);
  }
  // Before the first row.
  uint32_t gap = info.first - row;
  if (blocks == 0) {
    *first_row = row;
    return write_index(s, index_offset, row, info.end > row ? info.end : row, slots, 0, &defcol, delta);
  }
  uint16_t db_length = 0;
  uint32_t start = 0;
  if (code_t rc = block_rows(s, slots[0], &db_length, &start); rc != kOk) return rc;
  uint32_t total = blocks;
  // When the new first row is a multiple of 32 rows earlier, the old blocks keep their rows and
  // only empty blocks are put before them. From first 64 to row 0 that is 2 blocks: old positions
  // move by 16 bytes and two places up the list.
  if (gap % 32 == 0) {
    uint32_t extra = gap / 32;
    if (blocks + extra > kMaxBlocks) return kErrUnknown;
    // Runs from the last slot down so that none is overwritten before it has been moved.
    for (uint32_t b = blocks; b-- > 0;) slots[b + extra] = slots[b] + 8 * extra;
    for (uint32_t k = 0; k < extra; k++) {
      if (code_t rc = insert_at(s, kEmptyDbCell, 8, start + 8 * k); rc != kOk) return rc;
      slots[k] = start + 8 * k;
    }
    *delta += int32_t(8 * extra);
    total = blocks + extra;
  } else {
    // Any other gap shifts the block limits: going from first row 10 to 5 turns block 0 from rows
    // 10-41 into 5-36, so the records are regrouped from the start of the old first block.
    uint32_t end = info.end;
    if (code_t rc = rebuild_row_blocks(env, s, start, row, slots, &total, &end, delta); rc != kOk) return rc;
    *row_end = end;
  }
  *first_row = row;
  return write_index(s, index_offset, row, *row_end, slots, total, &defcol, delta);
}

// Sets the fields of the row's ROW record, or inserts one where there is none. The row comes from
// the argument, not from info; with info null an existing record is left alone and a missing one
// is made with defaults. The index is first widened, then regrouped if needed, and only then is
// the record placed, because each step depends on the positions the last one stored. shift is
// called once at the end with the total growth.
code_t biff_set_row_record(const engine_env* env, uint8_t* buffer, uint8_t* second, biff_stream* s,
                           uint32_t index_offset, uint16_t row, const biff_row_info* info, biff_shift_fn shift,
                           void* book) {
  uint16_t old_length = 0;
  if (code_t rc = biff_read_record_header(s, index_offset, nullptr, &old_length); rc != kOk) return rc;
  uint32_t changes_from = index_offset + 4u + old_length;  // the book keeps no offset between here and the sheet's end
  int32_t delta = 0;
  uint32_t first = 0, end = 0;
  if (code_t rc = biff_extend_row_index(env, buffer, second, s, index_offset, row, &delta, &first, &end); rc != kOk)
    return rc;
  index_info idx;
  if (code_t rc = read_index(s, index_offset, &idx); rc != kOk) return rc;
  uint32_t b = (uint32_t(row) - idx.first) / 32;
  if (b >= idx.blocks) return kErrUnknown;
  // Blocks grouped 32 records each (not 32 rows) are regrouped by rows first, so that the row
  // has one place to go.
  bool aligned = true;
  // Looks at the row's block and the one before it, since a block grouped by record count can hold
  // rows belonging to the next. One ROW outside its block's 32 rows is enough to regroup.
  for (uint32_t k = b > 0 ? b - 1 : 0; k <= b && aligned; k++) {
    uint32_t pos = 0, q = 0;
    uint16_t length = 0;
    if (code_t rc = dbcell_slot(s, index_offset, idx, k, &pos); rc != kOk) return rc;
    if (code_t rc = block_rows(s, pos, &length, &q); rc != kOk) return rc;
    uint32_t low = idx.first + 32 * k;
    for (; q + 20 <= pos; q += 20) {
      uint16_t id = 0, r = 0;
      if (code_t rc = biff_read_record_header(s, q, &id, &length); rc != kOk) return rc;
      if (id != kRecRow || length != 16) break;
      if (code_t rc = strm_read_u16_at(s, q + 4, &r); rc != kOk) return rc;
      if (r < low || r >= low + 32) aligned = false;
    }
  }
  if (!aligned) {
    uint32_t slots[kMaxBlocks], defcol = 0, start = 0, first_db = 0, total = 0, row_end = idx.end;
    uint16_t length = 0;
    if (code_t rc = read_slots(s, index_offset, idx, slots, &defcol); rc != kOk) return rc;
    if (code_t rc = dbcell_slot(s, index_offset, idx, 0, &first_db); rc != kOk) return rc;
    if (code_t rc = block_rows(s, first_db, &length, &start); rc != kOk) return rc;
    if (code_t rc = rebuild_row_blocks(env, s, start, idx.first, slots, &total, &row_end, &delta); rc != kOk)
      return rc;
    if (code_t rc = write_index(s, index_offset, idx.first, row_end, slots, total, &defcol, &delta); rc != kOk)
      return rc;
    // Regrouping replaced the INDEX, so the range and block count read before no longer hold. The
    // first row is unchanged, which keeps b valid.
    if (code_t rc = read_index(s, index_offset, &idx); rc != kOk) return rc;
    if (b >= idx.blocks) return kErrUnknown;
  }
  uint32_t db = 0, p = 0, insert = 0;
  uint16_t db_length = 0;
  {
    if (code_t rc = dbcell_slot(s, index_offset, idx, b, &db); rc != kOk) return rc;
    if (code_t rc = block_rows(s, db, &db_length, &p); rc != kOk) return rc;
    // Keeps the DBCELL, once grown by one offset, within the 74 bytes of cell below.
    if (db_length > 4 + 2 * 32) return kErrUnknown;
    insert = p;
    for (uint32_t q = p; q + 20 <= db; q += 20) {
      uint16_t id = 0, length = 0;
      if (code_t rc = biff_read_record_header(s, q, &id, &length); rc != kOk) return rc;
      if (id != kRecRow || length != 16) break;
      uint16_t r = 0;
      if (code_t rc = strm_read_u16_at(s, q + 4, &r); rc != kOk) return rc;
      if (r == row) {
        if (info != nullptr) {
          uint8_t fields[6];
          biff_put_u16(fields, info->first_col);
          biff_put_u16(fields + 2, info->last_col);
          biff_put_u16(fields + 4, info->height);
          uint8_t tail[4];
          biff_put_u16(tail, info->options);
          biff_put_u16(tail + 2, info->xf);
          code_t error = kErrUnknown;
          // Two writes go around record bytes 12 to 15, which keep what the file had.
          if (s->write(s->context, fields, 6, q + 6, &error) != 6) return error;
          if (s->write(s->context, tail, 4, q + 16, &error) != 4) return error;
        }
        // Changing a record in place adds no bytes, but widening or regrouping the index may have,
        // and the book must hear of that.
        return delta != 0 && shift != nullptr ? shift(book, changes_from, delta) : kOk;
      }
      if (r > row) break;
      // The new record goes after the last ROW with a lower number, which keeps the block in row
      // order.
      insert = q + 20;
    }
  }
  // A new ROW record at its place among the block's.
  uint8_t record[20];
  biff_put_u16(record, kRecRow);
  biff_put_u16(record + 2, 16);
  biff_put_u16(record + 4, row);
  biff_row_info fresh = info != nullptr ? biff_row_info{row, info->first_col, info->last_col, info->height,
                                                        info->options, 0}
                                        : biff_row_info{row, 0, 0, 0x8000, 0x0100, 15};
  biff_put_u16(record + 6, fresh.first_col);
  biff_put_u16(record + 8, fresh.last_col);
  biff_put_u16(record + 10, fresh.height);
  biff_put_u32(record + 12, 0);
  biff_put_u16(record + 16, fresh.options);
  biff_put_u16(record + 18, fresh.xf);
  if (code_t rc = insert_at(s, record, 20, insert); rc != kOk) return rc;
  // The DBCELL stands behind the inserted record, so it has moved by 20 bytes before it is read.
  db += 20;
  // The DBCELL grows by one offset; its distance and first offset by one record.
  uint8_t cell[4 + 4 + 2 * 33];
  if (code_t rc = biff_read_record(s, db, cell, 0xFFFF); rc != kOk) return rc;
  uint32_t n = (db_length - 4u) / 2u;
  uint32_t back = biff_u32(cell + 4) + 20;
  // A block without offsets gets its first: distance 20, back to the new record, and one zero
  // offset.
  if (n == 0) {
    biff_put_u16(cell + 2, 6);
    biff_put_u32(cell + 4, 20);
    biff_put_u16(cell + 8, 0);
  } else {
    // With 2 ROW records and 50 bytes of cells, the length goes from 8 to 10, the distance from 90
    // to 110 and the first offset from 20 to 40. The offsets after the first are written as zero,
    // as write_row_block does.
    biff_put_u16(cell + 2, db_length + 2);
    biff_put_u32(cell + 4, back);
    biff_put_u16(cell + 8, biff_u16(cell + 8) + 20);
    for (uint32_t i = 1; i <= n; i++) biff_put_u16(cell + 8 + 2 * i, 0);
  }
  xstream* x = biff_stream_extent(s);
  if (code_t rc = xstream_delete(x, db, 4u + db_length); rc != kOk) return rc;
  if (code_t rc = insert_at(s, cell, 4u + biff_u16(cell + 2), db); rc != kOk) return rc;
  // This block's DBCELL moved by the record, later ones by the record and the two offset bytes.
  if (code_t rc = strm_write_u32_at(s, index_offset + 20 + 4 * b, db); rc != kOk) return rc;
  // Only the positions in the INDEX need this; the distances inside later DBCELLs are relative and
  // stay right.
  for (uint32_t later = b + 1; later < idx.blocks; later++) {
    uint32_t pos = 0;
    if (code_t rc = dbcell_slot(s, index_offset, idx, later, &pos); rc != kOk) return rc;
    if (code_t rc = strm_write_u32_at(s, index_offset + 20 + 4 * later, pos + 22); rc != kOk) return rc;
  }
  return shift != nullptr ? shift(book, changes_from, delta + 22) : kOk;
}

// Gives the position of the last DBCELL, or of the INDEX itself when it lists no blocks.
code_t biff_last_row_block(const engine_env* env, biff_stream* s, uint8_t* buffer, uint32_t index_offset,
                           uint32_t* out) {
  (void)env;
  (void)buffer;
  index_info info;
  if (code_t rc = read_index(s, index_offset, &info); rc != kOk) return rc;
  *out = index_offset;
  if (info.blocks == 0) return kOk;
  return dbcell_slot(s, index_offset, info, info.blocks - 1, out);
}

namespace {

// Whether the INDEX at index_offset and the DBCELLs it lists are as the format lays them out.
code_t index_is_sound(biff_stream* s, uint32_t index_offset, bool* sound) {
  *sound = false;
  index_info info;
  code_t rc = read_index(s, index_offset, &info);
  // A record that is no INDEX is an answer, not a failure: kOk with *sound false. Other errors
  // come from the stream and are passed on.
  if (rc == kErrUnknown) return kOk;
  if (rc != kOk) return rc;
  if (info.end < info.first) return kOk;
  uint32_t blocks = (info.end - info.first + 31) / 32;
  if (blocks == 0) {
    // An index without rows is sound only when the sheet has no ROW or cell record.
    for (uint32_t p = index_offset + 4u + info.length;;) {
      uint16_t id = 0, length = 0;
      if ((rc = biff_read_record_header(s, p, &id, &length)) != kOk) return rc;
      if (id == kRecRow || is_cell_record(id)) return kOk;
      if (ends_cell_area(id) || id == kRecEof || id == kRecBof) break;
      p += 4u + length;
    }
  }
  // The length must match the range exactly: 2 blocks need (2 + 4) * 4 = 24 bytes, and an empty
  // range 16.
  if (blocks > kMaxBlocks || info.length != (blocks + 4) * 4) return kOk;
  for (uint32_t b = 0; b < blocks; b++) {
    uint32_t db = 0;
    if ((rc = dbcell_slot(s, index_offset, info, b, &db)) != kOk) return rc;
    if (db == 0 || db <= index_offset) return kOk;
    uint16_t id = 0, length = 0;
    // A header that cannot be read here counts against the index, because the position came from
    // it and may lie outside the stream.
    if (biff_read_record_header(s, db, &id, &length) != kOk || id != kRecDbCell || length < 4) return kOk;
    uint8_t head[6] = {};
    if (read_at(s, db + 4, head, length >= 6 ? 6 : 4) != kOk) return kOk;
    uint32_t back = biff_u32(head);
    // Without offsets the DBCELL describes an empty block, so its distance must be zero as well.
    if (length == 4) {
      if (back != 0) return kOk;
      continue;
    }
    uint32_t first = biff_u16(head + 4);
    // The first offset is 20 bytes for each ROW after the first, which gives the count to check
    // against the length: 40 means 3 rows and a length of 2 * (2 + 3) = 10. The distance cannot be
    // shorter than that offset.
    if (first % 20 != 0 || length != 2 * (first / 20 + 3) || back < first || back > db) return kOk;
  }
  *sound = true;
  return kOk;
}

}  // namespace

// Leaves a sound INDEX as it is; otherwise removes it, regroups the sheet's rows into blocks and
// inserts a new INDEX near the BOF. *index_offset is 0 on entry when the sheet has none. The new
// record goes in last, since its size depends on the number of blocks.
code_t biff_repair_sheet_index(const engine_env* env, biff_stream* s, uint8_t* buffer, uint8_t* second,
                               uint32_t bof_offset, uint32_t* index_offset, biff_shift_fn shift, void* book) {
  xstream* x = biff_stream_extent(s);
  int32_t delta = 0;
  if (*index_offset != 0) {
    bool sound = false;
    if (code_t rc = index_is_sound(s, *index_offset, &sound); rc != kOk) return rc;
    if (sound) return kOk;
    uint16_t length = 0;
    if (code_t rc = biff_read_record_header(s, *index_offset, nullptr, &length); rc != kOk) return rc;
    if (code_t rc = xstream_delete(x, *index_offset, 4u + length); rc != kOk) return rc;
    delta -= int32_t(4u + length);
    *index_offset = 0;
  }
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(s, bof_offset, &id, &length); rc != kOk) return rc;
  if (id != kRecBof) return kErrUnknown;
  uint32_t at = bof_offset + 4 + length;
  if (code_t rc = biff_read_record_header(s, at, &id, &length); rc != kOk) return rc;
  // The INDEX goes after an UNCALCED record that directly follows the BOF; at stays its position
  // from here on.
  if (id == kRecUncalced) at += 4u + length;
  // DIMENSIONS, inserted where the cell area begins (the first ROW or cell record, else
  // WINDOW2) when the sheet has none, so that the rows after it are indexed.
  uint32_t p = at;
  for (;;) {
    if (code_t rc = biff_read_record_header(s, p, &id, &length); rc != kOk) return rc;
    if (id == kRecDimensions) break;
    if (id == kRecEof || id == kRecBof) return kErrUnknown;
    if (id == kRecRow || is_cell_record(id) || ends_cell_area(id)) {
      uint8_t dims[18] = {};
      biff_put_u16(dims, kRecDimensions);
      biff_put_u16(dims + 2, 14);
      if (code_t rc = insert_at(s, dims, 18, p); rc != kOk) return rc;
      delta += 18;
      // p now points at the inserted record, so its length is needed to find where the cells
      // start.
      length = 14;
      break;
    }
    p += 4u + length;
  }
  uint32_t cells_from = p + 4u + length;
  // The first row: the lowest among the ROW records up to and including the first cell record.
  uint32_t first_row = 0x10000;
  for (uint32_t q = cells_from;;) {
    if (code_t rc = biff_read_record_header(s, q, &id, &length); rc != kOk) return rc;
    if (id == kRecSelection || id == kRecEof || id == kRecBof) return kErrUnknown;
    if (ends_cell_area(id)) break;
    bool cell = is_cell_record(id);
    if ((id == kRecRow || cell) && length >= 2) {
      uint16_t row = 0;
      if (code_t rc = strm_read_u16_at(s, q + 4, &row); rc != kOk) return rc;
      if (row < first_row) first_row = row;
    }
    // The scan ends at the first cell record; ROW records standing after it do not lower
    // first_row.
    if (cell) break;
    q += 4u + length;
  }
  uint32_t blocks = 0, row_end = 0;
  // second must be aligned for uint32_t and hold 8192 bytes.
  uint32_t* slots = reinterpret_cast<uint32_t*>(second);  // kMaxBlocks positions fit a record buffer
  // A sheet without rows gets an INDEX with an empty range and no positions, and nothing is
  // regrouped.
  if (first_row == 0x10000) {
    first_row = 0;
  } else {
    row_end = first_row;
    if (code_t rc = rebuild_row_blocks(env, s, cells_from, first_row, slots, &blocks, &row_end, &delta); rc != kOk)
      return rc;
  }
  uint32_t index_size = 20 + 4 * blocks;
  biff_put_u16(buffer, kRecIndex);
  biff_put_u16(buffer + 2, 16 + 4 * blocks);
  biff_put_u32(buffer + 4, 0);
  biff_put_u32(buffer + 8, first_row);
  biff_put_u32(buffer + 12, row_end);
  biff_put_u32(buffer + 16, 0);
  // The slots were taken before the INDEX was in the stream, and it goes in ahead of the blocks,
  // so each position moves by its whole size: with 3 blocks, 20 + 12 = 32 bytes.
  for (uint32_t b = 0; b < blocks; b++) biff_put_u32(buffer + 20 + 4 * b, slots[b] + index_size);
  if (code_t rc = insert_at(s, buffer, index_size, at); rc != kOk) return rc;
  delta += int32_t(index_size);
  *index_offset = at;
  // delta is the net of the removed INDEX, an added DIMENSIONS, the regrouping and the new INDEX;
  // if they cancel out, shift is not called.
  if (shift != nullptr && delta != 0) return shift(book, at, delta);
  return kOk;
}

}  // namespace sheet
