/*
 * Checks the wide string helpers, the string builder and the text holders by calling them directly
 * on literals and comparing the results, with no workbook or host behind them. The tests share no
 * state, so they may run in any order. Returned copies belong to the caller: they are freed by
 * hand or through a small guard struct. The expected values pin the limits: lengths past the end,
 * null input, integer overflow, buffer sizes and the move from inline to separate storage.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sheet/engine/wide_string.h"

namespace sheet {
namespace {

// Owns one malloc'd string. As a temporary it frees at the end of the full expression, which is
// late enough because str() returns a copy. A null pointer reads as "<null>", so a failed call
// shows up as a mismatch instead of a crash.
struct Freed {
  wchar* p;
  ~Freed() { std::free(p); }
  std::u16string str() const { return p != nullptr ? std::u16string(p) : u"<null>"; }
};

// The two comparisons have opposite signs: for "a" against "b" wstr_cmp is negative while
// wstr_icmp is 1. Null equals the empty string in both.
TEST(WideString, Compares) {
  struct Case {
    const wchar* a;
    const wchar* b;
    int cmp;
    int icmp;
  } cases[] = {
      {nullptr, u"", 0, 0}, {u"", nullptr, 0, 0}, {u"a", nullptr, 1, -1}, {nullptr, u"a", -1, 1},
      {u"a", u"b", -1, 1},  {u"abc", u"ABD", 'a' - 'A', 1},
  };
  for (const Case& c : cases) {
    // Reduced to a sign, since the size of a wstr_cmp result is not fixed here; wstr_icmp must
    // give exactly -1, 0 or 1.
    EXPECT_EQ(wstr_cmp(c.a, c.b) < 0 ? -1 : wstr_cmp(c.a, c.b) > 0 ? 1 : 0,
              c.cmp < 0 ? -1 : c.cmp > 0 ? 1 : 0);
    EXPECT_EQ(wstr_icmp(c.a, c.b), c.icmp);
  }
  EXPECT_EQ(wstr_ncmp(u"abcd", u"abxx", 2), 0);
  EXPECT_LT(wstr_ncmp(u"ab", u"abc", 5), 0);
  EXPECT_EQ(wstr_nicmp(u"SHEET1", u"sheet10", 6), 0);
  EXPECT_EQ(wstr_icmp(u"\u00e9t\u00e9", u"\u00c9T\u00c9"), 0);
  EXPECT_EQ(wstr_icmp(u"\u0434\u043e\u043c", u"\u0414\u041e\u041c"), 0);
}

TEST(WideString, CopiesAndSearches) {
  // A count beyond the length takes the whole string.
  EXPECT_EQ(Freed{wstr_dup_right(u"abc", 5)}.str(), u"abc");
  EXPECT_EQ(Freed{wstr_dup_right(u"abc", 2)}.str(), u"bc");
  EXPECT_EQ(Freed{wstr_dup_n(u"abc", 2)}.str(), u"ab");
  EXPECT_EQ(Freed{wstr_dup_n(u"abc", 0)}.str(), u"");
  EXPECT_EQ(Freed{wstr_dup(nullptr)}.p, nullptr);
  EXPECT_EQ(wstr_find_char(u"abc", u'c'), 2);
  EXPECT_EQ(wstr_find_char(u"abc", u'x'), -1);
  // Searching for the terminator finds it, at the index equal to the length.
  EXPECT_EQ(wstr_find_char(u"abc", 0), 3);
  EXPECT_EQ(wstr_hash(u"x", 0), 5381u);
  // Each unit multiplies by 33, then xors: 5381 * 33 = 177573, and xor 97 gives 177604. With no
  // units the seed comes back unchanged.
  EXPECT_EQ(wstr_hash(u"a", 1), (5381u * 33) ^ u'a');
  // Unlike wstr_icmp above, this leaves accented letters alone.
  EXPECT_EQ(ch_toupper(u'\u00e9'), u'\u00e9');
  EXPECT_EQ(ch_toupper(u'q'), u'Q');
  wchar buffer[16] = u"ab";
  // The count limits the units taken from the source, not the total length.
  wstr_ncat(buffer, u"cdef", 2);
  EXPECT_EQ(std::u16string(buffer), u"abcd");
}

TEST(WideString, ScanQuoted) {
  wchar* copy = nullptr;
  const wchar* text = u"'it\\'s' rest";
  const wchar* end = wstr_scan_quoted(&copy, text);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(std::u16string(end), u" rest");
  EXPECT_EQ(std::u16string(copy), u"it's");
  std::free(copy);
  EXPECT_EQ(wstr_scan_quoted(nullptr, u"\"open"), nullptr);
  // The last quote is escaped, so the text is still open and the result is null.
  EXPECT_EQ(wstr_scan_quoted(nullptr, u"\"ends in \\"), nullptr);
}

TEST(WideString, ToInt) {
  struct Case {
    const wchar* text;
    code_t rc;
    int32_t value;
    int32_t end;
  } cases[] = {
      {u"  -2147483648", kOk, INT32_MIN, 13}, {u"2147483647", kOk, INT32_MAX, 10},
      {u"2147483648", kErrUnknown, 0, 0},     {u"-2147483649", kErrUnknown, 0, 0},
      {u"+12x", kOk, 12, 3},                  {u"x", kOk, 0, 0},
  };
  for (const Case& c : cases) {
    const wchar* end = nullptr;
    // A marker value: a failed conversion must leave the output untouched. Text without digits
    // succeeds with 0, so the end pointer staying at the start is what tells "x" from "0".
    int32_t v = 77;
    EXPECT_EQ(wstr_to_int(c.text, &end, &v), c.rc) << std::string(c.text, c.text + wstr_len(c.text));
    if (c.rc != kOk) {
      EXPECT_EQ(v, 77);
      continue;
    }
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(end - c.text, c.end);
  }
  EXPECT_EQ(wstr_to_int(nullptr, nullptr, nullptr), kErrUnknown);
}

TEST(WideString, ToDoubleAndIsNumber) {
  const wchar* end = nullptr;
  double v = 0;
  const wchar* t = u"1,5";
  ASSERT_EQ(wstr_to_double(t, &end, &v, 1), kOk);
  EXPECT_EQ(v, 1.5);
  t = u"1.234,5";
  ASSERT_EQ(wstr_to_double(t, &end, &v, 1), kOk);
  // With the comma as decimal sign a point ends the number; it is not skipped as a thousands
  // separator.
  EXPECT_EQ(v, 1);
  EXPECT_EQ(end - t, 1);
  EXPECT_EQ(wstr_to_double(u"abc", &end, &v, 0), 1u);
  struct Case {
    const wchar* text;
    int comma;
    int is;
  } cases[] = {{u" -1.5e3 ", 0, 1}, {u"1.5x", 0, 0}, {u"", 0, 0}, {u"1e2e3", 0, 1}, {u"1,5", 1, 1}, {u"1,5", 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(wstr_is_number(c.text, c.comma), c.is);
}

TEST(WideString, SprintfStaysInsideItsBuffer) {
  wchar small[6];
  // A guard just past the five units passed as the size, which include the terminator: four digits
  // fit, and the cut still returns 0.
  small[5] = u'#';
  ASSERT_EQ(wstr_sprintf(small, 5, "%d", 123456789), 0);
  EXPECT_EQ(std::u16string(small), u"1234");
  EXPECT_EQ(small[5], u'#');
  wchar digits[12];
  EXPECT_EQ(u32_to_wdec(digits, 0), 1u);
  EXPECT_EQ(std::u16string(digits), u"0");
  EXPECT_EQ(u32_to_wdec(digits, 4294967295u), 10u);
  char narrow[24];
  EXPECT_EQ(i64_to_dec(narrow, -42), 3u);
  EXPECT_STREQ(narrow, "-42");
}

TEST(WideString, Utf8KeepsCharactersBeyondTheBmpAsSurrogatePairs) {
  // A hex escape runs on over hex digits, so the letter after \x80 must not be one of a to f.
  Freed w{wstr_from_utf8_dup("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z")};
  EXPECT_EQ(w.str(), u"a\u00e9\u20ac\U0001F600z");
  // Stray continuation bytes and a cut sequence.
  EXPECT_EQ(Freed{wstr_from_utf8_dup("\x80x\xE2\x82")}.str(), u"_x");
  char* back = wstr_to_utf8_dup(u"a\u00e9\u20ac");
  EXPECT_STREQ(back, "a\xC3\xA9\xE2\x82\xAC");
  std::free(back);
}

TEST(WideStringBuilder, AppendsQuotesAndDetaches) {
  wstrbuf b;
  ASSERT_EQ(wstrbuf_init(&b), kOk);
  // Detaching an untouched builder yields an owned empty string, not null, and the builder takes
  // appends again without a new init.
  wchar* empty = wstrbuf_detach(&b);
  EXPECT_EQ(std::u16string(empty), u"");
  std::free(empty);
  ASSERT_EQ(wstrbuf_append_quoted(&b, u"it's", u'\''), kOk);
  ASSERT_EQ(wstrbuf_append_quoted(&b, u"a\"b", u'"'), kOk);
  ASSERT_EQ(wstrbuf_append_int(&b, -7), kOk);
  Freed t{wstrbuf_detach(&b)};
  // A single quote is escaped by doubling it, a double quote by a backslash.
  EXPECT_EQ(t.str(), u"'it''s'\"a\\\"b\"-7");
  wstrbuf_free(&b);
}

TEST(WideStringBuilder, NeverPassesItsSixteenBitCounts) {
  wstrbuf b;
  ASSERT_EQ(wstrbuf_init(&b), kOk);
  // The loop below ends only when an append is refused. At 1000 units each, a 16-bit length has
  // room for at most 65 chunks.
  std::u16string chunk(1000, u'x');
  code_t rc = kOk;
  int appended = 0;
  while ((rc = wstrbuf_append(&b, chunk.c_str())) == kOk) ++appended;
  EXPECT_EQ(rc, kErrMemory);
  EXPECT_GT(appended, 40);
  EXPECT_LE(uint32_t(b.length), uint32_t(b.capacity));
  // Short appends fill up to the last unit and then are refused.
  while ((rc = wstrbuf_append(&b, u"y")) == kOk) {
  }
  EXPECT_EQ(rc, kErrMemory);
  EXPECT_LE(uint32_t(b.length), 0xFFFFu);
  // The refused append left the last accepted unit in place.
  EXPECT_EQ(b.text[b.length - 1], u'y');
  wstrbuf_free(&b);
}

TEST(TextHolders, VstrRoomAndModes) {
  struct Case {
    uint32_t room, mode;
    bool inline_text;
  } cases[] = {{255, kVstrNarrow, true}, {256, kVstrNarrow, false}, {127, kVstrWide, true}, {128, kVstrWide, false}};
  for (const Case& c : cases) {
    vstr v;
    vstr_init(&v);
    ASSERT_EQ(vstr_alloc(&v, c.room, c.mode), kOk);
    void* text = c.mode == kVstrNarrow ? static_cast<void*>(vstr_narrow(&v)) : static_cast<void*>(vstr_wide(&v));
    EXPECT_EQ(text == static_cast<void*>(&v.area), c.inline_text) << c.room;
    vstr_clear(&v);
  }
  vstr v;
  vstr_init(&v);
  ASSERT_EQ(vstr_assign_cstr(&v, "\xC3\xA9t\xC3\xA9", kVstrWide), kOk);
  EXPECT_EQ(std::u16string(vstr_wide(&v)), u"\u00e9t\u00e9");
  // Asking for the form that is not held gives null rather than a conversion.
  EXPECT_EQ(vstr_narrow(&v), nullptr);
  vstr_clear(&v);
  ASSERT_EQ(vstr_assign_wide(&v, u"\u20ac", kVstrNarrow), kOk);
  EXPECT_STREQ(vstr_narrow(&v), "\xE2\x82\xAC");
  vstr_clear(&v);
  rcstr r = rcstr_dup("shared");
  rcstr other = rcstr_share(r);
  // Drops one reference; the text must survive through r until its own release, which also nulls
  // the pointer.
  rcstr_release(&other);
  EXPECT_STREQ(r, "shared");
  rcstr_release(&r);
  EXPECT_EQ(r, nullptr);
  bytebuf bb{};
  ASSERT_EQ(bytebuf_put_cstr(&bb, "ab"), kOk);
  ASSERT_EQ(bytebuf_put(&bb, "cd", 2), kOk);
  ASSERT_EQ(bytebuf_put_byte(&bb, 'e'), kOk);
  // The length is passed because the appended strings bring no terminator: 2 + 2 + 1 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bb.data), bb.length), "abcde");
  bytebuf_free(&bb);
}

}  // namespace
}  // namespace sheet
