// Placeholders of implemented rows whose services are still missing (typed-input reading, the
// local time): each gives the internal error of a function without implementation.
#include "sheet/formula/function_library.h"

namespace sheet {

#define SHEET_PENDING_FUNCTION(name) \
  calc_operand* name(calc_operand* result, calc_context*, calc_operand*, uint32_t) { \
    return func_unimplemented(result, nullptr, nullptr, 0); \
  }

SHEET_PENDING_FUNCTION(func_value)
SHEET_PENDING_FUNCTION(func_now)
SHEET_PENDING_FUNCTION(func_today)

#undef SHEET_PENDING_FUNCTION

}  // namespace sheet
