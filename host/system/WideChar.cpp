// Wide-character classes and case mapping through the host's Unicode tables (the C.UTF-8
// locale), independent of the user's locale.  The case of ASCII is mapped here without the
// locale, so that comparing ASCII names (a program's start does) loads no tables.
#include "host/system/WideChar.h"

#include <locale.h>
#include <wctype.h>

namespace host {

// Classifies, maps and compares 16-bit units through the host's locale-explicit functions, all
// using the one locale object created here on first use and kept from then on. WideCharType
// gathers the host's answers into a bit mask, which iswctype, the isw functions and GetStringTypeW
// draw on. The two comparisons go through towupper, which reaches the locale for non-ASCII units
// alone. If C.UTF-8 cannot be opened, the plain C locale takes its place.
locale_t CharacterLocale() {
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l != static_cast<locale_t>(0) ? l
                                         : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return locale;
}

}  // namespace host

WORD WideCharType(WCHAR c) {
  // Half of a surrogate pair is no character by itself, so it gets no bits, not even C1_DEFINED.
  if (c >= 0xD800 && c <= 0xDFFF) return 0;
  locale_t locale = host::CharacterLocale();
  auto unit = static_cast<wint_t>(c);
  WORD type = 0;
  // Bits accumulate: 'A' is upper case, a hexadecimal digit and a letter, and ends as 0x0381 with
  // C1_DEFINED.
  if (iswupper_l(unit, locale)) type |= C1_UPPER;
  if (iswlower_l(unit, locale)) type |= C1_LOWER;
  if (iswdigit_l(unit, locale)) type |= C1_DIGIT;
  if (iswspace_l(unit, locale)) type |= C1_SPACE;
  if (iswpunct_l(unit, locale)) type |= C1_PUNCT;
  if (iswcntrl_l(unit, locale)) type |= C1_CNTRL;
  if (iswblank_l(unit, locale)) type |= C1_BLANK;
  if (iswxdigit_l(unit, locale)) type |= C1_XDIGIT;
  if (iswalpha_l(unit, locale)) type |= C1_ALPHA;
  // Covers printable characters that fall into none of the classes above, so they still count as
  // defined.
  if (type != 0 || iswprint_l(unit, locale)) type |= C1_DEFINED;
  return type;
}

// Returns the matching bits, not 1: iswalpha of 'A' gives 0x0100. Callers should test for nonzero.
// With several bits in the mask, one match is enough.
int iswctype(WCHAR c, WORD mask) { return WideCharType(c) & mask; }
int iswalpha(WCHAR c) { return iswctype(c, C1_ALPHA); }
int iswupper(WCHAR c) { return iswctype(c, C1_UPPER); }
int iswlower(WCHAR c) { return iswctype(c, C1_LOWER); }
int iswdigit(WCHAR c) { return iswctype(c, C1_DIGIT); }
int iswxdigit(WCHAR c) { return iswctype(c, C1_XDIGIT); }
int iswspace(WCHAR c) { return iswctype(c, C1_SPACE); }
int iswpunct(WCHAR c) { return iswctype(c, C1_PUNCT); }
int iswcntrl(WCHAR c) { return iswctype(c, C1_CNTRL); }
int iswblank(WCHAR c) { return iswctype(c, C1_BLANK); }
int iswalnum(WCHAR c) { return iswctype(c, C1_ALPHA | C1_DIGIT); }
int iswgraph(WCHAR c) { return iswctype(c, C1_ALPHA | C1_DIGIT | C1_PUNCT); }
// The blank class brings in the space, which iswgraph leaves out; the tab is blank too but does
// not print.
int iswprint(WCHAR c) { return iswgraph(c) || (iswctype(c, C1_BLANK) && c != u'\t'); }

WCHAR towupper(WCHAR c) {
  // ASCII letters differ by 0x20 between cases: 'a' 0x61 becomes 'A' 0x41. Other ASCII units
  // return unchanged.
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 0x20) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  wint_t mapped = towupper_l(static_cast<wint_t>(c), host::CharacterLocale());
  // A counterpart that does not fit one non-surrogate unit is refused, so mapping never changes a
  // string's length.
  return mapped <= 0xFFFF && !(mapped >= 0xD800 && mapped <= 0xDFFF) ? static_cast<WCHAR>(mapped)
                                                                      : c;
}

WCHAR towlower(WCHAR c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 0x20) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  wint_t mapped = towlower_l(static_cast<wint_t>(c), host::CharacterLocale());
  return mapped <= 0xFFFF && !(mapped >= 0xD800 && mapped <= 0xDFFF) ? static_cast<WCHAR>(mapped)
                                                                      : c;
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) {
  // Two null pointers are equal, and a null sorts before any string.
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  for (size_t i = 0; i < count; ++i) {
    int x = towupper(a[i]), y = towupper(b[i]);
    // Both units are widened to int, so the difference keeps its sign: "abc" against "ABD" gives
    // 'C' - 'D' = -1. A shorter string meets its terminator first and sorts before the longer.
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
  return 0;
}

// The largest size_t serves as no limit; the comparison ends at a difference or the shared
// terminator.
int _wcsicmp(const WCHAR* a, const WCHAR* b) { return _wcsnicmp(a, b, static_cast<size_t>(-1)); }

BOOL GetStringTypeW(DWORD info_type, const WCHAR* text, int count, WORD* types) {
  if (info_type != CT_CTYPE1 || text == nullptr || types == nullptr || count == 0 || count < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // For "ab" the count becomes 3, so types needs room for the terminator's entry as well. A
  // positive count is used as given and does not stop at a zero unit.
  if (count == -1) {
    count = 0;
    while (text[count] != 0) ++count;
    ++count;  // the terminator too
  }
  for (int i = 0; i < count; ++i) types[i] = WideCharType(text[i]);
  return TRUE;
}
