/*
 * Converts between A1-style text and zero-based rows and columns on a grid of 65536 rows by 256
 * columns, and offers small tests on sheet names, rectangles and fonts. ref_parse first takes an
 * optional sheet part, then hands the remaining text to the area parser; the helpers return the
 * characters used or the next position, with 0 for no match. Sheet names found in the workbook
 * become indexes, others become heap copies that ref_free releases. The formatters go the other
 * way and terminate their output.
 */
#include "sheet/engine/ref_text.h"

#include <cstdlib>
#include <cstring>

#include "sheet/engine/workbook.h"

namespace sheet {
namespace {

bool is_forbidden_in_name(wchar c) {
  return c == ':' || c == '\\' || c == '/' || c == '?' || c == '*' || c == '[' || c == ']';
}

bool is_ascii_letter(wchar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(wchar c) { return c >= '0' && c <= '9'; }

// Column 26 gives 'A' - 1 + 1 and 'A' + 0, "AA"; column 255 gives 9 and 21, "IV". Writes no
// terminator.
uint32_t put_column(wchar* out, uint32_t col) {
  if (col < 26) {
    out[0] = static_cast<wchar>('A' + col);
    return 1;
  }
  out[0] = static_cast<wchar>('A' - 1 + col / 26);
  out[1] = static_cast<wchar>('A' + col % 26);
  return 2;
}

uint32_t put_cell(wchar* out, uint32_t row, uint32_t col) {
  uint32_t n = put_column(out, col);
  return n + u32_to_wdec(out + n, row + 1);
}

// A sheet name as read: where its characters are, whether quoted, and its unescaped form.
struct name_span {
  // Points into the caller's text, so the span must not outlive it.
  const wchar* start;
  uint32_t length;  // characters of the text it spans
  bool quoted;
  // Holds at most 31 characters and is not terminated; plain_length gives its extent unless
  // too_long is set.
  wchar plain[32];
  uint32_t plain_length;
  bool too_long;
};

// Reads a quoted name's characters from p (after the opening quote) to its end: a single
// apostrophe or a forbidden character. Returns the position of the character that ended it.
uint32_t read_quoted_name(const wchar* t, uint32_t p, uint32_t n, name_span* s) {
  s->start = t + p;
  s->quoted = true;
  s->plain_length = 0;
  s->too_long = false;
  bool last_apostrophe = false;
  while (p < n) {
    wchar c = t[p];
    if (c == '\'') {
      // A doubled apostrophe stands for one: It''s spans five characters but yields the four of
      // It's.
      if (p + 1 < n && t[p + 1] == '\'') {
        if (s->plain_length < 31) s->plain[s->plain_length] = '\'';
        else s->too_long = true;
        // Counts on past 31 although nothing more is stored, so an overlong name is still told
        // apart from an empty one.
        ++s->plain_length;
        last_apostrophe = true;
        p += 2;
        continue;
      }
      break;
    }
    // A colon also stops here, which lets the caller recognise two names inside one pair of
    // quotes.
    if (is_forbidden_in_name(c)) break;
    if (s->plain_length < 31) s->plain[s->plain_length] = c;
    else s->too_long = true;
    ++s->plain_length;
    last_apostrophe = false;
    ++p;
  }
  s->length = static_cast<uint32_t>(t + p - s->start);
  // Callers take a length of 0 as a failed name.
  if (last_apostrophe) s->plain_length = 0;  // a name may not end with an apostrophe
  return p;
}

uint32_t read_plain_name(const wchar* t, uint32_t p, uint32_t n, name_span* s) {
  s->start = t + p;
  s->quoted = false;
  s->too_long = false;
  uint32_t q = p;
  while (q < n && !ref_is_name_stop(t[q])) ++q;
  s->length = q - p;
  s->plain_length = s->length;
  // An overlong name is still spanned in full; resolve then copies it from the text.
  if (s->length > 31) s->too_long = true;
  for (uint32_t i = 0; i < s->length && i < 31; ++i) s->plain[i] = t[p + i];
  return q;
}

// The second name of a range of sheets after its colon, quoted or not, and the "!" after it.
// Returns the position after the "!", or 0 when the shape is not a sheet part.
uint32_t read_second_name(const wchar* t, uint32_t p, uint32_t n, name_span* b) {
  if (p < n && t[p] == '\'') {
    p = read_quoted_name(t, p + 1, n, b);
    // Both the closing quote and the "!" must lie within the text before they are compared.
    if (b->plain_length == 0 || p + 1 >= n || t[p] != '\'' || t[p + 1] != '!') return 0;
    return p + 2;
  }
  p = read_plain_name(t, p, n, b);
  if (b->length == 0 || p >= n || t[p] != '!') return 0;
  return p + 1;
}

// Gives either an index with length 0, or index -1 with a terminated copy that the caller owns. An
// unknown sheet is thus not an error; running out of memory is.
code_t resolve(void* book, const name_span& s, uint32_t* length, wchar** name, int32_t* index) {
  *index = -1;
  if (book != nullptr && !s.too_long && s.plain_length > 0) {
    int32_t i = book_find_sheet_index(book, s.plain, static_cast<int32_t>(s.plain_length));
    if (i >= 0) {
      *length = 0;
      *index = i;
      return kOk;
    }
  }
  // A quoted name is copied unescaped. An overlong one does not fit plain, so it is copied as
  // typed, doubled apostrophes included.
  const wchar* src = s.quoted && !s.too_long ? s.plain : s.start;
  uint32_t len = s.quoted && !s.too_long ? s.plain_length : s.length;
  wchar* copy = static_cast<wchar*>(std::malloc((len + 1) * sizeof(wchar)));
  if (copy == nullptr) return kErrMemory;
  std::memcpy(copy, src, len * sizeof(wchar));
  copy[len] = 0;
  *name = copy;
  *length = len;
  return kOk;
}

bool match_ref_error(const wchar* t, uint32_t p, uint32_t n) {
  // The length test comes first, so the five characters can be read without passing n.
  return p + 5 <= n && t[p] == '#' && ch_toupper(t[p + 1]) == 'R' && ch_toupper(t[p + 2]) == 'E' &&
         ch_toupper(t[p + 3]) == 'F' && t[p + 4] == '!';
}

// The sheet part; returns its length (0: none) after filling kind and the names.
uint32_t parse_sheet_prefix(void* book, const wchar* t, uint32_t n, parsed_ref* out, code_t* rc) {
  *rc = kOk;
  if (n < 2) return 0;
  // A leading #REF! is taken as a lost sheet, so in "#REF!A1" the area starts at A1.
  if (match_ref_error(t, 0, n)) {
    out->kind = kRefSheetError;
    return 5;
  }
  name_span a{}, b{};
  uint32_t p = 0;
  bool two = false;
  if (t[0] == '\'') {
    // The shortest quoted part, 'A'!, has four characters; an apostrophe right after the opening
    // quote would make the name empty or start with one.
    if (n < 4 || t[1] == '\'') return 0;
    p = read_quoted_name(t, 1, n, &a);
    if (a.plain_length == 0 || p >= n) return 0;
    if (t[p] == ':') {
      // 'A:B'! with both names inside one pair of quotes
      p = read_quoted_name(t, p + 1, n, &b);
      if (b.plain_length == 0 || p + 1 >= n || t[p] != '\'' || t[p + 1] != '!') return 0;
      two = true;
      p += 2;
    } else if (t[p] == '\'') {
      ++p;
      if (p < n && t[p] == '!') {
        ++p;
      } else if (p < n && t[p] == ':') {
        p = read_second_name(t, p + 1, n, &b);
        if (p == 0) return 0;
        two = true;
      } else {
        return 0;
      }
    } else {
      return 0;
    }
  } else {
    p = read_plain_name(t, 0, n, &a);
    // Plain "A1" runs to the end of the text and is no sheet part, so 0 leaves it for parse_area.
    if (a.length == 0 || p >= n) return 0;
    if (t[p] == '!') {
      ++p;
    } else if (t[p] == ':') {
      p = read_second_name(t, p + 1, n, &b);
      // "A1:B2" comes this far too: B2 has no "!" after it, so the text is left to parse_area as a
      // range of cells.
      if (p == 0) return 0;
      two = true;
    } else {
      return 0;
    }
  }
  out->kind = two ? kRefSheetRange : kRefOneSheet;
  *rc = resolve(book, a, &out->first_name_length, &out->first_name, &out->first_index);
  if (*rc == kOk && two)
    *rc = resolve(book, b, &out->second_name_length, &out->second_name, &out->second_index);
  // The first name may already be allocated here; ref_parse frees it when it sees the error.
  if (*rc != kOk) return 0;
  // Orders the sheets when both were found: indexes 2 and 0 become 0 and 2. With an unresolved
  // name there is no order to compare, so the names stay as typed.
  if (two && out->first_name_length == 0 && out->second_name_length == 0 &&
      out->first_index > out->second_index) {
    int32_t i = out->first_index;
    out->first_index = out->second_index;
    out->second_index = i;
  }
  return p;
}

// Column letters from p (bijective base 26); 0 characters when none or past IV.
uint32_t read_letters(const wchar* t, uint32_t p, uint32_t n, uint32_t* col) {
  uint32_t q = p, v = 0;
  while (q < n && is_ascii_letter(t[q])) {
    v = v * 26 + static_cast<uint32_t>(ch_toupper(t[q]) - 'A' + 1);
    // "IV" is 9 * 26 + 22 = 256 and becomes column 255; "IW" is 257 and fails. Testing inside the
    // loop also keeps a long word from overflowing v.
    if (v > 256) return 0;
    ++q;
  }
  *col = v - 1;
  // With no letters, *col has been set from v = 0 and means nothing; callers must test the
  // returned length first.
  return q - p;
}

uint32_t read_row(const wchar* t, uint32_t p, uint32_t n, uint32_t* row) {
  uint32_t q = p, v = 0;
  while (q < n && is_digit(t[q])) {
    v = v * 10 + static_cast<uint32_t>(t[q] - '0');
    // Stops before v can overflow on a long run of digits. Row 65536 is the last one accepted and
    // becomes 65535.
    if (v > 65536) return 0;
    ++q;
  }
  // Rows count from 1, so "0" is refused; leading zeros pass, and "007" is row index 6.
  if (q == p || v == 0) return 0;
  *row = v - 1;
  return q - p;
}

// [$]letters[$]digits: a full cell. Returns its length or 0.
uint32_t read_cell(const wchar* t, uint32_t p, uint32_t n, ref_corner* c) {
  uint32_t q = p;
  // Both parts start as relative and each "$" clears its own bit: "$B7" gives column 1, row 6 and
  // just the row bit.
  uint8_t flags = kRefColRelative | kRefRowRelative;
  if (q < n && t[q] == '$') {
    flags &= static_cast<uint8_t>(~kRefColRelative);
    ++q;
  }
  uint32_t col = 0, row = 0;
  uint32_t k = read_letters(t, q, n, &col);
  if (k == 0) return 0;
  q += k;
  if (q < n && t[q] == '$') {
    flags &= static_cast<uint8_t>(~kRefRowRelative);
    ++q;
  }
  k = read_row(t, q, n, &row);
  if (k == 0) return 0;
  q += k;
  // The corner is written after the whole cell has matched, so a failed attempt leaves it as it
  // was.
  c->row = static_cast<uint16_t>(row);
  c->col = static_cast<uint8_t>(col);
  c->flags = flags;
  return q - p;
}

// Refuses a match that is merely the start of a longer word: "A1+2" ends after A1, but "A1B" and
// "A1_x" are no references.
bool ends_reference(const wchar* t, uint32_t p, uint32_t n) {
  if (p >= n) return true;
  wchar c = t[p];
  return !(is_ascii_letter(c) || is_digit(c) || c == '_' || c == '.');
}

// Returns 0 when there is no area, by which time the corners may be partly filled. They count only
// when ref_parse reports a find.
uint32_t parse_area(const wchar* t, uint32_t n, parsed_ref* out) {
  uint32_t p = 0;
  // Reached only behind a sheet part, because parse_sheet_prefix takes a #REF! at the very start
  // for itself. The error corner must be followed by a colon and a second corner.
  if (match_ref_error(t, 0, n)) {
    if (n < 6 || t[5] != ':') return 0;
    out->first.flags = kRefCornerError;
    p = 6;
    if (match_ref_error(t, p, n)) {
      out->second.flags = kRefCornerError;
      p += 5;
    } else {
      uint32_t k = read_cell(t, p, n, &out->second);
      if (k == 0) return 0;
      p += k;
    }
    out->area = 1;
    return ends_reference(t, p, n) ? p : 0;
  }
  uint32_t q = 0;
  bool abs1 = false;
  if (q < n && t[q] == '$') {
    abs1 = true;
    ++q;
  }
  uint32_t v1 = 0;
  if (q < n && is_digit(t[q])) {
    // whole rows: [$]digits:[$]digits
    uint32_t k = read_row(t, q, n, &v1);
    if (k == 0) return 0;
    q += k;
    if (q >= n || t[q] != ':') return 0;
    ++q;
    bool abs2 = false;
    if (q < n && t[q] == '$') {
      abs2 = true;
      ++q;
    }
    uint32_t v2 = 0;
    k = read_row(t, q, n, &v2);
    if (k == 0) return 0;
    q += k;
    // "3:5" becomes rows 2 and 4 over columns 0 to 255. The corners keep the typed order, so "5:3"
    // stays reversed.
    out->first = {static_cast<uint16_t>(v1), 0, static_cast<uint8_t>(abs1 ? 0 : kRefRowRelative)};
    out->second = {static_cast<uint16_t>(v2), 255,
                   static_cast<uint8_t>(abs2 ? 0 : kRefRowRelative)};
    out->area = 1;
    return ends_reference(t, q, n) ? q : 0;
  }
  uint32_t k = read_letters(t, q, n, &v1);
  if (k == 0) return 0;
  // A colon straight after the letters is what tells "B:D" from "B2:D4". "B:D" becomes columns 1
  // and 3 over rows 0 to 65535.
  if (q + k < n && t[q + k] == ':') {
    // whole columns: [$]letters:[$]letters or #REF!
    q += k + 1;
    out->first = {0, static_cast<uint8_t>(v1), static_cast<uint8_t>(abs1 ? 0 : kRefColRelative)};
    if (match_ref_error(t, q, n)) {
      out->second = {65535, 0, kRefCornerError};
      q += 5;
    } else {
      bool abs2 = false;
      if (q < n && t[q] == '$') {
        abs2 = true;
        ++q;
      }
      uint32_t v2 = 0;
      k = read_letters(t, q, n, &v2);
      if (k == 0) return 0;
      q += k;
      out->second = {65535, static_cast<uint8_t>(v2),
                     static_cast<uint8_t>(abs2 ? 0 : kRefColRelative)};
    }
    out->area = 1;
    return ends_reference(t, q, n) ? q : 0;
  }
  // Starts again at 0, since read_cell handles the leading "$" itself.
  k = read_cell(t, 0, n, &out->first);
  if (k == 0) return 0;
  q = k;
  if (q < n && t[q] == ':') {
    ++q;
    if (match_ref_error(t, q, n)) {
      out->second = {0, 0, kRefCornerError};
      q += 5;
    } else {
      k = read_cell(t, q, n, &out->second);
      // A colon without a valid second corner rejects everything, the first cell included, rather
      // than giving back just that cell.
      if (k == 0) return 0;
      q += k;
    }
    // A single cell leaves area at the 0 set by ref_parse.
    out->area = 1;
  }
  return ends_reference(t, q, n) ? q : 0;
}

}  // namespace

// Wider than the characters forbidden in a sheet name: an unquoted name also stops at spaces,
// quotes and operators, so names holding these must be quoted. Letters, digits, "_" and "." do not
// stop it.
bool ref_is_name_stop(wchar c) {
  switch (c) {
    case ' ': case ':': case '\\': case '/': case '?': case '*': case '[': case ']':
    case '\'': case '"': case '!': case '$': case '{': case '}': case ',': case '%':
    case '&': case '+': case '-': case '#': case '|': case '(': case ')': case '`':
    case '~': case '@': case '^': case '=': case ';': case '<': case '>':
      return true;
    default:
      return false;
  }
}

code_t sheet_name_check(const wchar* name, int32_t length) {
  if (name == nullptr) return kSheetErrEmptyName;
  // A negative length means that the name is terminated.
  uint32_t n = length < 0 ? wstr_len(name) : static_cast<uint32_t>(length);
  if (n == 0) return kSheetErrEmptyName;
  if (n > 31) return kSheetErrNameLong;
  // Apostrophes are refused at either end but allowed inside. The empty test above keeps n - 1
  // from wrapping.
  if (name[0] == '\'' || name[n - 1] == '\'') return kSheetErrNameChars;
  for (uint32_t i = 0; i < n; ++i)
    if (is_forbidden_in_name(name[i])) return kSheetErrNameChars;
  return kOk;
}

// The buffer must hold eight characters for the last cell of the grid, "IV65536" and its
// terminator.
uint32_t ref_format_a1(wchar* out, packed_cell_pos cell) {
  uint32_t n = put_cell(out, cell.row, cell.col);
  out[n] = 0;
  return n;
}

uint32_t range_format_a1(wchar* out, const cell_range* r) {
  uint32_t n = 0;
  uint32_t c1 = r->first.col, c2 = r->last.col, r1 = r->first.row, r2 = r->last.row;
  // Full width in either order prints as rows. It is tested before full height, so the whole sheet
  // comes out as "1:65536".
  if ((c1 == 0 && c2 == 255) || (c1 == 255 && c2 == 0)) {
    n = u32_to_wdec(out, r1 + 1);
    out[n++] = ':';
    n += u32_to_wdec(out + n, r2 + 1);
  } else if ((r1 == 0 && r2 == 65535) || (r1 == 65535 && r2 == 0)) {
    n = put_column(out, c1);
    out[n++] = ':';
    n += put_column(out + n, c2);
  } else {
    n = put_cell(out, r1, c1);
    // Equal corners print as one cell, "B2" rather than "B2:B2".
    if (r1 != r2 || c1 != c2) {
      out[n++] = ':';
      n += put_cell(out + n, r2, c2);
    }
  }
  out[n] = 0;
  return n;
}

code_t ref_parse(void* book, const wchar* text, int32_t length, uint32_t* consumed,
                 uint32_t* found, parsed_ref* out) {
  // Overwrites the result without freeing names it held, so a reused one must go through ref_free
  // first. The indexes are set to -1 because 0 is a valid sheet.
  std::memset(out, 0, sizeof *out);
  out->first_index = -1;
  out->second_index = -1;
  *consumed = 0;
  *found = 0;
  if (text == nullptr) return kOk;
  uint32_t n = length < 0 ? wstr_len(text) : static_cast<uint32_t>(length);
  code_t rc = kOk;
  uint32_t p = parse_sheet_prefix(book, text, n, out, &rc);
  if (rc != kOk) {
    ref_free(out);
    return rc;
  }
  // The area's length is relative to the end of the sheet part, so p is added to it below.
  uint32_t a = parse_area(text + p, n - p, out);
  // Without an area the sheet part alone is reported: *found stays 0, *consumed is its length, and
  // the result may still own names to free.
  if (a > 0) {
    *consumed = p + a;
    *found = 1;
  } else {
    *consumed = p;
  }
  return kOk;
}

// Frees the names but not the structure. Clearing the pointers makes a second call harmless;
// lengths and indexes are left unchanged.
void ref_free(parsed_ref* ref) {
  if (ref == nullptr) return;
  std::free(ref->first_name);
  std::free(ref->second_name);
  ref->first_name = nullptr;
  ref->second_name = nullptr;
}

int range_contains(const cell_rect* o, const cell_rect* i) {
  auto inside = [o](int32_t row, int32_t col) {
    return row >= o->first_row && row <= o->last_row && col >= o->first_col && col <= o->last_col;
  };
  // Two opposite corners are enough for a rectangle whose first corner comes before its last.
  return inside(i->first_row, i->first_col) && inside(i->last_row, i->last_col) ? 1 : 0;
}

// Without an overlap a first edge ends up past its last: rows 0 to 3 and 5 to 9 give first 5, last
// 3. Callers must test for that. The result may be the same object as an input, since each field
// depends on that field alone.
void range_intersect(cell_rect* out, const cell_rect* a, const cell_rect* b) {
  out->first_row = a->first_row > b->first_row ? a->first_row : b->first_row;
  out->first_col = a->first_col > b->first_col ? a->first_col : b->first_col;
  out->last_row = a->last_row < b->last_row ? a->last_row : b->last_row;
  out->last_col = a->last_col < b->last_col ? a->last_col : b->last_col;
}

// Looks at the columns alone, so several full rows count as well; a selection made from right to
// left has them swapped.
int sel_is_whole_row(const cell_rect* r) {
  return (r->first_col == 0 && r->last_col == 255) || (r->first_col == 255 && r->last_col == 0);
}

int sel_is_whole_column(const cell_rect* r) {
  return (r->first_row == 0 && r->last_row == 65535) ||
         (r->first_row == 65535 && r->last_row == 0);
}

int font_render_is_bold(const font_render* font) {
  return font != nullptr && (font->flags & 1) != 0 ? 1 : 0;
}

int font_render_is_underlined(const font_render* font) {
  // Either flag bit 2 or a nonzero underline value is enough; a null font counts as not
  // underlined.
  return font != nullptr && ((font->flags & 4) != 0 || font->underline != 0) ? 1 : 0;
}

}  // namespace sheet
