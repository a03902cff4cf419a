/*
 * Steps through one worksheet substream by record headers, from its BOF to the matching EOF, hands
 * cell values to the sink and copies settings into biff_sheet_fields. The record at hand sits in
 * buffer, while the records belonging to a formula go through second, so the formula's tokens
 * survive until they are decoded. A formula also moves the main loop's position past its group.
 * Initialise the fields before the walk, because a setting without a record keeps its initial
 * value, and free them with the same allocator. An error ends the walk; cells inserted before it
 * are not taken back.
 */
#include "sheet/formats/biff_sheet_reader.h"

#include <cstdlib>
#include <cstring>

#include "sheet/formats/biff_string.h"

namespace sheet {

namespace {

constexpr uint32_t kNoSst = 0xFFFFFFFFu;

// Row, column and XF are the first three words of a single-cell record, so the body needs at least
// 6 bytes. The sink takes the value even when it fails, so callers do not free it afterwards.
code_t insert(const biff_cell_sink* sink, const uint8_t* body, uint8_t flags, uint32_t sst, calc_operand* value) {
  return sink->insert_cell(sink->context, biff_u16(body), biff_u16(body + 2), biff_u16(body + 4), flags, sst, value);
}

// Builds the bits from the highest byte down, so p is read as little-endian on either kind of host
// and need not be aligned.
double read_double(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; i--) bits = bits << 8 | p[i];
  double d;
  std::memcpy(&d, &bits, sizeof(d));
  return d;
}

// Whether the record's body is read: the cell records and the settings the sheet keeps.
bool wanted(uint16_t id) {
  switch (id) {
    case kRecBlank: case kRecNumber: case kRecRk: case kRecBoolErr: case kRecLabel: case kRecLabelSst:
    case kRecMulRk: case kRecMulBlank: case kRecFormula: case kRecFormulaOld: case kRecFormulaBiff4:
    case kRecWindow2:
    case kRecColInfo: case kRecDefColWidth: case kRecStandardWidth: case kRecDefaultRowHeight:
    case kRecProtect: case kRecScenProtect: case kRecObjProtect: case kRecPane: case kRecSelection:
    case kRecSheetProtection:
      return true;
    default:
      return false;
  }
}

// Minimum body of a cell record before its fields are used.
uint32_t min_body(uint16_t id) {
  switch (id) {
    case kRecBlank: return 6;
    case kRecNumber: return 14;
    case kRecRk: case kRecLabelSst: return 10;
    case kRecBoolErr: case kRecLabel: return 8;
    // Six bytes are the row, first column and last column without an entry; with less, length - 6
    // in the reader would wrap.
    case kRecMulRk: return 6;
    case kRecColInfo: return 10;
    case kRecDefColWidth: case kRecStandardWidth: case kRecProtect: case kRecScenProtect: case kRecObjProtect:
      return 2;
    case kRecDefaultRowHeight: return 4;
    case kRecPane: return 10;
    case kRecSelection: return 9;
    // Formulas, MULBLANK, WINDOW2 and SHEETPROTECTION land here and have their length checked
    // where they are read.
    default: return 0;
  }
}

// On failure the old array and count stay in f, so biff_sheet_fields_free can still release them.
// The first call passes a null pointer, which the host's realloc must treat as a new allocation.
code_t append_chart(const host_allocator& a, biff_sheet_fields* f, uint32_t offset) {
  void* grown = a.realloc(a.context, f->charts, size_t(f->chart_count + 1) * sizeof(uint32_t));
  if (grown == nullptr) return kErrMemory;
  f->charts = static_cast<uint32_t*>(grown);
  f->charts[f->chart_count++] = offset;
  return kOk;
}

// Steps over a nested substream from its BOF at pos; *pos ends past its EOF.
code_t skip_substream(biff_stream* s, uint32_t* pos) {
  // *pos must be on a BOF, since an EOF met at depth 0 would wrap the counter. BOF BOF EOF EOF
  // gives depths 1, 2, 1, 0 and stops after the second EOF. On failure *pos is unchanged.
  uint32_t depth = 0;
  for (uint32_t p = *pos;;) {
    uint16_t id = 0, length = 0;
    if (code_t rc = biff_read_record_header(s, p, &id, &length); rc != kOk) return rc;
    p += 4 + length;
    if (id == kRecBof) depth++;
    if (id == kRecEof && --depth == 0) {
      *pos = p;
      return kOk;
    }
  }
}

// The fixed fields of a FORMULA and its stored result. A text result is owned here until an
// operand takes it over, so exits before that have to free it.
struct formula_cell {
  uint16_t row, col, xf, options;
  calc_value cached;
  bool has_cached;
};

// FORMULA, and the SHRFMLA / ARRAY and STRING records that follow it. *next is the record
// after the formula's group; it moves past what this consumed.
code_t read_formula(const engine_env* env, biff_stream* s, const biff_cell_sink* sink, uint8_t* buffer,
                    uint8_t* second, uint32_t* next) {
  const uint8_t* body = buffer + 4;
  uint32_t length = biff_u16(buffer + 2);
  // The fixed part is 22 bytes, with the token count in its last word; the tokens start at 22.
  // Bytes behind the tokens are allowed and are passed to the decoder as part of the total size.
  if (length < 22) return kErrUnknown;
  uint32_t token_size = biff_u16(body + 20);
  if (length < token_size + 22) return kErrUnknown;
  formula_cell c{biff_u16(body), biff_u16(body + 2), biff_u16(body + 4), biff_u16(body + 14), {}, true};
  // *next is already past the FORMULA, so this goes back to its header: a record at 1000 with a
  // 30-byte body has *next at 1034, and 1034 - 4 - 30 is 1000.
  const uint32_t start = *next - 4 - length;
  bool text_result = false;
  // 0xFFFF in the top word would make the double a NaN, so it marks a result that is not a number.
  // Byte 6 then gives its type and byte 8 a boolean or error value.
  if (biff_u16(body + 12) != 0xFFFF) {
    c.cached.kind = kValueNumber;
    c.cached.u.d = read_double(body + 6);
  } else {
    switch (body[6]) {
      case 0: text_result = true; break;
      case 1: c.cached.kind = kValueBool; c.cached.u.flag = body[8] != 0; break;
      case 2: c.cached.kind = kValueError; c.cached.u.error = body[8]; break;
      case 3: c.cached.kind = kValueEmpty; break;
      // Codes from 0x100 up cannot come from the one-byte error field. They mark a result that
      // could not be read and lead to the early insert below.
      default: c.cached.kind = kValueError; c.cached.u.error = 0x101; break;
    }
  }
  bool listed = false;  // the cell went onto the calculation list
  uint16_t id = 0, next_length = 0;
  // A failure here is not returned: the formula then counts as having no records behind it, and
  // decoding sets rc anew.
  code_t rc = biff_read_record_header(s, *next, &id, &next_length);
  if (rc == kOk && (id == kRecShrFmla || id == kRecArray)) {
    // biff_read_record copies as many bytes as the header states, so the length has to be checked
    // before second is filled.
    if (next_length > kBiffMaxBody) return kErrUnknown;
    if ((rc = biff_read_record(s, *next, second, 0xFFFF)) != kOk) return rc;
    const uint8_t* g = second + 4;
    bool array = id == kRecArray;
    // The token count is the word just before the tokens: at 12 for ARRAY, at 8 for SHRFMLA.
    uint32_t at = array ? 14 : 10;
    if (next_length < at) return kErrUnknown;
    uint32_t size = biff_u16(g + at - 2);
    if (next_length < at + size) return kErrUnknown;
    shared_formula entry{};
    entry.flags = array ? 1 : 0;
    entry.first_row = biff_u16(g);
    entry.last_row = biff_u16(g + 2);
    entry.first_col = g[4];
    entry.last_col = g[5];
    entry.master_row = c.row;
    entry.master_col = c.col;
    uint8_t raw = 0;
    rc = sink->decode_formula(sink->context, g + at, size, next_length - at, c.row, c.col, &entry.master, &raw);
    // A shared or array formula that is refused, or decoded with raw set, puts the cell on the
    // calculation list instead of adding a range. A formula that was decoded has no taker then and
    // is freed here.
    if (rc == kSheetErrCalcList || (rc == kOk && raw)) {
      if (rc == kOk) formula_free(&entry.master, 1);
      if ((rc = sink->calc_list_add(sink->context, c.row, c.col)) != kOk) return rc;
      listed = true;
    } else if (rc != kOk) {
      return rc;
    } else if ((rc = sink->add_range(sink->context, &entry, array ? 0 : g[7])) != kOk) {
      return rc;
    }
    *next += 4 + next_length;
    // id and next_length must describe the record behind the group, because the text branch looks
    // for STRING there.
    rc = biff_read_record_header(s, *next, &id, &next_length);
  } else if (rc == kOk && id == kRecTable) {
    // A data table's formula: its STRING follows the TABLE record.
    *next += 4 + next_length;
    rc = biff_read_record_header(s, *next, &id, &next_length);
  }
  if (text_result) {
    if (rc == kOk && id == kRecString) {
      // The string reader advances these copies, so *next moves past the STRING record alone.
      // CONTINUE records behind it are left to the main loop, which passes over them as unwanted.
      uint32_t at = *next + 4;
      uint16_t left = next_length;
      biff_string_desc str{};
      if ((rc = biff_read_continued_string(env, s, &at, &left, nullptr, second + 4, &str, kStrText)) != kOk)
        return rc;
      c.cached.kind = kValueText;
      c.cached.u.text = str.text;
      if (c.cached.u.text == nullptr) {
        // An empty string can come back without text; a text result gets an allocated terminator
        // so that its pointer is not null.
        c.cached.u.text = static_cast<char16_t*>(std::calloc(1, sizeof(char16_t)));
        if (c.cached.u.text == nullptr) return kErrMemory;
      }
      *next += 4 + next_length;
    } else {
      c.cached.kind = kValueError;
      c.cached.u.error = 0x102;
    }
  }
  calc_operand op{};
  // With an unreadable result the cell becomes a plain error constant, and its own tokens are not
  // decoded.
  if (c.cached.kind == kValueError && c.cached.u.error >= 0x100) {
    operand_init_error(&op, c.cached.u.error);
    return sink->insert_cell(sink->context, c.row, c.col, c.xf, 0, kNoSst, &op);
  }
  formula f{};
  uint8_t raw = 0;
  rc = sink->decode_formula(sink->context, body + 22, token_size, length - 22, c.row, c.col, &f, &raw);
  if (rc == kSheetErrCalcList) {
    // Refused: the cell shows the stored result, and its records are kept as stored.
    rc = listed ? kOk : sink->calc_list_add(sink->context, c.row, c.col);
    // The group runs to *next, and over the CONTINUE records of a long STRING after it.
    for (uint32_t p = start; rc == kOk && sink->keep_formula_record != nullptr;) {
      uint16_t rid = 0, rlength = 0;
      if ((rc = biff_read_record_header(s, p, &rid, &rlength)) != kOk) break;
      // Records before *next belong to the group and are kept whatever their id. From there on
      // only CONTINUE records of a text result count: with *next at 1100, a CONTINUE at 1100 is
      // kept and another id behind it ends the loop.
      if (p >= *next && (rid != kRecContinue || !text_result)) break;
      if (rlength > kBiffMaxBody) {
        rc = kErrUnknown;
        break;
      }
      if ((rc = biff_read_record(s, p, second, 0xFFFF)) != kOk) break;
      rc = sink->keep_formula_record(sink->context, c.row, c.col, second, 4u + rlength);
      p += 4u + rlength;
    }
    if (rc != kOk) {
      value_free(&c.cached);
      return rc;
    }
    op.kind = kOperandConstant;
    // The operand carries the cached value from here, and insert_cell frees it on failure, so
    // there is no value_free after this.
    op.u.value = c.cached;
    return sink->insert_cell(sink->context, c.row, c.col, c.xf, 0, kNoSst, &op);
  }
  if (rc != kOk) {
    value_free(&c.cached);
    return rc;
  }
  // The formula was decoded but still needs the calculation list. listed prevents a second entry
  // when the shared or array formula has already added this cell.
  if (raw && !listed)
    if ((rc = sink->calc_list_add(sink->context, c.row, c.col)) != kOk) {
      formula_free(&f, 1);
      value_free(&c.cached);
      return rc;
    }
  operand_init_formula(&op, &f, &c.cached);
  // Keeps the low byte of the option word: 0x0108 becomes 0x08.
  op.u.formula.extra = uint8_t(c.options);
  return sink->insert_cell(sink->context, c.row, c.col, c.xf, 0, kNoSst, &op);
}

}  // namespace

// Overwrites the pointers without freeing them, so fields that already own arrays must go through
// biff_sheet_fields_free first.
void biff_sheet_fields_init(biff_sheet_fields* f) {
  std::memset(f, 0, sizeof(*f));
  // Eight characters in units of 1/256: 8 * 256.
  f->default_col_width = 2048;
  f->defcolwidth = 0xFFFF;
  f->default_row_height = 255;
  f->window[0] = 0x00B6;
  f->window[3] = 64;
  // Slot and pane number agree, as in the reader, which picks the slot by the record's pane byte.
  for (int i = 0; i < 4; i++) f->selections[i].pane = uint8_t(i);
}

// Clears the pointers and counts as well, so a second call finds nothing to free. Other settings
// keep their values.
void biff_sheet_fields_free(const host_allocator* a, biff_sheet_fields* f) {
  for (biff_selection& sel : f->selections) {
    if (sel.ranges != nullptr) a->free(a->context, sel.ranges);
    sel.ranges = nullptr;
    sel.count = 0;
  }
  if (f->charts != nullptr) a->free(a->context, f->charts);
  f->charts = nullptr;
  f->chart_count = 0;
}

// record starts with its header. The first seven body bytes are read whatever the length, so the
// caller must ensure they are there; the sheet reader demands nine.
code_t biff_read_selection(const engine_env* env, biff_selection* sel, const uint8_t* record) {
  const host_allocator& a = env->allocator;
  const uint8_t* body = record + 4;
  uint32_t length = biff_u16(record + 2);
  uint32_t count = length >= 9 ? biff_u16(body + 7) : 0;
  // A length of 21 with a stated count of 5 would need 39 bytes, so the count becomes (21 - 9) / 6
  // = 2.
  if (length < 9 + 6 * count) count = length >= 9 ? (length - 9) / 6 : 0;  // the ranges that are there
  biff_sel_range* ranges = nullptr;
  if (count != 0) {
    // Reuses the slot's array, so a later SELECTION for the same pane replaces the earlier one. If
    // this fails, the slot is left as it was.
    ranges = static_cast<biff_sel_range*>(a.realloc(a.context, sel->ranges, count * sizeof(biff_sel_range)));
    if (ranges == nullptr) return kErrMemory;
  } else if (sel->ranges != nullptr) {
    a.free(a.context, sel->ranges);
  }
  sel->ranges = ranges;
  sel->pane = body[0];
  sel->active_row = biff_u16(body + 1);
  sel->active_col = biff_u16(body + 3);
  sel->active_index = biff_u16(body + 5);
  sel->count = uint16_t(count);
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* r = body + 9 + 6 * i;
    ranges[i] = biff_sel_range{biff_u16(r), biff_u16(r + 2), r[4], r[5]};
  }
  return kOk;
}

code_t biff_read_sheet_cells(const engine_env* env, biff_stream* s, uint32_t bof_offset, biff_sheet_fields* f,
                             const biff_cell_sink* sink, uint8_t* buffer, uint8_t* second) {
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(s, bof_offset, &id, &length); rc != kOk) return rc;
  if (id != kRecBof || length != 16) return kErrUnknown;
  uint8_t head[4];
  code_t error = kErrEof;
  // The BOF body is stored unencrypted, unlike other bodies. The flag must be cleared right after
  // the read, or later bodies would not be decrypted.
  biff_stream_set_plain(s, 1);
  uint32_t got = s->read(s->context, head, 4, bof_offset + 4, &error);
  biff_stream_set_plain(s, 0);
  if (got != 4) return error != kOk ? error : kErrEof;
  if (biff_u16(head) != 0x0600) return kErrUnknown;
  if (biff_u16(head + 2) != 0x0010) {  // a chart or macro sheet: its type only
    f->bof[0] = 0x0600;
    f->bof[1] = biff_u16(head + 2);
    return kOk;
  }
  // The stored words are these constants; of the file's BOF body, only the version and type were
  // compared with them.
  static const uint16_t kBof[8] = {0x0600, 0x0010, 10101, 1997, 0x80C1, 0x0000, 0x0206, 0x0000};
  std::memcpy(f->bof, kBof, sizeof(kBof));
  uint32_t pos = bof_offset + 20;
  for (;;) {
    if (code_t rc = biff_read_record_header(s, pos, &id, &length); rc != kOk) return rc;
    // Bounds each body before it can be read into buffer.
    if (length > kBiffMaxBody) return kErrUnknown;
    uint32_t here = pos;
    // pos is on the following record before this one is handled, so continue is enough to skip,
    // and read_formula can take it as its next record.
    pos += 4 + length;
    if (id == kRecEof) return kOk;
    if (id == kRecBof) {
      // An embedded substream: charts are listed, everything is passed over.
      biff_stream_set_plain(s, 1);
      got = s->read(s->context, head, 4, here + 4, &error);
      biff_stream_set_plain(s, 0);
      if (got != 4) return error != kOk ? error : kErrEof;
      if (biff_u16(head + 2) == 0x0020)
        if (code_t rc = append_chart(env->allocator, f, here); rc != kOk) return rc;
      // Goes back to the BOF, because skip_substream has to count it itself.
      pos = here;
      if (code_t rc = skip_substream(s, &pos); rc != kOk) return rc;
      continue;
    }
    if (id == kRecIndex) f->index_offset = here;
    // The first NOTE wins, whereas a later INDEX replaces an earlier one. Zero can mean none
    // because these records lie behind the BOF.
    if (id == kRecNote && f->notes_offset == 0) f->notes_offset = here;
    if (!wanted(id)) continue;
    if (length < min_body(id)) {
      // These four are passed over when too short; another short record fails the whole sheet.
      if (id == kRecMulRk || id == kRecColInfo || id == kRecPane || id == kRecSelection) continue;
      return kErrUnknown;
    }
    if (code_t rc = biff_read_record(s, here, buffer, 0xFFFF); rc != kOk) return rc;
    const uint8_t* body = buffer + 4;
    calc_operand op{};
    code_t rc = kOk;
    switch (id) {
      case kRecBlank:
        operand_init_empty(&op);
        rc = insert(sink, body, 0, kNoSst, &op);
        break;
      case kRecNumber:
        operand_init_number(&op, read_double(body + 6));
        rc = insert(sink, body, 0, kNoSst, &op);
        break;
      case kRecRk:
        biff_rk_to_operand(biff_u32(body + 6), &op);
        rc = insert(sink, body, 0, kNoSst, &op);
        break;
      case kRecBoolErr:
        // Byte 7 tells what byte 6 is: an error code when nonzero, otherwise a boolean.
        if (body[7] != 0) {
          operand_init_error(&op, body[6]);
        } else {
          operand_init_bool(&op, body[6] != 0);
        }
        rc = insert(sink, body, 0, kNoSst, &op);
        break;
      case kRecLabel: {
        uint32_t n = biff_u16(body + 6);
        char16_t* text = static_cast<char16_t*>(std::malloc((size_t(n) + 1) * sizeof(char16_t)));
        if (text == nullptr) return kErrMemory;
        uint32_t size = 0;
        // n is the stated character count and length - 8 the bytes present, which cannot wrap
        // because min_body demands 8.
        biff_string_read_counted(body + 8, length - 8, n, text, &size);
        operand_init_text(&op, text);
        rc = insert(sink, body, kCellFlagOwnText, kNoSst, &op);
        break;
      }
      case kRecLabelSst: {
        uint32_t index = biff_u32(body + 6);
        char16_t* text = nullptr;
        int rich = 0;
        if ((rc = sink->shared_string(sink->context, index, &text, &rich)) != kOk) return rc;
        operand_init_text(&op, text);
        // The text goes to the sink with the operand, and the index goes along so the cell stays
        // tied to its shared string.
        rc = insert(sink, body, rich ? kCellFlagRichShared : 0, index, &op);
        break;
      }
      case kRecMulRk: {
        uint32_t row = biff_u16(body), first = biff_u16(body + 2), last = biff_u16(body + length - 2);
        // Six bytes go to the row and both columns, and an entry takes six: a length of 18 holds
        // two. The loop stops at the last column or the last entry present, whichever comes first.
        uint32_t fit = (length - 6) / 6;  // entries the body holds
        for (uint32_t c = first, i = 0; c <= last && i < fit && rc == kOk; c++, i++) {
          const uint8_t* e = body + 4 + 6 * i;
          biff_rk_to_operand(biff_u32(e + 2), &op);
          rc = sink->insert_cell(sink->context, uint16_t(row), uint16_t(c), biff_u16(e), 0, kNoSst, &op);
        }
        break;
      }
      case kRecMulBlank: {
        // min_body lets this record through, so the check here keeps length - 6 from wrapping. A
        // length of 12 gives three cells; the stored last column is not used.
        if (length < 8) break;
        uint32_t row = biff_u16(body), first = biff_u16(body + 2), n = (length - 6) / 2;
        for (uint32_t i = 0; i < n && first + i <= 0xFFFF && rc == kOk; i++) {
          operand_init_empty(&op);
          rc = sink->insert_cell(sink->context, uint16_t(row), uint16_t(first + i), biff_u16(body + 4 + 2 * i), 0,
                                 kNoSst, &op);
        }
        break;
      }
      case kRecFormula:
      case kRecFormulaOld:
      case kRecFormulaBiff4:
        rc = read_formula(env, s, sink, buffer, second, &pos);
        break;
      case kRecWindow2: {
        f->window2_offset = here;
        // Copies the words that are present: a 10-byte body fills the first five, and the others
        // keep their values.
        for (uint32_t i = 0; i < 7 && 2 * i + 2 <= length; i++) f->window[i] = biff_u16(body + 2 * i);
        if (length >= 18) f->window_reserved = biff_u32(body + 14);
        break;
      }
      case kRecColInfo: {
        uint32_t first = biff_u16(body), last = biff_u16(body + 2);
        // A last column of 256 counts as 255, and the loop stops at the table's end for larger
        // ones. Where ranges overlap, the later record wins.
        if (last == 256) last = 255;
        for (uint32_t c = first; c <= last && c < 256; c++)
          f->cols[c] = biff_col_entry{biff_u16(body + 4), biff_u16(body + 6), biff_u16(body + 8), 1};
        break;
      }
      case kRecDefColWidth:
        f->defcolwidth = biff_u16(body);
        // Uses the low byte alone, so the product fits 16 bits: 10 gives 2560. STANDARDWIDTH sets
        // the same field, and the later of the two records wins.
        f->default_col_width = uint16_t(body[0] * 256);
        break;
      case kRecStandardWidth: f->default_col_width = biff_u16(body); break;
      case kRecDefaultRowHeight:
        f->default_row_options = biff_u16(body);
        f->default_row_height = biff_u16(body + 2);
        break;
      case kRecProtect: f->protect = biff_u16(body); break;
      case kRecScenProtect: f->scen_protect = biff_u16(body); break;
      case kRecObjProtect: f->obj_protect = biff_u16(body); break;
      case kRecPane:
        f->pane = biff_pane{biff_u16(body), biff_u16(body + 2), biff_u16(body + 4), biff_u16(body + 6),
                            biff_u16(body + 8)};
        break;
      case kRecSelection:
        if (body[0] <= 3) rc = biff_read_selection(env, &f->selections[body[0]], buffer);
        break;
      case kRecSheetProtection:
        // The option word ends at byte 21; without it the flag that options exist is not set.
        if (length >= 21) {
          f->protection_options = biff_u16(body + 19);
          f->has_protection_options = 1;
        }
        break;
      default:
        break;
    }
    if (rc != kOk) return rc;
  }
}

}  // namespace sheet
