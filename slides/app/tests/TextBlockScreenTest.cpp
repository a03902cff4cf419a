// Text blocks drawn with the program's canvas manager on the default screen: an edited block's
// window pixels equal a fresh block's over the new text, and a snapshot of an outline's blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "slides/app/DCursor.h"
#include "slides/app/DRenderEngine.h"
#include "slides/app/DTextBlock.h"
#include "slides/app/DViewContext.h"
#include "slides/app/tests/TextViewSupport.h"
#include "slides/app/tests/ViewTestSupport.h"

namespace slides {
namespace {

using texttest::ScriptBlock;
using texttest::ScriptModel;
using texttest::ScriptSlide;

// Draws text blocks into the pixels of a 480 x 640 screen and checks that an edited or scrolled
// block leaves the same picture as a new block over the same text. The harness joins scripted
// slides, the flattener that gives each entry its position range, the engine and the caret through
// a context of pointers to its own members, so it has to stay in place while its blocks are used.
// Some members are built from earlier ones, which fixes their declaration order. The tests make a
// block, draw its window, then measure it and read pixels back.
struct ScreenHarness {
  explicit ScreenHarness(std::vector<ScriptSlide> script, uint32_t kind)
      : screen(480, 640, 192), model(std::move(script)), flattener(kind, model),
        folder("slides_text_screen"), platform(folder.path(), &screen.manager) {
    screen.manager.SetBufferSize(480, 640);
    engine.Attach(&model, &platform);
    caret.Init(&platform.timers, &screen.manager, &platform.blockers);
    context = DViewContext{&platform, &model, &engine, &caret, &platform.blockers, &state};
  }
  // Window and buffer get the same viewport with no top position set, so the block is shown from
  // its start. The first failure is returned and the later calls are skipped. No shifter is
  // passed, so nothing below the block is moved when its height changes.
  QRESULT Make(DTextBlock* block, uint16_t slide, uint16_t entry, int32_t top, int32_t width,
               int32_t height) {
    uint32_t start = 0, end = 0;
    QRESULT rc = flattener.GetBlockRange(slide, entry, &start, &end);
    if (rc == kOk) {
      rc = block->Init(start, end, width, 0x7FFF7FFF, 0, &context, nullptr, &flattener, nullptr);
    }
    DBlockViewport window{0, top, width, height, 0, 0, kEngineUnset, kEngineUnset};
    if (rc == kOk) rc = block->SetViewports(window, window);
    return rc;
  }
  std::vector<uint32_t> Pixels(int32_t width, int32_t height, int32_t left = 0) {
    return screen.PixelRows(left, 0, width, height);
  }
  viewtest::Screen screen;
  ScriptModel model;
  texttest::ScriptFlattener flattener;
  testbinding::TempFolder folder;
  texttest::CanvasPlatform platform;
  DRenderEngine engine;
  DCursor caret;
  DCaretState state;
  DViewContext context{};
};

TEST(TextBlockScreen, EditedBlockPixelsEqualAFreshBlock) {
  ScriptSlide slide;
  slide.notes =
      u"The notes of a slide run on over several lines at this width, with words of "
      u"different lengths.\rA second paragraph follows.";
  ScreenHarness h({slide}, kFlattenerNotes);
  ASSERT_EQ(h.screen.status, kOk);
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock, 0, 240, 400), kOk);
  ASSERT_EQ(block.DrawWindow(), kOk);
  int32_t before = 0;
  ASSERT_EQ(block.ComputeHeight(&before, 0), kOk);
  // The edits add up, so an offset counts in the text left by the steps before it. The first makes
  // "The long notes", the third cuts the five characters "nes a" out of "lines at", and the last
  // puts a paragraph break before "slide".
  struct Step {
    uint32_t at, removed;
    std::u16string text;
  } steps[] = {{4, 0, u"long "}, {30, 0, u"wonderfully "}, {60, 5, u""}, {20, 0, u"\r"}};
  for (const Step& s : steps) {
    std::u16string& notes = h.model.slides[0].notes;
    notes.replace(s.at, s.removed, s.text);
    int32_t change = 0;
    ASSERT_EQ(h.flattener.UpdateEntryLength(&h.model, 0, kFlatNotesBlock, &change), kOk);
    h.engine.Reset();
    // Model text, entry length and engine are brought up to date first, so the block lays out from
    // the new text. For the third step the positions are 60, 65, 60 and 60: the old end counts the
    // five removed characters, the new end has nothing added.
    DTextChange record{s.at, s.at + s.removed, s.at + uint32_t(s.text.size()),
                       s.at + uint32_t(s.text.size()), change};
    ASSERT_EQ(block.OnTextChanged(record), kOk);
    int32_t height = 0;
    ASSERT_EQ(block.ComputeHeight(&height, 0), kOk);
    // Both blocks draw at the same place, so these pixels have to be read before the window is
    // cleared for the fresh block.
    std::vector<uint32_t> edited = h.Pixels(240, height);
    DTextBlock fresh;
    ASSERT_EQ(h.Make(&fresh, 0, kFlatNotesBlock, 0, 240, 400), kOk);
    ASSERT_EQ(h.screen.manager.FillRectWhite(0, QRect{0, 0, 240, 400}), kOk);
    ASSERT_EQ(fresh.DrawWindow(), kOk);
    std::vector<uint32_t> drawn = h.Pixels(240, height);
    // Two blank pictures would also be equal, so the count of dark pixels has to show that text
    // was really drawn.
    size_t dark = 0, differ = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
      dark += (drawn[i] & 0xFF) < 128 ? 1 : 0;
      differ += drawn[i] != edited[i] ? 1 : 0;
    }
    EXPECT_GT(dark, 100u) << "at " << s.at;
    EXPECT_EQ(differ, 0u) << "at " << s.at;
    EXPECT_GE(height, before);
  }
}

// Notes of many paragraphs of different lengths, taller than any window of the tests.
std::u16string LongNotes() {
  std::u16string text;
  const char16_t* words[] = {u"slides ", u"of ", u"the ", u"quarterly ", u"review ", u"show ",
                             u"growth ", u"in ", u"every ", u"region "};
  // The paragraphs get 6, 13, 20, 27, 11 and 18 words before their "end."; steps of 3 through ten
  // words meet all ten before one repeats.
  for (int p = 0; p < 6; ++p) {
    for (int w = 0; w < 6 + (p * 7) % 23; ++w) text += words[(p + w * 3) % 10];
    text += u"end.\r";
  }
  // A break left at the end would give the block one more line, holding only its closing
  // character.
  text.pop_back();
  return text;
}

TEST(TextBlockScreen, ScrolledWindowEqualsAFreshLayoutAtItsTop) {
  ScriptSlide slide;
  slide.notes = LongNotes();
  ScreenHarness h({slide}, kFlattenerNotes);
  ASSERT_EQ(h.screen.status, kOk);
  const int32_t width = 240, height = 200;
  ASSERT_EQ(h.screen.manager.FillRectWhite(0, QRect{0, 0, 480, 640}), kOk);
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock, 0, width, height), kOk);
  ASSERT_EQ(block.DrawWindow(), kOk);
  const int32_t line = h.screen.manager.Metrics().scrollLineHeight;
  ASSERT_GT(line, 0);
  const int32_t page = height - line;
  // Unit 0 asks for pixels and unit 1 for a page, which can be shortened to end at a line. The
  // steps leave the top inside a line, jump back to the start, and page on to the end; the last
  // three can go back 597 pixels.
  struct Step {
    uint32_t unit;
    int32_t amount;
  } steps[] = {{0, line}, {0, 3 * line}, {1, page}, {0, 7},    {0, -line},
               {1, -page}, {0, -9999},  {0, 13},    {1, page}, {1, page},
               {1, page},  {1, page},   {0, height - 1}, {0, -5}, {1, -page},
               {0, -height + 1}, {0, -height + 1}, {0, -height + 1}};
  int step = 0;
  bool reached_end = false;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    int32_t amount = 0;
    uint8_t at_limit = 0;
    ASSERT_EQ(block.MeasureScroll(s.unit, 0, s.amount, &amount, &at_limit), kOk);
    if (amount > 0) {
      // As the root does: never past the content below the window.
      int32_t below = 0;
      ASSERT_EQ(block.MeasureScroll(2, 0, amount, &below, nullptr), kOk);
      // A page cut short by the content below need not end at a line, so the check of the top
      // offset further down must not apply to it.
      if (below < amount) at_limit = 0;
      amount = std::min(amount, below);
    }
    if (s.amount > 0) {
      EXPECT_LE(amount, s.amount);
      EXPECT_GE(amount, 0);
    } else {
      EXPECT_GE(amount, s.amount);
      EXPECT_LE(amount, 0);
    }
    int32_t filled = 0;
    ASSERT_EQ(texttest::ScrollBlockContent(&block, &h.screen.manager, amount, &filled), kOk);
    EXPECT_EQ(filled, amount);
    const DBlockViewport v = block.window_viewport();
    EXPECT_EQ(v.top, 0);
    EXPECT_EQ(v.height, height);
    // The height left below is worked out from this scroll offset, so an unset one would make that
    // check meaningless.
    ASSERT_NE(v.scroll_y, kEngineUnset);
    if (s.unit == 1 && amount != 0 && at_limit) {
      EXPECT_EQ(v.top_offset, 0) << "a page ends at a line";
    }
    int32_t below = 0, total = 0;
    ASSERT_EQ(block.ComputeHeight(&total, 0), kOk);
    below = total - v.scroll_y - height;
    EXPECT_GE(below, 0) << "never scrolled past the end";
    if (below == 0) reached_end = true;
    std::vector<uint32_t> scrolled = h.Pixels(width, height);
    // A fresh block shown from the same top line and offset, beside the scrolled one.
    ASSERT_EQ(h.screen.manager.FillRectWhite(0, QRect{width, 0, width, 640}), kOk);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(h.flattener.GetBlockRange(0, kFlatNotesBlock, &start, &end), kOk);
    DTextBlock fresh;
    ASSERT_EQ(fresh.Init(start, end, width, 0x7FFF7FFF, 0, &h.context, nullptr, &h.flattener,
                         nullptr),
              kOk);
    // The scroll offset is left unset and the top line and offset are given instead, which Make
    // cannot do. The screen's 480 pixels just hold this window of 240 beside the scrolled one.
    DBlockViewport at{width, 0, width, height, 0, kEngineUnset, v.top_position, v.top_offset};
    ASSERT_EQ(fresh.SetViewports(at, at), kOk);
    ASSERT_EQ(fresh.DrawWindow(), kOk);
    std::vector<uint32_t> drawn = h.Pixels(width, height, width);
    size_t dark = 0, differ = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
      dark += (drawn[i] & 0xFF) < 128 ? 1 : 0;
      differ += drawn[i] != scrolled[i] ? 1 : 0;
    }
    EXPECT_GT(dark, 100u);
    EXPECT_EQ(differ, 0u) << "top " << v.top_position << "+" << v.top_offset;
  }
  // Without this the loop could pass with the end of the block never tried.
  EXPECT_TRUE(reached_end);
  // The last steps went back up past the start.
  EXPECT_EQ(block.window_viewport().scroll_y, 0);
  EXPECT_EQ(uint32_t(block.window_viewport().top_position), block.start());
}

TEST(TextBlockScreen, OutlineSnapshot) {
  ScriptSlide first;
  first.blocks.push_back(ScriptBlock{kTextTypeTitle, u"Quarterly review", {}, u""});
  first.blocks.push_back(ScriptBlock{kTextTypeBody,
                                     u"Revenue grew in every region\rNew customers in the north "
                                     u"and the west\r\rCosts held",
                                     {0, 1, 0, 0}, u"\u2022"});
  first.notes = u"speaker notes";
  ScriptSlide second;
  ScriptSlide third;
  third.blocks.push_back(ScriptBlock{kTextTypeTitle, u"Next steps", {}, u""});
  third.blocks.push_back(ScriptBlock{kTextTypeHalfBody, u"Hire\rTrain", {}, u"1."});
  ScreenHarness h({first, second, third}, kFlattenerOutline);
  ASSERT_EQ(h.screen.status, kOk);
  ASSERT_EQ(h.screen.manager.FillRectWhite(0, QRect{0, 0, 480, 640}), kOk);
  int32_t y = 0;
  for (uint32_t i = 0; i < h.flattener.GetEntryCount(); ++i) {
    DFlatEntry* e = nullptr;
    ASSERT_EQ(h.flattener.GetEntry(i, &e), kOk);
    DTextBlock block;
    // The block gets the rest of the window below the entries already drawn. It is gone after this
    // turn, but its pixels stay on the screen for the picture written at the end.
    ASSERT_EQ(h.Make(&block, e->slide_index, e->block, y, 320, 640 - y), kOk);
    ASSERT_EQ(block.DrawWindow(), kOk);
    int32_t height = 0;
    ASSERT_EQ(block.ComputeHeight(&height, 0), kOk);
    y += height;
  }
  EXPECT_GT(y, 150);
  const char* dir = std::getenv("QRN_SNAPSHOT_DIR");
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/outline_blocks.ppm";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // A binary PPM: a text header with width, height and highest value, then three bytes a pixel,
  // row by row. The height is the sum of the blocks' heights.
  std::fprintf(f, "P6\n320 %d\n255\n", y);
  for (int32_t yy = 0; yy < y; ++yy) {
    for (int32_t x = 0; x < 320; ++x) {
      QColor c = h.screen.Pixel(x, yy);
      unsigned char rgb[3] = {c.red, c.green, c.blue};
      std::fwrite(rgb, 1, 3, f);
    }
  }
  std::fclose(f);
}

}  // namespace
}  // namespace slides
