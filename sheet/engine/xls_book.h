// The .xls model: a workbook kept as its stored BIFF8 stream. `biff_book` remembers where the
// records that matter lie (strings, rows, notes, merged ranges, window, charts); cells are in
// the cell store; edits are written back into the stream in place and every remembered offset
// behind a size change moves with it (`book_stream_shift`).
#pragma once

#include <cstdint>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/chart_record.h"
#include "sheet/engine/containers.h"
#include "sheet/engine/host_services.h"
#include "sheet/engine/workbook.h"
#include "sheet/formats/biff_stream.h"
#include "sheet/formula/biff_decode.h"
#include "sheet/formula/formula.h"

namespace sheet {

struct cfb;
struct cfb_list;
struct cfb_stream;
struct swap_file;
struct biff_sheet;

// ---- tables of the workbook globals

// One FONT record. Font index 4 does not exist: format entries count past it.
struct biff_font {
  uint16_t height;  // twips
  uint16_t style;   // 0x01 bold, 0x02 italic, 0x04 underline
  uint16_t color;
  uint16_t weight;
  uint16_t script;
  uint8_t underline;
  uint8_t family;  // 1 Roman, 2 Swiss, 3 Modern
  uint8_t charset;
  uint8_t reserved;
  uint32_t name_size;    // stored byte size of the name, 0 for a font not in the stream
  uint32_t name_offset;  // stream offset of the stored name
  wchar* name;
  uint32_t name_offset_saved;
};

enum : uint16_t { kBiffFontBold = 0x01, kBiffFontItalic = 0x02, kBiffFontUnderline = 0x04 };

// One XF record (extended format).
struct biff_xf {
  uint16_t font;
  uint16_t numfmt;
  uint16_t type;  // bit 0 locked, 1 hidden, 2 style, 3 text prefix, 4-15 parent
  uint8_t align;  // bits 0-2 horizontal
  uint8_t rotation;
  uint8_t indent;
  uint8_t attr;        // 0x04 number format, 0x08 font, 0x10 alignment, 0x20 borders, 0x40 fill, 0x80 protection
  uint32_t border1;    // bits 12-15 bottom line style
  uint32_t border2;    // bits 26-31 fill pattern
  uint16_t fill;       // bits 0-6 foreground, 7-13 background colour index
};

enum : uint16_t { kXfTypeLocked = 0x01, kXfTypeHidden = 0x02, kXfTypeStyle = 0x04, kXfTypePrefix = 0x08 };
enum : uint8_t {
  kXfGroupNumfmt = 0x04, kXfGroupFont = 0x08, kXfGroupAlign = 0x10, kXfGroupBorder = 0x20,
  kXfGroupFill = 0x40, kXfGroupProt = 0x80,
};

struct biff_numfmt {
  uint16_t id;
  wchar* text;
};

struct biff_style {
  uint8_t builtin;
  uint8_t id;
  uint8_t level;
  uint16_t xf;
  wchar* name;  // user styles only
};

struct biff_sst_entry {
  uint32_t offset;
  uint16_t left;  // bytes left in the record at the offset
};

// Sheet words of external-sheet entries and references besides sheet pointers.
constexpr uintptr_t kSheetDeleted = 1;
constexpr uintptr_t kSheetBookItself = 2;

struct biff_extern_sheet {
  uint16_t supbook;
  uintptr_t first;  // own SUPBOOK: sheet pointer or kSheetDeleted / kSheetBookItself; else raw tab
  uintptr_t last;
};

// A defined name; one that is not live keeps its NAME record's offset so later indexes hold.
struct biff_name {
  uint8_t live;
  uint16_t options;
  uint32_t record_offset;
  uint32_t record_offset_saved;
  name_record rec;  // sheet (0: workbook level), text, formula
};

// A string as `book_shared_string` hands it over.
struct biff_string {
  wchar* text;  // owned by the caller
  uint32_t length;
  uint8_t rich;  // the stored string has formatting runs or a phonetic block
};

constexpr uint32_t kSstIndexSize = 5000;
constexpr uint32_t kSstBucketStrings = 5001;

struct biff_bof {
  uint16_t version;
  uint16_t type;
  uint16_t build;
  uint16_t year;
  uint32_t history;
  uint32_t lowest;
};

// ---- the workbook record (model word 0)

struct biff_book {
  uint32_t model;  // 0
  engine_env host;
  host_allocator saved_allocator;
  wchar* password;
  uint8_t encrypted;
  uint8_t write_protected;
  // The storage chain: the compound file, its listing, the "Workbook" stream and the record
  // stream over it (paged stream, RC4 layer, extent stream).
  cfb* compound;
  cfb_list* listing;
  cfb_stream* workbook_stream;
  biff_stream* stream;
  swap_file* swap;
  cell_store* store;
  alloc_hook hook;
  uint32_t window1_offset;
  uint32_t window1_offset_saved;
  uint8_t* record;          // two work buffers of kBiffRecordMax bytes
  uint8_t* record2;
  biff_bof bof;
  uint32_t date1904;
  chunk_array fonts;    // biff_font
  chunk_array numfmts;  // biff_numfmt
  chunk_array xfs;      // biff_xf
  chunk_array styles;   // biff_style
  uint32_t col_width_scale;
  uint8_t* palette;  // {0xFF, r, g, b} per colour
  uint32_t palette_count;
  uint32_t sst_count;
  uint32_t sst_offset;
  uint32_t sst_count_saved;
  uint32_t sst_offset_saved;
  biff_sst_entry* sst_index;  // kSstIndexSize entries once used
  uint32_t sst_index_used;
  uint32_t sst_bucket;
  chunk_array sheets;  // biff_sheet*
  uint16_t supbook_self;
  uint16_t supbook_count;
  uint16_t supbook_self_saved;
  uint16_t supbook_count_saved;
  uint8_t extern_changed;
  chunk_array externs;  // biff_extern_sheet
  chunk_array names;    // biff_name
  chunk_array calc_list;  // calc_list_entry
  void* calc_chain;
  formula_builder work;  // the decoder's node buffer
  font_render render;    // the font that cell info hands out
  uint32_t next_chain_id;
  void* save_strings;  // while a save runs: the texts it adds to the shared-string table
};

constexpr uint32_t kBiffRecordMax = 65535 + 4;

// ---- the sheet record (model word 0)

struct biff_range6 {
  uint16_t first_row;
  uint16_t last_row;
  uint8_t first_col;
  uint8_t last_col;
};

struct biff_pane_selection {
  uint8_t pane;
  uint16_t active_row;
  uint16_t active_col;
  uint16_t active_range;
  uint16_t range_count;
  biff_range6* ranges;
};

struct biff_col_info {
  uint16_t width;  // 1/256 character
  uint16_t xf;
  uint16_t options;  // bit 0 hidden
  uint8_t present;
};

struct biff_shared_formula {
  uint32_t flags;  // bit 0 shared formula, else array formula
  shared_formula group;
  uint16_t anchor_row;
  uint8_t anchor_col;
};

struct biff_sst_cell {
  uint32_t packed;
  uint32_t sst;
};

// The records of a formula cell as stored (its FORMULA record and the SHRFMLA, ARRAY, TABLE
// and STRING records after it), kept for a formula the decoder refused.
struct biff_kept_formula {
  uint32_t packed;  // row << 8 | column
  uint32_t size;
  uint8_t* bytes;
  uint32_t stored;  // the packed position the records were read at
};

// The first of count entries sorted by their packed position whose position is not below packed.
template <typename T>
uint32_t biff_packed_lower_bound(const T* entries, uint32_t count, uint32_t packed) {
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (entries[mid].packed < packed) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

struct biff_sheet {
  uint32_t model;  // 0
  biff_book* book;
  uint32_t bof_offset, bof_offset_saved;
  uint8_t visibility;
  uint8_t type;  // 0 worksheet, 1 macro sheet, 2 chart sheet, 6 VB module
  uint32_t name_size;
  uint32_t name_offset, name_offset_saved;
  wchar* name;
  uint32_t boundsheet_offset, boundsheet_offset_saved;
  uint32_t index_offset, index_offset_saved;
  uint32_t merged_offset, merged_offset_saved;
  uint32_t notes_offset, notes_offset_saved;
  uint32_t row_blocks[256];
  uint16_t row_cache_base;
  uint32_t row_cache[256];
  biff_bof bof;
  uint8_t window[20];
  uint16_t pane[5];  // horizontal split, vertical split, top row, left column, active pane
  uint8_t active_pane;
  biff_pane_selection pane_sel[4];
  int32_t first_row;
  uint32_t row_count;
  int16_t first_col;
  uint16_t col_count;
  uint16_t default_col_width;
  uint16_t default_col_chars;  // the stored DEFCOLWIDTH; 0xFFFF none (STANDARDWIDTH may set the width)
  biff_col_info col_info[256];
  uint16_t default_row_height;
  uint16_t default_row_options;
  cell_list cells;
  chunk_array shared_formulas;  // biff_shared_formula
  uint8_t protected_flag;
  uint32_t protect_words[2];
  uint16_t protect_options;
  uint8_t protect_options_stored;
  chunk_array charts;        // u32 stream offsets of embedded chart substreams
  chunk_array charts_saved;
  uint32_t chain_id;  // names the sheet in calculation-chain links (never reused)
  // The shared-string number of each text cell read from LABELSST, by packed position
  // (row << 8 | column), sorted; general heap. Kept while the cell is not edited.
  biff_sst_cell* sst_cells;
  uint32_t sst_cell_count;
  uint32_t sst_cell_room;
  // The stored records of the formula cells the decoder refused, by packed position, sorted;
  // general heap. Such a cell holds the stored result and is written back as it was stored.
  biff_kept_formula* kept_formulas;
  uint32_t kept_formula_count;
  uint32_t kept_formula_room;
};

constexpr uint32_t kRowCacheUnknown = 0xFFFFFFFFu;

// A row as the stored ROW record gives it.
struct biff_row {
  uint16_t row;
  uint16_t first_col;
  uint16_t last_col;  // last + 1
  uint16_t height;    // bit 15: default height
  uint16_t options;   // 0x20 hidden, 0x40 custom height, 0x80 has default format
  uint16_t format;    // low 12 bits: XF index
};

enum : uint16_t { kRowHidden = 0x20, kRowCustom = 0x40, kRowFormatted = 0x80 };

// ---- model checks

int book_is_biff(const void* book);
biff_book* biff_book_of(void* book);
biff_sheet* biff_sheet_of(void* sheet);

// ---- the globals, the default sheet record, commit and free

// Opens the first directory entry named "Workbook", "WORKBOOK" or "workbook" (0x07371701 none).
code_t book_find_biff_stream(cfb_list* listing, cfb_stream** out);
// Sets a zeroed record up: tables on the environment's allocator, BOF fields, no own SUPBOOK.
code_t biff_book_setup(biff_book* b, const engine_env* env);
code_t biff_load_globals(biff_book* b);
code_t biff_sheet_init(biff_book* b, biff_sheet* s);
void book_commit_saved_offsets(biff_book* b);
void sheet_free(biff_book* b, biff_sheet* s);
void biff_book_free(biff_book* b);
bool u16_range_contains(const uint16_t* values, uint16_t value, int32_t first, int32_t last);
// Fills the BIFF8 default palette (56 colours) into a workbook without PALETTE.
code_t biff_default_palette(biff_book* b);

// ---- stream edits and lazy queries

code_t book_stream_shift(biff_book* b, uint32_t offset, int32_t delta);
// String i of the shared-string table into out (mode 0: the text).
code_t book_shared_string(biff_book* b, uint32_t index, biff_string* out, uint32_t mode);
code_t sheet_index_rows(biff_book* b, biff_sheet* s);
uint32_t sheet_row_height_raw(biff_sheet* s, uint32_t row);
void sheet_row_positions_shift(biff_sheet* s, uint32_t row, int32_t delta);
uint32_t biff_sheet_row_height(biff_sheet* s, uint32_t row, uint64_t* top);
uint32_t biff_sheet_row_at_y(biff_sheet* s, uint64_t y);
int biff_sheet_row_hidden(biff_sheet* s, uint32_t row);
code_t biff_sheet_set_row_height(biff_sheet* s, uint32_t row, uint32_t height, int custom);
code_t biff_sheet_set_row_hidden(biff_sheet* s, uint32_t row, int hide);
uint32_t biff_sheet_col_width(biff_sheet* s, uint32_t col, uint64_t* left);
code_t biff_sheet_set_col_width(biff_sheet* s, uint32_t col, uint32_t pixels);
code_t biff_sheet_set_col_hidden(biff_sheet* s, uint32_t col, int hide);
code_t biff_sheet_get_dimension(biff_sheet* s, uint32_t out[4]);
biff_sheet* biff_book_active_sheet(biff_book* b);
code_t biff_book_set_active_sheet(biff_book* b, biff_sheet* s);
void biff_sheet_set_pane(biff_sheet* s, uint16_t pane[5]);
code_t biff_sheet_set_selection(biff_sheet* s, uint32_t first_col, uint32_t first_row, uint32_t last_col,
                                uint32_t last_row);
code_t biff_sheet_rename(biff_sheet* s, const wchar* name);
code_t biff_book_insert_sheet(biff_book* b, biff_sheet* before, uint32_t type, const calc_locale* locale,
                              biff_sheet** out);
int32_t biff_sheet_index(biff_sheet* s);
code_t biff_sheet_has_note(biff_sheet* s, uint32_t col, uint32_t row, uint8_t* out);
code_t biff_sheet_get_note(biff_sheet* s, uint32_t col, uint32_t row, note_copy** out);
code_t biff_sheet_get_merged_ranges(biff_sheet* s, step_array* out);

code_t book_extern_sheet_get(biff_book* b, uint32_t i, uintptr_t* first, uintptr_t* last);
code_t book_extern_sheet_index(biff_book* b, uintptr_t first, uintptr_t last, uint32_t* out);
code_t biff_extern_sheet_add(biff_book* b, uintptr_t first, uintptr_t last);
// The external-sheet table as the formula decoder and encoder take it (rebuilt on each call).
code_t biff_book_externs(biff_book* b, grow_array* desc, biff_extern_entry** entries, biff_externs* out);

// ---- cells and formats


code_t biff_sheet_cell_format(biff_sheet* s, uint32_t xf, uint32_t col, biff_xf* out);
void xf_merge_parent(biff_xf* cell, const biff_xf* parent);
code_t biff_sheet_get_cell_info(biff_sheet* s, uint32_t col, uint32_t row, cell_info* info,
                                const calc_locale* locale);
code_t sheet_insert_cell(biff_sheet* s, const cell_rec* rec, cell_handle* out, uint32_t* pos);
// Takes what the worksheet reader gathered (settings, offsets, selections, chart offsets) into
// the sheet record; the selections' range buffers move over.
struct biff_sheet_fields;
code_t biff_sheet_take_fields(biff_sheet* s, biff_sheet_fields* f);
struct cell_change_request;
// The format a new cell takes: its row's default format, else its column's, else 15.
uint32_t biff_sheet_new_cell_xf(biff_sheet* s, uint32_t col, uint32_t row);
code_t biff_sheet_set_cell_value(biff_sheet* s, uint32_t col, uint32_t row, cell_change_request* req,
                                 const calc_locale* locale);
// options: bit 0 clear the format too, bit 1 recalculate.
code_t biff_sheet_clear_cell(biff_sheet* s, uint32_t col, uint32_t row, uint32_t options,
                             const calc_locale* locale);
code_t sheet_unshare_formula(biff_sheet* s, cell_handle cell);
// Remembers the shared-string number of the text cell at (col, row) (0x07370001 out of memory).
code_t biff_sheet_keep_string_index(biff_sheet* s, uint32_t col, uint32_t row, uint32_t sst);
// Forgets the shared-string number kept for a place (its cell was replaced).
void biff_sheet_drop_string_index(biff_sheet* s, uint32_t col, uint32_t row);
// The shared-string number the text cell was read with; 0xFFFFFFFF when it has none (not
// from the table, edited since, or not a text constant).
uint32_t biff_sheet_string_index(biff_sheet* s, cell_handle cell);
// Appends a record to those kept for the refused formula at (col, row) (0x07370001 out of
// memory).
code_t biff_sheet_keep_formula_record(biff_sheet* s, uint32_t col, uint32_t row, const uint8_t* record,
                                      uint32_t size);
// The records kept for (col, row); null when none.
const biff_kept_formula* biff_sheet_kept_formula(const biff_sheet* s, uint32_t col, uint32_t row);
void biff_sheet_drop_kept_formula(biff_sheet* s, uint32_t col, uint32_t row);
// The references of every kept formula to the edited sheet through a row or column edit (op as
// sheet_edit's): checked (apply 0), or changed in the stored tokens (apply 1; cells deleted
// become #REF!). 0x07371715 when a formula's tokens cannot follow it (tokens not known well
// enough, a reference pushed off the sheet, a 3-D range of sheets through the edited one).
code_t biff_book_follow_kept_formulas(biff_book* b, biff_sheet* edited, uint32_t op, uint32_t first,
                                      uint32_t count, int apply);
void biff_sheet_free_kept_formulas(biff_sheet* s);
// A packed position after a row or column edit (op as sheet_edit's; other edits keep it);
// false when the edit removes it or moves it off the sheet.
bool biff_packed_after_edit(uint32_t packed, uint32_t op, uint32_t first, uint32_t count, uint32_t* out);
// Moves sorted entries with packed positions through an edit, keeping their order; drop gets
// each entry the edit removes. Gives the count left.
template <typename T, typename Drop>
uint32_t biff_move_packed_entries(T* entries, uint32_t n, uint32_t op, uint32_t first, uint32_t count, Drop drop) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    T e = entries[i];
    if (biff_packed_after_edit(e.packed, op, first, count, &e.packed)) entries[kept++] = e;
    else drop(e);
  }
  return kept;
}
// The kept records follow their cells through a row or column edit.
void biff_sheet_move_kept_formulas(biff_sheet* s, uint32_t op, uint32_t first, uint32_t count);
// The kept numbers follow their cells through a row or column edit (op as sheet_edit's):
// entries of deleted cells, and of cells pushed past the sheet's last row or column, go.
void biff_sheet_move_string_indexes(biff_sheet* s, uint32_t op, uint32_t first, uint32_t count);
shared_formula* biff_sheet_find_shared_formula(biff_sheet* s, uint32_t row, uint32_t col);
int cell_cmp_string_number(cell_handle cell, uint32_t key);
code_t sheet_fill_rows(biff_sheet* s, uint32_t first, uint32_t end, uint32_t n);
code_t biff_sheet_autofit_row(biff_sheet* s, uint32_t row, uint8_t* changed);
// *out 1 when the sheet is protected and the cell (or a missing cell's default) is locked; the
// load's code when the cell's block cannot be brought back.
code_t biff_sheet_cell_locked(biff_sheet* s, uint32_t col, uint32_t row, uint8_t* out);
int biff_sheet_selection_allowed(biff_sheet* s, const uint32_t range[4]);
// The protection word and its two companions (scenarios, objects) all take the value.
void biff_sheet_set_protected(biff_sheet* s, uint32_t on);
// 1 unprotected; else the operation bit against the stored options (0x4400 when none are).
int biff_sheet_protection_allows(biff_sheet* s, uint32_t bit);
code_t biff_book_format_cell(biff_book* b, const cell_address* cell, const cell_format_change* change);
name_record* biff_book_find_name(biff_book* b, const wchar* text, uint32_t* index);

const wchar* biff_book_number_format(biff_book* b, uint32_t id, uint16_t* out_id);
code_t biff_book_xf_number_format(biff_book* b, uint32_t xf, xf_text_summary* out);
code_t book_number_format_add(biff_book* b, const wchar* text, uint16_t* id);
code_t book_font_find_or_add(biff_book* b, const biff_font* font, int match_family, uint32_t* index);
// The first entry equal to xf in every field.
bool biff_book_xf_find(biff_book* b, const biff_xf* xf, uint32_t* index);
code_t biff_book_xf_find_or_add(biff_book* b, const biff_xf* xf, uint32_t* index);
const biff_font* biff_book_font(biff_book* b, uint32_t font_index);

void color_of_index(const uint8_t* palette, uint32_t count, uint32_t index, uint8_t out[4]);
uint32_t biff_book_nearest_color(biff_book* b, const uint8_t color[4]);

// ---- charts and reference fixing

struct sheet_edit {
  uint32_t operation;  // 0 delete a sheet, 1 insert rows, 2 insert columns, 3 delete rows, 4 delete columns
  void* sheet;
  uintptr_t cell_sheet;  // the formula's cell
  uint32_t cell_packed;  // row << 8 | column
  uint32_t first;
  uint32_t count;
  void* const* old_sheets;  // sheet deletion: the table before the deletion
  uint32_t old_sheet_count;
};

bool biff_formula_refers_to_sheet(sheet_edit* e, const formula* f, const formula_node* node, void* sheet);
void biff_ref_adjust(cell_ref* ref, const sheet_edit* e);
void formula_clip_references(biff_book* b, uint32_t packed, formula* f, formula_node* node);
bool biff_sheet_in_ref_range(biff_book* b, void* sheet, uintptr_t first, uintptr_t last, void* own);
code_t biff_formula_adjust_for_edit(sheet_edit* e, formula* f, formula_node* node);
// Adds an external-sheet entry for every sheet (or sheet range, or lost sheet) the formula's
// references name, so that the encoder finds one for each.
code_t biff_formula_register_externs(biff_book* b, const formula* f);
// The series links of the chart substream at chart_offset (a BOF) fixed for the edit; links
// that are not plain references are left alone.
code_t biff_chart_adjust_for_edit(sheet_edit* e, biff_sheet* s, uint32_t chart_offset);
// Every chart of the workbook (chart sheets and embedded charts) fixed for the edit; for a
// sheet deletion the deleted sheet's own charts are skipped.
code_t biff_book_adjust_charts(biff_book* b, sheet_edit* e);

code_t biff_sheet_load_chart(biff_sheet* s, int32_t index, chart* out);
code_t biff_sheet_chart_type(biff_sheet* s, int32_t index, uint32_t* out);
code_t biff_sheet_chart_names(biff_sheet* s, chunk_array* out);  // wchar* texts
code_t chart_series_link_from_biff(biff_sheet* s, const uint8_t* bytes, uint32_t length, uint32_t kind,
                                   chart_series* series);
// Structural edits: cells, formulas of every sheet, names, column entries, panes and the used
// range (biff_apply_structure_change), then the stream's rows, merged ranges and notes.
code_t biff_apply_structure_change(sheet_edit* e, const calc_locale* locale);
code_t biff_sheet_insert_rows(biff_sheet* s, uint32_t first, uint32_t count, const calc_locale* locale);
code_t biff_sheet_insert_columns(biff_sheet* s, uint32_t first, uint32_t count, const calc_locale* locale);
code_t biff_sheet_delete_rows(biff_sheet* s, uint32_t first, uint32_t count, const calc_locale* locale);
code_t biff_sheet_delete_columns(biff_sheet* s, uint32_t first, uint32_t count, const calc_locale* locale);
// The sheet leaves the table and the stream; references to it become #REF!.
code_t biff_book_delete_sheet(biff_book* b, biff_sheet* s, const calc_locale* locale);
// A chart sheet holding a new chart built from the settings, appended and made active; its
// name is the title's first 31 characters when they make a valid name not yet used.
code_t biff_book_insert_chart_sheet(biff_book* b, const chart_settings* settings, const calc_locale* locale);
// Applies new settings to a stored chart in place: index -1 the active sheet's own chart
// (a chart sheet), else the index-th embedded chart of the active sheet.
code_t biff_book_edit_chart(biff_book* b, const chart_settings* settings, int32_t index);
code_t biff_sheet_sort_notes(biff_sheet* s, const uint32_t range[4], const uint32_t* order, uint32_t count);

}  // namespace sheet
