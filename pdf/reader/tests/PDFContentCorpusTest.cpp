// Every page of every corpus PDF that qpdf reads cleanly decodes into operations through the
// fonts and images of its resources; other files end with result codes, never a crash or hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/PDFContentTestSupport.h"

namespace {

using pdftest::ContentFixture;
using pdftest::CorpusPath;
using pdftest::Quote;
using pdftest::RunCommand;

constexpr int kShards = 24;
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
      pdf::DPDFContentParser::FreeOperations(&operations);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, PDFContentCorpusTest, ::testing::Range(0, kShards));

}  // namespace
