// MetafileState: defaults, WMF and EMF point mapping, lengths, world transforms, the object
// table and the saved-state stack.
#include <gtest/gtest.h>

#include "common/GeneralErrors.h"
#include "platformlib/MetafileState.h"

namespace {

using namespace platformlib;

// Checks the drawing state kept while a metafile plays, and the free functions that work on it.
// Each test takes a state that Reset has filled, sets fields directly and compares the results
// with worked values. The mapping functions combine the destination rectangle with the window,
// viewport and world transform held in savable. Object functions work on a table of slots, and
// selecting a slot changes the current pen or brush. Push and pop cover savable alone.
MetafileState Fresh() {
  MetafileState s;
  s.Reset();
  return s;
}

TEST(MetafileStateTest, ResetGivesTheDefaults) {
  MetafileState s = Fresh();
  EXPECT_EQ(s.mapping_mode, 8);
  EXPECT_EQ(s.background_color, 0x00FFFFFFu);
  // The tests below lean on this extent: with 1024 units across, a destination 512 wide halves x.
  EXPECT_EQ(s.savable.window_ext_x, 1024);
  EXPECT_EQ(s.savable.window_ext_y, 1024);
  EXPECT_EQ(s.background_mode, 2);
  EXPECT_EQ(s.poly_fill_mode, 1);
  EXPECT_EQ(s.brush.style, 1);
  EXPECT_EQ(s.pen.style, 0);
  EXPECT_EQ(s.pen.width_x, 1.0);
  EXPECT_EQ(s.font.height, 12);
  EXPECT_STREQ(s.font.face, "Times New Roman");
  EXPECT_FALSE(s.savable.world_transform);
}

TEST(MetafileStateTest, WmfPointsMapFromTheWindowOntoTheDestination) {
  MetafileState s = Fresh();
  s.destination = {10, 20, 512, 256};
  int32_t x, y;
  MapWmfPointDevice(s, 0, 0, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  MapWmfPointDevice(s, 1024, 1024, &x, &y);
  EXPECT_EQ(x, 522);
  EXPECT_EQ(y, 276);
  s.savable.window_org_x = 100;
  s.savable.window_ext_x = 200;
  // x is (150 - 100) * 512 / 200 = 128 and y is 512 * 256 / 1024 = 128, before the destination's
  // corner is added.
  MapWmfPointDevice(s, 150, 512, &x, &y);
  EXPECT_EQ(x, 10 + 128);
  EXPECT_EQ(y, 20 + 128);
}

TEST(MetafileStateTest, AZeroExtentNeverGivesAnAbsurdCoordinate) {
  MetafileState s = Fresh();
  s.destination = {0, 0, 100, 100};
  s.savable.window_ext_x = 0;
  s.savable.window_ext_y = 0;
  int32_t x, y;
  MapWmfPointDevice(s, 5, 0, &x, &y);  // +inf and NaN
  // Converting infinity or NaN to an integer is undefined in C++, so the value has to be bounded
  // while still a double: infinity becomes the limit and NaN becomes 0.
  EXPECT_EQ(x, static_cast<int32_t>(kMetafileCoordinateLimit));
  EXPECT_EQ(y, 0);
}

TEST(MetafileStateTest, EmfPointsGoThroughScaleFrameAndViewport) {
  MetafileState s = Fresh();
  s.destination = {0, 0, 200, 100};
  s.scale_x = s.scale_y = 10.0;  // hundredths of a millimetre per device pixel
  s.savable.window_ext_x = 1000;
  s.savable.window_ext_y = 500;
  int32_t x, y;
  // 100 pixels at scale 10 are 1000 frame units, the whole window width, and so land on 200.
  MapEmfPointDevice(s, 100, 50, &x, &y);  // the frame's far corner
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 100);
  // Coordinates are cut to 16 bits first.
  MapEmfPointDevice(s, 0x10000 + 50, 0x10000 + 25, &x, &y);
  // 0x10000 + 50 is cut to 50, which is half the frame.
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  s.savable.viewport_scaling = true;
  s.savable.viewport_x = 0.5;
  s.savable.viewport_y = 2;
  // The viewport factors multiply the mapped point: 200 * 0.5 and 100 * 2.
  MapEmfPointDevice(s, 100, 50, &x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 200);
}

TEST(MetafileStateTest, AQuarterTurnUsesTheXBeforeTheTransform) {
  MetafileState s = Fresh();
  s.destination = {0, 0, 1024, 1024};
  s.savable.world_transform = true;
  s.savable.m11 = 0;
  s.savable.m12 = 1;
  s.savable.m21 = -1;
  s.savable.m22 = 0;
  double x, y;
  // y' is m12 * x + m22 * y with the old x, giving 10; if x were overwritten first, with 0, y'
  // would come out as 0.
  MapEmfPoint(s, 10, 0, &x, &y);
  EXPECT_DOUBLE_EQ(x, 0);
  EXPECT_DOUBLE_EQ(y, 10);
}

TEST(MetafileStateTest, LengthsBelowOnePixelBecomeOneButZeroStays) {
  MetafileState s = Fresh();
  s.destination = {0, 0, 512, 256};
  EXPECT_DOUBLE_EQ(MapLengthX(s, 100), 50);
  EXPECT_DOUBLE_EQ(MapLengthY(s, 100), 25);
  // Half a pixel is raised to 1. A negative length also ends at 1, since its sign is not dropped
  // first.
  EXPECT_DOUBLE_EQ(MapLengthX(s, 1), 1.0);
  EXPECT_DOUBLE_EQ(MapLengthX(s, -40), 1.0);
  EXPECT_DOUBLE_EQ(MapLengthX(s, 0), 0.0);
  s.savable.viewport_scaling = true;
  s.savable.viewport_x = 3;
  s.savable.viewport_y = 2;
  EXPECT_DOUBLE_EQ(MapLengthX(s, 100), 150);
  EXPECT_DOUBLE_EQ(MapLengthY(s, 100), 50);
}

TEST(MetafileStateTest, MappingModeScales) {
  MetafileState s = Fresh();
  // Modes 2 to 6 give the size of one unit in points, 72 to the inch: a tenth of a millimetre is
  // 0.1 * 72 / 25.4 = 0.2835, and a twip is 72 / 1440 = 0.05. The other modes, an unknown one
  // included, give 1.
  const struct { int32_t mode; double scale; } cases[] = {
      {1, 1.0}, {2, 0.2834645669291339}, {3, 0.02834645669291339}, {4, 0.72},
      {5, 0.072}, {6, 0.05}, {7, 1.0}, {8, 1.0}, {-3, 1.0}};
  for (const auto& c : cases) {
    s.mapping_mode = c.mode;
    EXPECT_DOUBLE_EQ(MappingModeScale(s), c.scale) << c.mode;
  }
}

TEST(MetafileStateTest, WorldTransformsCombineLeftAndRight) {
  MetafileState s = Fresh();
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  CombineWorldTransform(&s, identity, 1);
  const double scale[6] = {2, 0, 0, 3, 0, 0};
  const double shift[6] = {1, 0, 0, 1, 10, 20};
  CombineWorldTransform(&s, scale, 3);  // current x scale
  CombineWorldTransform(&s, shift, 3);  // then shifted: x' = 2x + 10
  EXPECT_DOUBLE_EQ(s.savable.m11, 2);
  EXPECT_DOUBLE_EQ(s.savable.dx, 10);
  EXPECT_DOUBLE_EQ(s.savable.dy, 20);
  CombineWorldTransform(&s, scale, 2);  // scaled before: x' = 2(2x) + 10
  EXPECT_DOUBLE_EQ(s.savable.m11, 4);
  EXPECT_DOUBLE_EQ(s.savable.m22, 9);
  // The shift stays 10 because the new scale acts before it; applied after, it would have made 20.
  EXPECT_DOUBLE_EQ(s.savable.dx, 10);
  const double before = s.savable.m11;
  // An unknown mode leaves the transform as it was.
  CombineWorldTransform(&s, scale, 7);
  EXPECT_DOUBLE_EQ(s.savable.m11, before);
  // Mode 1 sets the identity and ignores the matrix passed in.
  CombineWorldTransform(&s, scale, 1);
  EXPECT_DOUBLE_EQ(s.savable.m11, 1);
  EXPECT_DOUBLE_EQ(s.savable.dx, 0);
}

TEST(MetafileStateTest, TheObjectTableReusesFreeSlotsAndSelectsByType) {
  MetafileState s = Fresh();
  MetafileObject pen{};
  pen.type = kMetafileObjectPen;
  pen.pen = {1, 3, 3, 0xFF};
  MetafileObject brush{};
  brush.type = kMetafileObjectBrush;
  brush.brush = {0, 0, 0x00FF00};
  uint32_t a, b, c;
  ASSERT_EQ(AddMetafileObject(&s, pen, &a), kOk);
  ASSERT_EQ(AddMetafileObject(&s, brush, &b), kOk);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 1u);
  // Deleting frees the slot without moving the others, so the brush keeps index 1 and the next add
  // takes slot 0.
  EXPECT_EQ(DeleteMetafileObject(&s, 0), kOk);
  SelectMetafileObject(&s, 0);  // free: nothing selected
  EXPECT_EQ(s.pen.style, 0);
  ASSERT_EQ(AddMetafileObject(&s, pen, &c), kOk);
  EXPECT_EQ(c, 0u);
  SelectMetafileObject(&s, 0);
  SelectMetafileObject(&s, 1);
  EXPECT_EQ(s.pen.style, 1);
  EXPECT_EQ(s.brush.color, 0x00FF00u);
  MetafileObject out;
  EXPECT_EQ(GetMetafileObject(s, 2, &out), generalErrIndexOutOfRange);
  EXPECT_EQ(SetMetafileObject(&s, 2, pen), generalErrIndexOutOfRange);
  EXPECT_EQ(DeleteMetafileObject(&s, 99), generalErrIndexOutOfRange);
  // Nothing is returned to check; the call must simply ignore an index outside the table.
  SelectMetafileObject(&s, 0xFFFFFFFF);
}

TEST(MetafileStateTest, StoringAtAnIndexGrowsTheTableOnlyWithinHandleRange) {
  MetafileState s = Fresh();
  MetafileObject brush{};
  brush.type = kMetafileObjectBrush;
  // Storing at 3 in an empty table makes four slots, with the skipped ones marked free.
  ASSERT_EQ(StoreMetafileObject(&s, 3, brush), kOk);
  EXPECT_EQ(s.objects.size(), 4u);
  EXPECT_EQ(s.objects[1].type, kMetafileObjectFree);
  EXPECT_EQ(StoreMetafileObject(&s, 0x7FFFFFFF, brush), generalErrIndexOutOfRange);
  EXPECT_EQ(s.objects.size(), 4u);
}

TEST(MetafileStateTest, SavedStatesPopInReverseAndAnEmptyStackGivesZeros) {
  MetafileState s = Fresh();
  s.savable.window_org_x = 5;
  ASSERT_EQ(PushMetafileState(&s), kOk);
  s.savable.window_org_x = 6;
  ASSERT_EQ(PushMetafileState(&s), kOk);
  s.savable.window_org_x = 7;
  s.pen.style = 3;  // not part of the block
  PopMetafileState(&s);
  EXPECT_EQ(s.savable.window_org_x, 6);
  EXPECT_EQ(s.pen.style, 3);
  PopMetafileState(&s);
  EXPECT_EQ(s.savable.window_org_x, 5);
  // A pop with nothing saved zeroes the block and does not bring back the defaults: the extent
  // becomes 0, not 1024, which is one way the mapping can meet a zero extent.
  PopMetafileState(&s);
  EXPECT_EQ(s.savable.window_org_x, 0);
  EXPECT_EQ(s.savable.window_ext_x, 0);
}

}  // namespace
