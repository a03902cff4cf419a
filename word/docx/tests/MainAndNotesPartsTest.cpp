// The main document part's stories (the main text behind other elements of "w:document", the
// text boxes and their story plex) and the notes and comments parts: referenced notes read in
// the order of their references, the part rewritten into that order around its separators,
// unreferenced notes passed over, comment initials cut to their first bytes, and mismatches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Utilities.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/tests/StoryFixture.h"
#include "word/model/DStoryMap.h"

namespace word {
namespace {

using testsupport::MainDocument;
using testsupport::StoryPart;

// The text is pasted in as it stands, without escaping, so callers pass ready XML.
std::string R(const std::string& inner) { return "<w:r>" + inner + "</w:r>"; }
std::string P(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }
std::string T(const std::string& text) { return P(R("<w:t>" + text + "</w:t>")); }

const char kNamespace[] = " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// The story map belongs to the main document even when the part is a notes part. The story must be
// selected before its length is asked for, and story 0 is selected again at the end so that later
// reads start from the main text. Units are cut to bytes, which suits the ASCII texts used here.
std::string StoryText(StoryPart* main, DXmlDomainPart* part, uint32_t story) {
  main->targets.story_map->SetStory(story, nullptr);
  std::u16string text(main->targets.story_map->GetStoryLength(), u'\0');
  EXPECT_EQ(part->GetText(0, static_cast<uint32_t>(text.size()), text.data()), kOk);
  main->targets.story_map->SetStory(0, nullptr);
  return std::string(text.begin(), text.end());
}

// Returns the start and end of each entry in table order, including the closing entry that the
// text box and footnote tables carry after their last real text.
std::vector<std::pair<uint32_t, uint32_t>> Ranges(DRangePlex* plex) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (uint32_t i = 0; i < plex->GetCount(); ++i) {
    uint32_t start = 0, end = 0;
    EXPECT_EQ(plex->GetAt(i, &start, &end, nullptr), kOk);
    ranges.push_back({start, end});
  }
  return ranges;
}

// The main story read through the main part's own loader.
struct Main : StoryPart {
  // Selects the main story again after loading, so each test starts from story 0.
  explicit Main(const std::string& xml) : StoryPart(xml, nullptr) { targets.story_map->SetStory(0, nullptr); }
};

TEST(MainAndNotesPartsTest, TheMainTextBehindOtherElementsAndWithoutADocument) {
  const std::string body = T("one") + T("two");
  Main plain(MainDocument(body));
  ASSERT_EQ(plain.result, kOk);
  // Each paragraph contributes its text and one "\r", the paragraph mark.
  EXPECT_EQ(StoryText(&plain, &plain.part, 0), "one\rtwo\r");
  std::string behind = MainDocument(body);
  // The element placed ahead of the body contains a paragraph of its own. Were it taken for body
  // text, an extra "\r" would appear at the front.
  behind.insert(behind.find("<w:body>"), "<w:background w:color=\"FFFFFF\"><w:p/></w:background>");
  Main other(behind);
  ASSERT_EQ(other.result, kOk);
  EXPECT_EQ(StoryText(&other, &other.part, 0), "one\rtwo\r");
  // A body alone is not enough: the root has to be w:document, otherwise loading fails even though
  // the paragraphs are well formed.
  Main none(std::string("<w:other") + kNamespace + "><w:body>" + body + "</w:body></w:other>");
  EXPECT_EQ(none.result, docxErrNoDocument);
}

TEST(MainAndNotesPartsTest, TextBoxesAreReadFromTheirAnchorsIntoTheirStoryPlex) {
  auto box = [](const std::string& text) {
    return "<w:pict><v:shape><v:textbox><w:txbxContent>" + T(text) + "</w:txbxContent></v:textbox></v:shape></w:pict>";
  };
  Main story(MainDocument(P(R("<w:t>a</w:t>" + box("first box"))) + T("b") + P(R(box("second")))));
  ASSERT_EQ(story.result, kOk);
  // Each box leaves a single character 8 at its anchor in the main text, and the words inside the
  // box do not appear there.
  EXPECT_EQ(StoryText(&story, &story.part, 0), "a\x08\rb\r\x08\r");
  // The boxes have no part of their own. Their text is read from the main document part in a
  // second pass, as story 5.
  ASSERT_EQ(story.part.ReadStory(&story.targets, 0, nullptr, 5), kOk);
  EXPECT_EQ(StoryText(&story, &story.part, 5), "first box\rsecond\r");
  // "first box" and its mark take 10 characters, "second" and its mark 7, giving 0-10 and 10-17.
  // The closing entry 17-18 lies just past the 17 characters that were read.
  EXPECT_EQ(Ranges(&story.text_box_stories),
            (std::vector<std::pair<uint32_t, uint32_t>>{{0, 10}, {10, 17}, {17, 18}}));
  // The boxes are numbered from 0 in the order of their anchors, and the closing entry carries its
  // own reserved id instead of a number.
  const uint32_t ids[] = {0, 1, DXmlMainDocPart::kClosingTextBox};
  for (uint32_t i = 0; i < 3; ++i) {
    uint8_t element[DXmlMainDocPart::kTextBoxElementSize] = {};
    ASSERT_EQ(story.text_box_stories.GetAt(i, nullptr, nullptr, element), kOk);
    EXPECT_EQ(ReadLE32(element + DXmlMainDocPart::kTextBoxIdOffset), ids[i]) << i;
  }
}

// The attributes follow the element name directly, so they have to begin with a blank.
std::string Footnote(const char* attributes, const std::string& text) {
  return std::string("<w:footnote") + attributes + ">" + T(text) + "</w:footnote>";
}

TEST(MainAndNotesPartsTest, NotesAreReadAndRewrittenInTheOrderOfTheirReferences) {
  // The two separator notes have a w:type and no reference in the main text. They must stay at the
  // front, byte for byte, when the other notes are moved.
  const std::string separators = "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p>"
                                 "</w:footnote><w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"
                                 "<w:continuationSeparator/></w:r></w:p></w:footnote>";
  // The notes are stored as 2, 9, 1 while the main text refers to 1 and then 2, so reading in file
  // order would give the wrong text.
  const std::string part = std::string("<?xml version=\"1.0\"?>\n<w:footnotes") + kNamespace + ">" + separators +
                           Footnote(" w:id=\"2\"", "two") + Footnote(" w:id=\"9\"", "never referenced") +
                           Footnote(" w:id=\"1\"", "one") + "</w:footnotes>";
  Main main(MainDocument(P(R("<w:t>x</w:t><w:footnoteReference w:id=\"1\"/>")) +
                         P(R("<w:footnoteReference w:id=\"2\"/>"))));
  ASSERT_EQ(main.result, kOk);
  StoryPart::Notes notes(&main, part, 1);
  ASSERT_EQ(notes.result, kOk);
  EXPECT_EQ(StoryText(&main, &notes.part, 1), "one\rtwo\r");
  // "one" and "two" take four characters each with their marks, giving 0-4 and 4-8, and the
  // closing entry follows as 8-9. Neither the separators nor note 9 take up a range.
  EXPECT_EQ(Ranges(&main.footnote_texts), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 4}, {4, 8}, {8, 9}}));
  const std::string rewritten = notes.store.Bytes();
  // The referenced notes come in reference order, 1 then 2, and the unreferenced note 9 is kept
  // behind them. The XML declaration and the line break after it are unchanged.
  const std::string expected = std::string("<?xml version=\"1.0\"?>\n<w:footnotes") + kNamespace + ">" + separators +
                               Footnote(" w:id=\"1\"", "one") + Footnote(" w:id=\"2\"", "two") +
                               Footnote(" w:id=\"9\"", "never referenced") + "</w:footnotes>";
  EXPECT_EQ(rewritten, expected);
  // Read again without reordering: the part is already in order.
  Main again(MainDocument(P(R("<w:footnoteReference w:id=\"1\"/><w:footnoteReference w:id=\"2\"/>"))));
  StoryPart::Notes ordered(&again, expected, 1, 0);
  ASSERT_EQ(ordered.result, kOk);
  // A read that does not reorder must leave the part's bytes exactly as they were.
  EXPECT_EQ(ordered.store.Bytes(), expected);
  EXPECT_EQ(StoryText(&again, &ordered.part, 1), "one\rtwo\r");
}

TEST(MainAndNotesPartsTest, CommentsKeepTheFirstBytesOfTheirInitials) {
  const std::string part = std::string("<w:comments") + kNamespace + ">" +
                           "<w:comment w:id=\"0\" w:author=\"A\" w:initials=\"ABCDEFGHIJKL\">" + T("first") +
                           "</w:comment><w:comment w:id=\"1\" w:initials=\"\xC3\xA9t\xC3\xA9\">" + T("second") +
                           "</w:comment></w:comments>";
  Main main(MainDocument(P(R("<w:commentReference w:id=\"0\"/>") + R("<w:commentReference w:id=\"1\"/>"))));
  ASSERT_EQ(main.result, kOk);
  StoryPart::Notes comments(&main, part, 3);
  ASSERT_EQ(comments.result, kOk);
  EXPECT_EQ(StoryText(&main, &comments.part, 3), "first\rsecond\r");
  // The twelve letters of the first comment are cut to nine. The second value is five bytes of
  // UTF-8 but three characters, and it is short enough to be kept whole.
  const std::vector<std::u16string> initials = {u"ABCDEFGHI", u"\u00E9t\u00E9"};
  for (uint32_t i = 0; i < 2; ++i) {
    uint8_t record[DXmlRefDocPart::kCommentRecordSize] = {};
    ASSERT_EQ(main.comments.GetAt(i, nullptr, record), kOk);
    // The record begins with a 16-bit little-endian count of characters, and the characters follow
    // from offset 2: the one with k = 2 is read at offset 6.
    std::u16string got(ReadLE16(record), u'\0');
    for (size_t k = 0; k < got.size(); ++k) got[k] = ReadLE16(record + 2 + 2 * k);
    EXPECT_EQ(got, initials[i]) << i;
  }
}

TEST(MainAndNotesPartsTest, NotesThatDoNotMatchTheirReferences) {
  Main main(MainDocument(P(R("<w:endnoteReference w:id=\"1\"/><w:endnoteReference w:id=\"4\"/>"))));
  ASSERT_EQ(main.result, kOk);
  struct Case {
    std::string part;
    QRESULT result;
  };
  const std::string head = std::string("<w:endnotes") + kNamespace + ">";
  // In turn: reference 4 has no note; note 4 exists but holds no paragraph; the root is not
  // w:endnotes; and both notes are present in reverse order, which is no mismatch because they are
  // matched by id.
  const Case cases[] = {
      {head + "<w:endnote w:id=\"1\">" + T("one") + "</w:endnote></w:endnotes>", docxErrNotesMismatch},
      {head + "<w:endnote w:id=\"1\">" + T("one") + "</w:endnote><w:endnote w:id=\"4\"></w:endnote></w:endnotes>",
       docxErrNotesMismatch},
      {std::string("<w:other") + kNamespace + "/>", docxErrNotesMismatch},
      {head + "<w:endnote w:id=\"4\">" + T("four") + "</w:endnote><w:endnote w:id=\"1\">" + T("one") +
           "</w:endnote></w:endnotes>",
       kOk},
  };
  for (const Case& c : cases) {
    // Each case gets a new main document, so the notes read for one case cannot affect the next.
    Main fresh(MainDocument(P(R("<w:endnoteReference w:id=\"1\"/><w:endnoteReference w:id=\"4\"/>"))));
    StoryPart::Notes notes(&fresh, c.part, 4);
    EXPECT_EQ(notes.result, c.result) << c.part;
    if (c.result == kOk) {
      // The part has note 4 first, yet the text follows the references: 1, then 4.
      EXPECT_EQ(StoryText(&fresh, &notes.part, 4), "one\rfour\r");
    }
  }
}

}  // namespace
}  // namespace word
