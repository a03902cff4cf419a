// The formula evaluator: one recursive walk over a parsed tree for one cell.
#pragma once

#include <cstdint>

#include "sheet/formula/formula.h"

namespace sheet {

enum : uint32_t { kEvalKeepBlanks = 1 };

// Tree depth (names and shared formulas included) past which a node gives #VALUE!.
constexpr uint32_t kEvalMaxDepth = 2000;

code_t formula_eval_cell(calc_context* ctx, cell_handle* cell);
code_t formula_eval_node(calc_context* ctx, formula* f, formula_node* node, calc_operand* out,
                         uint32_t flags);

}  // namespace sheet
