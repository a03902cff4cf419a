// The table of the 380 built-in functions and the calling convention of implementations.
#pragma once

#include <cstdint>

#include "sheet/formula/values.h"

namespace sheet {

// result, context, arguments, argument count; gives the result operand and never fails.
typedef calc_operand* (*builtin_impl)(calc_operand* result, calc_context* ctx, calc_operand* args,
                                      uint32_t count);

enum : uint32_t {
  kFuncExtensionSlot = 1,
  kFuncFixedCount = 2,
  kFuncVariableCount = 4,
  kFuncVolatile = 8,
  kFuncMacroCommand = 16,
  kFuncReserved = 32,
};

struct builtin_func {
  builtin_impl impl;
  const char16_t* name;
  int32_t min_args;
  int32_t max_args;
  uint32_t flags;
  int32_t class_count;
  uint32_t result_class;
  const char* arg_classes;
};

constexpr uint32_t kBuiltinFuncCount = 380;
constexpr uint32_t kFuncExtensionNumber = 255;

extern const builtin_func builtin_func_table[kBuiltinFuncCount];

// The internal error of a function without implementation (or of an unknown number).
calc_operand* func_unimplemented(calc_operand* result, calc_context* ctx, calc_operand* args,
                                 uint32_t count);

// The row of a number; null for 380 and above.
const builtin_func* builtin_func_row(uint32_t number);
bool builtin_func_implemented(uint32_t number);
// The name used for matching and printing: the locale's for that number when it has one.
const char16_t* builtin_func_name(uint32_t number, const calc_locale* locale);
// The number of a name (case-blind, in number order), or -1.
int32_t builtin_func_find(const char16_t* name, uint32_t length, const calc_locale* locale);
// Whether a call with count arguments fits the row's counts.
bool builtin_func_count_ok(uint32_t number, uint32_t count);
// Error value of a library status code (#DIV/0!, #NUM!, #VALUE!, #REF!, 0x105, else 0x104).
uint32_t builtin_status_error(code_t status);

}  // namespace sheet
