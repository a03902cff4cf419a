// A scene of every kind of canvas drawing (pen styles, rectangles and hatches, polygons,
// ellipses, arcs, pies, chords, Bezier curves, spaced text, clipping, scales 1/2 and 3/2)
// drawn into a bitmap canvas and compared pixel for pixel with a reference picture.
#include <cmath>
#include <deque>

#include "common/VString.h"
#include "platformlib/tests/CanvasTesting.h"

namespace {

using canvastest::CanvasTest;
using canvastest::Rgb;

// The helpers paint the scene in bands down one 240 x 320 bitmap canvas, and DrawScene runs them
// in their fixed order. Pen, fill, colours, font and clip stay on the canvas from one helper to
// the next, so moving a helper or dropping a reset can change what a later one draws. Both tests
// start from DrawScene and differ only in the picture they compare with; a change to any
// coordinate here therefore affects both references.
class CanvasSceneTest : public CanvasTest {
 protected:
  // The colour goes in as the canvas's fore colour, which text and fills are also given here, so a
  // later SetForeColor replaces the colour set by this call.
  void Pen(int16_t style, int32_t width, QColor color) {
    canvas_->SetPenStyle(&style, width, 1);
    canvas_->SetForeColor(&color);
  }
  // Sets no colour: callers choose the fore colour through Pen or SetForeColor, and the back
  // colour separately, before they fill.
  void Fill(int16_t style, int16_t pattern) { canvas_->SetFillStyle(&style, &pattern); }

  void DrawLines() {
    const QColor colors[] = {Rgb(0, 0, 0), Rgb(200, 0, 0), Rgb(0, 120, 0),
                             Rgb(0, 0, 200), Rgb(120, 0, 120), Rgb(0, 0, 0)};
    for (int16_t style = 0; style <= 5; ++style) {
      Pen(style, 1, colors[style]);
      // Rows are 5 apart and the zigzag dips by 4, so style 0 spans y 4 to 8 and style 1 begins at
      // 9: neighbouring rows never share a pixel row at this pen width.
      int32_t y = 4 + style * 5;
      EXPECT_EQ(canvas_->DrawLine(4, y, 100, y), 0u);
      QPoint zigzag[] = {{110, y}, {130, y + 4}, {150, y}, {170, y + 4}, {230, y + 2}};
      EXPECT_EQ(canvas_->DrawPolyline(5, zigzag), 0u);
    }
    Pen(1, 3, Rgb(0, 0, 0));
    EXPECT_EQ(canvas_->DrawLine(4, 36, 100, 42), 0u);
    Pen(1, 1, Rgb(200, 0, 0));
    EXPECT_EQ(canvas_->DrawLine(230, 36, 110, 42), 0u);  // drawn right to left
  }

  void DrawRects() {
    Pen(1, 1, Rgb(200, 0, 0));
    Fill(1, 0);
    EXPECT_EQ(canvas_->FillRect(new_rect(4, 48, 20, 20), 0), 0u);
    // This back colour stays in force until DrawPolygonsAndEllipses sets white for its patterned
    // ellipse.
    QColor back = Rgb(255, 255, 0);
    canvas_->SetBackColor(&back);
    // Squares of 20 at a step of 22 leave a gap of 2; pattern 6 starts at x 160 and ends before
    // the frame at 184. The independent comparison repeats these positions for its exact areas, so
    // the two must be changed together.
    for (int16_t pattern = 0; pattern <= 6; ++pattern) {
      Pen(1, 1, Rgb(0, 0, 200));
      Fill(2, pattern);
      EXPECT_EQ(canvas_->FillRect(new_rect(28 + pattern * 22, 48, 20, 20), 0), 0u);
    }
    Pen(2, 1, Rgb(0, 0, 0));
    EXPECT_EQ(canvas_->FrameRect(new_rect(184, 48, 24, 20), 0), 0u);
    Pen(1, 2, Rgb(0, 120, 0));
    EXPECT_EQ(canvas_->FrameRect(new_rect(212, 48, 24, 20), 0), 0u);
    Pen(1, 1, Rgb(0, 0, 0));
    EXPECT_EQ(canvas_->FrameRect(new_rect(4, 72, 0, 10), 0), 0u);  // one pixel wide
  }

  void DrawPolygonsAndEllipses() {
    // The points visit every second tip of the star, so the outline crosses itself.
    QPoint star[] = {{30, 86}, {38, 112}, {12, 96}, {48, 96}, {22, 112}};
    Pen(1, 1, Rgb(0, 0, 200));
    EXPECT_EQ(canvas_->FramePolygon(5, star), 0u);
    QPoint triangle[] = {{60, 112}, {80, 86}, {100, 112}};
    Pen(1, 1, Rgb(0, 0, 0));
    Fill(1, 0);
    QColor green = Rgb(0, 160, 0);
    // Replaces the black that Pen has just set, so the triangle is filled in green.
    canvas_->SetForeColor(&green);
    EXPECT_EQ(canvas_->FillPolygon(3, triangle), 0u);
    Pen(1, 1, Rgb(200, 0, 0));
    EXPECT_EQ(canvas_->FrameEllipse(new_rect(110, 86, 40, 26)), 0u);
    Pen(3, 1, Rgb(0, 0, 200));
    EXPECT_EQ(canvas_->FrameEllipse(new_rect(154, 86, 26, 26)), 0u);
    Pen(1, 1, Rgb(120, 0, 120));
    Fill(2, 5);
    QColor back = Rgb(255, 255, 255);
    canvas_->SetBackColor(&back);
    EXPECT_EQ(canvas_->FillEllipse(new_rect(186, 86, 48, 26)), 0u);
  }

  // Eight boxes of 26 at a step of 29 fill the row from x 4 to 233. The first three shapes take
  // their ends as angles in radians, the other five as two points.
  void DrawCurves() {
    const double pi = M_PI;
    Pen(1, 1, Rgb(0, 0, 0));
    Fill(1, 0);
    int32_t y = 120;
    EXPECT_EQ(canvas_->DrawArc(new_rect(4, y, 26, 26), 0, pi / 2), 0u);
    EXPECT_EQ(canvas_->FramePie(new_rect(33, y, 26, 26), pi / 4, 3 * pi / 2), 0u);
    Pen(1, 1, Rgb(200, 0, 0));
    EXPECT_EQ(canvas_->FillPie(new_rect(62, y, 26, 26), 0, pi), 0u);
    Pen(1, 1, Rgb(0, 0, 200));
    // The end points need not lie on the ellipse: this box ends at x 117, while a is at 130, and b
    // is the box's lower left corner.
    QPoint a = {130, y}, b = {91, y + 26};
    EXPECT_EQ(canvas_->DrawArcToPoints(new_rect(91, y, 26, 26), &a, &b), 0u);
    a = {146, y + 26};
    b = {159, y};
    EXPECT_EQ(canvas_->FramePieToPoints(new_rect(120, y, 26, 26), &a, &b), 0u);
    Pen(1, 1, Rgb(0, 120, 0));
    a = {149, y + 13};
    b = {162, y};
    EXPECT_EQ(canvas_->FillPieToPoints(new_rect(149, y, 26, 26), &a, &b), 0u);
    Pen(1, 1, Rgb(120, 0, 120));
    a = {178, y};
    b = {204, y + 26};
    EXPECT_EQ(canvas_->FrameChordToPoints(new_rect(178, y, 26, 26), &a, &b), 0u);
    Pen(1, 1, Rgb(200, 120, 0));
    a = {207, y + 26};
    b = {207, y};
    EXPECT_EQ(canvas_->FillChordToPoints(new_rect(207, y, 26, 26), &a, &b), 0u);
    Pen(1, 1, Rgb(0, 0, 0));
    QPoint s[] = {{4, 180}, {40, 150}, {80, 200}, {116, 160}};
    EXPECT_EQ(canvas_->DrawBezier(s), 0u);
    Pen(2, 1, Rgb(0, 0, 200));
    // The two inner control points are exchanged left to right (240 before 120), which makes the
    // curve cross itself.
    QPoint loop[] = {{124, 190}, {240, 140}, {120, 140}, {236, 190}};
    EXPECT_EQ(canvas_->DrawBezier(loop), 0u);
  }

  void DrawText() {
    VString face;
    face.SetWideZ(u"Arial", kVStringUtf16LE);
    DFontSpec spec = {&face, 1, kFontFamilySansSerif, 12, 0, 0, 1.0f};
    uint8_t exact = 0;
    EXPECT_EQ(canvas_->SetFontPoints(&spec, &exact), 0u);
    VString text;
    text.SetWideZ(u"Canvas a b c", kVStringUtf16LE);
    QColor ink = Rgb(0, 0, 120);
    canvas_->SetForeColor(&ink);
    QPoint at = {4, 222};
    // The count is the full length of the string, 12 characters here; a changed text needs its
    // count changed with it, as in the runs below.
    EXPECT_EQ(canvas_->DrawTextRun(&text, 0, 12, &at), 0u);
    canvas_->SetCharSpacing(1.5f);
    canvas_->SetWordSpacing(6.0f);
    at = {120, 222};
    EXPECT_EQ(canvas_->DrawTextRun(&text, 0, 12, &at), 0u);
    // Spacing stays on the canvas, so without these resets the later runs, including those of
    // DrawScaled, would be spread out too.
    canvas_->SetCharSpacing(0.0f);
    canvas_->SetWordSpacing(0.0f);
    spec.bold = 1;
    spec.size = 10;
    EXPECT_EQ(canvas_->SetFontPoints(&spec, &exact), 0u);
    canvas_->SetSmoothText(0);
    canvas_->SetTextAlign(kCanvasAlignTopLeft);
    QColor red = Rgb(200, 0, 0);
    canvas_->SetForeColor(&red);
    text.SetWideZ(u"Plain, top-left", kVStringUtf16LE);
    at = {4, 228};
    EXPECT_EQ(canvas_->DrawTextRun(&text, 0, 15, &at), 0u);
    canvas_->SetSmoothText(1);
    spec.bold = 0;
    spec.italic = 1;
    // The spec holds a pointer to face, so this changes the family that the next SetFontPoints
    // call receives.
    face.SetWideZ(u"Times New Roman", kVStringUtf16LE);
    EXPECT_EQ(canvas_->SetFontPoints(&spec, &exact), 0u);
    text.SetWideZ(u"Smooth, italic", kVStringUtf16LE);
    at = {120, 228};
    EXPECT_EQ(canvas_->DrawTextRun(&text, 0, 14, &at), 0u);
    // DrawScaled places its text by the baseline and does not set the alignment itself.
    canvas_->SetTextAlign(kCanvasAlignBaseline);
  }

  void DrawClipped() {
    // The clip covers x 4 to 64 and y 250 to 274. The ellipse, from -10 to 90 and from 240 to 290,
    // passes it on all four sides, so each edge has something to cut.
    QRect clip = {4, 250, 60, 24};
    canvas_->SetClipRect(&clip);
    Pen(1, 1, Rgb(0, 0, 0));
    Fill(1, 0);
    QColor red = Rgb(200, 0, 0);
    canvas_->SetForeColor(&red);
    EXPECT_EQ(canvas_->FillEllipse(new_rect(-10, 240, 100, 50)), 0u);
    Pen(1, 1, Rgb(0, 0, 200));
    EXPECT_EQ(canvas_->DrawLine(0, 245, 100, 280), 0u);
    // Opens the clip to the whole canvas again; the scaled drawings that follow lie outside the
    // small rectangle and would otherwise be lost.
    QRect bounds{};
    canvas_->GetBounds(&bounds);
    canvas_->SetClipRect(&bounds);
  }

  // The same small drawing at a scale: a framed rectangle, a filled ellipse, a line, text.
  void DrawScaled(int32_t numerator, int32_t denominator, int32_t x, int32_t y) {
    // Paired with the RestoreState at the end, so the scale, font and colours of one scaled
    // drawing are not left for the next.
    canvas_->SaveState();
    canvas_->SetScale(numerator, denominator);
    VString face;
    face.SetWideZ(u"Arial", kVStringUtf16LE);
    DFontSpec spec = {&face, 1, kFontFamilySansSerif, 10, 0, 0, 1.0f};
    uint8_t exact = 0;
    EXPECT_EQ(canvas_->SetFontPoints(&spec, &exact), 0u);
    Pen(1, 1, Rgb(0, 0, 0));
    EXPECT_EQ(canvas_->FrameRect(new_rect(x, y, 40, 30), 0), 0u);
    Pen(1, 1, Rgb(0, 120, 0));
    Fill(1, 0);
    EXPECT_EQ(canvas_->FillEllipse(new_rect(x + 4, y + 4, 16, 16)), 0u);
    Pen(1, 1, Rgb(200, 0, 0));
    EXPECT_EQ(canvas_->DrawLine(x, y + 30, x + 40, y), 0u);
    VString text;
    text.SetWideZ(u"Ab", kVStringUtf16LE);
    QColor ink = Rgb(0, 0, 0);
    canvas_->SetForeColor(&ink);
    QPoint at = {x + 22, y + 26};
    EXPECT_EQ(canvas_->DrawTextRun(&text, 0, 2, &at), 0u);
    EXPECT_EQ(canvas_->RestoreState(), 0u);
  }

  // Gives a pointer that can be passed straight to a drawing call. A deque keeps its elements in
  // place when more are pushed at the end, so earlier pointers stay valid until the fixture is
  // destroyed; a vector could move them.
  const QRect* new_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    rects_.push_back(QRect{x, y, w, h});
    return &rects_.back();
  }

  void DrawScene() {
    // The fixture's canvas list owns the canvas and releases it in TearDown, so canvas_ must not
    // be released here.
    canvas_ = NewBitmap(240, 320);
    DrawLines();
    DrawRects();
    DrawPolygonsAndEllipses();
    DrawCurves();
    DrawText();
    DrawClipped();
    DrawScaled(1, 2, 180, 540);  // at (90, 270), half size
    DrawScaled(3, 2, 100, 170);  // at (150, 255), one and a half times
    DrawScaled(1, 1, 20, 282);
  }

  ICanvas* canvas_ = nullptr;
  std::deque<QRect> rects_;
};

// The canvas's own earlier output, pixel for pixel: any change to what it draws shows.
TEST_F(CanvasSceneTest, EveryKindOfDrawingMatchesTheReferencePicture) {
  DrawScene();
  canvastest::ExpectCanvasMatchesPng(canvas_, "canvas_scene.png");
}

// The same scene drawn by ImageMagick from its description (tools/make_canvas_scene_reference.py,
// which says what it leaves out: text and dashed pens): every shape where the description puts
// it, of its colour, its pattern and its size, an edge at most one pixel apart.
TEST_F(CanvasSceneTest, EveryKindOfDrawingAgreesWithAnIndependentDrawing) {
  DrawScene();
  // The pattern rectangles inside their edges: every pixel is fixed by the 4 x 4 patterns.
  std::vector<QRect> patterns;
  // Each area is the 20 x 20 square drawn by DrawRects less one pixel on every side: pattern 0 is
  // drawn at (28, 48) and compared from (29, 49) over 18 x 18.
  for (int32_t pattern = 0; pattern <= 6; ++pattern) patterns.push_back({29 + pattern * 22, 49, 18, 18});
  canvastest::NearComparison found = canvastest::CompareWithIndependentDrawing(
      canvas_, "canvas_scene_reference.png", "canvas_scene_mask.png", 1, patterns);
  // Both sides drew most of the scene: the comparison compared something.
  EXPECT_GT(found.canvas_ink, 6000u);
  // A mask that was black all over would skip every pixel and leave both unmatched counts at 0;
  // the ink thresholds make such a run fail.
  EXPECT_GT(found.reference_ink, 6000u);
  // Both directions are needed: this one finds shapes that only the canvas has, the next one
  // shapes that it lacks.
  EXPECT_EQ(found.canvas_unmatched, 0u) << found.first_unmatched;
  EXPECT_EQ(found.reference_unmatched, 0u) << found.first_unmatched;
  // Areas are cut at the picture's edges before they are counted, so the full 2268 pixels show
  // that none of the seven was cut.
  EXPECT_EQ(found.exact_compared, 7u * 18 * 18);
  EXPECT_EQ(found.exact_differing, 0u) << found.first_unmatched;
}



}  // namespace
