// The paragraph offset table: entries appended, inserted, removed and changed, pending shifts
// folded and applied, and seeded edit scripts undone to the start and redone, the table
// against a plain array after every step and through a resumed session's journal position.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "word/docx/DXmlByteCache.h"
#include "word/model/ModelErrors.h"
#include "word/model/tests/StoreSession.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace {

using testsupport::StoreSession;
using testsupport::TempFolder;
using testsupport::TestFib;

// Reads through GetAt alone, so the values compared by the tests include shifts that are still
// pending. EXPECT_EQ is used because ASSERT_EQ only works in a function returning void.
std::vector<uint32_t> Values(DXmlByteCache* table) {
  std::vector<uint32_t> values;
  for (uint32_t i = 0; i < table->GetCount(); ++i) {
    uint32_t value = 0;
    EXPECT_EQ(table->GetAt(i, &value), kOk);
    values.push_back(value);
  }
  return values;
}

// Starts from an empty table: entry 117 of fc and lcb gives the table's offset and byte length in
// the stream, here 8 and 0. The table is declared after the session and is therefore destroyed
// before it.
struct Fixture {
  TempFolder folder{"offsets"};
  TestFib fib;
  std::unique_ptr<StoreSession> session;
  DXmlByteCache table;
  Fixture() {
    fib.lengths[0] = 100;
    fib.fc[117] = 8;
    fib.lcb[117] = 0;
    session.reset(new StoreSession(folder.path(), fib, std::vector<uint8_t>(16, 0xEE)));
    EXPECT_EQ(table.Load(&session->context), kOk);
    session->SetObjects({&table});
  }
  // The qualification is needed because this member hides the free function of the same name.
  std::vector<uint32_t> Values() { return word::Values(&table); }
};

TEST(ParagraphOffsetsTest, EntriesAndTheirStoredTable) {
  Fixture f;
  // These appends come before BeginChange, so they belong to the starting state: the undo below
  // returns to four entries, not to an empty table.
  for (uint32_t value : {0u, 120u, 260u, 400u}) ASSERT_EQ(f.table.Append(value), kOk);
  ASSERT_EQ(f.session->BeginChange(1), kOk);
  // The steps give {0, 60, 120, 260, 400}, then 401 in the last place, then the loss of the
  // leading 0. Index 4 for SetAt is valid only because the insertion came first.
  ASSERT_EQ(f.table.InsertAt(1, 60), kOk);
  ASSERT_EQ(f.table.SetAt(4, 401), kOk);
  ASSERT_EQ(f.table.RemoveAt(0), kOk);
  ASSERT_EQ(f.session->EndChange(), kOk);
  EXPECT_EQ(f.Values(), (std::vector<uint32_t>{60, 120, 260, 401}));
  uint32_t value = 0;
  // With four entries, index 4 is one past the end. InsertAt refuses it too, so growing at the end
  // is left to Append.
  EXPECT_EQ(f.table.GetAt(4, &value), modelErrNotInTable);
  EXPECT_EQ(f.table.InsertAt(4, 1), modelErrNotInTable);
  EXPECT_EQ(f.table.RemoveAt(4), modelErrNotInTable);
  EXPECT_EQ(f.table.SetAt(9, 1), modelErrNotInTable);
  ASSERT_EQ(f.session->Undo(), kOk);
  EXPECT_EQ(f.Values(), (std::vector<uint32_t>{0, 120, 260, 400}));
  ASSERT_EQ(f.session->Redo(), kOk);
  EXPECT_EQ(f.Values(), (std::vector<uint32_t>{60, 120, 260, 401}));
}

TEST(ParagraphOffsetsTest, ShiftsFoldAtTheEditPointAndDeletionKeepsValuesInside) {
  Fixture f;
  for (uint32_t value : {0u, 100u, 200u, 300u}) ASSERT_EQ(f.table.Append(value), kOk);
  ASSERT_EQ(f.session->BeginChange(1), kOk);
  // Typing at byte 150, one character after another.
  ASSERT_EQ(f.table.AddShift(0, 3, 150, 1), kOk);
  // Each position is where the previous insertion ended (150 + 1, then 151 + 1), which lets the
  // three shifts fold into one pending shift of 4 at 150.
  ASSERT_EQ(f.table.AddShift(0, 3, 151, 1), kOk);
  ASSERT_EQ(f.table.AddShift(0, 3, 152, 2), kOk);
  EXPECT_EQ(f.table.GetPendingCount(), 1u);
  // Only 200 and 300 lie at or above 150, so they read as 204 and 304 although the shift is still
  // pending.
  EXPECT_EQ(f.Values(), (std::vector<uint32_t>{0, 100, 204, 304}));
  ASSERT_EQ(f.session->EndChange(), kOk);
  // Ending the edit applies the pending shift; the values read must not change by it.
  EXPECT_EQ(f.table.GetPendingCount(), 0u);
  EXPECT_EQ(f.Values(), (std::vector<uint32_t>{0, 100, 204, 304}));
  // Deleting bytes [90, 210): the entries at 100 and 204 (their paragraphs' starts deleted)
  // stay where they were, the later one moves back.
  ASSERT_EQ(f.session->BeginChange(1), kOk);
  // The position is the end of the deleted range and the distance its length, negated: 304 - 120 =
  // 184, while 204 is below 210 and stays. The table is then no longer in ascending order, which
  // it has to accept.
  ASSERT_EQ(f.table.ApplyShift(0, 3, 210, -120), kOk);
  ASSERT_EQ(f.session->EndChange(), kOk);
  EXPECT_EQ(f.Values(), (std::vector<uint32_t>{0, 100, 204, 184}));
  ASSERT_EQ(f.session->Undo(), kOk);
  EXPECT_EQ(f.Values(), (std::vector<uint32_t>{0, 100, 204, 304}));
  // The three folded insertions were one edit, so a single undo takes back all 4 bytes.
  ASSERT_EQ(f.session->Undo(), kOk);
  EXPECT_EQ(f.Values(), (std::vector<uint32_t>{0, 100, 200, 300}));
  ASSERT_EQ(f.session->Redo(), kOk);
  ASSERT_EQ(f.session->Redo(), kOk);
  EXPECT_EQ(f.Values(), (std::vector<uint32_t>{0, 100, 204, 184}));
}

// The plain model of a shift: entries first to last at or above position move.
void ShiftModel(std::vector<uint32_t>* values, uint32_t first, uint32_t last, uint32_t position,
                int32_t distance) {
  for (uint32_t i = first; i <= last && i < values->size(); ++i) {
    uint32_t& v = (*values)[i];
    bool inside = distance < 0 && int64_t{v} >= int64_t{position} + distance && v < position;
    // A negative distance cast to unsigned wraps, and the addition wraps back: 304 with -120 gives
    // 184.
    if (!inside && v >= position) v += static_cast<uint32_t>(distance);
  }
}

TEST(ParagraphOffsetsTest, SeededScriptsUndoToTheStartAndRedo) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Fixture f;
    std::vector<uint32_t> model;
    for (uint32_t i = 0; i < 40; ++i) {
      model.push_back(i * 50);
      ASSERT_EQ(f.table.Append(i * 50), kOk);
    }
    // states[n] holds the table after n edits, states[0] being the appended entries.
    std::vector<std::vector<uint32_t>> states = {model};
    std::mt19937 random(seed);
    for (int edit = 0; edit < 30; ++edit) {
      ASSERT_EQ(f.session->BeginChange(1), kOk);
      for (int step = 0; step < 4; ++step) {
        uint32_t op = random() % 5;
        uint32_t count = static_cast<uint32_t>(model.size());
        uint32_t index = count != 0 ? random() % count : 0;
        uint32_t value = random() % 3000;
        if (op == 0 && count > 0) {
          ASSERT_EQ(f.table.InsertAt(index, value), kOk);
          model.insert(model.begin() + index, value);
        } else if (op == 1 && count > 1) {
          // Removal needs more than one entry, so the table never becomes empty and index always
          // names an entry.
          ASSERT_EQ(f.table.RemoveAt(index), kOk);
          model.erase(model.begin() + index);
        } else if (op == 2 && count > 0) {
          ASSERT_EQ(f.table.SetAt(index, value), kOk);
          model[index] = value;
        } else if (count > 0) {
          // The last index is inclusive and lies between index and count - 1.
          uint32_t last = index + random() % (count - index);
          // Distances run from -100 to 99. Zero would be no shift at all and becomes 7.
          int32_t distance = static_cast<int32_t>(random() % 200) - 100;
          if (distance == 0) distance = 7;
          // The position is at least 100 and no distance is below -100, so an entry that moves
          // cannot drop below zero.
          uint32_t position = value + 100;
          // Pending shifts fold at the edit point as insertions do; deletions are applied.
          if (op == 3 && distance > 0) {
            ASSERT_EQ(f.table.AddShift(index, last, position, distance), kOk);
          } else {
            ASSERT_EQ(f.table.ApplyShift(index, last, position, distance), kOk);
          }
          ShiftModel(&model, index, last, position, distance);
        }
        // Compared inside the open edit, while shifts may still be pending; the check after
        // EndChange repeats it once they are applied.
        ASSERT_EQ(f.Values(), model) << "edit " << edit << " step " << step;
      }
      ASSERT_EQ(f.session->EndChange(), kOk);
      ASSERT_EQ(f.Values(), model) << "edit " << edit;
      states.push_back(model);
    }
    for (size_t i = states.size() - 1; i > 0; --i) {
      ASSERT_EQ(f.session->Undo(), kOk);
      ASSERT_EQ(f.Values(), states[i - 1]) << "undo to " << i - 1;
    }
    for (size_t i = 1; i < states.size(); ++i) {
      ASSERT_EQ(f.session->Redo(), kOk);
      ASSERT_EQ(f.Values(), states[i]) << "redo to " << i;
    }
  }
}


// A session left after edits and undos: reopened, the journal stands at the edit the counts
// give, so undo reaches the start and redo the last edit.
TEST(ParagraphOffsetsTest, ResumedSessionFindsItsJournalPosition) {
  TempFolder folder("offsets-resume");
  TestFib fib;
  fib.lengths[0] = 100;
  fib.fc[117] = 8;
  // 16 bytes are four entries of 4 bytes, stored low byte first after 8 filler bytes. The filler
  // on both sides has to stay out of the values read.
  fib.lcb[117] = 16;
  std::vector<uint8_t> stream(8, 0xEE);
  for (uint32_t value : {0u, 100u, 200u, 300u}) {
    for (int i = 0; i < 4; ++i) stream.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  stream.insert(stream.end(), 8, 0xEE);
  std::vector<std::vector<uint32_t>> states;
  TestFib kept;
  uint32_t current = 0;
  {
    // The inner scope ends the first session before the second one opens the same folder.
    StoreSession session(folder.path(), fib, stream);
    DXmlByteCache table;
    ASSERT_EQ(table.Load(&session.context), kOk);
    session.SetObjects({&table});
    auto values = [&] { return Values(&table); };
    states.push_back(values());
    for (uint32_t edit = 0; edit < 5; ++edit) {
      ASSERT_EQ(session.BeginChange(1), kOk);
      // Entries 0, 1, 2, 3 and 0 again are set, and the shift then moves the new value as well:
      // the first edit gives {1003, 100, 203, 303}.
      ASSERT_EQ(table.SetAt(edit % 4, 1000 + edit), kOk);
      ASSERT_EQ(table.AddShift(0, 3, 150, 3), kOk);
      ASSERT_EQ(session.EndChange(), kOk);
      states.push_back(values());
    }
    // Two of five edits are undone, so the session is left at edit 3 with two edits still to redo.
    ASSERT_EQ(session.Undo(), kOk);
    ASSERT_EQ(session.Undo(), kOk);
    ASSERT_EQ(values(), states[3]);
    ASSERT_EQ(session.FlushAll(), kOk);
    ASSERT_EQ(session.FlushAllFiles(), kOk);
    current = session.state.current;
    // Taken after the flushes, so the second session starts from the offsets as the first one left
    // them.
    kept = session.fib;
    table.CloseStorage(0);
  }
  ASSERT_EQ(current, 3u);
  // No stream bytes are passed: the entries must come from what the first session left in the
  // folder, and the position in the journal from the count of 3.
  StoreSession session(folder.path(), kept, {}, "1", 0, current, 0);
  ASSERT_EQ(session.status(), kOk);
  DXmlByteCache table;
  ASSERT_EQ(table.Load(&session.context), kOk);
  session.SetObjects({&table});
  auto values = [&] { return Values(&table); };
  ASSERT_EQ(values(), states[3]);
  for (uint32_t k = 3; k > 0; --k) {
    ASSERT_EQ(session.Undo(), kOk);
    ASSERT_EQ(values(), states[k - 1]) << "undo to " << k - 1;
  }
  // Runs to 5, past the resumed position, so the edits undone before the session was left must
  // still be there to redo.
  for (uint32_t k = 1; k <= 5; ++k) {
    ASSERT_EQ(session.Redo(), kOk);
    ASSERT_EQ(values(), states[k]) << "redo to " << k;
  }
}

}  // namespace
}  // namespace word
