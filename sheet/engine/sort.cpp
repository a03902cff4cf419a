// Sort keys, comparisons and the two sorts.
#include "sheet/engine/sort.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "sheet/engine/host_services.h"
#include "sheet/engine/workbook.h"

namespace sheet {

namespace {

// Works out the order rows take in a sort without moving any cell. sort_find_order makes one
// sort_key for each visible row, fills in its classed values, sorts the keys and hands back their
// row offsets. The comparisons run from sort_key_less through sort_cmp_values to the number or
// text rules, and the first sort key that differs decides. Text goes through two stages: hyphens
// and apostrophes are dropped first, then the rest is compared by character group, digit rank and
// base letter. The three-way results are 0, 1 for greater and 2 for smaller, so they must not be
// tested by sign.
bool Ignored(wchar c) {
  switch (c) {
    case 0x0027: case 0x002D: case 0x0096: case 0x0097: case 0x00AD: case 0x2013: case 0x2014:
    case 0x2015:
      return true;
    default:
      return false;
  }
}

// The text with ligatures expanded (Æ æ to ae, Œ œ to oe, ß to ss); null when out of memory.
wchar* Expand(const wchar* s, uint32_t* n) {
  // A first pass counts one extra unit for each ligature so that the buffer fits exactly: "Æsß"
  // has 3 units, extra becomes 2, and 6 are allocated with the terminator.
  uint32_t len = wstr_len(s), extra = 0;
  for (uint32_t i = 0; i < len; ++i) {
    wchar c = s[i];
    extra += c == 0xC6 || c == 0xE6 || c == 0x152 || c == 0x153 || c == 0xDF;
  }
  wchar* out = static_cast<wchar*>(std::malloc((size_t(len) + extra + 1) * sizeof(wchar)));
  if (out == nullptr) return nullptr;
  uint32_t k = 0;
  for (uint32_t i = 0; i < len; ++i) {
    wchar c = s[i];
    if (c == 0xC6 || c == 0xE6) {
      out[k++] = c == 0xC6 ? u'A' : u'a';
      out[k++] = c == 0xC6 ? u'E' : u'e';
    } else if (c == 0x152 || c == 0x153) {
      out[k++] = c == 0x152 ? u'O' : u'o';
      out[k++] = c == 0x152 ? u'E' : u'e';
    } else if (c == 0xDF) {
      out[k++] = u's';
      out[k++] = u's';
    } else {
      out[k++] = c;
    }
  }
  out[k] = 0;
  *n = k;
  return out;
}

// Ranks characters by kind, so blanks come before punctuation, signs, digits and letters. The test
// for 0x178 must stand before the one for 0x100 and above, or that letter would land in group 7.
// 0xD7 and 0xF7 are left out of the letter ranges because they are signs of group 2.
int Group(wchar c) {
  if (c == 0x20 || c == 0xA0) return 0;
  if (c == 0x178) return 6;
  if (c >= 0x100) return 7;
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == 0xAA || c == 0xBA ||
      (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || c >= 0xF8)
    return 6;
  if ((c >= u'0' && c <= u'9') || c == 0xB2 || c == 0xB3 || c == 0xB9 || c == 0xBC || c == 0xBD ||
      c == 0xBE)
    return 5;
  switch (c) {
    case u'+': case u'<': case u'=': case u'>': case 0xAB: case 0xB1: case 0xBB: case 0xD7:
    case 0xF7:
      return 2;
    case 0xA2: case 0xA3: case 0xA4: case 0xA5:
      return 3;
    case 0xA7: case 0xA9: case 0xAC: case 0xAE: case 0xB0: case 0xB5: case 0xB6: case 0xB7:
      return 4;
    default:
      return 1;
  }
}

// 0, then the vulgar fractions, then 1 ¹ 2 ² 3 ³, then 4 to 9.
int DigitRank(wchar c) {
  switch (c) {
    case u'0': return 0;
    case 0xBC: return 1;
    case 0xBD: return 2;
    case 0xBE: return 3;
    case u'1': return 4;
    case 0xB9: return 5;
    case u'2': return 6;
    case 0xB2: return 7;
    case u'3': return 8;
    case 0xB3: return 9;
    // Called for group 5 characters, so what is left here is 4 to 9, which get ranks 10 to 15.
    default: return 10 + (c - u'4');
  }
}

// Lowers Latin-1 capitals by adding 32, so 0xC9 becomes 0xE9. 0xD7 is a sign, not a letter, and
// must stay out of the ranges.
wchar Fold(wchar c) {
  if ((c >= 0xC0 && c <= 0xCF) || (c >= 0xD1 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE))
    return static_cast<wchar>(c + 32);
  if (c == 0x152) return 0x153;
  return ch_tolower(c);
}

// Gives the unaccented letter of a folded character, or 0 when it has no entry, as for b. The
// input must have passed through Fold, since capitals match nothing here.
wchar Base(wchar c) {
  if (c == u'a' || c == 0xAA || (c >= 0xE0 && c <= 0xE5)) return u'a';
  if (c == u'c' || c == 0xE7) return u'c';
  if (c == u'd' || c == 0xF0) return u'd';
  if (c == u'e' || (c >= 0xE8 && c <= 0xEB)) return u'e';
  if (c == u'i' || (c >= 0xEC && c <= 0xEF)) return u'i';
  if (c == u'n' || c == 0xF1) return u'n';
  if (c == u'o' || c == 0xBA || (c >= 0xF2 && c <= 0xF6) || c == 0xF8) return u'o';
  if (c == u't' || c == 0xFE) return u't';
  if (c == u'u' || (c >= 0xF9 && c <= 0xFC)) return u'u';
  if (c == u'y' || c == 0xFD || c == 0xFF) return u'y';
  return 0;
}

// Order of the accented forms within one base letter. Forms missing from a list, and bases without
// a list, are ordered by code in sort_collate_char.
const wchar* Preference(wchar base) {
  switch (base) {
    case u'a': return u"a\u00AA\u00E1\u00E0\u00E2\u00E4";
    case u'e': return u"e\u00E9";
    case u'i': return u"i\u00ED";
    case u'o': return u"o\u00BA\u00F3\u00F2\u00F4\u00F6";
    case u'u': return u"u\u00FA";
    default: return nullptr;
  }
}

// Has no result for equality: its callers have ruled that out before they get here.
int Greater(wchar x, wchar y) { return x > y ? 1 : 2; }

// Goes a before b, ties decided by the row offset (so both sorts are stable).
bool Before(const sort_key& a, const sort_key& b, const sort_request* r) {
  int decided = 1;
  int less = sort_key_less(&a, &b, r, &decided);
  // Row offsets are unique, so two different keys never tie and a key is never before itself. The
  // scans in sort_quick depend on that.
  return decided ? less != 0 : a.row < b.row;
}

// An array counts by its top left element, also when that is an array in turn. An array without
// rows or columns gives null, which the caller treats as an empty cell.
const calc_value* FirstOf(const calc_value* v) {
  while (v != nullptr && v->kind == kValueArray)
    v = v->u.array.rows > 0 && v->u.array.cols > 0 ? &v->u.array.elems[0] : nullptr;
  return v;
}

}  // namespace

// Empty cells end up last in both directions. Ascending puts the lower class first, so they get 5;
// descending puts the higher class first, so they get 0.
int32_t sort_value_class(uint32_t kind, int ascending) {
  switch (kind) {
    case kValueInt:
    case kValueNumber: return 1;
    case kValueText: return 2;
    case kValueBool: return 3;
    case kValueError: return 4;
    default: return ascending ? 5 : 0;
  }
}

int sort_cmp_numbers(double a, double b) {
  if (a == b) return 0;
  if (a > 0 && b < 0) return 1;
  if (a < 0 && b > 0) return 2;
  // Infinities have no usable exponent, so they are compared directly before the logarithms are
  // taken.
  if (!std::isfinite(a) || !std::isfinite(b)) return a > b ? 1 : 2;
  // Zero gets exponent 0 because its logarithm is not finite. The cast cuts towards zero, so
  // 123456 gives 5 and 0.05 gives -1.
  int ea = a == 0 ? 0 : static_cast<int>(std::log10(std::fabs(a)));
  int eb = b == 0 ? 0 : static_cast<int>(std::log10(std::fabs(b)));
  if (ea == eb) {
    // The exponent keeps its sign: below 1 the tolerance shrinks with the magnitude.
    double tolerance = std::pow(10.0, ea - 14);
    // With exponent 5 the tolerance is 1e-9, so 123456 and 123456.0000000005 count as equal.
    // Numbers with different exponents skip this test.
    if (std::fabs(a - b) < tolerance) return 0;
  }
  return a > b ? 1 : 2;
}

int sort_collate_char(wchar x, wchar y) {
  wchar fx = Fold(x), fy = Fold(y);
  if (fx == fy) return 0;
  wchar bx = Base(fx), by = Base(fy);
  if (bx == 0 && by == 0) return Greater(fx, fy);
  // A letter without a base is compared with the other's base, not its accented code. So z comes
  // after é, though the code of é is higher.
  if (bx == 0) return Greater(fx, by);
  if (by == 0) return Greater(bx, fy);
  if (bx != by) return Greater(bx, by);
  const wchar* list = Preference(bx);
  if (list != nullptr) {
    // Whichever character turns up first in the list goes first. For é against e, the entry e
    // matches fy at once and the result is 3.
    for (const wchar* p = list; *p != 0; ++p) {
      if (*p == fx) return 4;
      if (*p == fy) return 3;
    }
    return fx >= fy ? 3 : 4;
  }
  return fx > fy ? 3 : 4;
}

int sort_collate_text(const wchar* a, const wchar* b) {
  uint32_t na = 0, nb = 0;
  wchar* ea = Expand(a, &na);
  wchar* eb = Expand(b, &nb);
  int result = 0;
  if (ea == nullptr || eb == nullptr) {
    // Without memory for the expanded copies, the plain order of the texts still gives a usable
    // answer.
    result = wstr_cmp(a, b) < 0 ? 2 : wstr_cmp(a, b) > 0 ? 1 : 0;
  } else {
    // The first accent difference is kept and counts only if nothing stronger follows. In "côte"
    // against "coté" the ô sets 3, the later é is ignored, and the result is 1.
    int remembered = 0;
    uint32_t n = na < nb ? na : nb;
    for (uint32_t i = 0; i < n && result == 0; ++i) {
      wchar x = ea[i], y = eb[i];
      int gx = Group(x), gy = Group(y);
      // Blanks and signs of the same group, and any pair with a group 7 character, are ordered by
      // upper-case code. Digits and letters have their own rules below.
      if (gx == 7 || gy == 7 || (gx == gy && gx <= 4)) {
        wchar ux = wide_toupper(x), uy = wide_toupper(y);
        if (ux != uy) result = ux < uy ? 2 : 1;
      } else if (gx != gy) {
        result = gx < gy ? 2 : 1;
      } else if (gx == 5) {
        int rx = DigitRank(x), ry = DigitRank(y);
        if (rx != ry) result = rx < ry ? 2 : 1;
      } else {
        int c = sort_collate_char(x, y);
        if (c == 1 || c == 2) result = c;
        else if (c != 0 && remembered == 0) remembered = c;
      }
    }
    if (result == 0) {
      // Length outranks a remembered accent: "é" comes before "ea" because it is shorter, although
      // é alone would come after e.
      if (na != nb) result = na < nb ? 2 : 1;
      else result = remembered == 3 ? 1 : remembered == 4 ? 2 : 0;
    }
  }
  std::free(ea);
  std::free(eb);
  return result;
}

// Reached when two texts of equal length differ in nothing that collation sees. The one with the
// earlier ignored character goes first: "co-op" comes before "coo-p".
int sort_text_tiebreak(const wchar* a, const wchar* b) {
  uint32_t na = wstr_len(a), nb = wstr_len(b);
  uint32_t n = na < nb ? na : nb;
  for (uint32_t i = 0; i < n; ++i) {
    bool ia = Ignored(a[i]), ib = Ignored(b[i]);
    if (ia && !ib) return 2;
    if (ib && !ia) return 1;
    wchar la = ch_tolower(a[i]), lb = ch_tolower(b[i]);
    if (la != lb) return la <= lb ? 2 : 1;
  }
  if (na == nb) return 0;
  return na < nb ? 2 : 1;
}

// Null and empty text are equal and come before all other text. Ignored characters are stripped
// for the main comparison and matter only in a tie, where "coop" comes before "co-op" by its
// length.
int sort_cmp_text(const wchar* a, const wchar* b) {
  bool ea = a == nullptr || a[0] == 0, eb = b == nullptr || b[0] == 0;
  if (ea && eb) return 0;
  if (ea) return 2;
  if (eb) return 1;
  uint32_t na = wstr_len(a), nb = wstr_len(b);
  bool any = false;
  for (uint32_t i = 0; i < na && !any; ++i) any = Ignored(a[i]);
  for (uint32_t i = 0; i < nb && !any; ++i) any = Ignored(b[i]);
  if (!any) return sort_collate_text(a, b);
  wchar* sa = static_cast<wchar*>(std::malloc((size_t(na) + 1) * sizeof(wchar)));
  wchar* sb = static_cast<wchar*>(std::malloc((size_t(nb) + 1) * sizeof(wchar)));
  int r = 0;
  if (sa != nullptr && sb != nullptr) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < na; ++i)
      if (!Ignored(a[i])) sa[k++] = a[i];
    sa[k] = 0;
    k = 0;
    for (uint32_t i = 0; i < nb; ++i)
      if (!Ignored(b[i])) sb[k++] = b[i];
    sb[k] = 0;
    r = sort_collate_text(sa, sb);
  }
  std::free(sa);
  std::free(sb);
  if (r != 0) return r;
  if (na != nb) return na < nb ? 2 : 1;
  return sort_text_tiebreak(a, b);
}

// Both values must belong to class cls, since the union is read accordingly. Errors and empties
// compare as equal, which leaves the decision to the next key or the row offset.
int sort_cmp_values(int32_t cls, const calc_value* a, const calc_value* b) {
  switch (cls) {
    case 1: return sort_cmp_numbers(value_to_number(a), value_to_number(b));
    case 2: return sort_cmp_text(a->u.text, b->u.text);
    case 3: {
      int x = a->u.flag != 0, y = b->u.flag != 0;
      return x == y ? 0 : x > y ? 1 : 2;
    }
    default: return 0;
  }
}

// A return of 0 means that a is not before b; *decided tells whether a key settled that or all
// keys tied.
int sort_key_less(const sort_key* a, const sort_key* b, const sort_request* r, int* decided) {
  const int present[3] = {1, r->key2_col >= 0, r->key3_col >= 0};
  const int ascending[3] = {r->key1_ascending != 0, r->key2_ascending != 0, r->key3_ascending != 0};
  for (int i = 0; i < 3; ++i) {
    if (!present[i]) continue;
    int32_t ca = a->k[i].cls, cb = b->k[i].cls;
    if (ca != cb) {
      *decided = 1;
      // Values of different classes are never compared with each other: ascending, any number
      // precedes any text.
      return ascending[i] ? ca < cb : ca > cb;
    }
    int c = a->k[i].value != nullptr && b->k[i].value != nullptr
                ? sort_cmp_values(ca, a->k[i].value, b->k[i].value)
                : 0;
    if (c != 0) {
      *decided = 1;
      return ascending[i] ? c == 2 : c == 1;
    }
  }
  *decided = 0;
  return 0;
}

void sort_insertion(sort_key* keys, const sort_request* r, uint32_t n) {
  for (uint32_t i = 1; i < n; ++i) {
    sort_key k = keys[i];
    uint32_t j = i;
    // Shifts later keys up to open a gap for k. The scan stops at the first key that k does not
    // precede.
    while (j > 0 && Before(k, keys[j - 1], r)) {
      keys[j] = keys[j - 1];
      --j;
    }
    keys[j] = k;
  }
}

// Both bounds are inclusive, and an empty or single-key part ends the loop at once.
void sort_quick(sort_key* keys, const sort_request* r, int32_t first, int32_t last) {
  while (first < last) {
    if (last - first == 1) {
      if (!Before(keys[first], keys[last], r)) std::swap(keys[first], keys[last]);
      return;
    }
    // Taking the middle key as pivot keeps input that is already sorted from giving one-sided
    // parts. It is parked at the end while the rest is divided.
    std::swap(keys[(first + last) / 2], keys[last]);
    const sort_key pivot = keys[last];
    int32_t i = first, j = last - 1;
    // The upward scan needs no bound because the pivot at keys[last] stops it. The downward scan
    // has no such stop and is held by j > i.
    for (;;) {
      while (Before(keys[i], pivot, r)) ++i;
      while (j > i && Before(pivot, keys[j], r)) --j;
      if (i >= j) break;
      std::swap(keys[i], keys[j]);
      ++i;
      --j;
    }
    // keys[i] is the first key not before the pivot, so this swap puts the pivot in its final
    // place and both parts leave it out.
    std::swap(keys[i], keys[last]);
    // The smaller part by recursion, the larger by the loop: the depth stays logarithmic.
    if (i - first < last - i) {
      sort_quick(keys, r, first, i - 1);
      first = i + 1;
    } else {
      sort_quick(keys, r, i + 1, last);
      last = i - 1;
    }
  }
}

// On success with something to sort, the caller owns *order and must free it. A range of one row
// or with all rows hidden gives kOk with a null order and count 0, and so must be checked for.
code_t sort_find_order(void* sheet, const sort_request* r, uint16_t** order, uint32_t* count,
                       int* changed) {
  *order = nullptr;
  *count = 0;
  *changed = 0;
  // Offsets are stored in 16 bits, so the last row may lie at most 65535 below the first.
  if (r->last_row <= r->first_row || r->first_row < 0 || r->last_row - r->first_row > 65535)
    return kOk;
  uint32_t rows = uint32_t(r->last_row - r->first_row + 1);
  uint32_t n = 0;
  for (uint32_t i = 0; i < rows; ++i) n += !sheet_row_hidden(sheet, uint32_t(r->first_row) + i);
  if (n == 0) return kOk;
  sort_key* keys = static_cast<sort_key*>(std::calloc(n, sizeof(sort_key)));
  // The keys' values, taken out of the cells: a handle held on every key cell would pin every
  // block of the range, more than memory holds when blocks swap, and a raw address into a
  // block is lost when the block is swapped out.
  calc_value* values = static_cast<calc_value*>(std::calloc(size_t(n) * 3, sizeof(calc_value)));
  uint16_t* out = static_cast<uint16_t*>(std::malloc(size_t(n) * sizeof(uint16_t)));
  code_t rc = keys == nullptr || values == nullptr || out == nullptr ? kErrMemory : kOk;
  const int32_t cols[3] = {r->key1_col, r->key2_col, r->key3_col};
  const int ascending[3] = {r->key1_ascending != 0, r->key2_ascending != 0, r->key3_ascending != 0};
  cell_handle h = nullptr;
  uint32_t k = 0;
  for (uint32_t i = 0; i < rows && rc == kOk; ++i) {
    uint32_t row = uint32_t(r->first_row) + i;
    if (sheet_row_hidden(sheet, row)) continue;
    sort_key& key = keys[k];
    // Hidden rows take no key but still count in the offset: if the second row of the range is
    // hidden, the third gets offset 2.
    key.row = static_cast<uint16_t>(i);
    for (int c = 0; c < 3 && rc == kOk; ++c) {
      // Stands as the result when there is no key column, cell or value; the value pointer is then
      // still null from calloc.
      key.k[c].cls = sort_value_class(kValueEmpty, ascending[c]);
      if (cols[c] < 0) continue;
      // A key cell that cannot be loaded fails the sort: read as empty it would misplace its row.
      rc = sheet_get_cell(sheet, uint32_t(r->first_col + cols[c]), row, &h);
      if (rc != kOk || h == nullptr) continue;
      const calc_value* v = FirstOf(operand_value(&h->content));
      if (v == nullptr || v->kind == kValueEmpty) continue;
      calc_value* copy = &values[size_t(k) * 3 + c];
      // A text of the shared-string pool outlives the cell's block; others are copied.
      if (v->kind == kValueText && HostIsPooledText(v->u.text)) *copy = *v;
      else rc = value_copy(copy, v);
      key.k[c].value = copy;
      key.k[c].cls = sort_value_class(v->kind, ascending[c]);
    }
    ++k;
  }
  cell_handle_release(&h);
  if (rc != kOk) {
    // The array came from calloc, so entries that were never filled are zeroed values and the
    // whole array can be walked.
    for (size_t j = 0; values != nullptr && j < size_t(n) * 3; ++j) value_free(&values[j]);
    std::free(values);
    std::free(keys);
    std::free(out);
    return rc;
  }
  if (n > 10) sort_quick(keys, r, 0, int32_t(n) - 1);
  else sort_insertion(keys, r, n);
  uint32_t visible = 0;
  for (uint32_t i = 0; i < rows; ++i) {
    if (sheet_row_hidden(sheet, uint32_t(r->first_row) + i)) continue;
    // The k-th visible row receives the k-th key's row. With visible offsets 0, 2, 3 and sorted
    // keys 2, 0, 3, the order is 2, 0, 3 and *changed is set.
    out[visible] = keys[visible].row;
    *changed |= keys[visible].row != i;
    ++visible;
  }
  for (size_t j = 0; j < size_t(n) * 3; ++j) value_free(&values[j]);
  std::free(values);
  std::free(keys);
  *order = out;
  *count = n;
  return kOk;
}

}  // namespace sheet
