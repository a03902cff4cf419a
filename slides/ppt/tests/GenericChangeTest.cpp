// The document-level change log over a session folder: the records it writes (read back from
// the file byte by byte), undo and redo positions and steps, dropping the redo history, the
// change numbers that tell a dropped history apart, replace-all marks, and reopening a
// session's log normally and in recovery.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "slides/app/LanternsetErrors.h"
#include "slides/app/testbinding/StubModel.h"
#include "slides/app/testbinding/TestPlatform.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/ppt/DXmlGenericChange.h"

namespace slides {
namespace {

using testbinding::TempFolder;
using testbinding::TestPlatform;

class SelectionModel : public testbinding::StubModel {
 public:
  QRESULT GetSelection(DPresSelection* selection) override {
    *selection = current;
    return kOk;
  }
  DPresSelection current{};
};

DPresSelection Caret(int16_t slide, int16_t block, int32_t offset) {
  return DPresSelection{slide, block, offset, slide, block, offset};
}

struct GenericChange : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(saved.Open(&platform, "1", 1, 1), kOk);
    ASSERT_EQ(log.Open(&platform, &model, &saved, "1", 1), kOk);
  }
  // A change of `kind` from caret offset `from` to `to` on slide 2, block 1.
  void Change(uint8_t kind, int32_t from, int32_t to) {
    model.current = Caret(2, 1, from);
    ASSERT_EQ(log.BeginChange(kind), kOk);
    model.current = Caret(2, 1, to);
    ASSERT_EQ(log.EndChange(), kOk);
  }
  std::vector<uint8_t> Bytes() {
    log.Flush();
    std::ifstream in(platform.SessionFile(std::string("1") + kGenericChangeName),
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  TempFolder folder{"generic_change"};
  TestPlatform platform{folder.path()};
  SelectionModel model;
  DPptSavedState saved;
  DXmlGenericChange log;
};

TEST_F(GenericChange, RecordsAreTwentyNineBytesOfKindNumberAndSelections) {
  saved.SetChangeCount(0x01020304);
  model.current = DPresSelection{3, 2, 0x10, 3, 2, 0x14};
  ASSERT_EQ(log.BeginChange(kChangeText), kOk);
  EXPECT_EQ(log.GetChangeNumber(), 0x01020304u);
  model.current = Caret(4, 0, 7);
  ASSERT_EQ(log.EndChange(), kOk);
  EXPECT_EQ(log.GetChangeNumber(), 0u);
  const std::vector<uint8_t> expected = {
      1, 4, 3, 2, 1,                         // kind, change number
      3, 0, 2, 0, 0x10, 0, 0, 0, 0x14, 0, 0, 0,  // before: anchor slide, block, offset; active
      4, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0};       // after
  EXPECT_EQ(Bytes(), expected);
  EXPECT_EQ(saved.change_count(), 0x01020305u);
  EXPECT_EQ(saved.change_log_length(), 29u);
  // Read back, the active end takes the anchor's slide and block.
  ASSERT_EQ(log.ReadForUndo(), kOk);
  EXPECT_EQ(log.change_kind(), kChangeText);
  EXPECT_EQ(log.selection_before().anchor_offset, 0x10);
  EXPECT_EQ(log.selection_before().active_offset, 0x14);
  EXPECT_EQ(log.selection_before().active_slide, 3);
  EXPECT_EQ(log.selection_before().active_block, 2);
  EXPECT_EQ(log.selection_after().anchor_slide, 4);
}

TEST_F(GenericChange, UndoRedoAndANewChangeAfterUndo) {
  for (int32_t i = 0; i < 3; ++i) Change(kChangeText, i, i + 1);
  EXPECT_EQ(log.CurrentStep(), 3u);
  EXPECT_FALSE(log.CanRedo());
  ASSERT_TRUE(log.CanUndo());
  ASSERT_EQ(log.ReadForUndo(), kOk);
  EXPECT_EQ(log.CurrentStep(), 3u);  // the others still have the change until they replay it
  EXPECT_EQ(log.selection_before().anchor_offset, 2);
  ASSERT_EQ(log.EndReplay(), kOk);
  EXPECT_EQ(log.CurrentStep(), 2u);
  EXPECT_TRUE(log.CanUndo());
  EXPECT_TRUE(log.CanRedo());
  EXPECT_EQ(saved.change_log_length(), 58u);
  EXPECT_EQ(Bytes().size(), 87u);
  uint32_t undone = 0, beyond = 0;
  ASSERT_EQ(log.ChangeNumberOf(3, &undone), kOk);
  ASSERT_EQ(log.ChangeNumberOf(4, &beyond), kOk);
  EXPECT_EQ(beyond, 0xFFFFFFFFu);
  EXPECT_EQ(Bytes().size(), 87u);  // asking past the end does not grow the file
  EXPECT_EQ(log.CurrentStep(), 2u);
  uint32_t untouched = 5;
  ASSERT_EQ(log.ChangeNumberOf(0, &untouched), kOk);
  EXPECT_EQ(untouched, 5u);

  // Redo, undo again, then a new change: the redo history goes and the new third record
  // carries another number than the undone one.
  ASSERT_EQ(log.ReadForRedo(), kOk);
  EXPECT_EQ(log.CurrentStep(), 2u);  // one less for the others until they replay it
  EXPECT_EQ(log.selection_after().anchor_offset, 3);
  ASSERT_EQ(log.EndReplay(), kOk);
  EXPECT_EQ(log.CurrentStep(), 3u);
  ASSERT_EQ(log.ReadForUndo(), kOk);
  ASSERT_EQ(log.EndReplay(), kOk);
  ASSERT_TRUE(log.CanRedo());
  ASSERT_EQ(log.DropRedo(), kOk);
  EXPECT_EQ(Bytes().size(), 58u);
  EXPECT_FALSE(log.CanRedo());
  Change(kChangeText, 9, 10);
  uint32_t renewed = 0;
  ASSERT_EQ(log.ChangeNumberOf(3, &renewed), kOk);
  EXPECT_NE(renewed, undone);
  EXPECT_EQ(Bytes().size(), 87u);
}

TEST_F(GenericChange, EndWithoutBeginWritesNothingButCounts) {
  const uint32_t before = saved.change_count();
  ASSERT_EQ(log.EndChange(), kOk);
  EXPECT_TRUE(Bytes().empty());
  EXPECT_EQ(saved.change_count(), before + 1);
  ASSERT_EQ(log.BeginChange(0), kOk);  // kind 0 begins nothing
  ASSERT_EQ(log.EndChange(), kOk);
  EXPECT_TRUE(Bytes().empty());
  EXPECT_FALSE(log.CanUndo());
  EXPECT_EQ(log.ReadForUndo(), lndmErrInvalidChangeData);
}

TEST_F(GenericChange, ReplaceAllMarksItsFirstAndLastMembers) {
  for (int i = 0; i < 3; ++i) {
    Change(kChangeText, i, i);
    uint8_t bits = kChangeGroupMember;
    if (i == 0) bits |= kChangeGroupFirst;
    if (i == 2) bits |= kChangeGroupLast;
    ASSERT_EQ(log.MarkLastChange(bits), kOk);
  }
  const std::vector<uint8_t> bytes = Bytes();
  ASSERT_EQ(bytes.size(), 87u);
  EXPECT_EQ(bytes[0], 0xC1);
  EXPECT_EQ(bytes[29], 0x81);
  EXPECT_EQ(bytes[58], 0xA1);
  EXPECT_EQ(log.CurrentStep(), 3u);  // marking leaves the position
}

TEST_F(GenericChange, ReopenedWhereTheSavedStateSays) {
  for (int32_t i = 0; i < 3; ++i) Change(kChangeSlideOrder, i, i);
  ASSERT_EQ(log.ReadForUndo(), kOk);
  ASSERT_EQ(log.EndReplay(), kOk);
  ASSERT_EQ(log.Close(0), kOk);
  const struct {
    uint16_t state;
    uint32_t saved_length;
    uint32_t step;
    uint32_t size;
  } cases[] = {
      {kStateOpen, 58, 2, 87},        // the committed changes, one redoable
      {kStateRecovering, 87, 0, 87},  // recovery redoes every committed change
      {kStateRecovering, 58, 0, 58},  // and nothing past the committed length
  };
  for (const auto& c : cases) {
    ASSERT_EQ(saved.SetState(c.state), kOk);
    ASSERT_EQ(saved.SetChangeLogLength(c.saved_length), kOk);
    DXmlGenericChange reopened;
    ASSERT_EQ(reopened.Open(&platform, &model, &saved, "1", 0), kOk);
    EXPECT_EQ(reopened.CurrentStep(), c.step) << c.state << " " << c.saved_length;
    EXPECT_EQ(reopened.CanRedo(), c.step * 29 < c.size);
    EXPECT_EQ(std::filesystem::file_size(
                  platform.SessionFile(std::string("1") + kGenericChangeName)),
              c.size);
    ASSERT_EQ(reopened.Close(0), kOk);
  }
  ASSERT_EQ(log.Open(&platform, &model, &saved, "1", 0), kOk);
  ASSERT_EQ(log.Clear(), kOk);
  EXPECT_TRUE(Bytes().empty());
  EXPECT_EQ(saved.change_log_length(), 0u);
  EXPECT_EQ(saved.change_count(), 0u);
  EXPECT_FALSE(log.CanUndo());
}

}  // namespace
}  // namespace slides
