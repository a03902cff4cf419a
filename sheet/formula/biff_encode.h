// Formula trees encoded as BIFF8 tokens (reverse Polish ptg runs) and array-constant data.
#pragma once

#include <cstdint>

#include "sheet/formula/biff_decode.h"

namespace sheet {

enum : uint32_t { kBiffCellFormula = 0, kBiffArrayFormula = 1, kBiffSharedFormula = 2, kBiffNameFormula = 5 };

// Writes the tokens at the start of buffer (size bytes) and the array data after them.
// 0x07370004 when the encoding would not fit the buffer; 0x073700FF when a 3-D reference names
// sheets that externs has no entry of the workbook itself for (callers register them first);
// both outs stay 0 on failure.
code_t formula_to_biff(void* book, const biff_externs* externs, uint8_t* buffer, uint32_t size,
                       uint32_t* token_length, uint32_t* total_length, uintptr_t sheet, uint32_t base_row,
                       uint32_t base_col, const formula* f, uint32_t type, int force_3d);

}  // namespace sheet
