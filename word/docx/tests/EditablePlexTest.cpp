// The editable-range plex: ranges read from fields, typing beside and between units,
// deleting across a boundary, making unit ranges, and undo and redo of each through the
// plex journal.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "word/docx/DXmlEditablePlex.h"
#include "word/model/tests/StoreSession.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace {

using testsupport::StoreSession;
using testsupport::TempFolder;
using testsupport::TestFib;

// {start, end, element} of every range.
using Layout = std::vector<std::vector<uint32_t>>;

// Loads a plex with a zero lcb, so a test starts with no ranges and sees just those it adds
// itself, over a main text of 100 positions by default.
struct Fixture {
  TempFolder folder{"editable"};
  TestFib fib;
  std::unique_ptr<StoreSession> session;
  DXmlEditablePlex plex;
  explicit Fixture(uint32_t main = 100) {
    fib.lengths[0] = main;
    fib.fc[97] = 8;
    fib.lcb[97] = 0;
    std::vector<uint8_t> stream(16, 0xEE);
    session.reset(new StoreSession(folder.path(), fib, stream));
    EXPECT_EQ(plex.Load(&session->context, 97), kOk);
    // The tests call Undo and Redo on the session, so the plex has to be registered with it before
    // the first change.
    session->SetObjects({&plex});
  }
  Layout Ranges() {
    Layout layout;
    // An edit may leave its shift pending; it is applied first so that the positions read below
    // are the final ones.
    EXPECT_EQ(plex.ApplyPendingShift(), kOk);
    for (uint32_t i = 0; i < plex.GetCount(); ++i) {
      uint32_t start = 0, end = 0;
      uint8_t element[2] = {};
      EXPECT_EQ(plex.GetAt(i, &start, &end, element), kOk);
      // The two element bytes are read as one number in host order, so {1, 0} reads as 1
      // (editable) on a little-endian machine.
      uint16_t value;
      std::memcpy(&value, element, 2);
      layout.push_back({start, end, value});
    }
    return layout;
  }
  // Reads fields as the body reader does.
  void Field(uint32_t from, uint32_t to) {
    // The end position is exclusive. A failed ASSERT returns from this helper only, and the
    // calling test goes on.
    plex.OpenRange(from);
    ASSERT_EQ(plex.CloseRange(to), kOk);
  }
  // One change of the session around an edit.
  template <class Edit>
  void Change(Edit edit) {
    // The edit must return a result code. Everything between BeginChange and EndChange is taken
    // back by one Undo.
    ASSERT_EQ(session->BeginChange(1), kOk);
    ASSERT_EQ(edit(), kOk);
    ASSERT_EQ(session->EndChange(), kOk);
  }
};

TEST(EditablePlexTest, FieldsReadIntoRanges) {
  Fixture f;
  f.Field(10, 20);
  // The gap before the field becomes a range too: 0 to 10 is editable (1), and the field itself is
  // a unit (0).
  EXPECT_EQ(f.Ranges(), (Layout{{0, 10, 1}, {10, 20, 0}}));
  // A nested field adds nothing of its own.
  f.plex.OpenRange(20);
  f.plex.OpenRange(22);
  ASSERT_EQ(f.plex.CloseRange(25), kOk);
  ASSERT_EQ(f.plex.CloseRange(30), kOk);
  // Only the close that matches the outermost open adds a range. This field starts where the last
  // range ended, so no stretch comes between them.
  EXPECT_EQ(f.Ranges(), (Layout{{0, 10, 1}, {10, 20, 0}, {20, 30, 0}}));
  f.Field(40, 45);
  EXPECT_EQ(f.Ranges(), (Layout{{0, 10, 1}, {10, 20, 0}, {20, 30, 0}, {30, 40, 1}, {40, 45, 0}}));
  // An unmatched close and an empty range add nothing.
  ASSERT_EQ(f.plex.CloseRange(50), kOk);
  f.Field(45, 45);
  EXPECT_EQ(f.plex.GetCount(), 5u);
}

TEST(EditablePlexTest, FieldAtTheStartHasNoStretchBefore) {
  Fixture f;
  f.Field(0, 8);
  EXPECT_EQ(f.Ranges(), (Layout{{0, 8, 0}}));
}

TEST(EditablePlexTest, TypingBetweenUnitsMakesAStretchOfItsOwn) {
  Fixture f;
  f.Field(10, 20);
  f.Field(20, 30);
  const Layout read = {{0, 10, 1}, {10, 20, 0}, {20, 30, 0}};
  // Position 20 lies between two units and belongs to neither, so the three characters get the
  // range {20, 23, 1} and the second unit moves to 23.
  f.Change([&] { return f.plex.ShiftFrom(20, 3); });
  const Layout typed = {{0, 10, 1}, {10, 20, 0}, {20, 23, 1}, {23, 33, 0}};
  EXPECT_EQ(f.Ranges(), typed);
  ASSERT_EQ(f.session->Undo(), kOk);
  EXPECT_EQ(f.Ranges(), read);
  ASSERT_EQ(f.session->Redo(), kOk);
  EXPECT_EQ(f.Ranges(), typed);
  // Typing right after editable text joins that text.
  f.Change([&] { return f.plex.ShiftFrom(10, 3); });
  EXPECT_EQ(f.Ranges(), (Layout{{0, 13, 1}, {13, 23, 0}, {23, 26, 1}, {26, 36, 0}}));
  ASSERT_EQ(f.session->Undo(), kOk);
  EXPECT_EQ(f.Ranges(), typed);
  // Typing inside a unit joins the unit.
  f.Change([&] { return f.plex.ShiftFrom(15, 2); });
  EXPECT_EQ(f.Ranges(), (Layout{{0, 10, 1}, {10, 22, 0}, {22, 25, 1}, {25, 35, 0}}));
}

TEST(EditablePlexTest, TypingBeforeAUnitAtTheStart) {
  Fixture f;
  f.Field(0, 8);
  f.Change([&] { return f.plex.ShiftFrom(0, 2); });
  // No range ends at 0, so the typed text cannot join one and becomes a new editable stretch.
  EXPECT_EQ(f.Ranges(), (Layout{{0, 2, 1}, {2, 10, 0}}));
  ASSERT_EQ(f.session->Undo(), kOk);
  EXPECT_EQ(f.Ranges(), (Layout{{0, 8, 0}}));
}

TEST(EditablePlexTest, DeletingAcrossABoundaryMovesItBackFirst) {
  Fixture f;
  f.Field(10, 20);
  // One entry takes two positions, its start and the end of the last range, and two element bytes.
  uint32_t positions[2] = {20, 30};
  uint8_t editable[2] = {1, 0};
  ASSERT_EQ(f.plex.AppendEntries(1, positions, editable), kOk);
  const Layout before = {{0, 10, 1}, {10, 20, 0}, {20, 30, 1}};
  ASSERT_EQ(f.Ranges(), before);
  f.Change([&] { return f.plex.DeleteRange(15, 25); });
  // The boundary at 20 falls inside the deleted 15 to 25, so it goes back to 15; the end at 30
  // loses the ten deleted positions and becomes 20.
  EXPECT_EQ(f.Ranges(), (Layout{{0, 10, 1}, {10, 15, 0}, {15, 20, 1}}));
  ASSERT_EQ(f.session->Undo(), kOk);
  EXPECT_EQ(f.Ranges(), before);
  ASSERT_EQ(f.session->Redo(), kOk);
  EXPECT_EQ(f.Ranges(), (Layout{{0, 10, 1}, {10, 15, 0}, {15, 20, 1}}));
}

TEST(EditablePlexTest, MakesAUnitRangeAcrossRanges) {
  Fixture f;
  f.Field(10, 20);
  uint32_t positions[2] = {20, 60};
  uint8_t editable[2] = {1, 0};
  ASSERT_EQ(f.plex.AppendEntries(1, positions, editable), kOk);
  const Layout before = {{0, 10, 1}, {10, 20, 0}, {20, 60, 1}};
  f.Change([&] { return f.plex.MakeUnitRange(5, 40); });
  // The first range is cut at 5, the old unit {10, 20} is swallowed, and what remains of the last
  // range starts at 40.
  EXPECT_EQ(f.Ranges(), (Layout{{0, 5, 1}, {5, 40, 0}, {40, 60, 1}}));
  ASSERT_EQ(f.session->Undo(), kOk);
  EXPECT_EQ(f.Ranges(), before);
  ASSERT_EQ(f.session->Redo(), kOk);
  EXPECT_EQ(f.Ranges(), (Layout{{0, 5, 1}, {5, 40, 0}, {40, 60, 1}}));
  // A link inside editable text.
  f.Change([&] { return f.plex.MakeUnitRange(45, 50); });
  EXPECT_EQ(f.Ranges(), (Layout{{0, 5, 1}, {5, 40, 0}, {40, 45, 1}, {45, 50, 0}, {50, 60, 1}}));
}

}  // namespace
}  // namespace word
