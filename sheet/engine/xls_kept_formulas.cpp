// The stored records of the formula cells the decoder refused: such a cell shows its stored
// result and is written back as it was stored, never as a constant.
#include <cstdlib>
#include <cstring>

#include "sheet/engine/xls_book.h"

namespace sheet {

namespace {

uint32_t Packed(uint32_t col, uint32_t row) { return row << 8 | (col & 0xFF); }

uint32_t LowerBound(const biff_sheet* s, uint32_t packed) {
  return biff_packed_lower_bound(s->kept_formulas, s->kept_formula_count, packed);
}

}  // namespace

code_t biff_sheet_keep_formula_record(biff_sheet* s, uint32_t col, uint32_t row, const uint8_t* record,
                                      uint32_t size) {
  uint32_t packed = Packed(col, row);
  // Cells come in row order as a rule: appending is the common case.
  uint32_t n = s->kept_formula_count;
  uint32_t at = n != 0 && s->kept_formulas[n - 1].packed < packed ? n : LowerBound(s, packed);
  if (at == n || s->kept_formulas[at].packed != packed) {
    if (n == s->kept_formula_room) {
      uint32_t room = n < 16 ? 16 : n + n / 2;
      void* grown = std::realloc(s->kept_formulas, size_t(room) * sizeof(biff_kept_formula));
      if (grown == nullptr) return kErrMemory;
      s->kept_formulas = static_cast<biff_kept_formula*>(grown);
      s->kept_formula_room = room;
    }
    std::memmove(s->kept_formulas + at + 1, s->kept_formulas + at, size_t(n - at) * sizeof(biff_kept_formula));
    s->kept_formulas[at] = biff_kept_formula{packed, 0, nullptr, packed};
    s->kept_formula_count++;
  }
  biff_kept_formula& k = s->kept_formulas[at];
  void* grown = std::realloc(k.bytes, size_t(k.size) + size);
  if (grown == nullptr) return kErrMemory;
  k.bytes = static_cast<uint8_t*>(grown);
  std::memcpy(k.bytes + k.size, record, size);
  k.size += size;
  return kOk;
}

const biff_kept_formula* biff_sheet_kept_formula(const biff_sheet* s, uint32_t col, uint32_t row) {
  uint32_t packed = Packed(col, row);
  uint32_t at = LowerBound(s, packed);
  return at < s->kept_formula_count && s->kept_formulas[at].packed == packed ? &s->kept_formulas[at] : nullptr;
}

void biff_sheet_drop_kept_formula(biff_sheet* s, uint32_t col, uint32_t row) {
  uint32_t packed = Packed(col, row);
  uint32_t at = LowerBound(s, packed);
  if (at >= s->kept_formula_count || s->kept_formulas[at].packed != packed) return;
  std::free(s->kept_formulas[at].bytes);
  std::memmove(s->kept_formulas + at, s->kept_formulas + at + 1,
               size_t(s->kept_formula_count - at - 1) * sizeof(biff_kept_formula));
  s->kept_formula_count--;
}

void biff_sheet_free_kept_formulas(biff_sheet* s) {
  for (uint32_t i = 0; i < s->kept_formula_count; ++i) std::free(s->kept_formulas[i].bytes);
  std::free(s->kept_formulas);
  s->kept_formulas = nullptr;
  s->kept_formula_count = s->kept_formula_room = 0;
}

void biff_sheet_move_kept_formulas(biff_sheet* s, uint32_t op, uint32_t first, uint32_t count) {
  s->kept_formula_count = biff_move_packed_entries(s->kept_formulas, s->kept_formula_count, op, first, count,
                                                   [](biff_kept_formula& k) { std::free(k.bytes); });
}

}  // namespace sheet

namespace sheet {

namespace {

enum : uint8_t {
  kPtgRef = 0x24, kPtgArea = 0x25, kPtgRefErr = 0x2A, kPtgAreaErr = 0x2B,
  kPtgRef3d = 0x3A, kPtgArea3d = 0x3B, kPtgRefErr3d = 0x3C, kPtgAreaErr3d = 0x3D,
};

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Set16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The payload size of the token at p[0] (base kind ptg) with n bytes left after it; false for a
// token not known well enough to step over.
bool TokenSize(uint8_t base, const uint8_t* p, uint32_t n, uint32_t* size) {
  if (base >= 0x03 && base <= 0x16) return *size = 0, true;  // operators, parentheses, a missing argument
  switch (base) {
    case 0x17:  // a string: count, option byte, characters
      if (n < 2) return false;
      *size = 2u + uint32_t(p[0]) * ((p[1] & 1) ? 2u : 1u);
      return true;
    case 0x19:  // an attribute; CHOOSE carries its jump table
      if (n < 3) return false;
      *size = 3u + ((p[0] & 0x04) ? 2u * (uint32_t(Get16(p + 1)) + 1u) : 0u);
      return true;
    case 0x01: case 0x02: *size = 4; return true;  // a shared formula's or table's first cell
    case 0x1C: case 0x1D: *size = 1; return true;
    case 0x1E: *size = 2; return true;
    case 0x1F: *size = 8; return true;
    case 0x20: *size = 7; return true;  // an array constant (its data after the run)
    case 0x21: *size = 2; return true;
    case 0x22: *size = 3; return true;
    case 0x23: *size = 4; return true;
    case 0x27: case 0x28: *size = 6; return true;  // a sub-expression's error or no-memory mark
    case 0x29: *size = 2; return true;
    case kPtgRef: case kPtgRefErr: *size = 4; return true;
    case kPtgArea: case kPtgAreaErr: *size = 8; return true;
    case 0x39: *size = 6; return true;  // an external name
    case kPtgRef3d: case kPtgRefErr3d: *size = 6; return true;
    case kPtgArea3d: case kPtgAreaErr3d: *size = 10; return true;
    default: return false;  // shared and table anchors, relative and memory areas, the rest
  }
}

struct kept_edit {
  biff_book* book;
  biff_sheet* owner;   // the formula's sheet
  biff_sheet* edited;
  uint32_t op, first, count;
};

bool Rows(uint32_t op) { return op == 1 || op == 3; }
bool Insert(uint32_t op) { return op == 1 || op == 2; }

// A position after the edit; false when the edit deletes it. Positions past the limit fail the
// check before (ok cleared).
bool Follow(const kept_edit& e, uint32_t v, uint32_t* out, bool* ok) {
  const uint32_t limit = Rows(e.op) ? 65535u : 255u;
  if (v < e.first) return *out = v, true;
  if (Insert(e.op)) {
    if (v + e.count > limit) *ok = false;
    return *out = v + e.count, true;
  }
  if (v < e.first + e.count) return false;
  return *out = v - e.count, true;
}

// One line of a reference (first and last row, or column) through the edit; false when the
// edit deletes all of it.
bool FollowSpan(const kept_edit& e, uint32_t a, uint32_t b, uint32_t* na, uint32_t* nb, bool* ok) {
  if (Insert(e.op)) return Follow(e, a, na, ok) && Follow(e, b, nb, ok);
  const uint32_t end = e.first + e.count;
  *na = a < e.first ? a : a < end ? e.first : a - e.count;
  if (b < e.first) *nb = b;
  else if (b < end) {
    if (e.first == 0) return false;
    *nb = e.first - 1;
  } else {
    *nb = b - e.count;
  }
  return *na <= *nb && !(a >= e.first && b < end);
}

// The sheet a reference token names: the formula's own for 2-D references, the external-sheet
// entry's for 3-D ones; null for another workbook's; *ok cleared for an entry that spans sheets
// among them the edited one.
biff_sheet* TargetOf(const kept_edit& e, bool three_d, const uint8_t* payload, bool* ok) {
  if (!three_d) return e.owner;
  uint16_t ixti = Get16(payload);
  if (ixti >= e.book->externs.count) return *ok = false, nullptr;
  const auto* x = static_cast<const biff_extern_sheet*>(chunk_array_at(&e.book->externs, ixti));
  if (x->supbook != e.book->supbook_self) return nullptr;
  if (x->first == x->last) return reinterpret_cast<biff_sheet*>(x->first);
  const uintptr_t edited = reinterpret_cast<uintptr_t>(e.edited);
  if (biff_sheet_in_ref_range(e.book, e.edited, x->first, x->last, e.owner) || x->first == edited ||
      x->last == edited)
    *ok = false;
  return nullptr;
}

// Walks the FORMULA record's tokens; with apply the references to the edited sheet follow the
// edit. False when they cannot (unknown tokens, references the bytes cannot follow).
bool FollowTokens(const kept_edit& e, biff_kept_formula* k, bool apply) {
  if (k->size < 4 + 22) return false;
  const uint32_t length = Get16(k->bytes + 2), tokens = Get16(k->bytes + 24);
  if (length < 22 || 4u + length > k->size || 22u + tokens > length) return false;
  uint8_t* p = k->bytes + 26;
  bool ok = true;
  for (uint32_t at = 0; at < tokens && ok;) {
    uint8_t& ptg = p[at++];
    const uint8_t base = ptg >= 0x20 ? uint8_t((ptg & 0x1F) | 0x20) : ptg;
    uint32_t size = 0;
    if (!TokenSize(base, p + at, tokens - at, &size) || size > tokens - at) return false;
    uint8_t* q = p + at;
    at += size;
    if (base == 0x01 || base == 0x02) {
      // A cell of a shared formula or table names the group's first cell, which moves with
      // the sheet's cells; a group whose first cell goes cannot be followed.
      if (e.owner != e.edited) continue;
      uint8_t* field = Rows(e.op) ? q : q + 2;
      uint32_t to = 0;
      if (!Follow(e, Get16(field), &to, &ok)) ok = false;
      if (apply && ok) Set16(field, to);
      continue;
    }
    const bool ref = base == kPtgRef || base == kPtgRef3d, area = base == kPtgArea || base == kPtgArea3d;
    if (!ref && !area) continue;
    const bool three_d = base == kPtgRef3d || base == kPtgArea3d;
    if (TargetOf(e, three_d, q, &ok) != e.edited || !ok) continue;
    uint8_t* f = q + (three_d ? 2 : 0);
    // Rows are whole words; a column word keeps its relative flags in bits 14 and 15.
    const bool rows = Rows(e.op);
    uint32_t a = 0, b = 0, na = 0, nb = 0;
    bool kept = true;
    if (ref) {
      a = rows ? Get16(f) : Get16(f + 2) & 0x3FFFu;
      kept = Follow(e, a, &na, &ok);
      nb = na;
    } else {
      a = rows ? Get16(f) : Get16(f + 4) & 0x3FFFu;
      b = rows ? Get16(f + 2) : Get16(f + 6) & 0x3FFFu;
      kept = FollowSpan(e, a, b, &na, &nb, &ok);
    }
    if (!apply || !ok) continue;
    if (!kept) {  // the cells are gone: #REF! of the same size
      const uint8_t error = ref ? (three_d ? kPtgRefErr3d : kPtgRefErr) : (three_d ? kPtgAreaErr3d : kPtgAreaErr);
      ptg = uint8_t((ptg & 0x60) | (error & 0x1F));
      continue;
    }
    if (ref) {
      if (rows) Set16(f, na);
      else Set16(f + 2, (Get16(f + 2) & 0xC000u) | na);
    } else if (rows) {
      Set16(f, na);
      Set16(f + 2, nb);
    } else {
      Set16(f + 4, (Get16(f + 4) & 0xC000u) | na);
      Set16(f + 6, (Get16(f + 6) & 0xC000u) | nb);
    }
  }
  return ok;
}

}  // namespace

code_t biff_book_follow_kept_formulas(biff_book* b, biff_sheet* edited, uint32_t op, uint32_t first,
                                      uint32_t count, int apply) {
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i));
    kept_edit e{b, s, edited, op, first, count};
    for (uint32_t k = 0; k < s->kept_formula_count; ++k)
      if (!FollowTokens(e, &s->kept_formulas[k], apply != 0)) return kSheetErrCalcList;
  }
  return kOk;
}

}  // namespace sheet
