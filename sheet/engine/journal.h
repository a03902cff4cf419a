// The undo journal: one UTF-16LE text line per edit in the journal file, the record each line
// holds, the writer, the lexer and parser that read a line back, and the walks over its lines.
#pragma once

#include <cstdint>

#include "sheet/engine/containers.h"
#include "sheet/engine/host_services.h"
#include "sheet/engine/paged_stream.h"
#include "sheet/engine/ref_text.h"
#include "sheet/engine/wide_string.h"

namespace sheet {

enum : uint32_t {
  kJournalOpenFile = 0,
  kJournalUndo = 1,
  kJournalRedo = 2,
  kJournalClearCells = 3,
  kJournalEditCell = 4,
  kJournalRenameSheet = 5,
  kJournalInsertSheet = 6,
  kJournalDeleteSheet = 7,
  kJournalInsertCells = 8,
  kJournalDeleteCells = 9,
  kJournalFitCol = 10,
  kJournalCellSize = 11,
  kJournalCut = 12,
  kJournalCopy = 13,
  kJournalPasteCopy = 14,
  kJournalPasteCut = 15,
  kJournalFormatCells = 16,
  kJournalHideUnhide = 17,
  kJournalFreeze = 18,
  kJournalProtection = 19,
  kJournalSort = 20,
  kJournalInsertChart = 21,
  kJournalEditChart = 22,
  kJournalKindCount = 23,
};

// A list of entries: the descriptor and its data pointer beside it.
struct journal_list {
  grow_array desc;
  void* data;
};

struct journal_cell_text {  // clear_cells entries
  int32_t idx;
  wchar* fbar;
};

struct journal_cell_value {  // delete_cells, paste and sort entries
  int32_t idx;
  wchar* fbar;
  uint16_t xf_idx;
};

struct journal_saved_cell {  // paste_cut: cells elsewhere whose formulas named the cut range
  uint8_t col;
  uint16_t row;
  wchar* sheet;
  wchar* fbar;
};

// The change of a format_cells record. A zero byte leaves its property as it is.
struct journal_format_change {
  wchar* number_format;
  wchar* font;
  int32_t font_size;
  uint8_t bold, no_bold, italic, no_italic, underline, no_underline;
  uint8_t cell_color_present;
  uint8_t cell_color[4];  // alpha, red, green, blue
  uint8_t text_color_present;
  uint8_t text_color[4];
  uint8_t locked, unlocked, halign_general, halign_left, halign_center, halign_right;
};

struct journal_record {
  uint32_t kind;
  union {
    struct {
      wchar* name;
      wchar* modified;  // null: written none
    } open_file;
    struct {
      int32_t count;
    } step;  // undo, redo_undo
    struct {
      wchar* sheet;
      cell_range range;
      journal_list cells;  // journal_cell_text
    } clear;
    struct {
      wchar* sheet;
      int32_t col;
      int32_t row;
      wchar* old_text;  // null: the cell was empty
      int32_t old_format;
      wchar* new_text;
      int32_t new_length;
    } edit;
    struct {
      wchar* old_name;
      wchar* new_name;
    } rename;
    struct {
      wchar* name;  // insert_sheet: the sheet it went before ("" appended); delete_sheet: the sheet
    } sheet_name;
    struct {
      wchar* sheet;
      int32_t row;
      int32_t col;  // low 16 bits, signed
      int32_t count;
      int32_t count_len;
      union {
        int32_t single;  // count 1
        int32_t* array;  // count above 1
      } sizes;
      journal_list cells;  // journal_cell_value
    } cells;  // insert_cells, delete_cells
    struct {
      wchar* sheet;
      int32_t is_col;  // fit_col: always 1
      int32_t index;
      int32_t from;
      int32_t to;
    } size;  // fit_col, change_cell_size
    struct {
      wchar* sheet;
      cell_range range;
    } mark;  // cut2, copy2
    struct {
      wchar* src_sheet;
      cell_range src_range;
      journal_list src_cells;  // journal_cell_value
      wchar* dst_sheet;
      cell_range dst_range;
      journal_list dst_cells;  // journal_cell_value
      journal_list saved;      // journal_saved_cell (paste_cut)
    } paste;
    struct {
      wchar* sheet;
      packed_cell_pos first;
      packed_cell_pos last;
      chunk_array old_xf;  // int32, one per cell of the ordered range, row by row
      journal_format_change change;
    } format;
    struct {
      wchar* sheet;
      uint32_t flags;  // hide_unhide: bit 0 hide, bit 1 rows; freeze_unfreeze: bit 0 rows
      int32_t from;
      int32_t to;
    } span;  // hide_unhide, freeze_unfreeze
    struct {
      wchar* sheet;
      int32_t protect;
    } protection;
    struct {
      wchar* sheet;
      cell_range range;
      journal_list cells;  // journal_cell_value
      uint32_t order_count;
      uint16_t* order;
    } sort;
    struct {
      wchar* holder;  // edit_chart only
      int32_t chart_idx;
      int32_t type;
      wchar* sheet;
      cell_range range;
      wchar* chart_title;
      wchar* x_title;
      wchar* y_title;
      uint8_t by_row;
      wchar** titles;
      uint16_t title_count;
    } chart;  // insert_chart, edit_chart
  } u;
};

// The journal object: the host's file port and allocator and the paged stream over the file.
struct journal {
  stream_port port;
  host_allocator allocator;
  pstream* stream;
};

// ---- navigation

code_t journal_open(const host_callbacks* host, journal** out);
void journal_free(journal* j);
uint32_t journal_end(journal* j);
void journal_truncate(journal* j, uint32_t offset);
code_t journal_next_line(journal* j, uint32_t* offset);
code_t journal_prev_line(journal* j, uint32_t* offset);
code_t journal_read_head(journal* j, uint32_t offset, int* is_undo, int* is_redo, int32_t* count);
code_t journal_find_undo(journal* j, uint32_t offset, uint32_t* found);
code_t journal_find_redo(journal* j, uint32_t offset, uint32_t* live, uint32_t* redo);
// The same as if the journal ended at end (the state of the journal when a line at end was
// written).
code_t journal_find_redo_before(journal* j, uint32_t offset, uint32_t end, uint32_t* live,
                                uint32_t* redo);

// ---- writer

code_t journal_write_record(journal* j, uint32_t offset, const journal_record* record);
// The bytes that the record's line (line feed included) takes.
uint32_t journal_record_size(const journal_record* record);
void journal_record_free(journal* j, journal_record* record);

code_t journal_put_int(journal* j, uint32_t offset, int32_t value, uint32_t* written);
code_t journal_put_string(journal* j, uint32_t offset, const wchar* text, int32_t length,
                          uint32_t* written);
code_t journal_put_range(journal* j, uint32_t offset, const cell_range* range, uint32_t* written);
code_t journal_put_cell_texts(journal* j, uint32_t offset, const journal_list* list,
                              uint32_t* written);
code_t journal_put_cell_values(journal* j, uint32_t offset, const journal_list* list,
                               uint32_t* written);
code_t journal_put_saved_cells(journal* j, uint32_t offset, const journal_list* list,
                               uint32_t* written);
code_t journal_put_int_list(journal* j, uint32_t offset, const int32_t* values, uint32_t count,
                            uint32_t* written);
code_t journal_put_sheet_ref(journal* j, uint32_t offset, const wchar* name, uint32_t length,
                             packed_cell_pos first, packed_cell_pos last, uint32_t* written);
code_t journal_put_keyword(journal* j, uint32_t* offset, int flag, const char* word,
                           uint32_t length, int* first);

// ---- reader

// Token codes of the lexer.
enum : int {
  kTokEnd = 0,
  kTokString = 258,
  kTokNumber = 259,
  kTokKeyword = 260,  // the 78 keywords follow in their fixed order
  kTokKeywordCount = 78,
  kTokError = 1000,   // a token that no production takes (rejects the record)
};

struct journal_parse_context {
  journal* j;
  uint32_t offset;
  journal_record* record;
};

struct journal_token_value {
  int32_t number;
  wchar* text;
};

const char* journal_keyword(int index);
int journal_lex(journal_token_value* value, journal_parse_context* context);
int journal_parse(journal_parse_context* context);
code_t journal_parse_record(journal* j, uint32_t offset, journal_record* record, uint32_t* end);

// A new text through the journal's allocator (null when out of memory).
wchar* journal_text_dup(journal* j, const wchar* text, int32_t length);
void journal_text_free(journal* j, wchar* text);

}  // namespace sheet
