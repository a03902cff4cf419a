// The program's first screen beside the view test harness's: the document area of the
// program's snapshot equals, pixel for pixel, what the harness's view draws for the same
// rectangle at both screens (the scroll bar's strip, which the harness's bars do not draw, and
// the caret left out).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/ScriptRunning.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/layout/DWordView.h"
#include "word/layout/tests/DocumentView.h"
#include "word/layout/tests/RecordingScrollbars.h"

namespace {

struct Screen {
  const char* size;
  int32_t width, height;
  uint32_t dpi;
};

uint32_t Rgb(const std::vector<uint8_t>& rgb, int width, int x, int y) {
  size_t at = (static_cast<size_t>(y) * width + x) * 3;
  return (uint32_t{rgb[at]} << 16) | (uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

TEST(HarnessPixels, FirstScreenEqualsTheViewHarnesss) {
  const Screen screens[] = {{"480x640", 480, 640, 192}, {"240x320", 240, 320, 96}};
  for (const char* name : {"parentinvguid.doc", "lists-margins.doc"}) {
    std::filesystem::path doc = word::doctest::CorpusDocument(name);
    if (doc.empty() || !std::filesystem::exists(doc)) GTEST_SKIP() << "the corpus is absent";
    for (const Screen& screen : screens) {
      SCOPED_TRACE(std::string(name) + " at " + screen.size);
      TempFolder tmp;
      std::string err;
      const std::string shot = tmp.Native("first.png");
      ASSERT_EQ(RunOnScript(tmp, QRN_QUILLSET, {doc.string()},
                            "answer cancel\nanswer cancel\nsnapshot " + shot + "\nquit\n",
                            {std::string("PENWICK_SCREEN=") + screen.size}, &err),
                0)
          << err;
      int width = 0, height = 0;
      std::vector<uint8_t> rgb;
      ASSERT_TRUE(ReadPng(shot, &width, &height, &rgb));
      // The main window's client area lies between the black task bar and the menu bar: its
      // first white row at the left edge, and the first row of the menu bar below it.
      int top = 0;
      while (top < height && Rgb(rgb, width, 1, top) != 0xFFFFFF) ++top;
      int bottom = top;
      while (bottom < height && Rgb(rgb, width, 1, bottom) == 0xFFFFFF) ++bottom;
      ASSERT_LT(top, height);
      // The document rectangle the main window gives the view, in its client area.
      const QRect rect{2, 1, screen.width - 1, bottom - top - 2};
      word::viewtest::DocumentView harness(doc, screen.width, screen.height, screen.dpi);
      ASSERT_EQ(harness.status(), kOk);
      harness.screen.canvases().SetDirectDrawing(true);
      word::viewtest::RecordingScrollbars bars;
      word::DWordView view;
      ASSERT_EQ(view.Init(&harness.context, &bars), kOk);
      ASSERT_EQ(view.Open(&rect), kOk);
      // The caret blinks, so it may show in either picture: its rectangle, the first columns
      // and the bar's strip are left out.
      QRect caret{0, 0, 0, 0};
      if (harness.context.caret != nullptr) harness.context.caret->GetRect(&caret);
      const int32_t left = rect.x + 4;
      const int32_t right = rect.x + rect.width - word::viewtest::RecordingScrollbars::kWidth;
      QRect compared{left, rect.y, right - left, rect.height};
      std::vector<uint32_t> drawn = harness.Pixels(0, compared);
      ASSERT_EQ(drawn.size(), static_cast<size_t>(compared.width) * compared.height);
      // The screen holds the document's text, not a blank page.
      size_t inked = 0;
      for (uint32_t pixel : drawn) inked += pixel != 0xFFFFFF;
      EXPECT_GT(inked, drawn.size() / 100);
      int different = 0, first_row = -1;
      for (int32_t y = 0; y < compared.height; ++y) {
        for (int32_t x = 0; x < compared.width; ++x) {
          const int32_t sx = compared.x + x, sy = compared.y + y;
          if (sx >= caret.x && sx < caret.x + caret.width && sy >= caret.y && sy < caret.y + caret.height) continue;
          if (drawn[static_cast<size_t>(y) * compared.width + x] != Rgb(rgb, width, sx, top + sy)) {
            if (first_row < 0) first_row = y;
            ++different;
          }
        }
      }
      EXPECT_EQ(different, 0) << "first different row " << first_row;
      view.Close();
    }
  }
}

}  // namespace
