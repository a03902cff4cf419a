// Formula trees: flat node arrays whose root is the last node, the builder, references.
#pragma once

#include <cstdint>

#include "sheet/formula/values.h"

namespace sheet {

enum : uint32_t {
  kNodeEq = 0, kNodeGt = 1, kNodeLt = 2, kNodeGe = 3, kNodeLe = 4, kNodeNe = 5,
  kNodeAdd = 6, kNodeSub = 7, kNodeMul = 8, kNodeDiv = 9, kNodePow = 10, kNodeConcat = 11,
  kNodeFunction = 12,
  kNodeName = 13,
  kNodeConstant = 14,
  kNodeCellRef = 15,
  kNodeNeg = 16, kNodePlus = 17, kNodePercent = 18,
  kNodeEmbedded = 19,
  kNodeReserved = 20,
  kNodeRange = 21,
  kNodeIntersect = 22,
  kNodeRef3dUnresolved = 23,
  kNodeExternName = 24,
  kNodeMissing = 25,
  kNodeShared = 26,
  kNodeArea3dError = 27,
  kNodeFree = 28,
  kNodeArea3dUnresolved = 29,  // an area in another workbook, kept as read
};

constexpr uint32_t kInlineArgs = 12;

// The workbook's defined-name record as formulas see it.
struct name_record {
  uintptr_t sheet;  // 0 for a workbook-level name
  wchar* text;
  formula f;
};

struct formula_node {
  uint32_t kind;
  uint16_t a;         // left / operand index; name index; external-sheet index
  uint16_t b;         // right index; row field (23); name index (24); first row field (29)
  uint32_t word;      // function number; column field (23); 32-bit field (24); last row and
                      // first column fields, low and high halves (29)
  uint32_t argc;      // argument count; last column field (29)
  union {
    uint16_t args[kInlineArgs];
    uint16_t* arg_list;
  };
  void* ref;          // name record (13, 24), shared_formula (26)
  uintptr_t sheet1;   // kind 27
  uintptr_t sheet2;
  cell_ref cref;      // kind 15
  calc_operand operand;  // kinds 14, 19
  formula sub;        // kind 19
};

struct shared_formula {
  uint32_t flags;  // bit 0 array formula
  formula master;
  uint32_t first_row;
  uint32_t first_col;
  uint32_t last_row;
  uint32_t last_col;
  uint32_t master_row;
  uint32_t master_col;
};

struct formula_builder {
  formula_node* nodes;
  grow_array desc;
};

struct cell_rec;
typedef cell_rec* cell_handle;

uint32_t formula_node_kind(const formula_node* n);
formula_node* formula_node_at(const formula* f, uint32_t i);
formula_node* formula_root(const formula* f);
formula_node* formula_builder_node_at(const formula_builder* b, uint32_t i);
formula_node* formula_node_left(const formula* f, const formula_node* n);
formula_node* formula_node_right(const formula* f, const formula_node* n);
uint32_t formula_node_arg_count(const formula_node* n);
formula_node* formula_node_arg(const formula* f, const formula_node* n, uint32_t i);
uint16_t formula_node_arg_index(const formula_node* n, uint32_t i);
calc_operand* formula_node_operand(formula_node* n);
formula* formula_node_subformula(formula_node* n);
formula* formula_node_name_formula(const formula_node* n);
formula* formula_node_shared_formula(const formula_node* n);

void formula_node_set_operand(formula_node* n, calc_operand* op);
void formula_node_set_area3d(formula_node* n, uintptr_t first, uintptr_t last);
void formula_node_set_number(formula_node* n, double v);
void formula_node_set_int(formula_node* n, int32_t v);
void formula_node_set_text(formula_node* n, wchar* text);
void formula_node_set_error(formula_node* n, uint32_t code);
code_t formula_node_set_area(formula_node* n, const area_ref* area);
void formula_node_set_binary(formula_node* n, uint32_t kind, uint16_t left, uint16_t right);
void formula_node_set_unary(formula_node* n, uint32_t kind, uint16_t operand);
void formula_node_set_function(formula_node* n, uint32_t number, uint16_t** list, uint32_t count);
void formula_node_set_cell_ref(formula_node* n, const cell_ref* ref);
void formula_node_set_name(formula_node* n, uint16_t index, void* record);
formula_node* formula_node_new();
formula_node* formula_node_new_shared(shared_formula* record);

bool operand_is_group_formula(const calc_operand* op);
bool operand_is_shared_member(const calc_operand* op);
bool operand_is_array_member(const calc_operand* op);
shared_formula* operand_group_record(const calc_operand* op);
bool formula_is_parsed(const formula* f);

void formula_builder_init(formula_builder* b, uint32_t capacity);
code_t formula_builder_add_node(formula_builder* b, uint32_t kind, uint16_t* index);
void formula_builder_drop_node(formula_builder* b, uint32_t i);
code_t formula_builder_remove_node(formula_builder* b, uint32_t i);
code_t formula_builder_finish(formula* out, formula_builder* b);
void formula_builder_free(formula_builder* b);

void formula_node_free_contents(formula_node* n);
void formula_free(formula* f, int free_array);
code_t formula_root_area(const formula* f, area_ref* out);

void ref_resolve(uint32_t* row, uint32_t* col, const cell_ref* ref, uint32_t at_row, uint32_t at_col);
void ref_resolve_packed(const cell_ref* ref, uint32_t packed, uint16_t* row, uint8_t* col);
void ref_resolve_at_cell(uintptr_t* sheet, uint16_t* row, uint8_t* col, const cell_ref* ref,
                         uintptr_t cell_sheet, uint32_t packed);
void area_resolve_bounds(const area_ref* area, uint32_t row, uint32_t col, uint32_t* first_row,
                         uint32_t* last_row, uint32_t* first_col, uint32_t* last_col);
void area_resolve_sheets(const area_ref* area, uintptr_t default_sheet, uint32_t row, uint32_t col,
                         uintptr_t* first_sheet, uintptr_t* last_sheet, uint32_t rect[4]);
void range_normalize(uint32_t rect[4]);
// A cell read of an evaluation failed (a block that cannot be loaded back): the first such code
// is kept on the context, as the value a function makes of it cannot carry it. Gives rc.
code_t formula_read_failed(calc_context* ctx, code_t rc);
// sheet_get_cell for an evaluation, its failure kept as formula_read_failed keeps it.
code_t formula_read_cell(calc_context* ctx, void* sheet, uint32_t col, uint32_t row, cell_handle* out);
code_t area_cell_at(cell_handle* out, const area_ref* area, int32_t offset, int32_t row_offset,
                    calc_context* ctx);
code_t operand_deref_cell(calc_operand* err, cell_handle* out, const area_ref* area,
                          calc_context* ctx);
// True when the formula calls a function without an evaluator or refers into another workbook:
// what the engine would compute is not the formula's result.
bool formula_calls_unimplemented(const formula* f, const formula_node* node);

code_t formula_copy(formula* out, const formula* src);
code_t formula_shared_master_copy(const calc_operand* op, formula* out);

}  // namespace sheet
