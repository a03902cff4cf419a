// The view block's base: initialisation, records moved edge by edge (the content following only
// part of the way), positions shifted, selection edges from the model's selection, points
// clamped and tested, drag-scroll requests.
#include <gtest/gtest.h>

#include <vector>

#include "common/IListener.h"
#include "word/layout/DCursor.h"
#include "word/layout/DViewBlock.h"
#include "word/layout/ViewErrors.h"
#include "word/layout/tests/TestBlock.h"
#include "word/layout/tests/ViewHarness.h"
#include "word/model/tests/ModelFixture.h"

namespace {

using word::DRange;
using word::DViewBlock;
using word::DViewRecord;
using word::kViewUnset;
using word::viewtest::TestBlock;

// Drag-scroll messages as they arrive on the view's queue channel.
class DragRecorder : public IListener {
 public:
  // The cast is unchecked, so only drag-scroll messages may be posted on the channel while this
  // listener is registered. Direction and speed are copied out, so no reference to the message is
  // held after the call.
  QRESULT Receive(uint32_t, IMessage* message) override {
    auto* drag = static_cast<word::DDragScrollMessage*>(message);
    got.push_back({drag->direction(), drag->speed()});
    return kOk;
  }
  std::vector<std::pair<int32_t, int32_t>> got;
};

class ViewBlockTest : public ::testing::Test {
 protected:
  // The context takes raw pointers to the fixture's members. The address of one int stands in for
  // the render engine and the resources, and InitBlock passes it as the owner too. It only makes
  // those pointers non-null, so no test here may reach code that uses the objects behind them.
  void SetUp() override {
    ASSERT_EQ(screen_.status(), kOk);
    model_ = fixture_.Loaded();
    context_.listeners = fixture_.binding.GetListenerRegistry();
    context_.model = model_.get();
    context_.selection_changer = model_->GetSelectionChanger();
    context_.render_engine = reinterpret_cast<word::DRenderEngine*>(&placeholder_);
    context_.canvases = &screen_.canvases();
    context_.timers = &timers_;
    context_.caret = &caret_;
    context_.state = &state_;
    context_.resources = &placeholder_;
    context_.platform = &fixture_.binding;
    context_.caret_state = &caret_state_;
  }
  // The 400 is the width and the last argument the owner. Tests that expect a refusal call Init
  // directly, because these two are fixed here.
  QRESULT InitBlock(TestBlock* block, int32_t start, int32_t end) {
    return block->Init(0, start, end, 0, 400, kViewUnset, 0, &context_, nullptr, &placeholder_);
  }

  // Members are destroyed in reverse order, so the model goes before the fixture it was loaded
  // from, and the screen with its canvases goes last.
  word::viewtest::ViewScreen screen_{480, 640, 192};
  word::testsupport::ModelFixture fixture_{u"Hello world, a paragraph\rSecond line of text\r"};
  std::unique_ptr<word::testsupport::ScriptedWordModel> model_;
  word::testsupport::TestTimers timers_;
  word::DCursor caret_;
  word::DCallbackList state_;
  word::DViewCaretState caret_state_;
  word::DViewContext context_;
  int placeholder_ = 0;
};

// Each call spoils one argument and leaves the others as in an accepted call, so a refusal can
// come only from that one.
TEST_F(ViewBlockTest, InitRefusesEmptyRangesNoWidthAndNoOwnerStoringNothing) {
  TestBlock block;
  EXPECT_EQ(block.Init(0, 5, 5, 0, 400, kViewUnset, 0, &context_, nullptr, &placeholder_),
            viewErrBadArgument);
  EXPECT_EQ(block.Init(0, 5, 9, 0, 0, kViewUnset, 0, &context_, nullptr, &placeholder_),
            viewErrBadArgument);
  // The sixth argument is 0 here, where accepted calls pass kViewUnset.
  EXPECT_EQ(block.Init(0, 5, 9, 0, 400, 0, 0, &context_, nullptr, &placeholder_),
            viewErrBadArgument);
  EXPECT_EQ(block.Init(0, 5, 9, 0, 400, kViewUnset, 0, &context_, nullptr, nullptr),
            viewErrBadArgument);
  // The context is copied, so that clearing the platform leaves the fixture's own context complete
  // for the InitBlock below.
  word::DViewContext incomplete = context_;
  incomplete.platform = nullptr;
  EXPECT_EQ(block.Init(0, 5, 9, 0, 400, kViewUnset, 0, &incomplete, nullptr, &placeholder_),
            viewErrBadArgument);
  // After five refusals the block still has no range and no context. The same object then takes a
  // valid Init, so a refusal does not use the block up.
  EXPECT_EQ(block.end(), 0);
  EXPECT_EQ(block.context(), nullptr);
  ASSERT_EQ(InitBlock(&block, 5, 9), kOk);
  EXPECT_EQ(block.GetKnownHeight(), kViewUnset);
}

// Moving a leading edge keeps the opposite edge in place. The window's top goes from 10 to 15 and
// its height from 50 to 45, so the bottom stays at 60, and content_y moves along from 100 to 105.
TEST_F(ViewBlockTest, EdgesMoveTheRecordsAndTheCanvasEdgeFollowsTheContent) {
  TestBlock block;
  ASSERT_EQ(InitBlock(&block, 0, 10), kOk);
  DViewRecord window{0, 10, 400, 50, 0, 100, 3, 0};
  DViewRecord canvas{0, 10, 400, 50, 0, kViewUnset, kViewUnset, 0};
  ASSERT_EQ(block.SetViewRects(&window, &canvas), kOk);
  block.ResizeRecordEdge(word::kWindowRecord, word::kEdgeTop, 5);
  EXPECT_EQ(block.window_record().y, 15);
  EXPECT_EQ(block.window_record().height, 45);
  EXPECT_EQ(block.window_record().content_y, 105);
  // An unset content_y is a marker and not a coordinate: the edge moves, but the 5 must not be
  // added to it.
  block.ResizeRecordEdge(word::kCanvasRecord, word::kEdgeTop, 5);
  EXPECT_EQ(block.canvas_record().y, 15);
  EXPECT_EQ(block.canvas_record().content_y, kViewUnset);
  block.ResizeRecordEdge(word::kWindowRecord, word::kEdgeLeft, 4);
  EXPECT_EQ(block.window_record().x, 4);
  EXPECT_EQ(block.window_record().content_x, 4);
  EXPECT_EQ(block.window_record().width, 396);
  // Growing the bottom by 20 when the content follows only 12: the canvas edge goes 20, -8.
  block.follow = 12;
  // The distance is passed in and out: 20 is asked for and the 12 that the content followed comes
  // back. The second canvas move is 12 - 20 = -8, so the canvas height ends at 45 + 12 = 57.
  int32_t distance = 20;
  ASSERT_EQ(block.MoveEdge(word::kEdgeBottom, &distance, 20), kOk);
  EXPECT_EQ(distance, 12);
  EXPECT_EQ(block.canvas_moves, (std::vector<int32_t>{20, -8}));
  EXPECT_EQ(block.canvas_record().height, 45 + 12);
  // Shrinking: the content moves first, the canvas edge by what it took.
  block.canvas_moves.clear();
  // The follow limit is still 12, so the content gives -12 of the -30. One canvas move is
  // expected, with no correction after it.
  distance = -30;
  ASSERT_EQ(block.MoveEdge(word::kEdgeBottom, &distance, -30), kOk);
  EXPECT_EQ(block.canvas_moves, (std::vector<int32_t>{-12}));
  // Sideways the canvas distance stands whatever the content did.
  block.canvas_moves.clear();
  // With the same limit of 12 a sideways move of 30 reaches the canvas whole, and no second move
  // takes back the difference.
  distance = 30;
  ASSERT_EQ(block.MoveEdge(word::kEdgeRight, &distance, 30), kOk);
  EXPECT_EQ(block.canvas_moves, (std::vector<int32_t>{30}));
  // 7 is not an accepted edge and 2 is not an accepted axis; both calls must report this instead
  // of moving something.
  EXPECT_EQ(block.MoveEdge(7, &distance, 0), viewErrBadArgument);
  EXPECT_EQ(block.Offset(word::kWindowRecord, 2, 1), viewErrBadArgument);
}

// A shift by 3 turns the range 4-10 into 7-13 and the window's first position 6 into 9. The
// canvas's unset position has to stay unset, since adding to the marker would make it look like a
// real position.
TEST_F(ViewBlockTest, ShiftingMovesTheRangeAndOnlyTheSetFirstPositions) {
  TestBlock block;
  ASSERT_EQ(InitBlock(&block, 4, 10), kOk);
  DViewRecord window{0, 0, 400, 0, 0, 0, 6, 0};
  DViewRecord canvas{0, 0, 400, 0, 0, 0, kViewUnset, 0};
  ASSERT_EQ(block.SetViewRects(&window, &canvas), kOk);
  ASSERT_EQ(block.ShiftPositions(3), kOk);
  EXPECT_EQ(block.start(), 7);
  EXPECT_EQ(block.end(), 13);
  EXPECT_EQ(block.window_record().first_position, 9);
  EXPECT_EQ(block.canvas_record().first_position, kViewUnset);
}

TEST_F(ViewBlockTest, SelectionEdgesComeFromTheModelsSelection) {
  TestBlock block;
  ASSERT_EQ(InitBlock(&block, 0, 40), kOk);
  struct Case {
    uint32_t anchor, active;
    int32_t direction;
    uint32_t flags;
    int32_t position;
  };
  // Selections are half-open, so the far edge of 10-20 is 19, whichever end is the anchor. Flag 1
  // asks for the active end instead: 20-10 gives 10, and 10-20 gives 19. A collapsed selection
  // gives its own position. In the last row 45 lies beyond the block's end at 40, so the answer is
  // cut to 39.
  const Case cases[] = {
      {10, 20, word::kEdgeRight, 0, 19}, {20, 10, word::kEdgeRight, 0, 19},
      {20, 10, word::kEdgeRight, 1, 10}, {10, 20, word::kEdgeRight, 1, 19},
      {10, 20, word::kEdgeLeft, 0, 10},  {20, 10, word::kEdgeTop, 0, 10},
      {12, 12, word::kEdgeBottom, 0, 12}, {30, 45, word::kMoveLineEnd, 0, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.anchor << "-" << c.active << " dir " << c.direction
                                    << " flags " << c.flags);
    word::DSelectionPair pair{c.anchor, c.active};
    ASSERT_EQ(model_->SetSelection(1, &pair, 0), kOk);
    // No row expects -1, so a call that leaves the position unwritten fails the comparison.
    int32_t position = -1;
    DRange range{};
    ASSERT_EQ(block.GetSelectionEdge(c.direction, c.flags, &range, &position), kOk);
    EXPECT_EQ(position, c.position);
  }
  // Ranges are put in order before they are compared: {8, 3} counts as 3-8. The lowest start is 1,
  // and {1, 2} is picked over the later {1, 9}. The highest start is then 6, from {6, 6}, and not
  // the 8 of the reversed range. With a count of 1 only that reversed range is seen, and it comes
  // back as 3-8.
  const DRange ranges[] = {{8, 3}, {1, 2}, {1, 9}, {6, 6}};
  DRange picked{};
  ASSERT_EQ(DViewBlock::PickRangeEnd(ranges, 4, 0, false, &picked), kOk);
  EXPECT_EQ(picked.first, 1);
  EXPECT_EQ(picked.second, 2);
  ASSERT_EQ(DViewBlock::PickRangeEnd(ranges, 4, 1, true, &picked), kOk);
  EXPECT_EQ(picked.first, 6);
  ASSERT_EQ(DViewBlock::PickRangeEnd(ranges, 1, 1, true, &picked), kOk);
  EXPECT_EQ(picked.first, 3);
  EXPECT_EQ(picked.second, 8);
  EXPECT_EQ(DViewBlock::PickRangeEnd(ranges, 0, 0, false, &picked), viewErrBadArgument);
  bool forward = false, first_forward = false;
  // The first range runs from 8 down to 3, so first_forward must be false.
  DViewBlock::GetRangesDirection(ranges, 4, &forward, &first_forward);
  EXPECT_FALSE(forward);
  EXPECT_FALSE(first_forward);
}

TEST_F(ViewBlockTest, PointsAreClampedAndDragsOutsideAskForScrolling) {
  TestBlock block;
  ASSERT_EQ(InitBlock(&block, 0, 10), kOk);
  // The block covers x 20 to 219 and y 100 to 149, with right and bottom edges exclusive. The
  // point (5, 300) is therefore clamped to (20, 149), and x 220 or y 150 already counts as
  // outside.
  DViewRecord window{20, 100, 200, 50, 0, 0, 0, 0};
  ASSERT_EQ(block.SetViewRects(&window, &window), kOk);
  QPoint point{5, 300};
  block.ClampPointToBlock(&point, &block, nullptr);
  EXPECT_EQ(point.x, 20);
  EXPECT_EQ(point.y, 149);
  EXPECT_TRUE(block.IsPointOutside(QPoint{220, 120}));
  EXPECT_TRUE(block.IsPointOutside(QPoint{30, 150}));
  EXPECT_FALSE(block.IsPointOutside(QPoint{219, 149}));
  DragRecorder drags;
  DListenerRegistry* listeners = fixture_.binding.GetListenerRegistry();
  ASSERT_EQ(listeners->Add(word::kViewQueueChannel, &drags), kOk);
  // The point lies left of 20 and above 100, so two requests are posted, the horizontal one first.
  // The given speed 7 is used for the left; the unset vertical speed is replaced by the metrics'
  // line step.
  ASSERT_EQ(block.PostDragScroll(QPoint{5, 90}, 7, kViewUnset), kOk);
  // The recorder is a local, while the registry belongs to the fixture and outlives it, so it is
  // taken out before the test ends.
  listeners->Remove(word::kViewQueueChannel, &drags);
  ASSERT_EQ(drags.got.size(), 2u);
  EXPECT_EQ(drags.got[0], std::make_pair(int32_t{word::kEdgeLeft}, 7));
  EXPECT_EQ(drags.got[1], std::make_pair(int32_t{word::kEdgeTop}, screen_.canvases().Metrics().line_step));
}

}  // namespace
