// The package model's workbook and sheet records, their format tables, and the workbook and
// sheet interface (book_ and sheet_) through which callers reach either model.
#pragma once

#include <cstdint>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/chart_record.h"
#include "sheet/engine/containers.h"
#include "sheet/engine/host_services.h"
#include "sheet/formula/formula.h"

namespace sheet {

struct workbook_rec;
struct sheet_rec;
struct swap_file;
struct biff_book;

// ---- what the file layer gives (the opener's descriptor and the sheet-part functions)

struct wbrec_loader_table;

struct wbrec_desc {
  void* loader_context;
  uint32_t col_limit;
  uint32_t row_limit;
  code_t (*loader)(void* context, void* document, const wbrec_loader_table* table);
  code_t (*save)(void* context, void* document, void* output, workbook_rec* rec);
  int (*part_match)(void* context, void* part, const char* name);
};

struct row_info;
struct col_info;

// The sixteen destinations of loading a sheet part, in order.
struct shrec_dest {
  uint32_t* default_col_width;
  uint32_t* default_row_height;
  uint32_t* dimension[4];  // first column, first row, last column, last row
  uint16_t* pane;
  chunk_array* columns;
  chunk_array* rows;
  cell_list* cells;
  chunk_array* merged;
  chunk_array* shared_formulas;
  chunk_array* array_formulas;
  chunk_array* notes;
  grow_array* calc_list;
  void** calc_list_data;
  code_t (*shared_string)(void* document, uint32_t index, const wchar** text);
  // Kept beside the table: the sheet itself and its document.
  sheet_rec* sheet;
  void* document;
};

struct chart_entry;
struct chart_loader {
  void* document;
  code_t (*named_color)(void* book, const char* name, uint8_t out[4]);
  code_t (*palette_color)(void* book, uint32_t index, uint8_t out[4]);
  int (*date1904)(void* book);
};

struct shrec_ops {
  void* context;
  code_t (*load_part)(void* part, shrec_dest* dest);
  code_t (*create_part)(void* loader_context, void** part, uint32_t kind);
  code_t (*attach_part)(void* part, sheet_rec* sheet);
  void (*free_part)(void** part);
  code_t (*load_chart_sheet)(void* part, chunk_array* charts);
  code_t (*load_drawing_charts)(void* part, chunk_array* charts);
  code_t (*load_chart)(void* part, void* chart_ref, chart_entry* entry, chart* rec,
                       const chart_loader* loader);
  code_t (*add_chart_part)(void* part, chart_entry* entry);
  code_t (*finish_chart_sheet)(void* part);
};

// ---- list entries

struct row_info {
  uint32_t row;
  uint32_t height;
  uint8_t flags;  // bit 0 hidden, bit 1 custom height, bit 2 height given
};

struct col_info {
  uint32_t first;
  uint32_t last;
  double width;
  uint32_t xf;
  uint8_t custom;
  uint8_t hidden;
};

struct merged_range {
  uint32_t first_row;
  uint32_t first_col;
  uint32_t last_row;
  uint32_t last_col;
};

struct note_entry {
  uint32_t col;
  uint32_t row;
  wchar* text;
  uintptr_t kept[2];
};

struct chart_entry {
  uint32_t kind;
  uint32_t anchor;
  uint32_t word2;
  wchar* text;
  uint32_t words[3];
  uint32_t change_state;
  void* part_ref;
  chart* rec;
};

typedef shared_formula formula_range;

struct calc_list_entry {
  sheet_rec* sheet;
  uint32_t row;
  uint32_t col;
};

struct xf_entry {
  uint32_t numfmt;
  uint32_t font;
  uint32_t fill;
  uint32_t border;
  uint32_t parent;
  uint32_t text_options;  // bit 0 wrap, bit 1 justify last line, bit 2 shrink to fit
  uint32_t horizontal;
  uint32_t vertical;
  uint32_t rotation;
  uint32_t indent;
  uint32_t relative_indent;
  uint32_t reading_order;
  uint8_t flags;   // 0 locked, 1 hidden, 2 quote prefix, 3..7 applies font, fill, border, alignment, protection
  uint8_t flags2;  // 0 applies number format, 1 pivot button
};

enum : uint8_t {
  kXfLocked = 0x01, kXfHidden = 0x02, kXfQuote = 0x04, kXfApplyFont = 0x08, kXfApplyFill = 0x10,
  kXfApplyBorder = 0x20, kXfApplyAlign = 0x40, kXfApplyProt = 0x80,
};
enum : uint8_t { kXf2ApplyNumfmt = 0x01, kXf2Pivot = 0x02 };

enum : uint32_t {
  kFontBold = 1, kFontCondense = 2, kFontExtend = 4, kFontItalic = 8, kFontShadow = 16,
  kFontOutline = 32, kFontStrike = 64,
};

struct font_entry {
  uint32_t style;
  uint32_t family;
  wchar* name;
  uint32_t scheme;
  uint32_t charset;
  uint32_t size;
  uint32_t underline;
  uint32_t vertical;
  uint8_t color[4];
};

struct fill_entry {
  uint32_t pattern;
  uint8_t color1[4];
  uint8_t color2[4];
};

// A cell border's line styles (0 none, then the .xls codes: 1 thin, 2 medium, 3 dashed, ...).
struct border_entry {
  uint8_t top;
  uint8_t left;
  uint8_t bottom;
  uint8_t right;
};

struct numfmt_entry {
  uint32_t id;
  wchar* text;
};

struct name_entry {
  uint32_t in_use;
  uintptr_t kept[2];
  name_record rec;  // sheet word, text, formula
};

struct named_color {
  uint8_t color[4];
  char* name;
};

struct font_render {
  uint16_t height;   // twips
  uint16_t flags;    // 1 bold, 2 italic
  uint16_t color_index;
  uint16_t weight;
  uint16_t zero;
  uint8_t underline;
  uint8_t family;
  uint32_t reserved[4];
  const wchar* name;
};

struct format_summary {
  uint16_t font;
  uint16_t numfmt;
  uint16_t prot;   // 1 locked, 8 quote prefix
  uint8_t align;   // bits 0-2 horizontal, bit 3 wrap, bits 4-6 vertical
  uint8_t rotation;
  uint8_t rest[8];
};

// ---- records

struct workbook_rec {
  engine_env env;
  wbrec_desc desc;
  shrec_ops ops;
  swap_file* swap;
  alloc_hook hook;
  cell_store* store;
  chunk_array sheets;  // sheet_rec*
  sheet_rec* active;
  uint32_t pool_capacity;
  uint32_t pool_length;
  wchar* pool;
  chunk_array string_offsets;  // u32
  chunk_array xfs;
  chunk_array style_xfs;
  chunk_array fonts;
  font_render render;
  chunk_array numfmts;
  chunk_array fills;
  chunk_array names;
  void* calc_chain;
  chunk_array named_colors;
  uint8_t* palette;
  uint32_t palette_elem;
  uint32_t palette_capacity;
  uint32_t palette_count;
  calc_list_entry* calc_list;
  grow_array calc_list_desc;
  uint8_t date1904;
  uint32_t first_tab;
  uint32_t next_chain_id;  // the chain id the next sheet gets
  chunk_array borders;     // border_entry, by the cell formats' border index
};

// A row or column insert or delete, as a save replays it on what the model keeps of the source
// part as text (its hyperlinks).
struct sheet_edit_step {
  uint32_t operation;  // kEditInsertRows ... kEditDeleteCols
  uint32_t position;
  uint32_t count;
};

struct sheet_rec {
  uint32_t model;  // 1
  uint32_t type;   // 0 worksheet, 2 chart sheet
  uint32_t visibility;
  engine_env env;
  void* document;
  shrec_ops ops;
  void* part;
  wchar name[32];
  uint32_t dimension[4];
  uint32_t default_row_height;
  chunk_array rows;
  uint32_t default_col_width;
  uint32_t digit_width;
  chunk_array columns;
  cell_list cells;
  chunk_array shared_formulas;
  chunk_array array_formulas;
  uint16_t pane[5];  // horizontal split, vertical split, top row, left column, active pane
  uint8_t window[20];
  uint32_t active_cell[2];  // row, column
  uint32_t selection[4];    // last row, last column, first column, first row
  uint8_t protected_flag;
  uint32_t protection_options;
  chunk_array merged;
  chunk_array notes;
  chunk_array charts;
  uint32_t chain_id;  // names the sheet in calculation-chain links (never reused)
  chunk_array edits;  // sheet_edit_step: the structural edits since the source part was read
};

// The package-model document: model word, then its workbook record.
struct package_doc {
  uint32_t model;  // non-zero
  workbook_rec* rec;
  void (*free)(package_doc* doc);
  void* context;
};

workbook_rec* xlsx_doc_book(void* document);
void xlsx_doc_set_book(void* document, workbook_rec* rec);
void xlsx_book_free(void* document);

// What a loader fills while a package workbook is created: the format tables, the sheets and
// the shared strings, and the active sheet index and 1904 flag through the pair.
struct wbrec_active_pair {
  uint32_t active;
  uint8_t* date1904;
};
struct wbrec_loader_table {
  chunk_array* xfs;
  chunk_array* style_xfs;
  chunk_array* fonts;
  chunk_array* numfmts;
  chunk_array* fills;
  chunk_array* names;
  void* zero;
  chunk_array* named_colors;
  uint8_t** palette;
  wbrec_active_pair* pair;
  code_t (*add_sheet)(void* doc, void* part, sheet_rec** out);
  void (*set_props)(sheet_rec* sheet, int set_type, uint32_t type, int set_name, const wchar* name,
                    int set_visibility, uint32_t visibility);
  code_t (*add_shared_string)(void* doc, uint32_t zero, const char* utf8);
  chunk_array* borders;
};

// Creates the workbook record of a package document: a new workbook (three worksheets named
// by the locale) or one the descriptor's loader fills; builds the calculation chain.
code_t wbrec_create(const engine_env* env, const calc_locale* locale, void* document, int new_workbook,
                    const wbrec_desc* desc, const shrec_ops* ops);

// ---- workbook record (package model)

uint32_t wbrec_sheet_count(void* doc);
sheet_rec* wbrec_sheet_at(void* doc, uint32_t i);
sheet_rec* wbrec_find_sheet(void* doc, const wchar* name, int32_t length);
int32_t wbrec_find_sheet_index(void* doc, const wchar* name, int32_t length);
sheet_rec* wbrec_active_sheet(void* doc);
code_t wbrec_set_active_sheet(void* doc, sheet_rec* sheet);
uint32_t wbrec_first_tab(void* doc);
int wbrec_date1904(void* doc);
code_t wbrec_save(void* doc, void* output);
sheet_rec* wbrec_find_sheet_by_part(void* doc, const char* part_name);
code_t wbrec_load_all_charts(void* doc);
calc_list_entry* wbrec_calc_list(void* doc, uint32_t* count);
code_t wbrec_calc_list_push(void* doc, const calc_list_entry* entry);
void** wbrec_calc_chain(void* doc);
chunk_array* wbrec_num_formats(void* doc);
chunk_array* wbrec_fonts(void* doc);
chunk_array* wbrec_fills(void* doc);
chunk_array* wbrec_xfs(void* doc);
chunk_array* wbrec_names(void* doc);
void wbrec_shared_strings(void* doc, const wchar** pool, chunk_array** offsets);
void wbrec_free(void* doc);
code_t wbrec_add_sheet_record(void* doc, void* part, sheet_rec** out);
// Sets up the tables of a zeroed record on its environment (lists, store, swap file).
code_t wbrec_setup(workbook_rec* rec, const engine_env* env, const wbrec_desc* desc,
                   const shrec_ops* ops);

// ---- sheet record

code_t shrec_init(workbook_rec* wb, void* doc, sheet_rec* sheet, uint32_t type, const wchar* name,
                  void* part, const shrec_ops* ops);
void shrec_free(sheet_rec* sheet);
code_t shrec_load(workbook_rec* wb, void* doc, sheet_rec* sheet);
void shrec_set_props(sheet_rec* sheet, int set_type, uint32_t type, int set_name, const wchar* name,
                     int set_visibility, uint32_t visibility);
uint32_t shrec_type(const sheet_rec* s);
uint32_t shrec_hidden_state(const sheet_rec* s);
void* shrec_book(const sheet_rec* s);
void* shrec_part(const sheet_rec* s);
int32_t shrec_index(const sheet_rec* s);
const wchar* shrec_name(const sheet_rec* s);
void shrec_get_dimension(const sheet_rec* s, uint32_t out[4]);  // first row, first col, last row, last col
void shrec_get_selection(const sheet_rec* s, uint32_t* first_col, uint32_t* first_row,
                         uint32_t* last_col, uint32_t* last_row);
void shrec_set_selection(sheet_rec* s, uint32_t col, uint32_t row, uint32_t last_col, uint32_t last_row);
void shrec_get_pane(const sheet_rec* s, uint16_t pane[5]);
void shrec_set_pane(sheet_rec* s, const uint16_t pane[5]);
void shrec_get_window_settings(const sheet_rec* s, uint8_t out[20]);
void shrec_set_window_settings(sheet_rec* s, const uint8_t in[20]);
uint8_t shrec_is_protected(const sheet_rec* s);
void shrec_set_protected(sheet_rec* s, uint8_t on);
int shrec_protection_allows(const sheet_rec* s, uint32_t bit);
cell_list* shrec_cells(sheet_rec* s);
chunk_array* shrec_merged_ranges(sheet_rec* s);
chunk_array* shrec_notes(sheet_rec* s);
chunk_array* shrec_charts(sheet_rec* s);
chunk_array* shrec_formula_ranges(sheet_rec* s);
chunk_array* shrec_col_info(sheet_rec* s, uint32_t* default_width);
chunk_array* shrec_row_info(sheet_rec* s, uint32_t* default_height);
uint32_t shrec_default_row_height(const sheet_rec* s);
code_t shrec_get_merged_ranges(sheet_rec* s, step_array* out);
code_t shrec_has_note(sheet_rec* s, uint32_t col, uint32_t row, uint8_t* out);
struct note_copy {
  uint16_t row;
  uint16_t col;
  uint32_t zero;
  wchar* text;
};
code_t shrec_get_note(sheet_rec* s, uint32_t col, uint32_t row, note_copy** out);
code_t shrec_reorder_notes(sheet_rec* s, const uint32_t range[4], const uint32_t* order, uint32_t count);
formula_range* shrec_find_formula_range(sheet_rec* s, uint32_t col, uint32_t row);
formula_range* shrec_find_anchor_range(sheet_rec* s, uint32_t row, uint32_t col);
code_t shrec_load_chart(sheet_rec* s, chart_entry* entry, chart** out);
code_t shrec_get_chart(sheet_rec* s, chart* dest, uint8_t* flag, int32_t index);
code_t shrec_chart_kind(sheet_rec* s, int32_t index, uint32_t* out);
code_t shrec_chart_texts(void* doc, sheet_rec* s, chunk_array* dest);

void shrec_col_info_at(sheet_rec* s, uint32_t col, col_info* out);
void shrec_col_x(sheet_rec* s, uint32_t col, uint64_t* x, col_info* out);
uint32_t shrec_col_width(sheet_rec* s, uint32_t col, uint64_t* left);
void shrec_col_hidden(sheet_rec* s, uint32_t col, uint8_t* out);
code_t shrec_set_col_width(sheet_rec* s, uint32_t col, double width);
code_t shrec_set_col_hidden(sheet_rec* s, uint32_t col, uint8_t hidden);
void shrec_row_metrics(sheet_rec* s, uint32_t row, uint64_t* y, uint32_t* height, uint32_t* flags);
uint32_t shrec_row_height_y(sheet_rec* s, uint32_t row, uint64_t* y);
code_t shrec_set_row_height(sheet_rec* s, uint32_t row, uint32_t height);
code_t shrec_set_row_hidden(sheet_rec* s, uint32_t row, uint8_t hidden);
void shrec_row_hidden(sheet_rec* s, uint32_t row, uint8_t* out);
void shrec_row_is_auto(sheet_rec* s, uint32_t row, uint8_t* out);
void shrec_row_at_y(sheet_rec* s, uint64_t y, uint32_t* row);
code_t shrec_autofit_row(sheet_rec* s, uint32_t row, uint8_t* changed);
void sheet_get_selection_rect(void* sheet, uint32_t* col, uint32_t* row, uint32_t* last_col,
                              uint32_t* last_row);
int rect_contains_point(int32_t px, int32_t py, const int32_t rect[4]);

// ---- shared strings and format tables

code_t wbrec_add_shared_string(void* doc, uint32_t zero, const char* utf8);
code_t wbrec_shared_string(void* doc, uint32_t index, const wchar** out);
int wbrec_is_pool_text(void* doc, const wchar* p);
code_t wbrec_numfmt_find_or_add(void* doc, uint32_t* id, const wchar* text);
const wchar* wbrec_number_format_text(void* doc, uint32_t id, const calc_locale* locale);
code_t wbrec_font_find_or_add(void* doc, uint32_t* index, const font_entry* font);
code_t wbrec_fill_find_or_add(void* doc, uint32_t* index, const fill_entry* fill);
int xf_equal(const xf_entry* a, const xf_entry* b);
void xf_apply_style(xf_entry* cell, const xf_entry* style);
void xf_to_summary(const xf_entry* xf, format_summary* out);
void xf_from_summary(xf_entry* xf, const format_summary* in);
struct xf_text_summary {
  const wchar* numfmt_text;
  uint16_t align;
  uint16_t prot;
};
code_t wbrec_xf_summary(void* doc, uint32_t index, xf_text_summary* text, format_summary* out);
code_t shrec_cell_xf_summary(sheet_rec* s, uint32_t index, uint32_t col, format_summary* out);
code_t wbrec_xf_find_or_add_summary(void* doc, const format_summary* summary, uint16_t* index);
code_t wbrec_xf_find_or_add(void* doc, const xf_entry* xf, uint32_t* index);
code_t shrec_cell_xf(sheet_rec* s, uint32_t col, uint32_t row, xf_entry* out);
name_record* wbrec_name_formula(void* doc, uint32_t index);
name_record* wbrec_find_name(void* doc, const wchar* text, uint32_t* index);
code_t wbrec_named_color(uint8_t out[4], void* doc, const char* name);
const uint8_t* wbrec_palette(void* doc, uint32_t* count);
code_t wbrec_palette_color(void* doc, uint32_t index, uint8_t out[4]);
uint32_t wbrec_nearest_palette_index(void* doc, const uint8_t color[4]);
code_t shrec_get_cell_info(sheet_rec* s, uint32_t col, uint32_t row, cell_info* info);

// A format change of one cell as the edit commands and the journal give it.
struct cell_format_change {
  const wchar* numfmt;     // null: unchanged
  const wchar* font_name;  // null: unchanged
  uint32_t font_size;      // twips, 0 unchanged
  uint16_t weight;         // 400 or 700, other values unchanged
  uint8_t color_flag;      // non-zero: the font colour becomes palette colour color_index
  uint8_t color_index;
  uint8_t style;           // bit 0 italic on, bit 1 italic off, bit 2 underline from the next byte
  uint8_t underline;       // 0 none, 1 or 0x21 single, 2 or 0x22 double
  uint8_t align;           // bit 0: horizontal from the next byte when below 8
  uint8_t horizontal;
  uint8_t fill;            // bit 0: solid fill of palette colour fill_color
  uint8_t fill_color;
  uint8_t protection;      // bit 0 lock, bit 1 unlock
};
struct cell_address {
  uint32_t sheet;
  uint32_t row;
  uint32_t col;
};
code_t wbrec_apply_format_change(void* doc, const cell_address* cell, const cell_format_change* change);
// Gives the cell at (column, row) an XF equal to the given one (found or added), making an
// empty cell where there is none (cell_edit.h has the index form).
code_t shrec_set_cell_xf(sheet_rec* s, uint32_t col, uint32_t row, const xf_entry* xf);
int color_equal(const uint8_t a[4], const uint8_t b[4]);
// The built-in number-format texts of ids 0 to 49 (null for ids without one).
const wchar* numfmt_builtin_text(uint32_t id, const calc_locale* locale);

// ---- the workbook and sheet interface

int book_is_package_model(void* book);
workbook_rec* book_rec(void* book);
void book_set_rec(void* book, workbook_rec* rec);
engine_env* book_host(void* book);
void book_free(void* book);

uint32_t book_sheet_count(void* book);
void* book_sheet_at(void* book, uint32_t i);
int32_t book_find_sheet_index(void* book, const wchar* name, int32_t length);
void* book_find_sheet(void* book, const wchar* name, int32_t length);
int32_t sheet_index(void* sheet);
void* sheet_book(void* sheet);
uint32_t sheet_type(void* sheet);
uint32_t sheet_hidden_state(void* sheet);
const wchar* sheet_name(void* sheet);
void* book_active_sheet(void* book);
code_t book_set_active_sheet(void* book, void* sheet);
code_t book_unique_sheet_name(void* book, wchar** out, const wchar* prefix);
code_t sheet_chart_names(void* book, void* sheet, chunk_array* out);

struct find_request {
  uint32_t scope;  // 0 active sheet, else every sheet
  const wchar* text;
  uint8_t restart;
};
code_t book_find_text(void* book, find_request* request);

void sheet_get_window_settings(void* sheet, uint8_t out[20]);
void sheet_set_window_settings(void* sheet, const uint8_t in[20]);
void sheet_get_pane(void* sheet, uint16_t pane[5]);
void sheet_set_pane(void* sheet, const uint16_t pane[5]);
void sheet_get_selection(void* sheet, uint32_t* first_col, uint32_t* first_row, uint32_t* last_col,
                         uint32_t* last_row);
void sheet_set_selection(void* sheet, uint32_t first_col, uint32_t first_row, uint32_t last_col,
                         uint32_t last_row);
int sheet_panes_frozen(void* sheet);
void sheet_unfreeze(void* sheet);
void sheet_freeze_at_selection(void* sheet);
int sheet_selection_allowed(void* sheet, const uint32_t range[4]);

uint32_t sheet_row_count(void* sheet);
uint32_t sheet_col_count(void* sheet);
code_t sheet_get_dimension(void* sheet, uint32_t out[4]);
uint32_t sheet_default_row_height(void* sheet);
uint32_t sheet_row_height(void* sheet, uint32_t row, uint64_t* top);
uint32_t sheet_row_at_y(void* sheet, uint64_t y);
int sheet_row_hidden(void* sheet, uint32_t row);
code_t sheet_set_row_height_custom(void* sheet, uint32_t row, uint32_t height);
code_t sheet_set_row_hidden(void* sheet, uint32_t row, int hide);
code_t sheet_autofit_row(void* sheet, uint32_t row, uint8_t* changed);
uint32_t sheet_col_width(void* sheet, uint32_t col, uint64_t* left);
code_t sheet_set_col_width(void* sheet, uint32_t col, double width);
int sheet_col_hidden(void* sheet, uint32_t col);
code_t sheet_set_col_hidden(void* sheet, uint32_t col, int hide);

cell_list* sheet_cells(void* sheet);
code_t sheet_get_cell(void* sheet, uint32_t col, uint32_t row, cell_handle* handle);
code_t sheet_get_cell_info(void* sheet, uint32_t col, uint32_t row, cell_info* info,
                           const calc_locale* locale);
formula_range* sheet_find_shared_formula(void* sheet, uint32_t row, uint32_t col);

const wchar* book_number_format(void* book, uint32_t id, const calc_locale* locale);
code_t book_xf_number_format(void* book, uint32_t index, xf_text_summary* out, const calc_locale* locale);
code_t book_xf_find_or_add(void* book, const format_summary* summary, uint16_t* index);
code_t sheet_format_cell(void* book, const cell_address* cell, const cell_format_change* change);
code_t book_palette_color(void* book, uint32_t index, uint8_t out[4]);
uint32_t book_nearest_color(void* book, const uint8_t color[4]);
code_t book_named_color(void* book, const char* name, uint8_t out[4]);
int book_date1904(void* book);

name_record* book_name_at(void* book, uint32_t i);
name_record* book_find_name(void* book, const wchar* text, uint32_t* index);
code_t book_extern_sheet_add(void* book, uint32_t first, uint32_t last);
void** book_calc_chain(void* book);
// Calculation-chain links name sheets by an id that stays while sheets move (0: none).
uint32_t sheet_chain_id(void* sheet);
void* book_sheet_by_chain_id(void* book, uint32_t id);
calc_list_entry* book_calc_list(void* book, uint32_t* count);
code_t book_calc_list_add(void* book, const calc_list_entry* entry);
int book_is_pool_text(void* book, const wchar* text);

int sheet_is_protected(void* sheet);
void sheet_set_protected(void* sheet, uint32_t on);
int sheet_protection_allows(void* sheet, uint32_t bit);
code_t sheet_has_note(void* sheet, uint32_t col, uint32_t row, uint8_t* out);
code_t sheet_get_note(void* sheet, uint32_t col, uint32_t row, note_copy** out);
code_t sheet_get_merged_ranges(void* sheet, step_array* out);
code_t sheet_sort_notes(void* sheet, const uint32_t range[4], const uint32_t* order, uint32_t count);
code_t sheet_load_chart(void* sheet, chart* dest, uint8_t* flag, int32_t index);
code_t sheet_chart_type(void* sheet, int32_t index, uint32_t* out);
// A chart sheet at the end holding a chart made from the settings, made active; named after
// the chart's title (its first 31 characters) when it has one.
code_t book_insert_chart_sheet(void* book, const chart_settings* settings, const calc_locale* locale);
// New settings for chart `index` of the active sheet (-1: the chart sheet's own chart).
code_t book_edit_chart(void* book, const chart_settings* settings, int32_t index);
// The .xls model's forms of the two (its chart substreams are written by the .xls chart code).
code_t biff_book_insert_chart_sheet(biff_book* b, const chart_settings* settings,
                                    const calc_locale* locale);
code_t biff_book_edit_chart(biff_book* b, const chart_settings* settings, int32_t index);

uint32_t chart_kind_class(uint32_t k);
uint32_t chart_kind_flag1(uint32_t k);
uint32_t chart_kind_flag2(uint32_t k);
uint32_t chart_kind_flag4(uint32_t k);
uint32_t chart_kind_flag8(uint32_t k);
uint32_t chart_kind_variant(uint32_t k);

}  // namespace sheet
