// The slide renderer over slides and canvases the tests make: the road of a slide through its
// master and background, the dispatch of shape kinds, colour resolution, group mapping and
// the geometry each shape kind hands the canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/GradientRecord.h"
#include "common/IQrnFont.h"
#include "common/GraphicRecord.h"
#include "platformlib/tests/CanvasTesting.h"
#include "platformlib/tests/MemoryStream.h"
#include "slides/app/testbinding/StubModel.h"
#include "slides/ppt/DPowerPointSlideRendering.h"

namespace slides {
namespace {

// A bitmap canvas that also writes down every drawing call in a line of text; pictures are
// only written down, with the size GetGraphicInfo reports set by the test.
class RecordingCanvas : public platformlib::DCanvasWin32 {
 public:
  // Canvas calls and, through FakeSlide::log, the slides' own entries land in this one vector, so
  // a test can compare the order of both together.
  std::vector<std::string> calls;
  GradientRecord last_gradient{};
  QRect last_crop{};
  bool had_crop = false;
  int32_t graphic_width = 100;
  int32_t graphic_height = 50;
  int32_t graphic_bits = 24;
  bool decode_pictures = false;  // hand pictures to the real canvas instead

  // Calls the canvas makes on itself (restoring a state, one line drawn through another) are
  // not the renderer's and are not written down.
  void Record(std::string call) {
    // The depth is zero when the call comes from outside the canvas. Without this test a base
    // method that draws through another overridden method would add a second entry and break the
    // exact comparisons.
    if (depth_ == 0) calls.push_back(std::move(call));
  }
  template <class F>
  QRESULT Inner(F f) {
    // The depth is a counter and not a flag because a call made inside another goes through Inner
    // again, and recording must stay off until the outermost one returns.
    ++depth_;
    QRESULT result = f();
    --depth_;
    return result;
  }
  // The restore leaves no entry of its own, and the setters it may call on this object run at
  // depth one or more, so they leave none either.
  QRESULT RestoreState() override {
    return Inner([&] { return DCanvasWin32::RestoreState(); });
  }

  QRESULT SetTextAlign(int32_t mode) override {
    Record("align " + std::to_string(mode));
    return Inner([&] { return DCanvasWin32::SetTextAlign(mode); });
  }
  QRESULT SetForeColor(const QColor* c) override {
    Record("fore " + Rgb(*c));
    return Inner([&] { return DCanvasWin32::SetForeColor(c); });
  }
  QRESULT SetBackColor(const QColor* c) override {
    Record("back " + Rgb(*c));
    return Inner([&] { return DCanvasWin32::SetBackColor(c); });
  }
  QRESULT SetPenStyle(const int16_t* style, int32_t width, int32_t third) override {
    Record("pen " + std::to_string(width));
    return Inner([&] { return DCanvasWin32::SetPenStyle(style, width, third); });
  }
  QRESULT FillRect(const QRect* r, int32_t reserved) override {
    Record("fill " + Rect(*r));
    return Inner([&] { return DCanvasWin32::FillRect(r, reserved); });
  }
  QRESULT FrameRect(const QRect* r, int32_t reserved) override {
    Record("frame " + Rect(*r));
    return Inner([&] { return DCanvasWin32::FrameRect(r, reserved); });
  }
  // Rect only formats four numbers: here the last two are the end point, not a width and height.
  // DrawLineBetween writes the same form, so the expected text doesn't depend on which of the two
  // the renderer picks.
  QRESULT DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    Record("line " + Rect(QRect{x1, y1, x2, y2}));
    return Inner([&] { return DCanvasWin32::DrawLine(x1, y1, x2, y2); });
  }
  QRESULT DrawLineBetween(const QPoint* a, const QPoint* b) override {
    Record("line " + Rect(QRect{a->x, a->y, b->x, b->y}));
    return Inner([&] { return DCanvasWin32::DrawLineBetween(a, b); });
  }
  QRESULT FillPolygon(int32_t count, const QPoint* points) override {
    Record("polygon " + std::to_string(count));
    return Inner([&] { return DCanvasWin32::FillPolygon(count, points); });
  }
  QRESULT FillGradient(GradientRecord* g) override {
    // Copied before the real canvas gets the record, so the test sees the values as the renderer
    // passed them.
    last_gradient = *g;
    Record("gradient");
    return Inner([&] { return DCanvasWin32::FillGradient(g); });
  }
  QRESULT DrawGraphic(GraphicRecord* g) override {
    // With decoding on, nothing is written to calls; such a test has to look at the pixels.
    if (decode_pictures) return Inner([&] { return DCanvasWin32::DrawGraphic(g); });
    had_crop = g->crop != nullptr;
    // The rectangle is copied by value because the pointer belongs to the caller and may not
    // outlive the call. When there is no crop, last_crop keeps its older value, so had_crop has to
    // be read first.
    if (had_crop) last_crop = *g->crop;
    Record("graphic " + std::to_string(g->kind) + " " + Rect(*g->destination) +
                    " mode " + std::to_string(g->mode));
    return kOk;
  }
  QRESULT GetGraphicInfo(int32_t kind, IQrnStream* stream, int32_t* w, int32_t* h,
                         int32_t* b) override {
    // Size and drawing switch together: the real canvas reads the stream for both, while the
    // recording path answers the preset numbers and leaves the stream alone. That is why a stream
    // holding just the word "picture" is enough for most tests here.
    if (decode_pictures) {
      return Inner([&] { return DCanvasWin32::GetGraphicInfo(kind, stream, w, h, b); });
    }
    *w = graphic_width;
    *h = graphic_height;
    *b = graphic_bits;
    return kOk;
  }

  static std::string Rgb(const QColor& c) {
    char text[16];
    snprintf(text, sizeof(text), "%02x%02x%02x", c.red, c.green, c.blue);
    return text;
  }
  static std::string Rect(const QRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
           "," + std::to_string(r.height);
  }

 private:
  int32_t depth_ = 0;
};

// A slide that hands its shapes to the callback; scheme colour k resolves to 0x1k1k1k and a
// plain colour to its own bytes.
class FakeSlide : public testbinding::StubSlide {
 public:
  int32_t id = 256;
  int32_t master_id = 0;
  int32_t width = 5760;
  int32_t height = 4320;
  // GetSize fills in width and height even when this holds an error, so a test can show that the
  // code alone stops the drawing.
  QRESULT size_result = kOk;
  uint8_t follows = 0;
  std::vector<DShapeRecord> shapes;
  DShapeRecord background{};
  bool has_background = false;
  // Null means no logging. The fixture points it at the canvas's call list, which is cleared but
  // not replaced, so the pointer stays good for the whole test.
  std::vector<std::string>* log = nullptr;
  std::string name = "slide";

  QRESULT GetId(int32_t* value) override {
    *value = id;
    return kOk;
  }
  QRESULT GetMasterId(int32_t* value) override {
    *value = master_id;
    return kOk;
  }
  QRESULT GetSize(int32_t* w, int32_t* h) override {
    *w = width;
    *h = height;
    return size_result;
  }
  QRESULT FollowsMasterBackground(uint8_t* value) override {
    *value = follows;
    return kOk;
  }
  QRESULT HasDrawing(uint8_t* has) override {
    *has = 1;
    return kOk;
  }
  QRESULT Refresh() override { return kOk; }
  // Two blocks make 0 and 1 the valid placeholder positions.
  QRESULT GetTextBlockCount(int32_t* count) override {
    *count = 2;
    return kOk;
  }
  QRESULT ResolveColor(uint32_t value, uint8_t* flag, uint8_t* r, uint8_t* g,
                       uint8_t* b) override {
    *flag = 0;
    // Scheme colour 3 gives 0x10 + 3 * 0x11 = 0x43 in all three channels. A plain colour keeps red
    // in its lowest byte, so 0x0000FF is red and 0x00336699 comes out as 996633.
    if (value >= 0x08000000 && value <= 0x08000007) {
      *r = *g = *b = static_cast<uint8_t>(0x10 + (value & 7) * 0x11);
    } else {
      *r = value & 0xFF;
      *g = (value >> 8) & 0xFF;
      *b = (value >> 16) & 0xFF;
    }
    return kOk;
  }
  QRESULT DrawBackground(IPowerPointModelDrawCallback* callback) override {
    if (log != nullptr) log->push_back(name + " background");
    if (!has_background) return kOk;
    // The callback takes a record it may change, so it gets a copy and the stored background stays
    // the same for the next drawing.
    DShapeRecord copy = background;
    return callback->DrawShape(this, nullptr, &copy);
  }
  QRESULT Draw(IPowerPointModelDrawCallback* callback, uint32_t mode) override {
    if (log != nullptr) log->push_back(name + " draw " + std::to_string(mode));
    // Mode 1 leaves its log entry but hands out no shapes; the renderer uses it to prepare a
    // master whose background the slide doesn't follow.
    if (mode == 1) return kOk;
    // The loop variable is a copy for the same reason as in DrawBackground: one test may draw the
    // slide several times and needs the same shapes each time.
    for (DShapeRecord shape : shapes) callback->DrawShape(this, nullptr, &shape);
    return kOk;
  }
};

// Serves up to two masters, two font entries and four pictures, and answers an error code beyond
// them, so the renderer's failure paths can be reached by choosing an id or index.
class FakeModel : public testbinding::StubModel {
 public:
  FakeSlide* master = nullptr;
  uint32_t pictures_asked = 0;
  std::string picture = "picture";
  uint16_t picture_kind = static_cast<uint16_t>(kGraphicKindPng);
  FakeSlide* title_master = nullptr;
  QRESULT GetSlide(int32_t id, ISlide** slide) override {
    // Either pointer may be null, and title_master is null unless a test sets it.
    for (FakeSlide* known : {master, title_master}) {
      if (known != nullptr && id == known->id) {
        // The caller gets a reference of its own and has to release it;
        // MasterRoadByItsIdAndBackgroundFlag checks that the count comes back to where it started.
        known->AddRef();
        *slide = known;
        return kOk;
      }
    }
    return lndmErrSlideNotFound;
  }
  // Font 0 is Arial (swiss), font 1 has no face name; there are no others.
  QRESULT GetFontEntity(uint32_t index, int16_t* charset, int16_t* pitch, int16_t* family,
                        char16_t* face, uint16_t bytes) override {
    // The size is in bytes: 68 bytes hold 34 UTF-16 units. A smaller buffer is refused with the
    // same code as an unknown index.
    if (index > 1 || bytes < 68) return lndmErrInvalidFontIndex;
    *charset = 0;
    *pitch = 2;
    *family = 2;
    std::u16string name = index == 0 ? u"Arial" : u"";
    // The extra unit copies the terminator, so the empty name of font 1 still writes a proper
    // empty string.
    std::copy(name.c_str(), name.c_str() + name.size() + 1, face);
    return kOk;
  }
  QRESULT GetPicture(uint32_t index, uint16_t* kind, IQrnStream** stream) override {
    ++pictures_asked;
    // The index counts from 0 while the shape property counts from 1, so a pib of 1 asks for
    // picture 0 and a pib of 9 asks for picture 8, which is refused here.
    if (index > 3) return lndmErrInvalidPictureIndex;
    *kind = picture_kind;
    *stream = new MemoryStream(picture);
    return kOk;
  }
};

// The anchor is listed as top, left, right, bottom, and its far edges are inclusive. At 640 pixels
// for 5760 units, nine units make a pixel: left 200 gives 22, top 100 gives 11, the width 1099 -
// 200 + 1 = 900 gives 100 and the height 500 gives 55. This is the 22,11,100,55 that the tests
// below expect.
DShapeRecord Shape(uint16_t type, DShapeRect anchor = {100, 200, 1099, 599}) {
  DShapeRecord shape;
  shape.Reset();
  shape.shape_type = type;
  shape.shape_id = 1025;
  shape.anchor = anchor;
  shape.presence = kShapeHasAtom | kShapeHasAnchor | kShapeHasPropertyTable;
  return shape;
}

// The third number depends on the slot: the cell border slots carry the border's colour in it. The
// shape's presence bits aren't touched, so the record must already be marked as having a property
// table, as Shape does.
void Set(DShapeRecord* shape, uint32_t slot, uint32_t value, uint32_t third = 0) {
  shape->properties[slot] = {kPropertyPresent, value, third};
}

// Filled and outlined: the value bits together with their use bits.
void FillAndOutline(DShapeRecord* shape) {
  // Bit 4 is the fill value and bit 20 its use bit; for the line below they are bits 3 and 19. A
  // use bit sits 16 places above its value bit.
  Set(shape, kSlotFillStyleBooleans, 0x100010, 0xFFFF0000u);
  Set(shape, kSlotLineStyleBooleans, 0x80008, 0xFFFF0000u);
}

// Joins one renderer to the recording canvas and the fakes. Tests change the fakes' fields and
// draw again; no new Attach is needed for that, since the renderer asks the slide afresh.
class Renderer : public canvastest::CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    canvas = new RecordingCanvas;
    QRect bounds{0, 0, 640, 480};
    ASSERT_EQ(canvas->Init(kCanvasBitmap, &bounds, fonts_, window_), kOk);
    canvases_.push_back(canvas);
    // Both slides write into the canvas's own list, which puts "slide draw 0" and a "fill" in the
    // order they happened.
    slide.log = &canvas->calls;
    master.log = &canvas->calls;
    master.name = "master";
    master.id = 2147483000;
    model.master = &master;
    Attach(&slide);
  }
  void TearDown() override {
    // The renderer was given the canvas, so it goes before the base fixture takes down what it set
    // up.
    delete renderer;
    CanvasTest::TearDown();
  }
  void Attach(FakeSlide* which) {
    ASSERT_EQ(renderer->Attach(nullptr, nullptr, nullptr, &model, which), kOk);
    ASSERT_EQ(renderer->SetCanvas(canvas, 640, 480), kOk);
    // SetCanvas itself leaves an "align 2" entry; clearing it lets a test start from an empty
    // list.
    canvas->calls.clear();
  }
  // Takes the shape by value because DrawShape may change the record it gets. The shape is passed
  // straight to DrawShape and isn't added to the slide, so the list returned holds that shape's
  // calls alone. DrawShape's own result isn't looked at.
  std::vector<std::string> DrawOne(DShapeRecord shape) {
    EXPECT_EQ(renderer->Draw(), kOk);  // sets the scale: 640 pixels for 5760 master units
    canvas->calls.clear();
    renderer->DrawShape(&slide, nullptr, &shape);
    return canvas->calls;
  }

  DPowerPointSlideRendering* renderer = new DPowerPointSlideRendering;
  RecordingCanvas* canvas = nullptr;
  FakeSlide slide;
  FakeSlide master;
  FakeModel model;
};

using Calls = std::vector<std::string>;

TEST_F(Renderer, SetCanvasAsksForBaselineText) {
  // The fixture has already called SetCanvas and cleared the list, so the one entry comes from
  // this call.
  ASSERT_EQ(renderer->SetCanvas(canvas, 240, 180), kOk);
  EXPECT_EQ(canvas->calls, Calls{"align 2"});
}

TEST_F(Renderer, SlideWithoutUsableSizeDrawsNothingAndAnswersACode) {
  slide.shapes.push_back(Shape(kShapeTypeLine));
  slide.width = 0;
  EXPECT_EQ(renderer->Draw(), generalErrInvalidParameter);
  // Even "slide background" is missing, which shows that Draw checks the size before it asks the
  // slide for anything to draw.
  EXPECT_TRUE(canvas->calls.empty());
  slide.width = -5760;
  EXPECT_EQ(renderer->Draw(), generalErrInvalidParameter);
  slide.width = 5760;
  slide.size_result = lndmErrNotImplemented;
  EXPECT_EQ(renderer->Draw(), lndmErrNotImplemented);
  EXPECT_TRUE(canvas->calls.empty());
  slide.size_result = kOk;
  EXPECT_EQ(renderer->Draw(), kOk);
  // The scale is kept as a pair, pixels over master units, and not as a quotient: 640 / 5760 in
  // whole numbers would be 0.
  EXPECT_EQ(renderer->Scale()[0], 640);
  EXPECT_EQ(renderer->Scale()[1], 5760);
}

TEST_F(Renderer, MasterRoadByItsIdAndBackgroundFlag) {
  struct Case {
    const char* name;
    int32_t master_id;
    uint8_t follows;
    Calls expected;
  } cases[] = {
      {"no master", 0, 1, {"slide background", "slide draw 0"}},
      {"own id as master", 256, 1, {"slide background", "slide draw 0"}},
      {"own background: master only prepared", 2147483000, 0,
       {"master draw 1", "slide background", "slide draw 0"}},
      // The master, drawn as a slide of its own, asks for its background once more: it has
      // none here, so nothing was drawn yet.
      {"master background", 2147483000, 1,
       {"master background", "master background", "master draw 0", "slide draw 0"}},
  };
  // Taken before the first case, so a reference left behind by any one of the drawings shows up in
  // the check after it.
  const uint32_t references = master.ref_count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slide.master_id = c.master_id;
    slide.follows = c.follows;
    canvas->calls.clear();
    EXPECT_EQ(renderer->Draw(), kOk);
    EXPECT_EQ(canvas->calls, c.expected);
    EXPECT_EQ(master.ref_count, references);
  }
  slide.master_id = 77;  // a master the model does not have
  EXPECT_EQ(renderer->Draw(), lndmErrSlideNotFound);
}

TEST_F(Renderer, BackgroundOfTheMasterIsNotDrawnAgainByTheSlide) {
  master.has_background = true;
  master.background = Shape(kShapeTypeRectangle);
  // Without the anchor bit the background has no place of its own, and the renderer fills the
  // canvas: 5760 by 4320 units become 640 by 480 pixels.
  master.background.presence = kShapeHasAtom | kShapeHasPropertyTable;
  master.background.shape_flags = kShapeFlagBackground;
  master.background.shape_id = 3000;
  Set(&master.background, kSlotFillColor, 0x0000FF);
  Set(&master.background, kSlotFillStyleBooleans, 0x100010, 0xFFFF0000u);
  slide.has_background = true;
  slide.background = master.background;
  // A different id from the master's, so BackgroundShapeId below tells which of the two was drawn.
  slide.background.shape_id = 4000;
  slide.master_id = master.id;
  slide.follows = 1;
  master.follows = 0;
  EXPECT_EQ(renderer->Draw(), kOk);
  // The master's background fills the whole slide.
  EXPECT_EQ(canvas->calls, (Calls{"master background", "fore ff0000", "fill 0,0,640,480",
                                  "master draw 0", "slide draw 0"}));
  EXPECT_EQ(renderer->BackgroundShapeId(), 3000);
}

TEST_F(Renderer, ShapeKindsDispatch) {
  DShapeRecord filled = Shape(kShapeTypeRectangle);
  FillAndOutline(&filled);
  DShapeRecord ellipse = filled;
  ellipse.shape_type = 3;
  DShapeRecord ole = Shape(kShapeTypePictureFrame);
  ole.presence |= kShapeHasExternalObject;
  DShapeRecord ole_with_pib = ole;
  Set(&ole_with_pib, kSlotPib, 2);
  DShapeRecord zero_wide = filled;
  zero_wide.anchor = {100, 200, 200, 599};  // left equals right + 1 - 1: one unit wide
  // Left is 200 as well, so the inclusive width is one unit. One ninth of a pixel would round down
  // to 0 and the shape would vanish; the expected width is 1.
  zero_wide.anchor.right = 200;
  struct Case {
    const char* name;
    DShapeRecord shape;
    Calls expected;
  } cases[] = {
      {"default rectangle: neither filled nor outlined", Shape(kShapeTypeRectangle), {}},
      {"filled and outlined rectangle", filled,
       {"fore ffffff", "fill 22,11,100,55", "frame 22,11,100,55"}},
      {"ellipse is invisible", ellipse, {}},
      {"type 0 is invisible", Shape(kShapeTypeNone), {}},
      {"default line is drawn", Shape(kShapeTypeLine), {"fore 101010", "line 22,11,122,66"}},
      {"object without picture", ole, {}},
      {"object with pib", ole_with_pib, {"graphic 4 22,11,100,55 mode 0"}},
      {"one unit wide is one pixel wide", zero_wide,
       {"fore ffffff", "fill 22,11,1,55", "frame 22,11,1,55"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DrawOne(c.shape), c.expected);
  }
}

TEST_F(Renderer, FillWithoutUseBitsIsNotDrawn) {
  DShapeRecord shape = Shape(kShapeTypeTextBox);
  Set(&shape, kSlotFillColor, 0x00FF00);
  Set(&shape, kSlotFillStyleBooleans, 0x10, 0xFFFF0000u);  // value bit, no use bit
  Set(&shape, kSlotLineStyleBooleans, 0x8, 0xFFFF0000u);
  EXPECT_EQ(DrawOne(shape), Calls{});
}

// A value with 0x10 in its top byte is computed: the low byte names the source colour, the next
// byte the operation, and the third its amount. For 0x108001F0 the source F0 is the shape's fill
// 800000, operation 1 darkens, and 0x80 is about a half, so red goes from 0x80 to 0x40. The flag
// bits work per channel: 0x20 turns 80,00,00 into 7f,ff,ff and 0x40 into 00,80,80.
TEST_F(Renderer, ColourResolution) {
  DShapeRecord shape = Shape(kShapeTypeRectangle);
  Set(&shape, kSlotFillColor, 0x000080);
  Set(&shape, kSlotLineColor, 0x00C000);
  struct Case {
    const char* name;
    const DShapeRecord* shape;
    uint32_t color;
    uint32_t property;
    std::string expected;
  } cases[] = {
      {"0 as fill colour is scheme colour 0", nullptr, 0, 0x181, "101010"},
      {"0 as fill back colour is black", nullptr, 0, 0x183, "000000"},
      {"scheme colour 3", nullptr, 0x08000003, 0x181, "434343"},
      {"plain colour", nullptr, 0x00336699, 0x1C0, "996633"},
      {"fill colour of the shape", &shape, 0x100000F0, 0x1C0, "800000"},
      {"line colour of the shape", &shape, 0x100000F2, 0x181, "00c000"},
      {"default shadow colour", &shape, 0x100000F3, 0x181, "808080"},
      {"system index below 0xF0 is black", &shape, 0x10000010, 0x181, "000000"},
      {"darken by half", &shape, 0x108001F0, 0x181, "400000"},
      {"lighten by half", &shape, 0x108002F0, 0x181, "be7e7e"},
      {"grey", &shape, 0x100080F0, 0x181, "262626"},
      {"invert", &shape, 0x100020F0, 0x181, "7fffff"},
      {"toggle the top bit", &shape, 0x100040F0, 0x181, "008080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag starts at 9 so that the check for 0 below proves it was written.
    uint8_t flag = 9, r = 0, g = 0, b = 0;
    ASSERT_EQ(renderer->ResolveColor(c.shape, c.color, c.property, &flag, &r, &g, &b), kOk);
    EXPECT_EQ(RecordingCanvas::Rgb(QColor{0, r, g, b}), c.expected);
    EXPECT_EQ(flag, 0);
  }
}

TEST_F(Renderer, GroupMapping) {
  DShapeRecord group = Shape(kShapeTypeNone, {1000, 1000, 2000, 1500});  // 1000 x 500
  group.shape_flags = kShapeFlagGroup;
  group.presence |= kShapeHasGroupRect;
  // The children's space is 500 by 250 and the group covers 1000 by 500, a factor of 2. A child's
  // left of 100 becomes 1000 + 100 * 2 = 1200 and its bottom of 150 becomes 1000 + 150 * 2 = 1300.
  group.group = {0, 0, 500, 250};  // half size
  DShapeRecord child = Shape(kShapeTypeRectangle, {100, 100, 200, 150});
  renderer->MapChildAnchor(&group, &child);
  EXPECT_EQ(child.anchor.left, 1200);
  EXPECT_EQ(child.anchor.right, 1400);
  EXPECT_EQ(child.anchor.top, 1200);
  EXPECT_EQ(child.anchor.bottom, 1300);

  DShapeRecord flat = group;
  // A zero extent would be the divisor of the mapping, so the child keeps its anchor, in height as
  // well as in width.
  flat.group = {0, 0, 0, 250};  // 0 wide: no mapping
  DShapeRecord kept = Shape(kShapeTypeRectangle, {100, 100, 200, 150});
  renderer->MapChildAnchor(&flat, &kept);
  EXPECT_EQ(kept.anchor.left, 100);
  EXPECT_EQ(kept.anchor.bottom, 150);

  // A parent chain that loops back on itself is followed a bounded number of times.
  DShapeRecord looped = group;
  // Mapping a space onto itself leaves the child where it is, so the result is the same for
  // whatever number of steps the bound allows; without a bound the call wouldn't return.
  looped.group = {1000, 1000, 2000, 1500};  // same size and origin: no change per step
  looped.parent = &looped;
  DShapeRecord inner = Shape(kShapeTypeRectangle, {1100, 1100, 1200, 1150});
  renderer->MapChildAnchor(&looped, &inner);
  EXPECT_EQ(inner.anchor.left, 1100);
}

// Crop values are fractions of 0x10000, applied to the 100 by 50 picture the canvas reports.
// 0x4000 is a quarter, so 12 of 50 rows go and 38 stay; 0x8000 takes 50 of 100 columns. In the
// last case top and bottom add up to the whole height, giving top 0 and height 0, while 0x1000
// takes a sixteenth, 6 columns, and leaves 94.
TEST_F(Renderer, PictureCropping) {
  struct Case {
    const char* name;
    uint32_t top, bottom, left, right;
    bool crop;
    QRect expected;
  } cases[] = {
      {"no crop", 0, 0, 0, 0, false, {}},
      {"a quarter off the top, a half off the left", 0x4000, 0, 0x8000, 0, true, {50, 12, 50, 38}},
      {"top and bottom reach the whole", 0x8000, 0x8000, 0, 0x1000, true, {0, 0, 94, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DShapeRecord picture = Shape(kShapeTypePictureFrame);
    Set(&picture, kSlotPib, 1);
    // A crop of zero isn't set at all, so the first case also covers a shape that lacks these
    // properties.
    if (c.top) Set(&picture, kSlotCropFromTop, c.top);
    if (c.bottom) Set(&picture, kSlotCropFromBottom, c.bottom);
    if (c.left) Set(&picture, kSlotCropFromLeft, c.left);
    if (c.right) Set(&picture, kSlotCropFromRight, c.right);
    EXPECT_EQ(DrawOne(picture).size(), 1u);
    EXPECT_EQ(canvas->had_crop, c.crop);
    if (c.crop) {
      EXPECT_EQ(RecordingCanvas::Rect(canvas->last_crop), RecordingCanvas::Rect(c.expected));
    }
  }
  DShapeRecord missing = Shape(kShapeTypePictureFrame);
  Set(&missing, kSlotPib, 9);  // the model has no picture 8
  EXPECT_EQ(DrawOne(missing), Calls{});
}

TEST_F(Renderer, PatternFillTilesAndTakesTwoColours) {
  DShapeRecord shape = Shape(kShapeTypeRectangle);
  Set(&shape, kSlotFillType, 1);
  Set(&shape, kSlotFillBlip, 2);
  // The value bit stands here without its use bit, and the tiled fill is still expected, unlike
  // the solid fill in FillWithoutUseBitsIsNotDrawn.
  Set(&shape, kSlotFillStyleBooleans, 0x10, 0xFFFF0000u);
  Set(&shape, kSlotFillColor, 0x0000FF);
  Set(&shape, kSlotFillBackColor, 0x00FF00);
  canvas->graphic_bits = 2;
  // Both colours have to be on the canvas before the pattern is drawn with them. Mode 1 marks the
  // tiled drawing; a picture frame uses mode 0.
  EXPECT_EQ(DrawOne(shape), (Calls{"fore ff0000", "back 00ff00", "graphic 4 22,11,100,55 mode 1"}));
}

// The angle is a signed 16.16 number of degrees: 0xFFA60000 is -90, which the canvas gets as 270
// degrees in tenths, 2700. Angle 0 exchanges the two colours and focus 0 does so again, so both
// together leave them as they were.
TEST_F(Renderer, Gradients) {
  struct Case {
    const char* name;
    uint32_t fill_type;
    bool has_angle;
    uint32_t angle;
    int32_t focus;
    int32_t style;
    int32_t expected_angle;
    bool swapped;
  } cases[] = {
      {"angle 0 swaps", 7, true, 0, 100, kGradientLinear, 0, true},
      {"angle 0 and focus 0 swap twice", 7, true, 0, 0, kGradientLinear, 0, false},
      {"focus 50 is mirrored", 7, true, 0, 50, kGradientAxial, 0, false},
      {"90 degrees", 7, true, 0xFFA60000u, 100, kGradientLinear, 2700, false},
      {"from the centre", 6, false, 0, 100, kGradientRectangular, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DShapeRecord shape = Shape(kShapeTypeRectangle);
    Set(&shape, kSlotFillType, c.fill_type);
    Set(&shape, kSlotFillColor, 0x0000FF);
    Set(&shape, kSlotFillBackColor, 0x00FF00);
    if (c.has_angle) Set(&shape, kSlotFillAngle, c.angle);
    Set(&shape, kSlotFillFocus, static_cast<uint32_t>(c.focus));
    EXPECT_EQ(DrawOne(shape), Calls{"gradient"});
    const GradientRecord& g = canvas->last_gradient;
    EXPECT_EQ(g.size, 44);
    EXPECT_EQ(g.style, c.style);
    EXPECT_EQ(g.angle, c.expected_angle);
    // Unswapped, the second colour is the shape's fill colour, red; swapped, it is the back
    // colour, green.
    EXPECT_EQ(RecordingCanvas::Rgb(g.second), c.swapped ? "00ff00" : "ff0000");
    EXPECT_EQ(RecordingCanvas::Rect(QRect{g.x, g.y, g.width, g.height}), "22,11,100,55");
  }
}

TEST_F(Renderer, TableCellBorders) {
  DShapeRecord cell = Shape(kShapeTypeRectangle);
  cell.shape_flags = kShapeFlagTableCell;
  Set(&cell, kSlotCellLeftBorder, 12700, 0x0000FF);
  Set(&cell, kSlotCellRightBorder, 0, 0x00FF00);  // width 0: no border
  Set(&cell, kSlotCellBottomBorder, 127000, 0xFF0000);
  // Both borders get pen 3 although their widths differ tenfold. The bottom one runs along y 66,
  // which is the top 11 plus the height 55. The cell sets no fill or outline, so the borders are
  // the whole output.
  EXPECT_EQ(DrawOne(cell), (Calls{"fore ff0000", "pen 3", "line 22,11,22,66", "fore 0000ff",
                                  "pen 3", "line 22,66,122,66"}));
}

TEST_F(Renderer, ArrowHeads) {
  struct Case {
    const char* name;
    uint32_t start_style;
    uint32_t end_style;
    Calls expected;
  } cases[] = {
      {"style 0 draws no head", 0, 0, {"fore 101010", "line 22,11,122,66"}},
      {"triangle at the end", 0, 1, {"fore 101010", "line 22,11,122,66", "polygon 3"}},
      {"four points at both ends", 3, 4,
       {"fore 101010", "line 22,11,122,66", "polygon 4", "polygon 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DShapeRecord line = Shape(kShapeTypeLine);
    Set(&line, kSlotLineStartArrowhead, c.start_style);
    Set(&line, kSlotLineEndArrowhead, c.end_style);
    EXPECT_EQ(DrawOne(line), c.expected);
  }
  // Angles are whole degrees with y growing downwards, so a line falling to the right is positive.
  // A line without length has no direction and answers 0.
  EXPECT_EQ(DPowerPointSlideRendering::LineAngle(0, 0, 10, 10), 45);
  EXPECT_EQ(DPowerPointSlideRendering::LineAngle(0, 0, 10, -10), -45);
  EXPECT_EQ(DPowerPointSlideRendering::LineAngle(5, 5, 5, 5), 0);
  QPoint p{10, 0};
  // A quarter turn takes (10, 0) to (0, 10), downwards on the screen, so RotatePoint turns the
  // same way as LineAngle counts.
  DPowerPointSlideRendering::RotatePoint(QPoint{0, 0}, 90, &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 10);
}

TEST_F(Renderer, PlaceholderTextBeyondTheBlocksIsAnError) {
  DShapeRecord placeholder = Shape(kShapeTypeRectangle);
  placeholder.placeholder_type = 13;
  placeholder.placeholder_position = 3;  // the slide has 2 blocks
  EXPECT_EQ(renderer->DrawText(&slide, nullptr, &placeholder), generalErrInvalidParameter);
  // The last valid position, since positions count from 0 and the slide has two blocks.
  placeholder.placeholder_position = 1;
  EXPECT_EQ(renderer->DrawText(&slide, nullptr, &placeholder), kOk);
  placeholder.placeholder_type = 0;
  placeholder.placeholder_position = 9;
  EXPECT_EQ(renderer->DrawText(&slide, nullptr, &placeholder), kOk);  // not a placeholder
}

// A BMP file of 4 x 2 pixels, its left half red and its right half blue.
std::string HalfRedHalfBlueBmp() {
  std::string rows;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Pixels are stored blue, green, red. The explicit length of 3 is needed because the zero
      // bytes would otherwise end the string. A row is 4 * 3 = 12 bytes, already a multiple of
      // four, so it needs no padding, and both rows are alike, so their order doesn't matter.
      rows += x < 2 ? std::string("\x00\x00\xFF", 3) : std::string("\xFF\x00\x00", 3);
    }
  }
  auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                       static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  };
  auto le16 = [](uint16_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  std::string info = le32(40) + le32(4) + le32(2) + le16(1) + le16(24) + le32(0) +
                     le32(static_cast<uint32_t>(rows.size())) + le32(2835) + le32(2835) +
                     le32(0) + le32(0);
  // The 14-byte file header and the 40-byte info header put the pixels at offset 54; with 24 bytes
  // of pixels the file size is 78.
  return "BM" + le32(static_cast<uint32_t>(14 + info.size() + rows.size())) + le32(0) +
         le32(14 + 40) + info + rows;
}

TEST_F(Renderer, PicturesDrawThroughTheCanvas) {
  canvas->decode_pictures = true;
  model.picture = HalfRedHalfBlueBmp();
  model.picture_kind = static_cast<uint16_t>(kGraphicKindBmpFile);
  DShapeRecord picture = Shape(kShapeTypePictureFrame);  // 22,11 100 x 55 pixels
  Set(&picture, kSlotPib, 1);
  // The scale is passed in here, so no Draw has to come first.
  EXPECT_EQ(renderer->DrawPicture(&picture, 640, 5760), kOk);
  // The scaling blends the two halves where they meet; the outer parts keep their colours.
  EXPECT_EQ(canvastest::Grid(canvas, QRect{20, 38, 12, 1}), "WWRRRRRRRRRR\n");
  // The picture covers x 22 up to but not including 122. The first strip starts at 20 and shows
  // two white pixels before the red; this one starts at 110 and shows twelve blue pixels before
  // the white.
  EXPECT_EQ(canvastest::Grid(canvas, QRect{110, 38, 14, 1}), "BBBBBBBBBBBBWW\n");
}

TEST_F(Renderer, FontsFallBackToTheDefaultFont) {
  // The fixture attaches without a font source, and real fonts are needed here, so the renderer is
  // attached again with one.
  ASSERT_EQ(renderer->Attach(fonts_, nullptr, nullptr, &model, &slide), kOk);
  struct Case {
    const char* name;
    uint32_t index;
    bool default_font;
  } cases[] = {{"named face", 0, false}, {"no face name", 1, true}, {"no such entry", 7, true}};
  IQrnFont* default_font = nullptr;
  uint8_t fell_back = 0;
  // Font 1 has no face name, so this answers the default font; the cases then compare pointers,
  // which requires the fallback to hand out the same object each time.
  ASSERT_EQ(renderer->GetFont(1, &default_font, &fell_back), kOk);
  ASSERT_NE(default_font, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IQrnFont* font = nullptr;
    ASSERT_EQ(renderer->GetFont(c.index, &font, &fell_back), kOk);
    ASSERT_NE(font, nullptr);
    if (c.default_font) {
      EXPECT_EQ(font, default_font);
      EXPECT_EQ(fell_back, 1);
    }
    // GetFont gives the caller a reference, so each font is released, even when it is the same
    // default font again.
    font->Release();
  }
  default_font->Release();
  EXPECT_EQ(renderer->GetFont(0, nullptr, &fell_back), generalErrInvalidParameter);
}

TEST_F(Renderer, MastersNamingEachOtherAreFollowedABoundedNumberOfSteps) {
  FakeSlide other;
  other.name = "other";
  other.id = 2147483001;
  other.log = &canvas->calls;
  model.title_master = &other;
  // The two masters name each other and both follow their master's background, so neither the
  // search for a master nor that for a background comes to an end by itself.
  master.master_id = other.id;
  master.follows = 1;
  other.master_id = master.id;
  other.follows = 1;
  slide.master_id = master.id;
  slide.follows = 1;
  EXPECT_EQ(renderer->Draw(), kOk);
  EXPECT_EQ(std::count(canvas->calls.begin(), canvas->calls.end(), "slide draw 0"), 1);
  // The bound is loose on purpose of the check: it has to show that the walk ends, not how many
  // steps it takes.
  EXPECT_LE(canvas->calls.size(), 12u);
  // The second master is a local and goes at the end of this test, while the model lives on into
  // TearDown, so the pointer is cleared first.
  model.title_master = nullptr;
}

}  // namespace
}  // namespace slides
