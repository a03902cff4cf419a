// Text of cell references: sheet-name rules, A1 spelling, the reference parser, rectangles.
#pragma once

#include <cstdint>

#include "sheet/engine/result_codes.h"
#include "sheet/engine/wide_string.h"

namespace sheet {

struct font_render;

struct cell_rect {
  int32_t first_row;
  int32_t first_col;
  int32_t last_row;
  int32_t last_col;
};

// The packed form of journal records, paste and sort (rows to 65535, columns to 255).
struct packed_cell_pos {
  uint16_t row;
  uint8_t col;
};

struct cell_range {
  packed_cell_pos first;
  packed_cell_pos last;
};

enum : uint8_t { kRefCornerError = 1, kRefColRelative = 2, kRefRowRelative = 4 };

struct ref_corner {
  uint16_t row;
  uint8_t col;
  uint8_t flags;
};

enum : uint32_t { kRefNoSheet = 0, kRefSheetError = 1, kRefOneSheet = 2, kRefSheetRange = 3 };

struct parsed_ref {
  uint32_t kind;
  uint32_t first_name_length;
  wchar* first_name;
  int32_t first_index;
  uint32_t second_name_length;
  wchar* second_name;
  int32_t second_index;
  ref_corner first;
  uint8_t area;
  ref_corner second;
};

code_t sheet_name_check(const wchar* name, int32_t length);
uint32_t ref_format_a1(wchar* out, packed_cell_pos cell);
uint32_t range_format_a1(wchar* out, const cell_range* range);
code_t ref_parse(void* book, const wchar* text, int32_t length, uint32_t* consumed,
                 uint32_t* found, parsed_ref* out);
void ref_free(parsed_ref* ref);
int range_contains(const cell_rect* outer, const cell_rect* inner);
void range_intersect(cell_rect* out, const cell_rect* a, const cell_rect* b);
int sel_is_whole_row(const cell_rect* r);
int sel_is_whole_column(const cell_rect* r);
int font_render_is_bold(const font_render* font);
int font_render_is_underlined(const font_render* font);

// Characters that end an unquoted sheet name.
bool ref_is_name_stop(wchar c);

}  // namespace sheet
