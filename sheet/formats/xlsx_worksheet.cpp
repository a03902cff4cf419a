// The worksheet part: sheet settings, columns, rows, merged ranges and every cell with its
// value, format and formula, read once front to back into the sheet record.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sheet/formats/xlsx_read.h"
#include "sheet/formats/xlsx_xml.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/typed_input.h"

namespace sheet {

namespace {

// Streams one worksheet part into the sheet record behind shrec_dest. xlsx_load_worksheet sets
// defaults, opens the part and gives a Reader to ReadWorksheet, which sends each top-level element
// to its own function; the comments are read afterwards. A cell passes from ReadSheetData to
// ReadCell, which gathers its texts in a CellText, and on to SetOperand, which makes one operand
// of them. The functions share the tokenizer and its current token, so each must leave the token
// where its caller expects it. Shared formulas depend on file order: a member finds its range only
// after its master was read.
bool IsEnd(const DXmlToken* t, const char* name) { return t->kind == xmlKindEndTag && xml_name_is(t, name); }

// Both kinds of opening tag match, so a caller must check for an empty tag before it waits for an
// end tag.
bool IsElement(const DXmlToken* t, const char* name) {
  return (t->kind == xmlKindStartTag || t->kind == xmlKindEmptyTag) && xml_name_is(t, name);
}

bool NameIs(const DXmlAttribute& a, const char* n) {
  return a.nameLength == std::strlen(n) && std::memcmp(a.name, n, a.nameLength) == 0;
}

// A missing attribute reads as false, so the result of FindXmlAttribute can be passed in
// unchecked.
bool Truth(const char* v) { return v != nullptr && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0); }

// Takes zero-based positions. An unset part counts as beyond too, since kUnset is larger than
// either limit.
bool Beyond(uint32_t col, uint32_t row) { return col >= kEngineColumns || row >= kEngineRows; }

// Marks a part of a reference that the text did not give. Ranges are filled with it before
// xlsx_cell_ref_parse, so that what the parser left alone can be told apart.
constexpr uint32_t kUnset = 0xFFFFFFFFu;

// Low byte first, whatever the machine's own order: 0x2B6 is stored as B6 02. Bits above the
// sixteenth are dropped.
void Put16(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}

uint32_t Get16(const uint8_t* at) { return uint32_t(at[0] | (at[1] << 8)); }

// The WINDOW2 bytes of the sheet record: options, top row, left column, grid-line colour.
constexpr uint32_t kWindowOptions = 0, kWindowTop = 2, kWindowLeft = 4, kWindowGrid = 6;

// What one c element holds while it is read.
struct CellText {
  // Set by xlsx_cell_type, but ReadCell may change it to kCellStr when a formula's cached text
  // turns up.
  uint32_t type;
  vstr value;
  bool has_value;
  vstr formula;
  // Stays false for an f element without text, as in a shared member that gives only its si.
  bool has_formula;
  int formula_kind;  // 0 plain, 1 shared, 2 array
  bool has_ref;
  uint32_t ref[4];
  bool has_si;
  // Means something only while has_si is true; 0 is a valid index.
  uint32_t si;
  bytebuf inline_text;
};

// Protection attributes: the option bit each clears when 0, and the two that set when 1.
const struct { const char* name; uint32_t bit; bool set_on_one; } kProtection[] = {
    {"objects", 0x1, false},          {"scenarios", 0x2, false},       {"formatCells", 0x4, false},
    {"formatColumns", 0x8, false},    {"formatRows", 0x10, false},     {"insertColumns", 0x20, false},
    {"insertRows", 0x40, false},      {"insertHyperlinks", 0x80, false}, {"deleteColumns", 0x100, false},
    {"deleteRows", 0x200, false},     {"selectLockedCells", 0x400, true}, {"sort", 0x800, false},
    {"autoFilter", 0x1000, false},    {"pivotTables", 0x2000, false},  {"selectUnlockedCells", 0x4000, true},
};

// The state of one pass over a part. It owns nothing but the si table, which xlsx_load_worksheet
// frees. xlsx_read_sheet_views builds a Reader with no part and with a dest that has only its
// sheet and pane set.
struct Reader {
  xlsx_package* p;
  xlsx_part_rec* part;
  shrec_dest* dest;
  DXmlTokenizer* tok;
  DXmlToken t;
  grow_array si_desc;  // u32 per shared index: its range's place in the list
  void* si_index;
};

code_t Next(Reader* r) { return code_t(r->tok->NextToken(&r->t)); }

// Must be called while the token is still on the element's opening tag. An empty tag has no
// content or end tag to run to, so nothing is read for it.
code_t Pass(Reader* r) { return r->t.kind == xmlKindStartTag ? xml_skip_element(r->tok, nullptr, nullptr) : kOk; }

// A parsed single-cell reference; false when the text is none.
bool CellRef(const char* text, uint32_t* col, uint32_t* row, bool* range) {
  uint32_t ref[4] = {kUnset, kUnset, kUnset, kUnset};
  xlsx_cell_ref_parse(text, ref);
  // The parser reports no error here; a first row still unset is the sign that the text was no
  // reference.
  if (ref[kRefFirstRow] == kUnset) return false;
  *col = ref[kRefFirstCol];
  *row = ref[kRefFirstRow];
  // Callers that pass null for range accept "A1:B2" as well and use its first cell.
  if (range != nullptr) *range = ref[kRefLastCol] != ref[kRefFirstCol] || ref[kRefLastRow] != ref[kRefFirstRow];
  return true;
}

code_t ReadSheetFormat(Reader* r) {
  // atoi drops the fraction: "8.43" gives 8.
  if (const char* v = FindXmlAttribute(&r->t, "defaultColWidth")) *r->dest->default_col_width = uint32_t(std::atoi(v));
  if (const char* v = FindXmlAttribute(&r->t, "defaultRowHeight")) {
    // Points become twips, 20 to the point: "12.75" gives 255. A height outside 0 to 65535 leaves
    // the default that xlsx_load_worksheet set.
    double h = std::atof(v) * 20;
    if (h >= 0 && h < 65536) *r->dest->default_row_height = uint32_t(std::lround(h));
  }
  return kOk;
}

void ReadProtection(Reader* r) {
  sheet_rec* s = r->dest->sheet;
  // The starting bits stand for attributes that are left out: of the bits in kProtection, only
  // 0x400 and 0x4000, the two that set on one, are clear. formatCells="0" clears 0x4 and gives
  // 0x3BFB.
  s->protection_options = 0x3BFF;
  for (uint32_t i = 0; i < r->t.attributeCount; ++i) {
    const DXmlAttribute& a = r->t.attributes[i];
    if (NameIs(a, "sheet")) s->protected_flag = Truth(a.value) ? 1 : 0;
    for (const auto& e : kProtection) {
      if (!NameIs(a, e.name)) continue;
      bool one = Truth(a.value);
      // Tested apart from one, so that a word which is neither true nor false leaves its bit as it
      // was.
      bool zero = std::strcmp(a.value, "0") == 0 || std::strcmp(a.value, "false") == 0;
      if (e.set_on_one && one) s->protection_options |= e.bit;
      if (!e.set_on_one && zero) s->protection_options &= ~e.bit;
    }
  }
}

code_t ReadDimension(Reader* r) {
  const char* ref = FindXmlAttribute(&r->t, "ref");
  if (ref == nullptr) return kOk;
  uint32_t range[4] = {kUnset, kUnset, kUnset, kUnset};
  xlsx_cell_ref_parse(ref, range);
  // A reference that is missing or incomplete leaves the dimension as it was; ReadSheetData still
  // widens it cell by cell.
  if (range[kRefFirstRow] == kUnset || range[kRefLastRow] == kUnset || range[kRefLastCol] == kUnset) return kOk;
  // The used range is a hint: one past the engine's sheet is cut to it (its cells are checked
  // one by one).
  uint32_t c1 = range[kRefFirstCol], c2 = range[kRefLastCol], r1 = range[kRefFirstRow], r2 = range[kRefLastRow];
  // Each corner is cut on its own and ordered afterwards, because the reference may name its
  // corners in either order, as "D9:A1" does. The result is stored as left, top, right, bottom.
  c1 = c1 < kEngineColumns ? c1 : kEngineColumns - 1;
  c2 = c2 < kEngineColumns ? c2 : kEngineColumns - 1;
  r1 = r1 < kEngineRows ? r1 : kEngineRows - 1;
  r2 = r2 < kEngineRows ? r2 : kEngineRows - 1;
  *r->dest->dimension[0] = c1 < c2 ? c1 : c2;
  *r->dest->dimension[1] = r1 < r2 ? r1 : r2;
  *r->dest->dimension[2] = c1 < c2 ? c2 : c1;
  *r->dest->dimension[3] = r1 < r2 ? r2 : r1;
  return kOk;
}

code_t ReadMerges(Reader* r) {
  // An empty element has no end tag, and the loop below would read on through the rest of the part
  // in search of one.
  if (r->t.kind == xmlKindEmptyTag) return kOk;
  for (;;) {
    code_t rc = Next(r);
    if (rc != kOk) return rc;
    if (IsEnd(&r->t, "mergeCells")) return kOk;
    if (IsElement(&r->t, "mergeCell")) {
      const char* ref = FindXmlAttribute(&r->t, "ref");
      uint32_t range[4] = {kUnset, kUnset, kUnset, kUnset};
      if (ref != nullptr) xlsx_cell_ref_parse(ref, range);
      if (range[kRefFirstRow] != kUnset && range[kRefLastRow] != kUnset && range[kRefLastCol] != kUnset) {
        // A merge that leaves the engine's sheet ends the load, unlike the dimension, which is cut
        // to fit.
        if (Beyond(range[kRefFirstCol], range[kRefFirstRow]) || Beyond(range[kRefLastCol], range[kRefLastRow]))
          return kSheetErrPackageLimits;
        merged_range m{range[kRefFirstRow], range[kRefFirstCol], range[kRefLastRow], range[kRefLastCol]};
        rc = chunk_array_push_growing(r->dest->merged, &m);
        if (rc != kOk) return rc;
      }
    }
    // Runs for mergeCell as well as for unknown elements, so one written with a separate end tag
    // is passed over whole.
    rc = Pass(r);
    if (rc != kOk) return rc;
  }
}

code_t ReadCols(Reader* r) {
  if (r->t.kind == xmlKindEmptyTag) return kOk;
  for (;;) {
    code_t rc = Next(r);
    if (rc != kOk) return rc;
    if (IsEnd(&r->t, "cols")) return kOk;
    if (IsElement(&r->t, "col")) {
      const char* min = FindXmlAttribute(&r->t, "min");
      const char* max = FindXmlAttribute(&r->t, "max");
      const char* width = FindXmlAttribute(&r->t, "width");
      const char* style = FindXmlAttribute(&r->t, "style");
      // The file counts columns from 1. A missing min becomes the first column; a missing max
      // leaves last at -1, so the element gives no entry.
      int first = min != nullptr ? std::atoi(min) - 1 : -1;
      int last = max != nullptr ? std::atoi(max) - 1 : -1;
      // Ranges run to column 16384 in many files: the engine's columns end at 255.
      if (first < 0) first = 0;
      // min="3" max="16384" becomes 2 to 255 here.
      if (last > int(kEngineColumns) - 1) last = int(kEngineColumns) - 1;
      // A range that lies wholly past the engine's columns has first above last by now and is
      // dropped.
      if (first <= last) {
        // A width shows whether or not customWidth marks it as the user's (fitted widths
        // come without it).
        col_info c{uint32_t(first), uint32_t(last), width != nullptr ? std::atof(width) : 0,
                   style != nullptr ? uint32_t(std::atoi(style)) : 0,
                   uint8_t(FindXmlAttribute(&r->t, "customWidth") != nullptr || width != nullptr ? 1 : 0),
                   uint8_t(Truth(FindXmlAttribute(&r->t, "hidden")) ? 1 : 0)};
        rc = chunk_array_push(r->dest->columns, &c);
        if (rc != kOk) return rc;
      }
    }
    rc = Pass(r);
    if (rc != kOk) return rc;
  }
}

// The position part of a selection or active cell, cut to the engine's sheet.
void ZeroBeyond(uint32_t* col, uint32_t* row) {
  // Out of range means 0, not the last valid position, and each part is judged alone: a column too
  // far right becomes the first while a good row is kept. An unset part becomes 0 too.
  if (*col >= kEngineColumns) *col = 0;
  if (*row >= kEngineRows) *row = 0;
}

// Fills the five pane slots: columns split off, rows split off, top row, left column and active
// pane. They are kept only if the frozen bit 0x8 ends up set in the window options.
code_t ReadPane(Reader* r, sheet_rec* s) {
  uint16_t* pane = r->dest->pane;
  bool frozen = false;
  for (uint32_t i = 0; i < r->t.attributeCount; ++i) {
    const DXmlAttribute& a = r->t.attributes[i];
    if (NameIs(a, "xSplit")) {
      pane[0] = uint16_t(std::atoi(a.value));
    } else if (NameIs(a, "ySplit")) {
      pane[1] = uint16_t(std::atoi(a.value));
    } else if (NameIs(a, "topLeftCell")) {
      uint32_t col = 0, row = 0;
      if (CellRef(a.value, &col, &row, nullptr)) {
        // A pane that scrolls to a cell outside the sheet ends the load, whereas a selection or
        // view position out there is moved to 0.
        if (Beyond(col, row)) return kSheetErrPackageLimits;
        pane[2] = uint16_t(row);
        pane[3] = uint16_t(col);
      }
    } else if (NameIs(a, "activePane")) {
      // The fourth pane, 3, also takes any word not listed here.
      pane[4] = std::strcmp(a.value, "topLeft") == 0 ? 0 : std::strcmp(a.value, "topRight") == 0 ? 1
                : std::strcmp(a.value, "bottomLeft") == 0 ? 2 : 3;
    } else if (NameIs(a, "state")) {
      // A split that is not frozen needs no further attributes, as the slots are zeroed below
      // unless 0x8 was already set.
      if (std::strcmp(a.value, "frozen") != 0 && std::strcmp(a.value, "frozenSplit") != 0) break;
      frozen = true;
    }
  }
  // Read back from the record and not started from zero, so that bits such as 0x200 for the
  // selected tab survive.
  uint32_t options = Get16(s->window + kWindowOptions);
  if (frozen) options |= 0x8;
  Put16(s->window + kWindowOptions, options);
  // Clears what the loop stored before it met the state, since attributes may come in any order.
  if (!(options & 0x8)) std::memset(pane, 0, 5 * sizeof(uint16_t));
  return kOk;
}

void ReadSelection(Reader* r, sheet_rec* s) {
  uint32_t range[4] = {kUnset, kUnset, kUnset, kUnset};
  uint32_t active_col = kUnset, active_row = kUnset;
  for (uint32_t i = 0; i < r->t.attributeCount; ++i) {
    const DXmlAttribute& a = r->t.attributes[i];
    if (NameIs(a, "activeCell")) {
      uint32_t col, row;
      if (CellRef(a.value, &col, &row, nullptr)) active_col = col, active_row = row;
    } else if (NameIs(a, "sqref") || NameIs(a, "selection")) {
      xlsx_cell_ref_parse(a.value, range);
    }
  }
  // With neither attribute usable, the record's selection is left untouched.
  if (range[kRefFirstRow] == kUnset && active_row == kUnset) return;
  if (range[kRefFirstRow] == kUnset || range[kRefLastRow] == kUnset || range[kRefLastCol] == kUnset) {
    // An activeCell alone selects that cell: "C5" gives the range C5 to C5. The next test does the
    // reverse and takes the range's first corner as the active cell.
    range[kRefFirstCol] = range[kRefLastCol] = active_col;
    range[kRefFirstRow] = range[kRefLastRow] = active_row;
  }
  if (active_row == kUnset) active_col = range[kRefFirstCol], active_row = range[kRefFirstRow];
  ZeroBeyond(&range[kRefFirstCol], &range[kRefFirstRow]);
  ZeroBeyond(&range[kRefLastCol], &range[kRefLastRow]);
  ZeroBeyond(&active_col, &active_row);
  shrec_set_selection(s, range[kRefFirstCol], range[kRefFirstRow], range[kRefLastCol], range[kRefLastRow]);
  // Row comes first in active_cell, whereas shrec_set_selection takes the column first.
  s->active_cell[0] = active_row;
  s->active_cell[1] = active_col;
}

}  // namespace

// Takes the first sheetView; any others are passed over by the final xml_leave_path, which moves
// on to the end of sheetViews. The caller gets its token back at that point.
code_t xlsx_read_sheet_views(xlsx_package* p, DXmlTokenizer* tok, DXmlToken* t, sheet_rec* s) {
  code_t rc = xml_find_path(p, tok, t, nullptr, "sheetView");
  if (rc != kOk) return rc;
  uint32_t options = Get16(s->window + kWindowOptions);
  for (uint32_t i = 0; i < t->attributeCount; ++i) {
    const DXmlAttribute& a = t->attributes[i];
    // Any value but "0" and "false" counts as selected.
    if (NameIs(a, "tabSelected") && std::strcmp(a.value, "0") != 0 && std::strcmp(a.value, "false") != 0) {
      options |= 0x200;
    } else if (NameIs(a, "gridColor")) {
      Put16(s->window + kWindowGrid, uint32_t(std::atoi(a.value)));
    } else if (NameIs(a, "topLeftCell")) {
      uint32_t col = 0, row = 0;
      if (CellRef(a.value, &col, &row, nullptr)) {
        ZeroBeyond(&col, &row);
        Put16(s->window + kWindowLeft, col);
        Put16(s->window + kWindowTop, row);
      }
    }
  }
  // Must be stored before the children are read: ReadPane reads these bytes back, adds the frozen
  // bit and writes them again. A later store of this local value would lose that bit.
  Put16(s->window + kWindowOptions, options);
  if (t->kind == xmlKindStartTag) {
    // ReadSelection and ReadPane work on a Reader, so one is built around the caller's token; the
    // token is copied back when the loop ends.
    Reader r{p, nullptr, nullptr, tok, *t, {4, 0, 0}, nullptr};
    shrec_dest dest{};
    dest.pane = s->pane;
    dest.sheet = s;
    r.dest = &dest;
    for (;;) {
      rc = Next(&r);
      if (rc != kOk) return rc;
      if (IsEnd(&r.t, "sheetView")) break;
      if (IsElement(&r.t, "selection")) {
        ReadSelection(&r, s);
      } else if (IsElement(&r.t, "pane")) {
        rc = ReadPane(&r, s);
        if (rc != kOk) return rc;
      }
      rc = Pass(&r);
      if (rc != kOk) return rc;
    }
    *t = r.t;
  }
  return xml_leave_path(p, tok, t, "sheetViews");
}

code_t xlsx_read_row(const DXmlToken* t, row_info* row) {
  // The bits are 1 for hidden, 2 for a customHeight attribute and 4 for an ht attribute.
  row->flags = 0;
  row->height = 0;
  if (t->attributeCount == 0) return kErrUnknown;
  bool has_r = false;
  for (uint32_t i = 0; i < t->attributeCount; ++i) {
    const DXmlAttribute& a = t->attributes[i];
    if (NameIs(a, "r")) {
      // The file counts rows from 1, the record from 0.
      row->row = uint32_t(std::atoi(a.value) - 1);
      has_r = true;
    } else if (NameIs(a, "ht")) {
      // Points to twips, to the nearest ("18.15" is 363, not 362.99...).
      double h = std::atof(a.value) * 20;
      // A height out of range becomes 0, but flag 4 is set all the same to show that ht was there.
      row->height = h > 0 && h < 65536 ? uint32_t(std::lround(h)) : 0;
      row->flags |= 4;
    } else if (NameIs(a, "customHeight")) {
      row->flags |= 2;
    } else if (NameIs(a, "hidden")) {
      if (Truth(a.value)) row->flags |= 1;
    }
  }
  // The other fields are filled even when r is missing. ReadSheetData relies on that: it replaces
  // the row number and keeps the rest.
  return has_r ? kOk : kErrUnknown;
}

code_t xlsx_cell_type(const DXmlToken* t, uint32_t* type) {
  // A c element without content holds at most a style, so its t attribute is not looked at.
  if (t->kind == xmlKindEmptyTag) {
    *type = kCellEmpty;
    return kOk;
  }
  // t is optional, and a cell without it holds a number. A word not listed below ends the load.
  const char* v = FindXmlAttribute(t, "t");
  if (v == nullptr || std::strcmp(v, "n") == 0) *type = kCellNumber;
  else if (std::strcmp(v, "b") == 0) *type = kCellBool;
  else if (std::strcmp(v, "e") == 0) *type = kCellError;
  else if (std::strcmp(v, "str") == 0) *type = kCellStr;
  else if (std::strcmp(v, "s") == 0) *type = kCellShared;
  else if (std::strcmp(v, "inlineStr") == 0) *type = kCellInline;
  else return kErrUnknown;
  return kOk;
}

namespace {

// The three texts joined in a new string (null when it cannot be had).
wchar* Join(const wchar* a, const wchar* b, const wchar* c) {
  uint32_t na = wstr_len(a), nb = wstr_len(b), nc = wstr_len(c);
  // The sum is made in size_t, so three long texts cannot wrap a 32-bit count.
  wchar* out = static_cast<wchar*>(std::malloc((size_t(na) + nb + nc + 1) * sizeof(wchar)));
  if (out == nullptr) return nullptr;
  std::memcpy(out, a, na * sizeof(wchar));
  std::memcpy(out + na, b, nb * sizeof(wchar));
  std::memcpy(out + na + nb, c, nc * sizeof(wchar));
  out[na + nb + nc] = 0;
  return out;
}

// A text through typed input at the cell: a constant (or, with formulas allowed, a formula).
code_t ParseInput(Reader* r, uint32_t col, uint32_t row, const wchar* text, bool formulas, value_input* in) {
  input_builders builders{};
  builders.no_formulas = formulas ? 0 : 1;
  // On success the caller owns what in holds, its format string included. The two builder buffers
  // are scratch and are freed here whatever the outcome.
  code_t rc = value_parse_input(r->dest->sheet, col, row, nullptr, text, wstr_len(text), nullptr, in, &builders);
  wstrbuf_free(&builders.copy);
  wstrbuf_free(&builders.format);
  return rc;
}

// The cached result of a formula cell from its v text.
code_t CachedValue(Reader* r, uint32_t type, uint32_t col, uint32_t row, const wchar* text, calc_value* out,
                   uint8_t* flags) {
  std::memset(out, 0, sizeof *out);
  out->kind = kValueEmpty;
  // A formula whose result is the empty string still caches a text; for the other types no v text
  // means no cached value.
  if (text == nullptr || text[0] == 0) {
    if (type == kCellStr) {
      out->kind = kValueText;
      out->u.text = wstr_dup(u"");
      if (out->u.text == nullptr) return kErrMemory;
    }
    return kOk;
  }
  if (type == kCellBool) {
    out->kind = kValueBool;
    // Everything but "0" is true, so this is looser than the constant cell in SetOperand, which
    // takes just "0" and "1".
    out->u.flag = wstr_cmp(text, u"0") == 0 ? 0 : 1;
    return kOk;
  }
  if (type == kCellStr) {
    out->kind = kValueText;
    out->u.text = wstr_dup(text);
    return out->u.text != nullptr ? kOk : kErrMemory;
  }
  value_input in;
  // Numbers and error words such as "#N/A" are left to typed input. Formulas are switched off,
  // because a cached result must be a constant.
  code_t rc = ParseInput(r, col, row, text, false, &in);
  if (rc != kOk) return rc;
  std::free(in.format);
  if (in.content.kind != kOperandConstant) {
    operand_free(&in.content);
    return kErrNotImplemented;
  }
  if (in.flags & kInputForcedText) *flags |= kCellRich;
  *out = in.content.u.value;
  return kOk;
}

// The formula range a master cell's f element makes.
code_t AddRange(Reader* r, CellText* c, uint32_t col, uint32_t row) {
  formula_range fr{};
  fr.flags = c->formula_kind == 2 ? 1 : 0;
  uint32_t r1 = c->ref[kRefFirstRow], r2 = c->ref[kRefLastRow], c1 = c->ref[kRefFirstCol], c2 = c->ref[kRefLastCol];
  // Without a complete ref the range is the master's own cell.
  if (r1 == kUnset || r2 == kUnset || c2 == kUnset) r1 = r2 = row, c1 = c2 = col;
  fr.first_row = r1 < r2 ? r1 : r2;
  fr.last_row = r1 < r2 ? r2 : r1;
  fr.first_col = c1 < c2 ? c1 : c2;
  fr.last_col = c1 < c2 ? c2 : c1;
  // The corners are in order by now, so testing the last one covers the first as well.
  if (Beyond(fr.last_col, fr.last_row)) return kSheetErrPackageLimits;
  fr.master_row = row;
  fr.master_col = col;
  const wchar* text = c->has_formula ? vstr_wide(&c->formula) : u"";
  while (*text == u' ') ++text;
  parse_report report{};
  code_t rc = formula_parse_text(text, nullptr, r->dest->sheet, col, row, &report, &fr.master);
  if (rc != kOk) return rc;
  if (report.kind != 0) {
    // Held as text: "=" and the text, or "{=" text "}" for an array.
    formula_free(&fr.master, 1);
    // Reset after the free, so that the text form starts without the released nodes.
    fr.master = formula{};
    fr.master.flags = uint16_t(kFormulaText | (c->formula_kind == 2 ? kFormulaArrayMember : kFormulaSharedMember));
    fr.master.text = Join(c->formula_kind == 2 ? u"{=" : u"=", text, c->formula_kind == 2 ? u"}" : u"");
    if (fr.master.text == nullptr) return kErrMemory;
  }
  chunk_array* list = c->formula_kind == 2 ? r->dest->array_formulas : r->dest->shared_formulas;
  rc = chunk_array_push(list, &fr);
  if (rc != kOk) {
    // The master is either parsed nodes or a plain text, and each form has its own way to be
    // freed.
    if (formula_is_parsed(&fr.master)) formula_free(&fr.master, 1);
    else std::free(fr.master.text);
  }
  return rc;
}

// A formula text moved by (rows, columns): relative A1 references shift, "$" parts, texts in
// quotes and names stay; a reference moved off the sheet becomes #REF!. This gives the members
// of a shared formula the parser refuses their own text (the master's is written at its cell).
wchar* ShiftFormulaText(const wchar* text, int32_t rows, int32_t cols) {
  uint32_t n = wstr_len(text);
  // Each reference grows by at most "#REF!" less its own two characters, or by its digits.
  size_t room = size_t(n) * 3 + 16;
  wchar* out = static_cast<wchar*>(std::malloc(room * sizeof(wchar)));
  if (out == nullptr) return nullptr;
  auto letter = [](wchar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
  auto digit = [](wchar c) { return c >= u'0' && c <= u'9'; };
  auto word = [&](wchar c) { return letter(c) || digit(c) || c == u'_' || c == u'.'; };
  size_t k = 0;
  for (uint32_t i = 0; i < n;) {
    wchar c = text[i];
    if (c == u'"' || c == u'\'') {
      // A quoted text or sheet name is copied whole (a doubled quote stays inside).
      out[k++] = text[i++];
      while (i < n) {
        out[k++] = text[i];
        if (text[i++] == c) {
          if (i < n && text[i] == c) out[k++] = text[i++];
          else break;
        }
      }
      continue;
    }
    // A reference can start only where the character before is no part of a word, so the A1 inside
    // "DATA1" is not taken for one.
    bool start = (letter(c) || c == u'$') && (i == 0 || !word(text[i - 1]));
    if (start) {
      uint32_t j = i;
      bool col_abs = text[j] == u'$';
      if (col_abs) ++j;
      uint32_t letters = j;
      uint32_t col = 0;
      while (j < n && letter(text[j]) && j - letters < 3) col = col * 26 + uint32_t((text[j++] | 0x20) - u'a' + 1);
      bool row_abs = j < n && text[j] == u'$';
      uint32_t digits = row_abs ? j + 1 : j;
      uint32_t row = 0, d = digits;
      while (d < n && digit(text[d]) && d - digits < 7) row = row * 10 + uint32_t(text[d++] - u'0');
      // A following word character or bracket rules a reference out: "LOG10(" scans as column LOG,
      // row 10, but is a function. "RATE1" fails earlier, because after three letters comes an E
      // and not a digit.
      bool ref = j > letters && d > digits && row > 0 && (d == n || (!word(text[d]) && text[d] != u'('));
      if (ref) {
        // Moved by 2 rows and 1 column, "A1" becomes "B3" and "B$3" becomes "C$3". The limits
        // tested next are the file format's, not the engine's smaller sheet.
        int64_t c2 = int64_t(col) - 1 + (col_abs ? 0 : cols), r2 = int64_t(row) - 1 + (row_abs ? 0 : rows);
        if (c2 < 0 || c2 >= int64_t(kXlsxColumns) || r2 < 0 || r2 >= int64_t(kXlsxRows)) {
          for (const wchar* e = u"#REF!"; *e != 0; ++e) out[k++] = *e;
        } else {
          if (col_abs) out[k++] = u'$';
          wchar letters_out[4];
          int m = 0;
          // Letters come out last first, and there is no zero digit, hence the v - 1. Column 28
          // gives B, then v = 27 / 26 = 1 gives A; written backwards that is "AB".
          for (int64_t v = c2 + 1; v > 0; v = (v - 1) / 26) letters_out[m++] = wchar(u'A' + (v - 1) % 26);
          while (m > 0) out[k++] = letters_out[--m];
          if (row_abs) out[k++] = u'$';
          char number[12];
          int len = std::snprintf(number, sizeof number, "%lld", static_cast<long long>(r2 + 1));
          for (int q = 0; q < len; ++q) out[k++] = wchar(number[q]);
        }
        // Continues after the row digits, so the old reference is not copied as well.
        i = d;
        continue;
      }
      // A name or function: copied to its end.
      while (i < n && word(text[i])) out[k++] = text[i++];
      continue;
    }
    out[k++] = text[i++];
  }
  out[k] = 0;
  return out;
}

// The shared-formula range whose master gave index si.
formula_range* SharedRange(Reader* r, uint32_t si) {
  // Two ways to be unknown: an index past the table, or a gap in it. A gap holds kUnset, which
  // fails the test against the list's count below.
  if (si >= r->si_desc.count) return nullptr;
  uint32_t at = static_cast<uint32_t*>(r->si_index)[si];
  return at < r->dest->shared_formulas->count
             ? static_cast<formula_range*>(chunk_array_at(r->dest->shared_formulas, at))
             : nullptr;
}

// Remembers that index si names the last range of the shared-formula list.
code_t NoteShared(Reader* r, uint32_t si) {
  // An index far past any sheet's formulas is damage, not a table to build.
  if (si >= (1u << 20)) return kErrUnknown;
  const uint32_t unset = kUnset;
  // Indexes may arrive with gaps: si 3 after si 0 fills places 1 and 2 with kUnset.
  while (r->si_desc.count <= si) {
    code_t rc = grow_array_push(&r->si_desc, &r->si_index, &unset);
    if (rc != kOk) return rc;
  }
  // Must follow AddRange directly, since it takes whichever range was pushed last. An index given
  // twice points to the later range.
  static_cast<uint32_t*>(r->si_index)[si] = r->dest->shared_formulas->count - 1;
  return kOk;
}

// The cell's operand from what its children gave.
code_t SetOperand(Reader* r, CellText* c, cell_rec* rec, bool* registered) {
  // Sets registered when the cell must go on the calc list: its formula is held as text, or it
  // calls something unimplemented.
  const uint32_t col = rec->col, row = rec->row;
  const wchar* value = c->has_value ? vstr_wide(&c->value) : u"";
  if (c->type == kCellEmpty) {
    operand_init_empty(&rec->content);
    return kOk;
  }
  if (c->has_formula || c->has_si) {
    calc_value cached{};
    // A ref marks the master. A cell with si but no ref is a member and takes its formula from the
    // range.
    if (c->has_si && c->formula_kind == 1 && !c->has_ref) {
      formula_range* fr = SharedRange(r, c->si);
      // The master has to come earlier in the file; a member ahead of it ends the load.
      if (fr == nullptr) return kErrUnknown;
      code_t rc = CachedValue(r, c->type, col, row, value, &cached, &rec->flags);
      if (rc != kOk) return rc;
      // The master is held as text, so the member needs a text of its own: a master "=A1*2" gives
      // "=A3*2" two rows below.
      if (!formula_is_parsed(&fr->master)) {
        wchar* moved = ShiftFormulaText(fr->master.text, int32_t(row) - int32_t(fr->master_row),
                                        int32_t(col) - int32_t(fr->master_col));
        wchar* kept = moved != nullptr ? operand_init_formula_text(&rec->content, &cached, moved, fr->master.flags)
                                       : nullptr;
        // Freed whether or not the operand was made, so the operand keeps a text of its own.
        std::free(moved);
        if (kept == nullptr) {
          value_free(&cached);
          return kErrMemory;
        }
        *registered = true;
        return kOk;
      }
      formula use{};
      // The member holds a single node made from the range, and nothing is parsed for it again.
      use.count = 1;
      use.nodes = formula_node_new_shared(fr);
      if (use.nodes == nullptr) {
        value_free(&cached);
        return kErrMemory;
      }
      operand_init_formula(&rec->content, &use, &cached);
      *registered = formula_calls_unimplemented(&fr->master, formula_root(&fr->master));
      return kOk;
    }
    // A plain formula (or a master of a range, whose own cell holds its formula too).
    const wchar* text = c->has_formula ? vstr_wide(&c->formula) : u"";
    while (*text == u' ') ++text;
    // The file writes formulas without the equals sign, but typed input needs it to see a formula.
    wchar* joined = Join(u"=", text, u"");
    if (joined == nullptr) return kErrMemory;
    value_input in;
    code_t rc = ParseInput(r, col, row, joined, true, &in);
    if (rc != kOk) {
      std::free(joined);
      return rc;
    }
    std::free(in.format);
    // A formula the parser refuses does not fail the load: the cell keeps the text and its cached
    // result.
    if (in.report.kind != 0 || in.content.kind != kOperandFormula) {
      operand_free(&in.content);
      rc = CachedValue(r, c->type, col, row, value, &cached, &rec->flags);
      if (rc == kOk && operand_init_formula_text(&rec->content, &cached, joined, kFormulaText) == nullptr) {
        value_free(&cached);
        rc = kErrMemory;
      }
      std::free(joined);
      *registered = true;
      return rc;
    }
    std::free(joined);
    rc = CachedValue(r, c->type, col, row, value, &cached, &rec->flags);
    if (rc != kOk) {
      operand_free(&in.content);
      return rc;
    }
    // Filled in only now that the cached value is in hand: ReadSheetData does not free the content
    // when ReadCell fails, so a half-built operand must not be left in rec.
    rec->content = in.content;
    rec->content.u.formula.cached = cached;
    const formula& f = rec->content.u.formula.f;
    *registered = formula_calls_unimplemented(&f, formula_root(&f));
    if (in.flags & kInputForcedText) rec->flags |= kCellRich;
    return kOk;
  }
  switch (c->type) {
    case kCellShared: {
      const wchar* text = nullptr;
      uint32_t index = c->has_value ? cstr_to_long(vstr_narrow(&c->value), 10) : kUnset;
      code_t rc = r->dest->shared_string(r->dest->document, index, &text);
      if (rc != kOk) return rc;
      // The operand gets the pointer that shared_string gave; no copy is made here.
      operand_init_text(&rec->content, const_cast<wchar*>(text));
      // A string that reads as a number, such as "123", gets the same flag as forced text.
      if (wstr_is_number(text, 0)) rec->flags |= kCellRich;
      return kOk;
    }
    case kCellInline: {
      wchar* text = wstr_from_utf8_dup(c->inline_text.data != nullptr ? reinterpret_cast<char*>(c->inline_text.data) : "");
      if (text == nullptr) return kErrMemory;
      // 32767 is the longest text a cell holds. The cut is made in place, after conversion, so it
      // counts wide units and not UTF-8 bytes.
      if (wstr_len(text) > 32767) text[32767] = 0;
      operand_init_text(&rec->content, text);
      return kOk;
    }
    case kCellStr: {
      wchar* text = wstr_dup(value);
      if (text == nullptr) return kErrMemory;
      operand_init_text(&rec->content, text);
      return kOk;
    }
    case kCellNumber: {
      int32_t i = 0;
      const wchar* end = nullptr;
      // Whole numbers are tried first and stored as integers. The text must be used up, apart from
      // trailing spaces, so "12.5" falls through to the double below.
      if (value[0] != 0 && wstr_to_int(value, &end, &i) == kOk && end != nullptr) {
        while (*end == u' ') ++end;
        if (*end == 0) {
          operand_init_int(&rec->content, i);
          return kOk;
        }
      }
      double d = 0;
      // Cleared so that a position left by the integer attempt cannot pass for one from this call.
      end = nullptr;
      if (value[0] != 0 && wstr_to_double(value, &end, &d, 0) == kOk && end != nullptr) {
        while (*end == u' ') ++end;
        if (*end == 0) {
          operand_init_number(&rec->content, d);
          return kOk;
        }
      }
      break;
    }
    case kCellBool:
      if (wstr_cmp(value, u"1") == 0 || wstr_cmp(value, u"0") == 0) {
        operand_init_bool(&rec->content, value[0] == u'1');
        return kOk;
      }
      break;
    default: break;
  }
  // Reached by error cells and by numbers or booleans that did not read cleanly. No text makes an
  // empty cell; anything else is treated as if typed in.
  if (value[0] == 0) {
    operand_init_empty(&rec->content);
    return kOk;
  }
  value_input in;
  code_t rc = ParseInput(r, col, row, value, true, &in);
  if (rc != kOk) return rc;
  std::free(in.format);
  if (in.report.kind != 0) {
    // A value that reads as a formula the parser refuses stays its text.
    operand_free(&in.content);
    wchar* text = wstr_dup(value);
    if (text == nullptr) return kErrMemory;
    operand_init_text(&rec->content, text);
    return kOk;
  }
  rec->content = in.content;
  if (in.flags & kInputForcedText) rec->flags |= kCellRich;
  return kOk;
}

// The text of an is element (inline string), appended to the cell's buffer.
code_t ReadInline(Reader* r, CellText* c) {
  if (r->t.kind == xmlKindEmptyTag) return kOk;
  int in_t = 0;
  for (;;) {
    code_t rc = Next(r);
    if (rc != kOk) return rc;
    if (IsEnd(&r->t, "is")) break;
    // Text counts only inside t, and the t elements of several runs are joined: "ab" and "cd" give
    // "abcd".
    if (r->t.kind == xmlKindStartTag && xml_name_is(&r->t, "t")) {
      in_t = 1;
    } else if (IsEnd(&r->t, "t")) {
      in_t = 0;
    } else if (r->t.kind == xmlKindText && in_t) {
      // Decoding can only shorten the text, as an entity becomes one character, so the raw length
      // and a terminator are room enough. The length then grows by what was really written.
      rc = bytebuf_reserve(&c->inline_text, r->t.textLength + 1);
      if (rc != kOk) return rc;
      char* at = reinterpret_cast<char*>(c->inline_text.data) + c->inline_text.length;
      xml_decode_text(r->t.text, r->t.textLength, at, 0);
      c->inline_text.length += uint32_t(std::strlen(at));
    } else if (r->t.kind == xmlKindStartTag && !xml_name_is(&r->t, "r")) {
      // Run elements r are entered for the t inside them. Other elements are skipped whole, so
      // that run properties and phonetic text add nothing.
      rc = xml_skip_element(r->tok, nullptr, nullptr);
      if (rc != kOk) return rc;
    }
  }
  // An is element without text still gives a buffer with an empty string.
  if (c->inline_text.data == nullptr) return bytebuf_put_cstr(&c->inline_text, "");
  return kOk;
}

code_t ReadCell(Reader* r, uint32_t next_col, uint32_t row, cell_rec* rec, bool* registered) {
  CellText c{};
  vstr_init(&c.value);
  vstr_init(&c.formula);
  c.ref[0] = c.ref[1] = c.ref[2] = c.ref[3] = kUnset;
  code_t rc = xlsx_cell_type(&r->t, &c.type);
  if (rc != kOk) return rc;
  // The place after the last cell is the default; an r attribute overrides both parts, the row
  // included.
  rec->col = next_col;
  rec->row = row;
  if (const char* ref = FindXmlAttribute(&r->t, "r")) {
    uint32_t col = 0, at_row = 0;
    bool range = false;
    if (!CellRef(ref, &col, &at_row, &range)) return kErrUnknown;
    if (range) return kErrNotImplemented;
    rec->col = col;
    rec->row = at_row;
  }
  uint32_t s = 0;
  // A format index that does not fit 16 bits becomes format 0.
  if (xml_attr_int(&r->t, "s", &s) == kOk) rec->xf = uint16_t(s > 0xFFFF ? 0 : s);
  if (Beyond(rec->col, rec->row)) return kSheetErrPackageLimits;
  if (r->t.kind == xmlKindStartTag) {
    for (;;) {
      rc = Next(r);
      if (rc != kOk) break;
      if (IsEnd(&r->t, "c")) break;
      if (IsElement(&r->t, "f")) {
        c.formula_kind = 0;
        for (uint32_t i = 0; i < r->t.attributeCount; ++i) {
          const DXmlAttribute& a = r->t.attributes[i];
          if (NameIs(a, "t")) {
            c.formula_kind = std::strcmp(a.value, "shared") == 0 ? 1 : std::strcmp(a.value, "array") == 0 ? 2 : 0;
            // Any other kind, "normal" included, is a plain formula. The remaining attributes are
            // not read, and a ref or si seen before t is cleared below.
            if (c.formula_kind == 0) break;
          } else if (NameIs(a, "ref")) {
            c.has_ref = true;
            xlsx_cell_ref_parse(a.value, c.ref);
          } else if (NameIs(a, "si")) {
            c.has_si = true;
            c.si = uint32_t(std::atoi(a.value));
          }
        }
        if (c.formula_kind == 0) c.has_ref = c.has_si = false;
        if (r->t.kind == xmlKindStartTag) {
          rc = Next(r);
          if (rc != kOk) break;
          // An f element may be empty between its tags; then the token is already on the end tag
          // and has_formula stays false.
          if (r->t.kind == xmlKindText) {
            rc = xml_text_to_string(r->t.text, r->t.textLength, &c.formula, 0, 0);
            if (rc != kOk) break;
            c.has_formula = true;
            rc = xml_leave_path(nullptr, r->tok, &r->t, "f");
            if (rc != kOk) break;
          } else if (!IsEnd(&r->t, "f")) {
            rc = xml_leave_path(nullptr, r->tok, &r->t, "f");
            if (rc != kOk) break;
          }
        }
        // This cell is a master. Its range is added before SetOperand runs, and members further on
        // find it through si.
        if (c.has_ref && c.formula_kind != 0) {
          rc = AddRange(r, &c, rec->col, rec->row);
          if (rc != kOk) break;
          // The order matters, as NoteShared records the range AddRange has just pushed. Array
          // ranges go to another list and are not noted.
          if (c.formula_kind == 1 && c.has_si) rc = NoteShared(r, c.si);
          if (rc != kOk) break;
        }
        // An si on an array formula names no shared range, and SetOperand would otherwise take it
        // as the sign of a formula.
        if (c.formula_kind == 2) c.has_si = false;
      } else if (IsElement(&r->t, "v")) {
        // A formula of an inline-string cell caches its text in v, as a str cell does.
        if (c.type == kCellInline) c.type = kCellStr;
        if (r->t.kind == xmlKindEmptyTag) {
          // An empty v is an empty string for a str cell; for other types it is refused.
          if (c.type != kCellStr) {
            rc = kErrNotImplemented;
            break;
          }
          continue;
        }
        rc = Next(r);
        if (rc != kOk) break;
        if (r->t.kind == xmlKindText) {
          rc = xml_text_to_string(r->t.text, r->t.textLength, &c.value, 0, c.type == kCellShared ? 1 : 0);
          if (rc != kOk) break;
          c.has_value = true;
          rc = xml_leave_path(nullptr, r->tok, &r->t, "v");
          if (rc != kOk) break;
        }
      } else if (IsElement(&r->t, "is")) {
        rc = ReadInline(r, &c);
        if (rc != kOk) break;
      } else {
        rc = Pass(r);
        if (rc != kOk) break;
      }
    }
  }
  if (rc == kOk) {
    // A shared-string cell's v is narrow; the other value texts are wide.
    if (c.type == kCellShared && !c.has_value) rc = kErrNotFound;
    else if (c.type == kCellShared && (c.has_formula || c.has_si)) {
      // A formula cell of type s caches a pool index: its cached result is that string.
      const wchar* text = nullptr;
      rc = r->dest->shared_string(r->dest->document, cstr_to_long(vstr_narrow(&c.value), 10), &text);
      if (rc == kOk) rc = vstr_assign_wide(&c.value, text, kVstrWide);
      // The type changes along with the value, so that CachedValue takes the string as it is and
      // does not parse it.
      c.type = kCellStr;
    }
    if (rc == kOk) rc = SetOperand(r, &c, rec, registered);
  }
  // Errors in the loop above break instead of returning, so that the buffers are released on those
  // paths too.
  vstr_clear(&c.value);
  vstr_clear(&c.formula);
  bytebuf_free(&c.inline_text);
  return rc;
}

// The row attributes the model does not hold, as ' name="value"' text for the save (null when
// the row has none): its style and whether it formats the row's empty cells, its outline
// level, collapsed state and borders' thickness. Values are short words or numbers; a longer
// one is left out.
code_t KeptRowAttrs(const DXmlToken* t, char** out) {
  static const char* const kKept[] = {"s", "customFormat", "outlineLevel", "collapsed", "thickTop", "thickBot", "ph"};
  *out = nullptr;
  // Room for all seven at their longest: 52 letters of names, 28 for the space, equals sign and
  // quotes of each, and 56 of values make 136, and the terminator still fits.
  char text[160];
  size_t n = 0;
  for (const char* name : kKept) {
    const char* v = FindXmlAttribute(t, name);
    // The values go back into XML without escaping, so one with a quote or a markup character is
    // left out. The limit of 8 also keeps the buffer from overflowing.
    if (v == nullptr || std::strlen(v) > 8 || std::strpbrk(v, "\"<&") != nullptr) continue;
    int k = std::snprintf(text + n, sizeof text - n, " %s=\"%s\"", name, v);
    if (k > 0) n += size_t(k);
  }
  if (n == 0) return kOk;
  *out = static_cast<char*>(std::malloc(n + 1));
  if (*out == nullptr) return kErrMemory;
  std::memcpy(*out, text, n + 1);
  return kOk;
}

code_t ReadSheetData(Reader* r) {
  if (r->t.kind == xmlKindEmptyTag) return kOk;
  // Zero-based, and it follows the last row read: after r="5", which is row 4 here, a row without
  // r is row 5.
  uint32_t next_row = 0;
  for (;;) {
    code_t rc = Next(r);
    if (rc != kOk) return rc;
    if (IsEnd(&r->t, "sheetData")) return kOk;
    if (!IsElement(&r->t, "row")) {
      rc = Pass(r);
      if (rc != kOk) return rc;
      continue;
    }
    // r is optional: a row without it is the one after the last.
    row_info info{next_row, 0, 0};
    if (r->t.attributeCount > 0) {
      row_info read{next_row, 0, 0};
      // Only the number is replaced; flags and height were read and still count.
      if (xlsx_read_row(&r->t, &read) != kOk) read.row = next_row;
      info = read;
    }
    next_row = info.row + 1;
    // Rows past the engine's last hold nothing it keeps (writers list empty rows to the last
    // row of the format); a cell in one is refused below. A row with attributes only the save
    // keeps gets an entry too, so that the save can tell its rows have not moved.
    char* kept = nullptr;
    if (info.row < kEngineRows && (rc = KeptRowAttrs(&r->t, &kept)) != kOk) return rc;
    if ((info.flags != 0 || kept != nullptr) && info.row < kEngineRows) {
      rc = chunk_array_push(r->dest->rows, &info);
      // Each entry made here also gets a source row, with null attributes if it had none to keep.
      // Without a part, kept is freed below.
      if (rc == kOk && r->part != nullptr) {
        xlsx_source_row source{info.row, kept};
        rc = chunk_array_push(&r->part->source_rows, &source);
        if (rc == kOk) kept = nullptr;  // the list holds it
      }
    }
    // Still set if the list did not take it, so it is freed before the error check.
    std::free(kept);
    if (rc != kOk) return rc;
    // An empty row element has no end tag to wait for.
    if (r->t.kind == xmlKindEmptyTag) continue;
    uint32_t next_col = 0;
    for (;;) {
      rc = Next(r);
      if (rc != kOk) return rc;
      if (IsEnd(&r->t, "row")) break;
      if (!IsElement(&r->t, "c")) {
        rc = Pass(r);
        if (rc != kOk) return rc;
        continue;
      }
      cell_rec rec{};
      bool registered = false;
      rc = ReadCell(r, next_col, info.row, &rec, &registered);
      // rec needs no freeing on this path, since ReadCell leaves no operand in it when it fails.
      if (rc != kOk) return rc;
      next_col = rec.col + 1;
      // Cells are added at the end of the list, in the order of the file.
      rc = cell_list_insert(r->dest->cells, cell_list_count(r->dest->cells), &rec);
      if (rc != kOk) {
        // The list did not take the cell, so its operand still belongs to this function.
        operand_free(&rec.content);
        return rc;
      }
      // The used range covers every cell, also where the source's dimension is missing or short.
      if (*r->dest->dimension[2] < rec.col) *r->dest->dimension[2] = rec.col;
      if (*r->dest->dimension[3] < rec.row) *r->dest->dimension[3] = rec.row;
      if (registered) {
        calc_list_entry e{r->dest->sheet, rec.row, rec.col};
        // A push may move the array, so its address is passed through a local and stored back
        // before the result is checked.
        void* data = *r->dest->calc_list_data;
        rc = grow_array_push(r->dest->calc_list, &data, &e);
        *r->dest->calc_list_data = data;
        if (rc != kOk) return rc;
      }
    }
  }
}

code_t ReadWorksheet(Reader* r);

}  // namespace

code_t xlsx_load_worksheet(void* part, shrec_dest* dest) {
  *dest->default_col_width = 8;
  *dest->default_row_height = 255;
  // 0x8 (frozen) and 0x200 (selected) are both clear in 0xB6, so a sheet is neither until its
  // views say so.
  Put16(dest->sheet->window + kWindowOptions, 0xB6);
  xlsx_part_rec* rec = static_cast<xlsx_part_rec*>(part);
  // A sheet without a part still gets the defaults above and loads as empty.
  if (rec == nullptr || rec->part_name == nullptr) return kOk;
  xlsx_package* p = rec->package;
  xlsx_part_stream stream;
  code_t rc = xlsx_start_part(p, &stream, rec->part_name);
  if (rc != kOk) return rc;
  Reader r{p, rec, dest, p->tokenizer, {}, {4, 0, 0}, nullptr};
  // A part whose root is not worksheet, such as a chart sheet's, counts as an empty sheet and not
  // as an error.
  rc = xml_find_path(p, r.tok, &r.t, nullptr, "/worksheet");
  if (rc == kOk) rc = ReadWorksheet(&r);
  else if (rc == kErrNotFound) rc = kOk;
  // Freed on failure too; the table serves only while members look up their masters.
  grow_array_free(&r.si_desc, &r.si_index);
  // Comments come last, once the worksheet has been read through the package's shared tokenizer.
  if (rc == kOk) rc = xlsx_read_comments(rec, dest->notes);
  return rc;
}

namespace {

code_t ReadWorksheet(Reader* r_) {
  Reader& r = *r_;
  xlsx_package* p = r.p;
  xlsx_part_rec* rec = r.part;
  shrec_dest* dest = r.dest;
  code_t rc = kOk;
  for (;;) {
    rc = Next(&r);
    // Input that ends without the closing tag is accepted, and what was read up to there stays.
    if (rc == xmlResultEndOfInput) return kOk;
    if (rc != kOk) return rc;
    if (IsEnd(&r.t, "worksheet")) return kOk;
    // Text and leftover end tags between the top-level elements are passed over.
    if (r.t.kind != xmlKindStartTag && r.t.kind != xmlKindEmptyTag) continue;
    if (xml_name_is(&r.t, "sheetFormatPr")) {
      rc = ReadSheetFormat(&r);
    } else if (xml_name_is(&r.t, "sheetProtection")) {
      ReadProtection(&r);
    } else if (xml_name_is(&r.t, "sheetViews")) {
      if (r.t.kind == xmlKindStartTag) rc = xlsx_read_sheet_views(p, r.tok, &r.t, dest->sheet);
      if (rc != kOk) return rc;
      continue;
    } else if (xml_name_is(&r.t, "dimension")) {
      rc = ReadDimension(&r);
    } else if (xml_name_is(&r.t, "mergeCells")) {
      rc = ReadMerges(&r);
      // mergeCells, cols and sheetData have read up to their own end tag by now, so nothing is
      // left to skip.
      if (rc == kOk) continue;
    } else if (xml_name_is(&r.t, "cols")) {
      rc = ReadCols(&r);
      if (rc == kOk) continue;
    } else if (xml_name_is(&r.t, "sheetData")) {
      rc = ReadSheetData(&r);
      if (rc == kOk) continue;
    } else if (xml_name_is(&r.t, "drawing")) {
      if (const char* id = FindXmlAttribute(&r.t, "r:id")) {
        // The id is copied because the list outlives the token. xlsx_part_rec_free releases it
        // later.
        char* copy = cstr_dup(id);
        rc = copy != nullptr ? chunk_array_push(&rec->drawing_ids, &copy) : kErrMemory;
        if (rc != kOk) std::free(copy);
      }
    }
    // Elements read for their attributes alone, and those not known here, still have their content
    // ahead; it is skipped so that its children are not taken for top-level elements.
    if (rc == kOk) rc = Pass(&r);
    if (rc != kOk) return rc;
  }
}

}  // namespace

}  // namespace sheet
