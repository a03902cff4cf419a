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
