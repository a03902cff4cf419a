// Line breaks beside LibreOffice's: a LibreOffice-made document of the three Liberation
// families at 8 to 28 points, alignments, indents, tabs, a long word, super- and subscript and
// bold and italic runs, laid out at both screens and three zooms, each line's first word held
// to the lines LibreOffice lays out on a copy given the pane's geometry at that font scale
// (data/line_oracle.py made the committed lists; data/make_layout_fixture.py the document).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "word/doc/tests/TextOracles.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/tests/DocumentView.h"
#include "word/model/IModel.h"

namespace {

using word::DLineRequest;
using word::viewtest::DocumentView;

std::string DataPath(const std::string& name) {
  return std::string(QRN_SOURCE_DIR) + "/word/layout/tests/data/" + name;
}


// The first word of every line of the main story, as the text blocks lay them out (one pixel
// of offset on both sides).
std::vector<std::string> OurFirstWords(DocumentView* view) {
  std::vector<std::string> words;
  word::IModel* model = view->loaded.model.get();
  uint32_t story_start = 0, story_end = 0;
  model->GetStoryRange(0, &story_start, &story_end);
  int32_t width = view->screen.canvases().Metrics().view_width;
  int32_t margin = view->screen.canvases().Metrics().margin;
  for (uint32_t at = story_start; at < story_end;) {
    uint32_t start = 0, end = 0;
    word::PapRecord pap{};
    if (model->GetParagraphAt(0, at, &start, &end, &pap) != kOk || end <= at) break;
    for (int32_t line = static_cast<int32_t>(at); line < static_cast<int32_t>(end);) {
      DLineRequest request{0, line, static_cast<int32_t>(end), width, margin, margin};
      int32_t next = 0, height = 0;
      if (view->engine.RenderLine(&request, &next, &height, nullptr) != kOk || next <= line) break;
      VString text;
      model->GetText(0, static_cast<uint32_t>(line), static_cast<uint32_t>(next - line), &text);
      text.ConvertTo(kVStringUtf16LE);
      std::u16string word;
      for (uint32_t i = 0; i < text.GetLength(); ++i) {
        char16_t c = static_cast<char16_t>(text.GetCharAt(i));
        bool blank = c == u' ' || c == u'\t' || c < 32 || c == 0xA0;
        if (blank && !word.empty()) break;
        if (!blank) word.push_back(c);
      }
      if (!word.empty()) words.push_back(word::doctest::oracles::ToUtf8(word));
      line = next;
    }
    at = end;
  }
  return words;
}

// The longest common subsequence of the two lists, over the longer one.
double AgreeingShare(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::vector<uint16_t>> table(a.size() + 1, std::vector<uint16_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1
                                         : std::max(table[i - 1][j], table[i][j - 1]);
    }
  }
  size_t longest = std::max(a.size(), b.size());
  return longest == 0 ? 1.0 : static_cast<double>(table[a.size()][b.size()]) / longest;
}

TEST(LineBreaks, FirstWordsOfLinesAgreeWithLibreOffice) {
  struct Case {
    int32_t screen_width, screen_height;
    uint32_t dpi;
    int16_t zoom;      // the canvas manager's zoom value
    int zoom_percent;  // as the oracle was given it
  };
  const Case cases[] = {
      {480, 640, 192, 1000, 75}, {480, 640, 192, 1001, 100}, {480, 640, 192, 1002, 140},
      {240, 320, 96, 1000, 75},  {240, 320, 96, 1001, 100},  {240, 320, 96, 1002, 140},
  };
  for (const Case& c : cases) {
    DocumentView view(DataPath("layout.doc"), c.screen_width, c.screen_height, c.dpi);
    ASSERT_EQ(view.status(), kOk);
    view.screen.canvases().SetZoom(c.zoom);
    const word::DDisplayMetrics& metrics = view.screen.canvases().Metrics();
    std::string name = "lines_" + std::to_string(metrics.view_width) + "_" +
                       std::to_string(c.zoom_percent) + ".txt";
    SCOPED_TRACE(name);
    std::ifstream file(DataPath(name));
    ASSERT_TRUE(file) << "no oracle list " << name;
    std::string header;
    std::getline(file, header);
    std::ostringstream expected_header;
    expected_header << "# width " << metrics.view_width << " dpi " << c.dpi << " zoom "
                    << c.zoom_percent << " tpp " << metrics.twips_per_pixel;
    ASSERT_EQ(header, expected_header.str()) << "the pane's geometry changed: make the list again";
    std::vector<std::string> theirs;
    for (std::string line; std::getline(file, line);) {
      if (!line.empty()) theirs.push_back(line);
    }
    std::vector<std::string> ours = OurFirstWords(&view);
    double share = AgreeingShare(ours, theirs);
    RecordProperty(name, std::to_string(share));
    // The pane sizes fonts in whole pixels (8 points at 192 dpi are 21 pixels, not 21.33; 10
    // points 27, not 26.67) and advances each glyph by whole pixels, where LibreOffice lays out
    // in twips: a line whose last word fits by a pixel or two goes the other way, and the
    // lines after it in its paragraph start on other words (measured: 0.77 to 0.85 of the
    // first words agree; the number of lines within 3 %).
    EXPECT_GE(share, 0.74) << ours.size() << " lines against " << theirs.size();
    EXPECT_LE(std::abs(static_cast<double>(ours.size()) - static_cast<double>(theirs.size())),
              0.04 * static_cast<double>(theirs.size()));
    std::printf("%s: %zu lines against %zu, %.3f agree\n", name.c_str(), ours.size(), theirs.size(), share);
  }
}

}  // namespace
