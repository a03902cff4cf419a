// Text queries: word characters and separators, link texts, the field around a position in
// nested fields, bookmark name rules and the statistics count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/VString.h"
#include "word/model/IModel.h"
#include "word/model/ModelErrors.h"
#include "word/model/TextQueries.h"

namespace word {
namespace {

// Overwrites the caller's string and returns it, so one VString can serve a row of calls; an
// earlier result does not outlast the next call.
VString* Text(VString* v, const std::u16string& text) {
  v->SetWide(reinterpret_cast<const WCHAR*>(text.data()), static_cast<uint32_t>(text.size()),
             kVStringUtf16LE);
  return v;
}

std::u16string Str(const VString& v) {
  std::u16string out;
  for (uint32_t i = 0; i < v.GetLength(); ++i) out.push_back(static_cast<char16_t>(v.GetCharAt(i)));
  return out;
}

TEST(WordCharacterTest, Ranges) {
  struct Case {
    uint32_t c;
    bool word;
    uint32_t joining;
  };
  // Many rows sit on both sides of a range limit, such as '/' and '0', 'Z' and '[', or 0x241 and
  // 0x242. Look-alikes differ as well: 0x2019 joins words while 0x2018 does not.
  const Case kCases[] = {
      {'\'', true, 1},  {'-', true, 1},    {'.', true, 1},    {'/', false, 0},  {'0', true, 0},
      {'9', true, 0},   {'A', true, 0},    {'Z', true, 0},    {'[', false, 0},  {'_', false, 0},
      {'a', true, 0},   {'z', true, 0},    {0xAD, true, 1},   {0xBF, false, 0}, {0xC0, true, 0},
      {0xD7, false, 0}, {0xF7, false, 0},  {0xFF, true, 0},   {0x241, true, 0}, {0x242, false, 0},
      {0x2BC, true, 1}, {0x1E00, true, 0}, {0x2010, true, 1}, {0x2014, true, 1}, {0x2015, false, 0},
      {0x2019, true, 1}, {0x2018, false, 0}, {0x275C, true, 1}, {' ', false, 0}, {0x10000, false, 0},
  };
  for (const Case& c : kCases) {
    // Starts at a value that no row expects, so a call that leaves the flag unwritten for a
    // non-word character fails too.
    uint32_t joining = 7;
    EXPECT_EQ(IsWordCharacter(c.c, &joining), c.word) << std::hex << c.c;
    EXPECT_EQ(joining, c.joining) << std::hex << c.c;
  }
  struct Sep {
    uint32_t c;
    bool separator;
  };
  // Separators are not simply the characters that fail the word test. The hyphen is a joining word
  // character above and still a separator here, so neither function can be replaced by the
  // negation of the other.
  const Sep kSeparators[] = {{'a', false}, {'Q', false}, {'5', false}, {128, false}, {154, false},
                             {155, true},  {160, true},  {161, false}, {165, false}, {166, true},
                             {39, false},  {31, false},  {0x200C, false}, {0x200D, false},
                             {0x2019, false}, {' ', true}, {'_', true}, {0xE9, true}, {'-', true}};
  for (const Sep& s : kSeparators) EXPECT_EQ(IsWordSeparator(s.c), s.separator) << s.c;
}

// The result is 1 for a text that cannot be used. An empty text passes, a carriage return does
// not, and the length limit lies between 510 and 511 characters.
TEST(LinkTextTest, Suitability) {
  VString v;
  EXPECT_EQ(IsUnsuitableLinkText(*Text(&v, u"")), 0u);
  EXPECT_EQ(IsUnsuitableLinkText(*Text(&v, u"see here")), 0u);
  EXPECT_EQ(IsUnsuitableLinkText(*Text(&v, u"line\rbreak")), 1u);
  EXPECT_EQ(IsUnsuitableLinkText(*Text(&v, std::u16string(510, u'x'))), 0u);
  EXPECT_EQ(IsUnsuitableLinkText(*Text(&v, std::u16string(511, u'x'))), 1u);
}

struct Mark {
  uint32_t position;
  uint8_t mark, extra;
};

// An in-memory list of field marks, to be filled in ascending order of position. GetMark() does
// not check the index, so the code under test has to stay below GetMarkCount().
struct Marks : IFieldMarks {
  std::vector<Mark> marks;
  // Any other value makes each GetMark() call fail with it, while the count is still reported.
  QRESULT fail_at = kOk;
  uint32_t GetMarkCount() override { return static_cast<uint32_t>(marks.size()); }
  QRESULT GetMark(uint32_t index, uint32_t* position, uint8_t element[2]) override {
    if (fail_at != kOk) return fail_at;
    *position = marks[index].position;
    element[0] = marks[index].mark | 0x80;  // the upper bits are not the mark
    element[1] = marks[index].extra;
    return kOk;
  }
};

TEST(FindFieldAtTest, NestedFields) {
  // 10 HYPERLINK { 12 PAGEREF | 15 | 17 end(nested) } | 20 | 25 end; 30 TOC 32 end (no separator);
  // 40 field | 41 ; 43 { 44 | 45 | 46 end(nested) } 48 end.
  Marks m;
  // In each row the second number is 19 for a begin, 20 for a separator and 21 for an end. The
  // third is the field type on a begin mark; on the end marks it is 64 for the nested fields and 0
  // for the others.
  m.marks = {{10, 19, 88}, {12, 19, 37}, {15, 20, 0},  {17, 21, 64}, {20, 20, 0}, {25, 21, 0},
             {30, 19, 13}, {32, 21, 0},  {40, 19, 3},  {41, 20, 0},  {44, 19, 37}, {45, 20, 0},
             {46, 21, 64}, {48, 21, 0}};
  struct Case {
    uint32_t position;
    DFieldExtent expected;
  };
  const DFieldExtent none{kNone, kNone, kNone, kNone, 0};
  const DFieldExtent outer{88, 10, 20, 25, 0};
  // The last member is 1 because the end mark at 17 carries 64.
  const DFieldExtent inner{37, 12, 15, 17, 1};
  const DFieldExtent toc{13, 30, kNone, 32, 0};
  const DFieldExtent last{3, 40, 41, 48, 0};
  const DFieldExtent last_inner{37, 44, 45, 46, 1};
  // A field includes its own begin and end marks: 10 and 25 belong to the outer field, 9 and 26 to
  // none. Inside the inner field the innermost one wins, and from 18, just after its end at 17,
  // the answer is the outer field again.
  const Case kCases[] = {
      {0, none},        {9, none},         {10, outer},      {11, outer},  {12, inner},
      {13, inner},      {15, inner},       {17, inner},      {18, outer},  {20, outer},
      {22, outer},      {25, outer},       {26, none},       {29, none},   {30, toc},
      {31, toc},        {32, toc},         {33, none},       {40, last},   {42, last},
      {44, last_inner}, {45, last_inner},  {47, last},       {48, last},   {49, none},
  };
  for (const Case& c : kCases) {
    // Filled with wrong values so that a member the search forgets to set shows up, above all for
    // positions outside any field.
    DFieldExtent got{1, 2, 3, 4, 5};
    ASSERT_EQ(FindFieldAt(&m, c.position, &got), kOk);
    EXPECT_EQ(got.type, c.expected.type) << c.position;
    EXPECT_EQ(got.begin, c.expected.begin) << c.position;
    EXPECT_EQ(got.separator, c.expected.separator) << c.position;
    EXPECT_EQ(got.end, c.expected.end) << c.position;
    EXPECT_EQ(got.nested_end, c.expected.nested_end) << c.position;
  }
  // A field without an end is no field; an error unsets everything.
  Marks open;
  // Position 6 lies behind a begin and a separator, but the list runs out before an end mark
  // appears.
  open.marks = {{5, 19, 88}, {6, 20, 0}};
  DFieldExtent got{};
  ASSERT_EQ(FindFieldAt(&open, 6, &got), kOk);
  EXPECT_EQ(got.begin, kNone);
  m.fail_at = modelErrBadData;
  EXPECT_EQ(FindFieldAt(&m, 11, &got), modelErrBadData);
  EXPECT_EQ(got.begin, kNone);
  EXPECT_EQ(got.end, kNone);
  Marks empty;
  ASSERT_EQ(FindFieldAt(&empty, 3, &got), kOk);
  EXPECT_EQ(got.type, kNone);
}

TEST(BookmarkNameTest, Rules) {
  struct Case {
    std::u16string name;
    uint32_t valid;
    std::u16string made;
  };
  const std::u16string forty(40, u'b');
  // Each row gives a name, whether it is valid as it stands, and what the repair makes of it. A
  // leading digit is replaced and not prefixed, so "1x" becomes "ax"; other refused characters
  // become underscores; an empty name becomes "a"; anything past 40 characters is cut off.
  const Case kCases[] = {
      {u"Chapter1", 1, u"Chapter1"},
      {u"\u00e9t\u00e9", 1, u"\u00e9t\u00e9"},
      {u"1x", 0, u"ax"},
      {u"1 x", 0, u"a_x"},
      {u"a-b", 0, u"a_b"},       // a joining character
      {u"a_b", 0, u"a_b"},       // the underscore is no word character
      {u"it\u2019s", 0, u"it_s"},
      {u"", 0, u"a"},
      {forty, 1, forty},
      {forty + u"c", 0, forty},
      {std::u16string(50, u'q'), 0, std::u16string(40, u'q')},
      {u"9", 0, u"a"},
      {u"x9", 1, u"x9"},
  };
  for (const Case& c : kCases) {
    VString name;
    uint32_t valid = 7, exists = 7;
    // There is no model to search for the name, so the exists flag must come back as 0 and not
    // keep its starting 7.
    ASSERT_EQ(CheckBookmarkName(nullptr, *Text(&name, c.name), &valid, &exists), kOk);
    EXPECT_EQ(valid, c.valid) << std::string(c.name.begin(), c.name.end());
    EXPECT_EQ(exists, 0u);
    // The repair works in place, so the check has to come before it to see the original name.
    ASSERT_EQ(MakeValidBookmarkName(nullptr, &name), kOk);
    EXPECT_EQ(Str(name), c.made);
    // The underscore the repair puts in is itself refused by the check.
    ASSERT_EQ(CheckBookmarkName(nullptr, name, &valid, nullptr), kOk);
    // "1x" is repaired to "ax" and then passes, while "1 x" becomes "a_x" and still fails.
    EXPECT_EQ(valid, c.made.find(u'_') == std::u16string::npos ? 1u : 0u);
  }
  VString narrow;
  // The repair accepts an 8-bit string as well: the '2' turns into 'a' and the space into an
  // underscore.
  ASSERT_EQ(narrow.SetNarrow("2nd go", kVStringNotSet, kVStringWindows1252), kOk);
  ASSERT_EQ(MakeValidBookmarkName(nullptr, &narrow), kOk);
  EXPECT_EQ(Str(narrow), u"and_go");
  EXPECT_EQ(MakeValidBookmarkName(nullptr, nullptr), 0x07370004);
}

struct Statistics {
  uint32_t words, characters, with_spaces, paragraphs;
};

// The list number is added to every paragraph, before its characters, even when its length is 0.
// By default nothing follows the number. The counter writes straight into counts, so the totals
// can be read after the last character without a closing call.
Statistics Count(const std::vector<std::vector<uint32_t>>& paragraphs, uint32_t list_length = 0,
                 uint32_t follow = 2) {
  DDocumentStatistics counts{};
  DStatisticsCounter counter(&counts);
  for (const std::vector<uint32_t>& kinds : paragraphs) {
    counter.BeginParagraph();
    counter.AddListNumber(list_length, follow);
    for (uint32_t kind : kinds) counter.AddCharacter(kind);
  }
  return {counts.words, counts.characters, counts.characters_with_spaces, counts.paragraphs};
}

TEST(StatisticsTest, Counts) {
  struct Case {
    std::vector<std::vector<uint32_t>> paragraphs;
    uint32_t list_length, follow;
    Statistics expected;
  };
  // The numbers in the inner lists are character kinds: 1 is a letter, 2 a space and 3 a paragraph
  // mark. In the row with dashes, five letters and two dashes make 7 characters, and two kinds
  // counted as spaces raise that to 9. A list number of length 2 before one letter gives 2 words
  // and 3 characters, or 4 with spaces if a separator follows. The last row has characters but no
  // letter and no paragraph mark, so it counts neither a word nor a paragraph.
  const Case kCases[] = {
      // "ab cd" and a paragraph mark.
      {{{1, 1, 2, 1, 1, 3}}, 0, 2, {2, 4, 5, 1}},
      // An empty paragraph counts no paragraph.
      {{{3}}, 0, 2, {0, 0, 0, 0}},
      {{{1, 3}, {3}, {1, 1, 3}}, 0, 2, {2, 3, 3, 2}},
      // Dashes split words and count as characters; a tab and a line break as spaces.
      {{{1, 12, 1, 6, 1, 4, 1, 13, 1, 3}}, 0, 2, {5, 7, 9, 1}},
      // Non-breaking hyphens join; other kinds count nothing and keep the word going.
      {{{1, 11, 1, 15, 1, 21, 3}}, 0, 2, {1, 4, 4, 1}},
      // Cell marks and breaks end paragraphs that hold text.
      {{{1, 5, 1, 8, 9}}, 0, 2, {2, 2, 2, 3}},
      // A list number: a word, its characters, and its separator when one follows.
      {{{1, 3}}, 2, 0, {2, 3, 4, 1}},
      {{{1, 3}}, 2, 1, {2, 3, 4, 1}},
      {{{1, 3}}, 2, 2, {2, 3, 3, 1}},
      {{{14, 7, 18, 19}}, 0, 2, {0, 2, 4, 0}},
  };
  for (const Case& c : kCases) {
    const Statistics s = Count(c.paragraphs, c.list_length, c.follow);
    EXPECT_EQ(s.words, c.expected.words);
    EXPECT_EQ(s.characters, c.expected.characters);
    EXPECT_EQ(s.with_spaces, c.expected.with_spaces);
    EXPECT_EQ(s.paragraphs, c.expected.paragraphs);
  }
}

}  // namespace
}  // namespace word
