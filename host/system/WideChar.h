// The platform's wide-character classes and case mapping on UTF-16 units (WCHAR is 16 bits
// here, where the host's wchar_t has 32).  Classes are those of Unicode for each BMP unit;
// surrogates belong to no class and map to themselves.
#pragma once

#include "host/base/Types.h"

// Character-type bits, as iswctype and GetStringTypeW (CT_CTYPE1) give them.
enum : WORD {
  C1_UPPER = 0x0001,
  C1_LOWER = 0x0002,
  C1_DIGIT = 0x0004,
  C1_SPACE = 0x0008,
  C1_PUNCT = 0x0010,
  C1_CNTRL = 0x0020,
  C1_BLANK = 0x0040,
  C1_XDIGIT = 0x0080,
  C1_ALPHA = 0x0100,
  C1_DEFINED = 0x0200,
};
enum : DWORD { CT_CTYPE1 = 0x0001 };

// The type bits of one unit.
WORD WideCharType(WCHAR c);

// Nonzero when the unit has one of the type bits of mask.
int iswctype(WCHAR c, WORD mask);
int iswalpha(WCHAR c);
int iswupper(WCHAR c);
int iswlower(WCHAR c);
int iswdigit(WCHAR c);
int iswxdigit(WCHAR c);
int iswspace(WCHAR c);
int iswpunct(WCHAR c);
int iswcntrl(WCHAR c);
int iswblank(WCHAR c);
int iswalnum(WCHAR c);
int iswprint(WCHAR c);
int iswgraph(WCHAR c);
// Simple case mapping: a unit whose counterpart lies outside the BMP stays as it is.
WCHAR towupper(WCHAR c);
WCHAR towlower(WCHAR c);

// Comparisons ignoring case (towupper on both units): below zero when a comes first.
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);

// The type bits of count units (-1: up to the terminator) into types; CT_CTYPE1 only.
BOOL GetStringTypeW(DWORD info_type, const WCHAR* text, int count, WORD* types);
