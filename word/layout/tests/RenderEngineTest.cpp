// The render engine over documents of the binary model at the default screen: lines that cover
// each paragraph once, fit the width and break greedily at word boundaries, long words broken
// inside, tabs on half-inch stops, page breaks on lines of their own, empty paragraphs, and
// drawing with its selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "word/doc/tests/DocTestSupport.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/tests/DocumentView.h"
#include "word/model/IModel.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

using word::DLineRequest;
using word::viewtest::DocumentView;

// Reads the half-open range from start to end; the model takes a length, so 20 to 25 asks for 5
// characters. A failed read gives an empty string.
std::u16string TextOf(word::IModel* model, uint32_t story, int32_t start, int32_t end) {
  VString text;
  if (model->GetText(story, static_cast<uint32_t>(start), static_cast<uint32_t>(end - start), &text) != kOk) {
    return u"";
  }
  text.ConvertTo(kVStringUtf16LE);
  std::u16string out;
  for (uint32_t i = 0; i < text.GetLength(); ++i) out.push_back(static_cast<char16_t>(text.GetCharAt(i)));
  return out;
}


// Builds one document for the whole suite and opens a fresh view on it for each test, so a
// selection or engine state left by one test does not reach the next. The tests pick paragraphs by
// index: 0 is empty, 1 the wrapping words, 2 the long word, 3 the tabs, 4 the page break. Changing
// their order in the text means changing those indexes.
class RenderEngineFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new word::testsupport::TempFolder("render");
    path_ = folder_->path() / "lines.doc";
    std::string words;
    // Nine of the sixty words are the longer one (i = 3, 10, ... 59), so that the lines do not all
    // break after the same number of characters.
    for (int i = 0; i < 60; ++i) words += i % 7 == 3 ? "paragraphs " : "word ";
    // Each \r ends a paragraph and the \f is the page break; the 400 letters have no space to
    // break at.
    std::string text = "\r" + words + "\r" + std::string(400, 'a') + "\r" + "a\tb\tc\r" +
                       "abc\fdef\r";
    ASSERT_TRUE(word::viewtest::BuildTextDocument(path_, text));
  }
  static void TearDownTestSuite() { delete folder_; }
  void SetUp() override {
    view_ = std::make_unique<DocumentView>(path_);
    ASSERT_EQ(view_->status(), kOk);
    paragraphs_ = word::viewtest::MainStoryParagraphs(view_->loaded.model.get());
    ASSERT_GE(paragraphs_.size(), 5u);  // the builder ends the story with one more mark
    width_ = view_->screen.canvases().Metrics().view_width;
  }
  static word::testsupport::TempFolder* folder_;
  static std::filesystem::path path_;
  std::unique_ptr<DocumentView> view_;
  std::vector<std::pair<int32_t, int32_t>> paragraphs_;
  int32_t width_ = 0;
};
word::testsupport::TempFolder* RenderEngineFixture::folder_ = nullptr;
std::filesystem::path RenderEngineFixture::path_;

TEST_F(RenderEngineFixture, AnEmptyParagraphIsOneLineHoldingItsMark) {
  std::vector<DocumentView::Line> lines;
  ASSERT_EQ(view_->LayOutParagraph(0, paragraphs_[0].first, paragraphs_[0].second, width_, &lines), kOk);
  ASSERT_EQ(lines.size(), 1u);
  // The paragraph mark counts as a character of the line but not as a kept one.
  EXPECT_EQ(lines[0].count, 1u);
  EXPECT_EQ(lines[0].kept, 0u);
  EXPECT_TRUE(view_->engine.ParagraphEnd());
  // The engine's getters describe the line it laid out last, which here is the paragraph's only
  // line.
  EXPECT_EQ(view_->engine.LineHeight(), view_->engine.SpaceAbove() + view_->engine.Ascent() +
                                            view_->engine.Descent() + view_->engine.SpaceBelow());
  EXPECT_GT(view_->engine.Ascent(), 0);
}

TEST_F(RenderEngineFixture, WordsWrapGreedilyAtSpacesWithinTheWidth) {
  auto [start, end] = paragraphs_[1];
  std::vector<DocumentView::Line> lines;
  ASSERT_EQ(view_->LayOutParagraph(0, start, end, width_, &lines), kOk);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().start, start);
  EXPECT_EQ(lines.back().next, end);
  std::u16string text = TextOf(view_->loaded.model.get(), 0, start, end);
  // The last line is left out: it ends with the paragraph, not because a word failed to fit.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const DocumentView::Line& line = lines[i];
    EXPECT_LE(line.kept_right, width_);
    // A line keeps the space it breaks after, so the character before the break is a space and the
    // one behind it begins a word.
    EXPECT_EQ(text[line.next - 1 - start], u' ') << "broken inside a word";
    EXPECT_NE(text[line.next - start], u' ');
    // The next line's first word would not have fitted behind this line's words and a space.
    DLineRequest next = view_->Request(0, line.next, end, width_);
    bool found = false;
    int32_t word_end = 0;
    ASSERT_EQ(view_->engine.FindFirstWordEnd(&next, &found, &word_end), kOk);
    ASSERT_TRUE(found);
    int32_t x = 0, position = word_end;
    // Measured in a request that starts at the next line, so x is the width of that line's first
    // word alone.
    ASSERT_EQ(view_->engine.LocatePosition(&next, &position, &x, true, nullptr, nullptr, nullptr, nullptr), kOk);
    DLineRequest again = view_->Request(0, line.start, end, width_);
    int32_t space_x = 0, space_at = line.next - 1;
    ASSERT_EQ(view_->engine.LocatePosition(&again, &space_at, &space_x, true, nullptr, nullptr, nullptr, nullptr), kOk);
    int32_t after_space = 0, after = line.next;
    // Here the next line's start is located in this line's request, giving the x where the next
    // word would have begun. With a width of 470, an after_space of 440 and a word of 45 make 485,
    // so the break was needed; a sum of 470 or less would mean the line broke too early.
    ASSERT_EQ(view_->engine.LocatePosition(&again, &after, &after_space, true, nullptr, nullptr, nullptr, nullptr), kOk);
    EXPECT_GT(after_space + x, width_) << "the next word fitted";
  }
}

TEST_F(RenderEngineFixture, AWordLongerThanTheLineIsBrokenWhereItOverflows) {
  auto [start, end] = paragraphs_[2];
  std::vector<DocumentView::Line> lines;
  ASSERT_EQ(view_->LayOutParagraph(0, start, end, width_, &lines), kOk);
  ASSERT_GE(lines.size(), 3u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_LE(lines[i].kept_right, width_);
    EXPECT_GE(lines[i].count, 10u);
  }
  // Each full line holds as many letters as fit: one more would pass the width.
  int32_t a_width = 0;
  // The letter's width is the distance between the first two positions of the line, which holds
  // the same letter throughout.
  DLineRequest first = view_->Request(0, start, end, width_);
  int32_t x0 = 0, x1 = 0, p0 = start, p1 = start + 1;
  ASSERT_EQ(view_->engine.LocatePosition(&first, &p0, &x0, true, nullptr, nullptr, nullptr, nullptr), kOk);
  ASSERT_EQ(view_->engine.LocatePosition(&first, &p1, &x1, true, nullptr, nullptr, nullptr, nullptr), kOk);
  a_width = x1 - x0;
  ASSERT_GT(a_width, 0);
  // Together with the upper bound in the loop this pins the break to one letter: for a width of
  // 470 and letters of 9, kept_right must lie from 462 to 470.
  EXPECT_GT(lines[0].kept_right + a_width, width_);
}

TEST_F(RenderEngineFixture, TabsStopAtEveryHalfInchFromTheLeft) {
  auto [start, end] = paragraphs_[3];
  DLineRequest request = view_->Request(0, start, end, width_);
  int32_t next = 0, height = 0;
  // Without a draw context the line is only laid out; its characters are then read from the
  // engine.
  ASSERT_EQ(view_->engine.RenderLine(&request, &next, &height, nullptr), kOk);
  int32_t half_inch = view_->screen.canvases().Metrics().pixels_per_half_inch;
  ASSERT_GT(half_inch, 0);
  const auto& chars = view_->engine.Chars();
  // a, tab, b, tab, c
  ASSERT_GE(view_->engine.CharCount(), 5u);
  // Index 2 is the b behind the first tab and index 4 the c behind the second. This needs each
  // letter to be narrower than half an inch, or the following tab would move on to a later stop.
  EXPECT_EQ(chars[2].x, half_inch);
  EXPECT_EQ(chars[4].x, 2 * half_inch);
  EXPECT_EQ(chars[1].kind, word::kCharTab);
}

TEST_F(RenderEngineFixture, APageBreakTakesALineOfItsOwn) {
  auto [start, end] = paragraphs_[4];
  std::vector<DocumentView::Line> lines;
  ASSERT_EQ(view_->LayOutParagraph(0, start, end, width_, &lines), kOk);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].next, start + 3);  // abc
  EXPECT_EQ(lines[1].count, 1u);        // the break, across the width
  EXPECT_EQ(lines[1].next, start + 4);
  EXPECT_EQ(lines[2].start, start + 4);  // def and the mark
  // The engine still holds the line of "def" after the layout, so the break's line is rendered
  // again before its height is read.
  DLineRequest request = view_->Request(0, start + 3, end, width_);
  ASSERT_EQ(view_->engine.RenderLine(&request, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(view_->engine.LineHeight(), view_->screen.canvases().Metrics().line_step);
}

// Lays the line out, draws it, then compares pixels: canvas 0 is the screen, with the line at
// 5,100, and canvas 1 the off-screen copy, with the line at 0,0.
TEST_F(RenderEngineFixture, ALineIsDrawnOnBothCanvasesWithItsSelection) {
  word::DCanvasManager& canvases = view_->screen.canvases();
  canvases.SetDirectDrawing(true);
  auto [start, end] = paragraphs_[1];
  // The end is exclusive: four characters select the first "word" without the space behind it.
  word::DSelectionPair pair{static_cast<uint32_t>(start), static_cast<uint32_t>(start + 4)};
  ASSERT_EQ(view_->loaded.model->SetSelection(1, &pair, 0), kOk);
  DLineRequest request = view_->Request(0, start, end, width_);
  int32_t next = 0, height = 0;
  // This pass comes first because the draw context's rectangles need the line's height.
  ASSERT_EQ(view_->engine.RenderLine(&request, &next, &height, nullptr), kOk);
  word::DLineDrawContext draw{};
  draw.destination = QRect{5, 100, width_, height};
  draw.source = QRect{0, 0, width_, height};
  draw.mark_selection = true;
  ASSERT_EQ(view_->engine.RenderLine(&request, &next, &height, &draw), kOk);
  auto pixel = [&](int32_t canvas, int32_t x, int32_t y) {
    QColor c{};
    canvases.Canvas(canvas)->GetPixel(x, y, &c);
    return c;
  };
  // Character 4 is the space behind the selected word, so its x is the word's right edge.
  int32_t word_right = view_->engine.Chars()[4].x;
  // The selected word stands on black: the whole line's height there is dark but for the text.
  int dark = 0, light = 0;
  // Samples a single row, one pixel below the line's top, where the letters do not reach and only
  // the background shows.
  for (int32_t x = 0; x < word_right; ++x) {
    QColor c = pixel(0, 5 + x, 100 + 1);
    (c.red < 40 ? dark : light)++;
  }
  EXPECT_EQ(light, 0) << "the selection's background is not drawn over the line's top";
  // Unselected text is black on white; the line's right end is white.
  int inked = 0;
  // Starts two pixels past the selection to keep clear of its edge, and ends where the kept text
  // ends.
  for (int32_t x = word_right + 2; x < view_->engine.Chars()[view_->engine.KeptCount()].x; ++x) {
    for (int32_t y = 0; y < height; ++y) inked += pixel(0, 5 + x, 100 + y).red < 100;
  }
  EXPECT_GT(inked, 50);
  QColor right = pixel(0, 5 + width_ - 1, 100 + height / 2);
  EXPECT_GT(right.red, 240);
  // The off-screen copy holds the same pixels at the source.
  for (int32_t x = 0; x < width_; x += 13) {
    // A grid of every 13th column and every third row is compared, by the red component alone.
    for (int32_t y = 0; y < height; y += 3) {
      QColor a = pixel(1, x, y), b = pixel(0, 5 + x, 100 + y);
      ASSERT_EQ(a.red, b.red) << x << "," << y;
    }
  }
}

TEST(RenderEngineCorpus, EveryParagraphOfCorpusDocumentsIsCoveredByLinesThatFit) {
  for (const char* name : {"parentinvguid.doc", "lists-margins.doc", "Bug47958.doc", "SampleDoc.doc"}) {
    std::filesystem::path path = word::doctest::CorpusDocument(name);
    if (path.empty() || !std::filesystem::exists(path)) {
      // GTEST_SKIP returns from the test, so the first absent document also ends the run for the
      // names after it.
      GTEST_SKIP() << "the corpus is absent: " << name;
    }
    SCOPED_TRACE(name);
    DocumentView view(path);
    ASSERT_EQ(view.status(), kOk);
    int32_t width = view.screen.canvases().Metrics().view_width;
    size_t checked = 0;
    for (auto [start, end] : word::viewtest::MainStoryParagraphs(view.loaded.model.get())) {
      std::vector<DocumentView::Line> lines;
      ASSERT_EQ(view.LayOutParagraph(0, start, end, width, &lines), kOk) << start;
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front().start, start);
      EXPECT_EQ(lines.back().next, end) << start;
      for (const DocumentView::Line& line : lines) {
        EXPECT_GT(line.height, 0);
        // Behind its last character of text (white space and tabs may hang past the edge),
        // a line ends within the paragraph's width; a word wider than the line is cut there.
        DLineRequest request = view.Request(0, line.start, end, width);
        // The engine holds one line at a time, so each line is rendered again before its
        // characters are read.
        ASSERT_EQ(view.engine.RenderLine(&request, nullptr, nullptr, nullptr), kOk);
        const auto& chars = view.engine.Chars();
        // Walks back over the trailing white space: "word word " has a count of 10 and last stops
        // at 9. chars[9].x, the left edge of the final space, is then the right edge of the last
        // letter.
        uint32_t last = line.count;
        while (last > 0 && (chars[last - 1].break_flags & 7) != 0) --last;
        // Zero means that the line has nothing but such characters, which leaves no text edge to
        // check.
        if (last > 0) {
          EXPECT_LE(chars[last].x, view.engine.UsableWidth()) << "line at " << line.start;
        }
      }
      ++checked;
    }
    // Without this a document that yields no paragraphs would pass with nothing checked.
    EXPECT_GT(checked, 0u);
  }
}

}  // namespace
