// Autonumber bullet text: every scheme, the roman and alphabetic edges, unknown schemes,
// number 0, appending to a UTF-16 string, and numbers too large to spell.
#include <gtest/gtest.h>

#include <string>

#include "common/VString.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/BulletAutoNumber.h"

namespace slides {
namespace {

// The buffer is one unit longer than the text to leave room for a terminator; the resize drops it
// again so that comparisons see the characters alone.
std::u16string Wide(const VString& text) {
  std::u16string out(text.GetLength() + 1, u'\0');
  EXPECT_EQ(text.GetWideCopy(out.data(), static_cast<uint32_t>(out.size())), kOk);
  out.resize(text.GetLength());
  return out;
}

TEST(BulletAutoNumber, SchemesAndEdges) {
  // Letters repeat instead of counting in base 26: number n gives (n - 1) / 26 + 1 copies of
  // letter (n - 1) % 26, so 28 gives two of "b" and 53 three of "a". Number 0 gives "a" in
  // letters, nothing but the suffix in roman and "0" in digits. Schemes outside 0 to 15 come out
  // like scheme 3.
  struct Case {
    int32_t scheme;
    uint32_t number;
    const char16_t* expected;
  } cases[] = {
      {0, 1, u"a."},       {1, 1, u"A."},      {2, 1, u"1)"},        {3, 1, u"1."},
      {4, 1, u"(i)"},      {5, 1, u"i)"},      {6, 1, u"i."},        {7, 1, u"I."},
      {8, 1, u"(a)"},      {9, 1, u"a)"},      {10, 1, u"(A)"},      {11, 1, u"A)"},
      {12, 1, u"(1)"},     {13, 1, u"1"},      {14, 1, u"(I)"},      {15, 1, u"I)"},
      {3, 10, u"10."},     {13, 7, u"7"},      {12, 3, u"(3)"},      {7, 1994, u"MCMXCIV."},
      {6, 4, u"iv."},      {14, 49, u"(XLIX)"}, {7, 4000, u"MMMM."},
      {6, 3888, u"mmmdccclxxxviii."},
      {0, 26, u"z."},      {0, 27, u"aa."},    {0, 28, u"bb."},      {0, 52, u"zz."},
      {0, 53, u"aaa."},    {11, 26, u"Z)"},    {16, 5, u"5."},       {-1, 5, u"5."},
      {200, 5, u"5."},     {3, 0, u"0."},      {7, 0, u"."},         {0, 0, u"a."},
      {3, 4294967295u, u"4294967295."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scheme " << c.scheme << " number " << c.number);
    VString text;
    ASSERT_EQ(text.SetWideZ(u"\u2022", kVStringUtf16LE), kOk);  // appended after what is there
    ASSERT_EQ(FormatAutoNumber(c.number, c.scheme, &text), kOk);
    EXPECT_EQ(Wide(text), std::u16string(u"\u2022") + c.expected);
  }
}

TEST(BulletAutoNumber, NumbersTooLargeToSpellLeaveTheOutputAsItWas) {
  struct Case {
    int32_t scheme;
    uint32_t number;
  } cases[] = {{0, 4294967295u}, {11, 26u * 257}, {7, 4294967295u}, {4, 1000u * 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scheme " << c.scheme << " number " << c.number);
    VString text;
    ASSERT_EQ(text.SetWideZ(u"x", kVStringUtf16LE), kOk);
    EXPECT_EQ(FormatAutoNumber(c.number, c.scheme, &text), lndmErrBufferTooSmall);
    // The failed call must not leave part of a number behind the text that was there.
    EXPECT_EQ(Wide(text), u"x");
  }
  VString longest;
  ASSERT_EQ(FormatAlphabetic(26u * 256, false, &longest), kOk);  // 256 letters still spelt
  EXPECT_EQ(longest.GetLength(), 256u);
  // Number and scheme are valid here, so the null output alone causes the error.
  EXPECT_EQ(FormatAutoNumber(1, 3, nullptr), lndmErrNULLPointer);
}

}  // namespace
}  // namespace slides
