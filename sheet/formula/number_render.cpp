// Rendering a number with a format code: General (fitted to a column width), digit templates,
// and the walk over a section (digits, grouping, percent, exponents, fractions, dates, times).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sheet/engine/font_metrics.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/date_serial.h"
#include "sheet/formula/number_format.h"
#include "sheet/formula/values.h"

namespace sheet {

namespace {

// Bounded output: at most kNumfmtOutSize - 1 units and a terminator.
struct Out {
  wchar* p;
  uint32_t cap;
  // Units written so far, without the terminator; it stays below cap.
  uint32_t n = 0;
  // Set by Fill, after which every Put is ignored, so the walk may go on without spoiling the row
  // of "#".
  bool sealed = false;
  // Writes a terminator at once, so the capacity must be at least 1 and an empty result is already
  // a valid text.
  Out(wchar* out, uint32_t capacity) : p(out), cap(capacity) { p[0] = 0; }
  void Put(wchar c) {
    if (sealed) return;
    // One unit is kept back for the terminator; whatever does not fit is dropped without notice.
    if (n + 1 < cap) p[n++] = c;
    p[n] = 0;
  }
  void Put(const wchar* s) {
    for (; s != nullptr && *s != 0; ++s) Put(*s);
  }
  void PutAscii(const char* s) {
    // Going through uint8_t keeps a char above 127 from being sign-extended into a wrong wide
    // unit.
    for (; *s != 0; ++s) Put(wchar(uint8_t(*s)));
  }
  // A row of "#" that nothing after it joins.
  void Fill() {
    // Discards the text already written, so the row stands alone.
    n = 0;
    sealed = false;
    for (uint32_t i = 0; i < kNumfmtMaxDigits; ++i) Put(u'#');
    sealed = true;
  }
};

// The separators fall back to the usual defaults when there is no locale or when its field is
// zero.
wchar DecimalSep(const calc_locale* l) {
  return l != nullptr && l->decimal_separator != 0 ? l->decimal_separator : u'.';
}
wchar GroupSep(const calc_locale* l) { return l != nullptr ? locale_group_separator(l) : u','; }
wchar TimeSep(const calc_locale* l) {
  return l != nullptr && l->time_separator != 0 ? l->time_separator : u':';
}
wchar DateSep(const calc_locale* l) {
  return l != nullptr && l->date_separator != 0 ? l->date_separator : u'/';
}

// Removes trailing zeros and then a trailing point of the mantissa (before any "E").
void TrimZeros(char* s) {
  char* e = std::strchr(s, 'E');
  if (e == nullptr) e = std::strchr(s, 'e');
  char* end = e != nullptr ? e : s + std::strlen(s);
  // Without a point the zeros are part of the integer, and trimming would turn "100" into "1".
  if (std::memchr(s, '.', size_t(end - s)) == nullptr) return;
  char* q = end;
  while (q > s && q[-1] == '0') --q;
  if (q > s && q[-1] == '.') --q;
  // Closes the gap by moving the exponent and the terminator down: "1.500E+10" becomes "1.5E+10",
  // and "2.000" becomes "2". The ranges can overlap, hence memmove.
  std::memmove(q, end, std::strlen(end) + 1);
}

// Widens ASCII number text and swaps its point for the locale's separator. It runs after
// TrimZeros, which looks for a plain ".". The size includes the terminator.
void CopyWithDecimal(wchar* out, uint32_t size, const char* s, const calc_locale* locale) {
  uint32_t i = 0;
  for (; s[i] != 0 && i + 1 < size; ++i) out[i] = s[i] == '.' ? DecimalSep(locale) : wchar(uint8_t(s[i]));
  out[i] = 0;
}

void FixedText(char* buf, size_t size, double v, int precision) {
  std::snprintf(buf, size, "%.*f", precision, v);
  TrimZeros(buf);
}

void ScientificText(char* buf, size_t size, double v, int precision) {
  std::snprintf(buf, size, "%.*E", precision, v);
  const char* e = std::strchr(buf, 'E');
  // A three-digit exponent costs one digit of the mantissa, which holds the text length steady:
  // "1.23457E+99" but "1.2346E+100".
  if (e != nullptr && std::strlen(e) > 4 && precision == 5) std::snprintf(buf, size, "%.*E", 4, v);
  TrimZeros(buf);
}

// Answers whether a text fits a column width, scaling its width in font units by the font size.
// Without a font the size is 10.
struct Fitter {
  uint32_t width;
  uint32_t face = 4;
  uint32_t size = 10;
  int32_t units = 2048;
  Fitter(uint32_t w, const font_render* font) : width(w) {
    fontmet_match_face(font, &face, 4);
    if (font != nullptr) size = font->height;
    int32_t m[3];
    fontmet_get(face, m);
    // This is the divisor in Fits, so a zero is replaced by 1.
    units = m[0] != 0 ? m[0] : 1;
  }
  bool Fits(const wchar* text) const {
    // The product is formed in 64 bits so that a long text in a large font cannot overflow.
    uint64_t need = uint64_t(size) * fontmet_text_width(face, text, int32_t(wstr_len(text))) / uint64_t(units);
    return uint64_t(width) >= need;
  }
};

// Writes a number in General style. A width of 0 means no fitting: up to nine decimals, or
// scientific with up to five. With a width, it tries fixed notation with ever fewer decimals and
// then scientific, and returns the first text that fits.
uint32_t General(double v, uint32_t width, const font_render* font, const calc_locale* locale, wchar* out) {
  char buf[400];
  double a = std::fabs(v);
  // Zero is kept out because it is below 1e-9 yet must show as "0". The upper bound sends
  // twelve-digit integers to scientific: 123456789012 shows as 1.23457E+11.
  bool scientific = v != 0 && (a < 1e-9 || a >= 1e11);
  if (width == 0) {
    if (scientific) ScientificText(buf, sizeof buf, v, 5);
    else FixedText(buf, sizeof buf, v, 9);
    CopyWithDecimal(out, kNumfmtOutSize, buf, locale);
    return wstr_len(out);
  }
  Fitter fit(width, font);
  wchar text[kNumfmtOutSize];
  if (!scientific) {
    for (int precision = 9; precision >= 0; --precision) {
      FixedText(buf, sizeof buf, v, precision);
      CopyWithDecimal(text, kNumfmtOutSize, buf, locale);
      uint32_t n = wstr_len(text);
      // Besides fitting the column, the text may have at most 11 units, or 12 with a minus sign.
      // So 12.3456789012 is refused with nine decimals (12 units) and accepted with eight as
      // 12.3456789. Zero skips this test and is written by the branch below.
      if (v != 0 && fit.Fits(text) && n < (v > 0 ? 12u : 13u)) {
        wstr_copy(out, text);
        return n;
      }
    }
    // Values below 100000 that fit nowhere are written as a rounded integer even if it is too
    // wide; they never turn to scientific for lack of room.
    if (a < 100000) {
      FixedText(buf, sizeof buf, v, 0);
      CopyWithDecimal(out, kNumfmtOutSize, buf, locale);
      return wstr_len(out);
    }
  }
  for (int precision = 5;; --precision) {
    std::snprintf(buf, sizeof buf, "%.*E", precision, v);
    const char* e = std::strchr(buf, 'E');
    // The same rule as in ScientificText: a three-digit exponent starts with four decimals.
    if (precision == 5 && e != nullptr && std::strlen(e) > 4) continue;
    TrimZeros(buf);
    CopyWithDecimal(out, kNumfmtOutSize, buf, locale);
    // At zero decimals the text is returned whether it fits or not, which also ends the loop.
    if (fit.Fits(out) || precision <= 0) return wstr_len(out);
  }
}

// Digit templates such as 000-00-0000 or (###) ###-####.
bool IsTemplate(const wchar* t) {
  bool marker = false;
  for (uint32_t i = 0; t[i] != 0; ++i) {
    wchar c = t[i];
    if (c == '\\') {
      // A lone backslash at the end is refused here, and RenderTemplate depends on that when it
      // reads the unit after a backslash.
      if (t[i + 1] == 0) return false;
      ++i;
      marker = true;
      continue;
    }
    if (c == '0' || c == '#') continue;
    if (c == '$' || c == '-' || c == '+' || c == '/' || c == '(' || c == ')' || c == ':' || c == ' ') {
      marker = true;
      continue;
    }
    return false;
  }
  return marker;
}

// Fills the template from the right, one digit for each placeholder, so literals keep their place
// among the digits. With "000-00-0000", 12345 becomes "000-01-2345". Decimals are cut off, not
// rounded.
uint32_t RenderTemplate(double v, const wchar* t, wchar* out) {
  double a = std::fabs(v);
  // Converting a double beyond the int64_t range is undefined, so large values are capped first.
  int64_t whole = a >= 9.2e18 ? INT64_MAX : int64_t(a);
  char digits[24];
  int nd = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(whole));
  // Zero supplies no digits, so "#" places stay empty and only "0" places show a zero.
  if (whole == 0) nd = 0;
  // Tokens left to right: (kind, char); kind 0 literal, 1 "0", 2 "#".
  uint32_t n = wstr_len(t);
  struct Tok { uint8_t kind; wchar c; };
  // The one extra element keeps the request from being zero bytes.
  Tok* toks = static_cast<Tok*>(std::malloc(sizeof(Tok) * (n + 1)));
  if (toks == nullptr) {
    out[0] = 0;
    return 0;
  }
  uint32_t count = 0;
  // Index of the first placeholder, which takes all the digits that the others leave over.
  int32_t leftmost = -1;
  for (uint32_t i = 0; i < n; ++i) {
    if (t[i] == '\\') {
      toks[count++] = {0, t[++i]};
    } else if (t[i] == '0' || t[i] == '#') {
      if (leftmost < 0) leftmost = int32_t(count);
      toks[count++] = {uint8_t(t[i] == '0' ? 1 : 2), t[i]};
    } else {
      toks[count++] = {0, t[i]};
    }
  }
  // Built right to left into a reversed buffer.
  wchar rev[kNumfmtOutSize];
  uint32_t len = 0;
  int next = nd - 1;  // next digit from the right
  auto push = [&](wchar c) {
    if (len + 1 < kNumfmtOutSize) rev[len++] = c;
  };
  for (int32_t k = int32_t(count) - 1; k >= 0; --k) {
    const Tok& tk = toks[k];
    if (tk.kind == 0) {
      push(tk.c);
    } else if (k == leftmost) {
      // The leftover digits go in here without loss: 1234 in "0-0" becomes "123-4".
      if (next < 0 && tk.kind == 1) push(u'0');
      while (next >= 0) push(wchar(digits[next--]));
    } else if (next >= 0) {
      push(wchar(digits[next--]));
    } else if (tk.kind == 1) {
      // With the digits used up, "0" writes a zero while "#" writes nothing; literals are written
      // in either case.
      push(u'0');
    }
  }
  std::free(toks);
  for (uint32_t i = 0; i < len; ++i) out[i] = rev[len - 1 - i];
  out[len] = 0;
  return len;
}

const wchar* const kMonthFull[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                     u"July",    u"August",   u"September", u"October", u"November", u"December"};
const wchar* const kMonthShort[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                      u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
const wchar* const kMonthInitial[12] = {u"J", u"F", u"M", u"A", u"M", u"J", u"J", u"A", u"S", u"O", u"N", u"D"};
const wchar* const kDayFull[7] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
const wchar* const kDayShort[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};

// The which argument picks the full name (0), the short one (1) or the initial (2). A month
// outside 0 to 11 is taken as 0, so the tables are never read out of range. The fallback works
// name by name, so a locale may supply only some of them.
const wchar* MonthName(const calc_locale* l, int32_t m, int which) {
  if (m < 0 || m > 11) m = 0;
  if (l != nullptr && l->month_names[m][which] != nullptr) return l->month_names[m][which];
  return which == 0 ? kMonthFull[m] : which == 1 ? kMonthShort[m] : kMonthInitial[m];
}

// Day 0 is Sunday, and a value outside 0 to 6 is treated as 0. Here which is 0 for the full name
// and 1 for the short one.
const wchar* DayName(const calc_locale* l, int32_t d, int which) {
  if (d < 0 || d > 6) d = 0;
  if (l != nullptr && l->weekday_names[d][which] != nullptr) return l->weekday_names[d][which];
  return which == 0 ? kDayFull[d] : kDayShort[d];
}

// The format must take an int width followed by a long, as "%0*ld" and "%*ld" do, since both are
// passed on unchecked.
void PutNumber(Out* o, const char* format, int width, long value) {
  char buf[48];
  std::snprintf(buf, sizeof buf, format, width, value);
  o->PutAscii(buf);
}

// The section walk; see numfmt_format_section.
class SectionWalk {
 public:
  // The value is the magnitude; negative is set only when a number below zero is shown with the
  // first section. The section's counters must be zero at the start, so a parsed section can be
  // walked only once.
  SectionWalk(numfmt_section* s, double v, bool negative, uint8_t date1904, wchar* out, uint32_t cap)
      : s_(s), v_(v), negative_(negative), date1904_(date1904), o_(out, cap), l_(s->locale) {}

  // Placeholders are only counted as they pass. The number itself is written by Flush when the
  // first literal arrives or the text ends, because its rounding and padding depend on the
  // complete pattern.
  void Run() {
    const wchar* t = s_->text;
    elapsed_ = s_->elapsed != 0;
    uint32_t i = 0;
    while (t[i] != 0 && !stop_) {
      wchar c = t[i];
      switch (c) {
        case '0':
          seen_ = true;
          if (!s_->point_seen) {
            s_->zero_int_places++;
            s_->zq_int_places++;
          } else {
            s_->zero_decimals++;
            s_->zero_decimals_left++;
            s_->zq_decimals++;
          }
          ++i;
          break;
        case '?':
          seen_ = true;
          if (!s_->point_seen) s_->zq_int_places++;
          else s_->zq_decimals++;
          ++i;
          break;
        // An integer "#" needs no count, since the integer digits are written in full anyway.
        case '#':
          seen_ = true;
          if (s_->point_seen) s_->hash_decimals++;
          ++i;
          break;
        case '.':
          // In a date or time code with no placeholder yet, the point is plain punctuation, as in
          // "d.m.y".
          if (s_->date_time && !seen_) {
            Literal(u'.');
          } else {
            seen_ = true;
            s_->point_seen = 1;
          }
          ++i;
          break;
        case ',':
          // A comma after any placeholder turns grouping on for the whole number, wherever it
          // stands.
          if (!seen_) Literal(u',');
          else s_->grouping = 1;
          ++i;
          break;
        case '%':
          // The value is scaled only while the number is still unwritten, so a second "%" is just
          // a character.
          if (!s_->digits_emitted) {
            // Keeps the product below the 1e252 that RenderDigits accepts.
            if (v_ >= 1e250) {
              o_.Fill();
              stop_ = true;
              break;
            }
            v_ *= 100;
            if (seen_) Flush();
            else seen_ = true;
          }
          Literal(u'%');
          ++i;
          break;
        case 'E':
        case 'e':
          i = Exponent(t, i);
          stop_ = true;
          break;
        case '/':
          // A "?" among the integer places marks the numerator of a fraction, as in "# ?/?".
          // Without one, the slash is a separator, and right after a date field it takes the
          // locale's form.
          if (seen_ && s_->zq_int_places > s_->zero_int_places) {
            Fraction(t, i);
            stop_ = true;
          } else {
            Literal(after_date_ ? DateSep(l_) : u'/');
            ++i;
          }
          break;
        case 'y':
        case 'Y':
          i = Year(t, i);
          break;
        case 'm':
        case 'M':
          i = Month(t, i);
          break;
        case 'd':
        case 'D':
          i = Day(t, i);
          break;
        case 'h':
        case 'H':
          i = Hour(t, i);
          break;
        case 's':
        case 'S':
          i = Second(t, i);
          break;
        case 'A':
        case 'a':
        case 'P':
        case 'p':
          i = AmPm(t, i);
          break;
        case '[':
          i = Bracket(t, i);
          break;
        case 'G':
          if (wstr_ncmp(t + i, u"General", 7) == 0) {
            Flush();
            // Marks the number as written, so placeholders elsewhere in the section do not print
            // it again.
            s_->digits_emitted = 1;
            wchar g[kNumfmtOutSize];
            GeneralNumber(g);
            o_.Put(g);
            i += 7;
          } else {
            ++i;
          }
          break;
        case '"': {
          Flush();
          ++i;
          while (t[i] != 0 && t[i] != '"') o_.Put(t[i++]);
          if (t[i] != 0) ++i;
          break;
        }
        case '\\':
          if (t[i + 1] != 0) Literal(t[i + 1]);
          i += t[i + 1] != 0 ? 2 : 1;
          break;
        case '_':
          // The unit after "_" is meant as a width; one space stands in for it.
          Literal(u' ');
          i += t[i + 1] != 0 ? 2 : 1;
          break;
        case '*':
          // The fill character and its "*" produce no output.
          i += t[i + 1] != 0 ? 2 : 1;
          break;
        case ';':
          stop_ = true;
          break;
        case ' ': case '$': case '(': case ')': case '+': case '-': case ':':
        case u'\u00A3': case u'\u00A5': case u'\u20AC':
          Literal(c);
          ++i;
          break;
        // Units with no meaning in a format are dropped, not copied.
        default:
          ++i;
          break;
      }
      // Any other unit between a date field and a slash ends the date context, so that slash is
      // written as "/".
      if (c != '/' && !IsDateLetter(c)) after_date_ = false;
    }
    // A pattern that ends in a placeholder, such as "0.00", has met no literal to trigger the
    // digits, so they are written here.
    if (!filled_) Flush();
  }

  uint32_t Length() const { return o_.n; }
  bool Filled() const { return filled_; }

  void GeneralNumber(wchar* g) {
    char buf[400];
    double a = std::fabs(v_);
    // Uses the bounds of General without a width, so the word inside a section shows a number as
    // the bare General code does.
    if (v_ == 0 || (a >= 1e-9 && a < 1e11)) FixedText(buf, sizeof buf, v_, 9);
    else ScientificText(buf, sizeof buf, v_, 5);
    CopyWithDecimal(g, kNumfmtOutSize, buf, l_);
  }

 private:
  // Hours and seconds are left out, because a slash after them is not a date separator.
  static bool IsDateLetter(wchar c) {
    return c == 'y' || c == 'Y' || c == 'm' || c == 'M' || c == 'd' || c == 'D';
  }

  // Writes the number at most once, and only if a placeholder was seen. The flag is set before the
  // digits are produced.
  void Flush() {
    if (seen_ && !s_->digits_emitted) {
      s_->digits_emitted = 1;
      RenderDigits();
    }
  }
  void Literal(wchar c) {
    // Pending digits must go out first, otherwise the literal would appear in front of the number
    // it follows.
    Flush();
    o_.Put(c);
  }

  // Turns the counted pattern into digits: round, print with spare decimals, cut, then pad and
  // group. For 1.25 with "0.0##" three decimals are kept as "250"; the first is compulsory, the
  // last zero is dropped, and "1.25" comes out.
  void RenderDigits() {
    double v = v_;
    uint32_t d = s_->zero_decimals + s_->hash_decimals;
    // Adds half a unit of the last shown decimal, so cutting the digits off later rounds the
    // number: with two decimals, 2.346 becomes 2.351 and is cut to 2.35. A fraction section skips
    // this, so 1.75 shows 1 and 3/4 and not 2.
    if (!s_->fraction) v += 5 * std::pow(10.0, -double(d + 1));
    if (!std::isfinite(v)) {
      FillHash();
      return;
    }
    // These limits also keep the text inside buf: at most 252 integer digits, a point and 258
    // decimals.
    if (v >= 1e252 || d > 252) {
      FillHash();
      return;
    }
    char buf[600];
    // The six spare decimals keep the rounding done by snprintf away from the digits that are
    // kept.
    int precision = int(d) + 6;
    std::snprintf(buf, sizeof buf, "%.*f", precision, v);
    char* point = std::strchr(buf, '.');
    if (point != nullptr) *point = 0;
    const char* ip = buf;
    const char* fp = point != nullptr ? point + 1 : "";
    // Digits past the 16th significant one are written as "0".
    int significant = 0;
    // A zero integer part yields no digit of its own, so 0.5 shows as ".50" with "#.00" and as
    // "0.50" with "0.00".
    bool integer_zero = std::strcmp(ip, "0") == 0;
    char idig[400];
    uint32_t ni = 0;
    if (!integer_zero) {
      for (const char* q = ip; *q != 0; ++q) idig[ni++] = ++significant > 16 ? '0' : *q;
    } else if (v_ == 0 && s_->fraction) {
      idig[ni++] = '0';
    }
    char fdig[300];
    uint32_t nf = 0;
    for (uint32_t k = 0; k < d && fp[k] != 0; ++k) {
      char ch = fp[k];
      // Zeros before the first significant digit do not count, so 0.00012 keeps its full sixteen
      // digits.
      if (significant > 0 || ch != '0') ++significant;
      fdig[nf++] = significant > 16 ? '0' : ch;
    }
    uint32_t groups = s_->grouping && ni > 3 ? (ni - 1) / 3 : 0;
    uint32_t pad = s_->zero_int_places > ni ? s_->zq_int_places - ni : 0;
    // The length is checked before anything is written, so the result is either the whole number
    // or a row of "#".
    if (uint64_t(ni) + groups + pad + 1 + s_->zq_decimals + s_->hash_decimals > kNumfmtMaxDigits) {
      FillHash();
      return;
    }
    if (s_->zero_int_places > ni) {
      for (uint32_t k = s_->zero_int_places; k < s_->zq_int_places; ++k) o_.Put(u' ');
      for (uint32_t k = ni; k < s_->zero_int_places; ++k) o_.Put(u'0');
    }
    wchar group = GroupSep(l_);
    for (uint32_t k = 0; k < ni; ++k) {
      // Counts from the right end: in a four-digit number, k = 1 leaves three digits and gets the
      // separator, giving 1,234.
      if (s_->grouping && k > 0 && (ni - k) % 3 == 0) o_.Put(group);
      o_.Put(wchar(idig[k]));
    }
    // A point in the pattern is written even when no decimals follow, so "0." shows 5 as "5.".
    if (s_->point_seen) o_.Put(DecimalSep(l_));
    uint32_t zeros = s_->zero_decimals < nf ? s_->zero_decimals : nf;
    for (uint32_t k = 0; k < zeros; ++k) o_.Put(wchar(fdig[k]));
    // Finds the end of the optional decimals: those after the last nonzero digit are left out.
    uint32_t last = zeros;
    for (uint32_t k = zeros; k < nf; ++k)
      if (fdig[k] != '0') last = k + 1;
    for (uint32_t k = zeros; k < last; ++k) o_.Put(wchar(fdig[k]));
    for (uint32_t k = s_->zero_decimals; k < s_->zq_decimals; ++k) o_.Put(u' ');
  }

  // Sets filled_ as well, so Run skips the final Flush and numfmt_format_section knows to drop a
  // minus sign.
  void FillHash() {
    o_.Fill();
    filled_ = true;
    stop_ = true;
  }

  // Writes the number in scientific form and returns the index after the exponent's placeholders.
  // Their count is not used: the exponent has at least two digits whatever the code asks for.
  uint32_t Exponent(const wchar* t, uint32_t i) {
    bool lower = t[i] == 'e';
    ++i;
    if (t[i] == '+' || t[i] == '-') ++i;
    while (t[i] == '0' || t[i] == '#') ++i;
    uint32_t d = s_->zero_decimals + s_->hash_decimals;
    uint32_t missing = d > 14 ? d - 14 : 0;
    // The mantissa is limited to 15 significant digits; the decimals beyond that are added below
    // as zeros.
    if (d > 14) d = 14;
    // Keeps the Flush at the end of Run from writing the number a second time.
    s_->digits_emitted = 1;
    char buf[64];
    std::snprintf(buf, sizeof buf, lower ? "%.*e" : "%.*E", int(d), v_);
    char* e = std::strchr(buf, lower ? 'e' : 'E');
    if (e == nullptr) {
      o_.PutAscii(buf);
      return i;
    }
    for (char* q = buf; q < e; ++q) {
      o_.Put(*q == '.' ? DecimalSep(l_) : wchar(uint8_t(*q)));
      // With no decimals asked for, the separator is still written after the only digit: 12345
      // with "0E+00" gives "1.E+04".
      if (d == 0 && q == buf) o_.Put(DecimalSep(l_));
    }
    for (uint32_t k = 0; k < missing; ++k) o_.Put(u'0');
    // Exponent: letter, sign, at least two digits.
    o_.Put(wchar(uint8_t(e[0])));
    const char* q = e + 1;
    if (*q == '+' || *q == '-') o_.Put(wchar(uint8_t(*q++)));
    // Some C libraries print three exponent digits; a leading zero among them is dropped, so "005"
    // becomes "05" and "100" stays.
    if (std::strlen(q) == 3 && q[0] == '0') ++q;
    o_.PutAscii(q);
    return i;
  }

  void Fraction(const wchar* t, uint32_t i) {
    uint32_t j = i + 1;
    int32_t n = 0;
    int64_t fixed = -1;
    while (t[j] == '?') {
      ++n;
      ++j;
    }
    if (n == 0 && t[j] >= '0' && t[j] <= '9') {
      fixed = 0;
      while (t[j] >= '0' && t[j] <= '9' && fixed < 1000000000) {
        fixed = fixed * 10 + (t[j++] - '0');
        ++n;
      }
    }
    // Nine places keep the power of ten below within an int32_t.
    if (n > 9) n = 9;
    double whole = std::floor(v_);
    double part = v_ - whole;
    int32_t num = 0, den = 1;
    if (fixed > 0) {
      den = int32_t(fixed);
      num = int32_t(part * double(den) + 0.5);
    } else if (fixed < 0) {
      int32_t max = 1;
      for (int32_t k = 0; k < n; ++k) max *= 10;
      numfmt_fraction(part, max, &num, &den);
    }
    // No whole part has been written, as with "?/?", so it is folded into the numerator: 2.5
    // becomes 5/2.
    if (!s_->digits_emitted) {
      s_->digits_emitted = 1;
      double improper = whole * double(den) + double(num);
      num = improper > 2147483647.0 ? 2147483647 : int32_t(improper);
    }
    int width = int(s_->zq_int_places);
    char digits[16];
    int den_len = std::snprintf(digits, sizeof digits, "%d", den);
    char buf[128];
    // When the fraction is zero or its denominator is too long, blanks of the same width replace
    // it and the alignment holds.
    if (num == 0 || den_len > n) std::snprintf(buf, sizeof buf, "%-*s", width + n + 1, "");
    else std::snprintf(buf, sizeof buf, "%*d/%-*d", width, num, int(n), den);
    o_.PutAscii(buf);
  }

  // Calendar fields of the serial, found once.
  bool Fields() {
    if (negative_ || v_ >= 2958466) {
      FillHash();
      return false;
    }
    if (!have_fields_) {
      // Half a second is added so that the time rounds to the nearest second. The day is taken
      // from the same sum, so a time that rounds up to midnight moves the date along with it.
      double serial = v_ + 0.5 / 86400;
      double day = std::floor(serial);
      date_serial_to_fields(&fields_, int32_t(day), date1904_);
      // Serial 0 of the 1900 system shows as day 0 of January 1900, which no real calendar
      // conversion would give.
      if (!date1904_ && day == 0) {
        fields_.day = 0;
        fields_.month = 0;
        fields_.year = 0;
      } else if (!date1904_ && day == 60) {
        fields_.day = 29;  // the 29 February 1900 that the 1900 system counts
        fields_.month = 1;
        fields_.year = 0;
      }
      seconds_ = int32_t((serial - day) * 86400);
      // Guards against floating-point error at the end of the day, so that the hour cannot become
      // 24.
      if (seconds_ > 86399) seconds_ = 86399;
      have_fields_ = true;
    }
    return true;
  }

  // Counts how often a letter repeats from i on, in either case; the length of the run selects the
  // form of the field.
  static uint32_t Run(const wchar* t, uint32_t i, wchar a, wchar b) {
    uint32_t n = 0;
    while (t[i + n] == a || t[i + n] == b) ++n;
    return n;
  }

  uint32_t Year(const wchar* t, uint32_t i) {
    uint32_t n = Run(t, i, 'y', 'Y');
    Flush();
    // A single "y" is not a year form and is copied as a letter.
    if (n == 1) {
      o_.Put(t[i]);
    } else if (Fields()) {
      // The stored year counts from 1900. Three or more letters show four digits, two show the
      // last two.
      int32_t year = fields_.year + 1900;
      if (n >= 3) PutNumber(&o_, "%0*ld", 4, long(year));
      else PutNumber(&o_, "%0*ld", 2, long(year % 100));
    }
    after_date_ = true;
    return i + n;
  }

  // Writes a total instead of a clock value and returns true if it did. With "[h]", 1.5 days are
  // 129600 seconds and show as 36 hours. The mode is used up by the first field, so the "mm" of
  // "[h]:mm" is an ordinary minute.
  bool ElapsedField(double unit_seconds) {
    if (!elapsed_) return false;
    Flush();
    elapsed_ = false;
    // Rounding to hundredths of a second removes binary error, which the truncation below could
    // otherwise turn into one unit too few.
    double total = std::round(v_ * 86400 * 100) / 100;
    if (negative_) total = -total;
    double units = std::trunc(total / unit_seconds);
    // Elapsed hours of a value past any date fill the field as dates do.
    if (std::fabs(units) >= 1e15) {
      FillHash();
      return true;
    }
    PutNumber(&o_, "%*ld", 0, long(units));
    return true;
  }

  // Decides between month and minute: it is a minute after an hour field or directly before ":s",
  // and a month otherwise. In "h:mm m/d" the first run is minutes and the second a month.
  uint32_t Month(const wchar* t, uint32_t i) {
    uint32_t n = Run(t, i, 'm', 'M');
    uint32_t end = i + n;
    // Steps over the bracket that Bracket left in place when it handed over an elapsed field.
    if (t[end] == ']') ++end;
    if (ElapsedField(60)) {
      after_date_ = false;
      return end;
    }
    bool minute = hour_seen_ || (t[end] == ':' && (t[end + 1] == 's' || t[end + 1] == 'S'));
    Flush();
    if (!Fields()) return end;
    if (minute) {
      PutNumber(&o_, "%0*ld", int(n > 2 ? 2 : n), long((seconds_ / 60) % 60));
      // An hour claims only one following "m" field, so a later one is a month again.
      hour_seen_ = false;
      if (t[end] == ':') {
        o_.Put(TimeSep(l_));
        ++end;
      }
      return end;
    }
    int32_t m = fields_.month;
    // The stored month counts from 0, hence the added 1.
    if (n == 1) PutNumber(&o_, "%*ld", 0, long(m + 1));
    else if (n == 2) PutNumber(&o_, "%0*ld", 2, long(m + 1));
    else if (n == 3) o_.Put(MonthName(l_, m, 1));
    else if (n == 5) o_.Put(MonthName(l_, m, 2));
    else o_.Put(MonthName(l_, m, 0));
    after_date_ = true;
    return end;
  }

  // One or two letters give the day of the month, three the short weekday name, and more the full
  // name.
  uint32_t Day(const wchar* t, uint32_t i) {
    uint32_t n = Run(t, i, 'd', 'D');
    Flush();
    if (Fields()) {
      if (n == 1) PutNumber(&o_, "%*ld", 0, long(fields_.day));
      else if (n == 2) PutNumber(&o_, "%0*ld", 2, long(fields_.day));
      else o_.Put(DayName(l_, fields_.weekday, n == 3 ? 1 : 0));
    }
    after_date_ = true;
    return i + n;
  }

  uint32_t Hour(const wchar* t, uint32_t i) {
    uint32_t n = Run(t, i, 'h', 'H');
    uint32_t end = i + n;
    if (t[end] == ']') ++end;
    // Set before the elapsed branch returns, so that the "mm" in "[h]:mm" is also read as minutes.
    hour_seen_ = true;
    if (ElapsedField(3600)) return TimeSeparator(t, end);
    Flush();
    if (!Fields()) return end;
    int32_t hour = seconds_ / 3600;
    // Maps to the twelve-hour clock: 0 becomes 12, 12 stays 12 and 13 becomes 1.
    if (s_->ampm || n > 2) hour = (hour + 11) % 12 + 1;
    PutNumber(&o_, "%0*ld", int(n > 2 ? 2 : n), long(hour));
    return TimeSeparator(t, end);
  }

  // Consumes a colon right after the field so that it appears in the locale's form; in the main
  // loop a colon is copied as it is.
  uint32_t TimeSeparator(const wchar* t, uint32_t end) {
    if (t[end] == ':') {
      o_.Put(TimeSep(l_));
      ++end;
    }
    return end;
  }

  uint32_t Second(const wchar* t, uint32_t i) {
    uint32_t n = Run(t, i, 's', 'S');
    uint32_t end = i + n;
    if (t[end] == ']') ++end;
    if (!ElapsedField(1)) {
      Flush();
      if (!Fields()) return end;
      PutNumber(&o_, "%0*ld", int(n > 2 ? 2 : n), long(seconds_ % 60));
    }
    // Fractional seconds are passed over without output; left in the text, their zeros would count
    // as number placeholders.
    if (t[end] == '.') {
      ++end;
      while (t[end] == '0') ++end;
    }
    return end;
  }

  // Handles one half of "AM/PM" at a time and writes it only if it suits the time, in the letters
  // of the code. At 18:00 the call for "AM" writes nothing and skips the slash, and the next call
  // writes "PM". "A/P" works the same way.
  uint32_t AmPm(const wchar* t, uint32_t i) {
    Flush();
    if (!Fields()) return i + 1;
    bool morning = seconds_ < 12 * 3600;
    bool a = t[i] == 'A' || t[i] == 'a';
    uint32_t end = i + 1;
    bool m = t[end] == 'M' || t[end] == 'm';
    if (a == morning) {
      o_.Put(t[i]);
      if (m) o_.Put(t[end]);
    }
    if (m) ++end;
    if (t[end] == '/' && (t[end + 1] == 'A' || t[end + 1] == 'a' || t[end + 1] == 'P' || t[end + 1] == 'p')) ++end;
    return end;
  }

  // A currency bracket writes what stands between "$" and "-" or "]", so "[$kr-406]" gives "kr"
  // and "[$-409]" nothing. An elapsed field is handed back to the main loop, and other brackets,
  // such as colours and conditions, are skipped.
  uint32_t Bracket(const wchar* t, uint32_t i) {
    if (t[i + 1] == '$') {
      Flush();
      uint32_t j = i + 2;
      while (t[j] != 0 && t[j] != '-' && t[j] != ']') o_.Put(t[j++]);
      while (t[j] != 0 && t[j] != ']') ++j;
      return t[j] != 0 ? j + 1 : j;
    }
    uint32_t j = i + 1;
    while (t[j] != 0 && t[j] != ']') ++j;
    if (j == i + 2 && (t[i + 1] == 'h' || t[i + 1] == 'H' || t[i + 1] == 'm' || t[i + 1] == 'M' ||
                       t[i + 1] == 's' || t[i + 1] == 'S')) {
      elapsed_ = true;
      return i + 1;  // the letter is rendered in elapsed mode, its "]" skipped
    }
    return t[j] != 0 ? j + 1 : j;
  }

  numfmt_section* s_;
  // Magnitude of the number; a percent sign multiplies it by 100 during the walk.
  double v_;
  bool negative_;
  uint8_t date1904_;
  Out o_;
  const calc_locale* l_;
  bool seen_ = false, stop_ = false, filled_ = false, elapsed_ = false;
  bool hour_seen_ = false, after_date_ = false, have_fields_ = false;
  date_fields fields_{};
  // Seconds since midnight, 0 to 86399, valid once have_fields_ is set.
  int32_t seconds_ = 0;
};

// Common path of both public renderers: out ends up terminated, and its length is returned.
// General and "@" need no parsing; other codes are tried as a digit template before the section
// walk. If parsing fails, the result is an empty text.
uint32_t RenderCode(double value, uint8_t date1904, uint32_t width, const font_render* font,
                    const calc_locale* locale, const wchar* code, wchar* out, uint8_t colour[4]) {
  out[0] = 0;
  if (colour != nullptr) std::memset(colour, 0, 4);
  // No value of a cell is infinite or not a number; such a value shows as a row of "#".
  if (!std::isfinite(value)) {
    Out o(out, kNumfmtOutSize);
    o.Fill();
    return o.n;
  }
  if (code == nullptr || wstr_icmp(code, u"General") == 0 || wstr_cmp(code, u"@") == 0)
    return General(value, width, font, locale, out);
  numfmt_desc desc;
  if (numfmt_parse(code, &desc) != kOk) return 0;
  uint32_t n;
  if (desc.sections[0].text != nullptr && IsTemplate(desc.sections[0].text)) {
    n = RenderTemplate(value, desc.sections[0].text, out);
  } else {
    // The locale is set after parsing, because numfmt_parse zeroes the descriptor.
    desc.sections[0].locale = locale;
    desc.sections[1].locale = locale;
    uint32_t used = 0;
    n = numfmt_format_section(value, &desc, &used, out, date1904);
    const numfmt_section& s = desc.sections[used];
    if (colour != nullptr && s.has_color) std::memcpy(colour, s.color, 4);
  }
  // Has to come last, since both the template and the section walk read the section texts.
  numfmt_free(&desc);
  return n;
}

}  // namespace

uint32_t numfmt_format_section(double value, numfmt_desc* desc, uint32_t* section_used, wchar* out,
                               uint8_t date1904) {
  *section_used = 0;
  if (!std::isfinite(value)) {
    Out o(out, kNumfmtOutSize);
    o.Fill();
    return o.n;
  }
  numfmt_section* s = &desc->sections[0];
  // A descriptor parsed from a null code has no text; the number is then written in a short
  // general form with a plain point.
  if (s->text == nullptr) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    CopyWithDecimal(out, kNumfmtOutSize, buf, nullptr);
    return wstr_len(out);
  }
  bool negative = value < 0;
  Out prefix(out, kNumfmtOutSize);
  if (negative) {
    value = -value;
    numfmt_section* second = &desc->sections[1];
    // The second section gets the magnitude and must show the sign itself, so -5 with "0;(0)"
    // gives "(5)". A second section of "@" does not count, and the first one is used with a minus
    // sign.
    if (second->text != nullptr && wstr_cmp(second->text, u"@") != 0) {
      s = second;
      *section_used = 1;
    } else if (!s->date_time) {
      prefix.Put(u'-');
    }
  }
  SectionWalk walk(s, value, negative && *section_used == 0, date1904, out + prefix.n,
                   kNumfmtOutSize - prefix.n);
  walk.Run();
  // The minus sign lies outside the walk's buffer, so the row is written again from the start to
  // cover it.
  if (walk.Filled() && prefix.n > 0) {
    Out all(out, kNumfmtOutSize);
    all.Fill();
    return all.n;
  }
  return prefix.n + walk.Length();
}

// Finds a close fraction by continued fractions, stopping before the denominator would exceed the
// maximum. For 0.75 with a maximum of 10 the steps are 0/1, 1/1 and 3/4, where the remainder is
// practically zero.
void numfmt_fraction(double value, int32_t max_denominator, int32_t* numerator, int32_t* denominator) {
  if (!std::isfinite(value)) {
    *numerator = 0;
    *denominator = 1;
    return;
  }
  if (value < 0) {
    numfmt_fraction(-value, max_denominator, numerator, denominator);
    *numerator = -*numerator;
    return;
  }
  int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double x = value;
  for (int step = 0; step < 64; ++step) {
    double a = std::floor(x);
    // Tested before the cast, since a large quotient would not fit the integer arithmetic that
    // follows.
    if (a > 2147483647.0) break;
    int64_t ai = int64_t(a);
    int64_t p2 = ai * p1 + p0, q2 = ai * q1 + q0;
    // The new pair is checked before it is stored, so p1 and q1 hold the last fraction within the
    // limits.
    if (q2 > max_denominator || p2 > INT32_MAX || q2 > INT32_MAX) break;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    double rem = x - a;
    // Ends on a practically exact result and also avoids dividing by zero.
    if (rem <= 1e-10) break;
    x = 1 / rem;
  }
  // True only if the very first step was refused, as for a value too large for an int32_t; the
  // result is then 0/1.
  if (q1 == 0) {
    p1 = 0;
    q1 = 1;
  }
  *numerator = int32_t(p1);
  *denominator = int32_t(q1);
}

uint32_t numfmt_render(double value, uint8_t date1904, uint32_t width, const font_render* font,
                       const calc_locale* locale, const wchar* code, wchar* out, uint8_t colour[4]) {
  return RenderCode(value, date1904, width, font, locale, code, out, colour);
}

// Passes a width of 0 and no font, so General is not fitted to a column.
uint32_t numfmt_render_plain(double value, uint8_t date1904, const calc_locale* locale,
                             const wchar* code, wchar* out, uint8_t colour[4]) {
  return RenderCode(value, date1904, 0, nullptr, locale, code, out, colour);
}

// Copies at most capacity - 1 units and terminates the result. With a capacity of 0 nothing is
// written to out, though colour is still cleared.
uint32_t numfmt_copy_text(const wchar* text, uint32_t length, wchar* out, uint32_t capacity,
                          uint8_t colour[4]) {
  if (colour != nullptr) std::memset(colour, 0, 4);
  if (capacity == 0) return 0;
  uint32_t n = length < capacity - 1 ? length : capacity - 1;
  for (uint32_t i = 0; i < n; ++i) out[i] = text[i];
  out[n] = 0;
  return n;
}

}  // namespace sheet
