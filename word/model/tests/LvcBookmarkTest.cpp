// The list-level cache (list starts through splits, deletions and element changes, the reported
// end of the last paragraph, runs and the collected list values) and the bookmark manager
// (creating its tables, partner order, boundaries under typing and deletion).
#include <gtest/gtest.h>

#include <cstring>

#include "word/model/DBkmk.h"
#include "word/model/DLvc.h"
#include "word/model/ModelErrors.h"
#include "word/model/TextQueries.h"
#include "word/model/tests/PlainTables.h"
#include "word/model/tests/LvcFixture.h"
#include "word/model/tests/StoreSession.h"

namespace word {
namespace testsupport {
namespace {


// Drives the level cache and the bookmark manager through a store session and compares their
// answers with positions worked out by hand or by a plain walk. An undoable edit has a fixed
// order: BeginChange, a note to the session if text is inserted or deleted, the matching call on
// the object, then EndChange. Undo takes back one such change, the newest first. Cache tests start
// from paragraphs loaded out of a table, bookmark tests from a manager without tables.
constexpr DLvcElement kPlain{0, 0, 0, 0};
// Fields are level, flags, list value and list id. The start and the item share value 3 and id 77,
// which makes them one list, with the flag on its first paragraph.
constexpr DLvcElement kListStart{0, kLvcListStart, 3, 77};
constexpr DLvcElement kListItem{0, 0, 3, 77};

// Stored ends are 10 and 22. The 20 reported for the last is also the story length the fixture
// sets.
TEST(LvcTest, TheLastParagraphEndsTwoBeforeItsStoredEnd) {
  LvcFixture f({{10, kPlain}, {22, kPlain}});
  uint32_t end = 0;
  ASSERT_EQ(kOk, f.lvc.GetAt(1, nullptr, &end, nullptr));
  EXPECT_EQ(20u, end);
  ASSERT_EQ(kOk, f.lvc.GetAt(0, nullptr, &end, nullptr));
  EXPECT_EQ(10u, end);
}

TEST(LvcTest, SplittingTheFirstParagraphOfAListKeepsTheStartOnTheFirstHalf) {
  LvcFixture f({{10, kListStart}, {20, kListItem}, {32, kPlain}});
  ASSERT_EQ(kOk, f.session->BeginChange(1));
  // Position 5 cuts the paragraph from 0 to 10 in two. Both halves keep list value 3, but a list
  // has one start, so the second half must not copy the flag with the rest of the element.
  ASSERT_EQ(kOk, f.lvc.SplitAt(5));
  ASSERT_EQ(kOk, f.session->EndChange());
  ASSERT_EQ(4u, f.lvc.GetCount());
  EXPECT_TRUE(f.At(0).flags & kLvcListStart);
  EXPECT_FALSE(f.At(1).flags & kLvcListStart);
  EXPECT_EQ(3, f.At(1).list_value);
  EXPECT_TRUE(f.session->change_message.GetRecord(0)->detail & kDetailListsChanged);
  ASSERT_EQ(kOk, f.session->Undo());
  ASSERT_EQ(3u, f.lvc.GetCount());
  EXPECT_TRUE(f.At(0).flags & kLvcListStart);
}

TEST(LvcTest, ListStartsMoveWithChangesOfListValue) {
  LvcFixture f({{10, kListStart}, {20, kPlain}, {30, kListItem}, {42, kListItem}});
  ASSERT_EQ(kOk, f.session->BeginChange(1));
  // Making paragraph 0 plain leaves the list without a start. The flag passes over paragraph 1,
  // which is not in the list, to paragraph 2, the next one with the same list value.
  ASSERT_EQ(kOk, f.lvc.ChangeElement(0, kNotSet, reinterpret_cast<const uint8_t*>(&kPlain), 0));
  ASSERT_EQ(kOk, f.session->EndChange());
  EXPECT_TRUE(f.At(2).flags & kLvcListStart);
  EXPECT_FALSE(f.At(3).flags & kLvcListStart);
  // Giving a paragraph the start of the list clears the flag of the next one that had it.
  ASSERT_EQ(kOk, f.session->BeginChange(1));
  ASSERT_EQ(kOk, f.lvc.ChangeElement(1, kNotSet, reinterpret_cast<const uint8_t*>(&kListStart), 0));
  ASSERT_EQ(kOk, f.session->EndChange());
  EXPECT_TRUE(f.At(1).flags & kLvcListStart);
  EXPECT_FALSE(f.At(2).flags & kLvcListStart);
  ASSERT_EQ(kOk, f.session->Undo());
  ASSERT_EQ(kOk, f.session->Undo());
  EXPECT_TRUE(f.At(0).flags & kLvcListStart);
  EXPECT_FALSE(f.At(2).flags & kLvcListStart);
  EXPECT_EQ(0, f.At(1).list_value);
}

TEST(LvcTest, AParagraphMarkTypedAndDeletedInOneChangeLeavesNoRecords) {
  LvcFixture f({{10, kPlain}, {22, kPlain}});
  ASSERT_EQ(kOk, f.session->BeginChange(0));
  f.session->NoteInserted(4, 1);
  ASSERT_EQ(kOk, f.lvc.ShiftFrom(4, 1));
  // The mark typed at 4 fills that position, so its paragraph ends at 5, and the split comes after
  // the shift that makes room. Deleting 4 to 5 cancels both steps.
  ASSERT_EQ(kOk, f.lvc.SplitAt(5));
  f.session->NoteDeleted(4, 5);
  ASSERT_EQ(kOk, f.lvc.DeleteRange(4, 5));
  ASSERT_EQ(kOk, f.session->EndChange());
  uint32_t size = 0;
  if (f.lvc.GetJournal() != nullptr && f.lvc.IsJournalOpen()) f.lvc.GetJournal()->GetSize(&size);
  EXPECT_EQ(0u, size);
  EXPECT_EQ(2u, f.lvc.GetCount());
}

TEST(LvcTest, DeletingAcrossThreeParagraphsKeepsTheThirdElement) {
  DLvcElement third{2, 0, 0, 0};
  LvcFixture f({{10, kPlain}, {20, kListItem}, {30, third}, {42, kPlain}});
  ASSERT_EQ(kOk, f.session->BeginChange(0));
  f.session->NoteDeleted(5, 25);
  // The marks of the first two paragraphs go and that of the third stays, so the merged paragraph
  // takes the third element and its end: 30 less 20 deleted positions is 10.
  ASSERT_EQ(kOk, f.lvc.DeleteRange(5, 25));
  ASSERT_EQ(kOk, f.session->EndChange());
  ASSERT_EQ(2u, f.lvc.GetCount());
  EXPECT_EQ(2, f.At(0).level);
  uint32_t end = 0;
  ASSERT_EQ(kOk, f.lvc.GetAt(0, nullptr, &end, nullptr));
  EXPECT_EQ(10u, end);
  ASSERT_EQ(kOk, f.session->Undo());
  ASSERT_EQ(4u, f.lvc.GetCount());
  EXPECT_EQ(3, f.At(1).list_value);
  EXPECT_EQ(2, f.At(2).level);
}

TEST(LvcTest, RunsAndListValues) {
  DLvcElement cell{1, 0, 0, 0};
  DLvcElement row_end{1, kLvcRowEnd, 0, 0};
  DLvcElement three{0, 0, 3, 1};
  DLvcElement one{0, 0, 1, 2};
  DLvcElement two{0, 0, 2, 3};
  LvcFixture f({{10, three}, {20, cell}, {30, row_end}, {40, cell}, {50, row_end}, {60, three},
                {70, one}, {80, kPlain}, {90, three}, {102, two}});
  uint32_t start = 0;
  uint32_t end = 0;
  // Position 25 is in a row end at level 1, and the run takes in neighbours of level 1 or more,
  // from 10 to 50. FindParagraphRun stops at row ends, so 35 gives 30 to 50, the second row alone.
  ASSERT_EQ(kOk, f.lvc.FindLevelRun(25, 1, kNone, kNone, &start, &end));
  EXPECT_EQ(10u, start);
  EXPECT_EQ(50u, end);
  ASSERT_EQ(kOk, f.lvc.FindParagraphRun(35, 1, &start, &end));
  EXPECT_EQ(30u, start);
  EXPECT_EQ(50u, end);
  DItemList values;
  // The values occur as 3, 1, 3, 2, with 0 in the other paragraphs. The collected list is sorted,
  // holds 3 once and leaves 0 out.
  ASSERT_EQ(kOk, f.lvc.CollectListValues(&values));
  ASSERT_EQ(3u, values.Count());
  for (uint16_t i = 0; i < 3; ++i) {
    uint16_t v = 0;
    ASSERT_EQ(kOk, DLvc::GetListValueAt(&values, i, &v));
    EXPECT_EQ(i + 1, v);
  }
  uint32_t index = 0;
  // Searches back from paragraph 9 for list id 1. Paragraphs 0, 5 and 8 have it, and the nearest
  // wins.
  ASSERT_EQ(kOk, f.lvc.FindPreviousInList(1, 9, 0, &index));
  EXPECT_EQ(8u, index);
}

TEST(LvcTest, SameLevelRunsAndDroppingAnOlderCache) {
  DLvcElement nested{2, 0, 0, 0};
  DLvcElement cell{1, 0, 0, 0};
  LvcFixture f({{10, kPlain}, {20, cell}, {30, nested}, {40, nested}, {50, cell}, {62, kPlain}});
  uint32_t start = 0;
  uint32_t end = 0;
  ASSERT_EQ(kOk, f.lvc.FindSameLevelRun(35, kNone, kNone, &start, &end));
  EXPECT_EQ(20u, start);
  EXPECT_EQ(40u, end);
  // Without bounds the run around 25 would reach from 10 to 50.
  ASSERT_EQ(kOk, f.lvc.FindLevelRun(25, 1, 20, 30, &start, &end));
  EXPECT_EQ(20u, start);
  EXPECT_EQ(30u, end);
  // An older cache left in the stream is dropped: its bytes go, the FIB follows.
  uint32_t length = f.session->fib.lcb[95];
  uint32_t before = static_cast<uint32_t>(f.session->StreamBytes().size());
  DLvc dropper;
  // The table length had to be read before this call, which sets it to 0 in the FIB.
  ASSERT_EQ(kOk, dropper.DropTable(&f.session->context, 95));
  EXPECT_EQ(93, dropper.GetKind());
  EXPECT_EQ(before - length, f.session->StreamBytes().size());
  EXPECT_EQ(0u, f.session->fib.lcb[95]);
}

// Every position of a long document asked in turn, as a view does, before and after an edit
// splits a run: each answer equals a walk over the elements themselves.
TEST(LvcTest, RunsAnsweredAtEveryPositionOfALongDocument) {
  std::vector<Paragraph> paragraphs;
  std::vector<uint8_t> levels;
  auto add = [&](uint32_t count, uint8_t level) {
    for (uint32_t i = 0; i < count; ++i) {
      paragraphs.push_back({10 * static_cast<uint32_t>(paragraphs.size() + 1),
                            DLvcElement{level, 0, 0, 0}});
      levels.push_back(level);
    }
  };
  // Each paragraph is 10 long, so paragraph i starts at 10 * i. Levels of 1 or more span
  // paragraphs 40 to 2439, with the level 2 run at 940 to 1539 inside.
  add(40, 0);
  add(900, 1);
  add(600, 2);
  add(900, 1);
  add(40, 0);
  LvcFixture f(paragraphs);
  // The last paragraph ends two before its stored end.
  auto end_of = [&](uint32_t t) { return paragraphs[t].end - (t + 1 == paragraphs.size() ? 2 : 0); };
  // Gives the reference answer by walking outward from i, over equal levels if same is set,
  // otherwise over levels not below the given one. It reads levels, so an edit of the cache has to
  // be repeated there.
  auto expected = [&](uint32_t i, bool same, uint32_t level, uint32_t* s, uint32_t* t) {
    auto inside = [&](uint32_t k) { return same ? levels[k] == levels[i] : levels[k] >= level; };
    *s = i;
    while (*s > 0 && inside(*s - 1)) --*s;
    *t = i;
    while (*t + 1 < levels.size() && inside(*t + 1)) ++*t;
  };
  auto check_all = [&](const char* when) {
    for (uint32_t i = 0; i < levels.size(); ++i) {
      uint32_t s = 0, t = 0, start = 0, end = 0;
      expected(i, true, 0, &s, &t);
      ASSERT_EQ(kOk, f.lvc.FindSameLevelRun(10 * i + 5, kNone, kNone, &start, &end)) << when;
      ASSERT_EQ(10 * s, start) << when << " paragraph " << i;
      ASSERT_EQ(end_of(t), end) << when << " paragraph " << i;
      if (levels[i] == 0) continue;
      expected(i, false, 1, &s, &t);
      ASSERT_EQ(kOk, f.lvc.FindLevelRun(10 * i + 5, 1, kNone, kNone, &start, &end)) << when;
      ASSERT_EQ(10 * s, start) << when << " paragraph " << i;
      ASSERT_EQ(end_of(t), end) << when << " paragraph " << i;
    }
  };
  check_all("as loaded");
  // Bounds given by the caller cut the run.
  uint32_t start = 0, end = 0;
  ASSERT_EQ(kOk, f.lvc.FindLevelRun(10 * 500 + 5, 1, 10 * 300, 10 * 1800, &start, &end));
  EXPECT_EQ(10u * 300, start);
  EXPECT_EQ(10u * 1800, end);
  // Asked again without bounds, the run must start at 400, so the cut answer just given may not be
  // reused.
  ASSERT_EQ(kOk, f.lvc.FindLevelRun(10 * 500 + 5, 1, kNone, kNone, &start, &end));
  EXPECT_EQ(10u * 40, start);
  // A paragraph in the middle of the nested run leaves the table; one before it goes deeper.
  const DLvcElement plain{0, 0, 0, 0};
  const DLvcElement deeper{2, 0, 0, 0};
  // Paragraph 1200 splits the outer run into 40 to 1199 and 1201 to 2439, and 939 at level 2 joins
  // the nested run, now 939 to 1199. Answers remembered from the first pass would be wrong for
  // both.
  ASSERT_EQ(kOk, f.lvc.SetAt(1200, nullptr, nullptr, reinterpret_cast<const uint8_t*>(&plain)));
  levels[1200] = 0;
  ASSERT_EQ(kOk, f.lvc.SetAt(939, nullptr, nullptr, reinterpret_cast<const uint8_t*>(&deeper)));
  levels[939] = 2;
  check_all("after the edit");
}

// Returns the same static object each time, so a name holds only until the next call.
VString* Name(const char16_t* text) {
  static VString value;
  std::u16string s(text);
  value.SetWide(s.data(), static_cast<uint32_t>(s.size()), kVStringUtf16LE);
  return &value;
}

// Starts with a story of 1000 characters. Members are destroyed in reverse order, so the manager
// goes before the session it was loaded from, and the session before its folder.
struct BookmarkFixture {
  TempFolder folder{"bkmk"};
  TestFib fib;
  std::unique_ptr<StoreSession> session;
  DBkmkMgr manager;
  BookmarkFixture() {
    fib.lengths[0] = 1000;
    session.reset(new StoreSession(folder.path(), fib, std::vector<uint8_t>(16, 0xEE)));
    EXPECT_EQ(kOk, manager.Load(&session->context, nullptr, 0));
    session->SetObjects({&manager});
  }
  // Wraps each bookmark in a change of its own, so one Undo takes back one Add.
  void Add(uint32_t first, uint32_t last, const char16_t* name) {
    ASSERT_EQ(kOk, session->BeginChange(1));
    ASSERT_EQ(kOk, manager.Add(first, last, *Name(name)));
    ASSERT_EQ(kOk, session->EndChange());
  }
  std::pair<uint32_t, uint32_t> Range(uint32_t i) {
    uint32_t a = 0;
    uint32_t b = 0;
    EXPECT_EQ(kOk, manager.GetRange(i, &a, &b));
    return {a, b};
  }
};

TEST(BookmarkTest, NameChecksAskTheManager) {
  BookmarkFixture f;
  // exists starts at 7 to show that it is written even when there are no tables to search.
  uint32_t valid = 0, exists = 7;
  ASSERT_EQ(kOk, CheckBookmarkName(&f.manager, *Name(u"One"), &valid, &exists));
  EXPECT_EQ(1u, valid);
  EXPECT_EQ(0u, exists) << "no tables yet";
  f.Add(10, 20, u"One");
  ASSERT_EQ(kOk, CheckBookmarkName(&f.manager, *Name(u"One"), &valid, &exists));
  EXPECT_EQ(1u, exists);
  ASSERT_EQ(kOk, CheckBookmarkName(&f.manager, *Name(u"Two"), &valid, &exists));
  EXPECT_EQ(0u, exists);
  // An invalid name is still looked up.
  ASSERT_EQ(kOk, CheckBookmarkName(&f.manager, *Name(u"1st"), &valid, &exists));
  EXPECT_EQ(0u, valid);
  EXPECT_EQ(0u, exists);
}

TEST(BookmarkTest, TheFirstBookmarkMakesTheThreeTables) {
  BookmarkFixture f;
  f.Add(10, 20, u"One");
  ASSERT_EQ(kOk, f.session->FlushAll());
  std::vector<uint8_t> names = f.session->TableBytes(21);
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(0xFF, names[0]);
  EXPECT_EQ(0xFF, names[1]);
  std::vector<uint8_t> starts;
  plain::PutWord(&starts, 10);
  // The closing position is two past the story length of 1000.
  plain::PutWord(&starts, 1002);
  plain::PutHalf(&starts, 0);
  plain::PutHalf(&starts, 0);
  EXPECT_EQ(starts, f.session->TableBytes(22));
  ASSERT_EQ(kOk, f.session->Undo());
  ASSERT_EQ(kOk, f.session->FlushAll());
  EXPECT_EQ(0u, f.manager.GetCount());
  EXPECT_EQ(0u, f.session->fib.lcb[22]);
  EXPECT_EQ(0u, f.session->fib.lcb[21]);
}

TEST(BookmarkTest, PartnersAndOrderAtEqualPositions) {
  BookmarkFixture f;
  f.Add(10, 50, u"A");
  // Both start at 10, and A, added first, keeps index 0. In text order the ends are 30 and 50, so
  // pairing them with the starts by position would give A the end 30; each start must find its own
  // end.
  f.Add(10, 30, u"B");  // starts with A, ends before it
  EXPECT_EQ(std::make_pair(10u, 50u), f.Range(0));
  EXPECT_EQ(std::make_pair(10u, 30u), f.Range(1));
  VString name;
  ASSERT_EQ(kOk, f.manager.GetName(1, &name));
  EXPECT_TRUE(name.Equals(*Name(u"B"), 1));
  uint32_t index = 0;
  // The lookup is case-sensitive, so b doesn't find B.
  EXPECT_EQ(modelErrNoBookmark, f.manager.FindByName(*Name(u"b"), &index));
  EXPECT_EQ(modelErrNotInTable, f.manager.GetRange(2, nullptr, nullptr));
}

TEST(BookmarkTest, TypingAtTheStartExtendsAndAtTheEndDoesNot) {
  BookmarkFixture f;
  f.Add(10, 20, u"A");
  ASSERT_EQ(kOk, f.session->BeginChange(0));
  f.session->NoteInserted(10, 3);
  // A boundary at the insertion point stays and later ones move by the inserted length. Typing 3
  // at 10 therefore moves only the end, to 23, and typing 4 at 23 moves neither.
  ASSERT_EQ(kOk, f.manager.ShiftFrom(10, 3));
  ASSERT_EQ(kOk, f.session->EndChange());
  EXPECT_EQ(std::make_pair(10u, 23u), f.Range(0));
  ASSERT_EQ(kOk, f.session->BeginChange(0));
  f.session->NoteInserted(23, 4);
  ASSERT_EQ(kOk, f.manager.ShiftFrom(23, 4));
  ASSERT_EQ(kOk, f.session->EndChange());
  EXPECT_EQ(std::make_pair(10u, 23u), f.Range(0));
  ASSERT_EQ(kOk, f.session->Undo());
  ASSERT_EQ(kOk, f.session->Undo());
  EXPECT_EQ(std::make_pair(10u, 20u), f.Range(0));
}

TEST(BookmarkTest, DeletionRemovesWholeBookmarksAndCollapsesCutOnes) {
  BookmarkFixture f;
  f.Add(10, 20, u"Inside");
  f.Add(5, 15, u"Cut");
  f.Add(0, 0, u"AtStart");
  f.Add(40, 40, u"Later");
  ASSERT_EQ(kOk, f.session->BeginChange(0));
  f.session->NoteDeleted(8, 30);
  // Inside lies wholly in 8 to 30 and is removed, the end of Cut falls back from 15 to 8, and
  // Later moves from 40 to 18 by the 22 deleted positions. Indexes follow the start positions, not
  // the order of the Add calls.
  ASSERT_EQ(kOk, f.manager.DeleteRange(8, 30));
  ASSERT_EQ(kOk, f.session->EndChange());
  ASSERT_EQ(3u, f.manager.GetCount());
  EXPECT_EQ(std::make_pair(0u, 0u), f.Range(0));
  EXPECT_EQ(std::make_pair(5u, 8u), f.Range(1));
  EXPECT_EQ(std::make_pair(18u, 18u), f.Range(2));
  ASSERT_EQ(kOk, f.session->Undo());
  ASSERT_EQ(4u, f.manager.GetCount());
  EXPECT_EQ(std::make_pair(5u, 15u), f.Range(1));
  EXPECT_EQ(std::make_pair(10u, 20u), f.Range(2));
  EXPECT_EQ(std::make_pair(40u, 40u), f.Range(3));
  // An empty bookmark at the start of the story goes with a deletion from there.
  ASSERT_EQ(kOk, f.session->BeginChange(0));
  f.session->NoteDeleted(0, 1);
  ASSERT_EQ(kOk, f.manager.DeleteRange(0, 1));
  ASSERT_EQ(kOk, f.session->EndChange());
  EXPECT_EQ(3u, f.manager.GetCount());
}

TEST(BookmarkTest, AnOpenXmlDocumentLosesBookmarksWithoutAnEnd) {
  BookmarkFixture f;
  DBkmkMgr xml;
  ASSERT_EQ(kOk, xml.Load(&f.session->context, nullptr, 1));
  f.session->SetObjects({&f.manager, &xml});
  ASSERT_EQ(kOk, xml.AddStart(5, *Name(u"Kept")));
  ASSERT_EQ(kOk, xml.AddStart(6, *Name(u"Lost")));
  ASSERT_EQ(kOk, xml.AddStart(7, *Name(u"AlsoLost")));
  // Ends the bookmark at index 0, Kept. The other two have only a start, so DropUnmatched removes
  // them.
  ASSERT_EQ(kOk, xml.AddEnd(9, 0));
  ASSERT_EQ(kOk, xml.DropUnmatched(1002));
  ASSERT_EQ(1u, xml.GetCount());
  VString name;
  ASSERT_EQ(kOk, xml.GetName(0, &name));
  EXPECT_TRUE(name.Equals(*Name(u"Kept"), 1));
  EXPECT_EQ(std::make_pair(5u, 9u), [&] {
    uint32_t a = 0;
    uint32_t b = 0;
    xml.GetRange(0, &a, &b);
    return std::make_pair(a, b);
  }());
}

}  // namespace
}  // namespace testsupport
}  // namespace word
