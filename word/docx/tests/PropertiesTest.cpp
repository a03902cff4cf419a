// Property reading and merging: run and paragraph properties element by element (toggles, fonts,
// theme fonts, colours, highlight, shading, indents, spacing, tabs, lists), the value tables,
// damaged input, and merges through masks; the writers' element text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/Utilities.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/XmlPropertyWriters.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/MemoryInput.h"
#include "word/docx/tests/PartFixture.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"

namespace word {
namespace {

// The tokenizer just after the element's start tag, as the readers expect it.
struct Reader {
  // Advances past exactly one token, so the xml must begin with the properties element itself. The
  // checks are EXPECT because GoogleTest's fatal ASSERT returns from the function and cannot be
  // used in a constructor.
  explicit Reader(const std::string& xml) : text(xml) {
    EXPECT_EQ(tokenizer.Start(ReadMemory, &text), kOk);
    DXmlToken token;
    EXPECT_EQ(tokenizer.NextToken(&token), kOk);
  }
  // Holds its own copy, since callers pass temporaries built by string concatenation. The
  // tokenizer is started on this member's address, so a Reader should stay where it was made and
  // not be copied or moved.
  std::string text;
  DXmlTokenizer tokenizer;
};

// Widened to 32 bits without sign extension, so a stored -240 reads as 0xFF10. Expected values of
// negative two-byte fields therefore need a cast to uint16_t first.
uint32_t U16(const uint8_t* bytes, uint32_t offset) { return ReadLE16(bytes + offset); }
uint32_t U32(const uint8_t* bytes, uint32_t offset) { return ReadLE32(bytes + offset); }

// One expected value in a property record. The same offset and size are also used to look into the
// mask, which has the record's layout.
struct Field {
  uint32_t offset;
  uint32_t size;  // 1, 2 or 4
  uint32_t value;
};

// Any size other than 1 or 2 is read as four bytes, so a wrong size in a case would quietly take
// in the neighbouring fields.
uint32_t ValueAt(const uint8_t* bytes, const Field& field) {
  return field.size == 1 ? bytes[field.offset] : field.size == 2 ? U16(bytes, field.offset) : U32(bytes, field.offset);
}

// The order here is free, as the tests look indices up by name. "Unknown" and "Fish & Chips" must
// stay out of the list: one case relies on a name that is not found, and the writer test gives a
// name independently of the index.
const std::string kFontsPart =
    "<w:fonts><w:font w:name=\"Arial\"></w:font><w:font w:name=\"Courier New\"></w:font>"
    "<w:font w:name=\"Cambria\"></w:font></w:fonts>";

// Each case reads one fragment into zeroed records, then checks the value, the mask and where the
// tokenizer stopped.
TEST(PropertiesTest, RunPropertiesElementByElement) {
  testsupport::PartStore store(kFontsPart);
  DXmlFontsPart fonts;
  // The two names are the theme's major and minor fonts: below, "majorHAnsi" resolves to Cambria
  // and "minorEastAsia" to Arial.
  ASSERT_EQ(fonts.Open(&store.session->context, "Cambria", "Arial"), kOk);
  const uint32_t arial = fonts.FindFont("Arial");
  const uint32_t courier = fonts.FindFont("Courier New");
  const uint32_t cambria = fonts.FindFont("Cambria");
  struct Case {
    std::string xml;
    std::vector<Field> fields;
  };
  // Expected values hold several rules. "w:ascii" wins over "w:hAnsi" in either attribute order,
  // and "w:hAnsi" counts only when it stands without the other. Underline names are case
  // sensitive, so "Single" gives 0. Yellow reads as 0x27, which is colour 7 with the 0x20 bit,
  // while "none" keeps that bit alone. An "auto" shading is black (0) in front and white
  // (0xFFFFFF) behind.
  const Case cases[] = {
      {"<w:b/>", {{kChpFlags, 2, kToggleBold}}},
      {"<w:b w:val=\"0\"/>", {{kChpFlags, 2, 0}}},
      {"<w:b w:val=\"off\"/><w:i w:val=\"true\"/><w:caps w:val=\"on\"/>", {{kChpFlags, 2, kToggleItalic | kToggleCaps}}},
      {"<w:strike/><w:vanish w:val=\"1\"/><w:dstrike/><w:emboss w:val=\"false\"/>",
       {{kChpFlags, 2, kToggleStrike | kToggleHidden}, {kChpFlags2, 2, kToggle2DoubleStrike}}},
      {"<w:rFonts w:hAnsi=\"Arial\" w:ascii=\"Courier New\"/>", {{kChpFontIndex, 2, courier}}},
      {"<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Arial\"/>", {{kChpFontIndex, 2, courier}}},
      {"<w:rFonts w:hAnsi=\"Arial\" w:eastAsia=\"Cambria\"/>", {{kChpFontIndex, 2, arial}, {kChpEastAsianFont, 2, cambria}}},
      {"<w:rFonts w:asciiTheme=\"majorHAnsi\" w:eastAsiaTheme=\"minorEastAsia\"/>",
       {{kChpFontIndex, 2, cambria}, {kChpEastAsianFont, 2, arial}}},
      {"<w:rFonts w:ascii=\"Unknown\"/>", {{kChpFontIndex, 2, fonts.GetDefaultIndex()}}},
      {"<w:sz w:val=\"24\"/>", {{kChpSize, 2, 24}}},
      {"<w:u w:val=\"dashLongHeavy\"/>", {{kChpUnderline, 2, 55}}},
      {"<w:u/>", {{kChpUnderline, 2, 0}}},
      {"<w:u w:val=\"Single\"/>", {{kChpUnderline, 2, 0}}},
      {"<w:color w:val=\"FF0000\"/>", {{kChpColour, 4, 0xFF0000}}},
      {"<w:color w:val=\"00ff00\"/>", {{kChpColour, 4, 0x00FF00}}},
      {"<w:color w:val=\"auto\"/>", {{kChpColour, 4, 0}}},
      {"<w:color w:val=\"12 34\"/>", {{kChpColour, 4, 0}}},
      {"<w:highlight w:val=\"yellow\"/>", {{kChpHighlight, 2, 0x27}}},
      {"<w:highlight w:val=\"none\"/>", {{kChpHighlight, 2, 0x20}}},
      {"<w:vertAlign w:val=\"superscript\"/>", {{kChpVertical, 2, 1}}},
      {"<w:vertAlign w:val=\"baseline\"/>", {{kChpVertical, 2, 0}}},
      {"<w:shd w:val=\"pct12\" w:color=\"auto\" w:fill=\"auto\"/>",
       {{kChpShadingPattern, 2, 37}, {kChpShadingForeground, 4, 0}, {kChpShadingBackground, 4, 0xFFFFFF}}},
      {"<w:shd w:val=\"thinDiagCross\" w:fill=\"C0C0C0\"/>", {{kChpShadingPattern, 2, 25}, {kChpShadingBackground, 4, 0xC0C0C0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    // The "w:lang" element with a child shows that an element the reader has no use for is skipped
    // with its whole content. The "w:t" after the end tag is there to be found by the next read.
    Reader reader("<w:rPr>" + c.xml + "<w:lang w:val=\"en-US\"><w:x/></w:lang></w:rPr><w:t>after</w:t>");
    ChpRecord record = {};
    ChpRecord mask = {};
    ASSERT_EQ(ReadRunProperties(&reader.tokenizer, nullptr, &fonts, &record, &mask), kOk);
    for (const Field& field : c.fields) {
      EXPECT_EQ(ValueAt(record.bytes, field), field.value) << "at " << field.offset;
      // Checked for cases whose value is 0 too: the mask is what tells "given as 0" from "not
      // given", for example for "auto" colours or an underline without a value.
      EXPECT_NE(ValueAt(mask.bytes, field), 0u) << "mask at " << field.offset;
    }
    // The reader must consume the properties' end tag and nothing beyond it, or its caller would
    // lose the following element.
    DXmlToken next;
    ASSERT_EQ(reader.tokenizer.NextToken(&next), kOk);
    EXPECT_EQ(std::string(next.text), "w:t");
  }
  // A toggle switched off is still given.
  Reader off("<w:rPr><w:b w:val=\"off\"/></w:rPr>");
  ChpRecord record = {};
  ChpRecord mask = {};
  // Bold is set beforehand so that the reader has to clear the bit; in a zeroed record, an ignored
  // "off" would look the same.
  WriteLE16(kToggleBold, record.bytes + kChpFlags);
  ASSERT_EQ(ReadRunProperties(&off.tokenizer, nullptr, &fonts, &record, &mask), kOk);
  EXPECT_EQ(U16(record.bytes, kChpFlags), 0u);
  // The exact mask matters here: only the bold bit may be set, as a wider mask would make a later
  // merge clear toggles that the element never mentioned.
  EXPECT_EQ(U16(mask.bytes, kChpFlags), kToggleBold);
}

// As for runs, but each fragment is followed by a nested "w:rPr" and "w:sectPr", and the font and
// other optional arguments are null.
TEST(PropertiesTest, ParagraphPropertiesElementByElement) {
  struct Case {
    std::string xml;
    std::vector<Field> fields;
  };
  // Hanging is kept as a negative first line, so 360 becomes -360. Exact line spacing is kept as a
  // negative height, "auto" sets kPapMultiple to 1, and "atLeast" stays positive with 0 there. A
  // line of 99999 is held to 32767, the largest signed 16-bit value. A tab's kind byte has the
  // leader from bit 3 up: decimal with dots is 3 | 1 << 3 = 11, and a clearing tab is 0x80. The
  // tab without a position is dropped, so four elements give a count of 3, in document order.
  const Case cases[] = {
      {"<w:ind w:left=\"720\" w:hanging=\"360\"/>", {{kPapLeftIndent, 4, 720}, {kPapFirstLine, 4, static_cast<uint32_t>(-360)}}},
      {"<w:ind w:right=\"-144\" w:firstLine=\"200\"/>", {{kPapRightIndent, 4, static_cast<uint32_t>(-144)}, {kPapFirstLine, 4, 200}}},
      {"<w:spacing w:line=\"240\" w:lineRule=\"exact\"/>", {{kPapLineSpacing, 2, static_cast<uint16_t>(-240)}, {kPapMultiple, 2, 0}}},
      {"<w:spacing w:lineRule=\"exact\" w:line=\"240\"/>", {{kPapLineSpacing, 2, static_cast<uint16_t>(-240)}, {kPapMultiple, 2, 0}}},
      {"<w:spacing w:before=\"120\" w:after=\"60\" w:line=\"360\" w:lineRule=\"auto\"/>",
       {{kPapSpaceBefore, 4, 120}, {kPapSpaceAfter, 4, 60}, {kPapLineSpacing, 2, 360}, {kPapMultiple, 2, 1}}},
      {"<w:spacing w:line=\"300\" w:lineRule=\"atLeast\"/>", {{kPapLineSpacing, 2, 300}, {kPapMultiple, 2, 0}}},
      {"<w:spacing w:line=\"99999\"/>", {{kPapLineSpacing, 2, 32767}}},
      {"<w:jc w:val=\"both\"/>", {{kPapAlignment, 1, 3}}},
      {"<w:jc w:val=\"start\"/>", {{kPapAlignment, 1, 0}}},
      {"<w:pageBreakBefore/>", {{kPapPageBreakBefore, 1, 1}}},
      {"<w:pageBreakBefore w:val=\"false\"/>", {{kPapPageBreakBefore, 1, 0}}},
      {"<w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"7\"/><w:ins w:id=\"1\"><w:x/></w:ins></w:numPr>",
       {{kPapListLevel, 1, 2}, {kPapListIndex, 2, 7}}},
      {"<w:tabs><w:tab w:val=\"decimal\" w:leader=\"dot\" w:pos=\"4320\"/><w:tab w:val=\"clear\" w:pos=\"720\"/>"
       "<w:tab w:val=\"left\"/><w:tab w:val=\"bar\" w:pos=\"-10\" w:leader=\"middleDot\"/></w:tabs>",
       {{kPapTabCount, 2, 3}, {kPapTabPositions, 2, 4320}, {kPapTabKinds, 1, 3 | 1 << 3}, {kPapTabPositions + 2, 2, 720},
        {kPapTabKinds + 1, 1, 0x80}, {kPapTabPositions + 4, 2, static_cast<uint16_t>(-10)}, {kPapTabKinds + 2, 1, 4 | 5 << 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    // The nested "w:rPr" belongs to the paragraph mark and must land in the separate character
    // record. The section properties must be passed over without ending the paragraph's reading
    // early.
    Reader reader("<w:pPr>" + c.xml + "<w:rPr><w:b/></w:rPr><w:sectPr><w:pgSz/></w:sectPr></w:pPr><w:r/>");
    PapRecord record = {};
    PapRecord mask = {};
    ChpRecord chp = {};
    ASSERT_EQ(ReadParagraphProperties(&reader.tokenizer, nullptr, nullptr, &record, &mask, &chp, nullptr), kOk);
    for (const Field& field : c.fields) {
      EXPECT_EQ(ValueAt(record.bytes, field), field.value) << "at " << field.offset;
      // Tab entries have no mask check of their own; the mask of kPapTabCount stands for the list.
      // The condition goes by offset, so a field laid out after the tab positions would also have
      // its value alone checked.
      if (field.offset < kPapTabPositions) {
        EXPECT_NE(ValueAt(mask.bytes, field), 0u) << "mask at " << field.offset;
      }
    }
    // Bold comes from the "w:rPr" inside "w:pPr", which shows that the mark's formatting was read
    // and not skipped.
    EXPECT_EQ(U16(chp.bytes, kChpFlags), kToggleBold);
    DXmlToken next;
    ASSERT_EQ(reader.tokenizer.NextToken(&next), kOk);
    EXPECT_EQ(std::string(next.text), "w:r");
  }
}

// The record has room for a fixed number of tabs, so the limit guards against writing past its
// arrays; the extra tab is no error and the result stays kOk.
TEST(PropertiesTest, TabStopsPastSixtyFourAreDropped) {
  std::string xml = "<w:pPr><w:tabs>";
  // Positions run from 100 to 6500 in steps of 100, so the last one kept is the 64th, at 6400.
  for (int i = 1; i <= 65; ++i) xml += "<w:tab w:val=\"left\" w:pos=\"" + std::to_string(i * 100) + "\"/>";
  xml += "</w:tabs></w:pPr>";
  Reader reader(xml);
  PapRecord record = {};
  PapRecord mask = {};
  ASSERT_EQ(ReadParagraphProperties(&reader.tokenizer, nullptr, nullptr, &record, &mask, nullptr, nullptr), kOk);
  EXPECT_EQ(U16(record.bytes, kPapTabCount), 64u);
  // Positions take two bytes each, so index 63 lies 126 bytes into the array.
  EXPECT_EQ(U16(record.bytes, kPapTabPositions + 2 * 63), 6400u);
  PapRecord target = {};
  // A full list merged into an empty record must arrive complete, with the limit holding in the
  // merge as well.
  MergeParagraphProperties(&target, record, mask);
  EXPECT_EQ(U16(target.bytes, kPapTabCount), 64u);
}

// Reading stores each property as it goes, so a failure does not roll back the record. A caller
// that gets an error still holds the properties read before the break.
TEST(PropertiesTest, DamagedPropertiesKeepWhatWasReadAndReturnTheTokenizersCode) {
  // The input ends inside a tag, inside an element being skipped, and between children with the
  // outer element still open. Each follows a complete "w:b", which must survive. No font element
  // occurs, so a null fonts part will do.
  const char* cases[] = {"<w:rPr><w:b/><w:i", "<w:rPr><w:b/><w:lang>", "<w:rPr><w:b/>"};
  for (const char* xml : cases) {
    SCOPED_TRACE(xml);
    Reader reader(xml);
    ChpRecord record = {};
    ChpRecord mask = {};
    EXPECT_EQ(ReadRunProperties(&reader.tokenizer, nullptr, nullptr, &record, &mask), xmlResultEndOfInput);
    EXPECT_EQ(U16(record.bytes, kChpFlags), kToggleBold);
    EXPECT_EQ(U16(mask.bytes, kChpFlags), kToggleBold);
  }
  // Cut inside an attribute value of a nested list, after a complete alignment. The mask is null
  // here, so the reader must accept callers that do not ask for one.
  Reader paragraph("<w:pPr><w:jc w:val=\"right\"/><w:tabs><w:tab w:pos=\"1");
  PapRecord record = {};
  EXPECT_EQ(ReadParagraphProperties(&paragraph.tokenizer, nullptr, nullptr, &record, nullptr, nullptr, nullptr),
            xmlResultEndOfInput);
  EXPECT_EQ(record.bytes[kPapAlignment], 2u);
}

TEST(PropertiesTest, ValueTablesAndNumbers) {
  struct Colour {
    const char* text;
    uint32_t value;
  };
  // A colour needs six hex digits in either case. "12345 " has the right length but ends in a
  // space, so it gives 0. Bad text and black therefore yield the same value, and a caller cannot
  // tell them apart.
  for (const Colour& c : std::vector<Colour>{{"FF0000", 0xFF0000}, {"ff0000", 0xFF0000}, {"00FF00", 0x00FF00},
                                             {"", 0}, {"GG0000", 0}, {"12345 ", 0}, {"0a0B0c", 0x0A0B0C}}) {
    EXPECT_EQ(ParseHexColour(c.text, static_cast<uint32_t>(std::strlen(c.text))), c.value) << c.text;
  }
  struct Number {
    const char* text;
    int32_t value;
  };
  // Parsing stops at the first character that is not part of the number, so "12.5" gives 12 and
  // "x" gives 0. Values too large for 32 bits are held at INT32_MAX and do not wrap.
  for (const Number& n : std::vector<Number>{{"720", 720}, {"-360", -360}, {"12.5", 12}, {"x", 0},
                                             {"99999999999", INT32_MAX}, {"", 0}}) {
    EXPECT_EQ(ParseXmlDecimal(n.text, static_cast<uint32_t>(std::strlen(n.text))), n.value) << n.text;
  }
  // The second argument of the Parse calls below is the attribute's position in the tag: "a" is 0
  // and "d" is 3. An unknown name gives 0, and so does index 9, past the four attributes.
  std::string text = "<w:x a=\"pct62\" b=\"wavyDouble\" c=\"darkYellow\" d=\"nonsense\"/>";
  DXmlTokenizer tokenizer;
  ASSERT_EQ(tokenizer.Start(ReadMemory, &text), kOk);
  DXmlToken token;
  ASSERT_EQ(tokenizer.NextToken(&token), kOk);
  EXPECT_EQ(ParseShadingPattern(&token, 0), 51u);
  EXPECT_EQ(ParseUnderlineKind(&token, 1), 43u);
  EXPECT_EQ(ParseHighlightColour(&token, 2), 14u);
  EXPECT_EQ(ParseUnderlineKind(&token, 3), 0u);
  EXPECT_EQ(ParseShadingPattern(&token, 9), 0u);
}

// Run toggles merge bit by bit, other run fields as a whole, and tab stops one by one by position.
TEST(PropertiesTest, MergesCopyOnlyWhatTheMaskGives) {
  ChpRecord target = {};
  WriteLE16(kToggleBold | kToggleCaps, target.bytes + kChpFlags);
  WriteLE16(24, target.bytes + kChpSize);
  WriteLE32(0x123456, target.bytes + kChpColour);
  ChpRecord source = {};
  ChpRecord mask = {};
  WriteLE16(kToggleItalic, source.bytes + kChpFlags);
  // Bold is in the mask but not in the source, so it is switched off. Italic is switched on, and
  // caps, outside the mask, is kept.
  WriteLE16(kToggleBold | kToggleItalic, mask.bytes + kChpFlags);
  // The size is given a value but no mask, so the target must keep its 24.
  WriteLE16(30, source.bytes + kChpSize);
  WriteLE32(0xFF, source.bytes + kChpColour);
  WriteLE32(0xFFFFFFFF, mask.bytes + kChpColour);
  MergeRunProperties(&target, source, mask);
  EXPECT_EQ(U16(target.bytes, kChpFlags), static_cast<uint32_t>(kToggleItalic | kToggleCaps));
  EXPECT_EQ(U16(target.bytes, kChpSize), 24u);
  EXPECT_EQ(U32(target.bytes, kChpColour), 0xFFu);

  PapRecord pap = {};
  // The inherited list is 720 with kind 0 and 1440 with kind 1.
  AddTabStop(720, 0, &pap);
  AddTabStop(1440, 1, &pap);
  // Clearing 720 removes the inherited stop and is not itself stored in the result. The right tab
  // at 360 goes in ahead of 1440, so the merged list is 360, 1440 in ascending order.
  Reader reader("<w:pPr><w:tabs><w:tab w:val=\"clear\" w:pos=\"720\"/><w:tab w:val=\"right\" w:pos=\"360\"/></w:tabs>"
                "<w:ind w:left=\"100\"/></w:pPr>");
  PapRecord own = {};
  PapRecord own_mask = {};
  ASSERT_EQ(ReadParagraphProperties(&reader.tokenizer, nullptr, nullptr, &own, &own_mask, nullptr, nullptr), kOk);
  // Set only in the target, where the mask has nothing for it, to show that merging the left
  // indent leaves its neighbour alone.
  WriteLE32(5, pap.bytes + kPapRightIndent);
  MergeParagraphProperties(&pap, own, own_mask);
  EXPECT_EQ(U16(pap.bytes, kPapTabCount), 2u);
  EXPECT_EQ(U16(pap.bytes, kPapTabPositions), 360u);
  EXPECT_EQ(pap.bytes[kPapTabKinds], 2u);
  EXPECT_EQ(U16(pap.bytes, kPapTabPositions + 2), 1440u);
  EXPECT_EQ(U32(pap.bytes, kPapLeftIndent), 100u);
  EXPECT_EQ(U32(pap.bytes, kPapRightIndent), 5u);
}

// The writer hands over a buffer the caller must release with free. The text is taken by length,
// so nothing here relies on a terminating zero.
std::string Written(const DParaFormat& format) {
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(WriteParagraphProperties(format, nullptr, &buffer, &length), kOk);
  std::string text(reinterpret_cast<char*>(buffer), length);
  std::free(buffer);
  return text;
}

// The fonts part turns a font index into a name; it may be null for a format that specifies no
// index.
std::string Written(const DCharFormat& format, const DXmlFontsPart* fonts) {
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(WriteRunProperties(format, fonts, &buffer, &length), kOk);
  std::string text(reinterpret_cast<char*>(buffer), length);
  std::free(buffer);
  return text;
}

// Only fields marked with SetSpecified are written; a format with none gives no text at all, not
// an empty "w:pPr".
TEST(PropertyWritersTest, ParagraphFormats) {
  DParaFormat nothing;
  EXPECT_EQ(Written(nothing), "");
  DParaFormat indents;
  // The format's left indent is that of the first line, while "w:left" is that of the lines after
  // it. The writer adds the hanging amount: 360 + 360 = 720.
  indents.left_indent_ = 360;
  indents.hanging_ = 360;
  indents.SetSpecified(kParaLeftIndent, true);
  indents.SetSpecified(kParaHanging, true);
  EXPECT_EQ(Written(indents), "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>");
  DParaFormat hanging;
  // Left indent is deliberately not marked as specified. A hanging indent still needs a "w:left"
  // to hang from, so the writer adds one itself: 100 + 360 = 460.
  hanging.left_indent_ = 100;
  hanging.hanging_ = 360;
  hanging.SetSpecified(kParaHanging, true);
  EXPECT_EQ(Written(hanging), "<w:pPr><w:ind w:hanging=\"360\" w:left=\"460\"/></w:pPr>");
  DParaFormat spacing;
  // A second argument of 1 gives the exact rule; with 0, as in the next format, no "w:lineRule" is
  // written.
  spacing.SetLineSpacing(240, 1, 0);
  spacing.SetSpecified(kParaLineSpacing, true);
  EXPECT_EQ(Written(spacing), "<w:pPr><w:spacing w:line=\"240\" w:lineRule=\"exact\"/></w:pPr>");
  DParaFormat multiple;
  multiple.SetLineSpacing(360, 0, 0);
  multiple.space_after_ = 120;
  multiple.SetSpecified(kParaLineSpacing, true);
  multiple.SetSpecified(kParaSpaceAfter, true);
  EXPECT_EQ(Written(multiple), "<w:pPr><w:spacing w:after=\"120\" w:line=\"360\"/></w:pPr>");
  DParaFormat list;
  // List levels count from 1 in the format and from 0 in the file, so 3 is written as 2. The list
  // id is written unchanged.
  list.list_level_ = 3;
  list.list_ = 7;
  list.alignment_ = 1;
  list.SetSpecified(kParaListLevel, true);
  list.SetSpecified(kParaList, true);
  list.SetSpecified(kParaAlignment, true);
  EXPECT_EQ(Written(list), "<w:pPr><w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"7\"/></w:numPr><w:jc w:val=\"center\"/></w:pPr>");
}

TEST(PropertyWritersTest, CharacterFormats) {
  testsupport::PartStore store(kFontsPart);
  DXmlFontsPart fonts;
  // Null theme fonts are accepted; only lookups by name and index are needed here.
  ASSERT_EQ(fonts.Open(&store.session->context, nullptr, nullptr), kOk);
  DCharFormat nothing;
  EXPECT_EQ(Written(nothing, &fonts), "");
  DCharFormat format;
  // Off but specified, so it is written as an explicit "false", which can override a style's bold;
  // leaving it out would let the style show.
  format.bold_ = 0;
  format.SetSpecified(kCharBold, true);
  // A value the writer has no name for: the expected text has no "w:u" even though the field is
  // specified.
  format.underline_ = 5;
  format.SetSpecified(kCharUnderline, true);
  format.vertical_ = 2;
  format.SetSpecified(kCharSubscript, true);
  // Written as six digits with leading zeros, so 0xA0B becomes "000A0B".
  format.colour_ = 0xA0B;
  format.SetSpecified(kCharColour, true);
  format.size_ = 21;
  format.SetSpecified(kCharSize, true);
  EXPECT_EQ(Written(format, &fonts),
            "<w:rPr><w:b w:val=\"false\"/><w:vertAlign w:val=\"subscript\"/><w:color w:val=\"000A0B\"/>"
            "<w:sz w:val=\"21\"/></w:rPr>");
  DCharFormat fonted;
  // The ampersand must come out as "&amp;", or the attribute would not be well-formed XML.
  ASSERT_EQ(fonted.font_name_.SetNarrow("Fish & Chips", kVStringNotSet, kVStringUtf8), kOk);
  fonted.SetSpecified(kCharFontName, true);
  // With both a name and an index given, two "w:rFonts" elements are written: the name for
  // "w:ascii" and "w:hAnsi", the index's font for "w:ascii" alone.
  fonted.font_index_ = static_cast<uint16_t>(fonts.FindFont("Courier New"));
  fonted.SetSpecified(kCharFontIndex, true);
  fonted.underline_ = 3;
  fonted.SetSpecified(kCharUnderline, true);
  EXPECT_EQ(Written(fonted, &fonts),
            "<w:rPr><w:u w:val=\"double\"/><w:rFonts w:ascii=\"Fish &amp; Chips\" w:hAnsi=\"Fish &amp; Chips\"/>"
            "<w:rFonts w:ascii=\"Courier New\"/></w:rPr>");
}

}  // namespace
}  // namespace word

namespace word {
namespace {

// The writers' elements in a package python-docx opens: each value it reads back is the one
// written.
TEST(PropertyWritersTest, PythonDocxReadsBackWhatIsWritten) {
  // Needs python3 with python-docx, and zip for the package; without them the test fails, it is
  // not skipped.
  testsupport::TempFolder folder("writers");
  DParaFormat first;
  first.alignment_ = 2;
  // Read back as a left indent of 360 + 360 = 720 twips and a first line of -360.
  first.left_indent_ = 360;
  first.hanging_ = 360;
  first.space_before_ = 120;
  first.space_after_ = 240;
  first.SetLineSpacing(300, 1, 0);
  for (uint32_t index : {kParaAlignment, kParaLeftIndent, kParaHanging, kParaSpaceBefore, kParaSpaceAfter, kParaLineSpacing}) {
    first.SetSpecified(index, true);
  }
  DParaFormat second;
  second.alignment_ = 3;
  second.right_indent_ = 144;
  second.first_line_ = 200;
  // Lines are counted in 240ths, so 360 comes back as a factor of 1.5 and not as a height.
  second.SetLineSpacing(360, 0, 0);
  for (uint32_t index : {kParaAlignment, kParaRightIndent, kParaFirstLine, kParaLineSpacing}) second.SetSpecified(index, true);
  DCharFormat bold;
  bold.bold_ = 1;
  // Off but specified, to be read back as False; properties never written come back as None.
  bold.italic_ = 0;
  bold.underline_ = 3;
  bold.colour_ = 0x1F3F5F;
  // Sizes are in half-points, so 28 is read back as 14.0 points.
  bold.size_ = 28;
  ASSERT_EQ(bold.font_name_.SetNarrow("Fish & Chips", kVStringNotSet, kVStringUtf8), kOk);
  for (uint32_t index : {kCharBold, kCharItalic, kCharUnderline, kCharColour, kCharSize, kCharFontName}) bold.SetSpecified(index, true);
  DCharFormat marks;
  marks.strike_ = 1;
  marks.double_strike_ = 1;
  marks.small_caps_ = 1;
  marks.all_caps_ = 0;
  marks.vertical_ = 1;
  marks.underline_ = 1;
  for (uint32_t index : {kCharStrike, kCharDoubleStrike, kCharSmallCaps, kCharAllCaps, kCharSuperscript, kCharUnderline}) {
    marks.SetSpecified(index, true);
  }
  std::string body;
  // Neither run format specifies a font index, so no fonts part is needed. The properties must
  // come first in their paragraph and run, ahead of the text.
  body += "<w:p>" + Written(first) + "<w:r>" + Written(bold, nullptr) + "<w:t>one</w:t></w:r></w:p>";
  body += "<w:p>" + Written(second) + "<w:r>" + Written(marks, nullptr) + "<w:t>two</w:t></w:r></w:p>";
  const std::string package = testsupport::MakePackage(folder.path(), body);
  ASSERT_FALSE(package.empty());
  // python-docx reports a single underline as True and other kinds as an enumeration, so the
  // script converts only the latter to a number. Line spacing is a length for the exact rule and a
  // plain factor otherwise, hence the test for "twips".
  const char* script =
      "import sys, docx\n"
      "d = docx.Document(sys.argv[1])\n"
      "t = lambda v: '-' if v is None else str(v.twips)\n"
      "for p in d.paragraphs:\n"
      "    f = p.paragraph_format\n"
      "    ls = f.line_spacing\n"
      "    print('p', int(f.alignment), t(f.left_indent), t(f.right_indent), t(f.first_line_indent), t(f.space_before),"
      " t(f.space_after), ls.twips if hasattr(ls, 'twips') else ls, int(f.line_spacing_rule))\n"
      "    r = p.runs[0].font\n"
      "    print('r', r.bold, r.italic, int(r.underline) if r.underline not in (None, True, False) else r.underline, r.strike,"
      " r.double_strike, r.small_caps, r.all_caps, r.superscript, r.size.pt if r.size else '-', r.name, r.color.rgb if r.color.type else '-')\n";
  std::string out;
  ASSERT_TRUE(testsupport::RunCommand("/usr/bin/python3 -c " + testsupport::Quote(script) + " " + testsupport::Quote(package), &out))
      << out;
  // WD_LINE_SPACING: EXACTLY 4, ONE_POINT_FIVE 1; WD_UNDERLINE DOUBLE 3; alignment RIGHT 2, JUSTIFY 3.
  EXPECT_EQ(out,
            "p 2 720 - -360 120 240 300 4\n"
            "r True False 3 None None None None None 14.0 Fish & Chips 1F3F5F\n"
            "p 3 - 144 200 - - 1.5 1\n"
            "r None None True True True True False True - None -\n");
}

}  // namespace
}  // namespace word
