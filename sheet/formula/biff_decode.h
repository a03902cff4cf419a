// BIFF8 formula tokens (reverse Polish ptg runs) decoded into formula trees.
#pragma once

#include <cstdint>

#include "sheet/formula/formula.h"

namespace sheet {

// One external-sheet entry as the .xls reader resolved it: own = 1 when it belongs to this
// workbook; first and last are sheet words (2: the workbook itself, no sheet).
struct biff_extern_entry {
  uint32_t own;
  uintptr_t first;
  uintptr_t last;
};

struct biff_externs {
  const biff_extern_entry* entries;
  uint32_t count;
};

// Nesting of IF branches the decoder follows before it refuses the run.
constexpr uint32_t kBiffMaxNesting = 256;

// Decodes token_length bytes of tokens at bytes (array constants follow them up to
// total_length) for the cell at (row, col) of sheet. The work buffer is the caller's and is
// left empty. 0x07371715 for an unsupported or malformed run, 0x073700FF for an operator
// without operands, 0x07370001 when out of memory.
code_t formula_from_biff(void* book, const biff_externs* externs, void* sheet, const uint8_t* bytes,
                         uint32_t token_length, uint32_t total_length, uint32_t row, uint32_t col,
                         formula_builder* work, formula* out, uint8_t* unevaluable);

// Bytes that the array constants after a run take, or 0xFFFFFFFF when they do not fit.
uint32_t biff_array_data_length(const uint8_t* bytes, uint32_t length, uint32_t arrays);

}  // namespace sheet
