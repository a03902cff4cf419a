// Fields, links, bookmarks and comment ranges of a story: what the reader records in the field
// plex, the structure ranges, the bookmark manager and the comment plex, the link a field's XML
// gives, and bookmark markers written, renamed and removed in the XML.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/VString.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/tests/StoryFixture.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DStoryMap.h"

namespace word {
namespace {

using testsupport::MainDocument;
using testsupport::StoryPart;
// Calls through these pointers must pass every argument, since default arguments do not come with
// a function pointer.
auto* const R = &testsupport::RunXml;
auto* const Char = &testsupport::FieldCharXml;
auto* const Narrow = &testsupport::Utf8Of;

// The text goes into the XML as it is, so a caller has to write its own entities. The preserve
// attribute keeps spaces at either end significant.
std::string T(const std::string& text) { return R("<w:t xml:space=\"preserve\">" + text + "</w:t>"); }
std::string Instr(const std::string& text) { return R("<w:instrText xml:space=\"preserve\">" + text + "</w:instrText>"); }
// The result must already be run XML, not plain text; a whole field can therefore be passed as the
// result or placed inside another instruction.
std::string Field(const std::string& instruction, const std::string& result) {
  return Char("begin") + Instr(instruction) + Char("separate") + result + Char("end");
}

// Holds rId3 only, so a link that names rId9 finds no target. The address is written with an
// entity, and the tests expect it decoded.
const char kRels[] =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId3\" Type=\"t/hyperlink\" Target=\"http://example.com/a?b=1&amp;c=2\" TargetMode=\"External\"/>"
    "</Relationships>";


// One entry of the field plex: the position, the mark character (19 begin, 20 separator, 21 end)
// and the byte stored beside it.
struct Mark {
  uint32_t position;
  uint8_t mark;
  uint8_t second;
};

// A failing GetAt ends the list early, which the callers notice because they compare the number of
// marks or the whole list.
std::vector<Mark> FieldMarks(StoryPart* story) {
  std::vector<Mark> marks;
  for (uint32_t i = 0; i < story->fields.GetCount(); ++i) {
    uint32_t position = 0;
    uint8_t data[2] = {};
    if (story->fields.GetAt(i, &position, data) != kOk) break;
    marks.push_back({position, data[0], data[1]});
  }
  return marks;
}

TEST(FieldsTest, MarksOfFieldsLinksAndSimpleFieldsAreRecorded) {
  // a 19 code 19 code 20 x 21 20 y 21 | 19 20 l 21 | 19 20 s 21 13
  const std::string body =
      "<w:p>" + T("a") + Char("begin") + Instr(" PAGE ") + Field(" NUMPAGES ", T("x")) + Char("separate") + T("y") +
      Char("end") + "<w:hyperlink r:id=\"rId3\">" + T("l") + "</w:hyperlink><w:fldSimple w:instr=\" DATE \">" + T("s") +
      "</w:fldSimple></w:p>";
  StoryPart story(MainDocument(body), nullptr, 0, "", kRels);
  ASSERT_EQ(story.result, kOk);
  const std::u16string text = story.Text();
  // A hyperlink element and a simple field get the same marks as a complex field, but with no
  // instruction text: their begin mark is followed at once by the separator.
  ASSERT_EQ(text, std::u16string(u"a\x13 PAGE \x13 NUMPAGES \x14x\x15\x14y\x15\x13\x14l\x15\x13\x14s\x15\r"));
  std::vector<Mark> expected;
  uint32_t depth = 0;
  // The expected marks come from the story text itself. The text was asserted above, so each end
  // mark has a begin before it and depth cannot go below zero.
  for (uint32_t p = 0; p < text.size(); ++p) {
    const char16_t c = text[p];
    if (c == 19) expected.push_back({p, 19, 1}), ++depth;
    if (c == 20) expected.push_back({p, 20, 0});
    // The old depth decides the byte: the NUMPAGES end is met at depth 2 and gets 64, the PAGE end
    // at depth 1 and gets 0.
    if (c == 21) expected.push_back({p, 21, static_cast<uint8_t>(depth-- > 1 ? 64 : 0)});
  }
  const std::vector<Mark> marks = FieldMarks(&story);
  ASSERT_EQ(marks.size(), expected.size());
  for (size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(marks[i].position, expected[i].position) << i;
    EXPECT_EQ(marks[i].mark, expected[i].mark) << i;
    EXPECT_EQ(marks[i].second, expected[i].second) << i;
  }
  // The outer fields are units of the structure ranges: from the begin mark to past the end.
  const uint32_t outer_begin = static_cast<uint32_t>(text.find(u'\x13'));
  // The first end mark in the text closes the nested field, so the search starts at the outer
  // result "y". One is added because a range's end is exclusive.
  const uint32_t outer_end = static_cast<uint32_t>(text.find(u'\x15', text.find(u'y'))) + 1;
  uint32_t index = 0;
  ASSERT_EQ(story.structure.FindIndex(outer_begin, &index), kOk);
  uint32_t start = 0;
  uint32_t end = 0;
  ASSERT_EQ(story.structure.GetAt(index, &start, &end, nullptr), kOk);
  EXPECT_EQ(start, outer_begin);
  EXPECT_EQ(end, outer_end);
  // The links of the begin marks.
  struct Link {
    uint32_t position;
    uint32_t kind;
    const char* target;
  };
  // Subtracting 2 steps back from the link's letter over the separator to its begin mark. Position
  // 0 is the plain letter "a", which has no link.
  const Link links[] = {
      {1, kLinkNone, ""},
      {static_cast<uint32_t>(text.find(u'l')) - 2, kLinkAddress, "http://example.com/a?b=1&c=2"},
      {static_cast<uint32_t>(text.find(u's')) - 2, kLinkNone, ""},
      {0, kLinkNone, ""},
  };
  for (const Link& l : links) {
    // Preset so that a call which returns kOk without writing the kind does not pass by a leftover
    // zero.
    uint32_t kind = 99;
    VString target;
    ASSERT_EQ(story.part.GetLinkAt(l.position, &kind, &target), kOk) << l.position;
    EXPECT_EQ(kind, l.kind) << l.position;
    EXPECT_EQ(Narrow(target), l.target) << l.position;
  }
}

TEST(FieldsTest, LinkInstructions) {
  struct Case {
    const char* instruction;
    uint32_t kind;
    const char* target;
  };
  // Keywords are matched with their case, so "hyperlink" is no link. An empty quoted argument is
  // passed over for the next one, and a target ends before a following switch: "PAGEREF _Toc1 \h"
  // gives "_Toc1".
  const Case cases[] = {
      {" HYPERLINK \"doc.htm\"", kLinkAddress, "doc.htm"},
      {" HYPERLINK \"doc.htm\" ", kLinkAddress, "doc.htm"},
      {"HYPERLINK \\l \"mark\"", kLinkHyperlinkBookmark, "mark"},
      {"PAGEREF _Toc1 \\h", kLinkReferenceBookmark, "_Toc1"},
      {"TOC \\o \"1-3\"", kLinkTableOfContents, ""},
      {"HYPERLINK \"\" \"next\"", kLinkAddress, "next"},
      {"\tHYPERLINK\r\n\"a b\"", kLinkAddress, "\"a"},
      {"PAGE", kLinkNone, ""},
      {"", kLinkNone, ""},
      {"HYPERLINK", kLinkAddress, ""},
      {"hyperlink \"x\"", kLinkNone, ""},
  };
  for (const Case& c : cases) {
    uint32_t kind = 99;
    VString target;
    // The length is passed on its own, so the instruction need not be a whole string; here it
    // leaves out the terminating null.
    ASSERT_EQ(DXmlDomainPart::ParseLinkInstruction(c.instruction, static_cast<uint32_t>(std::strlen(c.instruction)), &kind,
                                                   &target),
              kOk);
    EXPECT_EQ(kind, c.kind) << c.instruction;
    EXPECT_EQ(Narrow(target), c.target) << c.instruction;
  }
  // An instruction split over two elements is joined; a nested field's is left out; an
  // anchor link gives its bookmark.
  const std::string body = "<w:p>" + Char("begin") + Instr(" HYPER") + Instr("LINK \"x\" ") + Char("separate") + T("r") +
                           Char("end") + Char("begin") + Instr(" HYPERLINK ") + Field("PAGEREF y", T("n")) +
                           Instr(" \\l \"z\"") + Char("end") + "<w:hyperlink w:anchor=\"_Ref&amp;1\" r:id=\"rId3\">" + T("k") +
                           "</w:hyperlink><w:hyperlink r:id=\"rId9\">" + T("u") + "</w:hyperlink></w:p>";
  StoryPart story(MainDocument(body), nullptr, 0, "", kRels);
  ASSERT_EQ(story.result, kOk);
  const std::u16string text = story.Text();
  std::vector<uint32_t> begins;
  for (uint32_t p = 0; p < text.size(); ++p) {
    if (text[p] == 19) begins.push_back(p);
  }
  // Five begin marks: the split instruction, the field with a nested one, the nested field, and
  // the two hyperlink elements.
  ASSERT_EQ(begins.size(), 5u);
  // The order is that of the begin marks, so the outer field's "z" comes before the nested field's
  // "y". The fourth link has both an anchor and rId3, and the anchor wins. The last names an id
  // without a relationship and gives no link.
  const Case links[] = {{"", kLinkAddress, "x"},
                        {"", kLinkHyperlinkBookmark, "z"},
                        {"", kLinkReferenceBookmark, "y"},
                        {"", kLinkHyperlinkBookmark, "_Ref&1"},
                        {"", kLinkNone, ""}};
  for (size_t i = 0; i < begins.size(); ++i) {
    uint32_t kind = 99;
    VString target;
    ASSERT_EQ(story.part.GetLinkAt(begins[i], &kind, &target), kOk);
    EXPECT_EQ(kind, links[i].kind) << i;
    EXPECT_EQ(Narrow(target), links[i].target) << i;
  }
}

// Each bookmark's name with its first and last position (kNone when it has no end).
std::vector<std::string> Bookmarks(StoryPart* story) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < story->bookmarks.GetCount(); ++i) {
    VString name;
    story->bookmarks.GetName(i, &name);
    uint32_t first = kNone;
    uint32_t last = kNone;
    // GetRange fails for a bookmark without an end. Its start is then read straight from the first
    // plex, and last is set again in case the failed call wrote to it.
    if (story->bookmarks.GetRange(i, &first, &last) != kOk) {
      DBkfElement e{};
      story->bookmarks.GetFirstPlex()->GetAt(i, &first, reinterpret_cast<uint8_t*>(&e));
      last = kNone;
    }
    // One string for each bookmark, such as "in&side:2-4", lets a test compare names, positions
    // and order in a single check.
    out.push_back(Narrow(name) + ":" + std::to_string(first) + "-" + (last == kNone ? "none" : std::to_string(last)));
  }
  return out;
}

TEST(MarkersTest, BookmarksAndCommentRangesInAndBetweenParagraphs) {
  const std::string body =
      "<w:bookmarkStart w:id=\"0\" w:name=\"outer\"/><w:p>" + T("ab") +
      "<w:bookmarkStart w:id=\"1\" w:name=\"in&amp;side\"/><w:commentRangeStart w:id=\"7\"/>" + T("cd") +
      "<w:bookmarkEnd w:id=\"1\"/><w:bookmarkEnd w:id=\"1\"/><w:bookmarkEnd w:id=\"42\"/>"
      "<w:bookmarkStart w:name=\"no id\"/><w:commentRangeStart/></w:p>"
      "<w:p><w:hyperlink w:anchor=\"x\"><w:bookmarkStart w:id=\"99999999999999999999\" w:name=\"big\"/>" + T("e") +
      "</w:hyperlink><w:commentRangeEnd w:id=\"7\"/>" + T("f") + "<w:bookmarkStart w:id=\"3\" w:name=\"open\"/></w:p>"
      "<w:bookmarkEnd w:id=\"0\"/><w:bookmarkEnd w:id=\"99999999999999999999\"/><w:commentRangeEnd w:id=\"8\"/>" + "<w:p/>";
  StoryPart story(MainDocument(body), nullptr);
  ASSERT_EQ(story.result, kOk);
  // The literal is split because "e" and "f" are hexadecimal digits: written in one piece, they
  // would be taken into the escape before them.
  ASSERT_EQ(story.Text(), std::u16string(u"abcd\r\x13\x14" u"e\x15" u"f\r\r"));
  // "outer" and "big" end between paragraphs and get 11, where the empty third paragraph begins.
  // The repeated end of id 1 and the end of unknown id 42 change nothing, and the start without an
  // id is left out. The twenty-digit id is too large for 64 bits, yet its start and end still find
  // each other.
  EXPECT_EQ(Bookmarks(&story), (std::vector<std::string>{"outer:0-11", "in&side:2-4", "big:7-11", "open:10-none"}));
  // Only comment 7 is recorded: the start without an id and the end of the unknown id 8 leave no
  // entry in either plex.
  ASSERT_EQ(story.comments.GetFirstPlex()->GetCount(), 1u);
  ASSERT_EQ(story.comments.GetLastPlex()->GetCount(), 1u);
  uint32_t start = 0;
  uint32_t end = 0;
  story.comments.GetFirstPlex()->GetAt(0, &start, nullptr);
  story.comments.GetLastPlex()->GetAt(0, &end, nullptr);
  // The range starts before "c" at 2 and ends before "f" at 9, past the link's end mark at 8.
  EXPECT_EQ(start, 2u);
  EXPECT_EQ(end, 9u);
  // A bookmark start with an id but no name, or with neither, stops the read.
  for (const char* marker : {"<w:bookmarkStart w:id=\"5\"/>", "<w:bookmarkStart/>"}) {
    // Compare "no id" above: a start that has a name but no id is only left out, while a missing
    // name fails the whole read.
    StoryPart refused(MainDocument("<w:p>" + T("a") + marker + "</w:p>"), nullptr);
    EXPECT_EQ(refused.result, docxErrBadBookmark) << marker;
  }
}

TEST(FieldsTest, DamagedFieldsGiveTheirMarksAndNoLink) {
  struct Case {
    const char* name;
    std::string paragraph;
    std::vector<uint8_t> marks;  // mark, second byte, ...
  };
  const Case cases[] = {
      {"a field never closed", Char("begin") + Instr(" HYPERLINK \"x\"") + T("a"), {19, 1}},
      {"an end without its begin", T("a") + Char("end"), {21, 0}},
      {"a separator alone", Char("separate") + T("a"), {20, 0}},
      {"a field character of no known type", R("<w:fldChar w:fldCharType=\"other\"/>") + T("a"), {}},
  };
  for (const Case& c : cases) {
    // A second, sound paragraph follows the damaged one, so the read has to carry on past the
    // damage to give these results.
    StoryPart story(MainDocument("<w:p>" + c.paragraph + "</w:p><w:p>" + T("b") + "</w:p>"), nullptr);
    ASSERT_EQ(story.result, kOk) << c.name;
    std::vector<uint8_t> marks;
    // Flattened to mark, second byte, mark, second byte, to match the layout of the expected list.
    for (const Mark& m : FieldMarks(&story)) {
      marks.push_back(m.mark);
      marks.push_back(m.second);
    }
    EXPECT_EQ(marks, c.marks) << c.name;
    const std::u16string text = story.Text();
    for (uint32_t p = 0; p < text.size(); ++p) {
      uint32_t kind = 99;
      VString target;
      // Asked at each position of the text, since a position that is no begin mark must also give
      // kOk, with no link.
      ASSERT_EQ(story.part.GetLinkAt(p, &kind, &target), kOk) << c.name;
      // An instruction that never ends is read to the part's end.
      if (text[p] == 19) {
        // Of these cases only the field never closed has a begin mark, and its HYPERLINK
        // instruction is still recognised.
        EXPECT_EQ(kind, kLinkAddress) << c.name;
      } else {
        EXPECT_EQ(kind, kLinkNone) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace word
