// Cell edits of the package model: values and formulas, clearing, formats, shared groups,
// protection; each keeps the cell list, the used range and the calculation chain consistent.
#pragma once

#include <cstdint>

#include "sheet/engine/workbook.h"

namespace sheet {

enum : uint32_t { kChangeContent = 0x01, kChangeRichText = 0x02 };
enum : uint32_t { kChangeOffsetRefs = 0x01 };
enum : uint32_t { kChangeXfIndex = 0x01, kChangeNumberFormat = 0x02 };

struct cell_change_request {
  uint32_t content_flags;
  uint32_t offset_flags;
  uint32_t format_flags;
  calc_operand* operand;  // taken over by the cell
  uint32_t col_offset;
  uint32_t row_offset;
  uint32_t xf_index;
  const wchar* numfmt_text;
  uint32_t numfmt_id;
};

struct cell_position {
  void* sheet;
  uint32_t row;
  uint32_t col;
};

code_t shrec_set_cell_value(sheet_rec* s, uint32_t col, uint32_t row, cell_change_request* req,
                            const calc_locale* locale);
code_t shrec_clear_cell(sheet_rec* s, uint32_t col, uint32_t row, const calc_locale* locale,
                        int clear_format, int recalculate);
code_t shrec_set_cell_xf_index(sheet_rec* s, uint32_t col, uint32_t row, uint32_t xf);
code_t shrec_put_operand(sheet_rec* s, uint32_t col, uint32_t row, calc_operand* op, uint32_t* index,
                         cell_handle* handle);
code_t shrec_get_cell(sheet_rec* s, uint32_t col, uint32_t row, cell_handle* handle);
code_t shrec_unshare_group(sheet_rec* s, uint32_t col, uint32_t row);
code_t shrec_cell_group_index(sheet_rec* s, uint32_t col, uint32_t row, uint32_t* out);
code_t shrec_cell_locked(sheet_rec* s, uint32_t col, uint32_t row, uint8_t* out);
// The steps of setting a cell that both models share: a cell of an array formula refused
// (0x07371714), the old formula unshared and taken out of
// the calculation chain, the new contents stored (a new formula linked in, or the chain rebuilt
// when reorder), and after it the cell's dependants recalculated (a cell new to the chain, or
// one that left it, linked to its first dependant first).
// A new formula for a cell: its references moved when the request asks, then refused with
// 0x07371717 when it would be circular; reorder tells whether the chain must be rebuilt.
code_t cell_prepare_formula(void* book, void* sheet, uint32_t col, uint32_t row, cell_change_request* req,
                            uint8_t* reorder);
code_t cell_replace_chained(void* book, void* sheet, cell_handle h, calc_operand* op, uint8_t reorder, uint32_t index,
                            bool* removed, code_t (*unshare)(void* sheet, cell_handle h));
code_t cell_changed_chained(void* book, void* sheet, cell_handle h, bool placed, const wchar** suggested,
                            const calc_locale* locale);
code_t formula_offset_refs(void* sheet, formula* f, uint32_t col_offset, uint32_t row_offset);
code_t formula_check_ref_bounds(void* doc, const cell_position* at, formula* f, formula_node* node);

// The interface's forms (package model; the .xls model answers not implemented).
code_t sheet_set_cell_value(void* sheet, uint32_t col, uint32_t row, cell_change_request* req,
                            const calc_locale* locale);
code_t sheet_clear_cell(void* sheet, uint32_t col, uint32_t row, const calc_locale* locale, int clear_format,
                        int recalculate);
int sheet_cell_is_locked(void* sheet, uint32_t col, uint32_t row);
// The XF a cell made at (col, row) takes: its row's or column's format in the .xls model.
uint32_t sheet_new_cell_xf(void* sheet, uint32_t col, uint32_t row);

}  // namespace sheet
