// The numbering part: the list index in id order, levels with overrides, restarts, level texts
// (placeholders, symbol characters, bad bytes), style links that loop, the level cache, new
// lists written (also into an empty part) and undone; every corpus list's levels against
// Python's XML reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/Utilities.h"
#include "word/docx/DXmlListFormat.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/PartFixture.h"

namespace word {
namespace {

using testsupport::PartStore;

const char kHead[] = "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";

std::string Level(int ilvl, const std::string& body) {
  return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\">" + body + "</w:lvl>";
}

std::string Abstract(int id, const std::string& body) {
  return "<w:abstractNum w:abstractNumId=\"" + std::to_string(id) + "\">" + body + "</w:abstractNum>";
}

// The body goes after w:abstractNumId, where the schema puts a list's w:lvlOverride elements.
std::string Num(int id, int abstract, const std::string& body = "") {
  return "<w:num w:numId=\"" + std::to_string(id) + "\"><w:abstractNumId w:val=\"" + std::to_string(abstract) + "\"/>" +
         body + "</w:num>";
}

// A numbering part opened over the given XML. The constructor keeps the result of Open without
// asserting it, so a test can expect a failure. A styles part passed in must outlive this object.
struct Numbering {
  explicit Numbering(const std::string& part, DXmlStylesPart* styles = nullptr) : store(part, "numbering") {
    result = numbers.Open(&store.session->context, styles, nullptr);
    // Registers the part with the session, which the undo tests need for the list index to follow
    // the bytes.
    store.session->SetObjects({&numbers});
  }
  // The session holds a pointer to numbers, so the list of objects is emptied before the members
  // are destroyed.
  ~Numbering() {
    numbers.CloseStorage(1);
    store.session->SetObjects({});
  }
  // The string is built with its length because a placeholder for the first level is the unit 0,
  // which would end a null-terminated text.
  std::u16string Text(uint32_t id, uint32_t level) {
    const char16_t* text = nullptr;
    uint16_t length = 0;
    EXPECT_EQ(numbers.GetLevelInfo(id, level, &text, &length, nullptr, nullptr), kOk);
    return text != nullptr ? std::u16string(text, length) : u"";
  }
  uint32_t Start(uint32_t id, uint32_t level, uint8_t* override_flag = nullptr) {
    // Zeroed first, so a value that the call does not fill in reads as 0.
    uint8_t block[28] = {};
    EXPECT_EQ(numbers.GetLevelInfo(id, level, nullptr, nullptr, block, override_flag), kOk);
    return ReadLE32(block + kLevelStart);
  }
  uint8_t Byte(uint32_t id, uint32_t level, uint32_t offset) {
    uint8_t block[28] = {};
    EXPECT_EQ(numbers.GetLevelInfo(id, level, nullptr, nullptr, block, nullptr), kOk);
    return block[offset];
  }
  // Declared before numbers, so the store is made first and destroyed last; the part is opened
  // over its session.
  PartStore store;
  DXmlNumbersPart numbers;
  QRESULT result;
};

// The lists are written as 9, 2, 5 and indexed as 2, 5, 9. List 5 names abstract 7, which is not
// defined.
TEST(NumberingPartTest, ListsAreIndexedInIdOrderAndMissingAbstractsFail) {
  Numbering n(std::string(kHead) + Abstract(3, Level(0, "<w:start w:val=\"2\"/>")) + Num(9, 3) + Num(2, 3) + Num(5, 7) +
              "</w:numbering>");
  ASSERT_EQ(n.result, kOk);
  ASSERT_EQ(n.numbers.GetListCount(), 3u);
  EXPECT_EQ(n.numbers.GetEntry(0)->numbering_id, 2u);
  EXPECT_EQ(n.numbers.GetEntry(1)->numbering_id, 5u);
  EXPECT_EQ(n.numbers.GetEntry(2)->numbering_id, 9u);
  // A list with an undefined abstract stays in the index with offset 0. GetAbstractNumId still
  // gives its 7, while GetLevelInfo fails.
  EXPECT_EQ(n.numbers.GetEntry(1)->abstract_offset, 0u);
  // Abstract 7 does not count here, as it is referred to but not defined.
  EXPECT_EQ(n.numbers.GetHighestAbstractId(), 3u);
  EXPECT_EQ(n.numbers.GetHighestNumberingId(), 9u);
  uint32_t id = 0;
  ASSERT_EQ(n.numbers.GetAbstractNumId(5, &id), kOk);
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(n.numbers.GetAbstractNumId(4, &id), docxErrNoSuchList);
  EXPECT_EQ(n.numbers.GetLevelInfo(5, 0, nullptr, nullptr, nullptr, nullptr), docxErrNoSuchList);
  EXPECT_EQ(n.numbers.GetLevelInfo(1, 0, nullptr, nullptr, nullptr, nullptr), docxErrNoSuchList);
  EXPECT_EQ(n.Start(9, 0), 2u);
  // The two failed lookups above left nothing in the cache; just list 9, level 0 is held.
  EXPECT_EQ(n.numbers.GetCachedCount(), 1u);
}

TEST(NumberingPartTest, LevelsOverridesAndRestarts) {
  std::string levels = Level(0, "<w:start w:val=\"1\"/><w:numFmt w:val=\"lowerRoman\"/><w:lvlText w:val=\"%1.\"/>"
                                "<w:lvlJc w:val=\"right\"/><w:suff w:val=\"space\"/><w:pPr><w:ind w:left=\"720\"/></w:pPr>"
                                "<w:rPr><w:b/></w:rPr>") +
                       Level(1, "<w:start w:val=\"3\"/><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"&#xF0B7;\"/>"
                                "<w:lvlRestart w:val=\"5\"/>") +
                       Level(2, "<w:numFmt w:val=\"decimalZero\"/><w:lvlText w:val=\"%1.%2.%3\"/><w:lvlRestart w:val=\"0\"/>");
  // Both ways to override a start at once: w:startOverride gives 5, and the replacing level has
  // its own w:start of 9.
  std::string overrides = "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"5\"/>" +
                          Level(0, "<w:start w:val=\"9\"/><w:numFmt w:val=\"upperLetter\"/><w:lvlText w:val=\"(%1)\"/>") +
                          "</w:lvlOverride>";
  Numbering n(std::string(kHead) + Abstract(0, levels) + Num(1, 0) + Num(2, 0, overrides) + "</w:numbering>");
  ASSERT_EQ(n.result, kOk);
  uint8_t flag = 9;
  // "%1." is kept as the level's index from zero and the full stop. The initializer list keeps the
  // leading 0, which a literal would lose.
  EXPECT_EQ(n.Text(1, 0), (std::u16string{0, u'.'}));
  EXPECT_EQ(n.Byte(1, 0, kLevelFormat), 2u);
  EXPECT_EQ(n.Byte(1, 0, kLevelAlignment), 2u);
  EXPECT_EQ(n.Byte(1, 0, kLevelSuffix), 1u);
  EXPECT_EQ(n.Start(1, 0, &flag), 1u);
  EXPECT_EQ(flag, 0u);
  // The text is U+F0B7, so 0xB7 remains.
  EXPECT_EQ(n.Text(1, 1), u"\u00B7");  // a symbol-font character keeps its low byte
  EXPECT_EQ(n.Byte(1, 1, kLevelFormat), 23u);
  // Level 1 asks for 5 and reads as 1, its own index. Level 2 below asks for 0 and keeps it.
  EXPECT_EQ(n.Byte(1, 1, kLevelRestart), 1u) << "a restart past the level is ignored";
  EXPECT_EQ(n.Byte(1, 2, kLevelRestart), 0u);
  // decimalZero is stored under the same number as decimal.
  EXPECT_EQ(n.Byte(1, 2, kLevelFormat), 0u);
  EXPECT_EQ(n.Text(1, 2), (std::u16string{0, u'.', 1, u'.', 2}));
  // The override's start wins over its own level's; its level replaces the rest.
  EXPECT_EQ(n.Start(2, 0, &flag), 5u);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(n.Byte(2, 0, kLevelFormat), 3u);
  EXPECT_EQ(n.Text(2, 0), (std::u16string{u'(', 0, u')'}));
  // List 2 overrides level 0 alone. Level 1 comes from the abstract with its start of 3, and the
  // flag goes back to 0.
  EXPECT_EQ(n.Start(2, 1, &flag), 3u);
  EXPECT_EQ(flag, 0u);
  PapRecord pap = {};
  ASSERT_EQ(n.numbers.ApplyLevelParagraphProperties(1, 0, &pap), kOk);
  // The record starts zeroed, so the 720 can only come from the level's w:ind.
  EXPECT_EQ(ReadLE32(pap.bytes + kPapLeftIndent), 720u);
  ChpRecord chp = {};
  ASSERT_EQ(n.numbers.ApplyLevelRunProperties(1, 0, &chp), kOk);
  // w:b sets the lowest bit of the flags, and no other bit is set.
  EXPECT_EQ(ReadLE16(chp.bytes + kChpFlags), 1u);
}

// A level of format "custom" (a format text of its own, which Word writes inside markup
// compatibility with a decimal fallback, or alone) is numbered in decimal; the list is read.
TEST(NumberingPartTest, CustomFormatsAreNumberedInDecimal) {
  const std::string custom = "<w:numFmt w:val=\"custom\" w:format=\"\u03B1, \u03B2, \u03B3, ...\"/>";
  const std::string compatible =
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Choice Requires=\"w14\">" + custom + "</mc:Choice><mc:Fallback><w:numFmt w:val=\"decimal\"/>"
      "</mc:Fallback></mc:AlternateContent>";
  // The same assertions must hold for the bare element and for the one wrapped in
  // mc:AlternateContent.
  for (const std::string& format : {custom, compatible}) {
    SCOPED_TRACE(format);
    Numbering n(std::string(kHead) +
                Abstract(0, Level(0, "<w:start w:val=\"1\"/>" + format + "<w:lvlText w:val=\"%1.\"/>") +
                                Level(1, "<w:start w:val=\"4\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%2)\"/>")) +
                Num(1, 0) + "</w:numbering>");
    ASSERT_EQ(n.result, kOk);
    ASSERT_EQ(n.numbers.GetListCount(), 1u);
    EXPECT_EQ(n.Byte(1, 0, kLevelFormat), 0u);  // decimal
    EXPECT_EQ(n.Text(1, 0), (std::u16string{0, u'.'}));
    EXPECT_EQ(n.Start(1, 0), 1u);
    // Level 1 follows the custom format in the XML, so this shows that reading goes on correctly
    // after it.
    EXPECT_EQ(n.Byte(1, 1, kLevelFormat), 4u);
    EXPECT_EQ(n.Start(1, 1), 4u);
  }
  // In a list's override of a level, after a list without overrides of the same levels.
  Numbering n(std::string(kHead) + Abstract(0, Level(0, "<w:start w:val=\"1\"/><w:lvlText w:val=\"%1)\"/>")) +
              Num(1, 0) +
              Num(2, 0, "<w:lvlOverride w:ilvl=\"0\">" + Level(0, "<w:start w:val=\"1\"/>" + custom + "<w:lvlText w:val=\"%1.\"/>") +
                            "</w:lvlOverride>") +
              "</w:numbering>");
  ASSERT_EQ(n.result, kOk);
  // List 2 takes its level from the override and list 1 from the abstract. Their texts differ in
  // the last character, "." against ")", so a mix-up of the two would show.
  EXPECT_EQ(n.Byte(2, 0, kLevelFormat), 0u);
  EXPECT_EQ(n.Text(2, 0), (std::u16string{0, u'.'}));
  EXPECT_EQ(n.Text(1, 0), (std::u16string{0, u')'}));
}

TEST(NumberingPartTest, LevelTextsWithBadBytesKeepWhatWasDecoded) {
  struct Case {
    std::string text;
    std::u16string expected;
  };
  // In order: a two-byte character becomes one unit and %1 becomes 0; a four-byte character
  // becomes one underscore; a stray continuation byte ends the text; %9 becomes 8 between decoded
  // entities; an unknown entity becomes an underscore; a sequence cut short by the end of the
  // value is dropped.
  const Case cases[] = {
      {"a\xC3\xA9%1", {u'a', 0xE9, 0}},
      {"x\xF0\x9F\x98\x80y", u"x_y"},
      {"ok\x80tail", u"ok"},
      {"&lt;%9&gt;", {u'<', 8, u'>'}},
      {"&bogus;z", u"_z"},
      {"cut\xE2\x82", u"cut"},
  };
  for (const Case& c : cases) {
    Numbering n(std::string(kHead) + Abstract(0, Level(0, "<w:lvlText w:val=\"" + c.text + "\"/>")) + Num(1, 0) +
                "</w:numbering>");
    EXPECT_EQ(n.Text(1, 0), c.expected) << c.text;
  }
}

TEST(NumberingPartTest, TheCacheHoldsTenLevels) {
  std::string levels;
  // Level i starts at i + 10, from 10 to 18, so each start tells which level was read.
  for (int i = 0; i < 9; ++i) levels += Level(i, "<w:start w:val=\"" + std::to_string(i + 10) + "\"/>");
  Numbering n(std::string(kHead) + Abstract(0, levels) + Num(1, 0) + Num(2, 0) + "</w:numbering>");
  // Nine reads of list 1 fill nine records. List 2 shares the abstract but gets a record of its
  // own, which makes ten.
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(n.Start(1, i), 10 + i);
  EXPECT_EQ(n.Start(2, 0), 10u);
  EXPECT_EQ(n.numbers.GetCachedCount(), 10u);
  // Record 0 is the newest and record 9 the oldest, here the first level read.
  EXPECT_EQ(n.numbers.CachedRecord(9)->level, 0u);
  EXPECT_EQ(n.numbers.CachedRecord(9)->numbering_id, 1u);
  // The eleventh level read pushes out the oldest record, so the count stays at ten and list 1,
  // level 1 becomes the last.
  EXPECT_EQ(n.Start(2, 1), 11u);
  EXPECT_EQ(n.numbers.GetCachedCount(), 10u);
  EXPECT_EQ(n.numbers.CachedRecord(9)->level, 1u) << "the oldest, list 1 level 0, was dropped";
}

TEST(NumberingPartTest, StyleLinksAreFollowedOnceAndLoopsStop) {
  // LinkA points to list 2, LinkB to list 1 and Real to list 3. Lists 1 and 2 use abstracts 0 and
  // 1, which link to each other through LinkA and LinkB.
  PartStore styles_store(
      "<w:styles><w:style w:type=\"numbering\" w:styleId=\"LinkA\"><w:pPr><w:numPr><w:numId w:val=\"2\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"numbering\" w:styleId=\"LinkB\"><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"numbering\" w:styleId=\"Real\"><w:pPr><w:numPr><w:numId w:val=\"3\"/></w:numPr></w:pPr></w:style></w:styles>",
      "styles");
  DXmlStylesPart styles;
  // Loaded before the numbering part, whose links are looked up by style name in it.
  ASSERT_EQ(styles.Load(&styles_store.session->context, nullptr), kOk);
  Numbering n(std::string(kHead) + Abstract(0, "<w:numStyleLink w:val=\"LinkA\"/>") +
                  Abstract(1, "<w:numStyleLink w:val=\"LinkB\"/>" + Level(0, "<w:start w:val=\"4\"/>")) +
                  Abstract(2, "<w:numStyleLink w:val=\"Real\"/>") + Abstract(3, Level(0, "<w:start w:val=\"7\"/>")) +
                  Num(1, 0) + Num(2, 1) + Num(3, 3) + Num(4, 2) + "</w:numbering>",
              &styles);
  ASSERT_EQ(n.result, kOk);
  EXPECT_EQ(n.Start(4, 0), 7u) << "list 4 links through the style Real to list 3";
  // List 1 links to list 2, which links back: list 2's own levels are taken.
  EXPECT_EQ(n.Start(1, 0), 4u);
  // The loop seen from the other side: list 2 links to list 1, whose abstract 0 has no levels of
  // its own. The lookup still succeeds, with a start of 0.
  EXPECT_EQ(n.Start(2, 0), 0u);
  // The record is kept under the list that was asked for, not the one the link led to.
  EXPECT_EQ(n.numbers.CachedRecord(0)->numbering_id, 2u);
}

std::string Bytes(Numbering* n) { return n->store.Bytes(); }

TEST(NumberingPartTest, NewListsAreWrittenReadBackAndUndone) {
  const std::string original = std::string(kHead) + Abstract(3, Level(0, "<w:start w:val=\"2\"/>")) + Num(5, 3) + "</w:numbering>";
  Numbering n(original);
  // Made with new and given up through Release, not delete.
  DXmlListFormat* format = new DXmlListFormat(nullptr, nullptr, &n.numbers);
  ASSERT_EQ(format->MakeFormats(), kOk);
  format->SetKind(DXmlListFormat::kNumbered);
  for (uint32_t level = 0; level < kXmlListLevels; ++level) {
    DXmlListLevel* entry = format->MutableLevel(level);
    entry->start = level + 1;
    entry->number_format = level == 1 ? 2 : 0;
    entry->alignment = level == 2 ? 1 : 0;
    // The first unit is the placeholder, 0 at level 0, so the length 3 is passed explicitly. The
    // ampersand checks that the text is escaped when written.
    const char16_t text[] = {static_cast<char16_t>(level), u'.', u'&'};
    ASSERT_EQ(format->SetLevelText(level, text, 3), kOk);
  }
  format->MutableLevel(0)->paragraph->left_indent_ = 720;
  // The value and its specified flag are set together; the expected XML below has the indent as
  // w:ind.
  format->MutableLevel(0)->paragraph->SetSpecified(kParaLeftIndent, true);
  // Each BeginChange and EndChange pair makes one undo step, so the two lists added here take two
  // calls of Undo.
  ASSERT_EQ(n.store.session->BeginChange(1), kOk);
  uint16_t id = 0;
  ASSERT_EQ(n.numbers.AddList(format, &id), kOk);
  ASSERT_EQ(n.store.session->EndChange(), kOk);
  // One above the highest list id, 5. The new abstract likewise gets 4, one above 3.
  EXPECT_EQ(id, 6u);
  std::string bytes = Bytes(&n);
  // Level 0 has number format 0 and is written without w:numFmt, while alignment 0 is written out
  // as "left".
  EXPECT_NE(bytes.find("<w:abstractNum w:abstractNumId=\"4\"><w:multiLevelType w:val=\"singlelevel\"/><w:lvl w:ilvl=\"0\">"
                       "<w:start w:val=\"1\"/><w:lvlText w:val=\"%1.&amp;\"/><w:lvlJc w:val=\"left\"/>"
                       "<w:pPr><w:ind w:left=\"720\"/></w:pPr></w:lvl>"),
            std::string::npos)
      << bytes;
  // The new abstract goes after the last one and before the first w:num, since the schema wants
  // all abstracts ahead of the lists.
  EXPECT_NE(bytes.find("</w:abstractNum><w:abstractNum w:abstractNumId=\"4\">"), std::string::npos);
  EXPECT_NE(bytes.find(Num(5, 3) + Num(6, 4) + "</w:numbering>"), std::string::npos);
  EXPECT_EQ(n.numbers.GetListCount(), 2u);
  EXPECT_EQ(n.Text(6, 0), (std::u16string{0, u'.', u'&'}));
  EXPECT_EQ(n.Byte(6, 1, kLevelFormat), 2u);
  EXPECT_EQ(n.Start(6, 8), 9u);
  // A list loaded from the part is copied whole under its new ids.
  format->SetSourceNumberingId(5);
  ASSERT_EQ(n.store.session->BeginChange(1), kOk);
  ASSERT_EQ(n.numbers.AddList(format, &id), kOk);
  ASSERT_EQ(n.store.session->EndChange(), kOk);
  EXPECT_EQ(id, 7u);
  // The start is 2, as in list 5; the format's own level 0 has 1.
  EXPECT_EQ(n.Start(7, 0), 2u);
  format->Release();
  ASSERT_EQ(n.store.session->Undo(), kOk);
  ASSERT_EQ(n.store.session->Undo(), kOk);
  EXPECT_EQ(Bytes(&n), original);
  EXPECT_EQ(n.numbers.GetListCount(), 1u);
  // List 6 was read before the undo, so its levels were in the cache. A record left there would
  // make this lookup succeed.
  EXPECT_EQ(n.numbers.GetLevelInfo(6, 0, nullptr, nullptr, nullptr, nullptr), docxErrNoSuchList);
  // Brings back the first step alone, list 6. The format is already released, so the text comes
  // from the restored part.
  ASSERT_EQ(n.store.session->Redo(), kOk);
  EXPECT_EQ(n.Text(6, 0), (std::u16string{0, u'.', u'&'}));
}

TEST(NumberingPartTest, AnEmptyNumberingPartGainsItsEndTagAndTakesTheFirstList) {
  Numbering n("<?xml version=\"1.0\"?><w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>");
  ASSERT_EQ(n.result, kOk);
  // Opening alone replaces the self-closing root with a start and an end tag, before any list is
  // added. That gives AddList a place to insert at.
  EXPECT_EQ(Bytes(&n), "<?xml version=\"1.0\"?>" + std::string(kHead) + "</w:numbering>");
  DXmlListFormat* format = new DXmlListFormat(nullptr, nullptr, &n.numbers);
  format->SetKind(DXmlListFormat::kOutline);
  uint16_t id = 0;
  ASSERT_EQ(n.numbers.AddList(format, &id), kOk);
  format->Release();
  // With no ids in the part, the first list and its abstract both get 1.
  EXPECT_EQ(id, 1u);
  std::string bytes = Bytes(&n);
  // The position equals the length of the declaration plus the root's start tag, so the abstract
  // comes directly after the root opens.
  EXPECT_EQ(bytes.find("<w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType w:val=\"multilevel\"/>"),
            std::string("<?xml version=\"1.0\"?>").size() + std::string(kHead).size());
  EXPECT_NE(bytes.find("</w:abstractNum>" + Num(1, 1) + "</w:numbering>"), std::string::npos);
  // No start was set for level 4, and it reads back as 0.
  EXPECT_EQ(n.Start(1, 4), 0u);
}

TEST(NumberingPartTest, TruncatedPartsKeepTheListsBeforeTheCut) {
  // The first part is cut inside its second list, after list 1 is complete. The second is cut
  // inside its first level, before any list.
  for (const std::string& part : {std::string(kHead) + Abstract(0, Level(0, "")) + Num(1, 0) + "<w:num w:numId=\"2\"><w:abs",
                                  std::string(kHead) + "<w:abstractNum w:abstractNumId=\"0\"><w:lvl"}) {
    Numbering n(part);
    EXPECT_EQ(n.result, xmlResultEndOfInput);
    EXPECT_LE(n.numbers.GetListCount(), 1u);
    QRESULT result = n.numbers.GetLevelInfo(1, 0, nullptr, nullptr, nullptr, nullptr);
    // Either answer is accepted, as list 1 stands in just one of the two parts; another error
    // would mean that the cut broke the lookup.
    EXPECT_TRUE(result == kOk || result == docxErrNoSuchList) << result;
  }
}

}  // namespace
}  // namespace word

namespace word {
namespace {

using testsupport::Utf8;

// A level text as the XML writes it: placeholders as a percent sign and the level's digit.
std::string LevelText(const char16_t* text, uint16_t length) {
  std::string out;
  for (uint16_t i = 0; i < length; ++i) {
    // Units 0 to 8 are placeholders, so 0 gives "%1" and 8 gives "%9", the reverse of what the
    // part does when it reads.
    if (text[i] < 9) {
      out += '%';
      out += static_cast<char>('1' + text[i]);
    } else {
      out += Utf8(text[i]);
    }
  }
  return out;
}

// Python's text with the symbol-font characters (U+F0xx) kept as their low byte, as the
// numbering part keeps them.
std::string SymbolsReduced(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // 0xEF leads the three-byte UTF-8 sequences from U+F000 to U+FFFF. The bytes EF 82 B7 give
    // 0xF000 + 0x80 + 0x37 = U+F0B7, which is written as U+00B7.
    if (c == 0xEF && i + 2 < text.size()) {
      char32_t code = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      if ((code & 0xFF00) == 0xF000) {
        out += Utf8(code & 0xFF);
        // Two here and one in the loop's own step pass over all three bytes.
        i += 2;
        continue;
      }
    }
    // Other characters with this lead byte are copied unchanged, byte by byte.
    out += text[i];
  }
  return out;
}

TEST(CorpusNumberingTest, EveryListsLevelsAgreeWithPythonsXml) {
  std::vector<std::filesystem::path> packages = testsupport::CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "the corpus is absent";
  auto rels = testsupport::OracleLines("rels", packages);
  auto lists = testsupport::OracleLines("numbering", packages);
  // The numbers under which the part stores these formats. A name not in the map is expected as 0,
  // the number for decimal.
  const std::map<std::string, int> formats = {{"none", 255}, {"upperRoman", 1}, {"lowerRoman", 2}, {"upperLetter", 3},
                                              {"lowerLetter", 4}, {"ordinal", 5}, {"bullet", 23}};
  uint32_t levels = 0;
  uint32_t parts = 0;
  bool overrides = false;
  std::vector<std::string> compared;
  for (const auto& package : packages) {
    const auto& lines = lists[package.string()];
    const auto& rel_lines = rels[package.string()];
    // A package without numbering lines has nothing to compare and is not counted in parts.
    if (lines.empty() || rel_lines.empty()) continue;
    SCOPED_TRACE(package.string());
    const std::string main = rel_lines[0][1];
    // "word/document.xml" gives "word/". Without a slash, rfind's npos plus one is 0 and the
    // folder is empty.
    const std::string folder = main.substr(0, main.rfind('/') + 1);
    std::string numbering_name, styles_name;
    for (size_t i = 1; i < rel_lines.size(); ++i) {
      if (rel_lines[i].size() < 4) continue;
      const std::string& target = rel_lines[i][2];
      // A target with a leading slash is taken from the package root, another one from the main
      // part's folder.
      std::string name = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
      if (rel_lines[i][3] == "numbering") numbering_name = name;
      if (rel_lines[i][3] == "styles") styles_name = name;
    }
    std::string numbering_bytes, styles_bytes;
    ASSERT_TRUE(testsupport::ExtractPart(package, numbering_name, &numbering_bytes));
    // Unlike the numbering part, styles may be absent, so neither this result nor that of Load is
    // asserted.
    testsupport::ExtractPart(package, styles_name, &styles_bytes);
    PartStore styles_store(styles_bytes, "styles");
    DXmlStylesPart styles;
    styles.Load(&styles_store.session->context, nullptr);
    Numbering n(numbering_bytes, &styles);
    ASSERT_EQ(n.result, kOk);
    ++parts;
    compared.push_back(package.filename().string());
    for (const auto& line : lines) {
      uint32_t id = static_cast<uint32_t>(std::strtoul(line[1].c_str(), nullptr, 10));
      // Lists for which Python finds no definition must fail here too, rather than read as empty
      // levels.
      if (line[0] == "missing") {
        EXPECT_EQ(n.numbers.GetLevelInfo(id, 0, nullptr, nullptr, nullptr, nullptr), docxErrNoSuchList) << id;
        continue;
      }
      uint32_t level = static_cast<uint32_t>(std::atoi(line[2].c_str()));
      const char16_t* text = nullptr;
      uint16_t length = 0;
      uint8_t block[28] = {};
      uint8_t flag = 0;
      ASSERT_EQ(n.numbers.GetLevelInfo(id, level, &text, &length, block, &flag), kOk) << id << " " << level;
      const std::string where = line[1] + "/" + line[2];
      int format = line[3] == "-" ? 0 : (formats.count(line[3]) ? formats.at(line[3]) : 0);
      EXPECT_EQ(block[kLevelFormat], format) << where << " " << line[3];
      // A "-" stands for a value that the XML does not give. The text is then not compared, while
      // format and start are expected as 0.
      if (line[4] != "-") {
        EXPECT_EQ(LevelText(text, length), SymbolsReduced(line[4])) << where;
      }
      EXPECT_EQ(ReadLE32(block + kLevelStart), line[5] == "-" ? 0u : std::strtoul(line[5].c_str(), nullptr, 10)) << where;
      // The flag must be set exactly where Python reports a start override.
      EXPECT_EQ(flag, line[6] == "1" ? 1 : 0) << where;
      if (flag) overrides = true;
      ++levels;
    }
  }
  // These floors stop the test from passing when the corpus or Python's output yields almost
  // nothing to compare.
  EXPECT_GT(parts, 10u);
  EXPECT_GT(levels, 1000u);
  EXPECT_TRUE(overrides) << "NumberingWOverrides.docx's start overrides";
  // The two packages must be among those compared, so that a silent skip in the loop above is
  // noticed.
  for (const char* name : {"NumberingWOverrides.docx", "NumberingWithOutOfOrderId.docx"}) {
    EXPECT_NE(std::find(compared.begin(), compared.end(), name), compared.end()) << name;
  }
}

}  // namespace
}  // namespace word
