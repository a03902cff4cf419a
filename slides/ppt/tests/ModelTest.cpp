// The binary model over presentations the tests make: hostile record structures refused in
// bounded time, the load (slide list, relocated document, notes list), the journal's undo and
// redo to both ends, trimming, long steps, and the journal's answer to a full volume.
#include <gtest/gtest.h>

#include <chrono>

#include "common/OleErrors.h"
#include "slides/ppt/SessionFiles.h"
#include "slides/ppt/tests/PptTestSupport.h"
#include "slides/ppt/tests/RecordEditor.h"
#include "slides/ppt/tests/SyntheticPresentation.h"

namespace slides {
namespace {

using testsupport::PptSession;
using testsupport::RecordEditor;
using testsupport::SyntheticOptions;

QRESULT OpenSynthetic(PptSession* s, const SyntheticOptions& options) {
  EXPECT_TRUE(testsupport::WriteCompoundFile(s->Document(),
                                             testsupport::MakeSyntheticPresentation(options)));
  return s->Open();
}

TEST(PptModelLoad, SyntheticPresentationOpens) {
  PptSession s;
  SyntheticOptions options;
  ASSERT_EQ(OpenSynthetic(&s, options), kOk);
  int16_t count = 0;
  ASSERT_EQ(s.model->GetSlideCount(&count), kOk);
  EXPECT_EQ(count, 3);
  int32_t id = 0;
  ASSERT_EQ(s.model->GetSlideIdAt(2, &id), kOk);
  EXPECT_EQ(id, 258);
  EXPECT_EQ(s.model->GetSlideIdAt(3, &id), lndmErrSlideNotFound);
  // The Document was copied to the end and its copy took its persist id; the notes list the
  // document lacked was inserted after the slide list, growing the copy by 8.
  testsupport::SyntheticStreams streams = testsupport::MakeSyntheticPresentation(options);
  const std::vector<DPersistEntry>& directory = s.model->persist_directory();
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory[0].is_new, 1u);
  EXPECT_EQ(directory[0].persist_id, 1u);
  EXPECT_EQ(directory[0].offset, streams.document.size());
  uint32_t length = 0;
  uint8_t found = 0;
  ASSERT_EQ(s.model->FindTrackedRecord(directory[0].offset, &length, &found), kOk);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(length, Le32(streams.document.data() + 4) + 8);
  EXPECT_EQ(s.model->notes_list(), s.model->slides_list() + 8 + 3 * 28);
  int32_t ids[2] = {};
  ASSERT_EQ(s.model->GetSessionIds(ids), kOk);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(uint32_t(ids[1]), s.model->check_value());
}

TEST(PptModelLoad, HostileStructuresGiveCodesInBoundedTime) {
  struct Case {
    const char* what;
    SyntheticOptions options;
    QRESULT code;
  };
  SyntheticOptions looping, past, deep, huge, encrypted;
  looping.loop_user_edits = true;
  past.child_past_container = true;
  deep.nesting = 1000;
  huge.huge_length = true;
  encrypted.encrypted = true;
  const Case cases[] = {
      {"a user edit that names itself", looping, oleErrCorruptFile},
      {"a record past its container", past, oleErrCorruptFile},
      {"containers nested a thousand deep", deep, oleErrCorruptFile},
      {"a record of 4 GB", huge, oleErrCorruptFile},
      {"an encrypted document", encrypted, lndmErrPasswordProtected},
  };
  for (const Case& c : cases) {
    PptSession s;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenSynthetic(&s, c.options), c.code) << c.what;
    // Bounded: a walk that followed the loop or the claim would not come back at all.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what;
  }
}

TEST(PptJournal, TrimmingTable) {
  struct Case {
    std::string old_data, new_data;
    uint32_t start, old_saved, new_saved;
  };
  const Case cases[] = {
      {"abXde", "abYde", 2, 1, 1},  // the differing middle only
      {"abc", "abcd", 2, 1, 2},     // an appended byte keeps the last old one
      {"abc", "abc", 0, 0, 0},      // identical: a no-op entry
      {"", "abc", 0, 0, 3},         // nothing before: the whole new data
      {"abc", "", 0, 3, 0},         // nothing after: the whole old data
      {"aXa", "aa", 1, 2, 1},      {"ab", "b", 0, 2, 1}, {"xyz", "abc", 0, 3, 3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> o(c.old_data.begin(), c.old_data.end());
    std::vector<uint8_t> n(c.new_data.begin(), c.new_data.end());
    uint32_t start = 9, old_saved = 9, new_saved = 9;
    TrimChange(o, n, &start, &old_saved, &new_saved);
    EXPECT_EQ(start, c.start) << c.old_data << " -> " << c.new_data;
    EXPECT_EQ(old_saved, c.old_saved) << c.old_data << " -> " << c.new_data;
    EXPECT_EQ(new_saved, c.new_saved) << c.old_data << " -> " << c.new_data;
    // The saved spans turn either side into the other.
    std::vector<uint8_t> back = n;
    back.erase(back.begin() + start, back.begin() + start + new_saved);
    back.insert(back.begin() + start, o.begin() + start, o.begin() + start + old_saved);
    EXPECT_EQ(back, o) << c.old_data << " -> " << c.new_data;
  }
}

// Seeded steps, then undo to the start and redo to the end: the working stream's bytes before
// and after every step.
TEST(PptJournal, UndoToTheStartAndRedoToTheEndGiveEveryStepsBytes) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    PptSession s;
    ASSERT_EQ(OpenSynthetic(&s, SyntheticOptions{}), kOk);
    RecordEditor editor(s.model, seed);
    std::vector<std::vector<uint8_t>> states = {editor.Working()};
    for (int step = 0; step < 30; step++) {
      uint32_t position = s.model->journal()->position();
      ASSERT_EQ(editor.RandomStep(), kOk) << seed << " step " << step;
      // A step whose records all came and went within it is not written.
      if (s.model->journal()->position() != position) states.push_back(editor.Working());
    }
    EXPECT_GT(states.size(), 20u);
    for (size_t k = states.size() - 1; k > 0; k--) {
      ASSERT_EQ(s.model->Undo(), kOk) << seed << " undo " << k;
      ASSERT_EQ(editor.Working(), states[k - 1]) << seed << " after undoing step " << k;
    }
    EXPECT_FALSE(s.model->journal()->CanUndo());
    for (size_t k = 1; k < states.size(); k++) {
      ASSERT_EQ(s.model->Redo(), kOk) << seed << " redo " << k;
      ASSERT_EQ(editor.Working(), states[k]) << seed << " after redoing step " << k;
    }
    EXPECT_FALSE(s.model->journal()->CanRedo());
    // A new step after an undo drops the redo tail.
    ASSERT_EQ(s.model->Undo(), kOk);
    ASSERT_EQ(editor.RandomStep(), kOk);
    EXPECT_FALSE(s.model->journal()->CanRedo());
  }
}

TEST(PptJournal, StepWithoutEntriesWritesNothing) {
  PptSession s;
  ASSERT_EQ(OpenSynthetic(&s, SyntheticOptions{}), kOk);
  ASSERT_EQ(s.model->journal()->BeginStep(kStepText), kOk);
  ASSERT_EQ(s.model->journal()->EndStep(), kOk);
  EXPECT_EQ(s.model->journal()->position(), 0u);
  EXPECT_FALSE(s.model->journal()->HasChanges());
  // A step whose record ends up as it was is still written, as a no-op.
  RecordEditor editor(s.model, 7);
  ASSERT_EQ(s.model->journal()->BeginStep(kStepText), kOk);
  ASSERT_EQ(editor.Insert(editor.AfterDocumentAtom(), {1, 2, 3, 4}), kOk);
  ASSERT_EQ(s.model->journal()->EndStep(), kOk);
  std::vector<uint8_t> before = editor.Working();
  ASSERT_EQ(s.model->journal()->BeginStep(kStepText), kOk);
  uint32_t atom = editor.Atoms()[0];
  ASSERT_EQ(editor.Replace(atom, 1, 1, {9}), kOk);
  ASSERT_EQ(s.model->ReplaceRecordBytes(atom, 1, 1, 1, std::vector<uint8_t>{2}.data(), 0, 0), kOk);
  uint32_t position = s.model->journal()->position();
  ASSERT_EQ(s.model->journal()->EndStep(), kOk);
  EXPECT_GT(s.model->journal()->position(), position);
  ASSERT_EQ(s.model->Undo(), kOk);
  EXPECT_EQ(editor.Working(), before);
}

// The entry count of a step is one byte: a step of more entries is written as several steps
// of one group, undone and redone as one.
TEST(PptJournal, StepOfThreeHundredEntriesIsAGroupOfTwo) {
  PptSession s;
  ASSERT_EQ(OpenSynthetic(&s, SyntheticOptions{}), kOk);
  RecordEditor editor(s.model, 11);
  std::vector<uint8_t> initial = editor.Working();
  ASSERT_EQ(editor.RandomStep(), kOk);
  std::vector<uint8_t> before = editor.Working();
  ASSERT_EQ(s.model->journal()->BeginStep(kStepText), kOk);
  for (int i = 0; i < 300; i++) {
    ASSERT_EQ(editor.Insert(editor.AfterDocumentAtom(), editor.Bytes(4)), kOk);
  }
  ASSERT_EQ(s.model->journal()->EndStep(), kOk);
  std::vector<uint8_t> after = editor.Working();
  ASSERT_EQ(s.model->Undo(), kOk);
  EXPECT_EQ(editor.Working(), before);
  EXPECT_TRUE(s.model->journal()->CanUndo());  // the first step is still there
  ASSERT_EQ(s.model->Redo(), kOk);
  EXPECT_EQ(editor.Working(), after);
  EXPECT_FALSE(s.model->journal()->CanRedo());
  // As the last step of a command's group (Replace All) its pieces neither open nor close the
  // command's group early: one undo takes the command's first step back too, one redo redoes
  // the command whole.
  ASSERT_EQ(s.model->Undo(), kOk);
  ASSERT_EQ(s.model->Undo(), kOk);
  EXPECT_EQ(editor.Working(), initial);
  ASSERT_EQ(s.model->Redo(), kOk);
  ASSERT_EQ(s.model->journal()->MarkGroupStep(1, 0), kOk);
  ASSERT_EQ(s.model->journal()->BeginStep(kStepText), kOk);
  for (int i = 0; i < 300; i++) {
    ASSERT_EQ(editor.Insert(editor.AfterDocumentAtom(), editor.Bytes(4)), kOk);
  }
  ASSERT_EQ(s.model->journal()->MarkGroupStep(0, 1), kOk);
  std::vector<uint8_t> command = editor.Working();
  ASSERT_EQ(s.model->Undo(), kOk);
  EXPECT_EQ(editor.Working(), initial);
  ASSERT_EQ(s.model->Redo(), kOk);
  EXPECT_EQ(editor.Working(), command);
  EXPECT_FALSE(s.model->journal()->CanRedo());
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// Tracked container lengths follow insertions and removals: inside a record it grows with
// every record around it; at the very end of a top-level Slide (or Document) the bytes lie
// after it.
TEST(PptTrackedRecords, ShiftTable) {
  struct Case {
    const char* what;
    uint32_t point;
    int32_t distance;
    uint32_t slide_length, drawing_length, drawing_offset, after_offset;
  };
  // A Slide at 100000 of 100 bytes holding a Drawing at 100020 of 50; a record after them.
  const Case cases[] = {
      {"inside the drawing", 100040, 10, 110, 60, 100020, 100118},
      {"inside the slide, before the drawing", 100010, 10, 110, 50, 100030, 100118},
      {"at the end of the drawing, inside the slide", 100078, 10, 110, 60, 100020, 100118},
      {"at the very end of the slide", 100108, 10, 100, 50, 100020, 100118},
      {"after the slide", 100200, 10, 100, 50, 100020, 100108},
      {"removed inside the drawing", 100050, -4, 96, 46, 100020, 100104},
  };
  for (const Case& c : cases) {
    testsupport::PptSession s;
    ASSERT_EQ(OpenSynthetic(&s, SyntheticOptions{}), kOk);
    ASSERT_EQ(s.model->TrackRecord(1006, 100000, 100), kOk);
    ASSERT_EQ(s.model->TrackRecord(1036, 100020, 50), kOk);
    ASSERT_EQ(s.model->TrackRecord(4026, 100108, 4), kOk);
    s.model->ShiftTrackedRecords(c.point, c.distance);
    uint32_t length = 0;
    uint8_t found = 0;
    ASSERT_EQ(s.model->FindTrackedRecord(100000, &length, &found), kOk);
    EXPECT_EQ(length, c.slide_length) << c.what;
    ASSERT_EQ(s.model->FindTrackedRecord(c.drawing_offset, &length, &found), kOk);
    EXPECT_EQ(found, 1) << c.what;
    EXPECT_EQ(length, c.drawing_length) << c.what;
    ASSERT_EQ(s.model->FindTrackedRecord(c.after_offset, &length, &found), kOk);
    EXPECT_EQ(found, 1) << c.what;
  }
}

TEST(PptModelQueries, FontEntitiesAndTheShowRange) {
  testsupport::PptSession s;
  SyntheticOptions options;
  options.fonts = true;
  options.show_last = 2;
  ASSERT_EQ(OpenSynthetic(&s, options), kOk);
  ASSERT_EQ(s.model->fonts().size(), 2u);
  int16_t charset = 0, pitch = 0, family = 0;
  char16_t face[34] = {};
  ASSERT_EQ(s.model->GetFontEntity(0, &charset, &pitch, &family, face, sizeof face), kOk);
  EXPECT_EQ(std::u16string(face), u"Arial");
  EXPECT_EQ(charset, 0xCC);
  EXPECT_EQ(pitch, 2);
  EXPECT_EQ(family, 2);
  // A name of all 32 characters stays whole.
  ASSERT_EQ(s.model->GetFontEntity(1, nullptr, nullptr, nullptr, face, sizeof face), kOk);
  EXPECT_EQ(std::u16string(face).size(), 32u);
  // A buffer of 10 bytes gets 10 bytes and the code.
  char16_t small[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(s.model->GetFontEntity(0, nullptr, nullptr, nullptr, small, 10), lndmErrBufferTooSmall);
  EXPECT_EQ(std::u16string(small, 6), u"Arialx");
  EXPECT_EQ(s.model->GetFontEntity(2, nullptr, nullptr, nullptr, face, sizeof face),
            lndmErrInvalidFontIndex);
  // Only the last slide given: the first is the first slide, the last one before the given.
  int16_t first = 9, last = 9;
  ASSERT_EQ(s.model->GetShowRange(&first, &last), kOk);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 1);
}

TEST(PptModelQueries, FontsShowRangeAndSelection) {
  testsupport::PptSession s;
  ASSERT_EQ(OpenSynthetic(&s, SyntheticOptions{}), kOk);
  int16_t first = 9, last = 9;
  ASSERT_EQ(s.model->GetShowRange(&first, &last), kOk);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 2);
  EXPECT_EQ(s.model->GetFontEntity(0, nullptr, nullptr, nullptr, nullptr, 0),
            lndmErrInvalidFontIndex);
  EXPECT_EQ(s.model->SetSelection(DPresSelection{3, 0, 0, 3, 0, 0}), lndmErrSelectionOutOfRange);
  ASSERT_EQ(s.model->SetSelection(DPresSelection{2, kNotesTextBlock, 1, 2, kNotesTextBlock, 1}),
            kOk);
  DPresSelection back;
  ASSERT_EQ(s.model->GetSelection(&back), kOk);
  EXPECT_EQ(back.anchor_slide, 2);
  uint32_t bits = 0;
  ASSERT_EQ(s.model->GetCommandState(kCommandUndo | kCommandRedo | kCommandDeleteSlide, &bits),
            kOk);
  EXPECT_EQ(bits, uint32_t(kCommandDeleteSlide));
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// Records the selection and caret messages of channel 2002 as short texts.
class SelectionRecorder : public IListener {
 public:
  QRESULT Receive(uint32_t, IMessage* message) override {
    if (message->GetType() == kMsgCursorChange) {
      auto* m = static_cast<DCursorChangeMessage*>(message);
      seen.push_back("caret " + std::to_string(m->state) + " " + std::to_string(m->block) + ":" +
                     std::to_string(m->offset));
    } else if (message->GetType() == kMsgSelectionChange) {
      auto* m = static_cast<DSelectionChangeMessage*>(message);
      seen.push_back("range " + std::to_string(m->start_block) + ":" +
                     std::to_string(m->start_offset) + "-" + std::to_string(m->end_offset));
    }
    return kOk;
  }
  std::vector<std::string> seen;
};

TEST(PptSelection, MessagesTable) {
  struct Case {
    const char* what;
    DPresSelection from, to;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"the same caret again",
       {1, 0, 3, 1, 0, 3},
       {1, 0, 3, 1, 0, 3},
       {"caret 0 0:3", "caret 1 0:3"}},
      {"a caret to another block",
       {1, 0, 3, 1, 0, 3},
       {1, 1, 2, 1, 1, 2},
       {"caret 0 0:3", "caret 1 1:2"}},
      {"a caret grows into a range",
       {1, 0, 3, 1, 0, 3},
       {1, 0, 3, 1, 0, 7},
       {"caret 0 0:3", "range 0:3-7"}},
      {"a range's active end moves", {1, 0, 3, 1, 0, 7}, {1, 0, 3, 1, 0, 5}, {"range 0:5-7"}},
      {"a range gets a new anchor", {1, 0, 3, 1, 0, 7}, {1, 0, 9, 1, 0, 12}, {"range 0:3-12"}},
      {"a range to another block",
       {1, 0, 3, 1, 0, 7},
       {1, 1, 0, 1, 1, 0},
       {"range 0:3-7", "caret 1 1:0"}},
  };
  for (const Case& c : cases) {
    testsupport::PptSession s;
    ASSERT_EQ(OpenSynthetic(&s, SyntheticOptions{}), kOk);
    ASSERT_EQ(s.model->SetSelection(c.from), kOk);
    SelectionRecorder recorder;
    ASSERT_EQ(s.platform.registry.Add(kSelectionChannel, &recorder), kOk);
    ASSERT_EQ(s.model->SetSelection(c.to), kOk) << c.what;
    EXPECT_EQ(recorder.seen, c.seen) << c.what;
    s.platform.registry.Remove(kSelectionChannel, &recorder);
  }
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// A presentation without a master has nothing to make a new slide from: a code, no step, the
// working stream as it was.
TEST(PptModelLoad, NewSlideWithoutAMasterIsRefused) {
  PptSession s;
  ASSERT_EQ(OpenSynthetic(&s, SyntheticOptions{}), kOk);
  ASSERT_TRUE(s.model->masters().empty());
  const std::vector<uint8_t> opening = testsupport::WorkingBytes(s.model);
  ASSERT_EQ(s.model->SetSelection(DPresSelection{1, 0x4000, 0, 1, 0x4000, 0}), kOk);
  EXPECT_EQ(s.model->InsertNewSlide(), lndmErrNoSlidePersistInfo);
  int16_t count = 0;
  ASSERT_EQ(s.model->GetSlideCount(&count), kOk);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(testsupport::WorkingBytes(s.model) == opening);
  uint32_t state = 0;
  ASSERT_EQ(s.model->GetCommandState(kCommandUndo, &state), kOk);
  EXPECT_EQ(state, 0u);
}

}  // namespace
}  // namespace slides
