// The calculation chain: the workbook's formula cells in one list threaded through the cell
// records, every cell after the cells it depends on; whole and partial recalculation.
#pragma once

#include <cstdint>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/containers.h"
#include "sheet/formula/formula.h"

namespace sheet {

// A link in the cell record: the sheet's chain id (0: no link) and its cell-list index.
// The end of the chain is {0, kChainEnd}.
constexpr uint32_t kChainEnd = 0xFFFFFFFF;

struct chain_entry {
  void* sheet;
  cell_handle cell;
};

struct calc_chain {
  void* head_sheet;   // null: empty chain
  uint32_t head_index;
  step_array working;  // chain_entry, sorted by sheet, row, column
};

struct chain_cell {
  void* sheet;
  cell_handle cell;
};

struct chain_pos {
  void* sheet;
  uint32_t row;
  uint32_t column;
};

calc_chain* book_chain(void* book);
code_t calc_chain_init(void* book, calc_chain* chain);
void calc_chain_free(calc_chain* chain);
void calc_chain_clear_set(calc_chain* chain);
code_t calc_chain_rebuild(void* book);
code_t calc_recalc_all(void* book, const calc_locale* locale);
// The formulas whose stored result is empty (a file written without results), in chain order:
// each is calculated, unless it calls a function without an evaluator.
code_t calc_recalc_empty(void* book, const calc_locale* locale);
code_t calc_cell_changed(const chain_cell* cell, const wchar** suggested_format,
                         const calc_locale* locale);
code_t calc_recalc_dependents(void* book, step_array* set, const calc_locale* locale);
code_t calc_link_first_dependent(void* book, const chain_cell* cell);
code_t calc_chain_insert_formula(void* book, const chain_cell* cell, uint32_t index);
code_t calc_chain_remove(void* book, void* sheet, cell_handle cell);
code_t calc_check_circular(void* book, const chain_pos* at, cell_handle holder, uint8_t* circular,
                           uint8_t* reorder);
code_t calc_chain_shift_links(void* book, void* sheet, uint32_t first, uint32_t count);
code_t calc_chain_remove_sheet(void* book, void* sheet);

code_t formula_refers_to_set(const chain_pos* at, cell_handle cell, const step_array* set,
                             uint8_t* out, const formula* f);
code_t formula_refers_to_cell(const chain_pos* at, cell_handle cell, const chain_pos* target,
                              uint8_t* out, const formula* f);
code_t formula_collect_precedents(const chain_cell* cell, step_array* set, const formula* f);

// Whether the operand is a parsed formula (kind 1, flags word 0).
bool operand_is_parsed_formula(const calc_operand* op);
// Adds a cell to a working set (sorted, without duplicates); the set takes a handle of its own.
code_t chain_set_add(step_array* set, void* sheet, cell_handle cell);
void chain_set_clear(step_array* set);

}  // namespace sheet
