// Slide text laid out in a shape's frame on a real bitmap canvas that writes down where each
// glyph went: wrapping, words wider than the frame, baselines, bullets, tabs and anchoring,
// and the height the measuring pass reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/VString.h"
#include "platformlib/tests/CanvasTesting.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/PresFormats.h"
#include "slides/app/testbinding/StubModel.h"
#include "slides/ppt/DPowerPointSlideRendering.h"

namespace slides {
namespace {

struct Glyph {
  char16_t c;
  int32_t x, y;
};

class GlyphCanvas : public platformlib::DCanvasWin32 {
 public:
  std::vector<Glyph> glyphs;
  QRESULT DrawCharAt(WCHAR c, const QPoint* p) override {
    glyphs.push_back({c, p->x, p->y});
    return DCanvasWin32::DrawCharAt(c, p);
  }
  std::vector<int32_t> Lines() const {  // the distinct baselines, in order
    std::vector<int32_t> ys;
    for (const Glyph& g : glyphs) {
      if (ys.empty() || ys.back() != g.y) ys.push_back(g.y);
    }
    return ys;
  }
};

// One block per entry; each paragraph is one paragraph run, the whole text one character run.
class TextSlide : public testbinding::StubSlide {
 public:
  struct Block {
    std::u16string text;
    DPresParaFormat para{};
    DPresRunFormat run{};
    int32_t type = kTextTypeBody;
  };
  std::vector<Block> blocks;

  QRESULT GetId(int32_t* id) override {
    *id = 256;
    return kOk;
  }
  QRESULT GetTitleBlockIndex(int32_t* index) override {
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (blocks[i].type == kTextTypeTitle) {
        *index = int32_t(i);
        return kOk;
      }
    }
    *index = -1;
    return lndmErrTextBlockNotFound;
  }
  QRESULT GetTextBlockCount(int32_t* count) override {
    *count = int32_t(blocks.size());
    return kOk;
  }
  QRESULT GetText(uint32_t block, char16_t** text, uint32_t* count) override {
    const std::u16string& t = blocks[block].text;
    *count = uint32_t(t.size());
    *text = new char16_t[t.size() + 1]();
    std::copy(t.begin(), t.end(), *text);
    return kOk;
  }
  QRESULT GetParagraphFormat(uint32_t block, int32_t, uint32_t run, uint32_t* length,
                             uint16_t* level, DPresParaFormat* format) override {
    const std::u16string& t = blocks[block].text;
    uint32_t start = 0, index = 0;
    for (uint32_t i = 0; i <= t.size(); ++i) {
      if (i == t.size() || t[i] == 13) {
        if (index == run) {
          *length = i + 1 - start;
          *level = 0;
          *format = blocks[block].para;
          return kOk;
        }
        ++index;
        start = i + 1;
      }
    }
    return lndmErrInvalidTextLength;
  }
  QRESULT GetRunFormat(uint32_t block, int32_t, uint32_t run, uint32_t* length,
                       DPresRunFormat* format) override {
    if (run > 0) return lndmErrInvalidTextLength;
    *length = uint32_t(blocks[block].text.size() + 1);
    *format = blocks[block].run;
    return kOk;
  }
  QRESULT GetBulletText(uint32_t block, int32_t, uint32_t, VString* text,
                        uint8_t* is_character) override {
    *is_character = 1;
    const char16_t c = char16_t(blocks[block].para.bullet_char);
    return text->SetWide(&c, 1, kVStringUtf16LE);
  }
  QRESULT GetLayout(int32_t* layout) override {
    *layout = 0;
    return kOk;
  }
  QRESULT GetPlaceholderId(uint32_t, int32_t* type) override {
    *type = 0;
    return kOk;
  }
  QRESULT ResolveColor(uint32_t, uint8_t* flag, uint8_t* r, uint8_t* g, uint8_t* b) override {
    *flag = *r = *g = *b = 0;
    return kOk;
  }
};

// Font 1 is a face this machine lacks, of the character set the test sets; there are no others.
class FontModel : public testbinding::StubModel {
 public:
  int16_t charset = 0;
  QRESULT GetFontEntity(uint32_t index, int16_t* set, int16_t* pitch, int16_t* family,
                        char16_t* face, uint16_t bytes) override {
    if (index != 1 || bytes < 68) return lndmErrInvalidFontIndex;
    *set = charset;
    *pitch = 2;
    *family = 0;
    const std::u16string name = u"Qrn Absent Dingbats";
    std::copy(name.c_str(), name.c_str() + name.size() + 1, face);
    return kOk;
  }
};

class TextLayout : public canvastest::CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    canvas = new GlyphCanvas();
    QRect bounds{0, 0, 640, 480};
    ASSERT_EQ(canvas->Init(kCanvasBitmap, &bounds, fonts_, window_), kOk);
    renderer = new DPowerPointSlideRendering();
    ASSERT_EQ(renderer->Attach(fonts_, nullptr, nullptr, &model, &slide), kOk);
    ASSERT_EQ(renderer->SetCanvas(canvas, 640, 480), kOk);
    // One master unit a pixel: the frame of this shape is x 100 to 300, y 50 to 250.
    shape.Reset();
    shape.shape_type = kShapeTypeRectangle;
    shape.presence = kShapeHasAnchor | kShapeHasText;
    shape.anchor = {50, 28, 300, 250};
  }
  void TearDown() override {
    delete renderer;
    canvas->Release();
    CanvasTest::TearDown();
  }
  TextSlide::Block& Add(const std::u16string& text) {
    slide.blocks.push_back({});
    slide.blocks.back().text = text;
    slide.blocks.back().run.flags = kRunSize;
    slide.blocks.back().run.size = 2;  // 16 pixels at one unit a pixel
    return slide.blocks.back();
  }
  void SetProperty(uint32_t slot, uint32_t value) {
    shape.properties[slot] = {kPropertyPresent, value, 0};
  }

  FontModel model;
  TextSlide slide;
  GlyphCanvas* canvas = nullptr;
  DPowerPointSlideRendering* renderer = nullptr;
  DShapeRecord shape{};
};

TEST_F(TextLayout, EmptyBlockDrawsNothing) {
  Add(u"");
  ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
  EXPECT_TRUE(canvas->glyphs.empty());
  // A block index past the count draws nothing either.
  ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 3), kOk);
  EXPECT_TRUE(canvas->glyphs.empty());
}

TEST_F(TextLayout, WrapsAtWordsUnlessWrappingIsOff) {
  const std::u16string text = u"alpha beta gamma delta epsilon zeta eta theta iota kappa";
  Add(text);
  ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
  const size_t wrapped_lines = canvas->Lines().size();
  EXPECT_GT(wrapped_lines, 1u);
  for (const Glyph& g : canvas->glyphs) EXPECT_LT(g.x, 300) << char(g.c);
  // Each line starts with the first letter of a word.
  for (size_t i = 1; i < canvas->glyphs.size(); ++i) {
    if (canvas->glyphs[i].y != canvas->glyphs[i - 1].y) {
      EXPECT_EQ(canvas->glyphs[i].x, 100);
      EXPECT_NE(canvas->glyphs[i].c, u' ');
    }
  }
  canvas->glyphs.clear();
  SetProperty(kSlotWrapText, 2);
  ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
  EXPECT_EQ(canvas->Lines().size(), 1u);
  EXPECT_GT(canvas->glyphs.back().x, 300);  // past the frame's right edge
}

TEST_F(TextLayout, WordWiderThanTheFrameIsAloneOnItsLine) {
  Add(u"a Supercalifragilisticexpialidociouslylongword b");
  shape.anchor = {50, 28, 200, 250};  // 100 pixels wide
  ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
  std::vector<int32_t> lines = canvas->Lines();
  ASSERT_EQ(lines.size(), 3u);
  std::u16string middle;
  for (const Glyph& g : canvas->glyphs) {
    if (g.y == lines[1]) middle += g.c;
  }
  EXPECT_EQ(middle, u"Supercalifragilisticexpialidociouslylongword ");  // and its space
}

TEST_F(TextLayout, BaselinesFollowTheLineSpacing) {
  const struct {
    const char* what;
    uint32_t flags;
    int32_t spacing;
    int32_t first_baseline;  // above the frame's top (50) by ...
  } cases[] = {
      {"no line spacing: the line's top", 0, 0, 50},
      {"spacing 0 counts as none", kParaLineSpacing, 0, 50},
  };
  for (const auto& c : cases) {
    slide.blocks.clear();
    canvas->glyphs.clear();
    TextSlide::Block& b = Add(u"one\rtwo");
    b.para.flags = c.flags;
    b.para.line_spacing = c.spacing;
    ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk) << c.what;
    ASSERT_FALSE(canvas->glyphs.empty());
    EXPECT_EQ(canvas->glyphs.front().y, c.first_baseline) << c.what;
    EXPECT_EQ(canvas->Lines().size(), 2u) << c.what;
  }
  // With 200 percent, the second paragraph is two line heights below the first.
  slide.blocks.clear();
  canvas->glyphs.clear();
  TextSlide::Block& b = Add(u"one\rtwo");
  b.para.flags = kParaLineSpacing;
  b.para.line_spacing = 100;
  ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
  std::vector<int32_t> single = canvas->Lines();
  canvas->glyphs.clear();
  slide.blocks[0].para.line_spacing = 200;
  ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
  std::vector<int32_t> doubled = canvas->Lines();
  ASSERT_EQ(single.size(), 2u);
  ASSERT_EQ(doubled.size(), 2u);
  const int32_t h = single[0] - 50;  // Spacing(100, h) is the line height
  EXPECT_GT(h, 0);
  EXPECT_EQ(doubled[0] - 50, 2 * h);
  EXPECT_EQ(doubled[1] - doubled[0], 2 * h);
}

TEST_F(TextLayout, BulletsOnBodiesNeverOnTheTitle) {
  for (int32_t type : {kTextTypeBody, kTextTypeTitle}) {
    slide.blocks.clear();
    canvas->glyphs.clear();
    TextSlide::Block& b = Add(u"Point");
    b.type = type;
    b.para.flags = kParaBulletFlags | kParaBulletChar;
    b.para.bullet_flags = 1;
    b.para.bullet_char = u'*';
    ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
    ASSERT_FALSE(canvas->glyphs.empty());
    EXPECT_EQ(canvas->glyphs.front().c, type == kTextTypeTitle ? u'P' : u'*') << type;
  }
}

// A bullet character of a symbol font that is not installed names that font's shape, which
// the fallback font would show as a letter.
TEST_F(TextLayout, BulletsOfAMissingSymbolFontAreDrawnAsTheShapesTheyName) {
  const struct {
    int16_t charset;
    char16_t bullet, drawn;
  } cases[] = {
      {2, u'l', u'\u25CF'},      {2, 0xF06C, u'\u25CF'}, {2, u'n', u'\u25A0'},
      {2, 0xA7, u'\u25AA'},      {2, 0xD8, u'\u27A2'},   {2, u'z', u'\u2022'},
      {0, u'l', u'l'},  // a text font's bullet is its letter
  };
  for (const auto& c : cases) {
    slide.blocks.clear();
    canvas->glyphs.clear();
    model.charset = c.charset;
    TextSlide::Block& b = Add(u"Point");
    b.para.flags = kParaBulletFlags | kParaBulletChar | kParaBulletFont;
    b.para.bullet_flags = 1;
    b.para.bullet_char = c.bullet;
    b.para.bullet_font = 1;
    ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
    ASSERT_FALSE(canvas->glyphs.empty());
    EXPECT_EQ(uint32_t(canvas->glyphs.front().c), uint32_t(c.drawn)) << std::hex << uint32_t(c.bullet);
  }
}

TEST_F(TextLayout, TabPastTheFrameGoesToTheFirstStopOfTheNextLine) {
  TextSlide::Block& b = Add(u"a\tb\tc");
  b.para.flags = kParaDefaultTab;
  b.para.default_tab = 120;  // stops at 120, 240: the second passes the 200-pixel frame
  ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
  ASSERT_EQ(canvas->glyphs.size(), 3u);
  EXPECT_EQ(canvas->glyphs[1].x, 100 + 120);
  EXPECT_EQ(canvas->glyphs[2].x, 100 + 120);
  EXPECT_GT(canvas->glyphs[2].y, canvas->glyphs[1].y);
}

TEST_F(TextLayout, BottomAnchoredTextTallerThanItsFrameEndsAtTheBottom) {
  shape.anchor = {150, 28, 300, 190};  // 40 pixels tall
  SetProperty(kSlotAnchorText, 2);
  Add(u"one\rtwo\rthree\rfour\rfive\rsix");
  int32_t height = 0;
  ASSERT_EQ(renderer->MeasureText(&slide, &shape, 0, &height), kOk);
  EXPECT_GT(height, 40);
  EXPECT_LT(height, 190);  // shorter than the frame's bottom is far from the top
  ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
  ASSERT_FALSE(canvas->glyphs.empty());
  EXPECT_LT(canvas->glyphs.front().y, 150);  // rises above the frame's top
  EXPECT_LT(canvas->glyphs.back().y, 190);
  // The same text top-anchored starts at the frame's top.
  canvas->glyphs.clear();
  shape.properties[kSlotAnchorText] = {};
  ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
  EXPECT_EQ(canvas->glyphs.front().y, 150);
  int32_t top_height = 0;
  ASSERT_EQ(renderer->MeasureText(&slide, &shape, 0, &top_height), kOk);
  EXPECT_EQ(top_height, height);
}

TEST_F(TextLayout, PlaceholderWithoutPositionDrawsItsOwnTextBox) {
  Add(u"Title");
  Add(u"Body text");
  shape.presence |= kShapeHasPlaceholder;
  shape.placeholder_type = 14;
  shape.placeholder_position = -1;
  shape.text_block_index = 1;
  ASSERT_EQ(renderer->DrawText(&slide, nullptr, &shape), kOk);
  std::u16string drawn;
  for (const Glyph& g : canvas->glyphs) drawn += g.c;
  EXPECT_EQ(drawn, u"Body text");
  // With a position, the position names the block.
  canvas->glyphs.clear();
  shape.placeholder_position = 0;
  ASSERT_EQ(renderer->DrawText(&slide, nullptr, &shape), kOk);
  drawn.clear();
  for (const Glyph& g : canvas->glyphs) drawn += g.c;
  EXPECT_EQ(drawn, u"Title");
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// Every line of a centred or right-aligned paragraph is aligned, the wrapped ones too.
TEST_F(TextLayout, EveryLineOfAnAlignedParagraphIsAligned) {
  for (uint16_t alignment : {1, 2}) {
    slide.blocks.clear();
    canvas->glyphs.clear();
    TextSlide::Block& b =
        Add(u"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron");
    b.para.flags = kParaAlignment;
    b.para.alignment = alignment;
    ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
    const std::vector<int32_t> lines = canvas->Lines();
    ASSERT_GT(lines.size(), 2u);
    // Per line: its first glyph's left and its last glyph's right edge.
    for (int32_t line : lines) {
      int32_t first = INT32_MAX, last_x = 0;
      char16_t last = 0;
      for (const Glyph& g : canvas->glyphs) {
        if (g.y != line) continue;
        first = std::min(first, g.x);
        if (g.c != u' ') {
          last_x = g.x;
          last = g.c;
        }
      }
      int32_t w = 0;
      ASSERT_EQ(canvas->MeasureCharChecked(last, &w), kOk);
      const int32_t left_gap = first - 100, right_gap = 300 - (last_x + w);
      // The last line is short: far from the frame's left edge.
      if (line == lines.back()) {
        EXPECT_GT(left_gap, 10) << "alignment " << alignment;
      }
      if (alignment == 1) {
        EXPECT_LE(std::abs(left_gap - right_gap), 12) << "line at " << line;
      } else {
        EXPECT_LE(right_gap, 12) << "line at " << line;
      }
    }
  }
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// Every paragraph without a bullet starts at its left margin, the first and those after it.
TEST_F(TextLayout, ParagraphsWithoutBulletsStartAtTheirLeftMargin) {
  TextSlide::Block& b = Add(u"one\rtwo\rthree");
  b.para.flags = kParaLeftMargin;
  b.para.left_margin = 40;
  ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
  const std::vector<int32_t> lines = canvas->Lines();
  ASSERT_EQ(lines.size(), 3u);
  for (int32_t line : lines) {
    int32_t first = INT32_MAX;
    for (const Glyph& g : canvas->glyphs)
      if (g.y == line) first = std::min(first, g.x);
    EXPECT_EQ(first, 140) << "line at " << line;
  }
}

// A table cell's text stands where the cell's anchor puts it, top without one, and keeps its
// paragraphs' own (left) alignment.
TEST_F(TextLayout, TableCellTextFollowsTheCellsAnchor) {
  Add(u"cell");
  shape.shape_flags |= kShapeFlagTableCell;
  struct Case {
    int32_t anchor;  // -1: none
    const char* where;
  } cases[] = {{-1, "top"}, {0, "top"}, {1, "middle"}, {2, "bottom"}};
  std::vector<int32_t> baselines;
  for (const Case& c : cases) {
    canvas->glyphs.clear();
    shape.properties[kSlotAnchorText] = {};
    if (c.anchor >= 0) SetProperty(kSlotAnchorText, uint32_t(c.anchor));
    ASSERT_EQ(renderer->DrawTextBlock(&slide, &shape, 0), kOk);
    ASSERT_FALSE(canvas->glyphs.empty()) << c.where;
    EXPECT_EQ(canvas->glyphs.front().x, 100) << c.where << ": the cell's paragraph is not centred";
    baselines.push_back(canvas->glyphs.front().y);
  }
  // The frame runs from y 50 to 250; a line is about 20 pixels high.
  EXPECT_LT(baselines[0], 80);
  EXPECT_EQ(baselines[1], baselines[0]);
  EXPECT_GT(baselines[2], 125);
  EXPECT_LT(baselines[2], 165);
  EXPECT_GT(baselines[3], 220);
}

}  // namespace
}  // namespace slides
