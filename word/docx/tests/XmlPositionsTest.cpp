// XML positions of a story: a character's bytes and elements, byte insertions and deletions
// that move the stored offsets of the paragraphs after them (the text boxes' too), the places
// of run and paragraph properties, and space preservation added to a "w:t".
#include <gtest/gtest.h>

#include <string>

#include "word/docx/tests/StoryFixture.h"
#include "word/model/DStoryMap.h"

namespace word {
namespace {

using testsupport::MainDocument;
using testsupport::StoryPart;

// R and P wrap their content in a run and a paragraph, with no attributes, so the start tags can
// be matched as fixed 5-byte strings.
std::string R(const std::string& inner) { return "<w:r>" + inner + "</w:r>"; }
std::string P(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }

TEST(XmlPositionsTest, ACharactersBytesAndElements) {
  const std::string body = P("<w:pPr><w:jc w:val=\"left\"/></w:pPr>" + R("<w:rPr><w:b/></w:rPr><w:t>ab</w:t>") +
                             "<w:hyperlink r:id=\"x\">" + R("<w:t>c</w:t>") + "</w:hyperlink>") +
                           "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl><w:p/>";
  const std::string xml = MainDocument(body);
  StoryPart story(xml, nullptr);
  ASSERT_EQ(story.result, kOk);
  // a b 19 20 c 21 13 | 13 (cell) 7 (row) | 13
  struct Case {
    uint32_t position;
    uint32_t code;
    std::string bytes;
    bool in_run;
    bool in_text;
  };
  // Characters with no text of their own map to a tag: the hyperlink's codes 19 and 21 to its
  // start and end tags, a paragraph mark to "</w:p>" or the whole "<w:p/>", and the row mark 7 to
  // "</w:tr>".
  const Case cases[] = {
      {1, 'b', "b", true, true},
      {2, 19, "<w:hyperlink r:id=\"x\">", false, false},
      {4, 'c', "c", true, true},
      {5, 21, "</w:hyperlink>", false, false},
      {6, 13, "</w:p>", false, false},
      {7, 13, "<w:p/>", false, false},
      {8, 7, "</w:tr>", false, false},
  };
  for (const Case& c : cases) {
    DXmlCharacterInfo info;
    ASSERT_EQ(story.part.GetCharacterInfo(c.position, &info), kOk) << c.position;
    EXPECT_EQ(info.code, c.code) << c.position;
    EXPECT_EQ(xml.substr(info.offset, info.length), c.bytes) << c.position;
    if (c.in_run) {
      EXPECT_EQ(xml.substr(info.run.startTagStart, 5), "<w:r>") << c.position;
      EXPECT_EQ(xml.substr(info.text.startTagStart, 5), "<w:t>") << c.position;
    }
    uint32_t offset = 0;
    ASSERT_EQ(story.part.XmlOffsetOf(c.position, &offset), kOk);
    // Offsets from the two lookups are compared for characters other than the row mark.
    if (c.code != 7) {
      EXPECT_EQ(offset, info.offset) << c.position;
    }
  }
  struct Place {
    uint32_t position;
    std::string at;  // what the XML holds at the place
    uint8_t exists;
  };
  // Where exists is 1, the offset is that of the "w:rPr" already there; where it is 0, it's the
  // spot at which a new one belongs, before the run's "w:t". Position 2, the hyperlink's start,
  // lies outside any run and gets the place in the run that follows. An empty string means that
  // there is no place, reported as offset 0.
  const Place run_places[] = {
      {0, "<w:rPr><w:b/>", 1},
      {4, "<w:t>c", 0},
      {2, "<w:t>c", 0},
      {6, "<w:jc w:", 0},  // just after the "w:pPr" start tag
      {7, "", 0},
      {8, "", 0},
  };
  for (const Place& p : run_places) {
    uint32_t offset = 0;
    uint8_t exists = 0;
    ASSERT_EQ(story.part.FindRunPropertiesPlace(p.position, &offset, &exists), kOk) << p.position;
    EXPECT_EQ(exists, p.exists) << p.position;
    if (p.at.empty()) {
      EXPECT_EQ(offset, 0u) << p.position;
    } else {
      EXPECT_EQ(xml.substr(offset, p.at.size()), p.at) << p.position;
    }
  }
  uint32_t offset = 0;
  uint8_t exists = 0;
  ASSERT_EQ(story.part.FindParagraphPropertiesPlace(4, &offset, &exists), kOk);
  EXPECT_EQ(exists, 1);
  EXPECT_EQ(xml.substr(offset, 7), "<w:pPr>");
  // Position 9 is the final "<w:p/>", which has no content to hold properties, so the offset is 0.
  ASSERT_EQ(story.part.FindParagraphPropertiesPlace(9, &offset, &exists), kOk);
  EXPECT_EQ(offset, 0u);
}

TEST(XmlPositionsTest, InsertionsMoveTheOffsetsAfterThemInBothStoriesOfThePart) {
  auto box = [](const std::string& text) {
    return "<w:pict><w:txbxContent>" + P(R("<w:t>" + text + "</w:t>")) + "</w:txbxContent></w:pict>";
  };
  // One box sits in the first paragraph and the other in the third, so an edit in the second has a
  // box on either side.
  const std::string xml =
      MainDocument(P(R("<w:t>one</w:t>" + box("early"))) + P(R("<w:t>two</w:t>")) + P(R(box("late")))) ;
  StoryPart story(xml, nullptr);
  ASSERT_EQ(story.result, kOk);
  ASSERT_EQ(story.part.ReadStory(&story.targets, 0, nullptr, 5), kOk);
  DStoryMap* map = story.targets.story_map;
  map->SetStory(0, nullptr);
  // Reads the stored offsets anew at each call, so results before and after an edit can be
  // compared.
  auto offsets = [&]() {
    std::vector<uint32_t> values;
    for (const auto& entry : story.Entries()) values.push_back(entry.offset);
    return values;
  };
  const std::vector<uint32_t> before = offsets();
  ASSERT_EQ(before.size(), 5u);  // three main paragraphs, then the two boxes'
  // Ten bytes of an element that holds no character, before the run of "two".
  DXmlCharacterInfo info;
  // One past the paragraph's start is the w of "two"; its run start tag supplies the insertion
  // point.
  ASSERT_EQ(story.part.GetCharacterInfo(story.Entries()[1].start + 1, &info), kOk);
  const std::u16string text = story.Text();
  // The insertion and the deletion both run inside one edit session, which is closed after the
  // offsets are checked.
  ASSERT_EQ(story.session_begin(), kOk);
  ASSERT_EQ(story.part.InsertXml(story.Entries()[1].start, info.run.startTagStart,
                                 reinterpret_cast<const uint8_t*>("<w:x    />"), 10),
            kOk);
  const std::vector<uint32_t> after = offsets();
  // The second paragraph keeps its offset because the bytes went in after its own start tag. The
  // third paragraph and the late box move by 10; the first paragraph and the early box lie before
  // the edit and stay.
  const std::vector<uint32_t> expected = {before[0], before[1], before[2] + 10, before[3], before[4] + 10};
  EXPECT_EQ(after, expected);
  // Dropping the caches forces the text to be read again through the moved offsets. Without this,
  // stale cached text could hide a wrong offset.
  story.part.ResetCaches();
  EXPECT_EQ(story.Text(), text);
  // And taken out again.
  ASSERT_EQ(story.part.DeleteXml(story.Entries()[1].start, info.run.startTagStart, 10), kOk);
  EXPECT_EQ(offsets(), before);
  ASSERT_EQ(story.session_end(), kOk);
}

TEST(XmlPositionsTest, SpacesArePreservedOnlyWhereAsked) {
  const std::string xml = MainDocument(P(R("<w:t>a b</w:t>") + R("<w:t xml:space=\"preserve\">c </w:t>")));
  StoryPart story(xml, nullptr);
  ASSERT_EQ(story.result, kOk);
  ASSERT_EQ(story.session_begin(), kOk);
  // With 0 nothing is asked for. Character 3 is the c, whose "w:t" already has the attribute, so
  // neither call may alter the bytes.
  ASSERT_EQ(story.part.EnsurePreserve(0, 0), kOk);
  ASSERT_EQ(story.part.EnsurePreserve(3, 1), kOk);
  EXPECT_EQ(story.store.Bytes(), xml);
  // Character 1 is the space in "a b"; its element lacks the attribute, so its start tag is
  // rewritten.
  ASSERT_EQ(story.part.EnsurePreserve(1, 1), kOk);
  ASSERT_EQ(story.session_end(), kOk);
  std::string expected = xml;
  // Only the 5 bytes of the first "<w:t>" are replaced; the search string takes in the text to
  // pick the right element.
  expected.replace(expected.find("<w:t>a b"), 5, "<w:t xml:space=\"preserve\">");
  EXPECT_EQ(story.store.Bytes(), expected);
  EXPECT_EQ(std::u16string(story.Text()), std::u16string(u"a bc \r"));
}

}  // namespace
}  // namespace word
