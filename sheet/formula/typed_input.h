// Typed input (what a user types into a cell, with the format it implies) and the texts of a
// cell's value: the grid's display text and the text offered for editing.
#pragma once

#include <cstdint>

#include "sheet/engine/wide_string.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/values.h"

namespace sheet {

struct font_render;

enum : uint32_t { kInputForcedText = 0x01 };

struct value_input {
  parse_report report;  // a non-zero kind: the formula was refused, nothing else is set
  calc_operand content;
  wchar* format;        // new string owned by the caller (null when the builders receive it)
  uint32_t flags;
};

// Optional text builders of value_parse_input: a non-zero first word turns formulas off.
struct input_builders {
  uint32_t no_formulas;
  wstrbuf copy;
  wstrbuf format;
};

enum : uint32_t { kDisplay1904 = 0x01 };
enum : uint32_t { kDisplayColoured = 0x01 };

struct value_display_req {
  const calc_operand* operand;
  const wchar* format;
  uint32_t flags;        // bit 0: 1904 date system
  uint32_t width;        // 0: no fitting; in the unit of the font size
  const font_render* font;
  const calc_locale* locale;
  wchar* text;           // result, new string owned by the caller
  uint32_t result_flags; // bit 0: the format gave the text a colour
  uint8_t colour[4];
};

enum : uint32_t { kEdit1904 = 0x01, kEditApostrophe = 0x02 };

struct value_edit_req {
  void* sheet;
  uint32_t column;
  uint32_t row;
  const calc_operand* operand;
  const wchar* format;
  const calc_locale* locale;
  uint32_t flags;
  wchar* text;  // result, new string owned by the caller; null for an empty cell
};

code_t value_parse_input(void* sheet, uint32_t column, uint32_t row, const wchar* current_format,
                         const wchar* text, uint32_t length, const calc_locale* locale,
                         value_input* out, input_builders* builders);
int value_parse_simple(const wchar* text, const calc_locale* locale, calc_operand* out);
code_t value_parse_grouped(const wchar* text, wchar stop, double* out, const calc_locale* locale,
                           uint8_t* invalid);
code_t value_parse_formatted(void* sheet, const calc_locale* locale, const wchar* text,
                             const wchar* format, calc_operand* content);
code_t value_display_text(value_display_req* req);
code_t operand_edit_text(value_edit_req* req);
code_t value_edit_text(value_edit_req* req);

// The locale's separators and settings with the defaults of typed input.
wchar input_decimal_separator(const calc_locale* locale);
wchar input_group_separator(const calc_locale* locale);

}  // namespace sheet
