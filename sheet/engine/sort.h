// The row order of a sort: keys from up to three columns, the order between kinds of values,
// numbers equal to 15 significant digits, and the text collation (case, hyphens, apostrophes
// and accents folded, ligatures expanded).
#pragma once

#include <cstdint>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/result_codes.h"
#include "sheet/formula/values.h"

namespace sheet {

struct sort_request {
  int32_t first_row;
  int32_t first_col;
  int32_t last_row;
  int32_t last_col;
  uint16_t header;  // the application has already left a header row out
  uint16_t key1_col;
  uint16_t key1_ascending;
  int16_t key2_col;  // -1: none
  uint16_t key2_ascending;
  int16_t key3_col;  // -1: none
  uint16_t key3_ascending;
};

struct sort_key {
  uint16_t row;  // offset in the range, hidden rows counted
  struct {
    int32_t cls;
    const calc_value* value;  // null: empty cell or absent key
  } k[3];
};

// Three-way results: 0 equal, 1 a greater, 2 a smaller.
int32_t sort_value_class(uint32_t kind, int ascending);
int sort_key_less(const sort_key* a, const sort_key* b, const sort_request* request, int* decided);
int sort_cmp_values(int32_t cls, const calc_value* a, const calc_value* b);
int sort_cmp_numbers(double a, double b);
int sort_cmp_text(const wchar* a, const wchar* b);
int sort_collate_text(const wchar* a, const wchar* b);
// Also 3 (x after y) and 4 (x before y) for a difference of accent or case only.
int sort_collate_char(wchar x, wchar y);
int sort_text_tiebreak(const wchar* a, const wchar* b);
void sort_insertion(sort_key* keys, const sort_request* request, uint32_t n);
void sort_quick(sort_key* keys, const sort_request* request, int32_t first, int32_t last);

// The new order of the visible rows of the request's range on the sheet: order[k] is the row
// offset of the row that moves to the k-th visible row. *changed is 0 when every row stays.
code_t sort_find_order(void* sheet, const sort_request* request, uint16_t** order,
                       uint32_t* count, int* changed);

}  // namespace sheet
