// Every page of every corpus PDF that qpdf reads cleanly decodes into operations through the
// fonts and images of its resources; other files end with result codes, never a crash or hang.
// The first pages' operations are counted operator by operator beside qpdf's reading of the
// same content (pdf/reader/tests/qpdf_page_operators.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/PDFContentTestSupport.h"

namespace {

using pdftest::ContentFixture;
using pdftest::CorpusPath;
using pdftest::Quote;
using pdftest::RunCommand;

constexpr int kShards = 24;
// Pages of each file whose operators are counted beside qpdf's.
constexpr uint32_t kComparedPages = 3;

// The operators the parser hands on, by number, with their names as content streams spell them.
const std::map<std::string, uint32_t>& OperatorNumbers() {
  static const std::map<std::string, uint32_t> numbers = {
      {"b", pdf::kOp_b},   {"B", pdf::kOp_B},   {"b*", pdf::kOp_bStar}, {"B*", pdf::kOp_BStar},
      {"BT", pdf::kOp_BT}, {"c", pdf::kOp_c},   {"cm", pdf::kOp_cm},    {"CS", pdf::kOp_CS},
      {"cs", pdf::kOp_cs}, {"Do", pdf::kOp_Do}, {"ET", pdf::kOp_ET},    {"f", pdf::kOp_f},
      {"F", pdf::kOp_F},   {"f*", pdf::kOp_fStar}, {"G", pdf::kOp_G},   {"g", pdf::kOp_g},
      {"h", pdf::kOp_h},   {"ID", pdf::kOp_ID}, {"K", pdf::kOp_K},      {"k", pdf::kOp_k},
      {"l", pdf::kOp_l},   {"m", pdf::kOp_m},   {"n", pdf::kOp_n},      {"q", pdf::kOp_q},
      {"Q", pdf::kOp_Q},   {"re", pdf::kOp_re}, {"RG", pdf::kOp_RG},    {"rg", pdf::kOp_rg},
      {"s", pdf::kOp_s},   {"S", pdf::kOp_S},   {"SC", pdf::kOp_SC},    {"sc", pdf::kOp_sc},
      {"SCN", pdf::kOp_SCN}, {"scn", pdf::kOp_scn}, {"T*", pdf::kOp_TStar}, {"Tc", pdf::kOp_Tc},
      {"Td", pdf::kOp_Td}, {"TD", pdf::kOp_TD}, {"Tf", pdf::kOp_Tf},    {"Tj", pdf::kOp_Tj},
      {"TJ", pdf::kOp_TJ}, {"TL", pdf::kOp_TL}, {"Tm", pdf::kOp_Tm},    {"Ts", pdf::kOp_Ts},
      {"Tw", pdf::kOp_Tw}, {"Tz", pdf::kOp_Tz}, {"v", pdf::kOp_v},      {"W", pdf::kOp_W},
      {"W*", pdf::kOp_WStar}, {"y", pdf::kOp_y}, {"'", pdf::kOp_Quote}, {"\"", pdf::kOp_DoubleQuote},
  };
  return numbers;
}

// qpdf's operator counts of the file's pages: page -> operator number -> count (operators the
// parser does not hand on are left out).
std::map<uint32_t, std::map<uint32_t, uint32_t>> QpdfOperators(const std::filesystem::path& path, bool* read) {
  std::map<uint32_t, std::map<uint32_t, uint32_t>> pages;
  auto run = RunCommand("/usr/bin/python3 " + Quote(std::string(QRN_SOURCE_DIR) + "/pdf/reader/tests/qpdf_page_operators.py") +
                        " " + Quote(path) + " " + std::to_string(kComparedPages) + " 2>/dev/null");
  *read = run.status == 0;
  std::istringstream in(run.output);
  std::string word, op;
  uint32_t page = 0, count = 0;
  while (in >> word >> page >> op >> count) {
    // The parser hands an inline image on as a Do of the image it read.
    if (op == "ID") op = "Do";
    auto found = OperatorNumbers().find(op);
    if (found != OperatorNumbers().end()) pages[page][found->second] += count;
  }
  return pages;
}

std::string Describe(const std::map<uint32_t, uint32_t>& ours, const std::map<uint32_t, uint32_t>& theirs) {
  std::string out;
  for (const auto& [name, number] : OperatorNumbers()) {
    uint32_t a = ours.contains(number) ? ours.at(number) : 0, b = theirs.contains(number) ? theirs.at(number) : 0;
    if (a != b) out += " " + name + " " + std::to_string(a) + "/" + std::to_string(b);
  }
  return out;
}
constexpr uint32_t kMaxFailedPages = 8;

// Files qpdf checks cleanly whose content this reader refuses by design, with the reason.
const std::set<std::string> kKnownDivergences = {
    // Its content writes a number as 1e2, which is no PDF number: "1" and the keyword "e2",
    // and Tf lacks its operand.
    "sci-notation.pdf",
    // "undefined 10 Tf": the font operand is a keyword.
    "issue2391-1.pdf",
    // An image XObject whose /Width is a name.
    "issue4575.pdf",
    // Content behind /ASCIIHexDecode, a filter the reader recognises and refuses.
    "asciihexdecode.pdf",
};

class PDFContentCorpusTest : public ::testing::TestWithParam<int> {};

TEST_P(PDFContentCorpusTest, EveryPageDecodesIntoOperations) {
  if (!std::filesystem::exists(CorpusPath())) GTEST_SKIP() << "no corpus at " << CorpusPath();
  if (!pdftest::HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  uint32_t compared_pages = 0;
  for (const auto& path : pdftest::CorpusShardFiles(GetParam(), kShards)) {
    std::string name = path.filename().string();
    SCOPED_TRACE(name);
    // qpdf's check passes: the file is sound, and so must be our reading of its content.
    bool clean = RunCommand("qpdf --check " + Quote(path) + " >/dev/null").status == 0 &&
                 !kKnownDivergences.contains(name);
    ContentFixture fixture(path);
    uint32_t count = 0;
    QRESULT result = fixture.OpenResult();
    if (result == kOk) result = fixture.opened->document->GetPageCount(&count);
    if (result != kOk) continue;  // opening is the page-count test's concern
    bool qpdf_read = false;
    const auto qpdf = clean ? QpdfOperators(path, &qpdf_read) : decltype(QpdfOperators(path, &qpdf_read)){};
    // A count beyond the tree (a wrapped /Count) ends after a run of pages that do not load.
    uint32_t failed_in_a_row = 0;
    for (uint32_t page = 1; page <= count && failed_in_a_row < kMaxFailedPages; ++page) {
      DGrowRecordArray operations(100, 0);
      result = fixture.ReadAll(page, &operations);
      failed_in_a_row = fixture.opened->document->GetPageTree()->GetPage() == nullptr
                            ? failed_in_a_row + 1
                            : 0;
      if (clean && result != pdfErrEncryption) {
        EXPECT_EQ(result, kOk) << std::hex << "page " << std::dec << page << ": 0x" << std::hex
                               << result;
      }
      if (clean && qpdf_read && result == kOk && page <= kComparedPages) {
        std::map<uint32_t, uint32_t> ours;
        for (uint32_t i = 0; i < operations.Count(); ++i) {
          uint32_t number = static_cast<uint32_t>(operations.Data()[i].words[0]);
          if (number != pdf::kOpEndOfContent && number != pdf::kOpUnknown) ++ours[number];
        }
        const auto theirs = qpdf.contains(page) ? qpdf.at(page) : std::map<uint32_t, uint32_t>{};
        ++compared_pages;
        EXPECT_EQ(ours, theirs) << "page " << page << ", ours/qpdf's:" << Describe(ours, theirs);
      }
      pdf::DPDFContentParser::FreeOperations(&operations);
    }
  }
  EXPECT_GT(compared_pages, 0u) << "no page was compared with qpdf's";
  std::printf("%u pages counted operator by operator beside qpdf's\n", compared_pages);
}

INSTANTIATE_TEST_SUITE_P(Shards, PDFContentCorpusTest, ::testing::Range(0, kShards));

}  // namespace
