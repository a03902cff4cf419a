// Cell records written back into a stored worksheet, block by block.
#include "sheet/formats/biff_cell_write.h"

#include <cmath>
#include <cstring>

#include "sheet/engine/record_port.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_save.h"
#include "sheet/formats/biff_string.h"
#include "sheet/formula/biff_encode.h"

namespace sheet {

namespace {

constexpr int32_t kRkMin = -536870912;
constexpr int32_t kRkMax = 536870911;

// An error code as a BIFF8 error byte: the engine's internal codes have none and are stored
// as #VALUE!.
uint8_t ErrorByte(uint32_t code) { return code < 0x100 ? uint8_t(code) : uint8_t(kErrorValue); }

void PutDouble(uint8_t* p, double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, 8);
  for (int i = 0; i < 8; i++) p[i] = uint8_t(bits >> (8 * i));
}

// The record head {id, length, row, column, format}.
void Head(uint8_t* buffer, uint16_t id, uint16_t length, const cell_rec* c) {
  biff_put_u16(buffer, id);
  biff_put_u16(buffer + 2, length);
  biff_put_u16(buffer + 4, c->row);
  biff_put_u16(buffer + 6, c->col);
  biff_put_u16(buffer + 8, c->xf);
}

bool WholeInRk(double d) { return std::floor(d) == d && d >= double(kRkMin) && d <= double(kRkMax); }

code_t PutNumber(uint8_t* buffer, const cell_rec* c, double d, xstream* x, uint32_t* offset) {
  if (WholeInRk(d)) {
    Head(buffer, kRecRk, 10, c);
    biff_put_u32(buffer + 10, uint32_t(int32_t(d)) * 4u + 2u);
    return biff_write_bytes(x, buffer, 14, offset);
  }
  Head(buffer, kRecNumber, 14, c);
  PutDouble(buffer + 10, d);
  return biff_write_bytes(x, buffer, 18, offset);
}

code_t PutConstant(biff_sheet* sheet, uint8_t* buffer, cell_rec* c, xstream* x, uint32_t* offset) {
  const calc_value& v = c->content.u.value;
  switch (v.kind) {
    case kValueEmpty:
      Head(buffer, kRecBlank, 6, c);
      return biff_write_bytes(x, buffer, 10, offset);
    case kValueInt:
      if (v.u.i >= kRkMin && v.u.i <= kRkMax) {
        Head(buffer, kRecRk, 10, c);
        biff_put_u32(buffer + 10, uint32_t(v.u.i) * 4u + 2u);
        return biff_write_bytes(x, buffer, 14, offset);
      }
      return PutNumber(buffer, c, double(v.u.i), x, offset);
    case kValueNumber:
      return PutNumber(buffer, c, v.u.d, x, offset);
    case kValueText: {
      uint32_t sst = biff_sheet_string_index(sheet, c);
      if (sst != 0xFFFFFFFFu) {
        Head(buffer, kRecLabelSst, 10, c);
        biff_put_u32(buffer + 10, sst);
        return biff_write_bytes(x, buffer, 14, offset);
      }
      // Not from the table: the text in the record itself, which must hold it whole.
      uint32_t n = 0;
      while (v.u.text != nullptr && v.u.text[n] != 0) n++;
      if (n > 0xFFFF || 6 + 3 + 2 * n > kBiffMaxBody) {
        bool narrow = true;
        for (uint32_t i = 0; i < n && narrow; i++) narrow = v.u.text[i] <= 0xFF;
        if (!narrow || n > 0xFFFF || 6 + 3 + n > kBiffMaxBody) {
          // Too long for a LABEL: the save adds it to the shared-string table.
          uint32_t index = 0;
          if (code_t rc = biff_save_string_add(sheet->book, v.u.text, &index); rc != kOk) return rc;
          Head(buffer, kRecLabelSst, 10, c);
          biff_put_u32(buffer + 10, index);
          return biff_write_bytes(x, buffer, 14, offset);
        }
      }
      uint32_t size = biff_put_string(buffer + 10, 0, v.u.text, n);
      Head(buffer, kRecLabel, uint16_t(6 + size), c);
      return biff_write_bytes(x, buffer, 10 + size, offset);
    }
    case kValueError:
    case kValueBool:
      Head(buffer, kRecBoolErr, 8, c);
      buffer[10] = v.kind == kValueError ? ErrorByte(v.u.error) : uint8_t(v.u.flag != 0);
      buffer[11] = v.kind == kValueError ? 1 : 0;
      return biff_write_bytes(x, buffer, 12, offset);
    default:
      return kOk;  // an array constant has no cell record
  }
}

// The 8 result bytes of a FORMULA record; text results are followed by a STRING record.
void PutResult(uint8_t* p, const calc_value& v) {
  std::memset(p, 0, 8);
  p[6] = p[7] = 0xFF;
  switch (v.kind) {
    case kValueInt: PutDouble(p, double(v.u.i)); break;
    case kValueNumber: PutDouble(p, v.u.d); break;
    case kValueText: p[0] = 0; break;
    case kValueBool: p[0] = 1; p[2] = uint8_t(v.u.flag != 0); break;
    case kValueError: p[0] = 2; p[2] = ErrorByte(v.u.error); break;
    default: p[0] = 3; break;
  }
}

code_t PutFormula(biff_book* b, biff_sheet* sheet, const engine_env* env, uint8_t* buffer, cell_rec* c, xstream* x,
                  uint32_t* offset) {
  const calc_operand& op = c->content;
  const shared_formula* g = operand_is_group_formula(&op) ? operand_group_record(&op) : nullptr;
  // Every sheet the formulas name has its external-sheet entry before encoding.
  code_t rc = biff_formula_register_externs(b, &op.u.formula.f);
  if (rc == kOk && g != nullptr) rc = biff_formula_register_externs(b, &g->master);
  if (rc != kOk) return rc;
  grow_array desc{};
  biff_extern_entry* entries = nullptr;
  biff_externs externs{};
  if ((rc = biff_book_externs(b, &desc, &entries, &externs)) != kOk) return rc;
  auto encode = [&](uint8_t* at, uint32_t room, const formula* f, uint32_t row, uint32_t col, uint32_t type,
                    uint32_t* tokens, uint32_t* total) {
    return formula_to_biff(b, &externs, at, room, tokens, total, reinterpret_cast<uintptr_t>(sheet), row, col, f,
                           type, 0);
  };
  uint32_t tokens = 0, total = 0;
  rc = encode(buffer + 26, kBiffRecordBuffer - 26, &op.u.formula.f, c->row, c->col, kBiffCellFormula, &tokens, &total);
  if (rc == kOk) {
    Head(buffer, kRecFormula, uint16_t(22 + total), c);
    PutResult(buffer + 10, op.u.formula.cached);
    // A cell of a shared formula says so (fShrFmla): readers look its ptgExp up by that flag.
    const bool shared = g != nullptr && (g->flags & 1) == 0;
    biff_put_u16(buffer + 18, shared ? op.u.formula.extra | 0x0008u : op.u.formula.extra);
    biff_put_u32(buffer + 20, 0);
    biff_put_u16(buffer + 24, tokens);
    rc = biff_write_bytes(x, buffer, 26 + total, offset);
  }
  // The group's record after its anchor cell.
  if (rc == kOk && g != nullptr && g->master_row == c->row && g->master_col == c->col) {
    bool array = (g->flags & 1) != 0;
    uint32_t at = array ? 18 : 14;
    rc = encode(buffer + at, kBiffRecordBuffer - at, &g->master, g->master_row, g->master_col,
                array ? kBiffArrayFormula : kBiffSharedFormula, &tokens, &total);
    if (rc == kOk) {
      biff_put_u16(buffer, array ? kRecArray : kRecShrFmla);
      biff_put_u16(buffer + 2, (at - 4) + total);
      biff_put_u16(buffer + 4, g->first_row);
      biff_put_u16(buffer + 6, g->last_row);
      buffer[8] = uint8_t(g->first_col);
      buffer[9] = uint8_t(g->last_col);
      if (array) {
        biff_put_u16(buffer + 10, 0);
        biff_put_u32(buffer + 12, 0);
        biff_put_u16(buffer + 16, tokens);
      } else {
        // The use count is not kept: the cells of the group's area, as far as a byte holds.
        uint32_t cells = (g->last_row - g->first_row + 1) * (g->last_col - g->first_col + 1);
        buffer[10] = 0;
        buffer[11] = uint8_t(cells > 255 ? 255 : cells);
        biff_put_u16(buffer + 12, tokens);
      }
      rc = biff_write_bytes(x, buffer, at + total, offset);
    }
  }
  if (rc == kOk && op.u.formula.cached.kind == kValueText) {
    biff_put_u16(buffer, kRecString);
    biff_put_u16(buffer + 2, 0);
    biff_string_desc text{};
    char16_t empty = 0;
    text.text = op.u.formula.cached.u.text != nullptr ? op.u.formula.cached.u.text : &empty;
    uint32_t at = *offset;
    rc = biff_append_string(env, buffer, nullptr, x, &at, kBiffStringMaxBody, 0, &text);
    if (rc == kOk) rc = biff_write_bytes(x, buffer, 4u + biff_u16(buffer + 2), &at);
    if (rc == kOk) *offset = at;
  }
  grow_array_free(&desc, reinterpret_cast<void**>(&entries));
  return rc;
}

// A refused formula's records as stored: the FORMULA record at the cell's place and format,
// the range of a SHRFMLA, ARRAY or TABLE record after it moved as far as the cell moved.
code_t PutKept(uint8_t* buffer, const cell_rec* c, const biff_kept_formula* k, xstream* x, uint32_t* offset) {
  const int32_t rows = int32_t(c->row) - int32_t(k->stored >> 8);
  const int32_t cols = int32_t(c->col) - int32_t(k->stored & 0xFF);
  auto moved = [](uint32_t v, int32_t by, int32_t limit) {
    int32_t to = int32_t(v) + by;
    return uint32_t(to < 0 ? 0 : to > limit ? limit : to);
  };
  code_t rc = kOk;
  for (uint32_t at = 0; rc == kOk && at + 4 <= k->size;) {
    uint16_t id = biff_u16(k->bytes + at);
    uint32_t size = 4u + biff_u16(k->bytes + at + 2);
    if (size > k->size - at || size > kBiffRecordBuffer) return kErrUnknown;
    std::memcpy(buffer, k->bytes + at, size);
    if (at == 0) {
      if (size < 10) return kErrUnknown;
      Head(buffer, id, uint16_t(size - 4), c);
    } else if ((id == kRecShrFmla || id == kRecArray || id == kRecTable) && size >= 10) {
      biff_put_u16(buffer + 4, uint16_t(moved(biff_u16(buffer + 4), rows, 65535)));
      biff_put_u16(buffer + 6, uint16_t(moved(biff_u16(buffer + 6), rows, 65535)));
      buffer[8] = uint8_t(moved(buffer[8], cols, 255));
      buffer[9] = uint8_t(moved(buffer[9], cols, 255));
    }
    rc = biff_write_bytes(x, buffer, size, offset);
    at += size;
  }
  return rc;
}

code_t ReadHeader(biff_stream* s, uint32_t offset, uint16_t* id, uint16_t* length) {
  return biff_read_record_header(s, offset, id, length);
}

// The cell's records inserted at *offset of x (the workbook's extent stream or one of their own).
code_t WriteCell(biff_book* b, biff_sheet* sheet, const engine_env* env, uint8_t* buffer, cell_rec** cell, xstream* x,
                 uint32_t* offset) {
  cell_rec* c = *cell;
  code_t rc = kOk;
  const biff_kept_formula* kept =
      c != nullptr && !(c->flags & kCellEdited) ? biff_sheet_kept_formula(sheet, c->col, c->row) : nullptr;
  if (kept != nullptr) {
    rc = PutKept(buffer, c, kept, x, offset);
  } else if (c != nullptr) {
    if (c->content.kind == kOperandConstant) rc = PutConstant(sheet, buffer, c, x, offset);
    else if (c->content.kind == kOperandFormula) rc = PutFormula(b, sheet, env, buffer, c, x, offset);
  }
  cell_handle_release(cell);
  *cell = nullptr;
  return rc;
}

// The records of a cell: what the cell list writes anew.
bool CellRecord(uint16_t id) {
  switch (id) {
    case kRecBlank: case kRecMulBlank: case kRecNumber: case kRecRk: case kRecMulRk: case kRecLabel:
    case kRecLabelSst: case kRecRString: case kRecBoolErr: case kRecFormula: case kRecFormulaOld:
    case kRecFormulaBiff4: case kRecArray: case kRecShrFmla: case kRecTable: case kRecString:
      return true;
    default:
      return false;
  }
}

code_t KeepOtherRecords(biff_stream* s, uint32_t from, uint32_t to, biff_area* out) {
  bool kept = false;  // a CONTINUE goes with the record before it
  for (uint32_t p = from; p < to;) {
    uint16_t id = 0, length = 0;
    if (code_t rc = ReadHeader(s, p, &id, &length); rc != kOk) return rc;
    const uint32_t end = p + 4u + length;
    if (end > to) return kErrUnknown;
    if (id != kRecContinue) kept = !CellRecord(id) && id != kRecRow;
    if (kept)
      if (code_t rc = biff_area_append_records(s, p, end, out); rc != kOk) return rc;
    p = end;
  }
  return kOk;
}

}  // namespace

code_t biff_write_cell(biff_book* b, biff_sheet* sheet, const engine_env* env, uint8_t* buffer, cell_rec** cell,
                       biff_stream* s, uint32_t* offset) {
  return WriteCell(b, sheet, env, buffer, cell, biff_stream_extent(s), offset);
}

code_t biff_write_sheet_cells(biff_book* b, biff_sheet* sheet, const engine_env* env, uint8_t* buffer,
                              cell_list* cells, biff_stream* s, uint32_t index_offset, biff_shift_fn shift,
                              void* context) {
  uint16_t id = 0, index_length = 0;
  if (code_t rc = ReadHeader(s, index_offset, &id, &index_length); rc != kOk) return rc;
  if (id != kRecIndex || index_length < 16) return kErrUnknown;
  uint32_t first_row = 0, end_row = 0;
  if (code_t rc = strm_read_u32_at(s, index_offset + 8, &first_row); rc != kOk) return rc;
  if (code_t rc = strm_read_u32_at(s, index_offset + 12, &end_row); rc != kOk) return rc;
  uint32_t blocks = end_row > first_row ? (end_row - first_row + 31) / 32 : 0;
  // The INDEX must list a DBCELL for every block it claims.
  if (16u + 4u * uint64_t(blocks) > index_length) return kErrUnknown;
  // The blocks are built in memory, from the first block's cells to the last DBCELL (records
  // between blocks kept as they are), and written back at once: the cells of a block are
  // written into a stream of their own first. The book keeps no offset inside the blocks, so
  // their change of size is reported as one shift after them.
  xstream_desc staging_desc{};
  staging_desc.allocator = env->allocator;
  xstream* staging = nullptr;
  if (code_t rc = xstream_open(&staging_desc, &staging); rc != kOk) return rc;
  biff_area out;
  biff_area_init(&out, &env->allocator);
  grow_array moved_desc{sizeof(uint32_t), 0, 0};
  uint32_t* moved = nullptr;  // each block's new DBCELL position
  cell_iter it{};
  cell_iter_init(cells, &it);
  cell_handle next = nullptr;
  cell_iter_next(&next, &it);
  // A cell whose block cannot be brought back ends the walk with the load's code: read as the
  // end of the list it would drop the sheet's remaining cells.
  code_t rc = it.error;
  uint32_t region = 0, copied = 0;  // the stream's bytes [region, copied) are in out
  int64_t total = 0;                // the change of size so far
  for (uint32_t k = 0; rc == kOk && k < blocks; ++k) {
    uint32_t dbcell = 0, back = 0;
    uint16_t length = 0;
    if ((rc = strm_read_u32_at(s, index_offset + 20 + 4 * k, &dbcell)) != kOk) break;
    if (dbcell <= index_offset || dbcell < copied || (rc = ReadHeader(s, dbcell, &id, &length)) != kOk ||
        id != kRecDbCell || length < 4) {
      if (rc == kOk) rc = kErrUnknown;
      break;
    }
    if ((rc = strm_read_u32_at(s, dbcell + 4, &back)) != kOk) break;
    if (back > dbcell || dbcell - back <= index_offset) {
      rc = kErrUnknown;
      break;
    }
    uint32_t first_row_record = dbcell - back;
    // Past the block's ROW records: there its cell records begin.
    uint32_t start = first_row_record;
    while (start < dbcell) {
      uint16_t rlength = 0;
      if ((rc = ReadHeader(s, start, &id, &rlength)) != kOk) break;
      if (id != kRecRow) break;
      if (rlength != 16) {
        rc = kErrUnknown;
        break;
      }
      start += 20;
    }
    if (rc != kOk) break;
    if (start > dbcell || (k > 0 && start < copied)) {
      rc = kErrUnknown;
      break;
    }
    if (k == 0) region = copied = start;
    if ((rc = biff_area_append_records(s, copied, start, &out)) != kOk) break;
    // The block's cells, then its DBCELL at their end.
    if ((rc = xstream_reset(staging, &staging_desc)) != kOk) break;
    uint32_t at = 0;
    uint64_t limit = uint64_t(first_row) + 32u * (uint64_t(k) + 1);
    while (rc == kOk && next != nullptr && next->row < limit) {
      rc = WriteCell(b, sheet, env, buffer, &next, staging, &at);
      if (rc == kOk && cell_iter_next(&next, &it) == nullptr) rc = it.error;
    }
    if (rc != kOk || (rc = biff_area_reserve(&out, at)) != kOk) break;
    code_t error = kOk;
    if (at != 0 && xstream_read(staging, out.bytes + out.size, at, 0, &error) != at) {
      rc = error != kOk ? error : kErrUnknown;
      break;
    }
    out.size += at;
    // Records among the block's cells that are not cells (a repaired index may take a sheet's
    // MERGEDCELLS or notes into its last block) stay, after the cells.
    if ((rc = KeepOtherRecords(s, start, dbcell, &out)) != kOk) break;
    const uint32_t db_at = out.size;
    if ((rc = biff_area_append_records(s, dbcell, dbcell + 4u + length, &out)) != kOk) break;
    const uint32_t moved_to = region + db_at;
    const int64_t delta = int64_t(moved_to) - (int64_t(dbcell) + total);
    uint8_t* db = out.bytes + db_at;
    if (delta != 0) biff_put_u32(db + 4, moved_to - uint32_t(int64_t(first_row_record) + total));
    for (uint32_t p = 10; p + 2 <= 4u + length; p += 2) biff_put_u16(db + p, 0);
    void* data = moved;
    if ((rc = grow_array_push(&moved_desc, &data, &moved_to)) != kOk) break;
    moved = static_cast<uint32_t*>(data);
    total += delta;
    copied = dbcell + 4u + length;
  }
  xstream_close(&staging);
  if (rc == kOk && blocks != 0) rc = biff_replace_area(s, region, copied - region, &out);
  biff_area_free(&out);
  // Every DBCELL position the INDEX lists follows its block.
  for (uint32_t k = 0; rc == kOk && k < moved_desc.count; ++k) {
    uint32_t entry = index_offset + 20 + 4 * k, value = 0;
    if ((rc = strm_read_u32_at(s, entry, &value)) == kOk && value != moved[k]) rc = strm_write_u32_at(s, entry, moved[k]);
  }
  void* data = moved;
  grow_array_free(&moved_desc, &data);
  if (rc == kOk && total != 0 && shift != nullptr) rc = shift(context, copied, int32_t(total));
  if (rc == kOk && next != nullptr) rc = kErrUnknown;  // a cell outside the INDEX's rows
  cell_handle_release(&next);
  return rc;
}

}  // namespace sheet
