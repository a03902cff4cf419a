// The canvas manager base's layout metrics and black fill over a recording canvas manager, and
// the background-draw blockers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/VString.h"
#include "slides/app/DBackgroundDrawBlockerList.h"
#include "slides/app/DCanvasManager.h"

namespace slides {
namespace {

// Answers fixed font metrics and records the colour and fill calls.
class FixedCanvasManager : public DCanvasManager {
 public:
  FixedCanvasManager(int32_t cell, int32_t w) : cell_(cell), w_(w) {}
  QRESULT InitLayoutMetrics(int32_t, int32_t) override { return kOk; }
  // The encoding is written even when fail_encoding holds an error, so a caller has to go by the
  // result and not by the output.
  QRESULT GetTextEncoding(int32_t* encoding) override {
    *encoding = this->encoding;
    return fail_encoding;
  }
  int32_t GetBufferWidth() override { return 0; }
  int32_t GetBufferHeight() override { return 0; }
  QRESULT SetBufferSize(int32_t, int32_t) override { return kOk; }
  QRESULT SetFont(uint32_t font, uint32_t points, uint32_t style, uint8_t selected) override {
    fonts.push_back({font, points, style, selected});
    return kOk;
  }
  QRESULT SetTextColour(uint32_t) override { return kOk; }
  QRESULT SetFillColour(uint32_t colour) override {
    calls.push_back("colour " + std::to_string(colour));
    return kOk;
  }
  QRESULT GetFontMetrics(int32_t* height, int32_t* descent) override {
    *height = cell_;
    *descent = 3;
    return kOk;
  }
  // Each character gets the same width w_. The code and kind are taken from the text as it
  // arrives, which shows the tests what was measured and in which encoding.
  QRESULT MeasureChar(const VString& text, uint32_t index, int32_t* width) override {
    measured = text.GetCharAt(index);
    measured_kind = text.GetKind();
    *width = w_;
    return kOk;
  }
  // Reports success without writing the sizes, as the clip, font manager, canvas and fit size
  // stubs below do, so this class suits only paths that do not read those outputs.
  QRESULT GetBitmapSize(uint32_t, int32_t*, int32_t*) override { return kOk; }
  QRESULT GetClipRect(uint32_t, QRect*) override { return kOk; }
  QRESULT SetClipRect(uint32_t, const QRect&) override { return kOk; }
  QRESULT DrawText(uint32_t, const VString&, uint32_t, uint32_t, int32_t, int32_t) override {
    return kOk;
  }
  QRESULT DrawLine(uint32_t, DCanvasPoint, DCanvasPoint) override { return kOk; }
  // The record holds the selector and width, not the position or height. Colour and fill calls go
  // into one list, which keeps their order relative to each other.
  QRESULT FillRect(uint32_t selector, const QRect& r) override {
    calls.push_back("fill " + std::to_string(selector) + " " + std::to_string(r.width));
    return kOk;
  }
  QRESULT FrameRect(uint32_t, const QRect&) override { return kOk; }
  QRESULT FillSelectionRect(uint32_t, const QRect&) override { return kOk; }
  QRESULT FillRectWhite(uint32_t, const QRect&) override { return kOk; }
  QRESULT CopyRect(uint32_t, uint32_t, const QRect&, DCanvasPoint) override { return kOk; }
  QRESULT DrawBitmap(uint8_t, uint32_t, DCanvasPoint) override { return kOk; }
  QRESULT Reserved() override { return kOk; }
  QRESULT GetFontManager(IQrnFontManager**) override { return kOk; }
  QRESULT GetCanvas(ICanvas**, uint8_t, int32_t, int32_t) override { return kOk; }
  QRESULT GetFitSize(int32_t*, int32_t*) override { return kOk; }

  struct Font {
    uint32_t font, points, style;
    uint8_t selected;
  };
  std::vector<Font> fonts;
  std::vector<std::string> calls;
  uint32_t measured = 0;
  int32_t measured_kind = 0;
  int32_t encoding = kVStringUtf16LE;
  QRESULT fail_encoding = kOk;

 private:
  int32_t cell_, w_;
};

// The first row is the input, the second the expected metrics. The expected values agree with
// whole-number division: 12240 / 225 gives 54 twips per pixel, then 1440 / 54 gives 26 pixels per
// inch and 720 / 54 gives 13 per half inch. At 465 pixels the same steps give 26, 55 and 27.
struct MetricsCase {
  int32_t width, height, cell, w;
  int32_t gap, twips, half_inch, inch, paging, page_scale;
};

TEST(CanvasManagerMetrics, TableOfWindows) {
  const MetricsCase cases[] = {
      // A 240-pixel window less its scroll bar, "W" 9 wide, cell 13: 24 "W" fit.
      {225, 300, 13, 9, 3, 54, 13, 26, 1, 29},
      // 19 reference lines: paging class 2; 20 lines: 1.
      {225, 19 * 13, 13, 9, 3, 54, 13, 26, 2, 29},
      {225, 20 * 13, 13, 9, 3, 54, 13, 26, 1, 29},
      // The default screen: 480 wide at 192 dpi less the scroll bar, a 26-pixel cell, "W" 19.
      {465, 640, 26, 19, 6, 26, 27, 55, 1, 14},
  };
  for (const MetricsCase& c : cases) {
    // A new manager for each case starts with an empty font list, so the count of one checked
    // below belongs to a single computation.
    FixedCanvasManager m(c.cell, c.w);
    ASSERT_EQ(m.ComputeLayoutMetrics(c.width, c.height, 12240, 2), kOk);
    const DCanvasLayoutMetrics& g = m.Metrics();
    EXPECT_EQ(g.gapWidth, c.gap) << c.width;
    EXPECT_EQ(g.twipsPerPixel, c.twips) << c.width;
    EXPECT_EQ(g.pixelsPerHalfInch, c.half_inch) << c.width;
    EXPECT_EQ(g.pixelsPerInch, c.inch) << c.width;
    // At a 13-pixel cell the class changes between two heights: 247 / 13 = 19 lines gives 2, 260 /
    // 13 = 20 lines gives 1.
    EXPECT_EQ(g.pagingClass, c.paging) << c.height;
    EXPECT_EQ(g.pageScale, c.page_scale) << c.width;
    EXPECT_EQ(g.lineUnit, 1);
    EXPECT_EQ(g.lineHeight, c.cell);
    EXPECT_EQ(g.scrollLineHeight, c.cell);
    EXPECT_EQ(g.wideTab, 4 * c.w);
    EXPECT_EQ(g.charWidth, c.w);
    EXPECT_EQ(g.margin, 2);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.valid, 0);  // the binding sets it
    // This must stop the test on failure, because the next lines index fonts[0].
    ASSERT_EQ(m.fonts.size(), 1u);
    EXPECT_EQ(m.fonts[0].font, 2u);
    EXPECT_EQ(m.fonts[0].points, 10u);
    EXPECT_EQ(m.measured, uint32_t('W'));
  }
}

// The reference "W" reaches the measuring in the encoding the manager asks for, and the metrics
// are those of the UTF-16 manager whatever the encoding.
TEST(CanvasManagerMetrics, TheReferenceCharacterComesInTheManagersEncoding) {
  const int32_t encodings[] = {kVStringUtf16LE, kVStringUtf16BE, kVStringWindows1252,
                               kVStringUtf8};
  FixedCanvasManager reference(26, 19);
  ASSERT_EQ(reference.ComputeLayoutMetrics(465, 640, 12240, 2), kOk);
  for (int32_t encoding : encodings) {
    FixedCanvasManager m(26, 19);
    m.encoding = encoding;
    ASSERT_EQ(m.ComputeLayoutMetrics(465, 640, 12240, 2), kOk) << encoding;
    EXPECT_EQ(m.measured, uint32_t('W')) << encoding;
    // The measured text has exactly the requested kind, big-endian UTF-16 included. SetAsciiText
    // differs: the test below expects it to answer that encoding with Windows-1252.
    EXPECT_EQ(m.measured_kind, encoding);
    const DCanvasLayoutMetrics& a = m.Metrics();
    const DCanvasLayoutMetrics& b = reference.Metrics();
    // Reads the fields from lineUnit through width as one run of int32_t, so the comparison
    // depends on their order and type. A field placed outside that run is not compared.
    EXPECT_EQ(std::vector<int32_t>(&a.lineUnit, &a.width + 1),
              std::vector<int32_t>(&b.lineUnit, &b.width + 1))
        << encoding;
    // Equality alone would also hold if both managers had left their metrics at zero; the fixed
    // value rules that out.
    EXPECT_EQ(a.gapWidth, 6);
  }
}

// ASCII texts of the engine's own (slide numbers, column markers) are made in UTF-16 for a
// UTF-16 manager and as Windows-1252 for any other.
TEST(CanvasManagerText, AsciiTextInTheEncoding) {
  struct Case {
    const char* text;
    int32_t encoding, kind;
  };
  // Each case gives the text, the encoding asked for and the kind expected back. The ten digits of
  // 4294967295 are the longest number a uint32_t can need.
  const Case cases[] = {{"12", kVStringUtf16LE, kVStringUtf16LE},
                        {"[3]", kVStringUtf16LE, kVStringUtf16LE},
                        {"W", kVStringWindows1252, kVStringWindows1252},
                        {"4294967295", kVStringUtf16BE, kVStringWindows1252},
                        {"", kVStringUtf16LE, kVStringUtf16LE}};
  for (const Case& c : cases) {
    VString text;
    const uint32_t length = uint32_t(std::string(c.text).size());
    ASSERT_EQ(SetAsciiText(&text, c.text, length, c.encoding), kOk) << c.text;
    EXPECT_EQ(text.GetKind(), c.kind) << c.text;
    // A wrong length stops the test here, before the loop reads characters by index up to the
    // expected length.
    ASSERT_EQ(text.GetLength(), length) << c.text;
    for (uint32_t i = 0; i < length; ++i) EXPECT_EQ(text.GetCharAt(i), uint32_t(c.text[i]));
  }
  // Longer than any number the engine writes: refused, the text unchanged.
  VString text;
  // The one-character text is set first so that the refused call has something to leave alone: a
  // length still at 1 shows that the 17 characters did not replace it.
  ASSERT_EQ(SetAsciiText(&text, "7", 1, kVStringUtf16LE), kOk);
  EXPECT_NE(SetAsciiText(&text, "12345678901234567", 17, kVStringUtf16LE), kOk);
  EXPECT_EQ(text.GetLength(), 1u);
}

TEST(CanvasManagerMetrics, FailureLeavesMetricsAndZeroWidthIsRefused) {
  FixedCanvasManager failing(13, 9);
  failing.fail_encoding = 0x07370009;
  EXPECT_EQ(failing.ComputeLayoutMetrics(225, 300, 12240, 2), 0x07370009u);
  // A computed result would have put the cell height, 13, here. Zero shows that the error came
  // back before the line height was stored.
  EXPECT_EQ(failing.Metrics().lineHeight, 0);
  // A font of no width would divide by zero.
  FixedCanvasManager empty(13, 0);
  EXPECT_NE(empty.ComputeLayoutMetrics(225, 300, 12240, 2), kOk);
  // The cell height of 13 is usable by itself, yet it is not stored either: a refused width leaves
  // the line height as it was.
  EXPECT_EQ(empty.Metrics().lineHeight, 0);
}

TEST(CanvasManagerFill, BlackIsColourZeroThenFill) {
  FixedCanvasManager m(13, 9);
  ASSERT_EQ(m.FillRectBlack(1, QRect{0, 0, 7, 7}), kOk);
  // The colour has to be set before the fill that uses it. The list is compared whole, so it also
  // shows that no earlier fill colour is put back: after a black fill the colour stays 0.
  EXPECT_EQ(m.calls, (std::vector<std::string>{"colour 0", "fill 1 7"}));
}

class Blocker : public IBackgroundDrawBlocker {
 public:
  explicit Blocker(uint32_t answer) : answer_(answer) {}
  uint32_t AllowBackgroundDraw() override {
    // Counting the calls lets a test tell a blocker that allowed from one that was not asked at
    // all.
    asked++;
    return answer_;
  }
  int asked = 0;

 private:
  uint32_t answer_;
};

TEST(BackgroundDrawBlockers, EveryBlockerMustAllow) {
  DBackgroundDrawBlockerList list;
  list.Init();
  EXPECT_TRUE(list.MayDraw());  // an empty list allows
  // A null blocker is accepted with success and does not change the answer, so callers need not
  // check for it first.
  ASSERT_EQ(list.Add(nullptr), kOk);
  EXPECT_TRUE(list.MayDraw());
  Blocker yes(1), no(0), after(1);
  ASSERT_EQ(list.Add(&yes), kOk);
  EXPECT_TRUE(list.MayDraw());
  ASSERT_EQ(list.Add(&no), kOk);
  ASSERT_EQ(list.Add(&after), kOk);
  EXPECT_FALSE(list.MayDraw());
  EXPECT_EQ(after.asked, 0);  // the refusal ends the asking
  list.Clear();
  EXPECT_TRUE(list.MayDraw());
}

}  // namespace
}  // namespace slides
