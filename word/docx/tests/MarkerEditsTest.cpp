// Edits of a story's XML around its markers: runs split before a character, bookmarks added,
// renamed and removed, fields' markup removed and characters of a paragraph deleted; each
// result is read again by the story reader and parsed by Python's XML reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/VString.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/StoryFixture.h"
#include "word/model/DStoryMap.h"

namespace word {
namespace {

using testsupport::MainDocument;
using testsupport::StoryPart;
// These are constant pointers to the fixture's builders. Default arguments do not apply in a call
// through a pointer, so each call has to pass every argument.
auto* const R = &testsupport::RunXml;
auto* const Char = &testsupport::FieldCharXml;
auto* const Utf8 = &testsupport::Utf8Of;

auto* const Bold = &testsupport::BoldRunXml;


// The part's bytes after the edit, read again: its text and its bookmarks with their ranges.
struct Reread {
  // Loads the written bytes as a new story, independent of the one that was edited. Check
  // story.result before using the bookmarks.
  explicit Reread(const std::string& bytes) : story(bytes, nullptr) {}
  std::vector<std::string> Bookmarks() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < story.bookmarks.GetCount(); ++i) {
      VString name;
      uint32_t first = 0;
      uint32_t last = 0;
      story.bookmarks.GetName(i, &name);
      // A bookmark for which no range can be given is listed as "open" rather than left out, so a
      // lost end tag shows up in the comparison.
      const bool ended = story.bookmarks.GetRange(i, &first, &last) == kOk;
      out.push_back(Utf8(name) + ":" + (ended ? std::to_string(first) + "-" + std::to_string(last) : "open"));
    }
    return out;
  }
  StoryPart story;
};

TEST(MarkerEditsTest, RunsSplitBeforeACharacter) {
  struct Case {
    const char* name;
    std::string paragraph;
    uint32_t position;
    std::string expected;  // the paragraph after the split
  };
  // In "ab cd" position 3 is the "c", so the first half is "ab " and needs xml:space to keep its
  // blank. A split at a run's first character changes nothing. In the tab case the new run takes
  // over the italics but neither the Hyperlink style nor w:vanish. A field code is split like
  // text, but inside w:instrText.
  const Case cases[] = {
      {"inside bold text after a space", Bold("ab cd"), 3,
       R("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">ab </w:t>") +
           R("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">cd</w:t>")},
      {"at the run's first character", Bold("ab"), 0, Bold("ab")},
      {"before a tab", R("<w:rPr><w:rStyle w:val=\"Hyperlink\"/><w:vanish/><w:i/></w:rPr><w:t>a</w:t><w:tab/>"), 1,
       R("<w:rPr><w:rStyle w:val=\"Hyperlink\"/><w:vanish/><w:i/></w:rPr><w:t>a</w:t>") + R("<w:rPr><w:i/></w:rPr><w:tab/>")},
      {"at a text element's start", R("<w:tab/><w:t>b</w:t>"), 1, R("<w:tab/>") + R("<w:t>b</w:t>")},
      {"inside a field code", R("<w:instrText>PAGE</w:instrText>"), 2,
       R("<w:instrText>PA</w:instrText>") + R("<w:instrText xml:space=\"preserve\">GE</w:instrText>")},
  };
  for (const Case& c : cases) {
    const std::string xml = MainDocument("<w:p>" + c.paragraph + "</w:p>");
    StoryPart story(xml, nullptr);
    ASSERT_EQ(story.result, kOk) << c.name;
    // Taken before the edit: a split only divides a run, so the story must give the same
    // characters afterwards.
    const std::u16string text = story.Text();
    // Everything between session_begin and session_end forms one undo step, which is why a single
    // Undo below brings back the original bytes.
    ASSERT_EQ(story.session_begin(), kOk);
    ASSERT_EQ(story.part.SplitRunAt(c.position), kOk) << c.name;
    ASSERT_EQ(story.session_end(), kOk);
    const std::string written = story.store.Bytes();
    // The comparison is of exact bytes, so attribute order and the presence of xml:space count as
    // well.
    EXPECT_EQ(written, MainDocument("<w:p>" + c.expected + "</w:p>")) << c.name;
    EXPECT_EQ(story.Text(), text) << c.name;
    ASSERT_EQ(story.store.session->Undo(), kOk);
    EXPECT_EQ(story.store.Bytes(), xml) << c.name;
  }
}

TEST(MarkerEditsTest, BookmarksAddedRenamedAndRemoved) {
  const std::string xml = MainDocument("<w:p>" + Bold("abcd") + "</w:p><w:p>" + R("<w:t>ef</w:t>") + "</w:p>");
  StoryPart story(xml, nullptr);
  ASSERT_EQ(story.result, kOk);
  // a b c d 13 e f 13
  struct Add {
    uint32_t start;
    uint32_t end;
    const char* name;
    const char* id;
  };
  // Positions count the paragraph marks: "a" is 0, the first mark 4, "e" 5 and the last mark 7, so
  // 0-8 covers the whole story. 4-6 runs from the first mark over "e" and so crosses paragraphs,
  // and 2-2 is empty. The name with "&" and quotes has to be escaped in the attribute.
  const Add adds[] = {{1, 3, "inner", "1"}, {2, 2, "empty", "2"}, {0, 8, "all & \"more\"", "3"}, {4, 6, "across", "4"}};
  ASSERT_EQ(story.session_begin(), kOk);
  // Bookmark tags add no characters to the text, so the positions of the later entries stay valid
  // while the earlier ones are inserted.
  for (const Add& add : adds) ASSERT_EQ(story.part.AddBookmark(add.start, add.end, add.name, add.id), kOk) << add.name;
  ASSERT_EQ(story.session_end(), kOk);
  const std::string added = story.store.Bytes();
  EXPECT_TRUE(testsupport::ParsesAsXml(added));
  {
    Reread reread(added);
    ASSERT_EQ(reread.story.result, kOk);
    EXPECT_EQ(reread.story.Text(), story.Text());
    // The bookmarks come back in order of their start positions, not in the order they were added:
    // "all" was third and is now first.
    EXPECT_EQ(reread.Bookmarks(), (std::vector<std::string>{"all & \"more\":0-8", "inner:1-3", "empty:2-2", "across:4-6"}));
  }
  char* id = nullptr;
  ASSERT_EQ(story.part.FindBookmarkId(1, "inner", &id), kOk);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(std::string(id), "1");
  // The id is allocated for the caller, who has to free it.
  std::free(id);
  // "inner" starts at 1, not 2. Finding nothing is not an error: the call succeeds and sets the id
  // to null, replacing the old pointer value.
  ASSERT_EQ(story.part.FindBookmarkId(2, "inner", &id), kOk);
  EXPECT_EQ(id, nullptr);
  ASSERT_EQ(story.session_begin(), kOk);
  // A bookmark is named by its range and its current name together. The new name contains "<" and
  // ">", which must survive writing and reading.
  ASSERT_EQ(story.part.RenameBookmark(1, 3, "inner", "renamed<1>"), kOk);
  ASSERT_EQ(story.part.RemoveBookmark(2, 2, "empty"), kOk);
  // The range is that of "across" but the name differs, so nothing may be removed and the call
  // still succeeds.
  ASSERT_EQ(story.part.RemoveBookmark(4, 6, "nothing here"), kOk);
  ASSERT_EQ(story.session_end(), kOk);
  const std::string edited = story.store.Bytes();
  EXPECT_TRUE(testsupport::ParsesAsXml(edited));
  {
    Reread reread(edited);
    ASSERT_EQ(reread.story.result, kOk);
    EXPECT_EQ(reread.Bookmarks(), (std::vector<std::string>{"all & \"more\":0-8", "renamed<1>:1-3", "across:4-6"}));
  }
  // Undone step by step, the bytes come back.
  ASSERT_EQ(story.store.session->Undo(), kOk);
  // The rename and both removals were made in one session, so one Undo takes them back together;
  // the next one takes back the four additions.
  EXPECT_EQ(story.store.Bytes(), added);
  ASSERT_EQ(story.store.session->Undo(), kOk);
  EXPECT_EQ(story.store.Bytes(), xml);
}

TEST(MarkerEditsTest, ABookmarkWhoseEndComesFirstIsRemovedWhole) {
  // The end tag stands before "ab" and the start tag after it, so the bookmark begins at 2 and
  // ends at 0. The calls below pass the range in that reversed form.
  const std::string xml = MainDocument("<w:p><w:bookmarkEnd w:id=\"9\"/>" + R("<w:t>ab</w:t>") +
                                       "<w:bookmarkStart w:id=\"9\" w:name=\"back\"/></w:p>");
  StoryPart story(xml, nullptr);
  ASSERT_EQ(story.result, kOk);
  uint32_t start_offset = 0;
  uint32_t start_length = 0;
  uint32_t end_offset = 0;
  uint32_t end_length = 0;
  ASSERT_EQ(story.part.FindBookmarkXml(2, 0, "back", &start_offset, &start_length, &end_offset, &end_length), kOk);
  // The offsets are places in the XML, and they confirm that the start tag really lies behind the
  // end tag. Removal may not assume the usual order.
  EXPECT_GT(start_offset, end_offset);
  ASSERT_EQ(story.session_begin(), kOk);
  ASSERT_EQ(story.part.RemoveBookmark(2, 0, "back"), kOk);
  ASSERT_EQ(story.session_end(), kOk);
  EXPECT_EQ(story.store.Bytes(), MainDocument("<w:p>" + R("<w:t>ab</w:t>") + "</w:p>"));
}

TEST(MarkerEditsTest, FieldsMarkupRemovedAndCharactersDeleted) {
  struct Case {
    const char* name;
    std::string paragraph;
    uint32_t from;  // RemoveField when to is 0: begin, separator from the text
    uint32_t to;
    std::string expected;
  };
  // Read as text this is "a", character 0x13, the code, 0x14, "res", 0x15 and "z". Removing the
  // field's markup leaves "aresz".
  const std::string field = Bold("a") + Char("begin") + R("<w:instrText xml:space=\"preserve\"> HYPERLINK \"x\" </w:instrText>") +
                            Char("separate") + Bold("res") + Char("end") + Bold("z");
  // The deletions use text positions. In "ab", "cd", "ef" the range 1-5 drops the middle run and
  // leaves "a" and "f" in their own runs. In the bookmark case the tag takes no position, so 0-3
  // removes "ab" and "c", and the start tag between them goes too. A tab and a break count as one
  // character each.
  const Case cases[] = {
      {"a field's markup", field, 0, 0, Bold("a") + Bold("res") + Bold("z")},
      {"a link's tags", "<w:hyperlink w:anchor=\"m\">" + Bold("in") + "</w:hyperlink>" + Bold("out"), 0, 0,
       Bold("in") + Bold("out")},
      {"inside one text", Bold("abcdef"), 1, 3,
       R("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">adef</w:t>")},
      {"a whole run and parts of its neighbours", Bold("ab") + R("<w:t>cd</w:t>") + Bold("ef"), 1, 5,
       R("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">a</w:t>") + R("<w:rPr><w:b/></w:rPr><w:t>f</w:t>")},
      {"the first run whole", Bold("ab") + "<w:bookmarkStart w:id=\"1\" w:name=\"k\"/>" + Bold("cd"), 0, 3,
       R("<w:rPr><w:b/></w:rPr><w:t>d</w:t>")},
      {"a tab and a break", R("<w:t>a</w:t><w:tab/><w:br/><w:t>b</w:t>"), 1, 3,
       R("<w:t>a</w:t><w:t>b</w:t>")},
  };
  for (const Case& c : cases) {
    const std::string xml = MainDocument("<w:p>" + c.paragraph + "</w:p>");
    StoryPart story(xml, nullptr);
    ASSERT_EQ(story.result, kOk) << c.name;
    const std::u16string text = story.Text();
    ASSERT_EQ(story.session_begin(), kOk);
    std::u16string expected_text = text;
    if (c.to == 0) {
      // The w:hyperlink case takes this path too: the reader gives a link element the same three
      // characters as a field, so both are located in the same way.
      const uint32_t begin = static_cast<uint32_t>(text.find(u'\x13'));
      const uint32_t separator = static_cast<uint32_t>(text.find(u'\x14'));
      const uint32_t end = static_cast<uint32_t>(text.find(u'\x15'));
      ASSERT_EQ(story.part.RemoveField(begin, separator, end), kOk) << c.name;
      // The end character is erased first because it lies furthest back; erasing the front part
      // first would shift it. For the field, 0x13 is at 1, 0x14 at 17 and 0x15 at 21: one
      // character goes at 21, then 17 + 1 - 1 = 17 characters from 1.
      expected_text.erase(end, 1);
      expected_text.erase(begin, separator + 1 - begin);
    } else {
      ASSERT_EQ(story.part.DeleteCharactersXml(c.from, c.to), kOk) << c.name;
      expected_text.erase(c.from, c.to - c.from);
    }
    ASSERT_EQ(story.session_end(), kOk);
    const std::string written = story.store.Bytes();
    EXPECT_EQ(written, MainDocument("<w:p>" + c.expected + "</w:p>")) << c.name;
    EXPECT_TRUE(testsupport::ParsesAsXml(written)) << c.name;
    // The text is checked on a fresh read of the written bytes, so the result does not depend on
    // anything the edited story still holds in memory.
    Reread reread(written);
    ASSERT_EQ(reread.story.result, kOk) << c.name;
    EXPECT_EQ(reread.story.Text(), expected_text) << c.name;
    ASSERT_EQ(story.store.session->Undo(), kOk);
    EXPECT_EQ(story.store.Bytes(), xml) << c.name;
  }
}

}  // namespace
}  // namespace word
