// The change journal, the story map, the selection list and journals, the data messenger, the
// data-change message and the session files.
#include <gtest/gtest.h>

#include <fstream>

#include "word/model/DChangeJournal.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DDataMessenger.h"
#include "word/model/DSelection.h"
#include "word/model/DStoryMap.h"
#include "word/model/ModelErrors.h"
#include "word/model/SessionFiles.h"
#include "word/model/tests/StoreSession.h"

namespace word {
namespace testsupport {
namespace {

// Typing 3 units at 10 covers 10 to 13. Deleting 11 to 13 removes two of them, so the record
// shrinks to 1 inserted and counts nothing as deleted, because that text was not there before the
// change.
TEST(ChangeJournalTest, DeletingWhatTheChangeTypedCancelsIt) {
  DChangeJournal journal;
  journal.AddInserted(10, 3);
  journal.AddDeleted(11, 13);
  EXPECT_EQ(10u, journal.GetRecord().start);
  EXPECT_EQ(1u, journal.GetRecord().inserted);
  EXPECT_EQ(0u, journal.GetRecord().deleted);
  DChangeJournal deleting;
  deleting.AddDeleted(20, 25);
  // With nothing typed, the record's start is the end of the deleted range, 25, and the count is
  // 25 - 20 = 5.
  EXPECT_EQ(25u, deleting.GetRecord().start);
  EXPECT_EQ(5u, deleting.GetRecord().deleted);
  deleting.SetReplaced(3, 4);  // kind 0: nothing
  EXPECT_EQ(25u, deleting.GetRecord().start);
  deleting.SetKind(1);
  // Once the kind is not 0, SetReplaced overwrites both values instead of adding to them: start 25
  // becomes 3 and deleted 5 becomes 4.
  deleting.SetReplaced(3, 4);
  EXPECT_EQ(3u, deleting.GetRecord().start);
  EXPECT_EQ(4u, deleting.GetRecord().deleted);
}

TEST(ChangeJournalTest, RecordsAreFourteenBytesAndReadBothWays) {
  TempFolder folder("change");
  TestBinding binding(folder.path());
  TestFib fib;
  DStoryMap map(&fib);
  DChangeJournal journal;
  ASSERT_EQ(kOk, journal.Open(&map, &binding, "12", 0, 1));
  journal.BeginGroup();
  journal.SetKind(5);
  journal.AddInserted(0x01020304, 7);
  ASSERT_EQ(kOk, journal.WriteRecord());
  map.SetStory(9, nullptr);  // no story is stored as 7
  journal.BeginRecord();
  journal.SetFlags(kChangeFlag800);
  // EndGroup writes the current record itself; the second record reaches the file without a
  // WriteRecord call.
  ASSERT_EQ(kOk, journal.EndGroup());
  ASSERT_EQ(kOk, journal.FlushFile());
  std::vector<uint8_t> bytes = ReadHostFile(binding.SessionFile("12GChange.qrn"));
  // Numbers are little-endian, and each record ends in a 16-bit word. The first is 0x0128: story 0
  // in the low three bits, kind 5 shifted left by three (0x28), and the group-start flag 0x100.
  // The second is 0x0A07: story 7, kind 0, the flag 0x800 and the group end 0x200. Its start,
  // 0x3FFFFFFF, is what a record without a position holds.
  std::vector<uint8_t> expected = {4, 3, 2, 1, 0, 0, 0, 0, 7, 0, 0, 0, 0x28, 0x01,
                                   0xFF, 0xFF, 0xFF, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0x0A};
  EXPECT_EQ(expected, bytes);
  // Backwards from the end, then forwards again.
  ASSERT_EQ(kOk, journal.ReadPrevious());
  EXPECT_EQ(7u, journal.GetRecord().story);
  EXPECT_TRUE(journal.GetRecord().flags & kChangeGroupEnd);
  // Clearing the record in memory makes sure that the values checked next were read from the file.
  journal.ResetRecord();
  ASSERT_EQ(kOk, journal.ReadPrevious());
  EXPECT_EQ(0x01020304u, journal.GetRecord().start);
  EXPECT_EQ(5u, journal.GetRecord().kind);
  uint32_t position = 99;
  // ReadPrevious leaves the file at the start of the record it read, so repeated calls walk back
  // from 28 to 14 to 0. ReadNext ends after its record, at 14.
  journal.GetFile()->GetPosition(&position);
  EXPECT_EQ(0u, position);
  ASSERT_EQ(kOk, journal.ReadPrevious());  // nothing before: stays
  journal.GetFile()->GetPosition(&position);
  EXPECT_EQ(0u, position);
  ASSERT_EQ(kOk, journal.ReadNext());
  journal.GetFile()->GetPosition(&position);
  EXPECT_EQ(14u, position);
}

TEST(StoryMapTest, PositionsAcrossStories) {
  TestFib fib;
  fib.lengths[0] = 100;
  fib.lengths[3] = 20;
  fib.lengths[5] = 10;
  DStoryMap map(&fib);
  // Stories 1 and 2 are empty and both end at 100, so position 100 belongs to story 3, the first
  // one with text there.
  EXPECT_EQ(3u, map.StoryAt(100));  // empty stories end where they start
  EXPECT_EQ(100u, map.StoryEnd(0));
  EXPECT_EQ(130u, map.StoryEnd(5));
  uint8_t changed = 0;
  map.SetStory(3, &changed);
  EXPECT_TRUE(changed);
  uint32_t p = 0;
  // Positions outside the current story are clamped: 50 lies before its start at 100 and gives 0,
  // while 200 lies past its end at 120 and gives the length, 20.
  map.ToStoryPosition(50, &p, 0);
  EXPECT_EQ(0u, p);
  map.ToStoryPosition(200, &p, 1);
  EXPECT_EQ(20u, p);
  map.ToDocumentPosition(5, &p);
  EXPECT_EQ(105u, p);
  // The map keeps the length it read when the story was chosen. Choosing the same story again is
  // no change and does not read it anew, so the map still says 20 while the header says 99.
  // AddToStoryLength then adds to the header's own number: 99 + 4 = 103.
  fib.lengths[3] = 99;
  map.SetStory(3, &changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(20u, map.GetStoryLength());
  map.AddToStoryLength(4);
  EXPECT_EQ(103u, fib.lengths[3]);
  EXPECT_TRUE(DStoryMap::IsBodyStory(5));
  EXPECT_FALSE(DStoryMap::IsBodyStory(2));
}

TEST(SelectionTest, ListBoundsAndIteration) {
  DSelectionList list;
  EXPECT_EQ(modelErrSelectionIndex, list.GetBounds(nullptr));
  ASSERT_EQ(kOk, list.Add(30, 20));
  // The middle pair is wider than its neighbours, so bounds taken as a minimum and maximum over
  // the list would give 0 to 100 and fail below.
  ASSERT_EQ(kOk, list.Add(0, 100));
  ASSERT_EQ(kOk, list.Add(40, 50));
  DSelectionPair pair{};
  // The last argument 1 asks for the pair in ascending order, so the 30, 20 given above comes back
  // as 20, 30.
  ASSERT_EQ(kOk, list.GetAt(0, &pair, 1));
  EXPECT_EQ(20u, pair.anchor);
  EXPECT_EQ(30u, pair.active);
  ASSERT_EQ(kOk, list.GetBounds(&pair));  // the middle pair does not count
  EXPECT_EQ(20u, pair.anchor);
  EXPECT_EQ(50u, pair.active);
  ASSERT_EQ(kOk, list.BeginIteration(2));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(kOk, list.Next(&pair));
  EXPECT_EQ(modelErrIterationEnd, list.Next(&pair));
  // Reaching the end also ends the iteration. A further call reports that no direction is set, and
  // BeginIteration is needed before the list can be walked again.
  EXPECT_EQ(modelErrNoDirection, list.Next(&pair));
  // Three pairs are already in the list, so the fill starts at 3 and stops exactly at the limit;
  // the next Add must fail.
  for (uint32_t i = 3; i < DSelectionList::kMaximumPairs; ++i) ASSERT_EQ(kOk, list.Add(i, i));
  EXPECT_EQ(modelErrSelectionIndex, list.Add(1, 1));
}

TEST(SelectionTest, JournalRecordsOncePerEditNumberAndSeeksBothWays) {
  TempFolder folder("selection");
  TestFib fib;
  StoreSession session(folder.path(), fib, {});
  DSelectionList list;
  DSelectionJournal journal;
  ASSERT_EQ(kOk, journal.Open(0, &session.change_journal, &list, &session.binding, "1", 0));
  // Opened with 0 as the last argument, the journal has no file yet; the records below are still
  // found on disk after the flush.
  EXPECT_EQ(nullptr, journal.GetFile());
  ASSERT_EQ(kOk, list.Add(9, 3));
  ASSERT_EQ(kOk, journal.Record(4));
  // A second call with the same edit number writes nothing, which the file size below confirms.
  ASSERT_EQ(kOk, journal.Record(4));
  ASSERT_EQ(kOk, list.Add(1, 2));
  ASSERT_EQ(kOk, journal.Record(6));
  ASSERT_EQ(kOk, journal.FlushFile());
  std::vector<uint8_t> bytes = ReadHostFile(session.binding.SessionFile("1SelChange.qrn"));
  // One pair takes 24 bytes and two take 32, so a pair adds 8 to a fixed 16. A repeated record for
  // edit 4 would have made the file 80 bytes long.
  EXPECT_EQ(24u + 32u, bytes.size());
  uint8_t found = 1;
  // A number that was never recorded is not an error: the call succeeds, clears found and leaves
  // the file at its start.
  ASSERT_EQ(kOk, journal.SeekRecord(1, 2, &found));
  EXPECT_FALSE(found);
  uint32_t position = 99;
  journal.GetFile()->GetPosition(&position);
  EXPECT_EQ(0u, position);
  ASSERT_EQ(kOk, journal.SeekRecord(0, 6, &found));
  EXPECT_TRUE(found);
  ASSERT_EQ(kOk, journal.ReadRecord(0));
  EXPECT_EQ(2u, list.GetCount());
  // Reading with 1 goes backwards. The first call passes again over the record for edit 6 that was
  // just read, and the second reaches the one for edit 4. Each read replaces the list's pairs
  // instead of adding to them.
  ASSERT_EQ(kOk, journal.ReadRecord(1));
  ASSERT_EQ(kOk, journal.ReadRecord(1));
  ASSERT_EQ(1u, list.GetCount());
  DSelectionPair pair{};
  ASSERT_EQ(kOk, list.GetAt(0, &pair, 0));
  EXPECT_EQ(9u, pair.anchor);  // stored in the order given
  EXPECT_EQ(3u, pair.active);
}

// Every notification goes through Count, which counts the call before returning the chosen result,
// so a failing object still shows that it was reached.
class CountingObject : public DDataObject {
 public:
  QRESULT Flush() override { return Count(); }
  QRESULT OnShift(uint32_t, int32_t, IQrnShiftStream*) override { return Count(); }
  QRESULT OnChangeStart() override { return Count(); }
  QRESULT Count() {
    ++calls;
    return fail;
  }
  int calls = 0;
  QRESULT fail = kOk;
};

TEST(DataMessengerTest, SkipsNullEntriesAndStopsAtTheFirstFailure) {
  DDataMessenger empty;
  EXPECT_EQ(kOk, empty.FlushAll());
  CountingObject a;
  CountingObject b;
  b.fail = 0x07370399;
  CountingObject c;
  DDataObject* objects[] = {&a, nullptr, &b, &c};
  DDataMessenger messenger;
  messenger.SetObjects(objects, 4);
  // The failing object's code comes back unchanged, and c, which stands after it, is never called.
  EXPECT_EQ(0x07370399u, messenger.FlushAll());
  EXPECT_EQ(1, a.calls);
  EXPECT_EQ(1, b.calls);
  EXPECT_EQ(0, c.calls);
  // The size message succeeds without reaching the objects: a.calls is 2 at the end, one from
  // FlushAll and one from the change start.
  DMessage size(kSizeMessageKind);
  EXPECT_EQ(kOk, messenger.Receive(kStoreChannel, &size));
  DMessage start(kChangeStartMessageKind);
  EXPECT_EQ(0x07370399u, messenger.Receive(kModelChannel, &start));
  EXPECT_EQ(2, a.calls);
  DMessage unknown(99);
  EXPECT_EQ(modelErrUnknownMessage, messenger.Receive(kModelChannel, &unknown));
}

TEST(DataChangeMessageTest, RangesExtendAndResetToTheirMarks) {
  DDataChangeMessage message;
  EXPECT_EQ(kDataChangeMessageKind, message.GetType());
  message.SetRange(0, 10, 12);
  // Moving the new end by -5 takes it from 12 to 7, before the start at 10, so the two change
  // places and the range becomes 7 to 10. The old range is untouched.
  message.ExtendNewRange(0, -5);
  EXPECT_EQ(7u, message.GetRecord(0)->new_start);
  EXPECT_EQ(10u, message.GetRecord(0)->new_end);
  EXPECT_EQ(10u, message.GetRecord(0)->old_start);
  message.AddLengthChange(2, -3);
  message.flags = kChangeBookmarks;
  message.Reset();
  // Reset also numbers the seven records, so each one's story equals its index.
  for (uint32_t s = 0; s < 7; ++s) {
    EXPECT_EQ(s, message.GetRecord(s)->story);
    EXPECT_EQ(kNone, message.GetRecord(s)->old_start);
    EXPECT_EQ(kNone, message.GetRecord(s)->list_end);
    EXPECT_EQ(0, message.GetRecord(s)->length_change);
  }
  EXPECT_EQ(0u, message.flags);
}

TEST(SessionFilesTest, OpenCreateCloseAndTruncate) {
  TempFolder folder("session");
  TestBinding binding(folder.path());
  VFile file;
  // Without the create flag a missing file is no failure: the call returns kOk and leaves the file
  // closed, so callers must ask IsOpen. Closing it in that state is accepted too.
  ASSERT_EQ(kOk, OpenSessionTempFile(&binding, &file, "Missing.qrn", "3", 0));
  uint8_t open = 1;
  file.IsOpen(&open);
  EXPECT_FALSE(open);
  EXPECT_EQ(kOk, CloseSessionTempFile(&binding, &file, 1));
  EXPECT_EQ(kPlatformErrNullArgument, OpenSessionTempFile(&binding, nullptr, "x", "3", 0));
  std::string long_name(70, 'n');
  EXPECT_NE(kOk, OpenSessionTempFile(&binding, &file, long_name.c_str(), "3", 1));
  ASSERT_EQ(kOk, OpenSessionTempFile(&binding, &file, "Kept.qrn", "3", 1));
  ASSERT_EQ(kOk, file.WriteUInt32(7));
  // The four bytes written are cut at position 2, so the size follows the file position and not
  // the amount written.
  ASSERT_EQ(kOk, file.SeekTo(2));
  ASSERT_EQ(kOk, TruncateFileAtPosition(&file));
  uint32_t size = 0;
  file.GetSize(&size);
  EXPECT_EQ(2u, size);
  // When the binding keeps its files, closing with the delete argument empties the file but leaves
  // it in place; otherwise the file is removed.
  binding.keeps_files = true;
  ASSERT_EQ(kOk, CloseSessionTempFile(&binding, &file, 1));
  EXPECT_TRUE(std::filesystem::exists(binding.SessionFile("3Kept.qrn")));
  EXPECT_EQ(0u, std::filesystem::file_size(binding.SessionFile("3Kept.qrn")));
  binding.keeps_files = false;
  // The emptied file from the step above still exists, so this also covers creating over an
  // existing name.
  ASSERT_EQ(kOk, CreateSessionTempFile(&binding, &file, "Kept.qrn", "3"));
  ASSERT_EQ(kOk, CloseSessionTempFile(&binding, &file, 1));
  EXPECT_FALSE(std::filesystem::exists(binding.SessionFile("3Kept.qrn")));
  uint32_t free_bytes = 0;
  ASSERT_EQ(kOk, binding.GetFreeStorage(0, &free_bytes));
  EXPECT_GT(free_bytes, 0u);
}

}  // namespace
}  // namespace testsupport
}  // namespace word
