// Edits of binary documents through IModel: typing, deleting both ways, ranges over paragraphs
// and cells, several ranges at once, notes, comments, headers and text boxes.  After each edit
// the queries give the expected text, one Undo gives back every story's text, the character and
// paragraph records, the bookmarks and the selection, Redo the edited state again, and the
// data-change messages carry the edit's range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/DListenerRegistry.h"
#include "word/doc/DWordModel.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/model/DCharFormat.h"
#include "word/model/EditSupport.h"
#include "word/model/PropertyConversion.h"

namespace word {
namespace {

using doctest::CorpusDocument;
using doctest::LoadedModel;
using edittest::ChangeRecorder;
using edittest::Difference;
using edittest::EditedStories;
using edittest::Select;
using edittest::Snapshot;
using edittest::Stories;
using edittest::TakeSnapshot;
using edittest::Type;

// One user action: the selection it starts from, the keys, and the text it must leave.
struct Plan {
  std::vector<DSelectionPair> pairs;
  std::vector<std::u16string> keys;  // empty key: a deletion
  uint32_t flags = 0;
  // (start, end, replacement) in the story's text before the edit, highest first.
  std::vector<std::tuple<uint32_t, uint32_t, std::u16string>> expected;
  // The selection after Undo when it is not the one the edit started from: the text a
  // deletion took, selected again.
  std::vector<DSelectionPair> undone_selection = {};
  // What the edit leaves in other stories (story, text), when it changes them.
  std::vector<std::pair<uint32_t, std::u16string>> others = {};
};

struct EditCase {
  const char* name;
  const char* file;  // a corpus document, or a fixture after "fixture:"
  uint32_t story;
  // The plan from the story's text before the edit.
  std::function<Plan(IModel*, const std::u16string&)> plan;
};

uint32_t Find(const std::u16string& text, char16_t c, uint32_t from = 0) {
  const size_t at = text.find(c, from);
  return at == std::u16string::npos ? 0 : static_cast<uint32_t>(at);
}

// The first paragraph with at least n characters before its mark: its start and mark.
std::pair<uint32_t, uint32_t> LongParagraph(const std::u16string& text, uint32_t n) {
  uint32_t start = 0;
  for (uint32_t i = 0; i < text.size(); ++i) {
    if (text[i] == 13 || text[i] == 7) {
      bool plain = true;
      for (uint32_t j = start + 1; j < i; ++j) plain = plain && (text[j] >= 32 || text[j] == 9) && text[j] < 0xF000;
      if (plain && i - start >= n) return {start, i};
      start = i + 1;
    }
  }
  ADD_FAILURE() << "no paragraph of " << n << " characters";
  return {0, 0};
}

const std::vector<EditCase>& Cases() {
  static const std::vector<EditCase> cases = {
      {"typing in the body", "SampleDoc.doc", 0,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 12);
         const uint32_t at = s + 6;
         return Plan{{{at, at}}, {u"Q", u"u", u"i", u"l", u"l"}, 0, {{at, at, u"Quill"}}};
       }},
      {"typing at a paragraph's start", "SampleDoc.doc", 0,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 12);
         return Plan{{{s, s}}, {u"Sorrel "}, 0, {{s, s, u"Sorrel "}}};
       }},
      {"a paragraph mark typed inside a paragraph", "SampleDoc.doc", 0,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 12);
         return Plan{{{s + 5, s + 5}}, {u"\r"}, 0, {{s + 5, s + 5, u"\r"}}};
       }},
      {"backspacing three characters", "SampleDoc.doc", 0,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 12);
         return Plan{{{s + 9, s + 9}}, {u"", u"", u""}, 0, {{s + 6, s + 9, u""}}, {{s + 6, s + 9}}};
       }},
      {"deleting forward", "SampleDoc.doc", 0,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 12);
         return Plan{{{s + 2, s + 2}}, {u""}, kInsertDeleteForward, {{s + 2, s + 3, u""}},
                     {{s + 2, s + 3}}};
       }},
      {"a range typed over", "SampleDoc.doc", 0,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 12);
         return Plan{{{s + 8, s + 2}}, {u"Tansy"}, 0, {{s + 2, s + 8, u"Tansy"}}, {{s + 2, s + 8}}};
       }},
      {"a paragraph's text typed over keeps its mark", "SampleDoc.doc", 0,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 12);
         return Plan{{{s, e + 1}}, {u"Yarrow"}, 0, {{s, e, u"Yarrow"}}, {{s, e}}};
       }},
      {"three ranges deleted at once", "SampleDoc.doc", 0,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 12);
         return Plan{{{s + 1, s + 2}, {s + 4, s + 6}, {s + 8, s + 11}},
                     {u""},
                     0,
                     {{s + 8, s + 11, u""}, {s + 4, s + 6, u""}, {s + 1, s + 2, u""}}};
       }},
      {"a deletion joining two paragraphs", "SampleDoc.doc", 0,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 12);
         return Plan{{{e - 4, e + 3}}, {u""}, 0, {{e - 4, e + 3, u""}}, {{e - 4, e + 3}}};
       }},
      {"a deletion across cells keeps every cell mark", "simple-table.doc", 0,
       [](IModel*, const std::u16string& t) {
         // From inside the first cell to inside the third: the cells' text goes, the marks stay.
         const uint32_t c1 = Find(t, 7);
         const uint32_t c2 = Find(t, 7, c1 + 1);
         const uint32_t c3 = Find(t, 7, c2 + 1);
         const uint32_t from = c1 - 3;
         const uint32_t to = c3 - 2;
         std::u16string kept = t.substr(from, to - from);
         kept.erase(std::remove_if(kept.begin(), kept.end(), [](char16_t ch) { return ch != 7; }),
                    kept.end());
         return Plan{{{from, to}}, {u""}, 0, {{from, to, kept}}, {{from, to}}};
       }},
      {"typing over a range across cells", "simple-table.doc", 0,
       [](IModel*, const std::u16string& t) {
         // The text goes into the first cell; the rest of the first cell's part goes.
         const uint32_t c1 = Find(t, 7);
         const uint32_t c2 = Find(t, 7, c1 + 1);
         const uint32_t from = c1 - 3;
         return Plan{{{from, c2 - 1}}, {u"Z"}, 0, {{from, c1, u"Z"}}};
       }},
      {"typing in an endnote", "fixture:notes_fixture.doc", 4,
       [](IModel*, const std::u16string& t) {
         const uint32_t at = static_cast<uint32_t>(t.find(u"endnote"));
         return Plan{{{at, at}}, {u"E", u"n", u"d"}, 0, {{at, at, u"End"}}};
       }},
      {"typing in a comment of a fixture", "fixture:notes_fixture.doc", 3,
       [](IModel*, const std::u16string& t) {
         const uint32_t at = static_cast<uint32_t>(t.find(u"comment"));
         return Plan{{{at, at}}, {u"Wise "}, 0, {{at, at, u"Wise "}}};
       }},
      {"a deleted footnote reference takes its note's text", "fixture:notes_fixture.doc", 0,
       [](IModel*, const std::u16string& t) {
         const uint32_t at = static_cast<uint32_t>(t.find(u"here")) + 4;
         return Plan{{{at - 1, at + 2}}, {u""}, 0, {{at - 1, at + 2, u""}}, {{at - 1, at + 2}},
                     {{1, u""}}};
       }},
      {"typing in a footnote", "parentinvguid.doc", 1,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 8);
         return Plan{{{s + 3, s + 3}}, {u"Q", u"u", u"i"}, 0, {{s + 3, s + 3, u"Qui"}}};
       }},
      {"deleting in a footnote", "parentinvguid.doc", 1,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 8);
         return Plan{{{s + 1, s + 4}}, {u""}, 0, {{s + 1, s + 4, u""}}};
       }},
      {"typing in a header", "ThreeColHeadFoot.doc", 2,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 4);
         return Plan{{{s + 2, s + 2}}, {u"Hdr"}, 0, {{s + 2, s + 2, u"Hdr"}}};
       }},
      {"a header's whole text deleted keeps its final mark", "ThreeColHeadFoot.doc", 2,
       [](IModel*, const std::u16string& t) {
         // The header's one paragraph, and the header's final mark after it.
         const auto [s, e] = LongParagraph(t, 4);
         return Plan{{{s, e + 2}}, {u""}, 0, {{s, e + 1, u""}}, {{s, e + 1}}};
       }},
      {"typing in a comment", "MarkAuthorsTable.doc", 3,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 4);
         return Plan{{{s + 1, s + 1}}, {u"Note"}, 0, {{s + 1, s + 1, u"Note"}}};
       }},
      {"typing in a text box", "Bug46817.doc", 5,
       [](IModel*, const std::u16string& t) {
         const auto [s, e] = LongParagraph(t, 6);
         return Plan{{{s + 2, s + 2}}, {u"Box"}, 0, {{s + 2, s + 2, u"Box"}}};
       }},
      {"a text box's whole text deleted keeps its final mark", "Bug41898.doc", 5,
       [](IModel* m, const std::u16string& t) {
         uint32_t s = 0;
         uint32_t e = 0;
         m->GetTextBoxRange(5, LongParagraph(t, 4).first, &s, &e);
         EXPECT_LT(s + 4, e);
         return Plan{{{s, e + 1}}, {u""}, 0, {{s, e, u""}}, {{s, e}}};
       }},
      {"a text box's table emptied keeps every cell and row mark", "Bug46817.doc", 5,
       [](IModel* m, const std::u16string& t) {
         uint32_t s = 0;
         uint32_t e = 0;
         m->GetTextBoxRange(5, 0, &s, &e);
         std::u16string marks;
         for (uint32_t i = s; i < e; ++i) {
           if (t[i] == 7) marks.push_back(7);
         }
         return Plan{{{s, e + 1}}, {u""}, 0, {{s, e, marks}}};
       }},
  };
  return cases;
}

// A story's text for a failure message.
std::string Shown(const std::u16string& text) {
  std::string out;
  for (char16_t ch : text) {
    out += ch == 13 ? '|' : (ch < 32 ? '#' : (ch < 127 ? static_cast<char>(ch) : '?'));
  }
  return out;
}

std::u16string Apply(std::u16string text, const Plan& plan) {
  for (const auto& [s, e, with] : plan.expected) text.replace(s, e - s, with);
  return text;
}

class EditCases : public ::testing::TestWithParam<size_t> {};

TEST_P(EditCases, QueriesUndoAndRedo) {
  const EditCase& c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  const std::string file = c.file;
  const auto source = file.rfind("fixture:", 0) == 0 ? doctest::FixturePath(c.file + 8)
                                                      : CorpusDocument(c.file);
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  LoadedModel loaded(source);
  ASSERT_EQ(kOk, loaded.result);
  IModel* m = loaded.model.get();
  const Stories before_texts = EditedStories(m);
  const std::u16string& text = before_texts[c.story];
  ASSERT_FALSE(text.empty());
  const Plan plan = c.plan(m, text);
  ASSERT_FALSE(plan.pairs.empty());
  ASSERT_EQ(kOk, Select(m, c.story, plan.pairs));
  const Snapshot before = TakeSnapshot(m);
  ChangeRecorder changes;
  loaded.binding.GetListenerRegistry()->Add(kDataChangeChannel, &changes);
  for (const std::u16string& key : plan.keys) ASSERT_EQ(kOk, Type(m, key, plan.flags));
  loaded.binding.GetListenerRegistry()->Remove(kDataChangeChannel, &changes);
  Stories expected = before_texts;
  expected[c.story] = Apply(text, plan);
  for (const auto& [story, other] : plan.others) expected[story] = other;
  const Snapshot after = TakeSnapshot(m);
  EXPECT_EQ(Shown(expected[c.story]), Shown(after.texts[c.story])) << "the edited text";
  EXPECT_TRUE(after.texts == expected) << "the edited text";
  // The messages name the edited story, starting where the edit starts.
  uint32_t lowest = 0xFFFFFFFF;
  int32_t change = 0;
  for (const auto& [s, e, with] : plan.expected) {
    lowest = std::min(lowest, s);
    change += static_cast<int32_t>(with.size()) - static_cast<int32_t>(e - s);
  }
  int32_t reported = 0;
  bool covered = false;
  for (const DStoryChangeRecord& r : changes.records) {
    if (r.story != c.story) {
      EXPECT_EQ(0, r.length_change) << "story " << r.story;
      continue;
    }
    reported += r.length_change;
    covered = covered || (r.new_start <= lowest);
  }
  EXPECT_EQ(change, reported);
  std::string seen;
  for (uint32_t f : changes.flags) seen += " flags " + std::to_string(f);
  for (const DStoryChangeRecord& r : changes.records) {
    seen += " " + std::to_string(r.story) + ":" + std::to_string(r.new_start) + "-" +
            std::to_string(r.new_end) + "/" + std::to_string(r.length_change);
  }
  EXPECT_TRUE(covered) << "no message starts at or before " << lowest << ":" << seen;
  // One undo, and a redo.
  ASSERT_EQ(kOk, m->Undo());
  Snapshot undone = TakeSnapshot(m);
  if (!plan.undone_selection.empty()) {
    std::vector<uint32_t> pairs;
    for (const DSelectionPair& p : plan.undone_selection) pairs.insert(pairs.end(), {p.anchor, p.active});
    EXPECT_EQ(pairs, undone.selection) << "the selection after undo";
    undone.selection = before.selection;
  }
  EXPECT_EQ("", Difference(before, undone));
  ASSERT_EQ(kOk, m->Redo());
  const Snapshot redone = TakeSnapshot(m);
  EXPECT_TRUE(redone.texts == expected) << "the redone text";
  Snapshot redone_at_after = redone;
  redone_at_after.selection = after.selection;
  redone_at_after.selection_story = after.selection_story;
  EXPECT_EQ("", Difference(after, redone_at_after));
}

INSTANTIATE_TEST_SUITE_P(Corpus, EditCases, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = Cases()[info.param].name;
                           std::replace_if(name.begin(), name.end(),
                                           [](char ch) { return !std::isalnum(ch); }, '_');
                           return name;
                         });

// Tab in a cell moves to the next cell and leaves the text alone; past the last one it adds a
// row only in the edit mode that asks for it.
TEST(EditTest, TabMovesBetweenCells) {
  const auto source = CorpusDocument("simple-table.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  LoadedModel loaded(source);
  ASSERT_EQ(kOk, loaded.result);
  IModel* m = loaded.model.get();
  const std::u16string text = EditedStories(m)[0];
  const uint32_t c1 = Find(text, 7);
  ASSERT_EQ(kOk, Select(m, 0, {{c1 - 2, c1 - 2}}));
  ASSERT_EQ(kOk, Type(m, u"\t", kInsertNextCell));
  EXPECT_EQ(text, EditedStories(m)[0]);
  uint32_t story = 7;
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  ASSERT_EQ(kOk, m->GetSelectionStory(&story));
  ASSERT_EQ(kOk, m->GetSelection(story, &count, &pairs));
  ASSERT_EQ(1u, count);
  // The second cell is selected, its mark left out.
  const uint32_t c2 = Find(text, 7, c1 + 1);
  EXPECT_EQ(c1 + 1, std::min(pairs[0], pairs[1]));
  EXPECT_EQ(c2, std::max(pairs[0], pairs[1]));
  ASSERT_EQ(kOk, Type(m, u"\t", kInsertPreviousCell));
  ASSERT_EQ(kOk, m->GetSelection(story, &count, &pairs));
  EXPECT_EQ(c1 - 8, std::min(pairs[0], pairs[1])) << "back in the first cell";
}

// A document whose first paragraphs sit in a table nested in the first cell of another
// (data/nested-first.doc, make_nested_fixture.py): typing goes in at the start of every
// paragraph of the main story, the nested cells' first among them, and undo takes it back.
TEST(EditTest, TypingInParagraphsOfNestedCellsAtTheStoryStart) {
  LoadedModel loaded(doctest::FixturePath("nested-first.doc"));
  ASSERT_EQ(kOk, loaded.result);
  IModel* m = loaded.model.get();
  const std::u16string original = EditedStories(m)[0];
  std::vector<uint32_t> starts;
  for (const char16_t* word : {u"inner 00", u"inner 01", u"inner 10", u"inner 11", u"outer one", u"outer two",
                               u"After the table", u"Last paragraph"}) {
    const size_t at = original.find(word);
    ASSERT_NE(std::u16string::npos, at) << std::string(word, word + std::char_traits<char16_t>::length(word));
    starts.push_back(static_cast<uint32_t>(at));
  }
  int refused = 0;
  std::vector<uint32_t> places;
  for (const uint32_t at : starts) {
    places.push_back(at);
    places.push_back(at + 3);
  }
  for (const uint32_t at : places) {
    SCOPED_TRACE(at);
    ASSERT_EQ(kOk, Select(m, 0, {{at, at}}));
    const QRESULT typed = Type(m, u"x");
    if (typed != kOk) {
      ++refused;
      continue;
    }
    std::u16string expected = original;
    expected.insert(at, u"x");
    EXPECT_EQ(expected, EditedStories(m)[0]);
    ASSERT_EQ(kOk, m->Undo());
    EXPECT_EQ(original, EditedStories(m)[0]);
  }
  EXPECT_EQ(0, refused) << "paragraphs that refused typing";
}

// Keys typed into a footnote, a mark among them, then backspaced over the mark: the paragraphs
// join again and the text is what was typed before it.
TEST(EditTest, BackspacingOverATypedMarkInAFootnote) {
  const auto source = CorpusDocument("parentinvguid.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  LoadedModel loaded(source);
  ASSERT_EQ(kOk, loaded.result);
  IModel* m = loaded.model.get();
  const std::u16string before = EditedStories(m)[1];
  const uint32_t at = static_cast<uint32_t>(before.size() / 2);
  ASSERT_EQ(kOk, Select(m, 1, {{at, at}}));
  for (const char16_t* key : {u"a", u"b", u"\r", u"c"}) ASSERT_EQ(kOk, Type(m, key));
  for (int i = 0; i < 2; ++i) ASSERT_EQ(kOk, Type(m, u"")) << i;
  std::u16string expected = before;
  expected.insert(at, u"ab");
  EXPECT_EQ(Shown(expected), Shown(EditedStories(m)[1]));
}

// A typed paragraph mark leaves two paragraphs with the properties the paragraph had.
TEST(EditTest, TypedMarkSplitsAParagraphKeepingItsProperties) {
  const auto source = CorpusDocument("SampleDoc.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  LoadedModel loaded(source);
  ASSERT_EQ(kOk, loaded.result);
  IModel* m = loaded.model.get();
  const std::u16string text = EditedStories(m)[0];
  const auto [s, e] = LongParagraph(text, 12);
  PapRecord pap{};
  uint32_t ps = 0;
  uint32_t pe = 0;
  ASSERT_EQ(kOk, m->GetParagraphAt(0, s, &ps, &pe, &pap));
  ASSERT_EQ(kOk, Select(m, 0, {{s + 5, s + 5}}));
  ASSERT_EQ(kOk, Type(m, u"\r"));
  for (uint32_t at : {s, s + 6}) {
    PapRecord now{};
    uint32_t start = 0;
    uint32_t end = 0;
    ASSERT_EQ(kOk, m->GetParagraphAt(0, at, &start, &end, &now));
    EXPECT_EQ(0, std::memcmp(pap.bytes, now.bytes, sizeof(pap.bytes))) << at;
    EXPECT_EQ(at == s ? s : s + 6, start);
    EXPECT_EQ(at == s ? s + 6 : pe + 1, end);
  }
}

// A document with a comment: a backspace and a forward deletion in every story, the comment
// references lying before every story but the main text's, each undone to the original.
TEST(EditTest, DeletingInEveryStoryOfADocumentWithACommentUndoes) {
  LoadedModel loaded(doctest::FixturePath("notes_fixture.doc"));
  ASSERT_EQ(kOk, loaded.result);
  IModel* m = loaded.model.get();
  const Stories before = EditedStories(m);
  ASSERT_FALSE(before[kStoryAnnotations].empty()) << "the fixture has a comment";
  for (uint32_t story = 0; story < 7; ++story) {
    const std::u16string& text = before[story];
    // A letter with letters on both sides.
    uint32_t at = 0;
    for (uint32_t i = 1; i + 1 < text.size() && at == 0; ++i) {
      auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
      if (letter(text[i - 1]) && letter(text[i]) && letter(text[i + 1])) at = i;
    }
    if (at == 0) continue;
    for (const uint32_t flags : {0u, static_cast<uint32_t>(kInsertDeleteForward)}) {
      SCOPED_TRACE(std::to_string(story) + (flags ? " forward" : " backward"));
      const uint32_t caret = flags ? at : at + 1;
      ASSERT_EQ(kOk, Select(m, story, {{caret, caret}}));
      ASSERT_EQ(kOk, Type(m, u"", flags));
      std::u16string expected = text;
      expected.erase(at, 1);
      EXPECT_TRUE(EditedStories(m)[story] == expected);
      ASSERT_EQ(kOk, m->Undo());
      EXPECT_TRUE(EditedStories(m) == before);
    }
  }
}

// A bold key typed at the story's start with a mark after it, both backspaced over again:
// undone and redone (the redo's change range ended before the story's start and the redo
// failed widening it to its paragraph).
TEST(EditTest, BackspacesAtTheStoryStartRedo) {
  LoadedModel loaded(doctest::FixturePath("notes_fixture.doc"));
  ASSERT_EQ(kOk, loaded.result);
  IModel* m = loaded.model.get();
  const Stories before = EditedStories(m);
  ASSERT_EQ(kOk, Select(m, 0, {{0, 0}}));
  DCharFormat bold;
  bold.bold_ = 1;
  bold.SetSpecified(kCharBold, true);
  ASSERT_EQ(kOk, m->ApplyCharFormatToSelection(bold));
  for (const char16_t* key : {u"v", u"\r", u"", u""}) ASSERT_EQ(kOk, Type(m, key));
  ASSERT_TRUE(EditedStories(m) == before);
  int steps = 0;
  for (uint32_t undo = 1; steps < 10; ++steps) {
    ASSERT_EQ(kOk, m->IsCommandAvailable(kCommandUndo, &undo));
    if (!undo) break;
    ASSERT_EQ(kOk, m->Undo());
  }
  EXPECT_TRUE(EditedStories(m) == before);
  for (int i = 0; i < steps; ++i) ASSERT_EQ(kOk, m->Redo()) << i;
  EXPECT_TRUE(EditedStories(m) == before);
}

// Paragraphs broken in the cells of tables nested four deep, some at the start of a nested
// table (its first paragraph one level deeper than the one before it), after earlier edits:
// each is taken, and the text is what was typed.
TEST(EditTest, ParagraphsBrokenInNestedCellsAfterEarlierEdits) {
  struct Step {
    uint32_t from;
    uint32_t to;
    const char16_t* key;
  };
  const std::vector<std::vector<Step>> cases = {
      {{27, 32, u""}, {32, 33, u""}, {44, 44, u"\r"}},
      {{49, 49, u"quill set "}, {42, 42, u"\r"}},
      {{27, 39, u""}, {60, 60, u"\r"}, {30, 30, u"\r"}},
      {{34, 34, u"\r"}, {27, 27, u"\r"}},
  };
  const std::filesystem::path source = std::filesystem::path(QRN_SOURCE_DIR) / "word" /
                                       "layout" / "tests" / "data" / "tables_nested.doc";
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    LoadedModel loaded(source);
    ASSERT_EQ(kOk, loaded.result);
    IModel* m = loaded.model.get();
    for (const Step& step : cases[c]) {
      SCOPED_TRACE(step.from);
      std::u16string text = EditedStories(m)[0];
      ASSERT_LE(step.to, text.size());
      ASSERT_EQ(kOk, Select(m, 0, {{step.from, step.to}}));
      ASSERT_EQ(kOk, Type(m, step.key));
      text.replace(step.from, step.to - step.from, step.key);
      EXPECT_TRUE(EditedStories(m)[0] == text);
    }
  }
}

}  // namespace
}  // namespace word
