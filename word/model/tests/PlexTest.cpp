// Plexes over small tables: the journal's bytes, tables made on the first entry, undo shifts
// without a group, story-bound plexes, interrupted groups at a resume, point and range lookups
// and the load fix-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "word/model/DPointPlex.h"
#include "word/model/DRangePlex.h"
#include "word/model/ModelErrors.h"
#include "word/model/tests/PlainTables.h"
#include "word/model/tests/StoreSession.h"

namespace word {
namespace testsupport {
namespace {

// Table images built from Words go into a Fixture, which embeds them in a stream and opens a
// StoreSession over it; a DPointPlex or DRangePlex is then loaded from the session's context by
// kind. Edits change the plex first, and the stream is compared only after Flush or FlushAll.
// Tests that have the session flush or undo a plex name it through SetObjects beforehand. Point
// edits are journalled by separate Log calls between BeginChange and EndChange, so a test can also
// leave a change half done.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) plain::PutWord(&out, w);
  return out;
}

// The main length defaults to 100, which is why most tables here end at 101. The fib is filled in
// before the session is built from it; later changes go to session->fib.
struct Fixture {
  TempFolder folder{"plex"};
  TestFib fib;
  std::unique_ptr<StoreSession> session;
  explicit Fixture(int32_t kind, const std::vector<uint8_t>& table, uint32_t main = 100) {
    fib.lengths[0] = main;
    fib.fc[kind] = 8;
    fib.lcb[kind] = static_cast<uint32_t>(table.size());
    // Eight filler bytes stand on each side of the table, so it starts at offset 8, and a stream
    // without a table is 16 bytes long.
    std::vector<uint8_t> stream(8 + table.size() + 8, 0xEE);
    std::copy(table.begin(), table.end(), stream.begin() + 8);
    session.reset(new StoreSession(folder.path(), fib, stream));
  }
  std::vector<uint8_t> Journal(const char* name) {
    // The journal is read from the host file, so buffered bytes must be written out first.
    session->FlushAllFiles();
    return ReadHostFile(session->binding.SessionFile(std::string("1") + name));
  }
};

TEST(PlexTest, JournalGroupsAreWrittenByteForByte) {
  // fndRef: entries at 10 and 20 with elements 1 and 2, terminator 101.
  std::vector<uint8_t> table = Words({10, 20, 101});
  table.insert(table.end(), {1, 0, 2, 0});
  Fixture f(2, table);
  DPointPlex plex;
  ASSERT_EQ(kOk, plex.Load(&f.session->context, 2));
  f.session->SetObjects({&plex});
  ASSERT_EQ(kOk, f.session->BeginChange(1));
  uint8_t element[2] = {7, 0};
  // The table edit and its journal record are two calls, and both are needed: one changes the
  // plex, the other gives the group its bytes.
  ASSERT_EQ(kOk, plex.InsertAt(1, 15, element));
  ASSERT_EQ(kOk, plex.LogInsert(1, 15, element));
  uint8_t old_element[2] = {1, 0};
  uint8_t new_element[2] = {9, 0};
  ASSERT_EQ(kOk, plex.SetDataAt(0, new_element));
  ASSERT_EQ(kOk, plex.LogChange(0, old_element, new_element, 1));
  ASSERT_EQ(kOk, f.session->EndChange());
  std::vector<uint8_t> expected = Words({0, 2});
  // The insert record is its code 0, position 15 as four bytes, the element 7 0, and the code
  // again. The change record has code 3 at both ends around index 0, the old element and the new
  // one. The trailer holds the header's two words in reverse order.
  expected.insert(expected.end(), {0, 15, 0, 0, 0, 7, 0, 0});
  expected.insert(expected.end(), {3, 0, 0, 0, 0, 1, 0, 9, 0, 3});
  std::vector<uint8_t> trailer = Words({2, 0});
  expected.insert(expected.end(), trailer.begin(), trailer.end());
  EXPECT_EQ(expected, f.Journal("fndRef.qrn"));
  ASSERT_EQ(kOk, f.session->FlushAll());
  // Entry 15 sits between 10 and 20 with element 7, and the first element has become 9.
  std::vector<uint8_t> after = Words({10, 15, 20, 101});
  after.insert(after.end(), {9, 0, 7, 0, 2, 0});
  EXPECT_EQ(after, f.session->TableBytes(2));
}

TEST(PlexTest, AnAbsentTableIsMadeOnItsFirstEntryAndRecordedInTheFib) {
  Fixture f(2, {});
  // This length counts towards the terminator of the table to be made: 100 + 5 + 1 gives the 106
  // expected below.
  f.session->fib.lengths[1] = 5;
  DPointPlex plex;
  ASSERT_EQ(kOk, plex.Load(&f.session->context, 2));
  EXPECT_EQ(0u, plex.GetCount());
  uint8_t element[2] = {4, 0};
  ASSERT_EQ(kOk, plex.ReplayInsert(0, 30, element));
  ASSERT_EQ(kOk, plex.Flush());
  EXPECT_EQ(16u, f.session->fib.fc[2]);  // at the end of the stream
  std::vector<uint8_t> expected = Words({30, 106});
  expected.insert(expected.end(), {4, 0});
  EXPECT_EQ(expected, f.session->TableBytes(2));
}

TEST(PlexTest, UndoShiftsAPlexWithoutAGroupAndLeavesStoryPlexesOfOtherStoriesAlone) {
  std::vector<uint8_t> table = Words({10, 50, 101});
  table.insert(table.end(), {1, 0, 2, 0});
  Fixture f(2, table);
  f.session->fib.fc[18] = 8;  // a footnote field plex over the same bytes
  f.session->fib.lcb[18] = 0;
  DPointPlex plex;
  ASSERT_EQ(kOk, plex.Load(&f.session->context, 2));
  f.session->SetObjects({&plex});
  ASSERT_EQ(kOk, f.session->BeginChange(0));
  // The plex writes no group for this change, so the noted insertion is what the test gives the
  // session to undo the shift with.
  f.session->NoteInserted(20, 5);
  ASSERT_EQ(kOk, plex.ShiftFrom(20, 5));
  ASSERT_EQ(kOk, f.session->EndChange());
  EXPECT_FALSE(plex.IsJournalOpen());
  ASSERT_EQ(kOk, f.session->FlushAll());
  // Only positions from 20 on move by 5: 50 becomes 55 and the terminator 101 becomes 106.
  std::vector<uint8_t> shifted = Words({10, 55, 106});
  shifted.insert(shifted.end(), {1, 0, 2, 0});
  EXPECT_EQ(shifted, f.session->TableBytes(2));
  ASSERT_EQ(kOk, f.session->Undo());
  ASSERT_EQ(kOk, f.session->FlushAll());
  EXPECT_EQ(table, f.session->TableBytes(2));
  DPointPlex footnotes;
  ASSERT_EQ(kOk, footnotes.Load(&f.session->context, 18));
  // The answer follows the story map's current story: the same plex gives false here and true once
  // story 1 is set.
  EXPECT_FALSE(footnotes.IsStoryPlex());
  f.session->story_map->SetStory(1, nullptr);
  EXPECT_TRUE(footnotes.IsStoryPlex());
}

TEST(PlexTest, AResumeStopsAtAnInterruptedGroup) {
  std::vector<uint8_t> table = Words({10, 50, 101});
  table.insert(table.end(), {1, 0, 2, 0});
  Fixture f(2, table);
  {
    DPointPlex plex;
    ASSERT_EQ(kOk, plex.Load(&f.session->context, 2));
    f.session->SetObjects({&plex});
    uint8_t element[2] = {3, 0};
    for (uint32_t i = 0; i < 2; ++i) {
      ASSERT_EQ(kOk, f.session->BeginChange(1));
      ASSERT_EQ(kOk, plex.InsertAt(0, 1 + i, element));
      ASSERT_EQ(kOk, plex.LogInsert(0, 1 + i, element));
      ASSERT_EQ(kOk, f.session->EndChange());
    }
    // A third change is interrupted inside its bracket.
    ASSERT_EQ(kOk, f.session->BeginChange(1));
    // Only the record is logged and EndChange is not called, so the group reaches the disk without
    // its trailer.
    ASSERT_EQ(kOk, plex.LogInsert(0, 5, element));
    // Both flushes are needed before the host file is read, as no EndChange or session flush
    // follows.
    ASSERT_EQ(kOk, plex.FlushFile());
    ASSERT_EQ(kOk, plex.GetCache()->FlushWindow());
    // The session was given a pointer to plex, which is about to go out of scope.
    f.session->SetObjects({});
  }
  std::vector<uint8_t> journal = ReadHostFile(f.session->binding.SessionFile("1fndRef.qrn"));
  // Two finished groups take 24 bytes each: header 8, insert record 8, trailer 8. The third has
  // only its header and record, 16 bytes.
  ASSERT_EQ(2u * 24u + 8u + 8u, journal.size());
  // An unfinished group still has kNone in both header words; the real values are there only once
  // the group is closed.
  EXPECT_EQ(Words({kNone, kNone}), std::vector<uint8_t>(journal.begin() + 48, journal.begin() + 56));
  // Whether the resume number equals the two finished edits or lies beyond them, the journal must
  // stand at 48, the end of the second group.
  for (uint32_t resume : {2u, 5u}) {
    DDataObjectContext context = f.session->context;
    context.resume_edit_number = resume;
    DPointPlex again;
    ASSERT_EQ(kOk, again.Load(&context, 2));
    uint32_t position = 0;
    again.GetJournal()->GetPosition(&position);
    EXPECT_EQ(48u, position) << "resume " << resume;
    again.CloseStorage(0);
  }
}

TEST(PlexTest, PointLookupsPendingShiftsAndDeletion) {
  // Position 20 occurs twice, at indices 1 and 2, so the lookups must show which side of a run of
  // equals they pick.
  std::vector<uint8_t> table = Words({10, 20, 20, 40, 101});
  table.insert(table.end(), {1, 0, 2, 0, 3, 0, 4, 0});
  Fixture f(16, table);
  DPointPlex plex;
  ASSERT_EQ(kOk, plex.Load(&f.session->context, 16));
  uint8_t found = 0;
  uint32_t index = 0;
  ASSERT_EQ(kOk, plex.FindFirstAt(20, &found, &index));
  EXPECT_TRUE(found);
  EXPECT_EQ(1u, index);
  ASSERT_EQ(kOk, plex.FindLastBefore(20, &found, &index));
  EXPECT_TRUE(found);
  EXPECT_EQ(0u, index);
  ASSERT_EQ(kOk, plex.FindFirstAt(60, &found, &index));
  EXPECT_TRUE(found);
  EXPECT_EQ(4u, index);  // the terminator: only it moves
  EXPECT_EQ(modelErrNotInTable, plex.FindIndex(101, nullptr, &index));
  EXPECT_EQ(modelErrNotInTable, plex.GetAt(5, nullptr, nullptr));
  // The shift covers index 2 upwards. Removing entry 0, below it, lowers its start to 1; removing
  // entry 2, above that start, leaves it at 1.
  ASSERT_EQ(kOk, plex.AddPendingShift(2, 3));
  ASSERT_EQ(kOk, plex.RemoveAt(0));
  EXPECT_EQ(1u, plex.GetPendingIndex());
  ASSERT_EQ(kOk, plex.RemoveAt(2));
  EXPECT_EQ(1u, plex.GetPendingIndex());
  uint32_t p = 0;
  ASSERT_EQ(kOk, plex.GetAt(1, &p, nullptr));
  // The shift has not been applied yet, but the read already includes it: 20 + 3.
  EXPECT_EQ(23u, p);
  ASSERT_EQ(kOk, plex.AddPendingShift(9, 1));  // above the count: applying only clears it
  ASSERT_EQ(kOk, plex.ApplyPendingShift());
  EXPECT_EQ(kNone, plex.GetPendingIndex());
  ASSERT_EQ(kOk, plex.DeleteRange(0, 90));
  EXPECT_EQ(0u, plex.GetCount());
  ASSERT_EQ(kOk, plex.Flush());
  // Flushing a table whose entries are all gone records a length of zero.
  EXPECT_EQ(0u, f.session->fib.lcb[16]);
}

TEST(PlexTest, APositionWrittenUnderAPendingShiftIsNotShiftedAgain) {
  std::vector<uint8_t> table = Words({10, 20, 30, 101});
  table.insert(table.end(), {1, 0, 2, 0, 3, 0});
  Fixture f(46, table);
  DPointPlex plex;
  ASSERT_EQ(kOk, plex.Load(&f.session->context, 46));
  ASSERT_EQ(kOk, plex.AddPendingShift(1, 5));
  uint32_t written = 40;
  // Index 2 lies inside the pending shift. The written 40 is a final position, so applying the
  // shift must not make it 45, while index 1 still goes from 20 to 25.
  ASSERT_EQ(kOk, plex.SetAt(2, &written, nullptr));
  ASSERT_EQ(kOk, plex.ApplyPendingShift());
  uint32_t p = 0;
  ASSERT_EQ(kOk, plex.GetAt(2, &p, nullptr));
  EXPECT_EQ(40u, p);
  ASSERT_EQ(kOk, plex.GetAt(1, &p, nullptr));
  EXPECT_EQ(25u, p);
  ASSERT_EQ(kOk, plex.GetAt(0, &p, nullptr));
  EXPECT_EQ(10u, p);
}

TEST(PlexTest, RangeLookupsSplitAndItsUndo) {
  std::vector<uint8_t> table = Words({0, 10, 30, 101});
  table.insert(table.end(), {1, 0, 2, 0, 3, 0});
  Fixture f(90, table);
  DRangePlex plex;
  ASSERT_EQ(kOk, plex.Load(&f.session->context, 90));
  f.session->SetObjects({&plex});
  uint32_t index = 0;
  ASSERT_EQ(kOk, plex.FindIndex(10, &index));
  EXPECT_EQ(1u, index);  // ends are exclusive
  EXPECT_EQ(modelErrNotInTable, plex.FindIndex(101, &index));
  ASSERT_EQ(kOk, f.session->BeginChange(1));
  // No separate Log call is made here, yet Undo must restore the table. Range 10-30 becomes 10-20
  // and 20-30, both with the old element.
  ASSERT_EQ(kOk, plex.SplitAt(20));
  ASSERT_EQ(kOk, f.session->EndChange());
  uint8_t a[2] = {};
  uint8_t b[2] = {};
  uint32_t start = 0;
  uint32_t end = 0;
  ASSERT_EQ(kOk, plex.GetAt(1, &start, &end, a));
  ASSERT_EQ(kOk, plex.GetAt(2, nullptr, nullptr, b));
  EXPECT_EQ(10u, start);
  EXPECT_EQ(20u, end);
  EXPECT_EQ(a[0], b[0]);
  ASSERT_EQ(kOk, f.session->Undo());
  ASSERT_EQ(kOk, f.session->FlushAll());
  EXPECT_EQ(table, f.session->TableBytes(90));
  // Deleting inside one range only moves the later boundaries.
  ASSERT_EQ(kOk, plex.DeleteRange(12, 15));
  // This deletion runs outside a session change, so the test ends it on the plex itself before
  // flushing.
  ASSERT_EQ(kOk, plex.OnChangeEnd());
  ASSERT_EQ(kOk, plex.Flush());
  std::vector<uint8_t> deleted = Words({0, 10, 27, 98});
  deleted.insert(deleted.end(), {1, 0, 2, 0, 3, 0});
  EXPECT_EQ(deleted, f.session->TableBytes(90));
}

TEST(PlexTest, LoadFixUps) {
  {
    // Kind 3 is given positions only, with no elements after them. The fix-up pulls the last
    // boundary from 10 to 8 and keeps the others.
    Fixture f(3, Words({0, 5, 10}));
    DRangePlex notes;
    ASSERT_EQ(kOk, notes.Load(&f.session->context, 3));
    ASSERT_EQ(kOk, notes.FixUpAfterLoad());
    ASSERT_EQ(kOk, notes.Flush());
    EXPECT_EQ(Words({0, 5, 8}), f.session->TableBytes(3));
  }
  {
    std::vector<uint8_t> table = Words({7, 7, 20});
    table.insert(table.end(), {1, 0, 2, 0});
    Fixture f(90, table);
    DRangePlex grammar;
    ASSERT_EQ(kOk, grammar.Load(&f.session->context, 90));
    ASSERT_EQ(kOk, grammar.FixUpAfterLoad());
    ASSERT_EQ(kOk, grammar.Flush());
    // The whole table is dropped: its 16 bytes leave the 32-byte stream, and only the filler
    // remains.
    EXPECT_EQ(0u, f.session->fib.lcb[90]);
    EXPECT_EQ(16u, f.session->StreamBytes().size());
  }
}

TEST(PlexTest, ElementFormsConvertBothWays) {
  struct Case {
    int32_t kind;
    uint32_t stored;
    uint32_t memory;
  } cases[] = {{4, 30, 32}, {6, 12, 16}, {40, 26, 28}, {56, 22, 24}, {95, 8, 8}, {22, 4, 4}};
  // No table is needed, as both sizes follow from the kind. Converting there and back must lose
  // nothing, including where the memory form is larger.
  for (const Case& c : cases) {
    Fixture f(c.kind, {});
    DRangePlex plex;
    ASSERT_EQ(kOk, plex.Load(&f.session->context, c.kind));
    EXPECT_EQ(c.stored, plex.GetStoredSize());
    EXPECT_EQ(c.memory, plex.GetMemorySize());
    std::vector<uint8_t> stored(c.stored);
    // Distinct nonzero bytes make a lost or swapped byte show up.
    for (uint32_t i = 0; i < c.stored; ++i) stored[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> memory(c.memory);
    std::vector<uint8_t> back(c.stored);
    plex.ConvertFromStored(stored.data(), memory.data());
    plex.ConvertToStored(memory.data(), back.data());
    EXPECT_EQ(stored, back) << "kind " << c.kind;
  }
  Fixture f(6, {});
  DRangePlex sections;
  ASSERT_EQ(kOk, sections.Load(&f.session->context, 6));
  uint8_t stored[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t memory[16] = {};
  sections.ConvertFromStored(stored, memory);
  // The round trip cannot show where the padding goes, so the layout is checked here: two zero
  // bytes follow stored bytes 2 and 8, which puts bytes 3 and 9 at offsets 4 and 12.
  uint8_t expected[16] = {1, 2, 0, 0, 3, 4, 5, 6, 7, 8, 0, 0, 9, 10, 11, 12};
  EXPECT_EQ(0, std::memcmp(expected, memory, 16));
}

}  // namespace
}  // namespace testsupport
}  // namespace word
