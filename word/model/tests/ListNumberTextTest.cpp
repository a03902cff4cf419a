// The list number text of a paragraph on the scripted model: level texts with placeholders, the
// current number of every level counted in the level cache, restarts, paragraphs not counted,
// other lists, bullets of symbol fonts and huge start values.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "word/model/DLvc.h"
#include "word/model/ListNumbers.h"
#include "word/model/tests/ModelFixture.h"

namespace word {
namespace testsupport {
namespace {

// Checks the number text that DWordModelBase computes when paragraph levels and list tables come
// from scripts. A test fills paragraph_lists and lists, calls Load, and then asks for numbers by
// paragraph. The overrides of ListModel answer the base's questions from those two members: which
// list and level a paragraph has, what the level's text is, and where its counting starts and
// restarts. In a level text a unit with a small value such as 0, 1 or 2 is a placeholder for the
// current number of that level, and the other units are shown as text.
struct ScriptedLevel {
  std::u16string text;
  uint32_t start = 1;
  uint8_t format = kNumberDecimal;
  uint8_t alignment = 0;
  uint8_t follow = 0;
  int32_t restart = -1;  // the restart limit; -1: the level itself
};

// Paragraph list and level come from the level-cache script; the list tables from levels.
class ListModel : public ScriptedWordModel {
 public:
  std::map<uint32_t, std::map<uint32_t, ScriptedLevel>> lists;  // list index -> level -> level

  QRESULT GetListNumberText(uint32_t story, uint32_t position, VString* text, uint32_t* alignment,
                            uint32_t* follow) override {
    // Naming DWordModelBase skips any version in ScriptedWordModel, so the tests run the base's
    // own computation.
    return DWordModelBase::GetListNumberText(story, position, text, alignment, follow);
  }
  QRESULT GetParagraphProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                 PapRecord* properties) override {
    QRESULT result = ScriptedWordModel::GetParagraphProperties(position, start, end, properties);
    uint32_t index = 0;
    // paragraph_lists is indexed by paragraph while position counts characters, so the level cache
    // has to translate one into the other.
    if (result == kOk) result = GetLevelCache()->FindIndex(position, &index);
    // When no properties are asked for, or the paragraph lies past the end of the script, the
    // answer of ScriptedWordModel stands unchanged.
    if (result != kOk || properties == nullptr || index >= paragraph_lists.size()) return result;
    const DLvcElement& e = paragraph_lists[index];
    // The list index takes two bytes, low byte first: 0x0102 is stored as 02, 01.
    properties->bytes[kPapListIndex] = static_cast<uint8_t>(e.list_value);
    properties->bytes[kPapListIndex + 1] = static_cast<uint8_t>(e.list_value >> 8);
    properties->bytes[kPapListLevel] = static_cast<uint8_t>(e.flags >> 4);
    return kOk;
  }
  QRESULT GetListLevelText(uint32_t list, uint32_t level, DListLevelProperties* properties,
                           char16_t** text, uint32_t* length, uint8_t*) override {
    const ScriptedLevel* l = Find(list, level);
    if (l == nullptr) return modelErrNotInTable;
    std::memset(properties, 0, sizeof(*properties));
    std::memcpy(properties->bytes, &l->start, 4);
    properties->bytes[4] = l->format;
    properties->bytes[5] = static_cast<uint8_t>(0x10 | l->alignment);
    properties->bytes[kListLevelFollowOffset] = l->follow;
    // A restart of -1 becomes 0xFF in this byte.
    properties->bytes[26] = static_cast<uint8_t>(l->restart);
    *text = new char16_t[l->text.size() + 1];
    // The copy goes by length because the text may begin with unit 0, the placeholder of level 0;
    // a copy that stopped at a zero would come out empty.
    std::memcpy(*text, l->text.data(), l->text.size() * 2);
    *length = static_cast<uint32_t>(l->text.size());
    return kOk;
  }
  QRESULT GetListLevelEntry(uint32_t list, uint32_t level, DListLevelEntry* entry) override {
    const ScriptedLevel* l = Find(list, level);
    if (l == nullptr) return modelErrNotInTable;
    *entry = DListLevelEntry{l->start, l->format, l->alignment, 0,
                             static_cast<uint8_t>(l->restart)};
    return kOk;
  }
  uint32_t GetLevelRestartLimit(uint32_t level, const DListLevelEntry& entry) override {
    // 0xFF is the stored form of -1 and gives the level itself, so level 1 has limit 1 by default.
    // A scripted 0 is returned as 0.
    return entry.extra == 0xFF ? level : entry.extra;
  }

 private:
  // Searches with find, so asking for an unscripted list or level adds no entry; the null is
  // turned into modelErrNotInTable by both callers.
  const ScriptedLevel* Find(uint32_t list, uint32_t level) const {
    auto l = lists.find(list);
    if (l == lists.end()) return nullptr;
    auto v = l->second.find(level);
    return v == l->second.end() ? nullptr : &v->second;
  }
};

// The level goes into the upper four bits beside the flags: Para(1, 2, 7) has flags 0x20, from
// which GetParagraphProperties takes level 2 again.
DLvcElement Para(uint16_t list, uint32_t level, uint32_t id, uint8_t flags = 0) {
  return DLvcElement{0, static_cast<uint8_t>(level << 4 | flags), list, id};
}
DLvcElement Plain() { return DLvcElement{0, 0, 0, 0}; }

// Placeholder texts: "0." and "0.1)".
std::u16string Text(std::initializer_list<char16_t> units) { return std::u16string(units); }

struct ListFixture {
  explicit ListFixture(uint32_t paragraphs) : f(std::u16string(MakeText(paragraphs))) {}
  static std::u16string MakeText(uint32_t paragraphs) {
    std::u16string text;
    // Each paragraph is exactly two units long, so paragraph p starts at 2 * p; NumberOf relies on
    // this.
    for (uint32_t i = 0; i < paragraphs; ++i) text += u"p\r";
    return text;
  }
  void Load() {
    ASSERT_EQ(kOk, model.Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0));
  }
  std::u16string NumberOf(uint32_t paragraph, uint32_t* alignment = nullptr,
                          uint32_t* follow = nullptr) {
    VString text;
    EXPECT_EQ(kOk, model.GetListNumberText(kStoryMain, 2 * paragraph, &text, alignment, follow));
    text.ConvertTo(kVStringUtf16LE);
    return std::u16string(text.GetWide(), text.GetLength());
  }
  ModelFixture f;
  ListModel model;
};

TEST(ListNumberText, OutlineNumbersOfTwoLevels) {
  ListFixture t(8);
  t.model.paragraph_lists = {Plain(),         Para(1, 0, 7), Para(1, 1, 7), Para(1, 1, 7),
                             Para(1, 0, 7),   Para(1, 1, 7), Para(1, 2, 7), Plain()};
  t.model.lists[1][0] = {Text({0, u'.'}), 1, kNumberDecimal, 0, 0};
  t.model.lists[1][1] = {Text({0, u'.', 1, u')'}), 1, kNumberLowerLetter, 0, 1};
  t.model.lists[1][2] = {Text({0, u'.', 1, u'.', 2}), 3, kNumberLowerRoman, 2, 2};
  t.Load();
  // Paragraph 6 joins three levels: paragraph 4 is the second on level 0, which gives 2; level 1
  // restarted after it and stands at a; level 2 starts at 3, written iii.
  const char16_t* kExpected[] = {u"", u"1.", u"1.a)", u"1.b)", u"2.", u"2.a)", u"2.a.iii", u""};
  for (uint32_t p = 0; p < 8; ++p) EXPECT_EQ(t.NumberOf(p), kExpected[p]) << "paragraph " << p;
  uint32_t alignment = 9, follow = 9;
  t.NumberOf(6, &alignment, &follow);
  EXPECT_EQ(alignment, 2u);
  EXPECT_EQ(follow, 2u);
}

TEST(ListNumberText, RestartsSkipsAndOtherLists) {
  ListFixture t(7);
  t.model.paragraph_lists = {
      Para(1, 0, 7),
      Para(2, 0, 9),                 // another list: not counted
      Para(1, 0, 7, kLvcFormat4),    // not counted: shows the number before it
      Para(1, 0, 7),
      Para(1, 0, 7, kLvcListStart),  // numbering restarts here
      Para(1, 0, 7),
      Para(3, 0, 7),  // another override of the list: counted on from list 1's start
  };
  t.model.lists[1][0] = {Text({0, u'.'}), 1, kNumberUpperRoman, 0, 0};
  t.model.lists[2][0] = {Text({u'(', 0, u')'}), 5, kNumberDecimal, 0, 0};
  t.model.lists[3][0] = {Text({0, u':'}), 10, kNumberDecimal, 0, 0};
  t.Load();
  const char16_t* kExpected[] = {u"I.", u"(5)", u"I.", u"II.", u"I.", u"II.", u"3:"};
  for (uint32_t p = 0; p < 7; ++p) EXPECT_EQ(t.NumberOf(p), kExpected[p]) << "paragraph " << p;
}

TEST(ListNumberText, LevelNeverRestartedCountsOnAcrossShallowerParagraphs) {
  ListFixture t(4);
  t.model.paragraph_lists = {Para(1, 1, 7), Para(1, 0, 7), Para(1, 1, 7), Para(1, 1, 7)};
  t.model.lists[1][0] = {Text({0}), 1, kNumberDecimal, 0, 0};
  // The last 0 is the restart limit. With it the level 0 paragraph in between does not reset level
  // 1, so paragraphs 2 and 3 show 2 and 3; with the default limit paragraph 2 would show 1 again.
  t.model.lists[1][1] = {Text({1}), 1, kNumberDecimal, 0, 0, 0};
  t.Load();
  EXPECT_EQ(t.NumberOf(0), u"1");
  EXPECT_EQ(t.NumberOf(2), u"2");
  EXPECT_EQ(t.NumberOf(3), u"3");
}

TEST(ListNumberText, SymbolBulletsAndHugeStartValues) {
  ListFixture t(3);
  t.model.paragraph_lists = {Para(1, 0, 7), Para(2, 0, 8), Para(2, 0, 8)};
  // A bullet has no number to count. Its symbol font unit 0xF0B7 comes out as 0xB7, without the
  // high byte, while the plain x stays as it is.
  t.model.lists[1][0] = {Text({0xF0B7, u'x'}), 1, kNumberBullet, 0, 9};
  t.model.lists[2][0] = {Text({0, u'.'}), 4294967295u, kNumberUpperLetter, 0, 0};
  t.Load();
  EXPECT_EQ(t.NumberOf(0), (std::u16string{0xB7, u'x'}));
  // 2^32 - 1 in letters would be 165 million letters: written in digits; the next wraps to 0.
  EXPECT_EQ(t.NumberOf(1), u"4294967295.");
  EXPECT_EQ(t.NumberOf(2), u"A.");
}

TEST(ListNumberText, HookErrorsComeBack) {
  ListFixture t(1);
  t.model.paragraph_lists = {Para(4, 0, 7)};  // a list the tables do not hold
  t.Load();
  VString text;
  EXPECT_EQ(modelErrNotInTable, t.model.GetListNumberText(kStoryMain, 0, &text, nullptr, nullptr));
  // This paragraph's list is still missing, yet the error is a different one, so the null text is
  // refused before the list tables are consulted.
  EXPECT_EQ(generalErrInvalidParameter,
            t.model.GetListNumberText(kStoryMain, 0, nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace testsupport
}  // namespace word
