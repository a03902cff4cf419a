// The word-wrap step on the page interpreter over small PDFs: columns, a list and a table in
// reading order within the default screen at the three zooms, the reflowed page drawn
// through the page canvases, and hostile pages (huge, scattered, deeply nested) finishing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/reader/tests/PDFContentTestSupport.h"
#include "pdf/reader/tests/PDFTestSupport.h"
#include "pdf/viewer/tests/ReflowTesting.h"

namespace {

using reflowtest::WrapKey;

// Both entries are standard Type 1 fonts, so the small PDFs need no embedded font program. The
// names F1 and F2 must match the font strings passed to Line, whose default is "/F1 10".
const char kFonts[] =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
    "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >> >>";

// Each call makes a complete BT/ET text object, and BT resets the text matrix, so x and y are
// absolute page coordinates with y counted from the bottom. The text goes into the literal string
// unescaped, so it must not hold a backslash or an unbalanced parenthesis.
std::string Line(int x, int y, const std::string& text, const char* font = "/F1 10") {
  return "BT " + std::string(font) + " Tf " + std::to_string(x) + " " + std::to_string(y) +
         " Td (" + text + ") Tj ET\n";
}

// The references rely on the order of the list: object 1 is the catalog, 2 the page tree, 3 the
// page and 4 its content stream. Moving an entry means renumbering the references.
std::string PageOfSize(const std::string& content, int width, int height) {
  return pdftest::BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
           std::to_string(height) + "] /Resources " + kFonts + " /Contents 4 0 R >>",
       pdftest::StreamBody("", content)},
      "");
}

class ReflowEngineTest : public ::testing::Test {
 protected:
  // Returns the layout's own result before reading anything back, because layout may still be null
  // then. A WrapStep must already be attached to the fixture's interpreter for the word-wrap step
  // to run.
  QRESULT Reflow(viewertest::EngineFixture* fixture, const pdf::PDFViewKey& key,
                 reflowtest::Reflowed* out) {
    pdf::DPageLayoutInfo* layout = nullptr;
    QRESULT result = fixture->interpreter.LayoutPage(&key, &layout);
    if (result != 0) return result;
    return reflowtest::ReadReflowed(layout, out);
  }
  viewertest::EngineEnvironment env_;
};

TEST_F(ReflowEngineTest, ColumnsListsAndTablesComeInReadingOrderWithinTheScreen) {
  std::string content = Line(72, 740, "Reflowed Heading", "/F2 18");
  const char* left[] = {"Left column opens here and", "runs on for a few lines of",
                        "text before it ends."};
  const char* right[] = {"Right column follows on", "the same band of the page",
                         "and ends as well."};
  // Lines of 10-point text set 12 units apart, at 700, 688 and 676, form one column; the right
  // column uses the same three heights, so only the gap across the page tells the two apart.
  for (int i = 0; i < 3; ++i) content += Line(72, 700 - 12 * i, left[i]);
  for (int i = 0; i < 3; ++i) content += Line(330, 700 - 12 * i, right[i]);
  // List items wider than a column: they do not continue the left column.
  content += Line(72, 600, "1.") + Line(90, 600, "First point of a list that runs across the page");
  content += Line(72, 586, "2.") + Line(90, 586, "Second point of the list, as wide as the first");
  const char* cells[3][3] = {{"Item", "Count", "Price"},
                             {"Apples", "12", "3.40"},
                             {"Pears", "7", "2.10"}};
  // Cells are written row by row, at x 72, 272 and 472 and y 500, 480 and 460, which is the order
  // the expected text has them in.
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) content += Line(72 + 200 * k, 500 - 20 * r, cells[r][k]);
  }
  content += Line(72, 400, "A closing paragraph across the whole width of the page below.");
  viewertest::EngineFixture fixture(&env_, pdftest::OnePagePdf(content, kFonts));
  ASSERT_EQ(fixture.init_result, 0u);
  // Declared after the fixture so that it is destroyed first: its destructor still uses the
  // fixture's interpreter to detach itself.
  reflowtest::WrapStep step(&fixture);
  // One string serves all three zooms because ReadReflowed puts a single space both where a new
  // line starts and where an item stands apart on the same line. Where the lines break therefore
  // does not show in the text.
  const std::string expected =
      "Reflowed Heading Left column opens here and runs on for a few lines of text before it "
      "ends. Right column follows on the same band of the page and ends as well. 1. First "
      "point of a list that runs across the page 2. Second point of the list, as wide as the "
      "first Item Count Price Apples 12 3.40 Pears 7 "
      "2.10 A closing paragraph across the whole width of the page below.";
  for (uint32_t zoom : reflowtest::kZooms) {
    reflowtest::Reflowed reflowed;
    ASSERT_EQ(Reflow(&fixture, WrapKey(1, zoom), &reflowed), 0u) << zoom;
    EXPECT_EQ(reflowtest::ToUtf8(reflowed.text), expected) << zoom;
    EXPECT_LE(reflowed.widest, 480) << zoom;
    EXPECT_EQ(reflowed.bounds.width, 480);
  }
  // One run for each zoom, since the key's sizes differ: 150, 170 and 190 at zoom 50, 300, 340 and
  // 380 at 100, and 450, 510 and 570 at 150.
  EXPECT_EQ(step.runs, 3u);
  EXPECT_EQ(step.failures, 0u);
  // A layout with the same sizes and width is not wrapped again.
  reflowtest::Reflowed again;
  // Zoom 150 was the last one in the loop, so this key equals that of the layout just made and the
  // run count stays at three.
  ASSERT_EQ(Reflow(&fixture, WrapKey(1, 150), &again), 0u);
  EXPECT_EQ(step.runs, 3u);
}

// A word divided at a line's end is joined again without its hyphen, as pdftotext joins it;
// a dash standing alone at a line's end, or a hyphen before a capital, stays.
TEST_F(ReflowEngineTest, AWordDividedAtTheLineEndIsJoinedWithoutItsHyphen) {
  // The line ends cover three cases: "al-" before a small letter, a lone dash after a space, and
  // "Smith-" before a capital.
  std::string content = Line(72, 700, "This paragraph has a word that is al-") +
                        Line(72, 688, "ready split across two lines of the text and") +
                        Line(72, 676, "then goes on with a line that ends in a dash -") +
                        Line(72, 664, "and one more line whose last word is Smith-") +
                        Line(72, 652, "Jones, and then the paragraph is over.");
  const std::string pdf = PageOfSize(content, 612, 792);
  viewertest::EngineFixture fixture(&env_, pdf);
  ASSERT_EQ(fixture.init_result, 0u);
  reflowtest::WrapStep step(&fixture);
  // "already" reads back as one word only if its halves share a line without a gap, since
  // ReadReflowed would otherwise put a space between them. "Smith- Jones" keeps both its hyphen
  // and that space.
  const std::string expected =
      "This paragraph has a word that is already split across two lines of the text and then "
      "goes on with a line that ends in a dash - and one more line whose last word is Smith- "
      "Jones, and then the paragraph is over.";
  for (uint32_t zoom : reflowtest::kZooms) {
    reflowtest::Reflowed reflowed;
    ASSERT_EQ(Reflow(&fixture, WrapKey(1, zoom), &reflowed), 0u) << zoom;
    EXPECT_EQ(reflowtest::ToUtf8(reflowed.text), expected) << zoom;
  }
  // The comparison with poppler comes last so that the reflow checks above run even where
  // pdftotext is not installed. It confirms only the joined word, not the two hyphens that stay.
  if (!pdftest::HaveProgram("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  pdftest::TempFile file("divided.pdf", pdf);
  auto listed = pdftest::RunCommand("pdftotext " + pdftest::Quote(file.Path()) + " - 2>/dev/null");
  ASSERT_EQ(listed.status, 0);
  EXPECT_NE(listed.output.find("is already split"), std::string::npos) << listed.output;
}

TEST_F(ReflowEngineTest, TheReflowedPageIsDrawnThroughThePageCanvases) {
  std::string content;
  for (int i = 0; i < 40; ++i) {
    content += Line(72, 740 - 14 * i, "Line " + std::to_string(i) +
                                          " of a page long enough to fill more than a screen");
  }
  viewertest::EngineFixture fixture(&env_, pdftest::OnePagePdf(content, kFonts));
  ASSERT_EQ(fixture.init_result, 0u);
  reflowtest::WrapStep step(&fixture);
  viewertest::RenderedPage picture;
  ASSERT_EQ(reflowtest::DrawReflowed(&env_, &fixture, WrapKey(1, 100), 4000, &picture), 0u);
  EXPECT_EQ(picture.width, 480);
  // Being taller than one screen also guarantees that the loop below checks at least one whole
  // screenful; a shorter remainder at the bottom is not checked.
  EXPECT_GT(picture.height, 640);
  // Text on every screenful.
  for (int32_t top = 0; top + 640 <= picture.height; top += 640) {
    size_t dark = 0;
    for (int32_t y = top; y < top + 640; ++y) {
      for (int32_t x = 0; x < 480; ++x) {
        // The picture has three bytes to a pixel and only the first is tested, which is enough to
        // tell dark text from light paper.
        if (picture.rgb[(size_t(y) * 480 + x) * 3] < 128) ++dark;
      }
    }
    EXPECT_GT(dark, 2000u) << top;
  }
}

TEST_F(ReflowEngineTest, HostilePagesFinish) {
  struct Case {
    const char* what;
    std::string pdf;
  };
  // Far apart on a huge page, alternating sides: every run is a block of its own.
  std::string scattered;
  // The baselines run from 14000 down to 2002, so all 6000 runs stay on the page of 14400 units.
  // Neighbours in the stream lie at opposite edges, which leaves nothing to merge into lines.
  for (int i = 0; i < 6000; ++i) {
    scattered += "BT /F1 2 Tf " + std::to_string(i % 2 == 0 ? 10 : 14000) + " " +
                 std::to_string(14000 - i * 2) + " Td (w" + std::to_string(i) + ") Tj ET\n";
  }
  // One line of thousands of runs, and runs nested deep inside saved states.
  std::string line = "BT /F1 10 Tf 0 700 Td ";
  // Td moves from the start of the previous run, not from its end, so the letters are only half a
  // unit apart and overlap. Together they advance 10000 units, far beyond the page width of 612.
  for (int i = 0; i < 20000; ++i) line += "(a) Tj 0.5 0 Td ";
  line += "ET";
  std::string nested(200000, 'q');
  // Blanking every odd position leaves 100000 separate q operators that no Q ever closes. The last
  // character becomes a space too, which keeps the final q apart from the BT that follows.
  for (size_t i = 1; i < nested.size(); i += 2) nested[i] = ' ';
  nested += Line(72, 700, "deep inside");
  Case cases[] = {
      {"scattered over a huge page", PageOfSize(scattered, 14400, 14400)},
      {"one line of many runs", PageOfSize(line, 612, 792)},
      {"deeply nested saved states", PageOfSize(nested, 612, 792)},
      {"a page of no size", PageOfSize(Line(0, 0, "nowhere"), 0, 0)},
  };
  // Each case gets a fixture and a step of its own, so the failure count starts at zero and covers
  // just that document's three zooms.
  for (const Case& c : cases) {
    viewertest::EngineFixture fixture(&env_, c.pdf);
    ASSERT_EQ(fixture.init_result, 0u) << c.what;
    reflowtest::WrapStep step(&fixture);
    for (uint32_t zoom : reflowtest::kZooms) {
      reflowtest::Reflowed reflowed;
      ASSERT_EQ(Reflow(&fixture, WrapKey(1, zoom), &reflowed), 0u) << c.what;
      EXPECT_LE(reflowed.widest, 480) << c.what;
    }
    EXPECT_EQ(step.failures, 0u) << c.what;
  }
}

}  // namespace
