// Change brackets, the edit timer, flushing and saving of the model base over the scripted model:
// what the change journal holds, what goes out on channel 2003, and the files saving writes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "word/model/DChangeJournal.h"
#include "word/model/tests/ModelFixture.h"

namespace word {
namespace testsupport {
namespace {

// One journal record, decoded. On storage, story, kind and flags share a single 16-bit word; they
// are split here so that a test can compare each with a plain number.
struct Record {
  uint32_t start, deleted, inserted, story, kind, flags;
};

// The change journal's records as the file holds them.
std::vector<Record> JournalOf(ModelFixture& f, uint32_t session) {
  const std::vector<uint8_t> b =
      ReadHostFile(f.binding.SessionFile(std::to_string(session) + "GChange.qrn"));
  std::vector<Record> records;
  // Builds the value byte by byte, lowest byte first, so the result depends neither on the byte
  // order of the host nor on the alignment of the buffer.
  auto word = [&](size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
  };
  // Stops before a record that is cut short at the end of the file, so no read passes the buffer.
  // An empty file gives no records.
  for (size_t at = 0; at + kChangeRecordSize <= b.size(); at += kChangeRecordSize) {
    // Story takes the low 3 bits and kind the next 5; a word of 0x0008 is story 0, kind 1. The
    // flags are masked but not shifted, so they compare directly with kChangeGroupBegin and
    // kChangeGroupEnd.
    const uint16_t bits = static_cast<uint16_t>(b[at + 12] | b[at + 13] << 8);
    records.push_back(Record{word(at), word(at + 4), word(at + 8), bits & 7u, (bits >> 3) & 0x1Fu,
                             bits & 0x1F00u});
  }
  return records;
}

// The timers of a kind that are pending.
std::vector<TestTimers::Timer> TimersOf(const TestTimers& timers, uint32_t interval) {
  // The timers are copied out, so a caller can fire them in a loop while the pending list itself
  // changes.
  std::vector<TestTimers::Timer> found;
  for (const TestTimers::Timer& t : timers.pending) {
    if (t.interval == interval) found.push_back(t);
  }
  return found;
}

TEST(ModelChanges, TypedCharactersOfOneKindMakeOneGroupAndOneBracket) {
  ModelFixture f;
  auto model = f.Loaded();
  // Drops what the load sent, so that the kinds compared below come from the edit alone.
  f.recorder.Clear();
  ASSERT_EQ(kOk, model->Type(3, u"xyz"));
  EXPECT_TRUE(model->IsEditOpen());
  ASSERT_EQ(kOk, model->EndChange());
  // One 10 and one 11 for three characters: the pair goes with the bracket, not with the
  // character.
  EXPECT_EQ((std::vector<uint32_t>{10, 11}), f.recorder.Kinds(kModelChannel));
  const auto records = JournalOf(f, model->SessionNumber());
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(3u, records[0].start);
  EXPECT_EQ(3u, records[0].inserted);
  EXPECT_EQ(0u, records[0].deleted);
  EXPECT_EQ(0u, records[0].kind);
  // The only record of an action is both its first and its last, so it carries both group flags.
  EXPECT_EQ(uint32_t{kChangeGroupBegin | kChangeGroupEnd}, records[0].flags);
  EXPECT_EQ(1u, model->GetWordState()->GetCurrentEditCount());
  EXPECT_EQ(u"Helxyzlo world\rSecond line\r", model->Text());
}

// Three keys of two kinds give two records. The change from text to format closes the first
// record, and the third key, being of the same kind as the second, joins the second record.
TEST(ModelChanges, AKindChangeAddsARecordToTheSameAction) {
  ModelFixture f;
  auto model = f.Loaded();
  f.recorder.Clear();
  ASSERT_EQ(kOk, model->Type(0, u"a", kEditText));
  ASSERT_EQ(kOk, model->Type(1, u"b", kEditFormat));
  ASSERT_EQ(kOk, model->Type(2, u"c", kEditFormat));
  ASSERT_EQ(kOk, model->EndChange());
  // Each record has its own 10 and 11, although both belong to one action.
  EXPECT_EQ((std::vector<uint32_t>{10, 11, 10, 11}), f.recorder.Kinds(kModelChannel));
  const auto records = JournalOf(f, model->SessionNumber());
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(0u, records[0].kind);
  // Begin without end here and end without begin on the next record: the flags, not the message
  // pairs, show where the action starts and stops.
  EXPECT_EQ(uint32_t{kChangeGroupBegin}, records[0].flags);
  EXPECT_EQ(1u, records[1].kind);
  EXPECT_EQ(2u, records[1].inserted);
  EXPECT_EQ(uint32_t{kChangeGroupEnd}, records[1].flags);
  // The edit count goes by records, so one action of two records counts as 2.
  EXPECT_EQ(2u, model->GetWordState()->GetCurrentEditCount());
}

TEST(ModelChanges, ForceNewAndStartChangeRecordOpenNewActions) {
  ModelFixture f;
  auto model = f.Loaded();
  // Left open on purpose, so that the forced begin below has an action to end.
  ASSERT_EQ(kOk, model->Type(0, u"a"));
  // force-new ends the open action first.
  ASSERT_EQ(kOk, model->BeginChange(kEditText, 1));
  ASSERT_EQ(kOk, model->EndChange());
  // With no edit open a new record is a new action.
  ASSERT_EQ(kOk, model->StartChangeRecord(kEditField));
  ASSERT_EQ(kOk, model->EndChangeIfOpen());
  EXPECT_EQ(kOk, model->EndChangeIfOpen()) << "nothing open: nothing to do";
  const auto records = JournalOf(f, model->SessionNumber());
  // One record each from the typing, the forced begin and StartChangeRecord. The last two typed
  // nothing, so a bracket without text still leaves a record.
  ASSERT_EQ(3u, records.size());
  for (const Record& r : records) EXPECT_EQ(uint32_t{kChangeGroupBegin | kChangeGroupEnd}, r.flags);
  EXPECT_EQ(5u, records[2].kind);
}

TEST(ModelChanges, TheEditTimerEndsAnOpenEditAndWarnsOfLowStorage) {
  ModelFixture f;
  auto model = f.Loaded();
  TestTimers& timers = f.binding.timers;
  ASSERT_EQ(kOk, model->Type(0, u"ab"));
  ASSERT_EQ(1u, TimersOf(timers, kEditTimerInterval).size()) << "one timer for the whole edit";
  // The id is taken while the timer is pending, because firing it takes it off the list and resets
  // the model's own copy to kNone.
  const uint32_t id = TimersOf(timers, kEditTimerInterval)[0].id;
  EXPECT_EQ(id, model->GetPendingEditTimer());

  // A timer that is not the model's changes nothing.
  DWordModelTimerManagerCallback callback(model.get());
  callback.OnTimer(id + 100, 0);
  EXPECT_TRUE(model->IsEditOpen());

  // One below the limit that this test pins down: 24999 warns, and 25000 further down does not.
  f.binding.free_storage = 24999;
  ASSERT_TRUE(timers.Fire(id));
  EXPECT_FALSE(model->IsEditOpen());
  EXPECT_EQ(kNone, model->GetPendingEditTimer());
  // The timer ends the edit in the ordinary way: it is counted and its record is in the journal,
  // just as after EndChange.
  EXPECT_EQ(1u, model->GetWordState()->GetCurrentEditCount());
  EXPECT_EQ(1u, JournalOf(f, model->SessionNumber()).size());
  EXPECT_EQ(std::vector<uint32_t>{kMessageLowStorage}, f.binding.resources.messages);

  // The next edit starts the next timer; with enough storage it fires silently.
  f.binding.free_storage = 25000;
  ASSERT_EQ(kOk, model->Type(0, u"c"));
  // Exactly one again, so the fired timer is gone and the new edit has started its own.
  ASSERT_EQ(1u, TimersOf(timers, kEditTimerInterval).size());
  ASSERT_TRUE(timers.Fire(TimersOf(timers, kEditTimerInterval)[0].id));
  // Still the one message of the first firing; the list was not cleared in between.
  EXPECT_EQ(1u, f.binding.resources.messages.size());
  EXPECT_EQ(2u, model->GetWordState()->GetCurrentEditCount());
}

// Typing reaches the journal files a moment after it began, while the action stays open (the
// editing tests undo it as one step): the record written is not the action's end, the next keys join a new record
// of the same action.
TEST(ModelChanges, TypingReachesTheJournalWhileTheActionStaysOneUndoStep) {
  ModelFixture f;
  auto model = f.Loaded();
  TestTimers& timers = f.binding.timers;
  // Kept to compare the whole text at the end, after three keys were put in front of it.
  const std::u16string original = model->Text();
  ASSERT_EQ(kOk, model->Type(0, u"a"));
  ASSERT_EQ(kOk, model->Type(1, u"b"));
  // Keys are held in memory until the write timer fires or the action ends, so the journal is
  // still empty here.
  EXPECT_TRUE(JournalOf(f, model->SessionNumber()).empty()) << "nothing written yet";
  const auto writes = TimersOf(timers, kJournalWriteInterval);
  ASSERT_EQ(1u, writes.size()) << "one write timer for the keys so far";
  EXPECT_EQ(writes[0].id, model->GetPendingWriteTimer());
  // Fires the write timer alone. The edit timer is left pending, since its firing would end the
  // action and hide the difference tested here.
  ASSERT_TRUE(timers.Fire(writes[0].id));
  EXPECT_TRUE(model->IsEditOpen()) << "the action goes on";
  auto records = JournalOf(f, model->SessionNumber());
  ASSERT_EQ(1u, records.size()) << "the keys so far are on storage";
  EXPECT_EQ(0u, records[0].start);
  EXPECT_EQ(2u, records[0].inserted);
  // No end flag yet: the record is on storage while its action is still open, and a later record
  // must close it.
  EXPECT_EQ(uint32_t{kChangeGroupBegin}, records[0].flags);
  // Read back from the saved state file rather than from the model, to show that the count reached
  // storage together with the record.
  uint32_t stored = 0;
  f.StateOf(model->SessionNumber(), &stored);
  EXPECT_EQ(1u, stored) << "the saved state counts the record written";

  // The next key sets the next write; the action ends at a caret move.
  ASSERT_EQ(kOk, model->Type(2, u"c"));
  EXPECT_EQ(1u, TimersOf(timers, kJournalWriteInterval).size());
  ASSERT_EQ(kOk, model->EndChange());
  records = JournalOf(f, model->SessionNumber());
  ASSERT_EQ(2u, records.size());
  // Only the third key. The first two went out with the write timer, and a record once written is
  // not extended.
  EXPECT_EQ(1u, records[1].inserted);
  // An end without a begin ties this record to the one before: begin on the first, end on the
  // second, one action for all three keys.
  EXPECT_EQ(uint32_t{kChangeGroupEnd}, records[1].flags);
  EXPECT_EQ(u"abc" + original, model->Text());
  // A write timer firing with no edit open writes nothing.
  ASSERT_EQ(kOk, model->Type(0, u"d"));
  ASSERT_EQ(kOk, model->EndChange());
  // Counted after the action ended, so any growth below could come from the timers alone.
  const size_t ended = JournalOf(f, model->SessionNumber()).size();
  for (const auto& t : TimersOf(timers, kJournalWriteInterval)) timers.Fire(t.id);
  EXPECT_EQ(ended, JournalOf(f, model->SessionNumber()).size());
}

// Each restart kills the timer that is pending before it starts another: two restarts leave one
// pending and one killed.
TEST(ModelChanges, RestartingTheEditTimerLeavesOneTimer) {
  ModelFixture f;
  auto model = f.Loaded();
  ASSERT_EQ(kOk, model->RestartEditTimer());
  ASSERT_EQ(kOk, model->RestartEditTimer());
  EXPECT_EQ(1u, f.binding.timers.pending.size());
  EXPECT_EQ(1u, f.binding.timers.killed_count);
  model.reset();
  EXPECT_TRUE(f.binding.timers.pending.empty()) << "the destructor kills a pending timer";
}

TEST(ModelChanges, HasUnsavedChangesEndsAnOpenEdit) {
  ModelFixture f;
  auto model = f.Loaded();
  // Starts at a value the call would not give, so the 0 below proves that the result was written.
  uint32_t unsaved = 7;
  ASSERT_EQ(kOk, model->HasUnsavedChanges(&unsaved));
  EXPECT_EQ(0u, unsaved);
  ASSERT_EQ(kOk, model->Type(0, u"a"));
  ASSERT_EQ(kOk, model->HasUnsavedChanges(&unsaved));
  // The question itself closes the open edit, so that the typed character is part of the answer. A
  // caller must expect the action to be over afterwards.
  EXPECT_FALSE(model->IsEditOpen());
  EXPECT_EQ(1u, unsaved);
}

TEST(ModelChanges, NotifyFlushTellsTheObjectsAndFlushesTheBlock) {
  ModelFixture f;
  auto model = f.Loaded();
  // Without this the messages of the load would be counted with the flush message.
  f.recorder.Clear();
  ASSERT_EQ(kOk, model->NotifyFlush());
  EXPECT_EQ(std::vector<uint32_t>{kFlushMessageKind}, f.recorder.Kinds(kModelChannel));
  // Read from the host file while the model is still open, so the 12 bytes of the block must have
  // left the model's buffers.
  EXPECT_EQ(12u,
            ReadHostFile(f.binding.SessionFile(std::to_string(model->SessionNumber()) + "Fib.qrn"))
                .size());
}

TEST(ModelChanges, SavingIntoTheOwnFileClearsTheJournals) {
  ModelFixture f;
  auto model = f.Loaded();
  const uint32_t session = model->SessionNumber();
  // Taken before the edits, to show further down that saving replaces it.
  const uint32_t checksum = model->GetChecksum();
  // Nothing changed: nothing is written.
  ASSERT_EQ(kOk, model->Save(0, 0));
  EXPECT_EQ(0u, model->CountCalls("SaveToFile"));

  ASSERT_EQ(kOk, model->Type(0, u"New "));
  ASSERT_EQ(kOk, model->EndChange());
  // This edit stays open, so Save has to end it by itself; the "!" at the front of the saved text
  // shows that it did.
  ASSERT_EQ(kOk, model->Type(0, u"!"));
  ASSERT_EQ(1u, JournalOf(f, session).size()) << "the second edit is still open";
  ASSERT_EQ(kOk, model->Save(0, 0));
  EXPECT_EQ(u"!New Hello world\rSecond line\r", ReadScriptedDocument(f.document_path));
  EXPECT_TRUE(JournalOf(f, session).empty());
  EXPECT_TRUE(
      ReadHostFile(f.binding.SessionFile(std::to_string(session) + "SelChange.qrn")).empty());
  // Both counts go back to 0 with the journals. If they kept their old values, they would speak of
  // records that the emptied journal no longer holds.
  EXPECT_EQ(0u, model->GetWordState()->GetCurrentEditCount());
  EXPECT_EQ(0u, model->GetWordState()->GetMaximumEditCount());
  EXPECT_EQ(kStateOpen, f.StateOf(session));
  // The checksum follows the new contents of the file, since a session is matched to its document
  // by number and checksum.
  EXPECT_NE(checksum, model->GetChecksum());
  uint32_t unsaved = 1;
  model->HasUnsavedChanges(&unsaved);
  EXPECT_EQ(0u, unsaved);
  // The next edit journals from the start again.
  ASSERT_EQ(kOk, model->Type(0, u"?"));
  ASSERT_EQ(kOk, model->EndChange());
  // One record, not three: the new edit begins an empty journal and is not added behind the saved
  // ones.
  EXPECT_EQ(1u, JournalOf(f, session).size());
}

TEST(ModelChanges, AFailedSaveLeavesStateThreeAndTheJournals) {
  ModelFixture f;
  auto model = f.Loaded();
  const uint32_t session = model->SessionNumber();
  ASSERT_EQ(kOk, model->Type(0, u"a"));
  // Makes the hook fail by name. The driver has by then ended the edit and written the saving
  // state.
  model->failures["SaveToFile"] = 0x07370107;
  EXPECT_EQ(QRESULT{0x07370107}, model->Save(0, 0));
  // The state is set before the hook runs and is not put back on failure, so storage shows that a
  // save was begun and not completed.
  EXPECT_EQ(kStateSaving, f.StateOf(session));
  // The edit was open when Save was called, so this record shows that it was journaled before the
  // write was tried.
  EXPECT_EQ(1u, JournalOf(f, session).size());
  EXPECT_EQ(1u, model->GetWordState()->GetCurrentEditCount());
}

TEST(ModelChanges, AnUnwritableTargetIsReportedBeforeAnythingIsFlushed) {
  ModelFixture f;
  auto model = f.Loaded();
  ASSERT_EQ(kOk, model->Type(0, u"a"));
  VFile target;
  // Setting the path succeeds although the folder "no" does not exist; the failure comes only when
  // the save tries the target.
  ASSERT_EQ(kOk, target.SetPath(
                     host::DevicePath((f.folder.path() / "no" / "such.scr").string()).c_str()));
  EXPECT_NE(kOk, model->SaveCopy(&target));
  EXPECT_NE(kOk, model->SaveDocument(&target, 0));
  EXPECT_EQ(0u, model->CountCalls("PrepareSave"));
  // The refusal comes before the edit is ended, so a bad target does not split the action being
  // typed.
  EXPECT_TRUE(model->IsEditOpen());
}

TEST(ModelChanges, SaveCopyAndSaveAs) {
  ModelFixture f;
  auto model = f.Loaded();
  const uint32_t session = model->SessionNumber();
  // Left open, so the "A" found in the copy shows that SaveCopy takes in an unfinished edit.
  ASSERT_EQ(kOk, model->Type(0, u"A"));
  const auto copy_path = f.folder.path() / "copy.scr";
  VFile copy;
  copy.SetPath(host::DevicePath(copy_path.string()).c_str());
  ASSERT_EQ(kOk, model->SaveCopy(&copy));
  EXPECT_EQ(u"AHello world\rSecond line\r", ReadScriptedDocument(copy_path));
  EXPECT_EQ(u"Hello world\rSecond line\r", ReadScriptedDocument(f.document_path));
  EXPECT_EQ(1u, JournalOf(f, session).size()) << "a copy keeps the journals";

  // A failed save under a new name: the old path, no target.
  const auto as_path = f.folder.path() / "renamed.scr";
  VFile as;
  as.SetPath(host::DevicePath(as_path.string()).c_str());
  model->failures["SaveToFile"] = 0x07370996;
  // The 1 asks for the old file to be removed, yet after a failed write the old file and the old
  // name must both survive.
  EXPECT_EQ(QRESULT{0x07370996}, model->SaveAs(&as, 1));
  EXPECT_FALSE(std::filesystem::exists(as_path));
  VString name;
  ASSERT_EQ(kOk, model->GetFile()->GetFileName(&name));
  EXPECT_EQ(std::u16string(u"letter.scr"), std::u16string(name.GetWide()));
  EXPECT_TRUE(std::filesystem::exists(f.document_path));

  model->failures.clear();
  // Set so that the successful save can be seen to clear it: the reservation belonged to the old
  // file.
  model->SetProtection(kProtectionWriteReservation);
  ASSERT_EQ(kOk, model->SaveAs(&as, 1));
  EXPECT_EQ(u"AHello world\rSecond line\r", ReadScriptedDocument(as_path));
  EXPECT_FALSE(std::filesystem::exists(f.document_path)) << "delete-old removes the old file";
  EXPECT_EQ(0u, model->GetProtection() & kProtectionWriteReservation);
  ASSERT_EQ(kOk, model->GetFile()->GetFileName(&name));
  EXPECT_EQ(std::u16string(u"renamed.scr"), std::u16string(name.GetWide()));
  EXPECT_TRUE(JournalOf(f, session).empty()) << "saved into the document's own file";
}

// A copy whose save fails leaves the file it was to replace as it was, and no file under a new
// name; nothing of the staging is left beside them.
TEST(ModelChanges, AFailedSaveCopyLeavesItsTargetAsItWas) {
  ModelFixture f;
  auto model = f.Loaded();
  ASSERT_EQ(kOk, model->Type(0, u"A"));
  const auto over_path = f.folder.path() / "kept.scr";
  { std::ofstream(over_path, std::ios::binary) << "the user's own bytes"; }
  const auto new_path = f.folder.path() / "new.scr";
  model->failures["SaveToFile"] = 0x07370996;
  // Runs the same failure over a target that exists and one that does not. The first must keep its
  // bytes and the second must not appear.
  for (const auto& path : {over_path, new_path}) {
    VFile target;
    ASSERT_EQ(kOk, target.SetPath(host::DevicePath(path.string()).c_str()));
    EXPECT_EQ(QRESULT{0x07370996}, model->SaveCopy(&target));
  }
  std::ifstream in(over_path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            "the user's own bytes");
  EXPECT_FALSE(std::filesystem::exists(new_path));
  int staged = 0;
  for (const auto& entry : std::filesystem::directory_iterator(f.folder.path())) {
    // A search from position 0 that finds its match at 0 means the name starts with the prefix;
    // each such file adds 1.
    staged += entry.path().filename().string().rfind(".qrn-copy-", 0) == 0;
  }
  EXPECT_EQ(0, staged);
  EXPECT_EQ(u"Hello world\rSecond line\r", ReadScriptedDocument(f.document_path));
}

TEST(ModelChanges, AFailedSuspensionStillLetsGoOfTheSession) {
  ModelFixture f;
  auto model = f.Loaded();
  const uint32_t session = model->SessionNumber();
  ASSERT_EQ(kOk, model->Type(0, u"a"));
  // Fails a late step of the suspension, after the suspending state was written to storage.
  model->failures["CloseStorage"] = 0x07370994;
  EXPECT_EQ(QRESULT{0x07370994}, model->SaveRecoveryState(nullptr));
  // The model lets go of its number even on failure, so the test keeps its own copy to look at the
  // files.
  EXPECT_EQ(0u, model->SessionNumber());
  EXPECT_EQ(kStateSuspending, f.StateOf(session)) << "never marked suspended";
  EXPECT_FALSE(f.FilesOf(session).empty()) << "the files stay for the next open";
}

TEST(ModelChanges, StorageFullResultsAndTheDataChangeMessage) {
  ModelFixture f;
  auto model = f.Loaded();
  struct Case {
    QRESULT code;
    bool expected;
  } cases[] = {{kOk, true},        {0x07370107, true}, {0x07370109, true},  {112, true},
               {0x07370324, true}, {0x07370A06, true}, {0x07370103, false}, {0x07370327, false}};
  // A failed case does not end the loop, and the code is printed to tell which one it was. The
  // false cases are failures of other sorts, one of which counts as a missing file below.
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, model->IsSuccessOrStorageFull(c.code)) << c.code;
  EXPECT_TRUE(DWordModelBase::IsSuccessOrMissingFile(0x07370103));
  EXPECT_TRUE(DWordModelBase::IsSuccessOrMissingFile(2));
  EXPECT_FALSE(DWordModelBase::IsSuccessOrMissingFile(0x07370107));

  // An edit noted at the selection and posted on 2005.
  f.recorder.Clear();
  ASSERT_EQ(kOk, model->Type(0, u"a"));
  // Covers the one character just typed, from 0 to 1.
  const DSelectionPair range{0, 1};
  model->NoteSelectionRange(&range, true);
  ASSERT_EQ(kOk, model->PostDataChange());
  EXPECT_EQ(1u, f.recorder.Count(kDataChangeChannel, kDataChangeMessageKind));
}

}  // namespace
}  // namespace testsupport
}  // namespace word
