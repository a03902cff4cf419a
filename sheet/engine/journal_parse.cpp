// Reading a journal line back: the lexer over the paged stream and the record grammar.
#include <cstdlib>
#include <cstring>

#include "sheet/engine/journal.h"

namespace sheet {

namespace {

// The order is tied to the Kw enum: the lexer returns kTokKeyword plus the index here, so "undo"
// at index 3 must meet UNDO, the fourth enumerator. A new word goes at the same place in both.
const char* const kKeywords[kTokKeywordCount] = {
    "open_file", "name", "modified", "undo", "redo_undo", "clear_cells", "sheet", "range",
    "edit_cell", "col", "row", "from", "format", "format_cell", "to", "rename_sheet",
    "insert_sheet", "before", "delete_sheet", "insert_cells", "into", "count", "delete_cells",
    "fit_col", "in", "change_cell_size", "cut2", "copy2", "paste2", "paste_cut", "paste_copy",
    "saved", "cut", "copy", "format_cells", "xf_index", "number_format", "font", "font_size",
    "bold", "no_bold", "italic", "underline", "no_underline", "cell_color", "text_color",
    "locked", "unlocked", "halign_general", "halign_left", "halign_center", "halign_right",
    "idx", "fbar", "xf_idx", "none", "change", "size_array", "values", "count_len",
    "hide_unhide", "type", "freeze_unfreeze", "protection", "protect", "sort", "new_order",
    "series_titles_array", "insert_chart", "edit_chart", "chart_title", "x_axis_title",
    "y_axis_title", "series_direction_is_row", "series_titles", "sheet_holder", "chart_idx",
    "no_italic",
};

enum Kw : int {
  OPEN_FILE = kTokKeyword, NAME, MODIFIED, UNDO, REDO_UNDO, CLEAR_CELLS, SHEET, RANGE, EDIT_CELL,
  COL, ROW, FROM, FORMAT, FORMAT_CELL, TO, RENAME_SHEET, INSERT_SHEET, BEFORE, DELETE_SHEET,
  INSERT_CELLS, INTO, COUNT, DELETE_CELLS, FIT_COL, IN, CHANGE_CELL_SIZE, CUT2, COPY2, PASTE2,
  PASTE_CUT, PASTE_COPY, SAVED, CUT, COPY, FORMAT_CELLS, XF_INDEX, NUMBER_FORMAT, FONT,
  FONT_SIZE, BOLD, NO_BOLD, ITALIC, UNDERLINE, NO_UNDERLINE, CELL_COLOR, TEXT_COLOR, LOCKED,
  UNLOCKED, HALIGN_GENERAL, HALIGN_LEFT, HALIGN_CENTER, HALIGN_RIGHT, IDX, FBAR, XF_IDX, NONE,
  CHANGE, SIZE_ARRAY, VALUES, COUNT_LEN, HIDE_UNHIDE, TYPE, FREEZE_UNFREEZE, PROTECTION, PROTECT,
  SORT, NEW_ORDER, SERIES_TITLES_ARRAY, INSERT_CHART, EDIT_CHART, CHART_TITLE, X_AXIS_TITLE,
  Y_AXIS_TITLE, SERIES_DIRECTION_IS_ROW, SERIES_TITLES, SHEET_HOLDER, CHART_IDX, NO_ITALIC,
};
// Catches an enumerator added or lost before the last one, but not two that were swapped.
static_assert(NO_ITALIC == 337, "keyword codes");

// The end of the stream and a failed read look the same to the lexer; the error code is dropped
// here.
bool ReadUnit(journal_parse_context* c, uint32_t at, wchar* out) {
  uint8_t b[2];
  code_t err = kOk;
  if (pstream_read(c->j->stream, b, 2, at, &err) < 2) return false;
  *out = static_cast<wchar>(b[0] | (b[1] << 8));
  return true;
}

// c->offset stands on the first unit, already read by the caller, and moves past the number only
// when it is accepted.
int LexNumber(journal_token_value* value, journal_parse_context* c, wchar first) {
  uint32_t at = c->offset + 2;
  bool negative = first == u'-';
  int64_t v = first >= u'0' && first <= u'9' ? first - u'0' : 0;
  uint32_t units = 1;
  wchar u;
  while (ReadUnit(c, at, &u) && u >= u'0' && u <= u'9') {
    // The writer gives at most a sign and ten digits: anything longer is damage.
    if (++units > 20) return kTokError;
    v = v * 10 + (u - u'0');
    // One more than INT32_MAX is let through because the sign is applied later: 2147483648 is
    // valid after a minus, and the test below refuses it without one. Checking at each digit also
    // keeps v from overflowing.
    if (v > int64_t(INT32_MAX) + 1) return kTokError;
    at += 2;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return kTokError;
  value->number = static_cast<int32_t>(v);
  c->offset = at;
  return kTokNumber;
}

// Works in two passes: the first finds the closing quote and counts the units after unescaping,
// the second copies them into a buffer of exactly that size plus a terminator. A backslash
// followed by n becomes a line feed, and any other escaped unit stands for itself, so a,
// backslash, n, b counts as 3 units.
int LexString(journal_token_value* value, journal_parse_context* c) {
  uint32_t start = c->offset + 2;
  uint32_t at = start;
  uint32_t n = 0;
  wchar u;
  for (;;) {
    // A raw line feed is refused inside a string, since the walks over the journal take every line
    // feed as the end of a line.
    if (!ReadUnit(c, at, &u) || u == u'\n') return kTokError;
    at += 2;
    if (u == u'"') break;
    if (u == u'\\') {
      if (!ReadUnit(c, at, &u) || u == u'\n') return kTokError;
      at += 2;
    }
    ++n;
  }
  journal* j = c->j;
  wchar* text = static_cast<wchar*>(j->allocator.alloc(j->allocator.context, (size_t(n) + 1) * 2));
  if (text == nullptr) return kTokError;
  uint32_t k = 0;
  // Stops on the count rather than on a quote, because an escaped quote is part of the text.
  for (uint32_t p = start; k < n; p += 2) {
    ReadUnit(c, p, &u);
    if (u == u'\\') {
      p += 2;
      ReadUnit(c, p, &u);
      if (u == u'n') u = u'\n';
    }
    text[k++] = u;
  }
  text[n] = 0;
  value->text = text;
  c->offset = at;
  return kTokString;
}

// Holds one token of lookahead over journal_lex. While have_ is set, value_ holds a token not yet
// consumed, and a string in it belongs to the parser; Drop frees it, Str hands it over.
class Parser {
 public:
  explicit Parser(journal_parse_context* c) : c_(c), j_(c->j) {}
  ~Parser() { Drop(); }

  int Peek() {
    if (!have_) {
      // Cleared first, so no text pointer from an earlier token is left behind when the new token
      // is not a string.
      value_ = {};
      tok_ = journal_lex(&value_, c_);
      have_ = true;
    }
    return tok_;
  }
  void Drop() {
    if (have_ && tok_ == kTokString) journal_text_free(j_, value_.text);
    have_ = false;
  }
  bool Is(int t) { return Peek() == t; }
  bool Take(int t) {
    if (Peek() != t) return false;
    Drop();
    return true;
  }
  bool Str(wchar** out) {
    if (Peek() != kTokString) return false;
    *out = value_.text;
    // Clears the flag without calling Drop, which would free the text the caller has just been
    // given.
    have_ = false;
    return true;
  }
  bool Num(int32_t* out) {
    if (Peek() != kTokNumber) return false;
    *out = value_.number;
    have_ = false;
    return true;
  }
  // The word none gives a null pointer, which keeps "no old text" apart from an empty string.
  bool OldText(wchar** out) {
    *out = nullptr;
    return Take(NONE) || Str(out);
  }
  // A range string, its corners ordered.
  // A string that is a whole reference without "#REF!" corners; ref is to be freed when true.
  bool Reference(parsed_ref* ref) {
    wchar* text = nullptr;
    if (!Str(&text)) return false;
    uint32_t consumed = 0, found = 0;
    uint32_t n = wstr_len(text);
    code_t rc = ref_parse(nullptr, text, static_cast<int32_t>(n), &consumed, &found, ref);
    journal_text_free(j_, text);
    if (rc != kOk) return false;
    // consumed == n refuses text after the reference. The second corner is looked at only for an
    // area, as a single cell has just the first.
    if (found != 0 && consumed == n && !(ref->first.flags & kRefCornerError) &&
        !(ref->area && (ref->second.flags & kRefCornerError)))
      return true;
    ref_free(ref);
    return false;
  }
  bool Range(cell_range* out) {
    parsed_ref ref;
    if (!Reference(&ref)) return false;
    // Rows and columns are ordered separately: corners at row 7, column 1 and row 3, column 4 give
    // first {3, 1} and last {7, 4}. A single cell serves as both corners.
    ref_corner a = ref.first, b = ref.area ? ref.second : ref.first;
    ref_free(&ref);
    out->first = {a.row < b.row ? a.row : b.row, a.col < b.col ? a.col : b.col};
    out->last = {a.row < b.row ? b.row : a.row, a.col < b.col ? b.col : a.col};
    return true;
  }
  // A sheet-qualified range of format_cells: the name copied, the corners as written.
  bool SheetRef(wchar** name, packed_cell_pos* first, packed_cell_pos* last) {
    parsed_ref ref;
    if (!Reference(&ref)) return false;
    bool ok = ref.kind == kRefOneSheet && ref.first_name != nullptr && ref.first_name_length > 0 &&
              ref.first_name_length <= 31;
    if (ok) {
      *name = journal_text_dup(j_, ref.first_name, static_cast<int32_t>(ref.first_name_length));
      // A name that could not be copied makes the whole reference fail, so true means *name is
      // set.
      ok = *name != nullptr;
      *first = {ref.first.row, ref.first.col};
      *last = ref.area ? packed_cell_pos{ref.second.row, ref.second.col} : *first;
    }
    ref_free(&ref);
    return ok;
  }

  // "(" list ")" where the list is empty, an entry, or a list "," entry (so it may open with a
  // comma).
  template <typename Entry>
  bool List(Entry entry) {
    if (!Take('(')) return false;
    if (Take(')')) return true;
    // A leading comma skips only this first entry; the loop below needs an entry after each comma,
    // so "(,1)" is read like "(1)" and "(1,)" fails. Entries taken before a failure stay in the
    // caller's list.
    if (!Is(',') && !entry()) return false;
    while (Take(','))
      if (!entry()) return false;
    return Take(')');
  }

  journal_parse_context* c_;
  journal* j_;
  int tok_ = 0;
  journal_token_value value_{};
  bool have_ = false;
};

// Appends to an entry list, doubling its room (a list of many entries stays linear).
bool Push(journal_list* l, uint32_t elem_size, const void* entry) {
  // The list must start zeroed. On failure it is unchanged and the entry, with any text it points
  // to, still belongs to the caller. The room grows 8, 16, 32 and so on, and comes from realloc,
  // so it is released with std::free and not with the journal's allocator.
  l->desc.elem_size = elem_size;
  if (l->desc.count >= l->desc.capacity) {
    uint64_t cap = l->desc.capacity < 8 ? 8 : uint64_t(l->desc.capacity) * 2;
    // Computed in 64 bits, so the doubled capacity cannot wrap before it is tested.
    if (cap * elem_size > UINT32_MAX) return false;
    void* grown = std::realloc(l->data, size_t(cap * elem_size));
    if (grown == nullptr) return false;
    l->data = grown;
    l->desc.capacity = static_cast<uint32_t>(cap);
  }
  std::memcpy(static_cast<char*>(l->data) + size_t(l->desc.count) * elem_size, entry, elem_size);
  l->desc.count++;
  return true;
}

uint64_t Cells(const cell_range& r) {
  // Both sides are widened before the multiplication. The corners must be ordered, as Range leaves
  // them; 3 rows by 2 columns give 6.
  return uint64_t(r.last.row - r.first.row + 1) * uint64_t(r.last.col - r.first.col + 1);
}

// Entries must name cells inside what the record covers.
bool IndexesWithin(const journal_list& l, size_t elem_size, uint64_t cells) {
  for (uint32_t i = 0; i < l.desc.count; ++i) {
    int32_t idx;
    // Reads the first four bytes of each entry whatever its type, so idx has to stay the first
    // member of every entry struct passed here. For 6 cells the valid indexes are 0 to 5.
    std::memcpy(&idx, static_cast<const char*>(l.data) + i * elem_size, 4);
    if (idx < 0 || uint64_t(idx) >= cells) return false;
  }
  return true;
}

// Values go straight into the record as they are read, and a failing method simply returns false.
// What was stored by then is left for journal_parse to release.
class RecordParser : public Parser {
 public:
  RecordParser(journal_parse_context* c, journal_record* r) : Parser(c), r_(r) {}

  bool TextEntries(journal_list* l) {
    return List([&] {
      journal_cell_text e{};
      if (!Take(IDX) || !Num(&e.idx) || !Take(FBAR) || !Str(&e.fbar)) return false;
      if (Push(l, sizeof e, &e)) return true;
      // Str has handed the text over and the list did not take it, so it is freed here.
      journal_text_free(j_, e.fbar);
      return false;
    });
  }
  bool ValueEntries(journal_list* l) {
    return List([&] {
      journal_cell_value e{};
      int32_t xf = 0;
      if (!Take(IDX) || !Num(&e.idx) || !Take(FBAR) || !Str(&e.fbar)) return false;
      // The comma expression stores xf_idx first and then gives Push the address of the completed
      // entry; it runs only once the number has been read.
      if (!Take(XF_IDX) || !Num(&xf) || !Push(l, sizeof e, &(e.xf_idx = uint16_t(xf), e))) {
        journal_text_free(j_, e.fbar);
        return false;
      }
      return true;
    });
  }
  bool SavedEntries(journal_list* l) {
    return List([&] {
      journal_saved_cell e{};
      int32_t col = 0, row = 0;
      if (!Take(COL) || !Num(&col) || !Take(ROW) || !Num(&row) || !Take(SHEET)) return false;
      e.col = static_cast<uint8_t>(col);
      e.row = static_cast<uint16_t>(row);
      if (!Str(&e.sheet)) return false;
      // From here on the entry owns the sheet text and perhaps the formula text, and neither is in
      // the list until Push succeeds.
      if (!Take(FBAR) || !Str(&e.fbar) || !Push(l, sizeof e, &e)) {
        journal_text_free(j_, e.sheet);
        journal_text_free(j_, e.fbar);
        return false;
      }
      return true;
    });
  }
  bool Numbers(journal_list* l) {
    return List([&] {
      int32_t v;
      return Num(&v) && Push(l, 4, &v);
    });
  }

  bool Colour(uint8_t* present, uint8_t out[4]) {
    int32_t rgb[3];
    if (!Take('(') || !Num(&rgb[0]) || !Take(',') || !Num(&rgb[1]) || !Take(',') ||
        !Num(&rgb[2]) || !Take(')'))
      return false;
    // The first byte is always 0 and the three numbers follow, so (255,128,0) is stored as 0, 255,
    // 128, 0. The present flag is set only once the closing parenthesis is read.
    out[0] = 0;
    for (int i = 0; i < 3; ++i) out[1 + i] = static_cast<uint8_t>(rgb[i]);
    *present = 1;
    return true;
  }
  // A property and its opposite have separate flags, so a change that names neither leaves both at
  // 0. The plain words only set their flag and share the Drop at the end; those with a value drop
  // the keyword before reading it.
  bool Prop(journal_format_change* f) {
    wchar* text = nullptr;
    int32_t n = 0;
    switch (Peek()) {
      case NUMBER_FORMAT:
      case FONT: {
        // The slot is picked before Drop, since a Peek after it would already see the next token.
        wchar** slot = Peek() == FONT ? &f->font : &f->number_format;
        Drop();
        if (!Str(&text)) return false;
        // If the property is given twice the last one wins, and the earlier text is released
        // first.
        journal_text_free(j_, *slot);
        *slot = text;
        return true;
      }
      case FONT_SIZE:
        Drop();
        if (!Num(&n)) return false;
        // A size of 0 leaves the field as it was.
        if (n != 0) f->font_size = n;
        return true;
      case CELL_COLOR: Drop(); return Colour(&f->cell_color_present, f->cell_color);
      case TEXT_COLOR: Drop(); return Colour(&f->text_color_present, f->text_color);
      case BOLD: f->bold = 1; break;
      case NO_BOLD: f->no_bold = 1; break;
      case ITALIC: f->italic = 1; break;
      case NO_ITALIC: f->no_italic = 1; break;
      case UNDERLINE: f->underline = 1; break;
      case NO_UNDERLINE: f->no_underline = 1; break;
      case LOCKED: f->locked = 1; break;
      case UNLOCKED: f->unlocked = 1; break;
      case HALIGN_GENERAL: f->halign_general = 1; break;
      case HALIGN_LEFT: f->halign_left = 1; break;
      case HALIGN_CENTER: f->halign_center = 1; break;
      case HALIGN_RIGHT: f->halign_right = 1; break;
      default: return false;
    }
    Drop();
    return true;
  }

  bool Record() {
    // The keyword is dropped at once and its code kept in t, so each case starts at the token
    // after it.
    int t = Peek();
    Drop();
    journal_record& r = *r_;
    auto& u = r.u;
    switch (t) {
      case OPEN_FILE:
        r.kind = kJournalOpenFile;
        return Take(NAME) && Str(&u.open_file.name) && Take(MODIFIED) &&
               OldText(&u.open_file.modified);
      case UNDO:
      case REDO_UNDO:
        r.kind = t == UNDO ? kJournalUndo : kJournalRedo;
        // A bare "undo" means one step. Is only peeks, so the end of the line stays pending for
        // the check in journal_parse.
        u.step.count = 1;
        // A count below 1 is damage (the head test of the walks refuses it too).
        if (Is(kTokNumber)) return Num(&u.step.count) && u.step.count >= 1;
        return true;
      case CLEAR_CELLS:
        r.kind = kJournalClearCells;
        // The range comes before the entries, and its size is the bound for their indexes. Each &&
        // stops at the first mismatch, so the bound is never taken from a range that failed to
        // parse.
        return Take(SHEET) && Str(&u.clear.sheet) && Take(RANGE) && Range(&u.clear.range) &&
               TextEntries(&u.clear.cells) &&
               IndexesWithin(u.clear.cells, sizeof(journal_cell_text), Cells(u.clear.range));
      case EDIT_CELL:
        r.kind = kJournalEditCell;
        // The old text may be none, but the new text has to be a string, which wstr_len below
        // relies on.
        if (!Take(SHEET) || !Str(&u.edit.sheet) || !Take(COL) || !Num(&u.edit.col) ||
            !Take(ROW) || !Num(&u.edit.row) || !Take(FROM) || !OldText(&u.edit.old_text) ||
            !Take(FORMAT) || !Num(&u.edit.old_format) || !Take(TO) || !Str(&u.edit.new_text))
          return false;
        u.edit.new_length = static_cast<int32_t>(wstr_len(u.edit.new_text));
        return true;
      case RENAME_SHEET:
        r.kind = kJournalRenameSheet;
        return Take(FROM) && Str(&u.rename.old_name) && Take(TO) && Str(&u.rename.new_name);
      case INSERT_SHEET:
        r.kind = kJournalInsertSheet;
        return Take(BEFORE) && Str(&u.sheet_name.name);
      case DELETE_SHEET:
        r.kind = kJournalDeleteSheet;
        return Str(&u.sheet_name.name);
      case INSERT_CELLS:
      case DELETE_CELLS:
        return CellsRecord(t);
      case FIT_COL:
      case CHANGE_CELL_SIZE:
        r.kind = t == FIT_COL ? kJournalFitCol : kJournalCellSize;
        if (!Take(IN) || !Str(&u.size.sheet)) return false;
        // fit_col must name a column, while change_cell_size takes either word; for a row, is_col
        // keeps the 0 from the cleared record.
        if (t == FIT_COL) {
          if (!Take(COL)) return false;
          u.size.is_col = 1;
        } else if (Take(COL)) {
          u.size.is_col = 1;
        } else if (!Take(ROW)) {
          return false;
        }
        return Num(&u.size.index) && Take(FROM) && Num(&u.size.from) && Take(TO) &&
               Num(&u.size.to);
      case CUT2:
      case COPY2:
        r.kind = t == CUT2 ? kJournalCut : kJournalCopy;
        return Take(FROM) && Str(&u.mark.sheet) && Range(&u.mark.range);
      case PASTE2:
        // paste2 names its kind with a second word, and its cut form has no saved list. The single
        // word paste_cut must be followed by one, while paste_copy reads the same fields as
        // "paste2 copy".
        if (Take(CUT)) r.kind = kJournalPasteCut;
        else if (Take(COPY)) r.kind = kJournalPasteCopy;
        else return false;
        return Paste(false);
      case PASTE_CUT:
        r.kind = kJournalPasteCut;
        return Paste(true);
      case PASTE_COPY:
        r.kind = kJournalPasteCopy;
        return Paste(false);
      case FORMAT_CELLS:
        return Format();
      case HIDE_UNHIDE:
      case FREEZE_UNFREEZE:
        return Span(t);
      case PROTECTION:
        r.kind = kJournalProtection;
        return Take(IN) && Str(&u.protection.sheet) && Take(PROTECT) && Num(&u.protection.protect);
      case SORT:
        return Sort();
      case INSERT_CHART:
      case EDIT_CHART:
        return Chart(t);
      default:
        return false;
    }
  }

  bool CellsRecord(int t) {
    auto& c = r_->u.cells;
    r_->kind = t == INSERT_CELLS ? kJournalInsertCells : kJournalDeleteCells;
    int32_t col = 0;
    if (!Take(t == INSERT_CELLS ? INTO : FROM) || !Str(&c.sheet) || !Take(COL) || !Num(&col) ||
        !Take(ROW) || !Num(&c.row) || !Take(COUNT) || !Num(&c.count))
      return false;
    c.col = static_cast<int16_t>(col);
    // An insert ends after its count; only a delete goes on with the sizes and the cells that were
    // removed.
    if (t == INSERT_CELLS) return true;
    // A negative count is refused before it is compared as unsigned and multiplied below.
    if (c.count < 0 || !Take(COUNT_LEN) || !Num(&c.count_len) || !Take(SIZE_ARRAY)) return false;
    journal_list sizes{};
    bool ok = Numbers(&sizes) && sizes.desc.count == uint32_t(c.count == 0 ? 0 : c.count);
    // count decides how the sizes are kept: one is stored in place and its array freed, several
    // keep the array, and none leaves the field zeroed. Anyone reading c.sizes must test count
    // first.
    if (ok && c.count == 1) {
      c.sizes.single = static_cast<int32_t*>(sizes.data)[0];
      std::free(sizes.data);
    } else if (ok && c.count > 1) {
      c.sizes.array = static_cast<int32_t*>(sizes.data);
    } else {
      std::free(sizes.data);
    }
    if (!ok || !Take(VALUES) || !ValueEntries(&c.cells)) return false;
    // The bound is the removed block: a count of 3 with a count_len of 4 allows indexes 0 to 11. A
    // negative count_len gives no cells, so any entry is refused.
    uint64_t cells = uint64_t(c.count) * uint64_t(c.count_len < 0 ? 0 : c.count_len);
    return IndexesWithin(c.cells, sizeof(journal_cell_value), cells);
  }

  bool Paste(bool saved) {
    auto& p = r_->u.paste;
    if (!Take(FROM) || !Str(&p.src_sheet) || !Range(&p.src_range) || !ValueEntries(&p.src_cells) ||
        !Take(INTO) || !Str(&p.dst_sheet) || !Range(&p.dst_range) || !ValueEntries(&p.dst_cells))
      return false;
    if (saved && (!Take(SAVED) || !SavedEntries(&p.saved))) return false;
    return IndexesWithin(p.src_cells, sizeof(journal_cell_value), Cells(p.src_range));
  }

  bool Format() {
    auto& f = r_->u.format;
    r_->kind = kJournalFormatCells;
    // Set up before the first token is checked, so old_xf is a proper empty array on every failing
    // return.
    chunk_array_setup(&f.old_xf, &j_->allocator, 4, 0, 0);
    if (!Take(IN) || !SheetRef(&f.sheet, &f.first, &f.last) || !Take(FROM) || !Take(XF_INDEX))
      return false;
    bool ok = List([&] {
      int32_t v;
      return Num(&v) && chunk_array_push(&f.old_xf, &v) == kOk;
    });
    if (!ok || !Take(TO)) return false;
    // One old XF index per cell of the range.
    cell_range ordered{{f.first.row < f.last.row ? f.first.row : f.last.row,
                        f.first.col < f.last.col ? f.first.col : f.last.col},
                       {f.first.row < f.last.row ? f.last.row : f.first.row,
                        f.first.col < f.last.col ? f.last.col : f.first.col}};
    // The corners stay in the record as written, so they are ordered in a local copy for counting.
    // A block of 2 rows by 3 columns needs exactly 6 old indexes, and an empty list never fits.
    if (f.old_xf.count != Cells(ordered)) return false;
    return List([&] { return Prop(&f.change); });
  }

  // The flag bits depend on the record: for hide_unhide, 1 is hide and 2 is row, while for
  // freeze_unfreeze 1 is row. Hiding rows gives 3, unhiding columns 0, and a freeze on rows 1.
  bool Span(int t) {
    auto& s = r_->u.span;
    r_->kind = t == HIDE_UNHIDE ? kJournalHideUnhide : kJournalFreeze;
    wchar* word = nullptr;
    if (t == HIDE_UNHIDE) {
      if (!Str(&word)) return false;
      if (wstr_cmp(word, u"hide") == 0) s.flags |= 1;
      journal_text_free(j_, word);
    }
    if (!Take(IN) || !Str(&s.sheet) || !Take(TYPE) || !Str(&word)) return false;
    if (wstr_cmp(word, u"row") == 0) s.flags |= t == HIDE_UNHIDE ? 2 : 1;
    // Only the flags are kept from these words, so their text is freed at once.
    journal_text_free(j_, word);
    return Take(FROM) && Num(&s.from) && Take(TO) && Num(&s.to);
  }

  bool Sort() {
    auto& s = r_->u.sort;
    r_->kind = kJournalSort;
    if (!Str(&s.sheet) || !Range(&s.range) || !ValueEntries(&s.cells) || !Take(INTO) ||
        !Take(NEW_ORDER))
      return false;
    journal_list order{};
    bool ok = List([&] {
      int32_t v;
      uint16_t e;
      return Num(&v) && Push(&order, 2, &(e = static_cast<uint16_t>(v), e));
    });
    // The array is given to the record before the result is tested, so a list that failed halfway
    // is released along with the record.
    s.order = static_cast<uint16_t*>(order.data);
    s.order_count = order.desc.count;
    if (!ok) return false;
    // Entries are row numbers counted from the top of the range: 5 rows allow at most 5 entries,
    // each from 0 to 4.
    uint32_t rows = s.range.last.row - s.range.first.row + 1u;
    if (s.order_count > rows) return false;
    for (uint32_t i = 0; i < s.order_count; ++i)
      if (s.order[i] >= rows) return false;
    return IndexesWithin(s.cells, sizeof(journal_cell_value), Cells(s.range));
  }

  bool Chart(int t) {
    auto& c = r_->u.chart;
    r_->kind = t == INSERT_CHART ? kJournalInsertChart : kJournalEditChart;
    // Only edit_chart starts by naming an existing chart, through its holder and index; the rest
    // of the line is the same for both records.
    if (t == EDIT_CHART &&
        (!Take(SHEET_HOLDER) || !Str(&c.holder) || !Take(CHART_IDX) || !Num(&c.chart_idx)))
      return false;
    int32_t by_row = 0;
    if (!Take(TYPE) || !Num(&c.type) || !Take(SHEET) || !Str(&c.sheet) || !Take(RANGE) ||
        !Range(&c.range) || !Take(CHART_TITLE) || !Str(&c.chart_title) || !Take(X_AXIS_TITLE) ||
        !Str(&c.x_title) || !Take(Y_AXIS_TITLE) || !Str(&c.y_title) ||
        !Take(SERIES_DIRECTION_IS_ROW) || !Num(&by_row) || !Take(SERIES_TITLES))
      return false;
    c.by_row = by_row != 0 ? 1 : 0;
    journal_list titles{};
    bool ok = List([&] {
      wchar* text = nullptr;
      if (!Str(&text)) return false;
      // The limit keeps the number of titles within the 16 bits of title_count. A title that is
      // refused is still owned here and is freed below.
      if (titles.desc.count < 65535 && Push(&titles, sizeof text, &text)) return true;
      journal_text_free(j_, text);
      return false;
    });
    // Stored even when the list failed, so the titles read so far go with the record.
    c.titles = static_cast<wchar**>(titles.data);
    c.title_count = static_cast<uint16_t>(titles.desc.count);
    return ok;
  }

  journal_record* r_;
};

}  // namespace

// Takes an index counted from 0, not a token code, and gives null outside the table.
const char* journal_keyword(int index) {
  return index >= 0 && index < kTokKeywordCount ? kKeywords[index] : nullptr;
}

// Returns one token and leaves c->offset just after it. Punctuation is returned as its own
// character code, which is why the parser can ask for '(' directly.
int journal_lex(journal_token_value* value, journal_parse_context* c) {
  wchar u;
  for (;;) {
    if (!ReadUnit(c, c->offset, &u)) return kTokEnd;
    if (u != u' ' && u != u'\t') break;
    c->offset += 2;
  }
  if (u == u'\n') {
    // The line feed is consumed with the end token, so after a full parse the offset is the start
    // of the next line. At the end of the stream nothing is consumed.
    c->offset += 2;
    return kTokEnd;
  }
  if ((u >= u'0' && u <= u'9') || u == u'+' || u == u'-') return LexNumber(value, c, u);
  if (u == u'"') return LexString(value, c);
  if (u == u'(' || u == u')' || u == u',') {
    c->offset += 2;
    return u;
  }
  if (u >= 256) return kTokEnd;
  char word[64];
  uint32_t n = 0;
  for (;;) {
    if (u == u'\r') return kTokError;  // a carriage return never belongs to a line
    // Leaves room for the terminator in the 64-byte buffer.
    if (n == 63) return kTokEnd;
    word[n++] = static_cast<char>(u);
    c->offset += 2;
    if (!ReadUnit(c, c->offset, &u)) return kTokEnd;
    // The delimiter is not consumed; the next call reads it as a token of its own or skips it.
    if (u == u' ' || u == u'\t' || u == u'\n' || u == u'(' || u == u')' || u == u',') break;
    if (u >= 256) return kTokEnd;
  }
  word[n] = 0;
  // Whole words are compared, so "cut" and "cut2" stay distinct whatever their order in the table.
  for (int i = 0; i < kTokKeywordCount; ++i)
    if (std::strcmp(word, kKeywords[i]) == 0) return kTokKeyword + i;
  return kTokEnd;
}

int journal_parse(journal_parse_context* c) {
  journal_record* r = c->record;
  // The parser sets only the fields its record uses and counts on the rest being zero. Earlier
  // contents are overwritten, not freed, so the caller must have released them.
  std::memset(r, 0, sizeof *r);
  RecordParser p(c, r);
  bool ok = p.Record() && p.Take(kTokEnd);
  if (!ok) {
    // Release comes before clearing, while the record still holds its pointers; clearing then
    // leaves the caller no pointer to freed text.
    journal_record_free(c->j, r);
    std::memset(r, 0, sizeof *r);
    return 1;
  }
  return 0;
}

code_t journal_parse_record(journal* j, uint32_t offset, journal_record* record, uint32_t* end) {
  journal_parse_context c{j, offset, record};
  if (journal_parse(&c) != 0) return kErrUnknown;
  // *end is written only on success and is the offset just past the line's end token, ready for
  // parsing the next line.
  if (end != nullptr) *end = c.offset;
  return kOk;
}

}  // namespace sheet
