// The outline and notes views' render engine over a scripted presentation and a canvas of fixed
// character widths: classes, line breaking, indents and decorations, hit tests, selection marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slides/app/DRenderEngine.h"
#include "slides/app/ViewEngineErrors.h"
#include "slides/app/tests/TextViewSupport.h"

namespace slides {
namespace {

using texttest::CanvasPlatform;
using texttest::FixedCanvas;
using texttest::ScriptBlock;
using texttest::ScriptFlattener;
using texttest::ScriptModel;
using texttest::ScriptSlide;

std::string Narrow(const VString& text, uint32_t count) {
  std::string s;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t c = text.GetCharAt(i);
    s += c == 13 ? '|' : c == 9 ? '>' : c == 11 ? '/' : char(c);
  }
  return s;
}

struct Engine {
  explicit Engine(std::vector<ScriptSlide> script, uint32_t kind = kFlattenerNotes)
      : model(std::move(script)), flattener(kind, model), folder("slides_engine"),
        platform(folder.path(), &canvas) {
    attached = engine.Attach(&model, &platform);
  }
  DLineRequest Request(uint32_t start, int32_t width) {
    uint32_t total = 0;
    flattener.GetTotalLength(&total);
    return DLineRequest{&flattener, start, total, width, 4, 4, 1};
  }
  // The lines of the entry at [start, end) at a width, each as its characters.
  std::vector<std::string> Lines(uint32_t start, uint32_t end, int32_t width) {
    std::vector<std::string> lines;
    for (uint32_t p = start; p < end && lines.size() < 200;) {
      uint32_t next = 0;
      int32_t height = 0;
      if (engine.LayoutLine(Request(p, width), &next, &height, nullptr) != kOk) break;
      lines.push_back(Narrow(engine.line_text(), engine.laid_count()));
      if (next <= p) break;
      p = next;
    }
    return lines;
  }
  ScriptModel model;
  ScriptFlattener flattener;
  FixedCanvas canvas;
  testbinding::TempFolder folder;
  CanvasPlatform platform;
  DRenderEngine engine;
  QRESULT attached;
};

TEST(RenderEngineChars, ClassesAndKinds) {
  struct Case {
    uint32_t c, kind, klass;
  } cases[] = {{9, 3, 2},     {11, 2, 3},     {13, 1, 3},    {30, 6, 0},  {32, 4, 2},
               {0x2005, 4, 2}, {150, 8, 0},   {0x2013, 8, 0}, {151, 7, 0}, {0x2014, 7, 0},
               {160, 9, 0},   {'a', 0, 0},    {0x3000, 0, 0}};
  for (const Case& c : cases) {
    uint32_t kind = 99, klass = 99;
    DRenderEngine::ClassifyChar(c.c, &kind, &klass);
    EXPECT_EQ(kind, c.kind) << c.c;
    EXPECT_EQ(klass, c.klass) << c.c;
  }
}

TEST(RenderEngineLines, BreakingTable) {
  struct Case {
    const char16_t* text;
    int32_t width;
    std::vector<std::string> lines;
  } cases[] = {
      // first x 2, usable width 98 at 100 pixels
      {u"aaaa bbbb cccc", 100, {"aaaa bbbb ", "cccc|"}},
      // a word wider than the line is cut at the last character that fits
      {u"abcdefghijkl", 100, {"abcdefghij", "kl|"}},
      // spaces at the end are taken and hang
      {u"aaaa                              b", 100,
       {"aaaa                              ", "b|"}},
      // a tab that fits before a word that does not goes to the next line with the word
      {u"aaaa\tbbbbbbbbbbbbbb", 200, {"aaaa", ">", "bbbbbbbbbbbbbb|"}},
      // line breaks and paragraph ends end lines; a non-breaking hyphen reads as '-'
      {u"ab\vcd\ref\x001Egh", 200, {"ab/", "cd|", "ef-gh|"}},
      // below one inch: no indent and a margin of the picture and the gap (72 usable)
      {u"aaaaaaa bb", 90, {"aaaaaaa ", "bb|"}},
      // the first character is taken even when wider than the line
      {u"ab", 5, {"a", "b|"}},  // a paragraph end always fits
  };
  for (const Case& c : cases) {
    Engine e({ScriptSlide{{}, c.text}});
    ASSERT_EQ(e.attached, kOk);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(e.flattener.GetBlockRange(0, kFlatNotesBlock, &start, &end), kOk);
    std::vector<std::string> lines = e.Lines(start, end, c.width);
    EXPECT_EQ(lines, c.lines) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
}

TEST(RenderEngineLines, VisibleHangingAndWidths) {
  Engine e({ScriptSlide{{}, u"aaaa                              b"}});
  uint32_t next = 0;
  int32_t height = 0;
  ASSERT_EQ(e.engine.LayoutLine(e.Request(0, 100), &next, &height, nullptr), kOk);
  EXPECT_EQ(next, 34u);
  EXPECT_EQ(e.engine.visible_count(), 4u);
  EXPECT_EQ(e.engine.hanging_count(), 16u);  // the spaces starting beyond 100 pixels
  EXPECT_EQ(e.engine.char_x(4), 42);
  EXPECT_EQ(height, 20);
  // A line already laid out is reused: nothing is measured again.
  uint32_t measured = e.canvas.measured;
  ASSERT_EQ(e.engine.LayoutLine(e.Request(0, 100), &next, &height, nullptr), kOk);
  EXPECT_EQ(e.canvas.measured, measured);
  e.engine.Reset();
  ASSERT_EQ(e.engine.LayoutLine(e.Request(0, 100), &next, &height, nullptr), kOk);
  EXPECT_GT(e.canvas.measured, measured);
  EXPECT_EQ(e.engine.LayoutLine(e.Request(0x7FFF7FFF, 100), &next, &height, nullptr),
            lnViewErrInvalidParam);
}

std::vector<ScriptSlide> Outline() {
  ScriptSlide first;
  first.blocks.push_back(ScriptBlock{kTextTypeTitle, u"Title", {}, u""});
  first.blocks.push_back(
      ScriptBlock{kTextTypeBody, u"one\rtwo words here and more\r\rthree", {0, 1, 0, 0}, u"\u2022"});
  first.notes = u"notes";
  ScriptSlide second;  // no title block
  ScriptSlide third;
  third.blocks.push_back(ScriptBlock{kTextTypeHalfBody, u"left\rleft two", {}, u"\u2022"});
  third.blocks.push_back(ScriptBlock{kTextTypeHalfBody, u"right", {}, u"1."});
  return {first, second, third};
}

TEST(RenderEngineOutline, IndentsBulletsAndNumbers) {
  Engine e(Outline(), kFlattenerOutline);
  ASSERT_EQ(e.attached, kOk);
  uint32_t next = 0;
  int32_t height = 0;
  // The title: the slide number's column (10 + 9 wide, at least 18) and the gap before it.
  ASSERT_EQ(e.engine.LayoutLine(e.Request(0, 200), &next, &height, nullptr), kOk);
  EXPECT_TRUE(e.engine.paragraph().slide_number);
  EXPECT_TRUE(e.engine.paragraph().has_notes);
  EXPECT_EQ(e.engine.char_x(0), 4 + 19 + 6);
  EXPECT_EQ(height, 20 + 5);  // the slide-number item: ascent + 4 units, descent at least 5
  int32_t number_line = 0;
  ASSERT_EQ(e.engine.GetSlideNumberLineHeight(&number_line), kOk);
  EXPECT_EQ(number_line, 25);
  // The body's first paragraph: bullet at the inset, text after bullet and gap.
  uint32_t body = 0, body_end = 0;
  ASSERT_EQ(e.flattener.GetBlockRange(0, 1, &body, &body_end), kOk);
  ASSERT_EQ(e.engine.LayoutLine(e.Request(body, 200), &next, &height, nullptr), kOk);
  EXPECT_EQ(e.engine.bullet_x(), 4);
  EXPECT_EQ(e.engine.char_x(0), 4 + 10 + 6);
  EXPECT_EQ(Narrow(e.engine.bullet_text(), 1), std::string(1, char(0xB7)));
  // Level 2: one step of gap + half of half an inch further in.
  ASSERT_EQ(e.engine.LayoutLine(e.Request(body + 4, 200), &next, &height, nullptr), kOk);
  EXPECT_EQ(e.engine.bullet_x(), 4 + 6 + 24);
  EXPECT_EQ(e.engine.char_x(0), 34 + 10 + 6);
  // The empty paragraph inside the block shows no bullet.
  uint32_t empty = body + 4 + 24;
  ASSERT_EQ(e.engine.LayoutLine(e.Request(empty, 200), &next, &height, nullptr), kOk);
  EXPECT_EQ(Narrow(e.engine.line_text(), e.engine.laid_count()), "|");
  EXPECT_FALSE(e.engine.first_line() && e.engine.bullet_text().GetLength() > 0);
  // Below one inch: no indent at all.
  ASSERT_EQ(e.engine.LayoutLine(e.Request(body, 90), &next, &height, nullptr), kOk);
  EXPECT_EQ(e.engine.bullet_x(), 0);
  EXPECT_EQ(e.engine.char_x(0), 16);
}

TEST(RenderEngineOutline, SlideWithoutTitleAndColumnMarkers) {
  Engine e(Outline(), kFlattenerOutline);
  uint32_t start = 0, end = 0, next = 0;
  int32_t height = 0;
  ASSERT_EQ(e.flattener.GetSlideRange(1, &start, &end), kOk);
  EXPECT_EQ(end - start, 1u);
  DLineDrawRequest draw{QRect{0, 0, 200, 40}, 0, 0, QRect{0, 0, 200, 40}, 0, 0, 0};
  ASSERT_EQ(e.engine.LayoutLine(e.Request(start, 200), &next, &height, &draw), kOk);
  EXPECT_TRUE(e.engine.paragraph().slide_number);
  EXPECT_FALSE(e.engine.paragraph().has_notes);
  // The slide number is drawn in its icon.
  bool number = false;
  for (const std::string& d : e.canvas.drawn) number = number || d.rfind("1:2@", 0) == 0;
  EXPECT_TRUE(number);
  // Half bodies: only the first paragraph of each carries its column marker.
  ASSERT_EQ(e.flattener.GetBlockRange(2, 0, &start, &end), kOk);
  e.canvas.drawn.clear();
  ASSERT_EQ(e.engine.LayoutLine(e.Request(start, 200), &next, &height, &draw), kOk);
  EXPECT_EQ(e.engine.paragraph().column, 1u);
  // The marker (3 characters of 10) stands in a column of its own at the inset, the bullet
  // after it.
  bool marker = false;
  for (const std::string& d : e.canvas.drawn) marker = marker || d.rfind("1:[1]@4,", 0) == 0;
  EXPECT_TRUE(marker);
  EXPECT_EQ(e.engine.bullet_x(), 4 + 30 + 6);
  ASSERT_EQ(e.engine.LayoutLine(e.Request(start + 5, 200), &next, &height, &draw), kOk);
  EXPECT_EQ(e.engine.paragraph().column, kNoColumnNumber);
  ASSERT_EQ(e.flattener.GetBlockRange(2, 1, &start, &end), kOk);
  ASSERT_EQ(e.engine.LayoutLine(e.Request(start, 200), &next, &height, nullptr), kOk);
  EXPECT_EQ(e.engine.paragraph().column, 2u);
  EXPECT_EQ(Narrow(e.engine.bullet_text(), 2), "1.");
}

// The slide numbers and column markers the engine writes itself are measured and drawn in the
// canvas manager's encoding (UTF-16), as the model's text is.
TEST(RenderEngineOutline, NumbersAndMarkersComeInTheCanvasEncoding) {
  Engine e(Outline(), kFlattenerOutline);
  ASSERT_EQ(e.attached, kOk);
  DLineDrawRequest draw{QRect{0, 0, 200, 40}, 0, 0, QRect{0, 0, 200, 40}, 0, 0, 0};
  uint32_t start = 0, end = 0, next = 0;
  int32_t height = 0;
  ASSERT_EQ(e.engine.LayoutLine(e.Request(0, 200), &next, &height, &draw), kOk);
  ASSERT_EQ(e.flattener.GetBlockRange(2, 0, &start, &end), kOk);
  ASSERT_EQ(e.engine.LayoutLine(e.Request(start, 200), &next, &height, &draw), kOk);
  bool number = false, marker = false;
  for (const std::string& d : e.canvas.drawn) {
    number = number || d.rfind("1:1@", 0) == 0;
    marker = marker || d.rfind("1:[1]@", 0) == 0;
  }
  EXPECT_TRUE(number);
  EXPECT_TRUE(marker);
  EXPECT_EQ(e.canvas.kinds, (std::set<int32_t>{kVStringUtf16LE}));
}

TEST(RenderEngineOutline, HitKindsAndPositions) {
  Engine e(Outline(), kFlattenerOutline);
  DLineRequest title = e.Request(0, 200);  // "Title|" from x 29; notes marker at 6 + 182
  struct Case {
    int32_t x;
    uint8_t allow;
    uint32_t position, kind;
    int32_t snapped;
  } cases[] = {
      {10, 0, 0, kHitSlideIcon, 29},   {33, 0, 0, kHitText, 29},  {35, 0, 1, kHitText, 39},
      {300, 0, 5, kHitText, 72},       {300, 1, 6, kHitText, 78}, {190, 0, 5, kHitNotesMarker, 72},
  };
  for (const Case& c : cases) {
    uint32_t position = 0x7FFF7FFF, kind = 99, line_start = 99;
    int32_t x = c.x, caret_height = 0, caret_top = -1;
    ASSERT_EQ(e.engine.MapPosition(title, &position, &x, c.allow, &caret_height, &caret_top, &kind,
                                   &line_start),
              kOk);
    EXPECT_EQ(position, c.position) << c.x;
    EXPECT_EQ(kind, c.kind) << c.x;
    EXPECT_EQ(x, c.snapped) << c.x;
    EXPECT_EQ(line_start, 0u);
    EXPECT_EQ(caret_height, 20);
    EXPECT_EQ(caret_top, 25 - 20 - 5 + 4);  // the line's ascent 20 less the font's 16
  }
  // From a position: its x.
  uint32_t position = 3;
  int32_t x = 0;
  ASSERT_EQ(e.engine.MapPosition(title, &position, &x, 0, nullptr, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(x, 29 + 20 + 3);
  EXPECT_EQ(e.engine.MapPosition(title, nullptr, &x, 0, nullptr, nullptr, nullptr, nullptr),
            lnViewErrInvalidParam);
}

TEST(RenderEngineLines, FirstWordEndAndSelectionMarks) {
  Engine e({ScriptSlide{{}, u"aaaa bbbb cccc"}, ScriptSlide{{}, u" x"}});
  uint8_t found = 0;
  uint32_t position = 0;
  ASSERT_EQ(e.engine.GetFirstWordEnd(e.Request(0, 300), &found, &position), kOk);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(position, 4u);
  ASSERT_EQ(e.engine.GetFirstWordEnd(e.Request(15, 300), &found, &position), kOk);
  EXPECT_EQ(position, 15u);  // a line starting with a break character
  Engine wide({ScriptSlide{{}, u"abcdefghijkl"}});
  ASSERT_EQ(wide.engine.GetFirstWordEnd(wide.Request(0, 100), &found, &position), kOk);
  EXPECT_EQ(found, 0);  // the word does not end within the line
  EXPECT_EQ(position, 0x7FFF7FFFu);

  // The selection "bbbb c" is filled behind its runs, the rest is not.
  e.model.selection = DPresSelection{0, kNotesTextBlock, 5, 0, kNotesTextBlock, 11};
  DLineDrawRequest draw{QRect{0, 100, 300, 20}, 0, 0, QRect{0, 0, 300, 20}, 0, 0, 1};
  uint32_t next = 0;
  int32_t height = 0;
  ASSERT_EQ(e.engine.LayoutLine(e.Request(0, 300), &next, &height, &draw), kOk);
  ASSERT_EQ(e.canvas.selections.size(), 1u);
  EXPECT_EQ(e.canvas.selections[0].x, 4 + 44);
  EXPECT_EQ(e.canvas.selections[0].width, 40 + 4 + 10);
  EXPECT_EQ(e.canvas.copies, (std::vector<std::string>{"1>0 0,0,300x20@0,100"}));
  uint32_t runs = e.engine.run_count();
  // Drawn again without the mark: the runs are joined back.
  ASSERT_EQ(e.engine.LayoutLine(e.Request(0, 300), &next, &height, nullptr), kOk);
  EXPECT_LT(e.engine.run_count(), runs);
}

}  // namespace
}  // namespace slides
