// Paragraph and run property queries over a story: the paragraph cache, the stacking of the
// paragraph style, the character style and direct formatting, the paragraph mark's own
// properties, row marks, deleted and hidden runs, highlights as the view reads them, field
// code and result runs, and a walk through many runs reading the paragraph about once per 14.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/Utilities.h"
#include "word/docx/DocxErrors.h"
#include "word/model/DCharFormat.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/tests/StoryFixture.h"

namespace word {
namespace {

using testsupport::MainDocument;
using testsupport::StoryPart;

std::string R(const std::string& inner) { return "<w:r>" + inner + "</w:r>"; }
// In the story, a paragraph takes one position for its mark after its text, which the positions in
// the tests below count on.
std::string P(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }

// Each layer has its own size, so a result shows which one won: 22 from the defaults, 30 from
// Strong, 40 from Leaning. Strong adds bold and Leaning italic, which shows that toggles from both
// styles combine.
const char kStyles[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:after=\"100\"/></w:pPr></w:pPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Strong\"><w:name w:val=\"Strong\"/><w:pPr><w:jc w:val=\"center\"/>"
    "</w:pPr><w:rPr><w:b/><w:sz w:val=\"30\"/></w:rPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Leaning\"><w:name w:val=\"Leaning\"/><w:rPr><w:i/><w:sz w:val=\"40\"/>"
    "</w:rPr></w:style></w:styles>";

uint16_t Toggles(const ChpRecord& chp) { return ReadLE16(chp.bytes + kChpFlags); }
uint16_t Size(const ChpRecord& chp) { return ReadLE16(chp.bytes + kChpSize); }

// The run's range is half-open: end is the first position after it.
struct RunQuery {
  uint32_t start;
  uint32_t end;
  ChpRecord chp;
};

// Goes on after a failed query, with the position in the message; the records start zeroed, so the
// later checks then compare against zeros.
RunQuery RunAt(StoryPart* story, uint32_t position) {
  RunQuery run{};
  EXPECT_EQ(story->part.GetRunProperties(position, nullptr, &run.start, &run.end, &run.chp), kOk) << position;
  return run;
}

// The text "abcd" takes 0 to 3 and its mark 4; "plain" takes 5 to 9 and its mark 10.
TEST(PropertyQueriesTest, StylesStackUnderDirectFormattingAndTheMarkHasItsOwn) {
  const std::string body =
      P("<w:pPr><w:pStyle w:val=\"Strong\"/><w:rPr><w:sz w:val=\"60\"/></w:rPr></w:pPr>" +
        R("<w:rPr><w:rStyle w:val=\"Leaning\"/><w:sz w:val=\"50\"/></w:rPr><w:t>ab</w:t>") +
        R("<w:rPr><w:rStyle w:val=\"Leaning\"/></w:rPr><w:t>c</w:t>") + R("<w:rPr><w:sz w:val=\"20\"/></w:rPr><w:t>d</w:t>")) +
      P(R("<w:t>plain</w:t>"));
  StoryPart story(MainDocument(body), "w:body", 0, kStyles);
  ASSERT_EQ(story.result, kOk);
  struct Case {
    uint32_t position;
    uint32_t start;
    uint32_t end;
    uint16_t toggles;
    uint16_t size;
  };
  // At 1 the size goes 22, 30, 40 and ends at the run's own 50. At 2 there is no direct size, so
  // Leaning's 40 stays. At 3 there is no character style and 20 replaces Strong's 30. The second
  // paragraph has no style named, so it shows the default 22 without toggles.
  const Case cases[] = {
      {1, 0, 2, kToggleBold | kToggleItalic, 50},  // paragraph style, character style, its own size
      {2, 2, 3, kToggleBold | kToggleItalic, 40},
      {3, 3, 4, kToggleBold, 20},
      {4, 4, 5, kToggleBold, 60},  // the mark: the paragraph style, then the "w:rPr" of "w:pPr", not the last run
      {7, 5, 10, 0, 22},
  };
  for (const Case& c : cases) {
    RunQuery run = RunAt(&story, c.position);
    EXPECT_EQ(run.start, c.start) << c.position;
    EXPECT_EQ(run.end, c.end) << c.position;
    EXPECT_EQ(Toggles(run.chp), c.toggles) << c.position;
    EXPECT_EQ(Size(run.chp), c.size) << c.position;
  }
  PapRecord first{};
  PapRecord again{};
  ASSERT_EQ(story.part.GetParagraphProperties(5, &first), kOk);
  // The count is taken after the first query, which may have had to read; repeating the query for
  // the same paragraph must be answered from the cache and leave the count as it is.
  const uint32_t reads = story.part.GetPropertyReads();
  ASSERT_EQ(story.part.GetParagraphProperties(5, &again), kOk);
  EXPECT_EQ(story.part.GetPropertyReads(), reads);
  EXPECT_EQ(std::memcmp(first.bytes, again.bytes, sizeof first.bytes), 0);
  // The paragraph names no style, so it gets index 0, the default Normal; Strong is index 1.
  EXPECT_EQ(ReadLE16(first.bytes + kPapStyle), 0u);
  PapRecord strong{};
  ASSERT_EQ(story.part.GetParagraphProperties(0, &strong), kOk);
  EXPECT_EQ(ReadLE16(strong.bytes + kPapStyle), 1u);
  EXPECT_EQ(strong.bytes[kPapAlignment], 1u);
  // Comes from the document defaults, since neither Normal nor the paragraph gives spacing.
  EXPECT_EQ(ReadLE32(first.bytes + kPapSpaceAfter), 100u);
}

TEST(PropertyQueriesTest, RowMarksDeletedHiddenAndHighlightedRuns) {
  // A row is deleted through a "w:del" in its row properties, not by wrapping it as is done for a
  // run.
  const std::string row = "<w:tr><w:trPr><w:del w:id=\"9\" w:author=\"a\"/></w:trPr><w:tc>" + P("") + "</w:tc></w:tr>";
  const std::string body =
      P(R("<w:rPr><w:highlight w:val=\"yellow\"/></w:rPr><w:t>lit</w:t>") + "<w:del w:id=\"1\">" +
        R("<w:tab/>") + "</w:del>" + R("<w:rPr><w:vanish/></w:rPr><w:t>hid</w:t>")) +
      "<w:tbl><w:tr><w:tc>" + P("") + "</w:tc></w:tr>" + row + "</w:tbl><w:p/>";
  StoryPart story(MainDocument(body), "w:body", 0, kStyles);
  ASSERT_EQ(story.result, kOk);
  // "lit", tab, "hid", mark | cell mark, row mark | cell mark, row mark | mark
  EXPECT_EQ(story.Length(), 13u);
  // The colour index is 7, combined with the bit that says a highlight was given.
  RunQuery lit = RunAt(&story, 0);
  EXPECT_EQ(ReadLE16(lit.chp.bytes + kChpHighlight), 7u | kHighlightGiven);
  // The tab's run has no properties of its own; the deleted toggle comes from the "w:del" around
  // it.
  RunQuery tab = RunAt(&story, 3);
  EXPECT_EQ(Toggles(tab.chp) & kToggleDeleted, kToggleDeleted);
  // A row mark is a run of one position with default formatting: position 8 is the cell's mark and
  // 9 the row's.
  RunQuery plain_row = RunAt(&story, 9);
  EXPECT_EQ(plain_row.start, 9u);
  EXPECT_EQ(plain_row.end, 10u);
  EXPECT_EQ(Toggles(plain_row.chp), 0u);
  EXPECT_EQ(Size(plain_row.chp), 22u);
  // The second row's mark, at 11, must carry the deleted toggle alone, so the check is for
  // equality.
  RunQuery deleted_row = RunAt(&story, 11);
  EXPECT_EQ(deleted_row.end - deleted_row.start, 1u);
  EXPECT_EQ(Toggles(deleted_row.chp), kToggleDeleted);
  struct Case {
    uint32_t position;
    uint32_t flags;
    uint8_t selectable;
  };
  // Positions in "lit", the deleted tab and "hid". Deleted and hidden runs are reported with their
  // range and flag, but not as selectable.
  const Case cases[] = {{1, 0, 1}, {3, DXmlDomainPart::kRunDeleted, 0}, {5, DXmlDomainPart::kRunHidden, 0}};
  for (const Case& c : cases) {
    uint32_t start = 0, end = 0, flags = 0;
    uint8_t selectable = 0;
    ASSERT_EQ(story.part.GetRunRange(c.position, nullptr, nullptr, &start, &end, &selectable, &flags), kOk);
    EXPECT_EQ(flags, c.flags) << c.position;
    EXPECT_EQ(selectable, c.selectable) << c.position;
  }
}

// A run's highlight as the character format reads it (the view's reading too): the colour index
// with the given bit; "none", an unknown colour or no highlight leave none, and the shading shows.
TEST(PropertyQueriesTest, HighlightsReachTheCharacterFormat) {
  struct Case {
    const char* properties;
    uint16_t field;
    uint32_t highlight;
    uint32_t background;
  };
  // The field is the query's result, where "none" gives 0 and no given bit. Without a highlight,
  // the highlight colour reads as white and the background falls back to the shading's fill, here
  // FF0000. With one, the highlight covers the shading, as with darkBlue over red.
  const Case cases[] = {
      {"<w:highlight w:val=\"yellow\"/>", 7 | kHighlightGiven, 0xFFFF00, 0xFFFF00},
      {"<w:highlight w:val=\"lightGray\"/>", 16 | kHighlightGiven, 0xC0C0C0, 0xC0C0C0},
      {"<w:highlight w:val=\"darkBlue\"/><w:shd w:val=\"clear\" w:fill=\"FF0000\"/>", 9 | kHighlightGiven, 0x000080,
       0x000080},
      {"<w:highlight w:val=\"none\"/><w:shd w:val=\"clear\" w:fill=\"FF0000\"/>", 0, 0xFFFFFF, 0xFF0000},
      {"<w:highlight w:val=\"purple\"/>", 0, 0xFFFFFF, 0xFFFFFF},
      {"", 0, 0xFFFFFF, 0xFFFFFF},
  };
  std::string body;
  for (const Case& c : cases) body += P(R("<w:rPr>" + std::string(c.properties) + "</w:rPr><w:t>x</w:t>"));
  StoryPart story(MainDocument(body), "w:body", 0, kStyles);
  ASSERT_EQ(story.result, kOk);
  uint32_t position = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    RunQuery run = RunAt(&story, position);
    // Each paragraph is one letter and its mark.
    position += 2;
    EXPECT_EQ(ReadLE16(run.chp.bytes + kChpHighlight), c.field);
    DCharFormat format;
    ChpToCharacterFormat(run.chp, &format, false);
    uint32_t highlight = 0;
    format.GetShading(&highlight, nullptr, nullptr, nullptr);
    EXPECT_EQ(highlight, c.highlight);
    EXPECT_EQ(format.GetEffectiveBackground(), c.background);
  }
}

// Field characters take one position each: 19 for begin, 20 for separate, 21 for end. A hyperlink
// is shown as a field too, although its element has no such characters.
TEST(PropertyQueriesTest, FieldCodesResultsAndMarksOutsideRuns) {
  const std::string body =
      P(R("<w:t>a</w:t>") + R("<w:fldChar w:fldCharType=\"begin\"/>") + R("<w:instrText>PAGE</w:instrText>") +
        R("<w:fldChar w:fldCharType=\"separate\"/>") + R("<w:t>12</w:t>") + R("<w:fldChar w:fldCharType=\"end\"/>") +
        "<w:hyperlink r:id=\"rId1\">" + R("<w:t>link</w:t>") + "</w:hyperlink>");
  StoryPart story(MainDocument(body), "w:body", 0, kStyles);
  ASSERT_EQ(story.result, kOk);
  // a, 19, PAGE, 20, 12, 21, 19, 20, link, 21, mark
  struct Case {
    uint32_t position;
    uint32_t start;
    uint32_t end;
    uint32_t flags;
    uint8_t selectable;
  };
  // "PAGE" takes 2 to 5, the separator 6 and the result "12" 7 and 8. The begin and separate
  // characters count as field code like the instruction text, so none of them can be selected; the
  // result can.
  const Case cases[] = {
      {0, 0, 1, 0, 1},
      {1, 1, 2, DXmlDomainPart::kRunFieldCode, 0},
      {3, 2, 6, DXmlDomainPart::kRunFieldCode, 0},
      {6, 6, 7, DXmlDomainPart::kRunFieldCode, 0},
      {8, 7, 9, DXmlDomainPart::kRunFieldResult, 1},
  };
  for (const Case& c : cases) {
    uint32_t start = 0, end = 0, flags = 0;
    uint8_t selectable = 0;
    ASSERT_EQ(story.part.GetRunRange(c.position, nullptr, nullptr, &start, &end, &selectable, &flags), kOk) << c.position;
    EXPECT_EQ(start, c.start) << c.position;
    EXPECT_EQ(end, c.end) << c.position;
    EXPECT_EQ(flags, c.flags) << c.position;
    EXPECT_EQ(selectable, c.selectable) << c.position;
  }
  // The link's marks lie in no run.
  uint32_t start = 0, end = 0;
  ChpRecord chp{};
  // Position 11 is the separator made for the hyperlink. No "w:r" stands behind it, so there are
  // no run properties to give and the query reports its own error code.
  EXPECT_EQ(story.part.GetRunProperties(11, nullptr, &start, &end, &chp), docxErrNoRun);
}

TEST(PropertyQueriesTest, AWalkThroughRunsReadsTheParagraphOncePerFourteenRuns) {
  std::string runs;
  // Bold and italic alternate, so an answer taken from a neighbouring run's cache entry would show
  // the wrong toggle.
  for (int i = 0; i < 70; ++i) runs += R(std::string("<w:rPr>") + (i % 2 ? "<w:b/>" : "<w:i/>") + "</w:rPr><w:t>x</w:t>");
  StoryPart story(MainDocument(P(runs)), "w:body", 0, kStyles);
  ASSERT_EQ(story.result, kOk);
  for (uint32_t p = 0; p < 70; ++p) {
    RunQuery run = RunAt(&story, p);
    ASSERT_EQ(run.start, p);
    ASSERT_EQ(Toggles(run.chp), p % 2 ? kToggleBold : kToggleItalic) << p;
  }
  // 70 runs at 14 for each reading make 5 readings; the limit leaves room for one more. Reading
  // the paragraph anew for every run would make 70.
  EXPECT_LE(story.part.GetPropertyReads(), 6u);
  // The cache must stay within its fixed size however many runs the walk passes.
  EXPECT_LE(story.part.GetCachedRunCount(), DXmlDomainPart::kRunCacheSize);
}

}  // namespace
}  // namespace word
