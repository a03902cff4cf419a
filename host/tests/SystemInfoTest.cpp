// What the device tells about itself: OEM text, version, language and locale conventions,
// its object store, and the UTF-16 character classes and case mapping.
#include <cstdio>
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
