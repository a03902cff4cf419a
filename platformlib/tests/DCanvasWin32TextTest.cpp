// Canvas text: runs laid out with character and word spacing, fitting and measuring, the
// smooth and the plain path, and the font request the canvas keeps.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "platformlib/FontErrors.h"
#include "platformlib/tests/CanvasTesting.h"

namespace {

using canvastest::CanvasRgb;
using canvastest::CanvasTest;
using platformlib::DCanvasWin32;

class DCanvasWin32TextTest : public CanvasTest {
 protected:
  DCanvasWin32* TextCanvas(int32_t numerator = 1, int32_t denominator = 1) {
    DCanvasWin32* canvas = NewBitmap(120, 40);
    canvas->SetScale(numerator, denominator);
    VString face;
    face.SetWideZ(u"Arial", kVStringUtf16LE);
    DFontSpec spec = {&face, 1, kFontFamilySansSerif, 12, 0, 0, 1.0f};
    uint8_t exact = 0;
    EXPECT_EQ(canvas->SetFontPoints(&spec, &exact), 0u);
    return canvas;
  }
  // A UTF-16 text of its own for each call site.
  static VString* Text(const char16_t* text) {
    auto* v = new VString();
    v->SetWideZ(text, kVStringUtf16LE);
    texts_.emplace_back(v);
    return v;
  }
  static inline std::vector<std::unique_ptr<VString>> texts_;
  void TearDown() override {
    texts_.clear();
    CanvasTest::TearDown();
  }
  // Two bitmaps with Arial at the size, the second drawing text through the system.
  std::pair<DCanvasWin32*, DCanvasWin32*> SmoothAndPlain(int32_t width, int32_t height,
                                                         uint32_t points) {
    DCanvasWin32* smooth = NewBitmap(width, height);
    DCanvasWin32* plain = NewBitmap(width, height);
    plain->SetSmoothText(0);
    VString& face = *Text(u"Arial");
    DFontSpec spec = {&face, 1, kFontFamilySansSerif, points, 0, 0, 1.0f};
    uint8_t exact = 0;
    EXPECT_EQ(smooth->SetFontPoints(&spec, &exact), 0u);
    EXPECT_EQ(plain->SetFontPoints(&spec, &exact), 0u);
    return {smooth, plain};
  }
  static int32_t Advance(ICanvas* canvas, WCHAR c) {
    int32_t w = 0;
    EXPECT_EQ(canvas->MeasureChar(c, &w), 0u);
    return w;
  }
};

TEST_F(DCanvasWin32TextTest, RunsAddCharacterAndWordSpacingAndRoundUp) {
  for (int32_t scale : {1, 2}) {
    DCanvasWin32* run = TextCanvas(scale, 1);
    run->SetCharSpacing(1.5f);
    run->SetWordSpacing(2.0f);
    VString& text = *Text(u"a b");
    QPoint at = {5, 15};
    ASSERT_EQ(run->DrawTextRun(&text, 0, 3, &at), 0u);

    // The same characters one by one, where the layout rule puts them (device pixels).
    DCanvasWin32* single = TextCanvas(scale, 1);
    float x = 5.0f * scale;
    float cs = 1.5f * scale, ws = 2.0f * scale;
    int32_t wa = Advance(single, u'a');
    int32_t wspace = Advance(single, u' ');
    QPoint p = {static_cast<int32_t>(x), 15 * scale};
    single->DrawCharAt(u'a', &p);
    p.x = static_cast<int32_t>(std::ceil(x + wa + cs));
    single->DrawCharAt(u' ', &p);
    p.x = static_cast<int32_t>(std::ceil(x + wa + cs + wspace + cs + ws));
    single->DrawCharAt(u'b', &p);
    EXPECT_EQ(CanvasRgb(run), CanvasRgb(single)) << "scale " << scale;

    int32_t width = 0;
    ASSERT_EQ(run->MeasureTextRun(&text, 0, 3, &width), 0u);
    int32_t wb = Advance(run, u'b');
    EXPECT_EQ(width, static_cast<int32_t>(std::ceil(wa + cs + wspace + cs + ws + wb + cs)));
  }
}

TEST_F(DCanvasWin32TextTest, FitCountsCharactersStrictlyBelowTheWidth) {
  DCanvasWin32* canvas = TextCanvas();
  VString& text = *Text(u"Wide");
  uint32_t count = 99;
  EXPECT_EQ(canvas->FitTextRun(&text, 0, 0, &count), 0u);
  EXPECT_EQ(count, 0u);
  int32_t two = Advance(canvas, u'W') + Advance(canvas, u'i');
  ASSERT_EQ(canvas->FitTextRun(&text, 0, two, &count), 0u);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(canvas->FitTextRun(&text, 0, two + 1, &count), 0u);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(canvas->FitTextRun(&text, 2, 1000, &count), 0u);
  EXPECT_EQ(count, 2u);  // from the start index to the end of the text
}

TEST_F(DCanvasWin32TextTest, CentreAndBottomAlignmentDrawThroughTheSystem) {
  for (int32_t align : {kCanvasAlignCentre, kCanvasAlignBottom}) {
    DCanvasWin32* smooth = TextCanvas();
    DCanvasWin32* plain = TextCanvas();
    plain->SetSmoothText(0);
    VString& text = *Text(u"Ag");
    QPoint at = {60, 30};
    for (DCanvasWin32* canvas : {smooth, plain}) {
      canvas->SetTextAlign(align);
      ASSERT_EQ(canvas->DrawTextRun(&text, 0, 2, &at), 0u);
    }
    EXPECT_EQ(CanvasRgb(smooth), CanvasRgb(plain)) << align;
  }
}

TEST_F(DCanvasWin32TextTest, SmoothTextBlendsIntoBitmapsOnly) {
  DCanvasWin32* smooth = TextCanvas();
  DCanvasWin32* plain = TextCanvas();
  plain->SetSmoothText(0);
  QPoint at = {10, 25};
  smooth->DrawCharAt(u'S', &at);
  plain->DrawCharAt(u'S', &at);
  std::vector<uint8_t> a = CanvasRgb(smooth), b = CanvasRgb(plain);
  EXPECT_NE(std::count(a.begin(), a.end(), 0), 0);  // ink
  EXPECT_NE(std::count(b.begin(), b.end(), 0), 0);

  DCanvasWin32* window = NewCanvas(kCanvasWindow, QRect{0, 0, 100, 40});
  VString& face = *Text(u"Arial");
  DFontSpec spec = {&face, 1, kFontFamilySansSerif, 12, 0, 0, 1.0f};
  uint8_t exact = 0;
  ASSERT_EQ(window->SetFontPoints(&spec, &exact), 0u);
  int32_t advance = 0, plain_width = 0;
  ASSERT_EQ(window->DrawChar(u'S', &at, &advance), 0u);
  ASSERT_EQ(window->MeasureCharPlain(u'S', &plain_width), 0u);
  EXPECT_GT(advance, 0);
  EXPECT_EQ(advance, Advance(smooth, u'S'));
}

// The columns of the canvas that hold ink (any pixel not white), first and last; -1 for none.
std::pair<int32_t, int32_t> InkColumns(ICanvas* canvas, int32_t width) {
  std::vector<uint8_t> rgb = CanvasRgb(canvas);
  int32_t first = -1, last = -1;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    if (rgb[i] == 255 && rgb[i + 1] == 255 && rgb[i + 2] == 255) continue;
    const int32_t x = static_cast<int32_t>((i / 3) % static_cast<size_t>(width));
    if (first < 0 || x < first) first = x;
    last = std::max(last, x);
  }
  return {first, last};
}

// The glyph canvas starts narrow and widens as glyphs need: a wide glyph rendered after a narrow
// one keeps all the ink of the system's own drawing of it.
TEST_F(DCanvasWin32TextTest, AWideGlyphAfterANarrowOneKeepsAllItsInk) {
  constexpr int32_t kWidth = 400;
  auto [smooth, plain] = SmoothAndPlain(kWidth, 160, 72);
  int32_t advance = 0;
  QPoint at = {20, 130};
  ASSERT_EQ(smooth->DrawChar(u'i', &at, &advance), 0u);  // the first glyph: a narrow one
  const auto narrow_ink = InkColumns(smooth, kWidth);
  ASSERT_GE(narrow_ink.first, 0);
  EXPECT_LT(narrow_ink.second - narrow_ink.first, 32);
  QRect all = {0, 0, kWidth, 160};
  ASSERT_EQ(smooth->FillWhite(all), 0u);
  ASSERT_EQ(smooth->DrawChar(u'W', &at, &advance), 0u);
  ASSERT_EQ(plain->DrawChar(u'W', &at, &advance), 0u);
  const auto smooth_ink = InkColumns(smooth, kWidth);
  const auto plain_ink = InkColumns(plain, kWidth);
  EXPECT_GT(plain_ink.second - plain_ink.first, 64);  // wider than the first glyph canvas
  EXPECT_NEAR(smooth_ink.first, plain_ink.first, 1);
  EXPECT_NEAR(smooth_ink.second, plain_ink.second, 1);
}

TEST_F(DCanvasWin32TextTest, TextOfANarrowStringIsDrawnAsItsCharacters) {
  DCanvasWin32* wide = TextCanvas();
  DCanvasWin32* narrow = TextCanvas();
  VString& w = *Text(u"Caf\u00e9");
  VString n;
  n.SetNarrow("Caf\xe9", kVStringNotSet, kVStringWindows1252);
  QPoint at = {4, 25};
  ASSERT_EQ(wide->DrawTextRun(&w, 0, 4, &at), 0u);
  ASSERT_EQ(narrow->DrawTextRun(&n, 0, 4, &at), 0u);
  EXPECT_EQ(CanvasRgb(wide), CanvasRgb(narrow));
  // Characters past the end are not drawn, and not an error.
  EXPECT_EQ(narrow->DrawTextRun(&n, 2, 10, &at), 0u);
  EXPECT_EQ(narrow->DrawTextRun(&n, 7, 1, &at), 0u);
}

TEST_F(DCanvasWin32TextTest, FontSizesInPointsAndTwentieths) {
  struct Case {
    uint32_t twentieths;
    uint32_t points;
  } cases[] = {{209, 10}, {210, 11}, {240, 12}};
  for (const Case& c : cases) {
    DCanvasWin32* canvas = NewBitmap(4, 4);
    VString& face = *Text(u"Arial");
    DFontSpec spec = {&face, 1, kFontFamilySansSerif, c.twentieths, 0, 0, 1.0f};
    uint8_t exact = 0;
    ASSERT_EQ(canvas->SetFont(&spec, &exact), 0u);
    DFontSpec got = {nullptr, 0, 0, 0, 0, 0, 0};
    uint16_t ascent = 0, descent = 0, height = 0;
    uint8_t available = 0;
    ASSERT_EQ(canvas->GetFontPoints(&got, &ascent, &descent, &height, &available), 0u);
    EXPECT_EQ(got.size, c.points) << c.twentieths;
    EXPECT_EQ(available, 1);
    EXPECT_GT(ascent, 0);
    EXPECT_EQ(ascent + descent, height);
  }
  DCanvasWin32* unset = NewBitmap(4, 4);
  uint16_t ascent = 0;
  EXPECT_EQ(unset->GetFont(nullptr, &ascent, nullptr, nullptr, nullptr), fontErrInitError);
  uint8_t exact = 0;
  EXPECT_EQ(unset->SetFont(nullptr, &exact), generalErrInvalidParameter);
}

TEST_F(DCanvasWin32TextTest, ScaledFontsDrawLargerText) {
  DCanvasWin32* normal = TextCanvas(1, 1);
  DCanvasWin32* doubled = TextCanvas(2, 1);
  // The font is asked for at twice the size, so advances are about twice as wide.
  EXPECT_GT(Advance(doubled, u'M'), Advance(normal, u'M') * 3 / 2);
  EXPECT_LT(Advance(doubled, u'M'), Advance(normal, u'M') * 5 / 2);
}

}  // namespace

namespace {

// The font manager hands every canvas asking for a face the same font object.
TEST_F(DCanvasWin32TextTest, CanvasesSharingAFontObjectKeepTheirOwnSizes) {
  DCanvasWin32* small = TextCanvas(1, 1);
  int32_t alone = Advance(small, u'M');
  DCanvasWin32* plain_small = TextCanvas(1, 1);
  plain_small->SetSmoothText(0);
  int32_t plain_alone = 0;
  ASSERT_EQ(plain_small->MeasureCharPlain(u'M', &plain_alone), 0u);
  DCanvasWin32* large = TextCanvas(3, 1);  // the same face at three times the size
  EXPECT_GT(Advance(large, u'M'), 2 * alone);
  EXPECT_EQ(Advance(small, u'M'), alone);
  int32_t plain_after = 0;
  ASSERT_EQ(plain_small->MeasureCharPlain(u'M', &plain_after), 0u);
  EXPECT_EQ(plain_after, plain_alone);
}

}  // namespace

namespace {

// Sizes above 255 points go through the glyph cache at their own size, not cut to 8 bits.
TEST_F(DCanvasWin32TextTest, SmoothGlyphsAbove255PointsKeepTheirSize) {
  auto [smooth, plain] = SmoothAndPlain(400, 400, 280);
  QPoint at = {10, 300};
  int32_t smooth_advance = 0, plain_advance = 0;
  ASSERT_EQ(smooth->DrawChar(u'M', &at, &smooth_advance), 0u);
  ASSERT_EQ(plain->DrawChar(u'M', &at, &plain_advance), 0u);
  EXPECT_GT(plain_advance, 100);
  EXPECT_NEAR(smooth_advance, plain_advance, 3);
}

}  // namespace

namespace {

// Symbol and Wingdings, which this machine lacks: their codes, in the private-use form and the
// plain one, are drawn and measured as the characters they show, on the fallback face.  A face
// the machine has draws the codes as they are.
TEST_F(DCanvasWin32TextTest, CodesOfMissingSymbolFontsAreDrawnAsTheirCharacters) {
  auto canvas_with = [this](const char16_t* name) {
    DCanvasWin32* canvas = NewBitmap(120, 40);
    VString face;
    face.SetWideZ(name, kVStringUtf16LE);
    DFontSpec spec = {&face, 1, kFontFamilyUnknown, 16, 0, 0, 1.0f};
    uint8_t exact = 1;
    EXPECT_EQ(canvas->SetFontPoints(&spec, &exact), 0u);
    return std::pair{canvas, exact};
  };
  const struct {
    const char16_t* face;
    const char16_t* codes;
    const char16_t* shown;
  } cases[] = {
      {u"Symbol", u"\uF0B3\uF061\uF0BB", u"\u2265\u03B1\u2248"},  // >=, alpha, almost equal
      {u"Symbol", u"b\u00A8", u"\u03B2\u2666"},                  // beta, diamond
      {u"Wingdings", u"\uF0FC\uF06C", u"\u2714\u25CF"},           // check mark, black circle
      {u"Wingdings 2", u"\u00FE", u"\u2611"},
  };
  for (const auto& c : cases) {
    auto [symbol, exact] = canvas_with(c.face);
    EXPECT_EQ(exact, 0) << "this machine has the font";
    // The face the canvas fell back to, asked for by its own name.
    VString name;
    DFontSpec used{};
    used.face_name = &name;
    ASSERT_EQ(symbol->GetFontPoints(&used, nullptr, nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(name.ConvertTo(kVStringUtf16LE), 0u);
    auto [plain, found] = canvas_with(std::u16string(name.GetWide(), name.GetLength()).c_str());
    EXPECT_EQ(found, 1);
    QPoint at = {4, 28};
    ASSERT_EQ(symbol->DrawTextRun(Text(c.codes), 0, 8, &at), 0u);
    ASSERT_EQ(plain->DrawTextRun(Text(c.shown), 0, 8, &at), 0u);
    EXPECT_EQ(CanvasRgb(symbol), CanvasRgb(plain)) << std::u16string(c.face).size();
    int32_t a = 0, b = 0;
    ASSERT_EQ(symbol->MeasureTextRun(Text(c.codes), 0, 8, &a), 0u);
    ASSERT_EQ(plain->MeasureTextRun(Text(c.shown), 0, 8, &b), 0u);
    EXPECT_EQ(a, b);
    // The mapping survives a saved and restored state.
    symbol->SaveState();
    symbol->RestoreState();
    int32_t again = 0;
    ASSERT_EQ(symbol->MeasureTextRun(Text(c.codes), 0, 8, &again), 0u);
    EXPECT_EQ(again, a);
    // On the face the machine has, the codes stay what they are.
    int32_t raw = 0;
    ASSERT_EQ(plain->MeasureTextRun(Text(c.codes), 0, 8, &raw), 0u);
    if (std::u16string(c.codes)[0] >= 0xF000) {
      EXPECT_NE(raw, a);
    }
  }
}

}  // namespace
