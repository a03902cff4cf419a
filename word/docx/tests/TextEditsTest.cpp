// Text typed into a story's XML: characters beside their neighbours (in the text element they
// continue, after marks and objects, at paragraph starts and in empty paragraphs), paragraphs
// split inside runs and links; the paragraph table and the XML keep spelling the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "word/docx/tests/StoryFixture.h"

namespace word {
namespace {

using testsupport::MainDocument;
using testsupport::StoryPart;
// Applies one insertion or deletion to a small story inside an edit session and compares the
// resulting XML byte for byte with a hand-written body. Successful edits then go through a shared
// check that also reads the new bytes into a second story, compares text and paragraph entries
// between the two, and undoes the edit. Deletions that have to be refused are checked separately
// for unchanged bytes and text. Positions count the story's characters, in which a link takes two
// marks before its text and one after it, while bookmark and comment range markers take none.
auto* const R = &testsupport::RunXml;

// Makes a run whose properties are just w:b, so a case can show which run the new text took its
// formatting from.
auto* const Bold = &testsupport::BoldRunXml;

// After an edit bracket: the part's bytes, the story's text (as the tables give it and as the
// bytes read afresh give it), the paragraph entries against a fresh read, and undo.
void CheckEdit(StoryPart* story, const std::string& before, const std::string& expected, const std::u16string& text,
               const char* name) {
  const std::string written = story->store.Bytes();
  // The expected value is a body that still needs wrapping, whereas before is the complete
  // document.
  EXPECT_EQ(written, MainDocument(expected)) << name;
  EXPECT_EQ(story->Text(), text) << name;
  // The edited story updates its tables in place. A second story built from the written bytes has
  // nothing to carry over, so a difference between them points to a stale table.
  StoryPart reread(written, nullptr);
  ASSERT_EQ(reread.result, kOk) << name;
  EXPECT_EQ(reread.Text(), text) << name;
  const auto entries = story->Entries();
  const auto fresh = reread.Entries();
  // Stops here when the counts differ, since the loop indexes both lists by the same number.
  ASSERT_EQ(entries.size(), fresh.size()) << name;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].start, fresh[i].start) << name;
    // Byte offsets are compared as well as character positions: an edit that lengthens the XML has
    // to move the offsets of the paragraphs behind it, even where the text agrees.
    EXPECT_EQ(entries[i].offset, fresh[i].offset) << name;
    EXPECT_EQ(entries[i].element.level, fresh[i].element.level) << name;
  }
  // One Undo must take back the whole edit, so the session has to be closed before this function
  // is called. Afterwards the part holds its old bytes again, which is why the checks on the
  // edited state come first.
  ASSERT_EQ(story->store.session->Undo(), kOk);
  EXPECT_EQ(story->store.Bytes(), before) << name;
}

// Covers where typed characters land in the XML and whose formatting they take. The text check is
// the same in each case: the typed string inserted at the position.
TEST(TextEditsTest, TextTypedBesideItsNeighbours) {
  struct Case {
    const char* name;
    std::string body;
    uint32_t position;
    std::u16string typed;
    std::string expected;
  };
  // A letter extends the text element before it, or at a paragraph's start the one after it. A
  // space cannot join an element lacking xml:space, since it could be lost at the edge, so it gets
  // its own element. After a picture a new run copies the run's properties, and in an empty
  // paragraph the mark's properties are used. Text at a comment range's start stays before the
  // marker, but at a bookmark's start it goes after it. In the link cases position 2 follows the
  // two opening marks, and 4 follows the closing one.
  const Case cases[] = {
      {"a letter after a text", "<w:p>" + R("<w:t>ab</w:t>") + "</w:p>", 2, u"x", "<w:p>" + R("<w:t>abx</w:t>") + "</w:p>"},
      {"a space after a text", "<w:p>" + R("<w:t>ab</w:t>") + "</w:p>", 2, u" ",
       "<w:p>" + R("<w:t>ab</w:t><w:t xml:space=\"preserve\"> </w:t>") + "</w:p>"},
      {"into an empty paragraph", "<w:p w:rsidR=\"1\"/>", 0, u"x",
       "<w:p w:rsidR=\"1\">" + R("<w:t xml:space=\"preserve\">x</w:t>") + "</w:p>"},
      {"a tab inside a word", "<w:p>" + R("<w:t>abcd</w:t>") + "</w:p>", 2, u"\t",
       "<w:p>" + R("<w:t>ab</w:t><w:tab/><w:t xml:space=\"preserve\">cd</w:t>") + "</w:p>"},
      {"text with a tab after a text", "<w:p>" + R("<w:t>ab</w:t>") + "</w:p>", 2, u"c\td",
       "<w:p>" + R("<w:t>ab</w:t><w:t xml:space=\"preserve\">c</w:t><w:tab/><w:t xml:space=\"preserve\">d</w:t>") + "</w:p>"},
      {"at a paragraph's start", "<w:p>" + Bold("b") + "</w:p>", 0, u"a", "<w:p>" + Bold("ab") + "</w:p>"},
      {"a space at a paragraph's start", "<w:p>" + Bold("b") + "</w:p>", 0, u" a",
       "<w:p>" + R("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\"> a</w:t><w:t>b</w:t>") + "</w:p>"},
      {"after a tab", "<w:p>" + R("<w:tab/>") + "</w:p>", 1, u"a", "<w:p>" + R("<w:tab/><w:t xml:space=\"preserve\">a</w:t>") + "</w:p>"},
      {"before a paragraph's mark", "<w:p><w:pPr><w:rPr><w:i/></w:rPr></w:pPr></w:p>", 0, u"a&<",
       "<w:p><w:pPr><w:rPr><w:i/></w:rPr></w:pPr>" + R("<w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">a&amp;&lt;</w:t>") + "</w:p>"},
      {"after a picture", "<w:p>" + R("<w:rPr><w:b/></w:rPr><w:drawing><a:blip/></w:drawing>") + "</w:p>", 1, u"a",
       "<w:p>" + R("<w:rPr><w:b/></w:rPr><w:drawing><a:blip/></w:drawing>") + R("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">a</w:t>") + "</w:p>"},
      {"inside a link, after its tag", "<w:p><w:hyperlink w:anchor=\"k\">" + R("<w:t>b</w:t>") + "</w:hyperlink></w:p>", 2, u"a",
       "<w:p><w:hyperlink w:anchor=\"k\">" + R("<w:t xml:space=\"preserve\">a</w:t>") + R("<w:t>b</w:t>") + "</w:hyperlink></w:p>"},
      {"at a comment range's start: outside it",
       "<w:p>" + R("<w:t>ab</w:t>") + "<w:commentRangeStart w:id=\"1\"/>" + R("<w:t>cd</w:t>") + "<w:commentRangeEnd w:id=\"1\"/></w:p>", 2,
       u"x", "<w:p>" + R("<w:t>abx</w:t>") + "<w:commentRangeStart w:id=\"1\"/>" + R("<w:t>cd</w:t>") + "<w:commentRangeEnd w:id=\"1\"/></w:p>"},
      {"at a bookmark's start: inside it",
       "<w:p>" + R("<w:t>ab</w:t>") + "<w:bookmarkStart w:id=\"1\" w:name=\"k\"/>" + R("<w:t>cd</w:t>") + "</w:p>", 2, u"x",
       "<w:p>" + R("<w:t>ab</w:t>") + "<w:bookmarkStart w:id=\"1\" w:name=\"k\"/>" + R("<w:t xml:space=\"preserve\">x</w:t>") +
           R("<w:t>cd</w:t>") + "</w:p>"},
      {"at a range's end: outside it", "<w:p>" + R("<w:t>ab</w:t>") + "<w:commentRangeEnd w:id=\"1\"/>" + R("<w:t>cd</w:t>") + "</w:p>",
       2, u"x",
       "<w:p>" + R("<w:t>ab</w:t>") + "<w:commentRangeEnd w:id=\"1\"/>" + R("<w:t xml:space=\"preserve\">x</w:t>") + R("<w:t>cd</w:t>") +
           "</w:p>"},
      {"after a link", "<w:p><w:hyperlink w:anchor=\"k\">" + R("<w:t>b</w:t>") + "</w:hyperlink></w:p>", 4, u"c",
       "<w:p><w:hyperlink w:anchor=\"k\">" + R("<w:t>b</w:t>") + "</w:hyperlink>" + R("<w:t xml:space=\"preserve\">c</w:t>") + "</w:p>"},
  };
  for (const Case& c : cases) {
    const std::string xml = MainDocument(c.body);
    StoryPart story(xml, nullptr);
    ASSERT_EQ(story.result, kOk) << c.name;
    std::u16string expected_text = story.Text();
    // Inserts the raw typed characters: "a&<" counts as three, although the XML holds them
    // escaped.
    expected_text.insert(c.position, c.typed);
    ASSERT_EQ(story.session_begin(), kOk);
    ASSERT_EQ(story.part.InsertText(c.position, c.typed.data(), static_cast<uint32_t>(c.typed.size())), kOk) << c.name;
    ASSERT_EQ(story.session_end(), kOk);
    CheckEdit(&story, xml, c.expected, expected_text, c.name);
  }
}

// Covers paragraph marks typed into a paragraph. Both halves keep the paragraph properties, and
// the new mark takes the character formatting of the text next to it.
TEST(TextEditsTest, ParagraphsSplitByNewMarks) {
  struct Case {
    const char* name;
    std::string body;
    uint32_t position;
    std::u16string typed;
    std::string expected;
    std::u16string text;  // when the edit moves other characters
  };
  const std::string properties = "<w:pPr><w:jc w:val=\"center\"/></w:pPr>";
  // In the first case position 4 lies between "ab" and "cd" inside the link. The link is closed
  // before the new mark and "cd" goes on outside it, so the closing mark 0x15 moves in front of
  // the break and the text is spelled out. At a paragraph's start the new paragraph goes in front
  // and the old one keeps its XML. With "\rx" after the bold run, the mark becomes bold while "x"
  // joins the plain "cd".
  const Case cases[] = {
      {"inside a bold run inside a link", "<w:p>" + properties + "<w:hyperlink w:anchor=\"k\">" + Bold("abcd") + "</w:hyperlink></w:p>",
       4, u"\r",
       "<w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/></w:rPr></w:pPr><w:hyperlink w:anchor=\"k\">" +
           R("<w:rPr><w:b/></w:rPr><w:t>ab</w:t>") + "</w:hyperlink></w:p><w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/></w:rPr></w:pPr>" +
           R("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">cd</w:t>") + "</w:p>",
       u"\x13\x14" u"ab\x15\rcd\r"},
      {"at a paragraph's start", "<w:p>" + properties + Bold("ab") + "</w:p>", 0, u"\x07",
       "<w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/></w:rPr></w:pPr></w:p><w:p>" + properties + Bold("ab") + "</w:p>", u""},
      {"after a run", "<w:p>" + Bold("ab") + R("<w:t>cd</w:t>") + "</w:p>", 2, u"\rx",
       "<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr>" + Bold("ab") + "</w:p><w:p>" + R("<w:t>xcd</w:t>") + "</w:p>",
       u""},
  };
  for (const Case& c : cases) {
    const std::string xml = MainDocument(c.body);
    StoryPart story(xml, nullptr);
    ASSERT_EQ(story.result, kOk) << c.name;
    std::u16string expected_text = story.Text();
    std::u16string typed = c.typed;
    for (char16_t& ch : typed) {
      // A typed cell mark (7) outside a table is stored as an ordinary paragraph mark (13), so the
      // expected text is changed in the same way.
      if (ch == 7) ch = 13;
    }
    expected_text.insert(c.position, typed);
    // An empty text means that plain insertion already gives the right answer.
    if (!c.text.empty()) expected_text = c.text;
    ASSERT_EQ(story.session_begin(), kOk);
    ASSERT_EQ(story.part.InsertText(c.position, c.typed.data(), static_cast<uint32_t>(c.typed.size())), kOk) << c.name;
    ASSERT_EQ(story.session_end(), kOk);
    CheckEdit(&story, xml, c.expected, expected_text, c.name);
  }
}

// Covers deletions that cross paragraph marks, tables and range markers. The range includes from
// and excludes to.
TEST(TextEditsTest, RangesDeletedAcrossParagraphsRowsAndMarkers) {
  struct Case {
    const char* name;
    std::string body;
    uint32_t from;
    uint32_t to;
    std::string expected;
  };
  const std::string first = "<w:pPr><w:jc w:val=\"center\"/></w:pPr>";
  // In the first case 3 to 8 removes "cd", the mark and "ef"; the joined paragraph keeps the first
  // one's alignment and the second one's mark formatting. A one-letter row takes three characters:
  // letter, cell mark and row mark. Two rows therefore fill 2 to 8, and the table element goes
  // with them. Bookmark markers disappear when both lie in the range, but a lone start stays
  // because its end is still in the story. A marker between two joined paragraphs moves inside the
  // result.
  const Case cases[] = {
      {"from one paragraph's middle into the next",
       "<w:p>" + first + R("<w:t>ab cd</w:t>") + "</w:p><w:p><w:pPr><w:jc w:val=\"right\"/><w:rPr><w:i/></w:rPr></w:pPr>" +
           R("<w:t>ef gh</w:t>") + "</w:p>",
       3, 8,
       "<w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:i/></w:rPr></w:pPr>" + R("<w:t xml:space=\"preserve\">ab </w:t>") +
           R("<w:t xml:space=\"preserve\"> gh</w:t>") + "</w:p>"},
      {"every row of a table",
       "<w:p>" + R("<w:t>x</w:t>") + "</w:p><w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:p>" + R("<w:t>a</w:t>") +
           "</w:p></w:tc></w:tr><w:tr><w:tc><w:p>" + R("<w:t>b</w:t>") + "</w:p></w:tc></w:tr></w:tbl><w:p>" + R("<w:t>y</w:t>") + "</w:p>",
       2, 8, "<w:p>" + R("<w:t>x</w:t>") + "</w:p><w:p>" + R("<w:t>y</w:t>") + "</w:p>"},
      {"two whole tables one after the other into the next paragraph",
       "<w:p>" + R("<w:t>xz</w:t>") + "</w:p><w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:p>" + R("<w:t>a</w:t>") +
           "</w:p></w:tc></w:tr></w:tbl><w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:p>" + R("<w:t>b</w:t>") +
           "</w:p></w:tc></w:tr></w:tbl><w:p>" + R("<w:t>yw</w:t>") + "</w:p>",
       1, 10,
       "<w:p><w:pPr></w:pPr>" + R("<w:t xml:space=\"preserve\">x</w:t>") + R("<w:t xml:space=\"preserve\">w</w:t>") +
           "</w:p>"},
      {"both markers of a bookmark",
       "<w:p>" + R("<w:t>ab</w:t>") + "<w:bookmarkStart w:id=\"1\" w:name=\"k\"/>" + R("<w:t>cd</w:t>") +
           "<w:bookmarkEnd w:id=\"1\"/>" + R("<w:t>ef</w:t>") + "</w:p>",
       1, 5, "<w:p>" + R("<w:t xml:space=\"preserve\">a</w:t>") + R("<w:t>f</w:t>") + "</w:p>"},
      {"a bookmark's start alone",
       "<w:p>" + R("<w:t>ab</w:t>") + "<w:bookmarkStart w:id=\"1\" w:name=\"k\"/>" + R("<w:t>cd</w:t>") + "</w:p><w:p>" +
           R("<w:t>ef</w:t>") + "<w:bookmarkEnd w:id=\"1\"/></w:p>",
       1, 3,
       "<w:p>" + R("<w:t xml:space=\"preserve\">a</w:t>") + "<w:bookmarkStart w:id=\"1\" w:name=\"k\"/>" + R("<w:t>d</w:t>") +
           "</w:p><w:p>" + R("<w:t>ef</w:t>") + "<w:bookmarkEnd w:id=\"1\"/></w:p>"},
      {"a paragraph mark with a marker after it",
       "<w:p>" + R("<w:t>a</w:t>") + "</w:p><w:bookmarkStart w:id=\"2\" w:name=\"m\"/><w:p>" + R("<w:t>b</w:t>") + "</w:p>", 1, 2,
       "<w:p><w:pPr></w:pPr>" + R("<w:t>a</w:t>") + "<w:bookmarkStart w:id=\"2\" w:name=\"m\"/>" + R("<w:t>b</w:t>") + "</w:p>"},
  };
  for (const Case& c : cases) {
    const std::string xml = MainDocument(c.body);
    StoryPart story(xml, nullptr);
    ASSERT_EQ(story.result, kOk) << c.name;
    std::u16string expected_text = story.Text();
    // The second argument of erase is a length, so the exclusive end is turned into to - from.
    expected_text.erase(c.from, c.to - c.from);
    ASSERT_EQ(story.session_begin(), kOk);
    ASSERT_EQ(story.part.DeleteRange(c.from, c.to), kOk) << c.name;
    ASSERT_EQ(story.session_end(), kOk);
    CheckEdit(&story, xml, c.expected, expected_text, c.name);
  }
}

// Joining paragraphs across the edge of a content control would break the nesting of the elements,
// so such a deletion is refused as a whole.
TEST(TextEditsTest, DeletionsThatCannotJoinTheirParagraphsChangeNothing) {
  struct Case {
    const char* name;
    std::string body;
    uint32_t from;
    uint32_t to;
  };
  // The control is kept as separate opening and closing halves so that a case can place either
  // paragraph inside it.
  const std::string control_start = "<w:sdt><w:sdtPr><w:id w:val=\"7\"/></w:sdtPr><w:sdtContent>";
  const std::string control_end = "</w:sdtContent></w:sdt>";
  // In the last case 2 to 10 covers "cd", a mark, the whole paragraph "ij" with its mark, and
  // "ef". The middle paragraph could be removed by itself, so the case shows that nothing is
  // deleted before the refusal.
  const Case cases[] = {
      {"out of a content control", control_start + "<w:p>" + R("<w:t>abcd</w:t>") + "</w:p>" + control_end + "<w:p>" +
                                       R("<w:t>efgh</w:t>") + "</w:p>",
       2, 7},
      {"into a content control", "<w:p>" + R("<w:t>abcd</w:t>") + "</w:p>" + control_start + "<w:p>" +
                                     R("<w:t>efgh</w:t>") + "</w:p>" + control_end,
       2, 7},
      {"over a paragraph into a content control",
       "<w:p>" + R("<w:t>abcd</w:t>") + "</w:p><w:p>" + R("<w:t>ij</w:t>") + "</w:p>" + control_start + "<w:p>" +
           R("<w:t>efgh</w:t>") + "</w:p>" + control_end,
       2, 10},
  };
  for (const Case& c : cases) {
    const std::string xml = MainDocument(c.body);
    StoryPart story(xml, nullptr);
    ASSERT_EQ(story.result, kOk) << c.name;
    const std::u16string text = story.Text();
    ASSERT_EQ(story.session_begin(), kOk);
    // A failed expectation does not leave the test here, so the session is still closed on the
    // next line.
    EXPECT_EQ(story.part.DeleteRange(c.from, c.to), modelErrBadData) << c.name;
    ASSERT_EQ(story.session_end(), kOk);
    // No Undo is involved: the refused call itself must have left the bytes alone, and closing a
    // session without edits succeeds.
    EXPECT_EQ(story.store.Bytes(), xml) << c.name;
    EXPECT_EQ(story.Text(), text) << c.name;
  }
}

}  // namespace
}  // namespace word
