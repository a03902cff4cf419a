// Number-format codes: parsing into two sections, colours, classification, currency table.
#include "sheet/formula/number_format.h"

#include <cstdlib>
#include <cstring>

namespace sheet {

namespace {

// The symbol is kept in the form a format code spells it, brackets and locale part included, so it
// can be compared with code text directly.
struct currency_row {
  const wchar* symbol;
  uint32_t flags;  // bit 0 the symbol follows the number, bit 1 a space between
};

// The row index is the currency's identity: numfmt_match_currency returns it and numfmt_info
// stores it in currency_row, so moving a row changes what a stored index means. The initialisers
// must fill all kCurrencyRows entries, because a short list would leave null symbols that the
// match loop passes to wstr_len.
const currency_row kCurrency[kCurrencyRows] = {
    {u"$", 0}, {u"[$$-1004]", 0}, {u"[$$-C09]", 0}, {u"[$$-1009]", 0}, {u"[$$-2409]", 0},
    {u"[$$-1409]", 0}, {u"[$$-409]", 0}, {u"[$$-C0C]", 3}, {u"[$$-83E]", 0}, {u"[$$-2C0A]", 2},
    {u"[$$-340A]", 2}, {u"[$$-240A]", 2}, {u"[$$-300A]", 2}, {u"[$$-440A]", 0}, {u"[$$-80A]", 0},
    {u"[$$-500A]", 2}, {u"[$\u00A3-809]", 0}, {u"[$\u00A3-452]", 0}, {u"[$\u00A5-411]", 0},
    {u"[$\u20AC-42D]", 3}, {u"[$\u20AC-403]", 3}, {u"[$\u20AC-813]", 3}, {u"[$\u20AC-413]", 2},
    {u"[$\u20AC-1809]", 0}, {u"[$\u20AC-2]", 2}, {u"[$\u20AC-1]", 3}, {u"[$\u20AC-40B]", 3},
    {u"[$\u20AC-80C]", 3}, {u"[$\u20AC-40C]", 3}, {u"[$\u20AC-140C]", 3}, {u"[$\u20AC-180C]", 3},
    {u"[$\u20AC-456]", 2}, {u"[$\u20AC-C07]", 2}, {u"[$\u20AC-407]", 3}, {u"[$\u20AC-1007]", 3},
    {u"[$\u20AC-408]", 3}, {u"[$\u20AC-410]", 2}, {u"[$\u20AC-816]", 3}, {u"[$\u20AC-243B]", 3},
    {u"[$\u20AC-C3B]", 3}, {u"[$\u20AC-203B]", 3}, {u"[$\u20AC-C0A]", 3}, {u"[$\u20AC-40A]", 3},
    {u"[$\u20AC-81D]", 3}, {u"[$CHF-1407]", 2}, {u"[$Ft-40E]", 3}, {u"[$HK$-C04]", 0},
    {u"[$kr-406]", 2}, {u"[$kr-425]", 3}, {u"[$kr-438]", 2}, {u"[$kr-414]", 2}, {u"[$kr-814]", 2},
    {u"[$kr-41D]", 3}, {u"[$kr.-40F]", 3}, {u"[$Lm-43A]", 0}, {u"[$Ls-426]", 2}, {u"[$Lt-427]", 3},
    {u"[$NT$-404]", 0}, {u"[$P-1404]", 0}, {u"[$Php-3409]", 0}, {u"[$R-1C09]", 2}, {u"[$R-43E]", 0},
    {u"[$R$ -416]", 0}, {u"[$SFr.-100C]", 2}, {u"[$SFr.-807]", 2}, {u"[$SFr.-810]", 2},
    {u"[$SIT-424]", 3}, {u"[$TL-41F]", 3}, {u"[$z\u0142-415]", 3},
};

struct color_name {
  const wchar* name;
  uint8_t rgb[3];
};

// Order decides abbreviations, since numfmt_parse_color takes the first name that fits: "B" and
// "Bl" give Black, and only "Blu" reaches Blue.
const color_name kColors[] = {
    {u"Black", {0, 0, 0}},       {u"Blue", {0, 0, 255}},    {u"Cyan", {0, 255, 255}},
    {u"Green", {0, 255, 0}},     {u"Magenta", {255, 0, 255}}, {u"Red", {255, 0, 0}},
    {u"White", {255, 255, 255}}, {u"Yellow", {255, 255, 0}},
};

// The index is the date_style value. A style of a new length also needs that length in the filter
// of numfmt_info_from_code, which lets only 3, 6, 8 and 10 units through.
const wchar* const kDateStyles[8] = {u"M/D", u"M/D/YY", u"MM/DD/YY", u"M/D/YYYY",
                                     u"D/M", u"D/M/YY", u"DD/MM/YY", u"DD/MM/YYYY"};
const wchar* const kTimeStyles[8] = {u"h:mm AM/PM", u"h:mm:ss AM/PM", u"h:mm",     u"h:mm:ss",
                                     u"hh:mm:ss",   u"hh:mm:ss AM/PM", u"[h]:mm", u"[h]:mm:ss"};

// Hours and seconds count here too, because numfmt_parse uses this to mark a section as date_time;
// the renderer has a narrower test of the same name.
bool IsDateLetter(wchar c) {
  switch (c) {
    case 'y': case 'Y': case 'm': case 'M': case 'd': case 'D': case 'h': case 'H': case 's': case 'S':
      return true;
    default: return false;
  }
}

bool IsTimeLetter(wchar c) {
  return c == 'h' || c == 'H' || c == 'm' || c == 'M' || c == 's' || c == 'S';
}

bool IsAmPmStart(const wchar* p) {
  return (p[0] == 'A' || p[0] == 'a' || p[0] == 'P' || p[0] == 'p') && (p[1] == 'M' || p[1] == 'm');
}

// Index of the "]" that closes the bracket opened at i (a backslash skips the next unit), or
// the code's length when there is none.
uint32_t BracketEnd(const wchar* code, uint32_t i) {
  uint32_t j = i + 1;
  while (code[j] != 0 && code[j] != ']') {
    // The second test keeps a backslash at the very end from carrying j past the terminator.
    if (code[j] == '\\' && code[j + 1] != 0) ++j;
    ++j;
  }
  return j;
}

// The first text is a slice of n units without a terminator, so the lengths are compared first;
// that also stops a mere prefix from matching.
bool EqualsIgnoreCase(const wchar* a, uint32_t n, const wchar* b) {
  return wstr_len(b) == n && wstr_nicmp(a, b, n) == 0;
}

}  // namespace

// Accepts a colour name or a leading part of it, so "R" and "Re" both give Red. The first letter
// must match in case while the rest may differ: "RED" matches, "red" does not. When nothing
// matches, has_colour and colour stay untouched, which numfmt_parse relies on to tell a colour
// from other brackets.
void numfmt_parse_color(const wchar* start, const wchar* end, uint8_t* has_colour, uint8_t colour[4]) {
  uint32_t n = uint32_t(end - start);
  if (n == 0) return;
  for (const color_name& c : kColors) {
    if (c.name[0] != start[0] || n > wstr_len(c.name)) continue;
    if (n > 1 && wstr_nicmp(start + 1, c.name + 1, n - 1) != 0) continue;
    *has_colour = 1;
    // The first byte is the flag that callers of the renderer see; red, green and blue follow it.
    colour[0] = 255;
    colour[1] = c.rgb[0];
    colour[2] = c.rgb[1];
    colour[3] = c.rgb[2];
    return;
  }
}

// Clearing the pointers makes a second call on the same descriptor harmless.
void numfmt_free(numfmt_desc* desc) {
  for (numfmt_section& s : desc->sections) {
    std::free(s.text);
    s.text = nullptr;
  }
}

// Splits the code at ";" and gives the first two sections heap copies of their text, which the
// caller releases with numfmt_free. The descriptor is zeroed without being freed, so one still in
// use must be released first. A null code succeeds with both texts null. If memory runs out, the
// copies made so far are already freed on return.
code_t numfmt_parse(const wchar* code, numfmt_desc* out) {
  std::memset(out, 0, sizeof *out);
  if (code == nullptr) return kOk;
  uint32_t section = 0;
  // Stays -1 until the first unit that belongs to the text, so that leading conditions and a
  // leading colour fall outside the slice.
  int64_t start = -1;
  uint32_t i = 0;
  auto close = [&](uint32_t end) -> code_t {
    // A section that never started yields an empty text, not a null one. The difference matters
    // for "0;": its second section exists and is empty, so a negative number renders as nothing.
    uint32_t from = start < 0 ? end : uint32_t(start);
    wchar* text = wstr_dup_len(code + from, end - from);
    if (text == nullptr) {
      numfmt_free(out);
      return kErrMemory;
    }
    out->sections[section].text = text;
    return kOk;
  };
  while (code[i] != 0) {
    numfmt_section& s = out->sections[section];
    wchar c = code[i];
    if (c == '[') {
      uint32_t j = BracketEnd(code, i);
      const wchar* inner = code + i + 1;
      uint32_t n = j - i - 1;
      // An unclosed bracket ends at the terminator, which must not be stepped over.
      uint32_t next = code[j] != 0 ? j + 1 : j;
      // This drops a condition only while the text has not started. Further in, the bracket lies
      // inside the copied slice, and the renderer's Bracket step passes over it.
      if (n > 0 && (inner[0] == '<' || inner[0] == '>' || inner[0] == '=')) {
        i = next;  // a condition: not part of the text
        continue;
      }
      // Tested before colours because a lone "M" would otherwise be accepted as short for Magenta.
      // The bracket itself stays in the text, where the renderer meets it again.
      if (n == 1 && IsTimeLetter(inner[0])) {
        s.elapsed = 1;
      } else if (n > 0 && inner[0] != '$' && !s.has_color) {
        numfmt_parse_color(inner, inner + n, &s.has_color, s.color);
        if (s.has_color) {
          // A leading colour is left out of the text; a later one stays in it.
          i = next;
          continue;
        }
      }
      if (start < 0) start = i;
      i = next;
      continue;
    }
    // Quoted and escaped semicolons never get here, as the branches below consume them whole.
    if (c == ';') {
      code_t rc = close(i);
      if (rc != kOk) return rc;
      ++i;
      start = -1;
      // Parsing ends at the second ";", so later sections are neither copied nor examined.
      if (++section == 2) return kOk;
      continue;
    }
    if (start < 0) start = i;
    // Skipping the quoted run keeps its letters from marking the section as a date and its
    // semicolons from splitting the code.
    if (c == '"' || c == '\'') {
      ++i;
      while (code[i] != 0 && code[i] != c) {
        if (code[i] == '\\' && code[i + 1] != 0) ++i;
        ++i;
      }
      if (code[i] != 0) ++i;
      continue;
    }
    if (c == '\\') {
      i += code[i + 1] != 0 ? 2 : 1;
      continue;
    }
    if (c == 'G' && wstr_ncmp(code + i + 1, u"eneral", 6) == 0) {
      i += 7;
      continue;
    }
    if (IsDateLetter(c) && !s.spare) s.date_time = 1;
    if (IsAmPmStart(code + i)) s.ampm = 1;
    // Only a slash before "?" or a digit makes a fraction, so "m/d" is unaffected. The flag later
    // stops the whole part from being rounded up, since the remainder is shown as the fraction.
    if (c == '/' && (code[i + 1] == '?' || (code[i + 1] >= '0' && code[i + 1] <= '9'))) {
      s.fraction = 1;
      i += 2;
      continue;
    }
    ++i;
  }
  // The last section has no ";" to close it; an empty code also ends here and gets an empty first
  // text.
  return close(i);
}

void numfmt_info_init(numfmt_info* info) { std::memset(info, 0, sizeof *info); }

// Records up to four sections as half-open ranges into the code and returns the length of the
// code. For "0.00;[Red]0.00" the spans are 0 to 4 and 5 to 14, and the result is 14. Nothing is
// copied, so the spans are useful only while the code lives. A non-null code has at least one
// present section, even if it is empty.
uint32_t numfmt_split_sections(const wchar* code, numfmt_section_span out[4]) {
  std::memset(out, 0, sizeof(numfmt_section_span) * 4);
  if (code == nullptr) return 0;
  uint32_t i = 0, section = 0, start = 0;
  bool quoted = false, bracket = false;
  for (; code[i] != 0; ++i) {
    wchar c = code[i];
    if (quoted) {
      if (c == '"') quoted = false;
      continue;
    }
    if (bracket) {
      if (c == ']') bracket = false;
      continue;
    }
    // Outside quotes and brackets, a backslash, "_" or "*" claims the next unit, so a ";" right
    // after one of them does not split.
    if (c == '"') quoted = true;
    else if (c == '[') bracket = true;
    else if ((c == '\\' || c == '_' || c == '*') && code[i + 1] != 0) ++i;
    else if (c == ';') {
      if (section < 4) out[section] = {1, start, i};
      ++section;
      start = i + 1;
    }
  }
  if (section < 4) out[section] = {1, start, i};
  return i;
}

// Counts the units of leading padding: spaces, escaped spaces, and "_" with the unit it measures.
// For "_) 0" the result is 3. A final lone "_" is not padding, which keeps the count inside the
// text.
uint32_t numfmt_skip_padding(const wchar* text) {
  uint32_t n = 0;
  for (;;) {
    if (text[n] == ' ') ++n;
    else if (text[n] == '\\' && text[n + 1] == ' ') n += 2;
    else if (text[n] == '_' && text[n + 1] != 0) n += 2;
    else return n;
  }
}

// Looks for a currency symbol at the very start of the text and returns its row, or -1 with a
// length of 0. The length tells the caller how much code to skip: "[$$-409]#,##0" gives row 6 and
// length 8.
int32_t numfmt_match_currency(const wchar* text, uint32_t* length) {
  *length = 0;
  if (text[0] == '$') {
    *length = 1;
    return 0;
  }
  if (text[0] == '"' && text[1] == '$' && text[2] == '"') {
    *length = 3;
    return 0;
  }
  if (text[0] == '[') {
    // Row 0 is the bare "$" handled above. The other symbols all end in "]", so none is a prefix
    // of another and the first match is the only one.
    for (uint32_t row = 1; row < kCurrencyRows; ++row) {
      uint32_t n = wstr_len(kCurrency[row].symbol);
      if (wstr_nicmp(text, kCurrency[row].symbol, n) == 0) {
        *length = n;
        return int32_t(row);
      }
    }
  }
  return -1;
}

// Returns a pointer into the static table, not to be freed. A row outside the table, such as the
// -1 for no currency, gives null and leaves flags unwritten.
const wchar* numfmt_currency_symbol(int32_t row, uint32_t* flags) {
  if (row < 0 || uint32_t(row) >= kCurrencyRows) return nullptr;
  if (flags != nullptr) *flags = kCurrency[row].flags;
  return kCurrency[row].symbol;
}

namespace {

struct number_pattern {
  bool red = false, parens = false, thousands = false;
  uint32_t decimals = 0;
  int32_t currency = -1;
};

// The number and currency pattern over text[0, n); may_end_paren lets the section end in "_)".
bool MatchNumberPattern(const wchar* text, uint32_t n, bool may_end_paren, number_pattern* out) {
  // The section is a slice of a longer code, and the helpers below read up to a terminator, so
  // they need a copy that ends where the section does.
  wchar* copy = wstr_dup_len(text, n);
  if (copy == nullptr) return false;
  const wchar* p = copy;
  number_pattern r;
  if (wstr_nicmp(p, u"[Red]", 5) == 0) {
    r.red = true;
    p += 5;
  }
  if (*p == '(') {
    r.parens = true;
    ++p;
  } else if (p[0] == '\\' && p[1] == '(') {
    r.parens = true;
    p += 2;
  }
  p += numfmt_skip_padding(p);
  uint32_t len = 0;
  int32_t row = numfmt_match_currency(p, &len);
  if (row >= 0) {
    r.currency = row;
    p += len;
    p += numfmt_skip_padding(p);
  }
  // The final "0" of "#,##0" is left for the next test, so grouped and plain patterns share the
  // same digit parsing.
  if (wstr_ncmp(p, u"#,##", 4) == 0) {
    r.thousands = true;
    p += 4;
  }
  bool ok = *p == '0';
  if (ok) {
    ++p;
    if (p[0] == '.' && p[1] == '0') {
      ++p;
      while (*p == '0') {
        ++r.decimals;
        ++p;
      }
    }
    // A trailing symbol is considered only when none came first. The padding before it is skipped
    // for good only if a symbol follows; otherwise it stays and fails the end test.
    if (r.currency < 0) {
      const wchar* q = p + numfmt_skip_padding(p);
      row = numfmt_match_currency(q, &len);
      if (row >= 0) {
        r.currency = row;
        p = q + len;
        p += numfmt_skip_padding(p);
      }
    }
    if (r.parens) {
      if (*p == ')') ++p;
      else if (p[0] == '\\' && p[1] == ')') p += 2;
      else ok = false;
    }
    // Nothing may remain unread, except the "_)" that aligns a positive section with a negative
    // one in parentheses.
    if (ok && *p != 0 && !(may_end_paren && p[0] == '_' && p[1] == ')' && p[2] == 0)) ok = false;
  }
  std::free(copy);
  if (ok) *out = r;
  return ok;
}

}  // namespace

// Tries the known shapes from the simplest to number and currency; a code that fits none stays
// kNumfmtCustom. The code pointer is stored, not copied, so the text must outlive the info.
void numfmt_info_from_code(numfmt_info* out, const wchar* code, const calc_locale* locale) {
  numfmt_info_init(out);
  numfmt_half& h = out->half[0];
  h.kind = kNumfmtCustom;
  out->code = code;
  h.currency_row = locale != nullptr ? locale->currency_row : -1;
  // Copies the first half over the second, so it has to run after the last change to h on every
  // way out.
  auto finish = [&] { out->half[1] = out->half[0]; };
  if (code == nullptr) return finish();
  if (wstr_icmp(code, u"General") == 0) {
    h.kind = kNumfmtGeneral;
    return finish();
  }
  if (wstr_cmp(code, u"@") == 0) {
    h.kind = kNumfmtText;
    return finish();
  }
  numfmt_section_span sp[4];
  numfmt_split_sections(code, sp);
  const wchar* first = code + sp[0].start;
  uint32_t first_len = sp[0].end - sp[0].start;
  // Percent: "0%" or "0." zeros "%".
  if (first_len == 2 && wstr_ncmp(first, u"0%", 2) == 0) {
    h.kind = kNumfmtPercent;
    return finish();
  }
  if (first_len >= 4 && first[0] == '0' && first[1] == '.' && first[first_len - 1] == '%') {
    uint32_t zeros = 0;
    while (2 + zeros < first_len - 1 && first[2 + zeros] == '0') ++zeros;
    // The zeros must fill the whole gap between "0." and "%": "0.00%" has two, and 2 + 2 is the
    // index of the percent sign.
    if (zeros > 0 && 2 + zeros == first_len - 1) {
      h.kind = kNumfmtPercent;
      h.decimals = zeros;
      return finish();
    }
  }
  // Scientific: one section "0." zeros "E+00".
  if (!sp[1].present && first_len >= 6 && first[0] == '0' && first[1] == '.' &&
      wstr_ncmp(first + first_len - 4, u"E+00", 4) == 0) {
    uint32_t zeros = 0;
    while (2 + zeros < first_len - 4 && first[2 + zeros] == '0') ++zeros;
    if (zeros > 0 && 2 + zeros == first_len - 4) {
      h.kind = kNumfmtScientific;
      h.decimals = zeros;
      return finish();
    }
  }
  // A second section of just "@" applies to text and does not change how a number looks, so
  // "h:mm;@" is still a time.
  bool plain_second = !sp[1].present ||
                      (sp[1].end - sp[1].start == 1 && code[sp[1].start] == '@');
  if (!sp[2].present && plain_second &&
      (first_len == 3 || first_len == 6 || first_len == 8 || first_len == 10)) {
    for (uint32_t k = 0; k < 8; ++k)
      if (EqualsIgnoreCase(first, first_len, kDateStyles[k])) {
        h.kind = kNumfmtDate;
        h.date_style = k;
        return finish();
      }
  }
  if (sp[2].present) return finish();
  if (plain_second) {
    const wchar* t = first;
    uint32_t n = first_len;
    // A leading "[$...]" prefix is passed over for times, so "[$-409]h:mm" compares as "h:mm".
    if (n >= 2 && t[0] == '[' && t[1] == '$') {
      uint32_t j = 0;
      while (j < n && t[j] != ']') ++j;
      if (j < n) {
        t += j + 1;
        n -= j + 1;
      }
    }
    for (uint32_t k = 0; k < 8; ++k) {
      if (EqualsIgnoreCase(t, n, kTimeStyles[k])) {
        h.kind = kNumfmtTime;
        h.time_style = k;
        return finish();
      }
      // "h:mm\ AM/PM" counts as "h:mm AM/PM".
      const wchar* space = nullptr;
      for (const wchar* q = kTimeStyles[k]; *q != 0; ++q)
        if (*q == ' ') space = q;
      if (space == nullptr) continue;
      uint32_t before = uint32_t(space - kTimeStyles[k]);
      uint32_t total = wstr_len(kTimeStyles[k]);
      // The backslash makes the code one unit longer than the style. For "h:mm AM/PM" the part
      // before the space is 4 units and the total is 10, so an 11-unit code is compared on both
      // sides of its backslash.
      if (n == total + 1 && wstr_nicmp(t, kTimeStyles[k], before) == 0 && t[before] == '\\' &&
          wstr_nicmp(t + before + 1, space, total - before) == 0) {
        h.kind = kNumfmtTime;
        h.time_style = k;
        return finish();
      }
    }
  }
  // Number and currency: the second section first, then the first with the same figures.
  number_pattern second, firstp;
  bool two = sp[1].present;
  if (two && !MatchNumberPattern(code + sp[1].start, sp[1].end - sp[1].start, false, &second))
    return finish();
  if (!MatchNumberPattern(first, first_len, two, &firstp)) return finish();
  // Both sections must show the same figures, since one set of fields describes them:
  // "0.00;[Red]0.0" stays custom.
  if (two && (firstp.thousands != second.thousands || firstp.decimals != second.decimals ||
              firstp.currency != second.currency))
    return finish();
  // A currency without thousands grouping is not a standard currency style here and stays custom.
  if (firstp.currency >= 0 && !firstp.thousands) return finish();
  h.kind = firstp.currency >= 0 ? kNumfmtCurrency : kNumfmtNumber;
  if (firstp.currency >= 0) h.currency_row = firstp.currency;
  h.decimals = firstp.decimals;
  h.thousands = firstp.thousands;
  // Red and parentheses are taken from the second section alone, because that is the one negative
  // numbers use.
  if (two) {
    h.negative_red = second.red;
    h.negative_parens = second.parens;
  }
  finish();
}

// Scans the code once, collecting date and time letters, and weighs them at the end: both give
// date-time, and either one outranks a percent sign. The scan stops at "%", so letters after it do
// not count.
uint32_t numfmt_category(const wchar* code) {
  if (code == nullptr) return kCategoryOther;
  bool date = false, time = false, percent = false;
  for (uint32_t i = 0; code[i] != 0; ++i) {
    wchar c = code[i];
    if (c == '[') {
      uint32_t j = BracketEnd(code, i);
      if (j == i + 2 && IsTimeLetter(code[i + 1])) time = true;
      if (code[j] == 0) break;
      i = j;
      continue;
    }
    if (c == '%') {
      percent = true;
      break;
    }
    if (c == 'd' || c == 'D' || c == 'y' || c == 'Y') date = true;
    else if (c == 'h' || c == 'H') time = true;
    else if (c == 'm' || c == 'M') {
      // Once a time field has been met, "m" is read as minutes and adds nothing new.
      if (time) continue;
      // Without an hour before it, "mm" followed by ":s" still means minutes, so "mm:ss" is a time
      // and not a date.
      bool minutes = code[i + 1] != 0 && code[i + 2] == ':' && (code[i + 3] == 's' || code[i + 3] == 'S');
      if (minutes) time = true;
      else date = true;
    } else if ((c == 'A' || c == 'a' || c == 'P' || c == 'p') && code[i + 1] != 0 &&
               (code[i + 2] == 'M' || code[i + 2] == 'm')) {
      time = true;
    }
  }
  if (date && time) return kCategoryDateTime;
  if (date) return kCategoryDate;
  if (time) return kCategoryTime;
  return percent ? kCategoryPercent : kCategoryOther;
}

}  // namespace sheet
