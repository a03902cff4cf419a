// Values, cell contents and evaluation operands; formula headers and nodes; references.
#pragma once

#include <cstdint>

#include "sheet/engine/containers.h"
#include "sheet/engine/host_services.h"
#include "sheet/engine/wide_string.h"

namespace sheet {

enum : uint32_t {
  kValueEmpty = 0,
  kValueInt = 1,
  kValueNumber = 2,
  kValueText = 3,
  kValueError = 4,
  kValueBool = 5,
  kValueArray = 6,
};

enum : uint32_t {
  kOperandConstant = 0,
  kOperandFormula = 1,
  kOperandArea = 2,
};

enum : uint32_t {
  kErrorNull = 0,
  kErrorDiv0 = 7,
  kErrorValue = 15,
  kErrorRef = 23,
  kErrorName = 29,
  kErrorNum = 36,
  kErrorNA = 42,
  kErrorNoOperation = 0x100,
  kErrorUnimplemented = 0x103,
  kErrorRead = 0x104,
  kErrorMemory = 0x105,
};

// Coercion flags.
enum : uint32_t {
  kCoerceCollectText = 0x0001,
  kCoerceTextIsZero = 0x0002,
  kCoerceRefuseText = 0x0004,
  kCoerceCollectBool = 0x0008,
  kCoerceRefuseBool = 0x0010,
  kCoerceBoolEmptyText = 0x0020,
  kCoerceCollectError = 0x0040,
  kCoerceErrorIsZero = 0x0080,
  kCoercePassError = 0x0100,
  kCoerceCollectEmpty = 0x0200,
  kCoerceRefuseEmpty = 0x0400,
  kCoerceRefuseArray = 0x1000,
  kCoerceRefuseArea = 0x4000,
  kCoerceNumberEmptyText = 0x8000,
};

struct calc_value;

struct value_array {
  uint16_t rows;
  uint16_t cols;
  calc_value* elems;
};

struct calc_value {
  uint32_t kind;
  union {
    int32_t i;
    double d;
    wchar* text;
    uint32_t error;
    uint8_t flag;
    value_array array;
  } u;
};

struct formula_node;

enum : uint16_t {
  kFormulaText = 0x0001,
  kFormulaSharedMember = 0x0002,
  kFormulaArrayMember = 0x0004,
  // A copy of an array member's text: the copy owns it, not the group.
  kFormulaOwnsText = 0x0008,
};

struct formula {
  uint16_t flags;
  uint16_t count;
  union {
    formula_node* nodes;
    wchar* text;
  };
};

// Sheet word of a reference: 0 the evaluated cell's sheet, 1 deleted, 2 the workbook,
// otherwise the sheet handle.
enum : uintptr_t { kRefSheetSelf = 0, kRefSheetDeleted = 1, kRefSheetBook = 2 };

struct cell_ref {
  uintptr_t sheet;
  int32_t row;
  int32_t col;
  uint8_t row_rel;
  uint8_t col_rel;
};

struct area_ref {
  cell_ref first;
  cell_ref second;
};

struct calc_operand {
  uint32_t kind;
  union {
    calc_value value;
    struct {
      formula f;
      calc_value cached;
      uint8_t extra;
    } formula;
    area_ref* area;
  } u;
};

// The cell being evaluated and what its evaluation may use.
struct calc_context {
  host_allocator* allocator;
  const calc_locale* locale;
  void* sheet;
  uint32_t row;
  uint32_t column;
  const wchar* result_format;
  // The code of a cell read that failed under a function (a block that cannot be loaded back):
  // a function's answer is a value, so the failure is kept here and the evaluation fails with it
  // instead of storing an error value as the formula's result.
  code_t read_failure = 0;
  // Set for a recalculation that no input change asked for (at open, after a row, column or
  // sheet edit): a formula that calls a function without an evaluator keeps its stored result.
  uint32_t keep_stored = 0;
};

// An argument list of the evaluator: items of three words whose second points to an operand.
struct operand_item {
  uintptr_t tag;
  calc_operand* operand;
  uintptr_t extra;
};
struct operand_list {
  operand_item* items;
  uint32_t count;
};

void operand_init_empty(calc_operand* op);
void operand_init_bool(calc_operand* op, int flag);
void operand_init_int(calc_operand* op, int32_t v);
void operand_init_number(calc_operand* op, double v);
void operand_init_text(calc_operand* op, wchar* text);
void operand_init_error(calc_operand* op, uint32_t code);
void operand_init_formula(calc_operand* op, const formula* header, const calc_value* cached);
wchar* operand_init_formula_text(calc_operand* op, const calc_value* cached, const wchar* text,
                                 uint16_t flags);
code_t operand_init_area(calc_operand* op, const area_ref* area);
code_t operand_init_array(calc_operand* op, uint16_t rows, uint16_t cols);

code_t operand_get_value(calc_operand* op, calc_value** out);
const calc_value* operand_value(const calc_operand* op);  // null for an area
void value_free(calc_value* v);
void operand_free(calc_operand* op);
code_t value_copy(calc_value* dest, const calc_value* src);
code_t operand_copy(calc_operand* dest, const calc_operand* src);
void operand_array_set(calc_operand* array, uint32_t row, uint32_t col, const calc_operand* src);
void operand_list_free(operand_list* lists, uint32_t n);
uint32_t operand_col_count(const calc_operand* op, uint32_t row, uint32_t col);
uint32_t operand_row_count(const calc_operand* op, uint32_t row, uint32_t col);

double value_to_number(const calc_value* v);
int32_t value_to_int(const calc_value* v);
double operand_to_number(const calc_operand* op);
int32_t operand_to_int(const calc_operand* op);
bool text_to_number(const wchar* text, double* out);
wchar* value_to_text(const calc_value* v, const calc_locale* locale);
wchar* operand_to_text(const calc_operand* op, const calc_locale* locale);
uint32_t error_code_index(uint32_t code);
const wchar* error_code_text(uint32_t code, const calc_locale* locale);
uint32_t error_text_parse(const wchar* text, uint32_t available, const calc_locale* locale,
                          uint32_t* code);
const wchar* bool_keyword_text(uint32_t index, const calc_locale* locale);
wchar locale_group_separator(const calc_locale* locale);

code_t value_coerce_number(const calc_value* v, calc_operand* err, double* out, uint32_t flags);
code_t value_coerce_int(const calc_value* v, calc_operand* err, int32_t* out, uint32_t flags);
code_t value_coerce_text(const calc_value* v, calc_operand* err, wchar** out, uint32_t flags,
                         const calc_locale* locale);
code_t operand_arg_number(const calc_operand* op, calc_operand* err, double* out,
                          calc_context* ctx, uint32_t flags);
code_t operand_arg_int(const calc_operand* op, calc_operand* err, int32_t* out,
                       calc_context* ctx, uint32_t flags);
code_t operand_arg_text(const calc_operand* op, calc_operand* err, wchar** out,
                        calc_context* ctx, uint32_t flags);
code_t operand_array_collect_numbers(const calc_value* array, calc_operand* err,
                                     grow_array* numbers, void** holder, uint32_t flags);

void operand_arith(calc_operand* result, const calc_value* left, const calc_value* right,
                   uint32_t operation);
void operand_add(calc_operand* r, const calc_operand* a, const calc_operand* b);
void operand_subtract(calc_operand* r, const calc_operand* a, const calc_operand* b);
void operand_multiply(calc_operand* r, const calc_operand* a, const calc_operand* b);
void operand_divide(calc_operand* r, const calc_operand* a, const calc_operand* b);
void operand_power(calc_operand* r, const calc_operand* a, const calc_operand* b);
void formula_eval_arith(calc_operand* r, const formula_node* node, const calc_operand* a,
                        const calc_operand* b);
void formula_eval_compare(calc_operand* r, const formula_node* node, const calc_operand* a,
                          const calc_operand* b);
int operand_compare(const calc_operand* left, const calc_operand* right);
bool number_equal_15_digits(double a, double b);
void operand_concat(calc_operand* r, const calc_operand* a, const calc_operand* b,
                    const calc_locale* locale);
void operand_error_type(calc_operand* r, const calc_operand* op);
void operand_empty_to_zero(calc_operand* op, uint32_t eval_flags);

double math_nudge(double x);
double math_round(double x);
double math_trunc(double x);
double math_pow10(int32_t n);

}  // namespace sheet
