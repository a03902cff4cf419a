// VString: setters and kinds, conversions between every kind checked against iconv, the
// per-character tables, the UTF-8 cursor, appending, comparing and searching.
#include "common/VString.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/GeneralErrors.h"
#include "common/VStringErrors.h"
#include "host/tests/IconvOracle.h"

// Gives the UTF-8 test sight of the two cursor fields, which no other call here exposes. It stands
// outside the unnamed namespace below, because a class declared in there would be a different type
// from any VStringTestPeer named elsewhere.
class VStringTestPeer {
 public:
  static uint32_t CursorIndex(const VString& s) { return s.cursor_index_; }
  static uint32_t CursorOffset(const VString& s) { return s.cursor_offset_; }
};

namespace {

// Takes whichever of the two pointers GetBuffers filled in. The byte length is passed explicitly,
// so the zero bytes inside UTF-16 text stay in the result and kinds can be compared byte for byte.
std::string Bytes(const VString& s) {
  const char* narrow = nullptr;
  const WCHAR* wide = nullptr;
  s.GetBuffers(&narrow, &wide);
  const char* p = narrow != nullptr ? narrow : reinterpret_cast<const char*>(wide);
  return std::string(p, s.GetByteLength());
}

// Splits each unit by value, so the result does not depend on the byte order of the host: U+20AC
// gives AC 20 for little-endian and 20 AC for big-endian. A surrogate pair is simply two units.
std::string Utf16Bytes(const std::u16string& text, bool big_endian) {
  std::string out;
  for (char16_t c : text) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

// Sets s to raw bytes of a kind.
QRESULT SetBytes(VString& s, const std::string& bytes, int32_t kind) {
  // Wide kinds need an even number of bytes, because size / 2 units are allocated and all the
  // bytes are copied. Copying keeps the byte order as given, so big-endian text sits in the units
  // swapped on a little-endian host.
  if (IsWideKind(kind)) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), bytes.size());
    return s.SetWide(units.data(), static_cast<uint32_t>(units.size()), kind);
  }
  return s.SetNarrow(bytes.data(), static_cast<uint32_t>(bytes.size()), kind);
}

// Has no name for the two UTF-16 kinds, so EncodeIn and ConvertedIn must deal with 1 and 2 before
// they call it. A new kind in the conversion test needs an entry here.
const char* IconvName(int32_t kind) {
  switch (kind) {
    case 3: return "CP1252";
    case 4: return "MACINTOSH";
    case 5: return "CP932";
    case 6: return "CP936";
    case 7: return "CP950";
    case 11: return "UTF-8";
    default: return nullptr;
  }
}

// The bytes of text in a kind, nothing when the kind cannot hold every character.
std::optional<std::string> EncodeIn(int32_t kind, const std::u16string& text) {
  if (kind == 1 || kind == 2) return Utf16Bytes(text, kind == 2);
  return iconv_oracle::Encode(IconvName(kind), text);
}

// What a conversion into a kind gives: the system's default character for what it lacks.
std::string ConvertedIn(int32_t kind, const std::u16string& text) {
  if (kind == 1 || kind == 2) return Utf16Bytes(text, kind == 2);
  return iconv_oracle::EncodeOrDefault(IconvName(kind), text);
}

// Mac OS Roman text goes through Windows-1252 first: what 1252 lacks becomes '_'.
std::u16string ThroughAnsi(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    // These three have a near equivalent in Windows-1252 and must be replaced before the check
    // below, which would otherwise turn them into '_'. Characters without such a replacement, such
    // as π or ∞, do end as '_'.
    if (c == u'⁄') c = u'/';
    if (c == u'ı') c = u'i';
    if (c == u'˙') c = u'·';
    out += iconv_oracle::Encode("CP1252", std::u16string(1, c)) ? c : u'_';
  }
  return out;
}

// Each text fits a different set of kinds; plain ASCII fits them all. The vector is static and
// returned by reference, so its elements keep their addresses and the conversion test can work out
// a text's index by subtraction.
const std::vector<std::u16string>& Texts() {
  static const std::vector<std::u16string> texts = {
      u"Grüße aus Köln — café crème, naïve Ærø ¿qué? ¡sí! €5 ‰ Š",
      u"日本語のテキスト、カタカナとひらがな。ｶﾀｶﾅ ①",
      u"简体中文测试：汉字，标点。",
      u"繁體中文測試：漢字，標點。",
      u"“Quotes” ‘single’ – — … • ° ∞ ≠ ≤ π Ω ∑ √ ﬁ ⁄ ı ˙",
      u"© ® ™ ± § ¶ µ ✓ ★ 😀 𝄞",
      u"plain ASCII, tab\tand line\n",
  };
  return texts;
}

TEST(VStringTest, ConvertsBetweenEveryKindAsIconvDoes) {
  const int32_t kinds[] = {1, 2, 3, 4, 5, 6, 7, 11};
  int checked = 0;
  for (const std::u16string& text : Texts()) {
    for (int32_t from : kinds) {
      std::optional<std::string> source = EncodeIn(from, text);
      if (!source) continue;  // the kind cannot hold this text
      // The loss happens on the way out of kind 4, so it shows even when the target could hold the
      // character: ∞ from Mac text arrives in UTF-16 as '_'.
      std::u16string held = from == 4 ? ThroughAnsi(text) : text;
      for (int32_t to : kinds) {
        SCOPED_TRACE(testing::Message()
                     << "text " << (&text - Texts().data()) << " kind " << from << " -> " << to);
        // A new string for each pair, so no kind, count or buffer from an earlier conversion can
        // influence the result.
        VString s;
        ASSERT_EQ(SetBytes(s, *source, from), kOk);
        ASSERT_EQ(s.ConvertTo(to), kOk);
        EXPECT_EQ(s.GetKind(), to);
        // A conversion to the same kind must leave the bytes alone. For Mac text this matters: 4
        // to 4 keeps ∞, while held already has '_' in its place, so the source itself is the
        // expected value.
        EXPECT_EQ(Bytes(s), from == to ? *source : ConvertedIn(to, held));
        // The count follows the new text.
        if (to == 1 || to == 2) {
          // The length counts UTF-16 units, so a character outside the basic plane counts as two.
          EXPECT_EQ(s.GetLength(), s.GetByteLength() / 2);
        }
        if (to == 3 || to == 4) {
          EXPECT_EQ(s.GetLength(), s.GetByteLength());
        }
        ++checked;
      }
    }
  }
  // Guards against a run in which iconv rejects most sources and the loop passes without testing
  // much. Every accepted source adds 8 checks, so more than 200 means at least 26 of the 56 pairs
  // of text and kind were encoded.
  EXPECT_GT(checked, 200);
}

TEST(VStringTest, KindsWithoutCodePageDoNotConvert) {
  for (int32_t kind : {0, 8, 9, 10, 12}) {
    VString s;
    ASSERT_EQ(s.SetNarrow("abc", 3, kind), kOk);
    // Kind 0 asks for the default kind, and on a new string the default is itself 0, so the kind
    // stays 0.
    if (kind == 0) {
      EXPECT_EQ(s.GetKind(), 0);
    }
    // The code page is missing on the source side here and on the target side below. In both
    // directions the failed call must leave the bytes as they were.
    EXPECT_EQ(s.ConvertTo(1), vstringErrNoCodePageForEncoding) << kind;
    EXPECT_EQ(Bytes(s), "abc");
    VString w;
    ASSERT_EQ(w.SetWideZ(u"abc", 1), kOk);
    EXPECT_EQ(w.ConvertTo(kind), vstringErrNoCodePageForEncoding) << kind;
    EXPECT_EQ(Bytes(w), Utf16Bytes(u"abc", false));
  }
}

TEST(VStringTest, AsciiThroughUtf16AndByteSwap) {
  VString s;
  // kVStringNotSet as the length makes the setter measure the text up to its terminator.
  ASSERT_EQ(s.SetNarrow("abc", kVStringNotSet, 3), kOk);
  ASSERT_EQ(s.ConvertTo(1), kOk);
  EXPECT_EQ(s.GetByteLength(), 6u);
  EXPECT_EQ(s.GetLength(), 3u);
  // The size is given because the literal contains zero bytes, at which a plain C string would
  // end.
  EXPECT_EQ(Bytes(s), std::string("a\0b\0c\0", 6));
  EXPECT_EQ(std::u16string(s.GetWide()), u"abc");
  // A wide kind offers no narrow pointer, which is what Bytes relies on to choose between the two.
  EXPECT_EQ(s.GetNarrow(), nullptr);
  ASSERT_EQ(s.ConvertTo(2), kOk);
  EXPECT_EQ(Bytes(s), std::string("\0a\0b\0c", 6));
  // Character access hides the storage order: the stored bytes 00 62 are read as u'b'.
  EXPECT_EQ(s.GetCharAt(1), u'b');
}

TEST(VStringTest, DefaultKind) {
  VString s;
  // Setting text with an explicit kind also makes 11 the default, which the loop below depends on.
  ASSERT_EQ(s.SetNarrow("x", 1, 11), kOk);
  EXPECT_EQ(s.GetDefaultKind(), 11);
  // 0 and the values outside 1 to 12 all fall back to the default instead of failing, and they
  // leave the default unchanged.
  for (int32_t kind : {0, 13, -1}) {
    ASSERT_EQ(s.SetNarrow("abc", 3, kind), kOk);
    EXPECT_EQ(s.GetKind(), 11);
    EXPECT_EQ(s.GetDefaultKind(), 11);
  }
  // A wide default refuses narrow text, and the text is gone.
  s.SetDefaultKind(1);
  EXPECT_EQ(s.SetNarrow("abc", 3, 0), vstringErrWrongEncodingUsed);
  EXPECT_EQ(s.GetByteLength(), 0u);
  // The reverse mismatch, wide text with a narrow kind, is refused as well. The string still takes
  // over the requested kind, as the next check shows.
  EXPECT_EQ(s.SetWide(u"abc", 3, 3), vstringErrWrongEncodingUsed);
  EXPECT_EQ(s.GetKind(), 3);
  // Null text gives an empty string of the kind.
  EXPECT_EQ(s.SetNarrow(nullptr, 5, 4), kOk);
  EXPECT_EQ(s.GetKind(), 4);
  EXPECT_STREQ(s.GetNarrow(), "");
}

// Kinds 3 and 12 share most bytes but differ at 0x8D and 0x8E, so the table functions need the
// kind as well as the value. What has no counterpart becomes '_' in both directions.
TEST(VStringTest, AnsiTables) {
  struct Case {
    uint8_t byte;
    int32_t kind;
    uint32_t unicode;
  } cases[] = {
      {0x80, 3, 0x20AC}, {0x8E, 12, 0x2663}, {0x8E, 3, 0x017D}, {0x8D, 12, 0x2662},
      {0x8D, 3, '_'},    {0x81, 3, '_'},     {0x8F, 3, '_'},    {0x90, 3, '_'},
      {0x9D, 3, '_'},    {0x9F, 3, 0x0178},  {0x41, 3, 0x41},   {0xE9, 12, 0xE9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiToUnicode(c.byte, c.kind), c.unicode) << int{c.byte} << " kind " << c.kind;
  }
  EXPECT_EQ(UnicodeToAnsi(0x017D, 12), '_');
  EXPECT_EQ(UnicodeToAnsi(0x017D, 3), 142);
  EXPECT_EQ(UnicodeToAnsi(0x2662, 3), '_');
  EXPECT_EQ(UnicodeToAnsi(0x2662, 12), 141);
  // Two characters share byte 141 in kind 12, so the mapping is not reversible: U+25C7 is written
  // as 141 and read back as U+2662.
  EXPECT_EQ(UnicodeToAnsi(0x25C7, 12), 141);
  EXPECT_EQ(UnicodeToAnsi(0x2663, 12), 142);
  // Code points 128 to 159 are not passed through as bytes. Byte 0x85 is the ellipsis in
  // Windows-1252, so U+0085 has no byte of its own.
  EXPECT_EQ(UnicodeToAnsi(0x85, 3), '_');
  EXPECT_EQ(UnicodeToAnsi(0x4E00, 3), '_');
  // Every character of 128 to 159 agrees with iconv's Windows-1252, both ways.
  for (int b = 128; b < 160; ++b) {
    std::optional<std::u16string> c = iconv_oracle::Decode("CP1252", std::string(1, char(b)));
    uint32_t expected = c ? (*c)[0] : '_';
    EXPECT_EQ(AnsiToUnicode(static_cast<uint8_t>(b), 3), expected) << b;
    // Bytes that Windows-1252 leaves undefined have no way back: their '_' would be encoded as 95,
    // not as b.
    if (c) {
      EXPECT_EQ(UnicodeToAnsi(expected, 3), b) << b;
    }
  }
}

TEST(VStringTest, MacRomanTableAgreesWithIconv) {
  std::string all;
  // Byte 0 is left out, so the result for byte b is found at index b - 1 in the checks below.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  VString s;
  ASSERT_EQ(s.SetNarrow(all.data(), static_cast<uint32_t>(all.size()), 4), kOk);
  ASSERT_EQ(s.MacRomanToAnsi(), kOk);
  EXPECT_EQ(s.GetKind(), 3);
  const std::string mapped = Bytes(s);
  ASSERT_EQ(mapped.size(), 255u);
  for (int b = 1; b < 256; ++b) {
    auto got = static_cast<uint8_t>(mapped[b - 1]);
    int expected;
    if (b < 128) {
      // Of the control characters only tab, line feed, form feed and carriage return survive; the
      // others, and 127, become '_'.
      bool kept = b == 9 || b == 10 || b == 12 || b == 13 || (b >= 32 && b < 127);
      expected = kept ? b : '_';
    } else {
      std::u16string c = iconv_oracle::Decode("MACINTOSH", std::string(1, char(b))).value();
      // After this step c is either a character of Windows-1252 or '_', so the encoding below
      // cannot come back empty.
      c = ThroughAnsi(c);
      expected =
          c == u"_" ? '_' : static_cast<uint8_t>(iconv_oracle::Encode("CP1252", c).value()[0]);
    }
    EXPECT_EQ(got, expected) << "Mac byte " << b;
  }
  // Fixed values beside the loop, so that an error shared by the oracle and ThroughAnsi would
  // still show.
  EXPECT_EQ(static_cast<uint8_t>(mapped[0xA5 - 1]), 0x95);  // bullet
  EXPECT_EQ(mapped[0xB0 - 1], '_');                         // infinity
  EXPECT_EQ(static_cast<uint8_t>(mapped[0xDB - 1]), 0x80);  // euro
}

TEST(VStringTest, GetCharAtAndSetCharAtPerKind) {
  VString s;
  // The literal is split because 'a' is a hex digit and would otherwise be read as part of the
  // \x8E escape. Other split literals in these tests have the same reason.
  ASSERT_EQ(s.SetNarrow("\x80\x8E"
                        "a",
                        3, 3),
            kOk);
  EXPECT_EQ(s.GetCharAt(0), 0x20AC);
  EXPECT_EQ(s.GetCharAt(1), 0x017D);
  // Reading past the end gives 0, while writing to the same index, below, is an error.
  EXPECT_EQ(s.GetCharAt(3), 0u);
  EXPECT_EQ(s.SetCharAt(2, 0x2122), kOk);
  EXPECT_EQ(Bytes(s), "\x80\x8E\x99");
  EXPECT_EQ(s.SetCharAt(3, 'x'), generalErrIndexOutOfRange);

  ASSERT_EQ(s.SetNarrow("\x8D\x8E", 2, 12), kOk);
  EXPECT_EQ(s.GetCharAt(0), 0x2662);
  EXPECT_EQ(s.GetCharAt(1), 0x2663);

  ASSERT_EQ(s.SetWideZ(u"a€", 1), kOk);
  EXPECT_EQ(s.GetCharAt(1), 0x20AC);
  ASSERT_EQ(s.SetCharAt(0, 0x3042), kOk);
  EXPECT_EQ(std::u16string(s.GetWide()), u"あ€");

  // On a little-endian host the unit 0x4100 lies in memory as 00 41, which is 'A' in big-endian
  // order. SetCharAt must swap in the same way, so U+00E9 is stored as 00 E9.
  ASSERT_EQ(s.SetWide(u"\x4100\xAC20", 2, 2), kOk);  // big-endian "A€"
  EXPECT_EQ(s.GetCharAt(0), u'A');
  EXPECT_EQ(s.GetCharAt(1), 0x20AC);
  ASSERT_EQ(s.SetCharAt(0, 0x00E9), kOk);
  EXPECT_EQ(Bytes(s), std::string("\0\xE9\x20\xAC", 4));

  // Kinds 4 to 10 have no character access: '_' and no change.
  for (int32_t kind : {4, 5, 6, 7, 8, 9, 10}) {
    ASSERT_EQ(s.SetNarrow("ab", 2, kind), kOk);
    EXPECT_EQ(s.GetCharAt(0), u'_') << kind;
    // The call reports success although it does nothing, so a caller cannot tell from the result
    // that the character was not replaced.
    EXPECT_EQ(s.SetCharAt(0, 'z'), kOk);
    EXPECT_EQ(Bytes(s), "ab");
  }
}

TEST(VStringTest, DoubleByteKindsCountBytes) {
  std::string sjis = iconv_oracle::Encode("CP932", u"日本a").value();
  VString s;
  ASSERT_EQ(s.SetNarrow(sjis.data(), kVStringNotSet, 5), kOk);
  // Two characters of two bytes and one of a single byte make 5. The substring position below is
  // in bytes too, so 2 is where the second character starts; after conversion to UTF-16 the length
  // is 3.
  EXPECT_EQ(s.GetLength(), 5u);
  VString part;
  ASSERT_EQ(part.SetSubstring(s, 2, 3), kOk);
  EXPECT_EQ(Bytes(part), sjis.substr(2));
  EXPECT_EQ(part.GetKind(), 5);
  ASSERT_EQ(s.ConvertTo(1), kOk);
  EXPECT_EQ(s.GetLength(), 3u);
  EXPECT_EQ(std::u16string(s.GetWide()), u"日本a");
}

TEST(VStringTest, Utf8CharactersAndCursor) {
  // a é € 😀 z: sequences of 1, 2, 3, 4 and 1 bytes.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  VString s;
  ASSERT_EQ(s.SetNarrow(text.data(), kVStringNotSet, 11), kOk);
  EXPECT_EQ(s.GetLength(), 5u);
  const uint32_t expected[] = {'a', 0xE9, 0x20AC, '_', 'z'};  // 4-byte sequences: '_'
  const uint32_t offsets[] = {0, 1, 3, 6, 10};
  // Reading in order lets the cursor move on from the last character instead of counting from the
  // start. It must hold both the index and the byte offset of the character just read, for example
  // 3 and 6 for the 4-byte sequence.
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s.GetCharAt(i), expected[i]) << i;
    EXPECT_EQ(VStringTestPeer::CursorIndex(s), i);
    EXPECT_EQ(VStringTestPeer::CursorOffset(s), offsets[i]);
  }
  EXPECT_EQ(s.GetCharAt(5), 0u);
  // Going back starts at the beginning again.
  EXPECT_EQ(s.GetCharAt(0), u'a');
  EXPECT_EQ(VStringTestPeer::CursorOffset(s), 0u);
  // Moves forward over a character that was not asked for, so the cursor has to step by sequence
  // lengths: 1 byte for 'a', then 2 for é.
  EXPECT_EQ(s.GetCharAt(2), 0x20AC);

  // Splicing: a longer and a shorter sequence in place of the old one.
  ASSERT_EQ(s.SetCharAt(1, 0x3042), kOk);  // é (2 bytes) -> あ (3 bytes)
  EXPECT_EQ(Bytes(s), "a\xE3\x81\x82\xE2\x82\xAC\xF0\x9F\x98\x80z");
  ASSERT_EQ(s.SetCharAt(2, 'e'), kOk);  // € (3) -> e (1)
  EXPECT_EQ(Bytes(s),
            "a\xE3\x81\x82"
            "e\xF0\x9F\x98\x80z");
  // The splices moved this character to byte 1 + 3 + 1 + 4 = 9. A cursor still holding an offset
  // from before them would read the wrong place.
  EXPECT_EQ(s.GetCharAt(4), u'z');
  EXPECT_EQ(s.GetLength(), 5u);
  // The terminator must move with the tail: the text grew from 11 to 12 bytes and then shrank to
  // 10.
  EXPECT_EQ(std::strlen(s.GetNarrow()), s.GetByteLength());
}

// Counting goes by the lead byte, so a cut-off sequence still counts as one character, while a
// byte that cannot start a sequence ends the count. Reading the cut-off character must give '_'
// without touching the bytes its lead byte promises.
TEST(VStringTest, BrokenUtf8IsNeverReadPastItsEnd) {
  struct Case {
    std::string bytes;
    uint32_t count;
    uint32_t last;  // GetCharAt(count - 1)
  } cases[] = {
      {"ab\xE2\x82", 3, '_'},  // a sequence cut off by the end
      {"a\xF0", 2, '_'},
      {"ab\x80z", 2, 'b'},  // the count stops at a continuation byte
      {"\xFF", 0, 0},
  };
  for (const Case& c : cases) {
    VString s;
    ASSERT_EQ(s.SetNarrow(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 11), kOk);
    EXPECT_EQ(s.GetLength(), c.count);
    // With a count of 0 there is no last character, and count - 1 would wrap to the largest index.
    if (c.count > 0) {
      EXPECT_EQ(s.GetCharAt(c.count - 1), c.last);
    }
    if (c.count > 0) {
      // Replacing the cut-off character must not remove more bytes than the text still has.
      EXPECT_EQ(s.SetCharAt(c.count - 1, 'q'), kOk);
    }
  }
  EXPECT_EQ(CountUtf8Chars(reinterpret_cast<const uint8_t*>("a\xC3\xA9"), 3, 3), 0u);
}

TEST(VStringTest, SetSubstring) {
  VString source, s;
  ASSERT_EQ(source.SetNarrow("h\xC3\xA9llo w\xC3\xB6rld", kVStringNotSet, 11), kOk);
  // Start and count are in characters for UTF-8: 4 characters from index 1 are 5 bytes, because é
  // takes two.
  ASSERT_EQ(s.SetSubstring(source, 1, 4), kOk);
  EXPECT_EQ(Bytes(s), "\xC3\xA9llo");
  EXPECT_EQ(s.GetKind(), 11);
  EXPECT_EQ(s.GetLength(), 4u);
  ASSERT_EQ(s.SetSubstring(source, 6, 5), kOk);
  EXPECT_EQ(Bytes(s), "w\xC3\xB6rld");
  // The source has 11 characters, so 6 + 5 just reaches the end and 6 + 6 goes one beyond it.
  EXPECT_EQ(s.SetSubstring(source, 6, 6), generalErrInvalidParameter);
  // In 32 bits 0xFFFFFFFF + 2 wraps to 1, so a range check on the plain sum would accept this.
  EXPECT_EQ(s.SetSubstring(source, 0xFFFFFFFF, 2), generalErrInvalidParameter);
  // Starting exactly at the end is allowed as long as nothing is taken.
  ASSERT_EQ(s.SetSubstring(source, 11, 0), kOk);
  EXPECT_EQ(s.GetByteLength(), 0u);

  ASSERT_EQ(source.SetWideZ(u"0123456789", 1), kOk);
  ASSERT_EQ(s.SetSubstring(source, 3, 4), kOk);
  EXPECT_EQ(std::u16string(s.GetWide()), u"3456");
  EXPECT_EQ(s.SetSubstring(s, 0, 1), kOk);  // its own source: unchanged
  EXPECT_EQ(std::u16string(s.GetWide()), u"3456");
}

TEST(VStringTest, CopiesOut) {
  VString s;
  ASSERT_EQ(s.SetNarrow("abcd", kVStringNotSet, 3), kOk);
  char buffer[8];
  // The size includes the terminator: "abcd" needs 5, and 4 is refused.
  EXPECT_EQ(s.GetNarrowCopy(buffer, 5), kOk);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(s.GetNarrowCopy(buffer, 4), vstringErrBufferTooSmall);
  WCHAR wide[8];
  // GetWideCopy and GetNarrowCopy do not convert; they refuse text of the other width.
  // CopyNarrowTo does convert, but only into a narrow kind.
  EXPECT_EQ(s.GetWideCopy(wide, 8), vstringErrWrongEncodingUsed);
  EXPECT_EQ(s.CopyNarrowTo(buffer, 8, 1), vstringErrWrongEncodingUsed);

  ASSERT_EQ(s.SetWideZ(u"Grüße €", 1), kOk);
  // Seven units and the terminator fill the 8 exactly.
  EXPECT_EQ(s.GetWideCopy(wide, 8), kOk);
  EXPECT_EQ(std::u16string(wide), u"Grüße €");
  EXPECT_EQ(s.GetWideCopy(wide, 7), vstringErrBufferTooSmall);
  EXPECT_EQ(s.GetNarrowCopy(buffer, 8), vstringErrWrongEncodingUsed);
  char utf8[16];
  EXPECT_EQ(s.CopyNarrowTo(utf8, 16, 11), kOk);
  EXPECT_STREQ(utf8,
               "Gr\xC3\xBC\xC3\x9F"
               "e \xE2\x82\xAC");
  // The size is checked against the converted text. In UTF-8 it takes 11 bytes, as ü and ß need
  // two each and € three, so 12 would be the smallest buffer.
  EXPECT_EQ(s.CopyNarrowTo(utf8, 11, 11), vstringErrBufferTooSmall);
  EXPECT_EQ(s.CopyNarrowTo(buffer, 8, 3), kOk);
  EXPECT_STREQ(buffer,
               "Gr\xFC\xDF"
               "e \x80");
  EXPECT_EQ(s.GetKind(), 1);  // the copy was converted, not the string
}

TEST(VStringTest, AppendingAcrossKinds) {
  VString s, other;
  ASSERT_EQ(s.SetWideZ(u"wide ", 1), kOk);
  ASSERT_EQ(other.SetNarrow("caf\xE9", kVStringNotSet, 3), kOk);
  // The appended text is converted to the kind of the receiving string, so the byte E9 becomes
  // U+00E9.
  ASSERT_EQ(s.Append(other), kOk);
  EXPECT_EQ(s.GetKind(), 1);
  EXPECT_EQ(std::u16string(s.GetWide()), u"wide café");
  EXPECT_EQ(s.GetLength(), 9u);
  EXPECT_EQ(other.GetKind(), 3);  // the other is left as it was

  ASSERT_EQ(s.SetNarrow("abc", kVStringNotSet, 3), kOk);
  ASSERT_EQ(other.SetWideZ(u"日本", 1), kOk);
  // When a narrow string receives wide text, the receiver is the one that changes kind. Staying in
  // Windows-1252 would lose both characters.
  ASSERT_EQ(s.Append(other), kOk);
  EXPECT_EQ(s.GetKind(), 1);
  EXPECT_EQ(std::u16string(s.GetWide()), u"abc日本");

  ASSERT_EQ(s.SetNarrow("ab", kVStringNotSet, 11), kOk);
  ASSERT_EQ(s.AppendNarrow("\xC3\xA9", 11), kOk);
  ASSERT_EQ(s.AppendNarrowChar('!', 0), kOk);  // the default kind
  EXPECT_EQ(Bytes(s), "ab\xC3\xA9!");
  EXPECT_EQ(s.GetLength(), 4u);
  ASSERT_EQ(s.AppendWideChar(u'€', 1), kOk);
  EXPECT_EQ(s.GetKind(), 1);
  EXPECT_EQ(std::u16string(s.GetWide()), u"abé!€");

  VString empty;
  EXPECT_EQ(empty.AppendWide(u"x", 0), vstringErrWrongEncodingUsed);  // default kind 0 is narrow
  ASSERT_EQ(empty.Append(s), kOk);
  // Equals also compares kinds, so this shows that the empty string took over kind 1 along with
  // the text.
  EXPECT_TRUE(empty.Equals(s, 1));
  // Source and destination are the same object here, so growing the buffer must not lose the text
  // still to be copied.
  ASSERT_EQ(s.Append(s), kOk);
  EXPECT_EQ(std::u16string(s.GetWide()), u"abé!€abé!€");
  // Appending null succeeds and changes nothing; the length stays at twice 5.
  EXPECT_EQ(s.AppendNarrow(nullptr, 3), kOk);
  EXPECT_EQ(s.GetLength(), 10u);
}

TEST(VStringTest, EqualsAndFind) {
  VString a, b;
  ASSERT_EQ(a.SetNarrow("\xC3\xA9"
                        "a",
                        kVStringNotSet, 11),
            kOk);
  ASSERT_EQ(b.SetNarrow("\xC3\xA9"
                        "b",
                        kVStringNotSet, 11),
            kOk);
  // Both strings have 2 characters in 3 bytes and differ in the third byte, so the comparison must
  // run over the byte length.
  EXPECT_FALSE(a.Equals(b, 1));  // differs beyond the first count bytes

  ASSERT_EQ(a.SetWideZ(u"Straße Café", 1), kOk);
  // ß stays as it is because folding works character by character and does not match it with SS.
  // The last argument is 1 for exact comparison and 0 for ignoring case.
  ASSERT_EQ(b.SetWideZ(u"STRAßE CAFÉ", 1), kOk);
  EXPECT_FALSE(a.Equals(b, 1));
  EXPECT_TRUE(a.Equals(b, 0));
  ASSERT_EQ(b.ConvertTo(2), kOk);
  EXPECT_FALSE(a.Equals(b, 0));  // kinds differ
  ASSERT_EQ(a.ConvertTo(2), kOk);
  EXPECT_TRUE(a.Equals(b, 0));

  VString e1, e2;
  EXPECT_TRUE(e1.Equals(e2, 1));

  VString text, needle;
  uint32_t index = 0;
  ASSERT_EQ(text.SetWideZ(u"Grüße aus Köln", 1), kOk);
  ASSERT_EQ(needle.SetNarrow("K\xF6ln", kVStringNotSet, 3), kOk);
  // The needle is in another kind and still matches, at the tenth unit counted from 0.
  ASSERT_EQ(text.Find(needle, 1, &index), kOk);
  EXPECT_EQ(index, 10u);
  ASSERT_EQ(needle.SetNarrow("AUS", kVStringNotSet, 3), kOk);
  ASSERT_EQ(text.Find(needle, 1, &index), kOk);
  // Not finding the needle is no error: the call returns kOk and the index tells. An empty needle
  // or an empty text gives the same answer.
  EXPECT_EQ(index, kVStringNotSet);
  ASSERT_EQ(text.Find(needle, 0, &index), kOk);
  EXPECT_EQ(index, 6u);
  ASSERT_EQ(text.Find(e1, 1, &index), kOk);
  EXPECT_EQ(index, kVStringNotSet);
  ASSERT_EQ(e1.Find(text, 1, &index), kOk);
  EXPECT_EQ(index, kVStringNotSet);

  // In UTF-8 text the index counts characters, not bytes.
  ASSERT_EQ(text.ConvertTo(11), kOk);
  ASSERT_EQ(text.Find(needle, 0, &index), kOk);
  // The byte offset would be 8, because ü and ß before the match take two bytes each.
  EXPECT_EQ(index, 6u);
}

// In Shift-JIS, GBK and Big5 a trail byte may be an ASCII letter: comparing and searching go
// by character, and only single-byte letters fold.
TEST(VStringTest, DoubleByteTextComparesByCharacter) {
  struct Case {
    int32_t kind;
    const char* upper;  // two characters whose trail bytes are 'A' and 'a'
    const char* lower;
  } cases[] = {
      {5, "\x83\x41", "\x83\x61"},  // U+30A2 and U+30C2
      {6, "\x81\x41", "\x81\x61"},
      {7, "\xA4\x41", "\xA4\x61"},
  };
  for (const Case& c : cases) {
    VString a, b;
    ASSERT_EQ(a.SetNarrow(c.upper, kVStringNotSet, c.kind), kOk);
    ASSERT_EQ(b.SetNarrow(c.lower, kVStringNotSet, c.kind), kOk);
    VString wide_a, wide_b;  // two characters of their own, not letters
    // ConvertTo works in place, so copies are converted and a and b keep their own kind for the
    // comparison.
    ASSERT_EQ(wide_a.Assign(a), kOk);
    ASSERT_EQ(wide_b.Assign(b), kOk);
    ASSERT_EQ(wide_a.ConvertTo(1), kOk);
    ASSERT_EQ(wide_b.ConvertTo(1), kOk);
    ASSERT_EQ(wide_a.GetLength(), 1u) << c.kind;
    ASSERT_EQ(wide_b.GetLength(), 1u) << c.kind;
    ASSERT_NE(wide_a.GetCharAt(0), wide_b.GetCharAt(0));
    // The lead bytes are equal and the trail bytes differ like 'A' and 'a', so folding byte by
    // byte would call these two different characters equal.
    EXPECT_FALSE(a.Equals(b, 0)) << c.kind;
    EXPECT_TRUE(a.Equals(a, 0)) << c.kind;

    VString text, needle;
    uint32_t index = 0;
    // Layout in bytes: the first character at 0 and 1, 'x' at 2, 'A' at 3, the last character at 4
    // and 5. The indexes expected below are byte positions in this text.
    ASSERT_EQ(text.SetNarrow((std::string(c.upper) + "xA" + c.lower).c_str(), kVStringNotSet, c.kind), kOk);
    ASSERT_EQ(needle.SetNarrow("a", kVStringNotSet, c.kind), kOk);
    ASSERT_EQ(text.Find(needle, 0, &index), kOk);
    EXPECT_EQ(index, 3u) << c.kind;  // the single-byte letter, not a trail byte
    ASSERT_EQ(text.Find(needle, 1, &index), kOk);
    // In exact comparison the only byte equal to 'a' is the trail byte at 5, which must not match.
    EXPECT_EQ(index, kVStringNotSet) << c.kind;
    ASSERT_EQ(needle.SetNarrow("A", kVStringNotSet, c.kind), kOk);
    ASSERT_EQ(text.Find(needle, 1, &index), kOk);
    EXPECT_EQ(index, 3u) << c.kind;
    ASSERT_EQ(needle.SetNarrow("XA", kVStringNotSet, c.kind), kOk);
    ASSERT_EQ(text.Find(needle, 0, &index), kOk);
    EXPECT_EQ(index, 2u) << c.kind;
    ASSERT_EQ(needle.SetNarrow(c.lower, kVStringNotSet, c.kind), kOk);
    ASSERT_EQ(text.Find(needle, 0, &index), kOk);
    // The character at 0 differs from the needle only by the case of its trail byte, and must be
    // passed over.
    EXPECT_EQ(index, 4u) << c.kind;
    ASSERT_EQ(needle.SetNarrow("\x41\x78", kVStringNotSet, c.kind), kOk);  // a trail byte and 'x'
    ASSERT_EQ(text.Find(needle, 1, &index), kOk);
    // These two bytes do stand next to each other at 1 and 2, but a match may not begin in the
    // middle of a character.
    EXPECT_EQ(index, kVStringNotSet) << c.kind;
    // Single-byte letters still fold.
    ASSERT_EQ(a.SetNarrow("ABC", kVStringNotSet, c.kind), kOk);
    ASSERT_EQ(b.SetNarrow("abc", kVStringNotSet, c.kind), kOk);
    EXPECT_TRUE(a.Equals(b, 0)) << c.kind;
    EXPECT_FALSE(a.Equals(b, 1)) << c.kind;
  }
}

// Changing case leaves the string in kind 1 whatever it was before, so callers that need the old
// kind must convert back. ß has no single capital in this mapping and stays, which keeps the
// length unchanged.
TEST(VStringTest, ChangeCase) {
  VString s;
  ASSERT_EQ(s.SetNarrow("Stra\xDF"
                        "e caf\xE9",
                        kVStringNotSet, 3),
            kOk);
  ASSERT_EQ(s.ToUpper(), kOk);
  EXPECT_EQ(s.GetKind(), 1);
  EXPECT_EQ(std::u16string(s.GetWide()), u"STRAßE CAFÉ");
  ASSERT_EQ(s.ChangeCase(0), kOk);
  EXPECT_EQ(std::u16string(s.GetWide()), u"straße café");
  VString empty;
  EXPECT_EQ(empty.ToUpper(), kOk);
  EXPECT_EQ(empty.GetKind(), 1);
  // Even without text there must be a wide buffer to return, not null.
  EXPECT_NE(empty.GetWide(), nullptr);
}

TEST(VStringTest, CountFollowsConversion) {
  VString s;
  ASSERT_EQ(s.SetWideZ(u"a😀b", 1), kOk);
  EXPECT_EQ(s.GetLength(), 4u);
  ASSERT_EQ(s.ConvertTo(3), kOk);
  // The surrogate pair becomes a single default character, '?', unlike the '_' of the character
  // tables. A count kept from before the conversion would still be 4 and make index 3 look valid.
  EXPECT_EQ(Bytes(s), "a?b");
  EXPECT_EQ(s.GetLength(), 3u);
  EXPECT_EQ(s.GetCharAt(3), 0u);
  // An empty text only changes its kind.
  VString empty;
  ASSERT_EQ(empty.ConvertTo(2), kOk);
  EXPECT_EQ(empty.GetKind(), 2);
  EXPECT_EQ(empty.GetWide()[0], 0);
}

TEST(VStringTest, AssignAndClear) {
  VString a, b;
  ASSERT_EQ(a.SetNarrow("x\xC3\xA9", kVStringNotSet, 11), kOk);
  // Moves the cursor away from the start, so that the copy is made from a string that has been
  // read.
  a.GetCharAt(1);
  ASSERT_EQ(b.Assign(a), kOk);
  EXPECT_EQ(b.GetKind(), 11);
  EXPECT_EQ(b.GetDefaultKind(), 11);
  EXPECT_TRUE(b.Equals(a, 1));
  EXPECT_EQ(b.Assign(b), kOk);
  EXPECT_EQ(Bytes(b), "x\xC3\xA9");
  VString empty;
  ASSERT_EQ(b.Assign(empty), kOk);
  EXPECT_EQ(b.GetByteLength(), 0u);
  // Assigning an empty string gives an empty narrow text, not a null pointer.
  EXPECT_STREQ(b.GetNarrow(), "");
  a.Clear();
  EXPECT_EQ(a.GetLength(), 0u);
  EXPECT_EQ(a.GetCharAt(0), 0u);
}

TEST(VStringTest, PlainTextHelpers) {
  // Both ends of each range of lead bytes. Continuation bytes and 0xFE and 0xFF give 0; the 5-byte
  // and 6-byte forms still get a length, although Utf8DecodeChar does not decode even 4 bytes.
  struct {
    uint8_t lead;
    int length;
  } lengths[] = {{0x00, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 2}, {0xDF, 2},
                 {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5},
                 {0xFC, 6}, {0xFD, 6}, {0xFE, 0}, {0xFF, 0}};
  for (auto& c : lengths) EXPECT_EQ(Utf8SequenceLength(c.lead), c.length) << int{c.lead};

  // 0x7FF is the last value that fits in two bytes and 0x800 the first that needs three.
  for (uint32_t value : {0x24u, 0xA2u, 0x7FFu, 0x800u, 0x20ACu, 0xFFFDu}) {
    uint8_t out[4];
    int n = Utf8EncodeChar(value, out);
    std::string expected =
        iconv_oracle::Encode("UTF-8", std::u16string(1, static_cast<char16_t>(value))).value();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), expected);
    // The unused bytes of the output must be zero, so the array also ends as a string.
    for (int i = n; i < 4; ++i) EXPECT_EQ(out[i], 0);
    EXPECT_EQ(Utf8DecodeChar(out), value);
  }
  uint8_t four[] = {0xF0, 0x9F, 0x98, 0x80};
  EXPECT_EQ(Utf8DecodeChar(four), u'_');
  uint8_t continuation[] = {0x80, 0};
  EXPECT_EQ(Utf8DecodeChar(continuation), u'_');

  EXPECT_EQ(NarrowFindSubstring("hello world", "world", 1), 6u);
  EXPECT_EQ(NarrowFindSubstring("hello world", "WORLD", 1), kVStringNotSet);
  EXPECT_EQ(NarrowFindSubstring("hello world", "WORLD", 0), 6u);
  EXPECT_EQ(NarrowFindSubstring("hello", "hello!", 0), kVStringNotSet);
  EXPECT_EQ(WideFindSubstring(u"Grüße", u"üß", 1), 2u);
  // Folding does not expand ß to SS, in line with Equals; the next search succeeds only because
  // both sides spell out the double S.
  EXPECT_EQ(WideFindSubstring(u"Grüße", u"ÜSS", 0), kVStringNotSet);
  EXPECT_EQ(WideFindSubstring(u"GRÜSSE", u"üss", 0), 2u);
  // Only the first 3 characters are compared, so the different fourth ones do not matter.
  EXPECT_EQ(NarrowCompareN("abcX", "ABCy", 3, 0), 0);
  EXPECT_LT(NarrowCompareN("abc", "abd", 3, 1), 0);
  EXPECT_GT(WideCompareN(u"b", u"a", 1, 1), 0);
  EXPECT_EQ(WideCompareN(u"ÀÉ", u"àé", 2, 0), 0);
  EXPECT_EQ(WideStrLength(u"日本語"), 3u);
  EXPECT_EQ(WideStrLength(nullptr), 0u);

  // Code page 0 marks a kind that cannot be converted. Kinds 0 and 13 count as narrow, so the two
  // width tests are exact opposites for each value listed.
  const struct {
    int32_t kind;
    UINT code_page;
    bool wide;
  } kinds[] = {{0, 0, false},     {1, 1200, true}, {2, 1201, true},    {3, 1252, false},
               {4, 10000, false}, {5, 932, false}, {6, 936, false},    {7, 950, false},
               {8, 0, false},     {10, 0, false},  {11, 65001, false}, {12, 0, false},
               {13, 0, false}};
  for (auto& k : kinds) {
    EXPECT_EQ(VStringKindToCodePage(k.kind), k.code_page) << k.kind;
    EXPECT_EQ(IsWideKind(k.kind), k.wide) << k.kind;
    EXPECT_EQ(IsNarrowKind(k.kind), !k.wide) << k.kind;
  }
}

}  // namespace
