/*
 * Answers questions about built-in functions by number: table row, name, allowed argument counts.
 * Name search runs the other way and goes through the same name choice as printing, so a localized
 * name replaces the table's. Status codes become error values here too.
 */
#include "sheet/formula/function_table.h"

namespace sheet {

calc_operand* func_unimplemented(calc_operand* result, calc_context*, calc_operand*, uint32_t) {
  operand_init_error(result, kErrorUnimplemented);
  return result;
}

const builtin_func* builtin_func_row(uint32_t number) {
  return number < kBuiltinFuncCount ? &builtin_func_table[number] : nullptr;
}

bool builtin_func_implemented(uint32_t number) {
  return number < kBuiltinFuncCount && builtin_func_table[number].impl != nullptr;
}

const char16_t* builtin_func_name(uint32_t number, const calc_locale* locale) {
  if (number >= kBuiltinFuncCount) return nullptr;
  if (locale != nullptr && locale->function_names[number] != nullptr) return locale->function_names[number];
  return builtin_func_table[number].name;
}

int32_t builtin_func_find(const char16_t* name, uint32_t length, const calc_locale* locale) {
  for (uint32_t n = 0; n < kBuiltinFuncCount; ++n) {
    if (n == kFuncExtensionNumber) continue;
    const char16_t* candidate = builtin_func_name(n, locale);
    // The length test comes first because the comparison covers only length characters; without
    // it, SU would match SUM.
    if (wstr_len(candidate) == length && wstr_nicmp(candidate, name, length) == 0) return int32_t(n);
  }
  return -1;
}

bool builtin_func_count_ok(uint32_t number, uint32_t count) {
  const builtin_func* row = builtin_func_row(number);
  if (row == nullptr) return false;
  // Both sides widen to int64_t; comparing uint32_t with int32_t directly would turn -1 into
  // 4294967295.
  return int64_t(count) >= row->min_args && int64_t(count) <= row->max_args;
}

uint32_t builtin_status_error(code_t status) {
  switch (status) {
    case kSheetErrDiv0: return kErrorDiv0;
    case kSheetErrNum: return kErrorNum;
    case kSheetErrValue: return kErrorValue;
    case kSheetErrRef: return kErrorRef;
    case kErrMemory: return kErrorMemory;
    default: return kErrorRead;
  }
}

}  // namespace sheet
