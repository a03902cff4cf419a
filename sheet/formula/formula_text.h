// Formula text: the parser of what a user types after "=" and the printer back to text.
#pragma once

#include <cstdint>

#include "sheet/engine/wide_string.h"
#include "sheet/formula/formula.h"

namespace sheet {

enum : uint32_t {
  kParseOk = 0,
  kParseOpenText = 1,
  kParseBadNumber = 2,
  kParseEmptyParens = 3,
  kParseParenList = 4,
  kParseUnopenedParen = 5,
  kParseUnclosedParen = 6,
  kParseEndsEarly = 7,
  kParseUnexpected = 8,
  kParseNotValid = 9,
  kParseFewArgs = 10,
  kParseManyArgs = 11,
  kParseArrayConstant = 12,
};

struct parse_report {
  uint32_t kind;
  uint32_t start;
  uint32_t end;
};

// Nesting of parentheses, calls and prefix operators the parser follows before it refuses.
constexpr uint32_t kParseMaxNesting = 1000;
// Depth of a tree the printer follows before it refuses (0x073700FF).
constexpr uint32_t kPrintMaxDepth = 4000;

code_t formula_parse_text(const wchar* text, const calc_locale* locale, void* sheet,
                          uint32_t column, uint32_t row, parse_report* report, formula* out);

code_t formula_to_text(void* sheet, uint32_t row, uint32_t column, const formula* f, wchar** out,
                       const calc_locale* locale);
code_t formula_print_node(wstrbuf* b, void* sheet, uint32_t row, uint32_t column,
                          const formula* f, const formula_node* node, int32_t context,
                          const calc_locale* locale);
code_t column_letters_append(wstrbuf* b, uint32_t column);

}  // namespace sheet
