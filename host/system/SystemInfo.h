// What the device tells about itself: its OEM information text, the operating system's
// version, the user-interface language and the locale's conventions, and its object store.
//   PENWICK_OEM_INFO  the OEM information text (default "Penwick Device", which no program
//                     takes for a model of its own)
//   PENWICK_LANGUAGE  the language of the user interface and the locale, as a language id in
//                     hexadecimal ("040c") or decimal; default 0x0409, English (United States)
#pragma once

#include <string>

#include "host/base/Types.h"

typedef WORD LANGID;
typedef DWORD LCID;
typedef DWORD LCTYPE;

// ---- Operating system ----
typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;  // sizeof(OSVERSIONINFOW), set by the caller
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW;
typedef OSVERSIONINFOW OSVERSIONINFO;

enum : DWORD { VER_PLATFORM_WIN32_CE = 3 };

// Windows CE 5.2, build 19202.  FALSE with ERROR_INSUFFICIENT_BUFFER when the record's size
// field is smaller than the record.
BOOL GetVersionExW(LPOSVERSIONINFOW info);
inline BOOL GetVersionEx(LPOSVERSIONINFOW info) { return GetVersionExW(info); }

// ---- Language and locale ----
#define MAKELANGID(primary, sub) \
  (static_cast<WORD>((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary)))
#define PRIMARYLANGID(lang) (static_cast<WORD>(lang) & 0x3FF)
#define SUBLANGID(lang) (static_cast<WORD>(lang) >> 10)

enum : LCID {
  LOCALE_USER_DEFAULT = 0x0400,
  LOCALE_SYSTEM_DEFAULT = 0x0800,
};

enum : LCTYPE {
  LOCALE_NOUSEROVERRIDE = 0x80000000u,
  LOCALE_ILANGUAGE = 0x0001,
  LOCALE_SLANGUAGE = 0x0002,
  LOCALE_SABBREVLANGNAME = 0x0003,
  LOCALE_SLIST = 0x000C,
  LOCALE_IMEASURE = 0x000D,  // "0" metric, "1" U.S.
  LOCALE_SDECIMAL = 0x000E,
  LOCALE_STHOUSAND = 0x000F,
  LOCALE_SGROUPING = 0x0010,
  LOCALE_IDIGITS = 0x0011,
  LOCALE_ILZERO = 0x0012,
  LOCALE_SCURRENCY = 0x0014,
  LOCALE_SDATE = 0x001D,
  LOCALE_STIME = 0x001E,
  LOCALE_SSHORTDATE = 0x001F,
  LOCALE_SLONGDATE = 0x0020,
  LOCALE_IDATE = 0x0021,   // short date order: "0" M D Y, "1" D M Y, "2" Y M D
  LOCALE_ILDATE = 0x0022,  // long date order, the same numbers
  LOCALE_ITIME = 0x0023,   // "0" 12-hour, "1" 24-hour clock
  LOCALE_S1159 = 0x0028,
  LOCALE_S2359 = 0x0029,
  LOCALE_SENGLANGUAGE = 0x1001,
  LOCALE_SENGCOUNTRY = 0x1002,
  LOCALE_STIMEFORMAT = 0x1003,
  LOCALE_IDEFAULTANSICODEPAGE = 0x1004,
};

LANGID GetUserDefaultUILanguage();
LANGID GetSystemDefaultUILanguage();
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();
// The locale's value as text, with its terminator.  size 0 asks for the size needed.  Locales:
// the user's and system's defaults (both PENWICK_LANGUAGE's) or a language id of the table
// (English US and UK, French, German, Italian, Spanish, Dutch, Brazilian Portuguese, Japanese,
// Simplified Chinese).  0 with ERROR_INVALID_PARAMETER for an unknown locale or type,
// ERROR_INSUFFICIENT_BUFFER when the text does not fit.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR buffer, int size);

// ---- The object store ----
typedef struct _STORE_INFORMATION {
  DWORD dwStoreSize;
  DWORD dwFreeSize;
} STORE_INFORMATION, *LPSTORE_INFORMATION;
// The size and free space of the file system that holds Application Data, capped at 4 GiB - 1.
BOOL GetStoreInformation(LPSTORE_INFORMATION info);

namespace host {
// The OEM information text (SPI_GETOEMINFO).
std::u16string OemInfoText();
}  // namespace host
