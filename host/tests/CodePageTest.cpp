// Code-page conversion checked against iconv's own output, and UTF-16 case mapping.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/tests/IconvOracle.h"

namespace {

// Checks the conversions between code pages and UTF-16, and the case mapping, against fixed
// strings and against what iconv gives for the same text. ToBytes and ToWide make each conversion
// twice, first as a size query and then into a buffer of just that size, so a query and a
// conversion that disagree fail there. The two iconv helpers turn a refused conversion into a test
// failure, so a test that expects refusals calls iconv_oracle directly. One test runs in a fresh
// process, because it looks at which modules the process has loaded.
std::string IconvEncode(const char* code_page, const std::u16string& text) {
  std::optional<std::string> bytes = iconv_oracle::Encode(code_page, text);
  EXPECT_TRUE(bytes.has_value()) << code_page;
  return bytes.value_or("");
}

std::u16string IconvDecode(const char* code_page, const std::string& bytes) {
  std::optional<std::u16string> text = iconv_oracle::Decode(code_page, bytes);
  EXPECT_TRUE(text.has_value()) << code_page;
  return text.value_or(u"");
}

// The first call, with no buffer and size 0, asks for the length, and the second has to return the
// same number. The text must not be empty, as a length of 0 is an error and would fail the check
// for n above 0. used_default stays null unless a caller wants it, since UTF-8 refuses the
// pointer.
std::string ToBytes(UINT cp, const std::u16string& text, BOOL* used_default = nullptr,
                    LPCSTR default_char = nullptr, DWORD flags = 0) {
  int n = WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              default_char, used_default);
  EXPECT_GT(n, 0) << "error " << GetLastError();
  std::string out(n, '\0');
  EXPECT_EQ(WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), out.data(),
                                n, default_char, used_default),
            n);
  return out;
}

// Passes the length explicitly, so a NUL within the bytes is converted like any other and the
// result gets no terminator of its own.
std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  EXPECT_GT(n, 0) << "error " << GetLastError();
  std::u16string out(n, u'\0');
  EXPECT_EQ(
      MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n),
      n);
  return out;
}

// One text with the number and the iconv name of the same code page. The page must have each
// character of the text, because ConvertsAsIconvDoes expects the bytes to lead back to exactly
// this text.
struct TextCase {
  UINT code_page;
  const char* iconv_name;
  std::u16string text;
};

// Makes long samples out of short ones. The CP932 sample has 9 units and 15 bytes a round, so 400
// rounds give 3600 units and 6000 bytes. As 15 is odd, the two-byte characters start at odd and at
// even offsets, and a cut at a fixed offset can fall inside one.
std::u16string Repeat(const std::u16string& s, int times) {
  std::u16string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

const std::vector<TextCase>& TextCases() {
  // Code page 0 is CP_ACP, the system's ANSI page; its row expects that to be 1252.
  static const std::vector<TextCase> cases = {
      {1252, "CP1252", u"Grüße aus Köln, café crème, naïve, Ærøskøbing, ¿qué? ¡sí!"},
      {1252, "CP1252", u"€5 ‰ • … – — “quoted” ‘single’ ™ © ® ± µ ¶ § Š Ž œ Ÿ ƒ ˆ ˜"},
      {0, "CP1252", u"Ça va très bien, señor Müller"},
      {10000, "MACINTOSH", u"“Quotes” ‘single’ – — … • ° ∞ ≠ ≤ ≥ π Ω ∑ ∂ √ ◊ ﬁ ﬂ € ™ ©"},
      {10000, "MACINTOSH", u"Grüße, café, Ångström, Øre, ¿qué?"},
      {932, "CP932", u"日本語のテキスト、カタカナとひらがな。ｶﾀｶﾅ ①②③ ～ ￥"},
      {936, "CP936", u"简体中文测试：汉字，标点。€"},
      {950, "CP950", u"繁體中文測試：漢字，標點。"},
      {65001, "UTF-8", u"Grüße 日本語 简体 繁體 € ∞ 😀 𝄞 \U0010FFFF"},
      // Longer than one conversion chunk, so that the chunked paths are walked.
      {932, "CP932", Repeat(u"漢字かなカナabc", 400)},
      {65001, "UTF-8", Repeat(u"a€😀", 500)},
  };
  return cases;
}

TEST(CodePageTest, ConvertsAsIconvDoes) {
  for (const TextCase& c : TextCases()) {
    SCOPED_TRACE(c.iconv_name);
    std::string expected = IconvEncode(c.iconv_name, c.text);
    // Starts as TRUE, so the check for FALSE below also shows that the call wrote the flag.
    BOOL used = TRUE;
    BOOL* used_ptr = c.code_page == CP_UTF8 ? nullptr : &used;
    EXPECT_EQ(ToBytes(c.code_page, c.text, used_ptr), expected);
    if (used_ptr != nullptr) {
      EXPECT_FALSE(used);
    }
    EXPECT_EQ(ToWide(c.code_page, expected), c.text);
    EXPECT_EQ(IconvDecode(c.iconv_name, expected), c.text);
  }
}

TEST(CodePageTest, MissingCharactersBecomeTheDefault) {
  struct Case {
    UINT cp;
    std::u16string text;
    LPCSTR default_char;
    std::string expected;
  } cases[] = {
      {1252, u"a日b", nullptr, "a?b"},
      {1252, u"a😀b", nullptr, "a?b"},  // a surrogate pair is one character
      {1252, u"xΩy", "*", "x*y"},
      {10000, u"a日€", nullptr, "a?\xDB"},
      {932, u"a€😀b", nullptr, "a??b"},
      {936, u"한국어", nullptr, "???"},
      {950, u"简这", nullptr, "??"},                        // simplified forms Big5 lacks
      {1252, std::u16string(u"a\xD800z"), nullptr, "a?z"},  // lone high surrogate
      {932, std::u16string(u"a\xDC00"), nullptr, "a?"},     // lone low surrogate
      {932, std::u16string(u"a\xD83D"), nullptr, "a?"},     // high surrogate at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    BOOL used = FALSE;
    EXPECT_EQ(ToBytes(c.cp, c.text, &used, c.default_char), c.expected);
    EXPECT_TRUE(used);
  }
}

TEST(CodePageTest, Windows1252UndefinedBytesStandForThemselves) {
  std::string all;
  // Starts at 1, so byte b stands at index b - 1 here and in the wide text.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::u16string wide = ToWide(1252, all);
  ASSERT_EQ(wide.size(), 255u);
  for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(wide[b - 1], b);
  EXPECT_EQ(wide[0x80 - 1], u'€');
  EXPECT_EQ(wide[0x9F - 1], u'Ÿ');
  BOOL used = TRUE;
  EXPECT_EQ(ToBytes(1252, wide, &used), all);
  // The five undefined bytes must return as themselves; reaching them through the default
  // character would have set the flag.
  EXPECT_FALSE(used);
}

// Every byte of the single-byte pages both ways, and every other character to the default,
// as iconv has them (a byte iconv leaves undefined stands for itself).
TEST(CodePageTest, SingleBytePagesAreIconvsForEveryByteAndBack) {
  // The first loop fills the table from the 255 bytes, and the second compares the other 16-bit
  // units with it, so their order matters.
  for (auto [cp, name] : {std::pair<UINT, const char*>{1252, "CP1252"}, {10000, "MACINTOSH"}}) {
    SCOPED_TRACE(name);
    std::u16string table(65536, u'\0');  // the byte each character goes back to, 0 for none
    for (int b = 1; b < 256; ++b) {
      std::string byte(1, static_cast<char>(b));
      std::optional<std::u16string> decoded = iconv_oracle::Decode(name, byte);
      // When iconv gives no single unit for a byte, the byte's own number is expected: an
      // undefined 0x81 has to become U+0081.
      char16_t expected = decoded && decoded->size() == 1 ? (*decoded)[0] : static_cast<char16_t>(b);
      std::u16string wide = ToWide(cp, byte);
      ASSERT_EQ(wide.size(), 1u) << b;
      EXPECT_EQ(wide[0], expected) << b;
      BOOL used = TRUE;
      EXPECT_EQ(ToBytes(cp, wide, &used), byte) << b;
      EXPECT_FALSE(used) << b;
      // iconv is asked for the way back only where it could decode; a byte that stands for itself
      // has no entry in its table.
      if (decoded) {
        EXPECT_EQ(iconv_oracle::Encode(name, wide), std::optional<std::string>(byte)) << b;
      }
      // If two bytes led to the same character, the later one would replace the earlier here and
      // the count of defaults at the end would be too high.
      table[expected] = static_cast<char16_t>(b);
    }
    int defaults = 0;
    for (int unit = 1; unit < 65536; ++unit) {
      // A surrogate alone is no character; MissingCharactersBecomeTheDefault covers these.
      if (unit >= 0xD800 && unit <= 0xDFFF) continue;
      std::u16string text(1, static_cast<char16_t>(unit));
      BOOL used = FALSE;
      std::string bytes = ToBytes(cp, text, &used);
      if (table[unit] != 0) {
        ASSERT_EQ(bytes, std::string(1, static_cast<char>(table[unit]))) << unit;
        continue;
      }
      // The ASSERT forms leave at the first mismatch, where EXPECT could report tens of thousands
      // of them. The real question mark never gets here, since the table has it.
      ASSERT_EQ(bytes, "?") << unit;
      ASSERT_TRUE(used) << unit;
      ASSERT_FALSE(iconv_oracle::Encode(name, text).has_value()) << unit;
      ++defaults;
    }
    // Of the 65,536 units, 2,048 are surrogates, one is the zero the loop leaves out, and 255 are
    // in the table. That leaves 63,232.
    EXPECT_EQ(defaults, 65536 - 2048 - 256);
  }
}

// The single-byte pages need no gconv module: a fresh process converts both ways and has none
// mapped afterwards.
TEST(CodePageTest, SingleBytePagesLoadNoConversionModule) {
  // In this style the child starts the test program anew. A plain fork would inherit whatever
  // modules earlier tests had loaded, and the first check would fail.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto maps_gconv = [] {
          // Linux lists the files mapped into the process here with their paths, so a loaded
          // conversion module shows by its gconv folder.
          FILE* maps = std::fopen("/proc/self/maps", "r");
          // Each step that can fail leaves with a code of its own, which tells from the test's
          // report where the child stopped.
          if (maps == nullptr) std::_Exit(9);
          char line[4096];
          bool found = false;
          while (std::fgets(line, sizeof line, maps) != nullptr) {
            if (std::strstr(line, "/gconv/") != nullptr) found = true;
          }
          std::fclose(maps);
          return found;
        };
        if (maps_gconv()) std::_Exit(2);
        for (UINT cp : {1252u, 10000u}) {
          WCHAR wide[4] = {};
          char narrow[4] = {};
          if (MultiByteToWideChar(cp, 0, "\x80\xC6", 2, wide, 4) != 2) std::_Exit(3);
          if (WideCharToMultiByte(cp, 0, wide, 2, narrow, 4, nullptr, nullptr) != 2) std::_Exit(4);
          if (std::memcmp(narrow, "\x80\xC6", 2) != 0) std::_Exit(5);
        }
        if (!IsValidCodePage(1252) || !IsValidCodePage(10000)) std::_Exit(6);
        if (maps_gconv()) std::_Exit(7);
        // A double-byte page goes through iconv: the check sees its module when it is there.
        WCHAR wide[4] = {};
        if (MultiByteToWideChar(932, 0, "\x82\xA0", 2, wide, 4) != 1 || !maps_gconv()) {
          // This is the counter-check: if the search never found a module at all, the two checks
          // for none would pass without meaning anything.
          std::_Exit(8);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CodePageTest, TerminatorAndSizeQueries) {
  // Length -1 counts the terminator, and writes it.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, nullptr, 0), 3);
  WCHAR wide[8];
  // Fills the buffer with units of 0xFFFF, so the comparison as a terminated string holds only if
  // the call wrote the terminator.
  std::memset(wide, 0xFF, sizeof wide);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, wide, 8), 3);
  EXPECT_EQ(std::u16string(wide), u"hé");
  char narrow[8];
  // One byte for h, two for é and one for the terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"hé", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"hé", -1, narrow, 8, nullptr, nullptr), 4);
  EXPECT_STREQ(narrow, "h\xC3\xA9");
  // An explicit length does not stop at a NUL and adds no terminator.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a\0b", 3, wide, 8), 3);
  // The length is given on both sides, because a string made from the bare literal would end at
  // the NUL.
  EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"a\0b", 3));
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"日本", 2, nullptr, 0, nullptr, nullptr), 4);
}

TEST(CodePageTest, BufferTooSmall) {
  // Two units, where abc with its terminator needs four.
  WCHAR wide[2];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // One byte short for two CP932 characters of two bytes each, and for the emoji's four UTF-8
  // bytes. The last call fits exactly, as abc with an explicit length of 3 gets no terminator.
  char narrow[3];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"日本", 2, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"😀", 2, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", 3, narrow, 3, nullptr, nullptr), 3);
}

TEST(CodePageTest, BadParameters) {
  WCHAR wide[4];
  char narrow[4];
  BOOL used;
  // The lambdas hold references to the buffers above, so they can only run inside this test. The
  // rows mostly differ from a valid call in a single argument, which ties the expected error to
  // that argument.
  struct Case {
    const char* what;
    std::function<int()> call;
    DWORD error;
  } cases[] = {
      {"unknown code page", [&] { return MultiByteToWideChar(1234, 0, "a", 1, wide, 4); },
       ERROR_INVALID_PARAMETER},
      {"unknown code page back",
       [&] { return WideCharToMultiByte(1234, 0, u"a", 1, narrow, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"UTF-16 is not a byte code page",
       [&] { return MultiByteToWideChar(CP_UTF16LE, 0, "a", 1, wide, 4); },
       ERROR_INVALID_PARAMETER},
      {"null text", [&] { return MultiByteToWideChar(1252, 0, nullptr, 1, wide, 4); },
       ERROR_INVALID_PARAMETER},
      {"length 0", [&] { return MultiByteToWideChar(1252, 0, "a", 0, wide, 4); },
       ERROR_INVALID_PARAMETER},
      {"null buffer with a size", [&] { return MultiByteToWideChar(1252, 0, "a", 1, nullptr, 4); },
       ERROR_INVALID_PARAMETER},
      {"length below -1", [&] { return MultiByteToWideChar(1252, 0, "a", -2, wide, 4); },
       ERROR_INVALID_PARAMETER},
      {"UTF-8 takes no MB_PRECOMPOSED",
       [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 4); },
       ERROR_INVALID_FLAGS},
      {"UTF-8 takes no default character",
       [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 4, "?", nullptr); },
       ERROR_INVALID_PARAMETER},
      {"UTF-8 takes no used-default flag",
       [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 4, nullptr, &used); },
       ERROR_INVALID_PARAMETER},
      {"unknown flag",
       [&] { return WideCharToMultiByte(1252, 0x1000, u"a", 1, narrow, 4, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the error of the row before, which could otherwise pass for this row's.
    SetLastError(0);
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(IsValidCodePage(932));
  EXPECT_TRUE(IsValidCodePage(10000));
  EXPECT_FALSE(IsValidCodePage(1234));
}

TEST(CodePageTest, InvalidInputBytes) {
  // A UTF-8 sequence that begins well and breaks off gives one U+FFFD for all its bytes, so E2 82
  // becomes one. In an overlong, surrogate or too high sequence each byte gives its own, so F4 90
  // 80 80 becomes four. The double-byte pages give a question mark instead, and a bad trail byte
  // is read again as a character: 81 20 62 becomes a question mark, a space and b.
  struct Case {
    UINT cp;
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {CP_UTF8,
       "a\xFF"
       "b",
       u"a\xFFFD"
       "b"},
      {CP_UTF8, "a\xE2\x82", u"a\xFFFD"},  // truncated: one replacement
      {CP_UTF8, "\xE2\x82z", u"\xFFFDz"},
      {CP_UTF8, "\xC0\xAF", u"\xFFFD\xFFFD"},                      // overlong
      {CP_UTF8, "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},            // an encoded surrogate
      {CP_UTF8, "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
      {CP_UTF8, "\xF0\x9F\x98\x80", u"😀"},
      {932, "a\x81", u"a?"},    // lead byte at the end
      {932, "\x81 b", u"? b"},  // bad trail byte
      {932, "\xA0x", u"?x"},    // undefined single byte
      {936, "\xFF", u"?"},
      {950, "\xFF", u"?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ToWide(c.cp, c.bytes), c.expected);
    WCHAR wide[16];
    SetLastError(0);
    // With MB_ERR_INVALID_CHARS the same bytes are refused instead of replaced. The emoji is the
    // one valid row, told apart by its expected text, and gives the two units of its surrogate
    // pair.
    EXPECT_EQ(MultiByteToWideChar(c.cp, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                  static_cast<int>(c.bytes.size()), wide, 16),
              c.expected == u"😀" ? 2 : 0);
    if (c.expected != u"😀") {
      EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    }
  }
}

TEST(CodePageTest, LoneSurrogatesToUtf8) {
  // The literal is split after D800 because b is a hex digit and would be read as part of the
  // escape.
  std::u16string text(
      u"a\xD800"
      "b\xDC00");
  // EF BF BD is U+FFFD in UTF-8; without the flag used below, a lone surrogate is replaced and
  // causes no error.
  EXPECT_EQ(ToBytes(CP_UTF8, text),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  char narrow[16];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), 4, narrow, 16, nullptr,
                                nullptr),
            0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePageTest, ThreadsConvertIndependently) {
  std::vector<std::thread> threads;
  // One counter for each thread, so no two threads write to the same int and no lock is needed.
  // The vector is read only after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      const std::u16string text = t % 2 ? u"日本語テキスト" : u"简体中文";
      // Odd threads use one page and even threads the other, so each page is in use by two threads
      // while the other two work on another page.
      const UINT cp = t % 2 ? 932 : 936;
      for (int i = 0; i < 200; ++i) {
        char bytes[64];
        WCHAR back[64];
        int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), bytes, 64,
                                    nullptr, nullptr);
        // A failed first call gives n = 0, which is refused here as a length, so m is 0 too and
        // the empty text counts as a failure.
        int m = MultiByteToWideChar(cp, 0, bytes, n, back, 64);
        if (std::u16string(back, m) != text) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(CodePageTest, CaseMappingIsLocaleIndependent) {
  // The mapping is done in place, unit by unit, so both forms of a row need the same length. The
  // digraph ǆ, U+01C6, has to become the full capital U+01C4 and not the title-case U+01C5 between
  // them.
  struct Case {
    std::u16string lower, upper;
  } cases[] = {
      {u"abc xyz 09", u"ABC XYZ 09"},
      {u"äöüéèçñåæøÿ", u"ÄÖÜÉÈÇÑÅÆØŸ"},
      {u"αβγωάέ", u"ΑΒΓΩΆΈ"},
      {u"абвгдежзё", u"АБВГДЕЖЗЁ"},
      {u"ǆ", u"Ǆ"},
      {u"ｆｕｌｌ", u"ＦＵＬＬ"},
  };
  for (const Case& c : cases) {
    std::u16string s = c.lower;
    EXPECT_EQ(CharUpperBuffW(s.data(), static_cast<DWORD>(s.size())), s.size());
    EXPECT_EQ(s, c.upper);
    EXPECT_EQ(CharLowerBuffW(s.data(), static_cast<DWORD>(s.size())), s.size());
    EXPECT_EQ(s, c.lower);
  }
  // ß has no one-unit capital; surrogates and characters beyond the BMP stay as they are.
  std::u16string s = u"ß😀𐐨";
  // The last letter, U+10428, does have a capital in Unicode, but it takes two units, and a
  // mapping of single units cannot reach it.
  const std::u16string before = s;
  CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  EXPECT_EQ(s, before);
  // Only the given length is mapped.
  std::u16string part = u"abc";
  CharUpperBuffW(part.data(), 2);
  EXPECT_EQ(part, u"ABc");
}

}  // namespace
