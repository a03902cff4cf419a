// Story reading: the XML of a body mapped to the model's characters (text decoding, special
// elements, fields and links, tables and their row marks), the paragraph table and offsets, note
// references, reading in slices, the text window and its shifts, and damaged or hostile XML.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "word/docx/DocxErrors.h"
#include "word/docx/tests/StoryFixture.h"
#include "word/model/ModelErrors.h"

namespace word {
namespace {

using testsupport::MainDocument;
using testsupport::StoryPart;

std::string R(const std::string& inner) { return "<w:r>" + inner + "</w:r>"; }
std::string P(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }

// Control characters written as \x escapes are shown by number.
std::string Show(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      out += "<" + std::to_string(c) + ">";
    }
  }
  return out;
}

// Each case compares the complete story text, not an excerpt, so an element that wrongly took a
// position would shift the rest and fail. A paragraph end gives \r, which is why even an empty w:p
// has one character.
TEST(StoryReadingTest, CharactersOfTheBody) {
  // A link has no instruction text, so its \x13 and \x14 stand side by side before the shown text.
  // The instruction of a w:fldSimple stays out of the text as well, while that of w:instrText is
  // kept with its outer spaces trimmed. A drawing, a text box and an object take one position
  // each: \x01, \x08 and \x0F. The words inside the box do not appear in the main text.
  struct Case {
    std::string body;
    std::u16string text;
  };
  const Case cases[] = {
      {"<w:p/>", u"\r"},
      {P(""), u"\r"},
      {P(R("<w:t> a  b </w:t>")), u"a  b\r"},
      {P(R("<w:t xml:space=\"preserve\"> a  b </w:t>")), u" a  b \r"},
      {P(R("<w:t xml:space=\"preserve\">a\tb\nc\r</w:t>")), u"a\tb c\r"},
      {P(R("<w:t>a\tb\nc</w:t>")), u"a b c\r"},
      {P(R("<w:t>\xEF\x81\x81\xF0\x9F\x98\x80\xC3\xA9</w:t>")), u"A_\u00E9\r"},
      {P(R("<w:t>&lt;&amp;&#x263A;</w:t>")), u"<&\u263A\r"},
      {P(R("<w:t>a</w:t><w:tab/><w:br/><w:br w:type=\"page\"/><w:br w:type=\"column\"/><w:cr/>")),
       u"a\t\x0B\x0C\x0C\x0B\r"},
      {P(R("<w:sym w:font=\"Wingdings\" w:char=\"F04A\"/><w:ptab w:alignment=\"right\"/>"
                "<w:noBreakHyphen/><w:softHyphen/><w:pgNum/><w:separator/>")),
       u"\x18\x19\x1E\x1F\x0F\x0F\r"},
      {P(R("<w:footnoteReference w:id=\"2\"/><w:endnoteReference w:id=\"1\"/><w:commentReference w:id=\"0\"/>")),
       u"\x10\x11\x12\r"},
      {P("<w:hyperlink r:id=\"rId4\">" + R("<w:t>abc</w:t>") + "</w:hyperlink>"), u"\x13\x14" u"abc\x15\r"},
      {P("<w:fldSimple w:instr=\"PAGE\"/>"), u"\x13\x14\x15\r"},
      {P(R("<w:fldChar w:fldCharType=\"begin\"/>") + R("<w:instrText> PAGE </w:instrText>") +
            R("<w:fldChar w:fldCharType=\"separate\"/>") + R("<w:t>4</w:t>") +
            R("<w:fldChar w:fldCharType=\"end\"/>")),
       u"\x13PAGE\x14" u"4\x15\r"},
      // A field character of no known type takes one neutral position.
      {P(R("<w:fldChar w:fldCharType=\"middle\"/><w:fldChar/><w:t>x</w:t>")), u"\x0F\x0Fx\r"},
      // Deleted text, properties and unknown run children take no position; wrappers are read through.
      {P("<w:pPr><w:jc w:val=\"center\"/></w:pPr><w:del w:id=\"1\">" + R("<w:delText>gone</w:delText>") +
            "</w:del><w:ins w:id=\"2\">" + R("<w:rPr><w:b/></w:rPr><w:t>new</w:t><w:lastRenderedPageBreak/>") +
            "</w:ins><w:bookmarkStart w:id=\"0\" w:name=\"b\"/><w:sdt><w:sdtPr><w:alias w:val=\"x\"/></w:sdtPr>"
            "<w:sdtContent>" + R("<w:t>c</w:t>") + "</w:sdtContent></w:sdt><w:bookmarkEnd w:id=\"0\"/>"),
       u"newc\r"},
      {P(R("<w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic/></a:graphicData></a:graphic>"
                "</wp:inline></w:drawing>")) +
           P(R("<w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r><w:t>in box</w:t></w:r></w:p>"
                    "</w:txbxContent></v:textbox></v:shape></w:pict>")) +
           P(R("<w:object><o:OLEObject/></w:object>")),
       u"\x01\r\x08\r\x0F\r"},
      {P(R("<w:t>a</w:t>")) + "<w:sectPr><w:pgSz w:w=\"12240\"/></w:sectPr>", u"a\r"},
  };
  for (const Case& c : cases) {
    StoryPart story(MainDocument(c.body));
    // A failed assertion leaves the test at once, so the text is compared only for a story that
    // was read. The body is in the message because the loop gives no other hint of which case
    // failed.
    ASSERT_EQ(story.result, kOk) << c.body;
    EXPECT_EQ(story.reached_end, 1) << c.body;
    EXPECT_EQ(Show(story.Text()), Show(c.text)) << c.body;
  }
}

TEST(StoryReadingTest, TablesGiveCellEndsAndRowMarksAtTheirRows) {
  // A row gives an entry for the paragraph in each cell and one more for its mark. Two rows
  // between two plain paragraphs therefore make 1 + 2 * 3 + 1 = 8 entries.
  const std::string row = "<w:tr><w:tc>" + P(R("<w:t>a</w:t>")) + "</w:tc><w:tc>" + P("") + "</w:tc></w:tr>";
  const std::string body = P(R("<w:t>x</w:t>")) + "<w:tbl><w:tblPr/><w:tblGrid/>" + row + row + "</w:tbl><w:p/>";
  const std::string xml = MainDocument(body);
  StoryPart story(xml);
  ASSERT_EQ(story.result, kOk);
  // The literal is split after \x07 because a hex escape takes as many hex digits as follow it.
  // Joined to the next "a", it would be read as \x07a.
  EXPECT_EQ(Show(story.Text()), Show(u"x\ra\r\r\x07" u"a\r\r\x07\r"));
  std::vector<StoryPart::Entry> entries = story.Entries();
  ASSERT_EQ(entries.size(), 8u);
  // Cell paragraphs carry flag 8 and row marks kLvcRowEnd, while paragraphs outside the table have
  // 0. A row mark has the same depth as the cells of its row.
  const uint8_t flags[] = {0, 8, 8, kLvcRowEnd, 8, 8, kLvcRowEnd, 0};
  const uint8_t depths[] = {0, 1, 1, 1, 1, 1, 1, 0};
  const size_t first_row = xml.find("<w:tr>");
  const size_t second_row = xml.find("<w:tr>", first_row + 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].element.flags, flags[i]) << i;
    EXPECT_EQ(entries[i].element.level, depths[i]) << i;
  }
  // The mark comes last in the row's text, yet its stored offset points to the start tag of the
  // row. Entry 3 belongs to the first row and entry 6 to the second.
  EXPECT_EQ(entries[3].offset, first_row);
  EXPECT_EQ(entries[6].offset, second_row);
  EXPECT_EQ(entries[3].end - entries[3].start, 1u);
  EXPECT_EQ(xml.compare(entries[1].offset, 5, "<w:p>"), 0);
  EXPECT_EQ(xml.compare(entries[7].offset, 6, "<w:p/>"), 0);
}

TEST(StoryReadingTest, TablesNestedPastTheRowStackAreRefused) {
  // The closing tags are put in front of what is already there, so the levels close from the
  // inside out. Each level also gets a paragraph after its nested content, which keeps a paragraph
  // last in the cell.
  auto nested = [](int depth) {
    std::string open;
    std::string close;
    for (int i = 0; i < depth; ++i) {
      open += "<w:tbl><w:tr><w:tc>";
      close = "<w:p/></w:tc></w:tr></w:tbl>" + close;
    }
    return MainDocument(open + "<w:p/>" + close + "<w:p/>");
  };
  StoryPart fifty(nested(50));
  EXPECT_EQ(fifty.result, kOk);
  // One level more than the 50 that pass is enough for the refusal. The paragraph table is then
  // empty, so a refused story leaves no partial entries behind.
  StoryPart deeper(nested(51));
  EXPECT_EQ(deeper.result, modelErrTableTooDeep);
  EXPECT_EQ(deeper.lvc.GetCount(), 0u);
}

TEST(StoryReadingTest, NoteAndTextBoxReferencesOfTheMainText) {
  // The text runs: "a" at 0, footnote 1, comment 2, paragraph end 3, endnote 4, footnote 5,
  // paragraph end 6, text box 7, paragraph end 8. The positions expected below are taken from this
  // count.
  StoryPart story(MainDocument(
      P(R("<w:t>a</w:t><w:footnoteReference w:id=\"7\"/>") + R("<w:commentReference w:id=\"3\"/>")) +
      P(R("<w:endnoteReference w:id=\"2\"/><w:footnoteReference w:id=\"5\"/>")) +
      P(R("<w:pict><w:txbxContent><w:p/></w:txbxContent></w:pict>"))));
  ASSERT_EQ(story.result, kOk);
  auto ids = [](DGrowArray& array) {
    std::vector<uintptr_t> values(array.Count());
    for (uint32_t i = 0; i < array.Count(); ++i) array.GetAt(i, &values[i]);
    return values;
  };
  auto positions = [](DPointPlex& plex) {
    std::vector<uint32_t> values(plex.GetCount());
    // EXPECT is used because the fatal ASSERT form only works in functions that return void, and
    // this lambda returns a vector.
    for (uint32_t i = 0; i < plex.GetCount(); ++i) EXPECT_EQ(plex.GetAt(i, &values[i], nullptr), kOk);
    return values;
  };
  // Ids keep the order in which the references stand in the text, 7 before 5, and are not sorted.
  // The entry at an index belongs to the position at that index, so id 7 goes with position 1 and
  // id 5 with position 5.
  EXPECT_EQ(ids(story.footnote_ids), (std::vector<uintptr_t>{7, 5}));
  EXPECT_EQ(ids(story.endnote_ids), (std::vector<uintptr_t>{2}));
  EXPECT_EQ(ids(story.comment_ids), (std::vector<uintptr_t>{3}));
  EXPECT_EQ(positions(story.footnotes), (std::vector<uint32_t>{1, 5}));
  EXPECT_EQ(positions(story.endnotes), (std::vector<uint32_t>{4}));
  EXPECT_EQ(positions(story.comments), (std::vector<uint32_t>{2}));
  EXPECT_EQ(positions(story.text_boxes), (std::vector<uint32_t>{7}));
}

TEST(StoryReadingTest, ReadingInSlicesNeverCutsATable) {
  std::string body;
  for (int i = 0; i < 20; ++i) body += P(R("<w:t>paragraph " + std::to_string(i) + "</w:t>"));
  const std::string table = "<w:tbl><w:tr><w:tc>" + P(R("<w:t>cell</w:t>")) + P("") + "</w:tc></w:tr></w:tbl>";
  body += table + P(R("<w:t>after</w:t>"));
  const std::string xml = MainDocument(body);
  // The limit counts bytes from just behind the container's start tag, so the 8 characters of
  // "<w:body>" are added here and the sum is subtracted from the limit below.
  const size_t body_start = xml.find("<w:body>") + 8;
  const size_t table_start = xml.find("<w:tbl>");
  // The search starts behind the table because its cells hold "<w:p>" tags too, and one of those
  // would be found first.
  const size_t after = xml.find("<w:p>", table_start + table.size());
  // A limit that falls inside the table stops only after it.
  StoryPart story(xml, "w:body", static_cast<uint32_t>(table_start + 10 - body_start));
  ASSERT_EQ(story.result, kOk);
  EXPECT_EQ(story.reached_end, 0);
  EXPECT_EQ(story.stop_offset, after);
  // Twenty paragraphs, two cell paragraphs and one row mark make 23. The paragraph "after" is the
  // 24th and is left for the next slice, which would begin at stop_offset.
  EXPECT_EQ(story.lvc.GetCount(), 23u);
  StoryPart whole(xml);
  // A story read to its end reports this constant in place of a byte offset, so a caller can tell
  // it from a place to go on from.
  EXPECT_EQ(whole.stop_offset, DXmlDomainPart::kEndOfBody);
  EXPECT_EQ(whole.lvc.GetCount(), 24u);
}

TEST(StoryReadingTest, DamagedAndHostileXmlGiveAResult) {
  struct Case {
    std::string xml;
    QRESULT result;
  };
  // The nesting is 20000 deep, so a reader that called itself once per element would risk running
  // out of stack. Both deep cases must still succeed, one with wrappers around a paragraph and one
  // with unknown elements inside a run.
  auto nest = [](const std::string& open, const std::string& inner, const std::string& close) {
    std::string out;
    for (int i = 0; i < 20000; ++i) out += open;
    out += inner;
    for (int i = 0; i < 20000; ++i) out += close;
    return out;
  };
  const std::string deep = nest("<w:customXml>", P(""), "</w:customXml>");
  const std::string deep_run = nest("<w:x>", "<w:t>x</w:t>", "</w:x>");
  const std::string whole = MainDocument(P(R("<w:t>abc</w:t>")) + P(""));
  // The bad texts are a continuation byte with no lead byte, a lead byte that UTF-8 does not
  // allow, and a three-byte sequence cut short by the next tag. The two truncated inputs end
  // inside the text, after "ab", and just before the body's end tag. In the second the paragraphs
  // are complete, yet the missing end is still an error.
  const Case cases[] = {
      {MainDocument(P(R("<w:t>\x80</w:t>"))), docxErrBadText},
      {MainDocument(P(R("<w:t>\xFC\x80</w:t>"))), docxErrBadText},
      {MainDocument(P(R("<w:t>a\xE2\x82</w:t>"))), docxErrBadText},
      {whole.substr(0, whole.find("abc") + 2), xmlResultEndOfInput},
      {whole.substr(0, whole.find("</w:body>")), xmlResultEndOfInput},
      {MainDocument(deep), kOk},
      {MainDocument(P(R(deep_run))), kOk},
  };
  for (const Case& c : cases) {
    StoryPart story(c.xml);
    // The message is cut to 300 characters because a deeply nested case is hundreds of thousands
    // of characters long.
    EXPECT_EQ(story.result, c.result) << c.xml.substr(0, 300);
    if (c.result != kOk) {
      // A failed read takes back the paragraphs it had already finished, so a story is either
      // there as a whole or not at all.
      EXPECT_EQ(story.lvc.GetCount(), 0u);
    }
  }
}

TEST(StoryReadingTest, TheTextWindowMovesBothWaysAndFollowsInsertions) {
  std::string body;
  std::u16string expected;
  for (int i = 0; i < 400; ++i) {
    std::string text = "line " + std::to_string(i) + " of the story";
    // Paragraph i has 18 characters plus its digits, then the tab and the paragraph end. The 400
    // of them add up to 8000 + 1090 = 9090 characters.
    body += P(R("<w:t>" + text + "</w:t>") + R("<w:tab/>"));
    expected += std::u16string(text.begin(), text.end()) + u"\t\r";
  }
  StoryPart story(MainDocument(body));
  ASSERT_EQ(story.result, kOk);
  ASSERT_EQ(story.Length(), expected.size());
  EXPECT_EQ(story.Text(), expected);
  // Backward from the end, one character at a time, then in odd steps both ways.
  for (uint32_t p = story.Length(); p-- > 0;) {
    char16_t c = 0;
    ASSERT_EQ(story.part.GetText(p, 1, &c), kOk);
    ASSERT_EQ(c, expected[p]) << p;
    ASSERT_LE(story.part.GetTextEnd() - story.part.GetTextFirst(), DXmlDomainPart::kTextCacheSize);
  }
  for (uint32_t p : {5000u, 17u, 9000u, 8999u, 3u, 4500u}) {
    // With 9090 characters even position 9000 leaves room for 40, so the listed positions all take
    // part. The check matters only if the story is made shorter.
    if (p + 40 > story.Length()) continue;
    std::u16string text(40, u'\0');
    ASSERT_EQ(story.part.GetText(p, 40, text.data()), kOk);
    EXPECT_EQ(text, expected.substr(p, 40)) << p;
  }
  uint32_t kind = 0;
  uint32_t character_class = 0;
  const uint32_t tab = static_cast<uint32_t>(expected.find(u'\t'));
  ASSERT_EQ(story.part.GetCharKind(tab, &kind, &character_class), kOk);
  EXPECT_EQ(kind, 6u);
  EXPECT_EQ(character_class, 2u);
  ASSERT_EQ(story.part.GetCharKind(tab + 1, &kind, &character_class), kOk);
  EXPECT_EQ(kind, 3u);
  EXPECT_EQ(character_class, 3u);
  // Valid positions end at Length() - 1, so the length itself is already outside.
  EXPECT_EQ(story.part.GetCharKind(story.Length(), &kind, nullptr), modelErrNotInTable);
  // Two units inserted inside the window land there; the window keeps its bound.
  char16_t c = 0;
  // Reading position 10 first brings the window over it. Otherwise the window would still lie
  // where the last read above left it, and the insertion could miss it.
  ASSERT_EQ(story.part.GetText(10, 1, &c), kOk);
  const uint32_t first = story.part.GetTextFirst();
  const uint32_t end = story.part.GetTextEnd();
  story.part.ShiftCaches(10, u"XY", 2);
  EXPECT_EQ(story.part.GetTextFirst(), first);
  // The end moves by the two inserted units, unless that would take the window past its size less
  // one, where it is cut.
  EXPECT_EQ(story.part.GetTextEnd(), std::min(end + 2, first + DXmlDomainPart::kTextCacheSize - 1));
  // This position lies outside the window: just before it, or 5 past its end when the window
  // starts at 0.
  story.part.ShiftCaches(first > 0 ? first - 1 : end + 5, u"Z", 1);
}

// The view reads a story a paragraph at a time, and a word's search a character at a time: a
// read going on from the window's end reads only the paragraphs past it, so each paragraph is
// read about once, over table rows and a paragraph longer than the window too, and the text is
// the same whichever way the window moved before.
TEST(StoryReadingTest, ReadingOnFromTheWindowReadsEachParagraphAboutOnce) {
  std::string body;
  auto lines = [&](int from, int to) {
    for (int i = from; i < to; ++i) body += P(R("<w:t>line " + std::to_string(i) + "</w:t>") + R("<w:tab/>"));
  };
  lines(0, 200);
  const std::string row = "<w:tr><w:tc>" + P(R("<w:t>cell</w:t>")) + "</w:tc><w:tc>" + P("") + "</w:tc></w:tr>";
  body += "<w:tbl><w:tblPr/><w:tblGrid/>" + row + row + row + "</w:tbl>";
  body += P(R("<w:t>" + std::string(2500, 'w') + "</w:t>"));
  lines(200, 400);
  StoryPart story(MainDocument(body));
  ASSERT_EQ(story.result, kOk);
  // The expected text comes from one read of the whole story. The loops below therefore check that
  // small reads agree with a large one, not that the XML was decoded rightly.
  const std::u16string expected = story.Text();
  ASSERT_EQ(expected.size(), story.Length());
  const std::vector<StoryPart::Entry> entries = story.Entries();
  ASSERT_GT(entries.size(), 400u);
  // Each way of reading, started from a window at the story's start, its end or its middle.
  enum Way { kByParagraph, kByCharacter };
  for (Way way : {kByParagraph, kByCharacter}) {
    for (uint32_t from : {0u, story.Length() - 1, story.Length() / 2}) {
      SCOPED_TRACE(std::to_string(way) + " after " + std::to_string(from));
      char16_t c = 0;
      ASSERT_EQ(story.part.GetText(from, 1, &c), kOk);
      // The count is taken after the read that places the window, so that read is not charged to
      // the loop.
      const uint32_t reads = story.part.GetParagraphReads();
      std::u16string text;
      if (way == kByParagraph) {
        for (const StoryPart::Entry& entry : entries) {
          std::u16string piece(entry.end - entry.start, u'\0');
          ASSERT_EQ(story.part.GetText(entry.start, entry.end - entry.start, piece.data()), kOk) << entry.start;
          text += piece;
        }
      } else {
        for (uint32_t p = 0; p < story.Length(); ++p) {
          ASSERT_EQ(story.part.GetText(p, 1, &c), kOk) << p;
          text += c;
          ASSERT_LE(story.part.GetTextEnd() - story.part.GetTextFirst(), DXmlDomainPart::kTextCacheSize);
        }
      }
      EXPECT_EQ(Show(text), Show(expected));
      // The long paragraph is read once for each window it spans; the others once each.
      EXPECT_LE(story.part.GetParagraphReads() - reads, entries.size() + 4);
    }
  }
}

TEST(StoryReadingTest, CharacterKinds) {
  // Each pair is a character code and its kind. Codes 0 and 14 give kind 1, the same as the letter
  // 65, so a control character is not special merely for being one.
  const std::pair<uint16_t, uint32_t> kinds[] = {{1, 15},  {7, 5},   {8, 16},  {9, 6},   {11, 4},  {12, 8},
                                                 {13, 3},  {15, 0},  {16, 18}, {17, 19}, {18, 20}, {19, 21},
                                                 {20, 22}, {21, 23}, {24, 17}, {25, 7},  {30, 11}, {31, 10},
                                                 {32, 2},  {65, 1},  {0, 1},   {14, 1}};
  for (const auto& [code, kind] : kinds) EXPECT_EQ(DXmlDomainPart::CharKindOf(code), kind) << code;
}

}  // namespace
}  // namespace word
