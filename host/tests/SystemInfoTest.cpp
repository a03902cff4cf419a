// What the device tells about itself: OEM text, version, language and locale conventions,
// its object store, and the UTF-16 character classes and case mapping.
#include <locale.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/tests/TempFolder.h"

namespace {

std::u16string Locale(LCID locale, LCTYPE type) {
  WCHAR buffer[80];
  int got = GetLocaleInfoW(locale, type, buffer, 80);
  return got > 0 ? std::u16string(buffer, got - 1) : u"(fails)";
}

TEST(SystemInfoTest, TheDefaultsGiveThePlainestDevice) {
  // No PENWICK_OEM_INFO in the tests' environment: a text no program takes for its model.
  WCHAR oem[256] = {};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof(oem), oem, 0));
  EXPECT_EQ(std::u16string(oem), u"Penwick Device");
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETOEMINFO, 4, oem, 0));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  WCHAR platform[32];
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof(platform), platform, 0));
  EXPECT_EQ(std::u16string(platform), u"PocketPC");

  OSVERSIONINFOW version{};
  EXPECT_FALSE(GetVersionExW(&version));  // the size field must be set
  version.dwOSVersionInfoSize = sizeof(version);
  ASSERT_TRUE(GetVersionExW(&version));
  EXPECT_EQ(version.dwMajorVersion, 5u);
  EXPECT_EQ(version.dwMinorVersion, 2u);
  EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_CE));

  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);

  STORE_INFORMATION store{};
  ASSERT_TRUE(GetStoreInformation(&store));
  EXPECT_GT(store.dwStoreSize, 0u);
  EXPECT_LE(store.dwFreeSize, store.dwStoreSize);
}

TEST(SystemInfoTest, LocaleConventionsAsTheSpreadsheetReadsThem) {
  struct Case {
    LCID locale;
    const char16_t *decimal, *thousand, *time, *date, *date_order, *clock, *measure;
  };
  const Case cases[] = {
      {LOCALE_USER_DEFAULT, u".", u",", u":", u"/", u"0", u"0", u"1"},
      {0x0809, u".", u",", u":", u"/", u"1", u"1", u"0"},
      {0x040C, u",", u"\u00A0", u":", u"/", u"1", u"1", u"0"},
      {0x0407, u",", u".", u":", u".", u"1", u"1", u"0"},
      {0x0411, u".", u",", u":", u"/", u"2", u"1", u"0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(Locale(c.locale, LOCALE_SDECIMAL), c.decimal);
    EXPECT_EQ(Locale(c.locale, LOCALE_STHOUSAND), c.thousand);
    EXPECT_EQ(Locale(c.locale, LOCALE_STIME), c.time);
    EXPECT_EQ(Locale(c.locale, LOCALE_SDATE), c.date);
    EXPECT_EQ(Locale(c.locale, LOCALE_ILDATE), c.date_order);
    EXPECT_EQ(Locale(c.locale, LOCALE_ITIME), c.clock);
    EXPECT_EQ(Locale(c.locale, LOCALE_IMEASURE), c.measure);
  }
  // The size asked for, a buffer too small, unknown locales and types.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, nullptr, 0), 2);
  WCHAR small[2];
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_SLANGUAGE, small, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(Locale(0x0C0C, LOCALE_SDECIMAL), u"(fails)");
  EXPECT_EQ(Locale(0x0409, 0x7777), u"(fails)");
  EXPECT_EQ(Locale(0x0409, LOCALE_ILANGUAGE), u"0409");
}

TEST(SystemInfoTest, WideCharacterClassesAndCaseOnUtf16Units) {
  struct Case {
    WCHAR c;
    WORD type;
  };
  const Case cases[] = {
      {u'A', C1_UPPER | C1_ALPHA | C1_XDIGIT | C1_DEFINED},
      {u'z', C1_LOWER | C1_ALPHA | C1_DEFINED},
      {u'7', C1_DIGIT | C1_XDIGIT | C1_DEFINED},
      {u' ', C1_SPACE | C1_BLANK | C1_DEFINED},
      {u'\t', C1_SPACE | C1_CNTRL | C1_BLANK | C1_DEFINED},
      {u'\n', C1_SPACE | C1_CNTRL | C1_DEFINED},
      {u'!', C1_PUNCT | C1_DEFINED},
      {u'\u00E9', C1_LOWER | C1_ALPHA | C1_DEFINED},
      {u'\u00A3', C1_PUNCT | C1_DEFINED},
      {u'\u4E00', C1_ALPHA | C1_DEFINED},
      {u'\xD800', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.c));
    EXPECT_EQ(WideCharType(c.c), c.type);
  }
  // The mask the spreadsheet starts an entry with: letters, digits, punctuation, blank.
  EXPECT_TRUE(iswctype(u'\u00E9', 0x157));
  EXPECT_TRUE(iswctype(u' ', 0x157));
  EXPECT_FALSE(iswctype(u'\n', 0x157));
  EXPECT_EQ(towupper(u'\u00E9'), u'\u00C9');
  EXPECT_EQ(towlower(u'\u0130'), u'i');  // simple mapping, not the two-unit one
  EXPECT_EQ(towupper(u'\u00DF'), u'\u00DF');  // no one-unit capital
  EXPECT_EQ(towupper(u'\xDC00'), u'\xDC00');
  EXPECT_EQ(_wcsicmp(u"MotoQ Norman", u"motoq norman"), 0);
  EXPECT_LT(_wcsicmp(u"abc", u"ABD"), 0);
  EXPECT_GT(_wcsicmp(u"abcd", u"ABC"), 0);
  EXPECT_EQ(_wcsnicmp(u"Penwickia - x", u"PENWICKIA", 9), 0);
  WORD types[3];
  ASSERT_TRUE(GetStringTypeW(CT_CTYPE1, u"a1", -1, types));
  EXPECT_EQ(types[1], C1_DIGIT | C1_XDIGIT | C1_DEFINED);
  EXPECT_EQ(types[2], C1_CNTRL | C1_DEFINED);  // the terminator counts
}

// The C.UTF-8 tables themselves, as the mapping's reference.
locale_t ReferenceLocale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// The locale's one-unit mapping of c, as a UTF-16 unit keeps it.
WCHAR ReferenceCase(WCHAR c, bool upper) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  wint_t mapped = upper ? towupper_l(c, ReferenceLocale()) : towlower_l(c, ReferenceLocale());
  return mapped <= 0xFFFF && !(mapped >= 0xD800 && mapped <= 0xDFFF) ? static_cast<WCHAR>(mapped)
                                                                      : c;
}

int Sign(int value) { return (value > 0) - (value < 0); }

TEST(SystemInfoTest, CaseMappingIsTheLocalesOwnForEveryUnit) {
  if (ReferenceLocale() == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale";
  int changed = 0;
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const WCHAR c = static_cast<WCHAR>(unit);
    ASSERT_EQ(towupper(c), ReferenceCase(c, true)) << unit;
    ASSERT_EQ(towlower(c), ReferenceCase(c, false)) << unit;
    if (towupper(c) != c) ++changed;
  }
  EXPECT_GT(changed, 1000);  // ASCII's 26 and the other scripts' letters
}

TEST(SystemInfoTest, CaseInsensitiveCompareOrdersByTheLocalesCapitals) {
  if (ReferenceLocale() == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale";
  const std::u16string cases[][2] = {
      {u"Quillset.exe", u"QUILLSET.EXE"}, {u"abc", u"ABD"},         {u"_", u"a"},
      {u"@", u"`"},                       {u"[z]", u"{Z}"},         {u"\u00E9cole", u"\u00C9COLE"},
      {u"e", u"\u00C9"},                 {u"stra\u00DFe", u"STRASSE"}, {u"\u0101b", u"\u0100B"},
      {u"\u0391\u03B2", u"\u03B1\u0392"}, {u"\u0436", u"\u0416x"},  {u"z", u"\u00FF"},
  };
  for (size_t row = 0; row < std::size(cases); ++row) {
    const std::u16string& a = cases[row][0];
    const std::u16string& b = cases[row][1];
    int expected = 0;
    for (size_t i = 0; i <= std::min(a.size(), b.size()); ++i) {
      int x = ReferenceCase(a.c_str()[i], true), y = ReferenceCase(b.c_str()[i], true);
      if (x != y || x == 0) {
        expected = Sign(x - y);
        break;
      }
    }
    SCOPED_TRACE(row);
    EXPECT_EQ(Sign(_wcsicmp(a.c_str(), b.c_str())), expected);
    EXPECT_EQ(Sign(_wcsicmp(b.c_str(), a.c_str())), -expected);
    EXPECT_EQ(Sign(_wcsnicmp(a.c_str(), b.c_str(), 1)),
              Sign(ReferenceCase(a[0], true) - ReferenceCase(b[0], true)));
  }
}

// Whether the process maps any of the system's locale files.
bool MapsALocale() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/usr/lib/locale/") != std::string::npos) return true;
  }
  return false;
}

TEST(SystemInfoTest, AsciiCaseNeedsNoLocaleTables) {
  // Looked for without loading it: the statement below runs in a fresh process of its own that
  // runs this test from its start (this process has loaded the tables for the reference).
  if (access("/usr/lib/locale/C.utf8/LC_CTYPE", R_OK) != 0) GTEST_SKIP() << "no C.UTF-8 files";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (MapsALocale()) std::_Exit(2);
        if (_wcsicmp(u"Quillset.EXE", u"quillset.exe") != 0 || towlower(u'Q') != u'q') {
          std::_Exit(3);
        }
        if (MapsALocale()) std::_Exit(4);  // ASCII loaded the tables
        // Past ASCII the tables are loaded: the check above sees them when they are there.
        if (towupper(u'\u00E9') != u'\u00C9' || !MapsALocale()) std::_Exit(5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// What the peer program reports of the device it runs on, under the settings given.
std::string DeviceUnder(const std::vector<std::pair<const char*, const char*>>& settings) {
  std::string command;
  for (auto& [name, value] : settings) command += std::string(name) + "='" + value + "' ";
  command += std::string(QRN_WINDOW_PEER) + " device";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char buffer[512] = {};
  std::string out = fgets(buffer, sizeof(buffer), pipe) != nullptr ? buffer : "";
  return pclose(pipe) == 0 ? out : "failed: " + out;
}

}  // namespace

std::string Hex(const std::u16string& text) {
  std::string hex;
  for (char16_t unit : text) {
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%04x", static_cast<unsigned>(unit));
    hex += digits;
  }
  return hex;
}

TEST(SystemInfoTest, SettingsShapeTheDevice) {
  TempFolder runtime;
  ASSERT_TRUE(runtime.Ok());
  const char* dir = runtime.Native().c_str();
  // Screen, work area, a CW_USEDEFAULT window's client size, language, decimal point, OEM text.
  EXPECT_EQ(DeviceUnder({{"PENWICK_RUNTIME_DIR", dir}}),
            "480 640 0 52 480 588 480 536 0409 " + Hex(u".") + " " + Hex(u"Penwick Device") + "\n");
  EXPECT_EQ(DeviceUnder({{"PENWICK_RUNTIME_DIR", dir}, {"PENWICK_SCREEN", "240x320"}}),
            "240 320 0 26 240 294 240 268 0409 " + Hex(u".") + " " + Hex(u"Penwick Device") + "\n");
  EXPECT_EQ(DeviceUnder({{"PENWICK_RUNTIME_DIR", dir},
                         {"PENWICK_LANGUAGE", "040c"},
                         {"PENWICK_OEM_INFO", "MotoQ Norman"}}),
            "480 640 0 52 480 588 480 536 040c " + Hex(u",") + " " + Hex(u"MotoQ Norman") + "\n");
  // A language the device does not have gives the plainest one.
  EXPECT_EQ(DeviceUnder({{"PENWICK_RUNTIME_DIR", dir}, {"PENWICK_LANGUAGE", "zz"}}).substr(29, 4),
            "0409");
}
