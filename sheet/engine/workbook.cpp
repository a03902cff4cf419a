/*
 * Puts one set of book and sheet calls over two document models, the package model and the .xls
 * model, told apart by the model word that leads every record. A typical call takes an untyped
 * pointer, tests which model it belongs to and forwards to the biff_ functions or to the wbrec_
 * and shrec_ ones. A pointer that fits neither usually gives a neutral answer such as 0, null, -1
 * or kErrNotImplemented. Sheet naming, text search, pane freezing and the chart kind tables are
 * worked out here, and the first three rest on the forwarding calls, so their logic is the same
 * for both models.
 */
#include "sheet/engine/workbook.h"

#include "sheet/engine/structural_edit.h"
#include "sheet/engine/xls_book.h"
#include "sheet/engine/xls_records.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace sheet {

namespace {

// The model word leads both the document and the sheet records: non-zero is the package model.
bool Package(const void* p) { return p != nullptr && *static_cast<const uint32_t*>(p) != 0; }
// Tests only the model word, which a package book carries too, so a book pointer would pass as a
// sheet. Callers must know that p is a sheet.
sheet_rec* Sheet(void* p) { return Package(p) ? static_cast<sheet_rec*>(p) : nullptr; }
// The .xls model's records lead with model word 0.
biff_book* Biff(void* p) { return biff_book_of(p); }
biff_sheet* BSheet(void* p) { return biff_sheet_of(p); }

// Reads the options word low byte first whatever the machine's byte order: bytes 0x08, 0x01 give
// 0x0108.
uint16_t Options(const uint8_t w[20]) { return uint16_t(w[0] | (w[1] << 8)); }
// Writes bytes 0 and 1 only. The other 18 bytes keep what was read, which lets callers change one
// option and store the whole block back.
void SetOptions(uint8_t w[20], uint16_t v) {
  w[0] = uint8_t(v);
  w[1] = uint8_t(v >> 8);
}

}  // namespace

int book_is_package_model(void* book) { return Package(book) ? 1 : 0; }
// Null for an .xls book, so callers that need this record must test the result or the model first.
workbook_rec* book_rec(void* book) { return Package(book) ? xlsx_doc_book(book) : nullptr; }
void book_set_rec(void* book, workbook_rec* rec) {
  if (Package(book)) xlsx_doc_set_book(book, rec);
}
// The result points into the book's own record and must not outlive it. It is null when the
// pointer fits neither model or a package document has no workbook record.
engine_env* book_host(void* book) {
  if (biff_book* b = Biff(book)) return &b->host;
  workbook_rec* wb = book_rec(book);
  return wb != nullptr ? &wb->env : nullptr;
}
void book_free(void* book) {
  if (Package(book)) xlsx_book_free(book);
  else if (Biff(book)) biff_book_free(Biff(book));
}

uint32_t book_sheet_count(void* book) {
  if (biff_book* b = Biff(book)) return b->sheets.count;
  return Package(book) ? wbrec_sheet_count(book) : 0;
}
// The .xls array stores pointers to sheets, so the element is dereferenced once to reach the
// sheet. An index at or past the count gives null there.
void* book_sheet_at(void* book, uint32_t i) {
  if (biff_book* b = Biff(book)) return i < b->sheets.count ? *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i)) : nullptr;
  return Package(book) ? wbrec_sheet_at(book, i) : nullptr;
}

// A negative length means that name is zero-terminated; otherwise exactly length units count and
// no terminator is needed.
int32_t book_find_sheet_index(void* book, const wchar* name, int32_t length) {
  if (biff_book* b = Biff(book)) {
    if (name == nullptr) return -1;
    uint32_t n = length < 0 ? wstr_len(name) : uint32_t(length);
    for (uint32_t i = 0; i < b->sheets.count; ++i) {
      const wchar* s = (*static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i)))->name;
      // Lengths are compared first because wstr_nicmp looks at n units only: without the test
      // "Sheet1" would match a sheet called "Sheet10". Letter case is ignored.
      if (s != nullptr && wstr_len(s) == n && wstr_nicmp(s, name, n) == 0) return int32_t(i);
    }
    return -1;
  }
  return Package(book) ? wbrec_find_sheet_index(book, name, length) : -1;
}

void* book_find_sheet(void* book, const wchar* name, int32_t length) {
  if (Biff(book)) {
    int32_t i = book_find_sheet_index(book, name, length);
    return i >= 0 ? book_sheet_at(book, uint32_t(i)) : nullptr;
  }
  return Package(book) ? wbrec_find_sheet(book, name, length) : nullptr;
}

int32_t sheet_index(void* sheet) {
  if (biff_sheet* s = BSheet(sheet)) return biff_sheet_index(s);
  return Sheet(sheet) ? shrec_index(Sheet(sheet)) : -1;
}
void* sheet_book(void* sheet) {
  if (biff_sheet* s = BSheet(sheet)) return s->book;
  return Sheet(sheet) ? shrec_book(Sheet(sheet)) : nullptr;
}
uint32_t sheet_type(void* sheet) {
  if (biff_sheet* s = BSheet(sheet)) return s->type;
  return Sheet(sheet) ? shrec_type(Sheet(sheet)) : 0;
}
uint32_t sheet_hidden_state(void* sheet) {
  if (biff_sheet* s = BSheet(sheet)) return s->visibility;
  return Sheet(sheet) ? shrec_hidden_state(Sheet(sheet)) : 0;
}
const wchar* sheet_name(void* sheet) {
  if (biff_sheet* s = BSheet(sheet)) return s->name;
  return Sheet(sheet) ? shrec_name(Sheet(sheet)) : nullptr;
}
void* book_active_sheet(void* book) {
  if (biff_book* b = Biff(book)) return biff_book_active_sheet(b);
  return Package(book) ? wbrec_active_sheet(book) : nullptr;
}

// An .xls book refuses a sheet that is not an .xls sheet. In the package model such a sheet turns
// into null and wbrec_set_active_sheet decides on the result.
code_t book_set_active_sheet(void* book, void* sheet) {
  if (biff_book* b = Biff(book)) return BSheet(sheet) ? biff_book_set_active_sheet(b, BSheet(sheet)) : kErrInvalidParameter;
  if (!Package(book)) return kErrNotImplemented;
  return wbrec_set_active_sheet(book, Sheet(sheet));
}

// Sorts the present names, then tries prefix plus 1, 2, 3 and so on until a lookup finds no equal
// name, ignoring case. A null prefix stands for "Sheet". On success the caller owns *out, a heap
// copy; on failure it is null.
code_t book_unique_sheet_name(void* book, wchar** out, const wchar* prefix) {
  *out = nullptr;
  if (prefix == nullptr) prefix = u"Sheet";
  uint32_t count = book_sheet_count(book);
  step_array names{sizeof(const wchar*), 0, 0, 10, nullptr};
  // The sign is flipped so that the result tells how the key stands to the element, not the
  // element to the key. Insertion and lookup must use this same order, or the search would miss
  // names that are present.
  auto compare = [](const void* e, const void* key) {
    return -wstr_icmp(*static_cast<const wchar* const*>(e), static_cast<const wchar*>(key));
  };
  for (uint32_t i = 0; i < count; ++i) {
    const wchar* n = sheet_name(book_sheet_at(book, i));
    uint8_t found = 0;
    uint32_t at = sorted_array_find(&names, n, compare, &found);
    // The array takes the pointer to the name, not its text, so the sheets must keep their names
    // unchanged until the search is over.
    if (grow_array_insert(&names, at, &n) != kOk) {
      step_array_free(&names);
      return kErrMemory;
    }
  }
  // A sheet name holds at most 31 characters: the number goes into what the prefix leaves.
  constexpr uint32_t kMaxName = 31;
  uint32_t plen = wstr_len(prefix);
  wchar candidate[kMaxName + 1];
  code_t rc = kErrUnknown;
  for (uint32_t n = 1; n < 0x7FFFFFFF; ++n) {
    // The largest n tried has 10 digits, which with the terminator needs 11 units.
    wchar digits[12];
    uint32_t dlen = u32_to_wdec(digits, n);
    if (dlen > kMaxName) break;
    // The prefix gives way, never the number. "Sheet" and 1 fit whole as "Sheet1"; a prefix of 30
    // units with number 12 would make 32, so 29 units of it are kept and the name is 31 long.
    uint32_t keep = plen + dlen > kMaxName ? kMaxName - dlen : plen;
    std::memcpy(candidate, prefix, keep * sizeof(wchar));
    // The extra unit copied is the terminator of digits. With keep + dlen at most 31 it lands at
    // index 31 at the latest, the last place in candidate.
    std::memcpy(candidate + keep, digits, (dlen + 1) * sizeof(wchar));
    uint8_t found = 0;
    sorted_array_find(&names, candidate, compare, &found);
    if (!found) {
      *out = wstr_dup(candidate);
      rc = *out != nullptr ? kOk : kErrMemory;
      break;
    }
  }
  step_array_free(&names);
  return rc;
}

code_t sheet_chart_names(void* book, void* sheet, chunk_array* out) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_chart_names(b, out);
  if (!Sheet(sheet)) return kErrNotImplemented;
  return shrec_chart_texts(book, Sheet(sheet), out);
}

// ---- find text

namespace {

// Looks for text anywhere in the cell's value as text, ignoring case. Values other than integers,
// numbers and texts never match, and neither does a cell whose conversion fails.
bool CellMatches(cell_handle h, const wchar* text) {
  const calc_value* v = operand_value(&h->content);
  if (v == nullptr || (v->kind != kValueInt && v->kind != kValueNumber && v->kind != kValueText)) return false;
  wchar* shown = operand_to_text(&h->content, nullptr);
  if (shown == nullptr) return false;
  uint32_t n = wstr_len(shown), m = wstr_len(text);
  bool match = false;
  // The bound is written as i + m <= n because n - m would wrap round when text is longer than the
  // cell. Searching "total" in "Subtotal" has n = 8 and m = 5, so i runs up to 3, where it
  // matches.
  for (uint32_t i = 0; !match && i + m <= n; ++i) match = wstr_nicmp(shown + i, text, m) == 0;
  std::free(shown);
  return match;
}

}  // namespace

// Walks the cells in list order from the selected one, wraps at the end, and makes the first match
// other than the selected cell the new selection. A non-zero scope covers all sheets, zero just
// the starting one. If the selected cell is the sole match the result is kOk and nothing moves;
// with no match at all it is kErrNotFound.
code_t book_find_text(void* book, find_request* request) {
  uint32_t sheets = book_sheet_count(book);
  if (sheets == 0 || request->text == nullptr || request->text[0] == 0) return kErrInvalidParameter;
  void* active = book_active_sheet(book);
  int32_t start_sheet = active != nullptr ? sheet_index(active) : 0;
  if (start_sheet < 0) start_sheet = 0;
  uint32_t sel_col = 0, sel_row = 0, start_pos = 0;
  if (active != nullptr) sheet_get_selection(active, &sel_col, &sel_row, nullptr, nullptr);
  // Restart counts for one call: the flag is cleared here so that the next call goes on from the
  // match just selected. The walk then begins at position 0, on the first sheet if all sheets are
  // searched.
  if (request->restart) {
    if (request->scope != 0) start_sheet = 0;
    request->restart = 0;
  } else if (active != nullptr) {
    cell_list* cells = sheet_cells(active);
    start_pos = cell_list_find(cells, sel_col, sel_row);
    // A position past the last cell, as for a selection beyond all stored cells, wraps to the
    // first one.
    if (start_pos >= cell_list_count(cells)) start_pos = 0;
  }
  // A sheet without a cell list counts as having no cells, so the walk passes over it.
  auto count_of = [book](uint32_t i) {
    cell_list* cells = sheet_cells(book_sheet_at(book, i));
    return cells != nullptr ? cell_list_count(cells) : 0u;
  };
  uint64_t total = 0;
  if (request->scope != 0)
    for (uint32_t i = 0; i < sheets; ++i) total += count_of(i);
  else
    total = count_of(uint32_t(start_sheet));
  // The loop that skips empty sheets would never end if no sheet in scope had a cell, so this case
  // must leave here.
  if (total == 0) return kErrNotFound;
  uint32_t si = uint32_t(start_sheet);
  uint32_t pos = start_pos;
  bool current_matched = false;
  // Every cell of the walk is visited once, from the start position round to it again.
  for (uint64_t step = 0; step < total; ++step) {
    // A loop rather than a single test, since several empty sheets may follow each other. With 2,
    // 0 and 3 cells, position 2 on sheet 0 moves to sheet 1, which is empty, and on to sheet 2.
    // With scope 0 the sheet stays and only the position wraps.
    while (pos >= count_of(si)) {
      pos = 0;
      if (request->scope != 0) si = (si + 1) % sheets;
    }
    void* sheet = book_sheet_at(book, si);
    cell_handle h = nullptr;
    if (cell_list_get(&h, sheet_cells(sheet), pos) != nullptr) {
      bool match = CellMatches(h, request->text);
      // The position is copied out before the handle is released, as h must not be read
      // afterwards.
      uint32_t col = h->col, row = h->row;
      cell_handle_release(&h);
      if (match) {
        // The selected cell is only remembered. Returning it would make a repeated search stop at
        // the same cell for ever.
        if (sheet == active && col == sel_col && row == sel_row) {
          current_matched = true;
        } else {
          book_set_active_sheet(book, sheet);
          sheet_set_selection(sheet, col, row, col, row);
          return kOk;
        }
      }
    }
    ++pos;
  }
  return current_matched ? kOk : kErrNotFound;
}

// ---- window, panes and selection

void sheet_get_window_settings(void* sheet, uint8_t out[20]) {
  // A pointer that is neither kind of sheet leaves out unwritten. Callers that read the block
  // afterwards must check the sheet first, as the freeze functions below do.
  if (biff_sheet* b = BSheet(sheet)) std::memcpy(out, b->window, 20);
  else if (Sheet(sheet)) shrec_get_window_settings(Sheet(sheet), out);
}
void sheet_set_window_settings(void* sheet, const uint8_t in[20]) {
  if (biff_sheet* b = BSheet(sheet)) std::memcpy(b->window, in, 20);
  else if (Sheet(sheet)) shrec_set_window_settings(Sheet(sheet), in);
}
void sheet_get_pane(void* sheet, uint16_t pane[5]) {
  if (biff_sheet* b = BSheet(sheet)) std::memcpy(pane, b->pane, sizeof(b->pane));
  else if (Sheet(sheet)) shrec_get_pane(Sheet(sheet), pane);
}
void sheet_set_pane(void* sheet, const uint16_t pane[5]) {
  if (biff_sheet* b = BSheet(sheet)) {
    // The caller's const array goes to the .xls setter as a local copy, so the setter cannot write
    // to it.
    uint16_t copy[5];
    std::memcpy(copy, pane, sizeof(copy));
    biff_sheet_set_pane(b, copy);
  } else if (Sheet(sheet)) {
    shrec_set_pane(Sheet(sheet), pane);
  }
}

void sheet_get_selection(void* sheet, uint32_t* first_col, uint32_t* first_row, uint32_t* last_col,
                         uint32_t* last_row) {
  if (biff_sheet* b = BSheet(sheet)) {
    // The mask keeps the index in 0 to 3 whatever number active_pane holds.
    const biff_pane_selection& sel = b->pane_sel[b->active_pane & 3];
    // Only the first range of a multiple selection is reported, and a pane with no ranges counts
    // as having cell 0, 0 selected. Each output pointer on this path may be null.
    biff_range6 r = sel.range_count != 0 && sel.ranges != nullptr ? sel.ranges[0] : biff_range6{0, 0, 0, 0};
    if (first_col) *first_col = r.first_col;
    if (first_row) *first_row = r.first_row;
    if (last_col) *last_col = r.last_col;
    if (last_row) *last_row = r.last_row;
    return;
  }
  if (Sheet(sheet)) {
    shrec_get_selection(Sheet(sheet), first_col, first_row, last_col, last_row);
    return;
  }
  for (uint32_t* p : {first_col, first_row, last_col, last_row})
    if (p) *p = 0;
}

void sheet_set_selection(void* sheet, uint32_t first_col, uint32_t first_row, uint32_t last_col,
                         uint32_t last_row) {
  if (biff_sheet* b = BSheet(sheet)) biff_sheet_set_selection(b, first_col, first_row, last_col, last_row);
  else if (Sheet(sheet)) shrec_set_selection(Sheet(sheet), first_col, first_row, last_col, last_row);
}

// Frozen takes both the 0x08 option and a split in at least one direction; the option alone, with
// pane[0] and pane[1] zero, gives 0.
int sheet_panes_frozen(void* sheet) {
  // Without this test w and pane would be read uninitialised, because the getters write nothing
  // for an unknown pointer.
  if (!Sheet(sheet) && !BSheet(sheet)) return 0;
  uint8_t w[20];
  uint16_t pane[5];
  sheet_get_window_settings(sheet, w);
  sheet_get_pane(sheet, pane);
  return (Options(w) & 0x08) && (pane[0] != 0 || pane[1] != 0) ? 1 : 0;
}

// Clears the frozen option together with the split, since the option left alone would turn a later
// plain split into a frozen one. The fifth pane word and the other window bytes go back as they
// were read.
void sheet_unfreeze(void* sheet) {
  if (!Sheet(sheet) && !BSheet(sheet)) return;
  uint8_t w[20];
  uint16_t pane[5];
  sheet_get_window_settings(sheet, w);
  sheet_get_pane(sheet, pane);
  SetOptions(w, uint16_t(Options(w) & ~0x08));
  pane[0] = pane[1] = pane[2] = pane[3] = 0;
  sheet_set_pane(sheet, pane);
  sheet_set_window_settings(sheet, w);
}

// Freezes the rows above and the columns left of the selection's first cell, counted from the
// corner of the current view.
void sheet_freeze_at_selection(void* sheet) {
  if (!Sheet(sheet) && !BSheet(sheet)) return;
  uint32_t c = 0, r = 0, lc = 0, lr = 0;
  sheet_get_selection(sheet, &c, &r, &lc, &lr);
  uint8_t w[20];
  uint16_t pane[5];
  sheet_get_window_settings(sheet, w);
  sheet_get_pane(sheet, pane);
  // The view's top row and left column: the words after the options word.
  uint32_t top = uint32_t(w[2] | (w[3] << 8));
  uint32_t left = uint32_t(w[4] | (w[5] << 8));
  uint32_t min_c = c < lc ? c : lc, min_r = r < lr ? r : lr;
  // A selection that starts in the view's corner has nothing above or left of it to freeze, so the
  // sheet stays as it is.
  if (min_c == left && min_r == top) return;
  SetOptions(w, uint16_t(Options(w) | 0x08));
  // The split is a distance from the view's edge, not a sheet position. With the view starting at
  // column 0, row 10 and the selection at column 2, row 15, pane[0] becomes 2 and pane[1] becomes
  // 5.
  pane[0] = uint16_t(c >= left ? c - left : left);
  pane[1] = uint16_t(r >= top ? r - top : top);
  pane[2] = pane[3] = 0;
  sheet_set_pane(sheet, pane);
  sheet_set_window_settings(sheet, w);
}

// Only the .xls model can refuse a range; any other pointer gets 1.
int sheet_selection_allowed(void* sheet, const uint32_t* range) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_selection_allowed(b, range);
  return 1;
}

// ---- rows and columns

uint32_t sheet_row_count(void* sheet) {
  if (biff_sheet* b = BSheet(sheet)) return b->row_count;
  // Dimension words hold last indexes while .xls stores counts, hence the 1 added: a last row of 9
  // means 10 rows. The column count below follows the same rule.
  return Sheet(sheet) ? Sheet(sheet)->dimension[3] + 1 : 0;
}
uint32_t sheet_col_count(void* sheet) {
  if (biff_sheet* b = BSheet(sheet)) return b->col_count;
  return Sheet(sheet) ? Sheet(sheet)->dimension[2] + 1 : 0;
}

code_t sheet_get_dimension(void* sheet, uint32_t out[4]) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_get_dimension(b, out);
  if (!Sheet(sheet)) return kErrNotImplemented;
  shrec_get_dimension(Sheet(sheet), out);
  return kOk;
}

uint32_t sheet_default_row_height(void* sheet) {
  if (biff_sheet* b = BSheet(sheet)) return b->default_row_height;
  return Sheet(sheet) ? shrec_default_row_height(Sheet(sheet)) : 0;
}

// Returns the height and, if top is not null, the row's start position. The package branch goes
// through a local, so shrec_row_height_y gets a valid pointer even when the caller passes null.
uint32_t sheet_row_height(void* sheet, uint32_t row, uint64_t* top) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_row_height(b, row, top);
  if (!Sheet(sheet)) return 0;
  uint64_t y = 0;
  uint32_t h = shrec_row_height_y(Sheet(sheet), row, &y);
  if (top) *top = y;
  return h;
}

uint32_t sheet_row_at_y(void* sheet, uint64_t y) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_row_at_y(b, y);
  // An unknown pointer gives 65535, the last zero-based row of an .xls sheet, and not 0, which is
  // a real first row.
  if (!Sheet(sheet)) return 65535;
  uint32_t row = 0;
  shrec_row_at_y(Sheet(sheet), y, &row);
  return row;
}

int sheet_row_hidden(void* sheet, uint32_t row) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_row_hidden(b, row);
  if (!Sheet(sheet)) return 0;
  uint8_t h = 0;
  shrec_row_hidden(Sheet(sheet), row, &h);
  return h;
}

code_t sheet_set_row_height_custom(void* sheet, uint32_t row, uint32_t height) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_set_row_height(b, row, height, 1);
  return Sheet(sheet) ? shrec_set_row_height(Sheet(sheet), row, height) : kErrNotImplemented;
}
code_t sheet_set_row_hidden(void* sheet, uint32_t row, int hide) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_set_row_hidden(b, row, hide);
  return Sheet(sheet) ? shrec_set_row_hidden(Sheet(sheet), row, hide ? 1 : 0) : kErrNotImplemented;
}
code_t sheet_autofit_row(void* sheet, uint32_t row, uint8_t* changed) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_autofit_row(b, row, changed);
  return Sheet(sheet) ? shrec_autofit_row(Sheet(sheet), row, changed) : kErrNotImplemented;
}
uint32_t sheet_col_width(void* sheet, uint32_t col, uint64_t* left) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_col_width(b, col, left);
  return Sheet(sheet) ? shrec_col_width(Sheet(sheet), col, left) : 0;
}
code_t sheet_set_col_width(void* sheet, uint32_t col, double width) {
  // The .xls model takes whole units, so 8.9 becomes 8. The test sends negative widths and NaN to
  // 0, as converting those to an unsigned integer is undefined; the package model gets the width
  // as it is.
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_set_col_width(b, col, width > 0 ? uint32_t(width) : 0);
  return Sheet(sheet) ? shrec_set_col_width(Sheet(sheet), col, width) : kErrNotImplemented;
}
int sheet_col_hidden(void* sheet, uint32_t col) {
  // The bound comes first because col_info is indexed by the column. Columns from 256 up, and
  // those without a present entry, count as visible.
  if (biff_sheet* b = BSheet(sheet)) return col < 256 && b->col_info[col].present && (b->col_info[col].options & 1) ? 1 : 0;
  if (!Sheet(sheet)) return 0;
  uint8_t h = 0;
  shrec_col_hidden(Sheet(sheet), col, &h);
  return h;
}
code_t sheet_set_col_hidden(void* sheet, uint32_t col, int hide) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_set_col_hidden(b, col, hide);
  return Sheet(sheet) ? shrec_set_col_hidden(Sheet(sheet), col, hide ? 1 : 0) : kErrNotImplemented;
}

// ---- cells

cell_list* sheet_cells(void* sheet) {
  // The list is part of the sheet and not a copy. Before its store exists the result is null,
  // which callers have to treat as a sheet without cells.
  if (biff_sheet* s = BSheet(sheet)) return s->cells.store != nullptr ? &s->cells : nullptr;
  return Sheet(sheet) ? shrec_cells(Sheet(sheet)) : nullptr;
}

// Replaces *handle with the cell at the position. It must hold a defined value on entry because
// the old handle is released, and the caller has to release the new one. The lookup comes first,
// and the old handle is let go only after it. The handle is replaced even when the result is an
// error.
code_t sheet_get_cell(void* sheet, uint32_t col, uint32_t row, cell_handle* handle) {
  cell_info info{};
  info.flags = kInfoHandle;
  code_t rc = sheet_get_cell_info(sheet, col, row, &info, nullptr);
  cell_handle_release(handle);
  *handle = info.cell;
  return rc;
}

// The locale matters to the .xls model only; the package branch drops it.
code_t sheet_get_cell_info(void* sheet, uint32_t col, uint32_t row, cell_info* info, const calc_locale* locale) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_get_cell_info(b, col, row, info, locale);
  if (!Sheet(sheet)) return kErrNotImplemented;
  return shrec_get_cell_info(Sheet(sheet), col, row, info);
}

// Takes the row before the column, the reverse of sheet_get_cell. Swapped arguments would compile
// without a warning.
formula_range* sheet_find_shared_formula(void* sheet, uint32_t row, uint32_t col) {
  if (biff_sheet* s = BSheet(sheet)) return biff_sheet_find_shared_formula(s, row, col);
  return Sheet(sheet) ? shrec_find_anchor_range(Sheet(sheet), row, col) : nullptr;
}

// ---- formats, fonts and colours

const wchar* book_number_format(void* book, uint32_t id, const calc_locale* locale) {
  // The caller's locale is not passed on for .xls books, so it has no effect on the text returned
  // there.
  if (biff_book* b = Biff(book)) return biff_book_number_format(b, id, nullptr);
  return Package(book) ? wbrec_number_format_text(book, id, locale) : nullptr;
}
code_t book_xf_number_format(void* book, uint32_t index, xf_text_summary* out, const calc_locale*) {
  if (biff_book* b = Biff(book)) return biff_book_xf_number_format(b, index, out);
  return Package(book) ? wbrec_xf_summary(book, index, out, nullptr) : kErrNotImplemented;
}
code_t book_xf_find_or_add(void* book, const format_summary* summary, uint16_t* index) {
  return Package(book) ? wbrec_xf_find_or_add_summary(book, summary, index) : kErrNotImplemented;
}
code_t sheet_format_cell(void* book, const cell_address* cell, const cell_format_change* change) {
  if (biff_book* b = Biff(book)) return biff_book_format_cell(b, cell, change);
  return Package(book) ? wbrec_apply_format_change(book, cell, change) : kErrNotImplemented;
}
// For an .xls book the result is kOk whatever the index, so it does not tell whether the index lay
// within the palette.
code_t book_palette_color(void* book, uint32_t index, uint8_t out[4]) {
  if (biff_book* b = Biff(book)) {
    color_of_index(b->palette, b->palette_count, index, out);
    return kOk;
  }
  return Package(book) ? wbrec_palette_color(book, index, out) : kErrUnknown;
}
uint32_t book_nearest_color(void* book, const uint8_t color[4]) {
  if (biff_book* b = Biff(book)) return biff_book_nearest_color(b, color);
  // A pointer of neither model still gets an answer, as the search then runs with a null book.
  return wbrec_nearest_palette_index(Package(book) ? book : nullptr, color);
}
code_t book_named_color(void* book, const char* name, uint8_t out[4]) {
  return Package(book) ? wbrec_named_color(out, book, name) : kErrNotImplemented;
}
int book_date1904(void* book) {
  if (biff_book* b = Biff(book)) return b->date1904 != 0 ? 1 : 0;
  return Package(book) ? wbrec_date1904(book) : 0;
}

// ---- names and calculation

name_record* book_name_at(void* book, uint32_t i) {
  if (biff_book* b = Biff(book)) return biff_book_name_at(b, i);
  return Package(book) ? wbrec_name_formula(book, i) : nullptr;
}
name_record* book_find_name(void* book, const wchar* text, uint32_t* index) {
  if (biff_book* b = Biff(book)) return biff_book_find_name(b, text, index);
  return Package(book) ? wbrec_find_name(book, text, index) : nullptr;
}
code_t book_extern_sheet_add(void* book, uint32_t first, uint32_t last) {
  if (biff_book* b = Biff(book)) return biff_extern_sheet_add(b, first, last);
  // Nothing is added for books other than .xls, yet the result is kOk, so callers need not ask for
  // the model first.
  return kOk;
}
// Returns the address of the book's own slot, so storing through the result changes the chain the
// book holds.
void** book_calc_chain(void* book) {
  if (biff_book* b = Biff(book)) return &b->calc_chain;
  return Package(book) ? wbrec_calc_chain(book) : nullptr;
}

uint32_t sheet_chain_id(void* sheet) {
  if (biff_sheet* b = BSheet(sheet)) return b->chain_id;
  return Sheet(sheet) ? Sheet(sheet)->chain_id : 0;
}

void* book_sheet_by_chain_id(void* book, uint32_t id) {
  // Id 0 is turned away because sheet_chain_id also gives 0 for a sheet it does not know, and a
  // search for 0 could return a sheet that has no id of its own.
  if (id == 0) return nullptr;
  uint32_t n = book_sheet_count(book);
  for (uint32_t i = 0; i < n; ++i) {
    void* s = book_sheet_at(book, i);
    if (sheet_chain_id(s) == id) return s;
  }
  return nullptr;
}
// An empty .xls list gives null with a count of 0, as there is no first element to point to. There
// and for unknown pointers count may be null.
calc_list_entry* book_calc_list(void* book, uint32_t* count) {
  if (biff_book* b = Biff(book)) {
    if (count) *count = b->calc_list.count;
    return b->calc_list.count != 0 ? static_cast<calc_list_entry*>(chunk_array_at(&b->calc_list, 0)) : nullptr;
  }
  if (!Package(book)) {
    if (count) *count = 0;
    return nullptr;
  }
  return wbrec_calc_list(book, count);
}
code_t book_calc_list_add(void* book, const calc_list_entry* entry) {
  if (biff_book* b = Biff(book)) return chunk_array_push(&b->calc_list, entry);
  return Package(book) ? wbrec_calc_list_push(book, entry) : kErrNotImplemented;
}
int book_is_pool_text(void* book, const wchar* text) { return Package(book) ? wbrec_is_pool_text(book, text) : 0; }

// ---- protection, notes, merged ranges, charts

int sheet_is_protected(void* sheet) {
  if (biff_sheet* b = BSheet(sheet)) return b->protected_flag;
  return Sheet(sheet) ? shrec_is_protected(Sheet(sheet)) : 0;
}
void sheet_set_protected(void* sheet, uint32_t on) {
  // The .xls setter gets the value as it came, while the package branch turns protection on for
  // exactly 1: a value of 2 switches it off.
  if (biff_sheet* b = BSheet(sheet)) biff_sheet_set_protected(b, on);
  else if (Sheet(sheet)) shrec_set_protected(Sheet(sheet), on == 1 ? 1 : 0);
}
int sheet_protection_allows(void* sheet, uint32_t bit) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_protection_allows(b, bit);
  // An unknown pointer counts as unprotected, so every action is allowed.
  return Sheet(sheet) ? shrec_protection_allows(Sheet(sheet), bit) : 1;
}
code_t sheet_has_note(void* sheet, uint32_t col, uint32_t row, uint8_t* out) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_has_note(b, col, row, out);
  return Sheet(sheet) ? shrec_has_note(Sheet(sheet), col, row, out) : kErrNotImplemented;
}
code_t sheet_get_note(void* sheet, uint32_t col, uint32_t row, note_copy** out) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_get_note(b, col, row, out);
  return Sheet(sheet) ? shrec_get_note(Sheet(sheet), col, row, out) : kErrNotImplemented;
}
code_t sheet_get_merged_ranges(void* sheet, step_array* out) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_get_merged_ranges(b, out);
  return Sheet(sheet) ? shrec_get_merged_ranges(Sheet(sheet), out) : kErrNotImplemented;
}
code_t sheet_sort_notes(void* sheet, const uint32_t range[4], const uint32_t* order, uint32_t count) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_sort_notes(b, range, order, count);
  return Sheet(sheet) ? shrec_reorder_notes(Sheet(sheet), range, order, count) : kErrNotImplemented;
}
code_t sheet_load_chart(void* sheet, chart* dest, uint8_t* flag, int32_t index) {
  if (biff_sheet* b = BSheet(sheet)) {
    // The flag is cleared before loading and set only on success, so after a failure it reads 0
    // and not a value from an earlier call. It may be null in the .xls branch.
    if (flag != nullptr) *flag = 0;
    code_t rc = biff_sheet_load_chart(b, index, dest);
    if (rc == kOk && flag != nullptr) *flag = 1;
    return rc;
  }
  return Sheet(sheet) ? shrec_get_chart(Sheet(sheet), dest, flag, index) : kErrNotImplemented;
}
code_t sheet_chart_type(void* sheet, int32_t index, uint32_t* out) {
  if (biff_sheet* b = BSheet(sheet)) return biff_sheet_chart_type(b, index, out);
  return Sheet(sheet) ? shrec_chart_kind(Sheet(sheet), index, out) : kErrNotImplemented;
}

code_t book_insert_chart_sheet(void* book, const chart_settings* settings, const calc_locale* locale) {
  if (biff_book* b = Biff(book)) return biff_book_insert_chart_sheet(b, settings, locale);
  return Package(book) ? wbrec_add_chart_sheet(book, settings, locale) : kErrNotImplemented;
}
code_t book_edit_chart(void* book, const chart_settings* settings, int32_t index) {
  if (biff_book* b = Biff(book)) return biff_book_edit_chart(b, settings, index);
  return Package(book) ? shrec_edit_chart(book, settings, index, nullptr) : kErrNotImplemented;
}

// ---- chart-wizard kinds

uint32_t chart_kind_class(uint32_t k) {
  // Class, flags and variant together tell kinds 0 to 18 apart. Kinds outside the ranges tested,
  // which are 0, 1 and those above 18, have class 0.
  if (k >= 2 && k <= 13) return 1;
  if (k >= 14 && k <= 17) return 3;
  return k == 18 ? 2 : 0;
}
// The flag functions return 1 or 0 and not the bit in their name, so a caller building a mask must
// shift the results. Within class 1, kinds 8 to 13 repeat flags 1, 4 and 8 of kinds 2 to 7 and add
// flag 2: kind 6 has flags 1 and 4, kind 12 has 1, 2 and 4. A new kind must keep its combination
// unique.
uint32_t chart_kind_flag1(uint32_t k) {
  return k == 4 || k == 5 || k == 6 || k == 7 || k == 10 || k == 11 || k == 12 || k == 13 || k == 15;
}
uint32_t chart_kind_flag2(uint32_t k) { return k >= 8 && k <= 13; }
uint32_t chart_kind_flag4(uint32_t k) { return k == 6 || k == 7 || k == 12 || k == 13; }
uint32_t chart_kind_flag8(uint32_t k) { return k == 1 || k == 3 || k == 5 || k == 7 || k == 9 || k == 11 || k == 13; }
// Kinds 14 to 17 share class 3. The variant singles out 16 and 17, while 14 and 15 both give 0 and
// differ by flag 1.
uint32_t chart_kind_variant(uint32_t k) { return k == 16 ? 1 : k == 17 ? 2 : 0; }

}  // namespace sheet
