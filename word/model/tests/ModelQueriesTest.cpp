// The queries the model base answers over the hooks, the level cache and the field marks, on
// the scripted model: story conversions around the hooks, blocks and display paragraphs, link
// fields, the selection and its change messages, and document statistics.
#include <gtest/gtest.h>

#include <algorithm>

#include "word/model/DBkmk.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DLvc.h"
#include "word/model/tests/ModelFixture.h"

namespace word {
namespace testsupport {
namespace {

// A scripted model over the text, loaded, with the script applied before the load.
template <class Setup>
std::unique_ptr<ScriptedWordModel> LoadedWith(ModelFixture& f, Setup setup) {
  // The script has to be in place first, since the load itself may already call the hooks. The
  // helper returns a value, so it can use only EXPECT: a failed load is reported, but the model is
  // still returned.
  auto model = f.NewModel();
  setup(*model);
  EXPECT_EQ(kOk, model->Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0));
  return model;
}

TEST(ModelQueries, HookRangesComeBackAsClampedStoryPositions) {
  // Story 0 holds 24 characters, story 1 ten.
  ModelFixture f;
  // Story 1 begins at document position 24, right after story 0. The scripted run 20..40 becomes
  // -4..16 relative to it and is clamped to 0..10, the bounds of the story.
  auto model = LoadedWith(f, [](ScriptedWordModel& m) {
    m.footnote_length = 10;
    m.run_override = true;
    m.run_start = 20;  // in story 0
    m.run_end = 40;    // past story 1's end
  });
  struct Case {
    const char* name;
    QRESULT hook_result;
    uint32_t start, end;  // expected (story 1)
  } cases[] = {{"success", kOk, 0, 10}, {"failure still converts", 0x07370995, 0, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Results are scripted by hook name, and an entry of kOk lets the hook succeed.
    model->failures["GetRunProperties"] = c.hook_result;
    uint32_t start = 99, end = 99;
    ChpRecord chp;
    // The hook's own result comes back unchanged, and start and end are converted in both cases.
    EXPECT_EQ(c.hook_result, model->GetRunAt(kStoryFootnotes, 3, &start, &end, &chp));
    EXPECT_EQ(c.start, start);
    EXPECT_EQ(c.end, end);
  }
  // Rows and cells convert only what a successful hook gave.
  model->failures["GetRowProperties"] = 0x07370995;
  // The value 99 is no possible answer here, so finding it afterwards shows that the outputs were
  // not written.
  uint32_t start = 99, end = 99;
  EXPECT_EQ(QRESULT{0x07370995},
            model->GetTableRowAt(kStoryFootnotes, 3, 1, &start, &end, nullptr));
  EXPECT_EQ(99u, start);
  EXPECT_EQ(99u, end);
  model->failures.clear();
  EXPECT_EQ(kOk, model->GetTableRowAt(kStoryFootnotes, 3, 1, &start, nullptr, nullptr));
  EXPECT_EQ(0u, start);
  // Null outputs are skipped.
  EXPECT_EQ(kOk, model->GetRunAt(kStoryFootnotes, 3, nullptr, nullptr, nullptr));
}

TEST(ModelQueries, ParagraphsOfTheMainText) {
  ModelFixture f(u"ab\rcde\rf\r");
  auto model = f.Loaded();
  // The paragraphs are 0..3, 3..7 and 7..9, each including its mark. Position 2 is a mark and
  // belongs to the paragraph it ends; position 9 is the end of the text and still gives the last
  // paragraph.
  struct Case {
    uint32_t position, start, end;
  } cases[] = {{0, 0, 3}, {2, 0, 3}, {3, 3, 7}, {6, 3, 7}, {8, 7, 9}, {9, 7, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    uint32_t start = 0, end = 0;
    PapRecord pap;
    ASSERT_EQ(kOk, model->GetParagraphAt(kStoryMain, c.position, &start, &end, &pap));
    EXPECT_EQ(c.start, start);
    EXPECT_EQ(c.end, end);
  }
}

TEST(ModelQueries, BlocksByNestingLevel) {
  // Paragraphs 1 and 2 lie in a table; paragraph 3 in a table nested in it.
  ModelFixture f(u"a\rb\rc\rd\re\r");
  // Each paragraph is two characters long, so the levels cover 0..2, 2..6, 6..8 and 8..10.
  auto model = LoadedWith(f, [](ScriptedWordModel& m) { m.paragraph_levels = {0, 1, 1, 2, 0}; });
  // A block is a stretch at the asked level, or a whole deeper table seen from outside, for which
  // nested is 1. From level 0 position 2 gives 2..8, inner table included; from level 1 it gives
  // 2..6, stopping where the inner table starts.
  struct Case {
    const char* name;
    uint32_t position, level, start, end, nested;
  } cases[] = {
      {"outside tables", 0, 0, 0, 2, 0},
      {"a table seen from level 0", 2, 0, 2, 8, 1},
      {"inside the table at its level", 2, 1, 2, 6, 0},
      {"the nested table from level 1", 6, 1, 6, 8, 1},
      {"after the table", 8, 0, 8, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With start and end at kNone the search is unbounded; nested starts at 9 so that an expected
    // 0 must really have been written.
    uint32_t start = kNone, end = kNone, nested = 9;
    ASSERT_EQ(kOk, model->GetBlockAt(kStoryMain, c.position, c.level, &start, &end, &nested));
    EXPECT_EQ(c.start, start);
    EXPECT_EQ(c.end, end);
    EXPECT_EQ(c.nested, nested);
  }
  // Bounds limit the block.
  uint32_t start = 4, end = 8, nested = 0;
  // Here start and end go in as limits: the same table without limits is 2..8, and the lower one
  // cuts it to 4..8.
  ASSERT_EQ(kOk, model->GetBlockAt(kStoryMain, 4, 0, &start, &end, &nested));
  EXPECT_EQ(4u, start);
  EXPECT_EQ(8u, end);
}

TEST(ModelQueries, DisplayParagraphsJoinOverHiddenMarks) {
  ModelFixture f(u"ab\rcd\ref\rgh\r");
  // The marks ending the first and second paragraphs are hidden.
  auto model = LoadedWith(f, [](ScriptedWordModel& m) { m.hidden = {{2, 3}, {5, 6}}; });
  // Hidden marks at 2 and 5 do not end a paragraph on display, so the first three join into 0..9,
  // up to the visible mark at 8. Positions anywhere in the joined part give the same range.
  struct Case {
    uint32_t position, start, end;
  } cases[] = {{0, 0, 9}, {4, 0, 9}, {7, 0, 9}, {9, 9, 12}, {11, 9, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(kOk, model->GetDisplayParagraphAt(kStoryMain, c.position, &start, &end));
    EXPECT_EQ(c.start, start);
    EXPECT_EQ(c.end, end);
  }
}

// Only the begin mark carries the field type, so the marks of a field must be listed together and
// in text order.
ListFieldMarks::Mark Begin(uint32_t at, uint8_t type) { return {at, {kFieldBegin, type}}; }
ListFieldMarks::Mark Sep(uint32_t at) { return {at, {kFieldSeparator, 0}}; }
ListFieldMarks::Mark End(uint32_t at, uint8_t flags = 0) { return {at, {kFieldEnd, flags}}; }

TEST(ModelQueries, FindLinkFieldByKind) {
  ModelFixture f(u"0123456789012345678901234567890123456789\r");
  auto model = LoadedWith(f, [](ScriptedWordModel& m) {
    m.fields.marks = {
        Begin(2, kFieldTypePageRef),    Sep(4),  End(6),   // a page reference
        Begin(10, kFieldTypeHyperlink), Sep(12), End(14),  // a hyperlink to a bookmark
        Begin(18, kFieldTypeHyperlink), Sep(20), End(22),  // a hyperlink to an address
        Begin(25, 1),                   Sep(26), End(27),  // a field of type 1 with an address
        Begin(30, kFieldTypeToc),       Sep(31), End(32),  // a table of contents
    };
    // Targets are keyed by the position of the begin mark. They tell the two hyperlinks apart,
    // which have the same field type.
    m.links = {{10, kLinkHyperlinkBookmark}, {18, kLinkAddress}, {25, kLinkAddress}};
  });
  // Kind 0 looks for an address, 1 for a hyperlink to a bookmark, 2 for a page reference and 3 for
  // a table of contents. From 0, kind 0 passes over the hyperlink at 10, whose target is a
  // bookmark, and stops at 18. From 19 it finds the type-1 field at 25. The upper bound is
  // exclusive, so a search up to 10 misses the hyperlink beginning there.
  struct Case {
    const char* name;
    uint32_t from, to, kind, found;
  } cases[] = {
      {"an address: the second hyperlink", 0, 40, 0, 18},
      {"a bookmark hyperlink", 0, 40, 1, 10},
      {"a page reference", 0, 40, 2, 2},
      {"a table of contents", 0, 40, 3, 30},
      {"an address after the hyperlinks: the type-1 field", 19, 40, 0, 25},
      {"nothing before the bound", 0, 10, 1, kNone},
      {"an unknown kind", 0, 40, 9, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t position = 1;
    // Finding nothing is no error: the result is kOk and the position kNone, also for a kind that
    // does not exist.
    EXPECT_EQ(kOk, model->FindLinkField(kStoryMain, c.from, c.to, c.kind, &position));
    EXPECT_EQ(c.found, position);
  }
  // The field at a position, through the current story's marks.
  DFieldExtent field{};
  ASSERT_EQ(kOk, model->FindFieldAt(11, &field));
  EXPECT_EQ(10u, field.begin);
  EXPECT_EQ(12u, field.separator);
  EXPECT_EQ(14u, field.end);
  // Position 16 lies between the fields 10..14 and 18..22, so the call succeeds with an empty
  // extent.
  ASSERT_EQ(kOk, model->FindFieldAt(16, &field));
  EXPECT_EQ(kNone, field.begin);
}

TEST(ModelQueries, SelectionOfAStoryAndItsChangeMessages) {
  ModelFixture f;
  auto model = f.Loaded();
  uint32_t count = 9;
  // Just a pointer that is not null, so the check below proves that it is cleared for a story
  // without the selection.
  const uint32_t* pairs = reinterpret_cast<const uint32_t*>(&count);
  EXPECT_EQ(kOk, model->GetSelection(kStoryFootnotes, &count, &pairs));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(nullptr, pairs);
  uint32_t story = 0;
  EXPECT_EQ(kOk, model->GetSelectionStory(&story));
  EXPECT_EQ(kStoryMain, story);

  // Through the selection changer, as the view does: a caret becomes a range.
  f.recorder.Clear();
  const DSelectionPair range[1] = {{2, 6}};
  ASSERT_EQ(kOk, model->GetSelectionChanger()->ChangeSelection(kStoryMain, 1, range, 0, kNotSet,
                                                               kNotSet));
  std::vector<MessageRecorder::Entry> seen;
  // The recorder also listens on other channels, whose entries would upset the count.
  for (const auto& e : f.recorder.entries) {
    if (e.channel == kSelectionChannel) seen.push_back(e);
  }
  ASSERT_EQ(2u, seen.size()) << "the caret before, then the ranges (no caret after)";
  EXPECT_EQ(kCursorChangeMessageKind, seen[0].kind);
  EXPECT_EQ(0u, seen[0].after);
  EXPECT_EQ(kSelectionChangeMessageKind, seen[1].kind);
  EXPECT_EQ((std::vector<uint32_t>{2, 6}), seen[1].ranges);
  ASSERT_EQ(kOk, model->GetSelection(kStoryMain, &count, &pairs));
  ASSERT_EQ(1u, count);
  // The pairs come back as flat words, so index 1 is the active end of the first range.
  EXPECT_EQ(6u, pairs[1]);

  // The same caret twice: nothing the second time.
  const DSelectionPair caret[1] = {{4, 4}};
  ASSERT_EQ(kOk, model->PostSelectionChange(kStoryMain, 1, caret, 0, kNotSet, kNotSet));
  // The first post replaced the range 2..6 and was announced; dropping those entries leaves only
  // what the second post sends.
  f.recorder.Clear();
  ASSERT_EQ(kOk, model->PostSelectionChange(kStoryMain, 1, caret, 0, kNotSet, kNotSet));
  EXPECT_TRUE(f.recorder.Kinds(kSelectionChannel).empty());

  // An empty selection has no story.
  ASSERT_EQ(kOk, model->PostSelectionChange(kStoryMain, 0, nullptr, 0, kNotSet, kNotSet));
  // No selection is a valid state: the call succeeds and reports kStoryNone.
  EXPECT_EQ(kOk, model->GetSelectionStory(&story));
  EXPECT_EQ(kStoryNone, story);
}

struct StatisticsCase {
  const char* name;
  std::u16string text;
  std::vector<std::pair<uint32_t, uint32_t>> hidden;
  // Keyed by the paragraph's start; the value is the number's text and a code for what follows it,
  // 0 for a tab and 2 for nothing in these cases.
  std::map<uint32_t, std::pair<std::u16string, uint32_t>> numbers;
  DSelectionPair selection;
  DDocumentStatistics expected;
};

TEST(ModelQueries, DocumentStatistics) {
  // Expected are words, characters without spaces, characters with them, and paragraphs. The list
  // number case counts "ab", "1." and "cd" as 3 words and 6 characters, and its tab as the
  // seventh. Number "iv" is a word of its own even with nothing after it. The dash parts words but
  // counts as a character. The selection 8..4 covers "two " and no paragraph mark: 1, 3, 4, 0.
  const StatisticsCase cases[] = {
      {"two words", u"ab cd\r", {}, {}, {0, 0}, {2, 4, 5, 1}},
      {"an empty paragraph counts none", u"ab cd\r\r", {}, {}, {0, 0}, {2, 4, 5, 1}},
      {"hidden text is left out", u"ab xy cd\r", {{3, 6}}, {}, {0, 0}, {2, 4, 5, 1}},
      {"a list number with a tab", u"ab\rcd\r", {}, {{3, {u"1.", 0}}}, {0, 0}, {3, 6, 7, 2}},
      {"a list number followed by nothing", u"ab\r", {}, {{0, {u"iv", 2}}}, {0, 0}, {2, 4, 4, 1}},
      {"a dash parts words", u"a\u2014b\tc\r", {}, {}, {0, 0}, {3, 4, 5, 1}},
      {"one selected range", u"one two three\r", {}, {}, {8, 4}, {1, 3, 4, 0}},
  };
  for (const StatisticsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture f(c.text);
    auto model = LoadedWith(f, [&](ScriptedWordModel& m) {
      m.hidden = c.hidden;
      m.list_numbers = c.numbers;
    });
    // Equal ends mean that the case has no selection, and the whole text is counted; otherwise
    // only the selected range is.
    if (c.selection.anchor != c.selection.active) {
      ASSERT_EQ(kOk, model->PostSelectionChange(kStoryMain, 1, &c.selection, 0, kNotSet, kNotSet));
    }
    DDocumentStatistics counts{9, 9, 9, 9};
    ASSERT_EQ(kOk, model->GetDocumentStatistics(&counts));
    EXPECT_EQ(c.expected.words, counts.words);
    EXPECT_EQ(c.expected.characters, counts.characters);
    EXPECT_EQ(c.expected.characters_with_spaces, counts.characters_with_spaces);
    EXPECT_EQ(c.expected.paragraphs, counts.paragraphs);
  }
}

// Owns the string it converts to, so a temporary can be passed straight to a call: it lives until
// the full expression ends.
struct Text16 {
  explicit Text16(const std::u16string& text) {
    v.SetWide(text.c_str(), static_cast<uint32_t>(text.size()), 1);
  }
  operator const VString&() const { return v; }
  VString v;
};

TEST(ModelQueries, BookmarksTheirStoriesAndNames) {
  // Story 0 has 24 characters, story 1 (footnotes) 10, story 2 (headers) 8.
  ModelFixture f;
  auto model = LoadedWith(f, [](ScriptedWordModel& m) {
    m.footnote_length = 10;
    m.header_length = 8;
  });
  DBkmkMgr* bookmarks = model->GetBookmarkManager();
  ASSERT_NE(nullptr, bookmarks);
  ASSERT_EQ(kOk, model->BeginChange(kEditFormat, 1));
  // Bookmarks are added by document position, while the queries below answer within a story. Story
  // 1 starts at 24 and story 2 at 34, so 26..30 reads back as 2..6 and 35..37 as 1..3.
  ASSERT_EQ(kOk, bookmarks->Add(2, 5, Text16(u"Intro")));
  ASSERT_EQ(kOk, bookmarks->Add(26, 30, Text16(u"_Toc1")));    // footnotes 2..6
  ASSERT_EQ(kOk, bookmarks->Add(35, 37, Text16(u"Running")));  // headers 1..3
  ASSERT_EQ(kOk, model->EndChange());
  uint32_t count = 0;
  ASSERT_EQ(kOk, model->GetBookmarkCount(&count));
  ASSERT_EQ(3u, count);
  struct Expected {
    std::u16string name;
    uint32_t story, start, end, flags;
  };
  std::vector<Expected> expected = {
      {u"Intro", 0, 2, 5, 0}, {u"_Toc1", 1, 2, 6, 1}, {u"Running", 2, 1, 3, 4}};
  for (uint32_t i = 0; i < count; ++i) {
    VString name;
    uint32_t flags = 9;
    ASSERT_EQ(kOk, model->GetBookmarkName(i, &name, &flags));
    const std::u16string got(name.GetWide());
    // Looked up by name, so the test does not depend on the order in which the manager numbers its
    // bookmarks.
    auto it = std::find_if(expected.begin(), expected.end(),
                           [&](const Expected& e) { return e.name == got; });
    ASSERT_NE(expected.end(), it) << i;
    SCOPED_TRACE(i);
    EXPECT_EQ(it->flags, flags);
    uint32_t story = 9, start = 0, end = 0;
    ASSERT_EQ(kOk, model->GetBookmarkRange(i, &story, &start, &end));
    EXPECT_EQ(it->story, story);
    EXPECT_EQ(it->start, start);
    EXPECT_EQ(it->end, end);
  }
  VString name;
  // With three bookmarks the last index is 2, so 3 is the first one out of range.
  EXPECT_EQ(modelErrNotInTable, model->GetBookmarkName(3, &name, nullptr));
  uint32_t valid = 0, exists = 0;
  EXPECT_EQ(kOk, model->CheckBookmarkName(Text16(u"Intro"), &valid, &exists));
  EXPECT_EQ(1u, valid);
  EXPECT_EQ(1u, exists);
  EXPECT_EQ(kOk, model->CheckBookmarkName(Text16(u"Outro"), &valid, &exists));
  EXPECT_EQ(0u, exists);
  Text16 bad(u"1 x");
  // The name is changed in place: the leading digit becomes "a" and the space an underscore.
  EXPECT_EQ(kOk, model->MakeValidBookmarkName(&bad.v));
  EXPECT_EQ(std::u16string(u"a_x"), std::u16string(bad.v.GetWide()));
}

}  // namespace
}  // namespace testsupport
}  // namespace word
