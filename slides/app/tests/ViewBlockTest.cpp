// The view block base: set-up refusals, viewport edges, points, drag-scroll requests and the
// selection pair helpers.
#include <gtest/gtest.h>

#include <vector>

#include "common/DListenerRegistry.h"
#include "common/IListener.h"
#include "slides/app/DViewBlock.h"
#include "slides/app/DViewContext.h"
#include "slides/app/PresViewMessages.h"
#include "slides/app/tests/TextViewSupport.h"

namespace slides {
namespace {

// Stands in for a real block so that the base class can run without text. Scroll, ResizeBuffer and
// AfterScroll log their calls in order; the other overrides do nothing and return kOk, so a test
// here sees the base's own arithmetic and call order.
class PlainBlock : public DViewBlock {
 public:
  QRESULT Scroll(uint32_t, int32_t* amount, int32_t) override {
    calls.push_back("scroll " + std::to_string(*amount));
    // Plays a scroll that moves by a different distance than asked. The caller reads the real
    // distance back through the same pointer.
    if (scroll_to != kEngineUnset) *amount = scroll_to;
    return kOk;
  }
  QRESULT ResizeBuffer(uint32_t edge, int32_t distance) override {
    calls.push_back("resize " + std::to_string(edge) + " " + std::to_string(distance));
    // Logged first, then passed to the base, so the real resizing still runs and its result
    // reaches the caller.
    return DViewBlock::ResizeBuffer(edge, distance);
  }
  QRESULT AfterScroll(QRESULT result) override {
    calls.push_back("after");
    return result;
  }
  QRESULT MeasureScroll(uint32_t, int32_t, int32_t, int32_t*, uint8_t*) override { return kOk; }
  QRESULT ExceedsHeight(int32_t, uint8_t*) override { return kOk; }
  QRESULT ComputeHeight(int32_t*, int32_t) override { return kOk; }
  QRESULT Paint(const QRect&) override { return kOk; }
  QRESULT GetSelectionVisibility(const DSelectionPair&, uint32_t, int32_t, int32_t,
                                 uint32_t*) override {
    return kOk;
  }
  QRESULT ScrollToSelection(const DSelectionPair&, uint32_t, DScrollRequest*) override { return kOk; }
  QRESULT FindTopForHeight(int32_t*, int32_t*, int32_t*) override { return kOk; }
  QRESULT OnPointerDown(uint32_t, uint32_t, uint32_t, DCanvasPoint, uint32_t) override {
    return kOk;
  }
  QRESULT OnPointerUp(uint32_t, uint32_t, uint32_t, DCanvasPoint, uint8_t*) override { return kOk; }
  QRESULT OnPointerMove(uint32_t, uint32_t, uint32_t, DCanvasPoint, uint8_t*) override {
    return kOk;
  }
  QRESULT QueryPoint() override { return kOk; }
  QRESULT MoveCaret(uint32_t, uint32_t, uint8_t*) override { return kOk; }
  QRESULT OnTextChanged(const DTextChange&) override { return kOk; }
  QRESULT Redraw(uint32_t, uint32_t) override { return kOk; }
  QRESULT PlaceCursor(uint32_t) override { return kOk; }

  std::vector<std::string> calls;
  // While this is kEngineUnset, Scroll leaves the amount as asked.
  int32_t scroll_to = kEngineUnset;
};

// Turns each message into one line, "channel:type kind amount", so a test can compare content and
// order together.
class Recorder : public IListener {
 public:
  QRESULT Receive(uint32_t channel, IMessage* message) override {
    // The cast comes before any look at the type, so register this only where scroll messages
    // arrive.
    auto* scroll = static_cast<DScrollMessage*>(message);
    got.push_back(std::to_string(channel) + ":" + std::to_string(message->GetType()) + " " +
                  std::to_string(scroll->kind) + " " + std::to_string(scroll->amount));
    return kOk;
  }
  std::vector<std::string> got;
};

// Member order matters: the platform is built from the folder's path and the canvas, so both are
// declared before it. The context points into the platform, and the block, declared last, is
// destroyed before everything it was given.
struct BlockFixture : ::testing::Test {
  BlockFixture() : folder("slides_block"), platform(folder.path(), &canvas) {
    context = DViewContext{&platform, nullptr, nullptr, nullptr, &platform.blockers, nullptr};
  }
  texttest::FixedCanvas canvas;
  testbinding::TempFolder folder;
  texttest::CanvasPlatform platform;
  DViewContext context{};
  PlainBlock block;
};

// Init needs start below end (5,5 is refused as well as 6,5), a width and height other than zero,
// and a platform with a canvas.
TEST_F(BlockFixture, InitRefusesBadRangesAndKeepsFields) {
  EXPECT_EQ(block.Init(5, 5, 100, 10, 0, &context, nullptr, nullptr, nullptr),
            lnViewErrInvalidParam);
  EXPECT_EQ(block.Init(6, 5, 100, 10, 0, &context, nullptr, nullptr, nullptr),
            lnViewErrInvalidParam);
  EXPECT_EQ(block.Init(0, 5, 0, 10, 0, &context, nullptr, nullptr, nullptr),
            lnViewErrInvalidParam);
  EXPECT_EQ(block.Init(0, 5, 100, 0, 0, &context, nullptr, nullptr, nullptr),
            lnViewErrInvalidParam);
  texttest::CanvasPlatform blind(folder.path(), nullptr);
  DViewContext no_canvas{&blind, nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(block.Init(0, 5, 100, 10, 0, &no_canvas, nullptr, nullptr, nullptr),
            lnViewErrInvalidParam);
  EXPECT_EQ(block.end(), 0u);  // nothing was stored
  // The first success after the refusals, on the same block: a refused Init does not prevent a
  // later one. The very large height is kept as given.
  ASSERT_EQ(block.Init(3, 9, 100, 0x7FFF7FFF, 7, &context, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(block.start(), 3u);
  EXPECT_EQ(block.GetHeight(), 0x7FFF7FFF);
  EXPECT_EQ(block.x_origin(), 7);
}

// Viewport 0 is the window and 1 the buffer. Each starts with a different field unset, to show
// that arithmetic passes over kEngineUnset instead of adding to it.
TEST_F(BlockFixture, ViewportEdgesTranslateAndShift) {
  ASSERT_EQ(block.Init(10, 90, 100, 10, 0, &context, nullptr, nullptr, nullptr), kOk);
  DBlockViewport window{0, 40, 200, 100, 0, kEngineUnset, 20, kEngineUnset};
  DBlockViewport buffer{0, 0, 200, 100, 0, 30, kEngineUnset, 0};
  ASSERT_EQ(block.SetViewports(window, buffer), kOk);
  // A second argument other than zero is refused as a whole: the 5 is not applied either, and top
  // stays 40.
  EXPECT_EQ(block.Translate(0, 1, 5), lnViewErrInvalidParam);
  EXPECT_EQ(block.window_viewport().top, 40);
  ASSERT_EQ(block.Translate(0, 0, 5), kOk);
  EXPECT_EQ(block.window_viewport().top, 45);
  // Moving the top edge down by 10 takes the same 10 off the height, so the bottom stays at 145:
  // 45 + 100 before, 55 + 90 after.
  block.ResizeViewportEdge(0, 0, 10);  // scroll y unknown: stays unknown
  EXPECT_EQ(block.window_viewport().top, 55);
  EXPECT_EQ(block.window_viewport().height, 90);
  EXPECT_EQ(block.window_viewport().scroll_y, kEngineUnset);
  // Here the scroll offset is known, so it follows the edge: 30 + 10 = 40. The buffer's height
  // drops to 90.
  block.ResizeViewportEdge(1, 0, 10);
  EXPECT_EQ(block.buffer_viewport().scroll_y, 40);
  // Edge 1 is the bottom, where a negative distance shrinks: 90 - 20 = 70.
  block.ResizeViewportEdge(1, 1, -20);
  EXPECT_EQ(block.buffer_viewport().height, 70);
  // The range and the known top position move together: 10 to 6, 90 to 86, 20 to 16. The buffer's
  // unset top position stays unset.
  ASSERT_EQ(block.ShiftPositions(-4), kOk);
  EXPECT_EQ(block.start(), 6u);
  EXPECT_EQ(block.end(), 86u);
  EXPECT_EQ(block.window_viewport().top_position, 16);
  EXPECT_EQ(block.buffer_viewport().top_position, kEngineUnset);
  // Either output may be null. Both values come from the window, since the buffer's top position
  // is unset, not 16.
  int32_t top = 0, offset = 0;
  ASSERT_EQ(block.GetTopPosition(&top, nullptr), kOk);
  ASSERT_EQ(block.GetTopPosition(nullptr, &offset), kOk);
  EXPECT_EQ(top, 16);
  EXPECT_EQ(offset, kEngineUnset);
}

TEST_F(BlockFixture, ScrollEdgeOrder) {
  ASSERT_EQ(block.Init(0, 90, 100, 10, 0, &context, nullptr, nullptr, nullptr), kOk);
  int32_t amount = -30;  // top edge, showing more: the buffer grows first
  block.scroll_to = -20;
  // The buffer grew by 30 but the scroll moved only 20, so a second resize gives back the
  // difference: -20 - (-30) = 10. AfterScroll comes last.
  ASSERT_EQ(block.ScrollEdge(0, &amount, -30), kOk);
  EXPECT_EQ(block.calls,
            (std::vector<std::string>{"resize 0 -30", "scroll -30", "resize 0 10", "after"}));
  block.calls.clear();
  amount = 30;  // top edge, hiding: scroll first
  block.scroll_to = kEngineUnset;
  ASSERT_EQ(block.ScrollEdge(0, &amount, 30), kOk);
  EXPECT_EQ(block.calls, (std::vector<std::string>{"scroll 30", "resize 0 30", "after"}));
  // Only edges 0 and 1 exist.
  EXPECT_EQ(block.ScrollEdge(2, &amount, 30), lnViewErrInvalidParam);
}

TEST_F(BlockFixture, PointsAndClamps) {
  ASSERT_EQ(block.Init(0, 90, 100, 10, 0, &context, nullptr, nullptr, nullptr), kOk);
  ASSERT_EQ(block.SetViewports(DBlockViewport{10, 20, 100, 50, 0, 0, 0, 0},
                               DBlockViewport{0, 0, 100, 50, 0, 0, 0, 0}),
            kOk);
  // The window covers x 10 to 109 and y 20 to 69; its right and bottom limits, 110 and 70, are
  // already outside. The buffer starts at 0,0, so (50,19) would be inside if that rectangle were
  // used.
  struct Case {
    int32_t x, y;
    bool outside;
  } cases[] = {{10, 20, false}, {109, 69, false}, {110, 30, true}, {9, 30, true},
               {50, 70, true},  {50, 19, true}};
  for (const Case& c : cases) EXPECT_EQ(block.IsPointOutside(c.x, c.y), c.outside) << c.x << "," << c.y;
  DCanvasPoint p{500, -3};
  QRect r{10, 20, 100, 50};
  ASSERT_EQ(DViewBlock::ClampPoint(&p, &r, nullptr), kOk);
  // The clamp stops at the last pixel inside, 10 + 100 - 1 = 109.
  EXPECT_EQ(p.x, 109);
  EXPECT_EQ(p.y, 20);
  DCanvasPoint q{500, -3};
  QRect second{400, 0, 200, 10};
  ASSERT_EQ(DViewBlock::ClampPoint(&q, &r, &second), kOk);
  EXPECT_EQ(q.x, 500);  // inside the second rectangle's span: left alone
  EXPECT_EQ(DViewBlock::ClampPoint(&q, nullptr, nullptr), lnViewErrInvalidParam);
  // With a width of 0 the last-pixel rule would give 5 + 0 - 1 = 4; the result must not fall left
  // of the rectangle.
  QRect empty{5, 5, 0, 0};
  ASSERT_EQ(DViewBlock::ClampPoint(&q, &empty, nullptr), kOk);
  EXPECT_EQ(q.x, 5);
}

// The second argument is the sideways amount and the third the vertical one. Kind 3 is right, 1
// down and 0 up.
TEST_F(BlockFixture, DragToTheLowerRightAsksTwoScrolls) {
  ASSERT_EQ(block.Init(0, 90, 100, 10, 0, &context, nullptr, nullptr, nullptr), kOk);
  ASSERT_EQ(block.SetViewports(DBlockViewport{0, 0, 100, 50, 0, 0, 0, 0},
                               DBlockViewport{0, 0, 100, 50, 0, 0, 0, 0}),
            kOk);
  Recorder recorder;
  ASSERT_EQ(platform.registry.Add(kViewQueueChannel, &recorder), kOk);
  // (100,50) is one pixel past both edges, so each direction gets its own message, sideways first.
  // With the vertical amount unset, 20 is sent.
  ASSERT_EQ(block.RequestDragScroll(DCanvasPoint{100, 50}, 7, kEngineUnset), kOk);
  EXPECT_EQ(recorder.got, (std::vector<std::string>{"2003:17 3 7", "2003:17 1 20"}));
  recorder.got.clear();
  // Only the top is crossed, so there is one message, and the vertical amount given, 9, is used as
  // it is.
  ASSERT_EQ(block.RequestDragScroll(DCanvasPoint{50, -1}, 7, 9), kOk);
  EXPECT_EQ(recorder.got, (std::vector<std::string>{"2003:17 0 9"}));
  // The recorder is a local and dies before the fixture's registry, so it must be taken off first.
  platform.registry.Remove(kViewQueueChannel, &recorder);
}

TEST(SelectionPairs, HelpersAndEdges) {
  // The anchor lies after the active end. Side 2 asks for the active end, which is the lower one
  // here (index 0) and the upper one for {4, 9} (index 1); side 1 gives the upper end whatever the
  // direction.
  DSelectionPair backward{9, 4};
  EXPECT_EQ(DViewBlock::SelectionActiveIndex(2, backward), 0u);
  EXPECT_EQ(DViewBlock::SelectionActiveIndex(1, backward), 1u);
  EXPECT_EQ(DViewBlock::SelectionActiveIndex(2, DSelectionPair{4, 9}), 1u);
  // The upper end is exclusive, so its edge is the position before it: {4, 9} on side 2 gives 9 -
  // 1 = 8. The lower end is returned as it is, and an empty pair gives its own position on either
  // side, with nothing subtracted.
  struct Case {
    DSelectionPair pair;
    uint32_t side, edge;
  } cases[] = {{{4, 9}, 2, 8}, {{9, 4}, 2, 4}, {{9, 4}, 1, 8}, {{4, 9}, 0, 4}, {{6, 6}, 2, 6},
               {{6, 6}, 1, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(DViewBlock::SelectionEdgePosition(c.pair, c.side), c.edge)
        << c.pair.anchor << "," << c.pair.active << " side " << c.side;
  }
  // Copying keeps the direction, so the anchor is still 9; normalizing then works in place and
  // puts the lower position, 4, in the anchor.
  DSelectionPair copy{};
  ASSERT_EQ(DViewBlock::SelectionCopy(&backward, &copy), kOk);
  EXPECT_EQ(copy.anchor, 9u);
  ASSERT_EQ(DViewBlock::SelectionNormalize(&copy), kOk);
  EXPECT_EQ(copy.anchor, 4u);
  EXPECT_EQ(DViewBlock::SelectionNormalize(nullptr), lnViewErrInvalidParam);
  EXPECT_EQ(DViewBlock::SelectionCopy(nullptr, &copy), lnViewErrInvalidParam);
}

}  // namespace
}  // namespace slides
