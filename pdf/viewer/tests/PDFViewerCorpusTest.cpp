// Corpus pages rendered at the viewer's 144 pixels per inch beside poppler's pdftoppm and
// mupdf's mutool at the same resolution: each page of the table stays within its mean
// difference per channel of both, and the words that pdftotext places are covered by our
// text runs.  Every page of every corpus PDF that qpdf checks cleanly renders without a
// result code.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/reader/tests/OracleTools.h"
#include "pdf/viewer/tests/PageRendering.h"

namespace {

using pdftest::CorpusPath;
using pdftest::HaveProgram;
using pdftest::Quote;
using pdftest::RunCommand;

struct PageCase {
  const char* file;
  uint32_t page;
  const char* what;
  // Largest mean absolute difference per channel (0 to 255) from either renderer.
  double max_difference;
  // Smallest share of pdftotext's words whose centre lies in one of our text runs.
  double min_word_share;
};

// The differences come from the 5-6-5 canvas (white reads back as 255, 255, 248), device
// fonts in place of embedded ones, and what the engine leaves out by design: clipping, line
// widths, dashes, shadings, transparency and Type 3 glyph procedures.
const PageCase kPages[] = {
    {"TAMReview.pdf", 1, "simple TrueType fonts, rules, an image", 18.0, 0.95},
    {"mixedfonts.pdf", 1, "Type 1 and TrueType fonts side by side", 9.0, 0.9},
    {"90ms_rksj_h_sample.pdf", 1, "a Type 0 font with a predefined CMap", 5.0, 0.0},
    {"arial_unicode_ab_cidfont.pdf", 1, "a Type 0 CID font", 5.0, 0.0},
    {"simpletype3font.pdf", 1, "a Type 3 font (device glyphs stand in)", 5.0, 0.0},
    {"clippath.pdf", 1, "a clipped fill of no colour set (light gray, unclipped)", 120.0, 0.0},
    {"images_1bit_grayscale.pdf", 1, "gray, masks and fax images", 13.0, 0.0},
    {"IndexedCS_negative_and_high.pdf", 1, "indexed images", 20.0, 0.0},
    {"alphatrans.pdf", 1, "RGB fills and a JPEG image (no transparency)", 25.0, 0.5},
    {"personwithdog.pdf", 1, "a CMYK image", 30.0, 0.0},
    {"rotated.pdf", 1, "text in rotated matrices", 5.0, 0.0},
    {"hello_world_rotated.pdf", 1, "a page turned by /Rotate 90 (runs stay upright)", 7.0, 0.0},
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.file << " page " << c.page; }

// pdftoppm's or mutool's rendering of one page as RGB.
bool Reference(const std::string& tool, const std::filesystem::path& file, uint32_t page,
               const std::string& folder, int32_t* width, int32_t* height,
               std::vector<uint8_t>* rgb) {
  std::string out = folder + "/" + tool + ".png";
  std::string p = std::to_string(page);
  std::string command =
      tool == "pdftoppm"
          ? "pdftoppm -r 144 -f " + p + " -l " + p + " -singlefile -png " + Quote(file) + " " +
                Quote(folder + "/pdftoppm")
          : "mutool draw -q -r 144 -o " + Quote(out) + " " + Quote(file) + " " + p;
  if (RunCommand(command + " >/dev/null 2>&1").status != 0) return false;
  return canvastest::ReadPngFile(out, width, height, rgb);
}

struct Word {
  double x_min, y_min, x_max, y_max;
};

// pdftotext -bbox words of a page, in the viewer's pixels.
std::vector<Word> Words(const std::filesystem::path& file, uint32_t page) {
  std::string p = std::to_string(page);
  auto listed = RunCommand("pdftotext -bbox -f " + p + " -l " + p + " " + Quote(file) + " - 2>/dev/null");
  std::vector<Word> words;
  std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)")re");
  for (auto it = std::sregex_iterator(listed.output.begin(), listed.output.end(), word);
       it != std::sregex_iterator(); ++it) {
    words.push_back(Word{std::stod((*it)[1]) * 2, std::stod((*it)[2]) * 2,
                         std::stod((*it)[3]) * 2, std::stod((*it)[4]) * 2});
  }
  return words;
}

class PDFViewerCorpusPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(PDFViewerCorpusPages, LookLikePopplerAndMupdfAt144PixelsPerInch) {
  const PageCase& c = GetParam();
  std::filesystem::path file = CorpusPath() / c.file;
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no corpus at " << CorpusPath();
  if (!HaveProgram("pdftoppm") || !HaveProgram("mutool") || !HaveProgram("pdftotext")) {
    GTEST_SKIP() << "poppler-utils or mupdf-tools missing";
  }
  viewertest::EngineEnvironment env;
  viewertest::EngineFixture fixture(&env, file);
  ASSERT_EQ(fixture.init_result, 0u);
  viewertest::RenderedPage ours;
  ASSERT_EQ(viewertest::RenderPage(&env, &fixture, c.page, &ours), 0u);
  pdf::test::TempFolder folder;
  for (const std::string tool : {"pdftoppm", "mutool"}) {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(Reference(tool, file, c.page, folder.path(), &width, &height, &rgb)) << tool;
    double difference = viewertest::MeanDifference(ours, width, height, rgb);
    EXPECT_GE(difference, 0) << tool << ": " << width << " x " << height << " beside "
                             << ours.width << " x " << ours.height;
    EXPECT_LE(difference, c.max_difference) << tool << " (" << c.what << ")";
    RecordProperty(tool, std::to_string(difference));
    std::printf("%s page %u beside %s: mean difference %.2f\n", c.file, c.page, tool.c_str(),
                difference);
  }
  if (c.min_word_share <= 0) return;
  std::vector<viewertest::CollectedItem> items;
  ASSERT_EQ(viewertest::CollectPage(&fixture.interpreter, c.page, &items), 0u);
  std::vector<Word> words = Words(file, c.page);
  ASSERT_FALSE(words.empty());
  size_t covered = 0;
  for (const Word& w : words) {
    double cx = (w.x_min + w.x_max) / 2, cy = (w.y_min + w.y_max) / 2;
    for (const auto& item : items) {
      if (item.kind != pdf::kItemText) continue;
      if (cx >= item.box.x - 4 && cx <= item.box.x + item.box.width + 4 &&
          cy >= item.box.y - 4 && cy <= item.box.y + item.box.height + 4) {
        ++covered;
        break;
      }
    }
  }
  double share = double(covered) / double(words.size());
  std::printf("%s page %u: %zu of %zu words placed\n", c.file, c.page, covered, words.size());
  EXPECT_GE(share, c.min_word_share);
}

INSTANTIATE_TEST_SUITE_P(Table, PDFViewerCorpusPages, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                           std::string name = info.param.file;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name + "_" + std::to_string(info.param.page);
                         });

}  // namespace

namespace {

constexpr int kShards = 64;
constexpr uint32_t kMaxFailedPages = 8;

// Files qpdf checks cleanly whose content the reader refuses (its own corpus test names
// them), and a page whose text the reader cannot decode.
const std::set<std::string> kKnownDivergences = {
    "sci-notation.pdf",    // a number written 1e2 leaves Tf without its operand
    "issue2391-1.pdf",     // "undefined 10 Tf": the font operand is a keyword
    "issue4575.pdf",       // an image XObject whose /Width is a name
    "asciihexdecode.pdf",  // content behind /ASCIIHexDecode, recognised and refused
    // Type 0 fonts whose strings the reader's decoding hands a text kind without a code page
    // (0x7370607).
    "issue12823.pdf",
};

class PDFViewerCorpusShards : public ::testing::TestWithParam<int> {};

TEST_P(PDFViewerCorpusShards, EveryPageOfCleanFilesIsLaidOutAndRenderedWithoutAResultCode) {
  if (!std::filesystem::exists(CorpusPath())) GTEST_SKIP() << "no corpus at " << CorpusPath();
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  viewertest::EngineEnvironment env;
  for (const auto& path : pdftest::CorpusShardFiles(GetParam(), kShards)) {
    std::string name = path.filename().string();
    SCOPED_TRACE(name);
    auto started = std::chrono::steady_clock::now();
    struct Timer {
      std::string name;
      std::chrono::steady_clock::time_point start;
      ~Timer() {
        if (std::getenv("QRN_VIEWER_TIMES") != nullptr) {
          std::fprintf(stderr, "%s %.2f\n", name.c_str(),
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
      }
    } timer{name, started};
    bool clean = RunCommand("qpdf --check " + Quote(path) + " >/dev/null 2>&1").status == 0 &&
                 !kKnownDivergences.contains(name);
    viewertest::EngineFixture fixture(&env, path);
    uint32_t count = 0;
    if (fixture.document->OpenResult() != 0 || fixture.init_result != 0 ||
        fixture.document->opened->document->GetPageCount(&count) != 0) {
      continue;  // opening is the reader's concern
    }
    uint32_t failed_in_a_row = 0;
    for (uint32_t page = 1; page <= count && failed_in_a_row < kMaxFailedPages; ++page) {
      // Laid out for word wrap (the whole page read into the layout), then rendered.
      pdf::PDFViewKey wrap{page, pdf::kViewModeWordWrap, 100, 160, 200, 280, 10, 20, 480};
      pdf::DPageLayoutInfo* layout = nullptr;
      QRESULT result = fixture.interpreter.LayoutPage(&wrap, &layout);
      viewertest::RenderedPage rendered;
      if (result == 0) result = viewertest::RenderPage(&env, &fixture, page, &rendered, false);
      failed_in_a_row = result != 0 ? failed_in_a_row + 1 : 0;
      if (clean) {
        EXPECT_EQ(result, 0u) << "page " << page << ": 0x" << std::hex << result;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, PDFViewerCorpusShards, ::testing::Range(0, kShards));

}  // namespace
