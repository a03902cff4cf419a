// The device's OEM text, version, language, locale conventions and object store.
#include "host/system/SystemInfo.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace host {
namespace {

// Answers queries about version, language, locale conventions and storage from fixed values,
// environment variables and a file-system call. The language queries and GetLocaleInfoW's default
// locales share ConfiguredLanguage, which settles the language on first use and keeps it for the
// life of the process. GetLocaleInfoW finds a row of kLocales through FindLocale, has LocaleText
// render the requested item as a string, then measures or copies it. The platform-style calls that
// can fail set the last error and return FALSE or 0. The fallback language must stay a row of
// kLocales, or default-locale queries that rely on it would fail.
constexpr LANGID kDefaultLanguage = 0x0409;

// One locale's conventions, as GetLocaleInfoW gives them.
struct LocaleInfo {
  // The lookup key: FindLocale compares the whole id, so 0x0809 does not fall back to 0x0409
  // although both are English.
  LANGID language;
  const char16_t* abbreviation;
  const char16_t* english_language;
  const char16_t* english_country;
  const char16_t* decimal;
  const char16_t* thousand;
  const char16_t* list;
  const char16_t* date;
  const char16_t* time;
  const char16_t* short_date;
  // Text between single quotes in a date picture is literal, which keeps the d of ' de ' from
  // being read as a day field.
  const char16_t* long_date;
  const char16_t* time_format;
  char16_t date_order;       // IDATE and ILDATE
  char16_t twenty_four_hour;  // ITIME
  char16_t measure;          // IMEASURE
  const char16_t* am;
  const char16_t* pm;
  const char16_t* currency;
  // Decimal digits as text, because GetLocaleInfoW hands out strings and not numbers.
  const char16_t* code_page;
};

// Rows are filled by position, so a new one must follow the field order of LocaleInfo exactly:
// many neighbouring fields share a type and a swap would still compile. Adding a row also makes
// its id acceptable in PENWICK_LANGUAGE.
constexpr LocaleInfo kLocales[] = {
    {0x0409, u"ENU", u"English", u"United States", u".", u",", u",", u"/", u":", u"M/d/yy",
     u"dddd, MMMM dd, yyyy", u"h:mm:ss tt", u'0', u'0', u'1', u"AM", u"PM", u"$", u"1252"},
    {0x0809, u"ENG", u"English", u"United Kingdom", u".", u",", u",", u"/", u":", u"dd/MM/yyyy",
     u"dd MMMM yyyy", u"HH:mm:ss", u'1', u'1', u'0', u"AM", u"PM", u"\u00A3", u"1252"},
    {0x040C, u"FRA", u"French", u"France", u",", u"\u00A0", u";", u"/", u":", u"dd/MM/yyyy",
     u"dddd d MMMM yyyy", u"HH:mm:ss", u'1', u'1', u'0', u"", u"", u"\u20AC", u"1252"},
    {0x0407, u"DEU", u"German", u"Germany", u",", u".", u";", u".", u":", u"dd.MM.yyyy",
     u"dddd, d. MMMM yyyy", u"HH:mm:ss", u'1', u'1', u'0', u"", u"", u"\u20AC", u"1252"},
    {0x0410, u"ITA", u"Italian", u"Italy", u",", u".", u";", u"/", u":", u"dd/MM/yyyy",
     u"dddd d MMMM yyyy", u"H.mm.ss", u'1', u'1', u'0', u"", u"", u"\u20AC", u"1252"},
    {0x0C0A, u"ESN", u"Spanish", u"Spain", u",", u".", u";", u"/", u":", u"dd/MM/yyyy",
     u"dddd, dd' de 'MMMM' de 'yyyy", u"H:mm:ss", u'1', u'1', u'0', u"", u"", u"\u20AC",
     u"1252"},
    {0x0413, u"NLD", u"Dutch", u"Netherlands", u",", u".", u";", u"-", u":", u"d-M-yyyy",
     u"dddd d MMMM yyyy", u"H:mm:ss", u'1', u'1', u'0', u"", u"", u"\u20AC", u"1252"},
    {0x0416, u"PTB", u"Portuguese", u"Brazil", u",", u".", u";", u"/", u":", u"d/M/yyyy",
     u"dddd, d' de 'MMMM' de 'yyyy", u"H:mm:ss", u'1', u'1', u'0', u"", u"", u"R$", u"1252"},
    {0x0411, u"JPN", u"Japanese", u"Japan", u".", u",", u",", u"/", u":", u"yyyy/MM/dd",
     u"yyyy'\u5E74'M'\u6708'd'\u65E5'", u"H:mm:ss", u'2', u'1', u'0', u"\u5348\u524D",
     u"\u5348\u5F8C", u"\u00A5", u"932"},
    {0x0804, u"CHS", u"Chinese", u"People's Republic of China", u".", u",", u",", u"/", u":",
     u"yyyy/M/d", u"yyyy'\u5E74'M'\u6708'd'\u65E5'", u"H:mm:ss", u'2', u'1', u'0',
     u"\u4E0A\u5348", u"\u4E0B\u5348", u"\u00A5", u"936"},
};

// A linear search returning a pointer into the static table, so the result stays valid and is not
// freed. Null means the id has no row; callers must test for it.
const LocaleInfo* FindLocale(LANGID language) {
  for (const LocaleInfo& info : kLocales) {
    if (info.language == language) return &info;
  }
  return nullptr;
}

// PENWICK_LANGUAGE when it names a language of the table, else English (United States).
LANGID ConfiguredLanguage() {
  // The initializer runs once, on the first call, so changing the environment variable later has
  // no effect.
  static const LANGID language = [] {
    const char* text = std::getenv("PENWICK_LANGUAGE");
    if (text == nullptr || *text == 0) return kDefaultLanguage;
    char* end = nullptr;
    // "0409" and "040c" are hexadecimal as the platform writes language ids; "1033" too would
    // read as hexadecimal, so decimal is taken only when hexadecimal names no known language.
    unsigned long hex = std::strtoul(text, &end, 16);
    // The end test demands that the whole text was a number, and the range test comes before the
    // cast, which would otherwise cut a large value down to a possibly known id. "040c" gives
    // 0x040C and is taken here; "1033" gives 0x1033, which has no row, and goes on.
    if (*end == 0 && hex <= 0xFFFF && FindLocale(static_cast<LANGID>(hex))) {
      return static_cast<LANGID>(hex);
    }
    // Parsing restarts from the beginning of the text: "1033" is now 0x0409 and matches.
    unsigned long decimal = std::strtoul(text, &end, 10);
    if (*end == 0 && decimal <= 0xFFFF && FindLocale(static_cast<LANGID>(decimal))) {
      return static_cast<LANGID>(decimal);
    }
    return kDefaultLanguage;
  }();
  return language;
}

// Takes four bits at a time from the top, so leading zeros are kept: 0x040C gives "040c". Bits
// above the low 16 are dropped.
std::u16string Hex4(unsigned value) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string text;
  for (int shift = 12; shift >= 0; shift -= 4) text.push_back(kDigits[(value >> shift) & 0xF]);
  return text;
}

// Expects the type with LOCALE_NOUSEROVERRIDE already removed, since the cases match exact values.
// An unknown type returns false and leaves text untouched.
bool LocaleText(const LocaleInfo& info, LCTYPE type, std::u16string* text) {
  switch (type) {
    case LOCALE_ILANGUAGE: *text = Hex4(info.language); return true;
    case LOCALE_SLANGUAGE:
      *text = std::u16string(info.english_language) + u" (" + info.english_country + u")";
      return true;
    case LOCALE_SABBREVLANGNAME: *text = info.abbreviation; return true;
    case LOCALE_SENGLANGUAGE: *text = info.english_language; return true;
    case LOCALE_SENGCOUNTRY: *text = info.english_country; return true;
    case LOCALE_SLIST: *text = info.list; return true;
    case LOCALE_IMEASURE: *text = std::u16string(1, info.measure); return true;
    case LOCALE_SDECIMAL: *text = info.decimal; return true;
    case LOCALE_STHOUSAND: *text = info.thousand; return true;
    // Grouping, digit count and leading zero are the same for every row, so they are constants
    // here and not fields of the table.
    case LOCALE_SGROUPING: *text = u"3;0"; return true;
    case LOCALE_IDIGITS: *text = u"2"; return true;
    case LOCALE_ILZERO: *text = u"1"; return true;
    case LOCALE_SCURRENCY: *text = info.currency; return true;
    case LOCALE_SDATE: *text = info.date; return true;
    case LOCALE_STIME: *text = info.time; return true;
    case LOCALE_SSHORTDATE: *text = info.short_date; return true;
    case LOCALE_SLONGDATE: *text = info.long_date; return true;
    case LOCALE_IDATE:
    case LOCALE_ILDATE: *text = std::u16string(1, info.date_order); return true;
    case LOCALE_ITIME: *text = std::u16string(1, info.twenty_four_hour); return true;
    case LOCALE_S1159: *text = info.am; return true;
    case LOCALE_S2359: *text = info.pm; return true;
    case LOCALE_STIMEFORMAT: *text = info.time_format; return true;
    case LOCALE_IDEFAULTANSICODEPAGE: *text = info.code_page; return true;
  }
  return false;
}

}  // namespace

// The default applies when the variable is unset; one that is set but empty gives an empty text.
// The result holds at most 255 units.
std::u16string OemInfoText() {
  const char* text = std::getenv("PENWICK_OEM_INFO");
  if (text == nullptr) return u"Penwick Device";
  // The text is taken as UTF-8; what is not ASCII is kept as Latin-1 units, enough for names.
  std::u16string wide;
  for (const char* p = text; *p != 0 && wide.size() < 255; ++p) {
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  }
  return wide;
}

}  // namespace host

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  // The caller must fill in the size field first. It is checked before anything is written, so a
  // record too short for the fields is left untouched; a larger size is accepted.
  if (info == nullptr || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
    SetLastError(info == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = 5;
  info->dwMinorVersion = 2;
  info->dwBuildNumber = 19202;
  info->dwPlatformId = VER_PLATFORM_WIN32_CE;
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  return TRUE;
}

LANGID GetUserDefaultUILanguage() { return host::ConfiguredLanguage(); }
LANGID GetSystemDefaultUILanguage() { return host::ConfiguredLanguage(); }
LANGID GetUserDefaultLangID() { return host::ConfiguredLanguage(); }
LANGID GetSystemDefaultLangID() { return host::ConfiguredLanguage(); }
LCID GetUserDefaultLCID() { return host::ConfiguredLanguage(); }
LCID GetSystemDefaultLCID() { return host::ConfiguredLanguage(); }

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR buffer, int size) {
  // The default ids are not rows of the table, so they must be replaced before the lookup. Zero is
  // accepted as another name for the default.
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == 0) {
    locale = host::ConfiguredLanguage();
  }
  // The sort id in bits 16..19 does not change the conventions.
  const host::LocaleInfo* info = host::FindLocale(static_cast<LANGID>(locale & 0xFFFF));
  std::u16string text;
  // The null test on info must stay ahead of the LocaleText call, which dereferences it. A null
  // buffer is allowed when size is 0, but an unknown type fails even when just the size is asked
  // for.
  if (info == nullptr || size < 0 || (size > 0 && buffer == nullptr) ||
      !host::LocaleText(*info, type & ~LOCALE_NOUSEROVERRIDE, &text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Counts the terminator: the decimal separator "." needs 2 units, the language id "0409" needs
  // 5.
  int needed = static_cast<int>(text.size()) + 1;
  if (size == 0) return needed;
  // Nothing is copied when the text does not fit, so the buffer never holds a truncated value.
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return needed;
}

BOOL GetStoreInformation(LPSTORE_INFORMATION info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string folder;
  // An empty variable counts as unset, so the choice passes to HOME and then to the root.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != 0) {
    folder = data;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
    folder = home;
  } else {
    folder = "/";
  }
  struct statvfs fs;
  // The data folder may not exist yet: the nearest folder above it that does says the same.
  while (::statvfs(folder.c_str(), &fs) != 0) {
    // Each pass removes the last path component, so the loop ends: "/data/app" becomes "/data",
    // then "/". It gives up when the root itself fails or a relative path has no slash left.
    size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || folder == "/") {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    // A slash at position 0 means the parent is the root; substr would give an empty path there.
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
  // The record's fields have 32 bits. A plain cast would turn exactly 4 GiB into 0, whereas the
  // cap reports 0xFFFFFFFF.
  auto cap = [](unsigned long long bytes) {
    return static_cast<DWORD>(std::min<unsigned long long>(bytes, 0xFFFFFFFFull));
  };
  // Block counts are in units of f_frsize. Widening before the multiplication keeps the product in
  // 64 bits even where the fields are narrower.
  info->dwStoreSize = cap(static_cast<unsigned long long>(fs.f_blocks) * fs.f_frsize);
  // f_bavail leaves out blocks reserved for privileged processes, so this is the space an ordinary
  // program can use.
  info->dwFreeSize = cap(static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize);
  return TRUE;
}
