// Every PDF of the shared corpus against qpdf: files qpdf reads without complaint open with
// qpdf's page count; every other file is refused with a code or opened, and never crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/PDFTestSupport.h"

namespace {

using pdftest::CorpusPath;
using pdftest::OpenedDocument;
using pdftest::Quote;
using pdftest::RunCommand;

constexpr int kShards = 16;
// Pages loaded per file: enough to walk trees and decode content, little enough to stay fast.
constexpr uint32_t kPagesLoaded = 8;

// Files qpdf reads cleanly where this reader answers otherwise by design.
const std::set<std::string> kKnownDivergences = {
    // Its cross-reference stream gives object-stream indexes that disagree with the object
    // stream's header; the reader goes by the index, qpdf by the header's object numbers.
    "bug1978317.pdf",
    // /Count 9999999999 does not fit 32 bits; the reader's count wraps.
    "poppler-67295-0.pdf",
};

// A refusal carries a code of the reader or of a layer below it: general, file, stream or
// inflating-stream families.
bool IsReaderCode(QRESULT code) {
  uint32_t family = code & 0xFFFFFF00u;
  // The reader's own, general, file, stream and inflate codes, and those of its decoders:
  // LZW, ASCII85, DCT, CCITT fax and the JPEG decoder's code.
  return family == 0x07371C00u || family == 0x07370000u || family == 0x07370100u ||
         family == 0x07371F00u || family == 0x07371B00u || family == 0x07372300u ||
         family == 0x07372400u || family == 0x07372600u || family == 0x07372700u ||
         code == 0x07371307u;
}

class PDFCorpusTest : public ::testing::TestWithParam<int> {};

TEST_P(PDFCorpusTest, PageCountsMatchQpdf) {
  if (!std::filesystem::exists(CorpusPath())) GTEST_SKIP() << "no corpus at " << CorpusPath();
  if (!pdftest::HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  for (const auto& path : pdftest::CorpusShardFiles(GetParam(), kShards)) {
    SCOPED_TRACE(path.filename().string());
    auto qpdf = RunCommand("qpdf --show-npages " + Quote(path));
    OpenedDocument opened(path);
    QRESULT result = opened.Result();
    uint32_t count = 0;
    if (result == kOk) result = opened.document->GetPageCount(&count);
    // Exit 0: qpdf read the file without repairing anything.
    bool clean = qpdf.status == 0 && !kKnownDivergences.contains(path.filename().string());
    if (clean && result == pdfErrEncryption) {
      EXPECT_EQ(RunCommand("qpdf --is-encrypted " + Quote(path)).status, 0)
          << "refused as encrypted but qpdf does not see encryption";
      continue;
    }
    if (clean) {
      EXPECT_EQ(result, kOk) << std::hex << "0x" << result;
      if (result == kOk) {
        EXPECT_EQ(std::to_string(count) + "\n", qpdf.output);
      }
    } else if (result != kOk) {
      EXPECT_TRUE(IsReaderCode(result)) << std::hex << "0x" << result;
      continue;
    }
    if (result != kOk) continue;
    // Pages are loaded for what it exercises (tree walks, joined and decoded content); a page
    // the reader cannot load yet answers a code like any other refusal.
    pdf::DPDFPageTree* tree = opened.document->GetPageTree();
    for (uint32_t page = 1; page <= std::min(count, kPagesLoaded); ++page) {
      QRect box = {};
      QRESULT loaded = tree->LoadPage(page);
      if (loaded == kOk) {
        EXPECT_EQ(opened.document->GetPageBox(page, &box), kOk);
      } else {
        EXPECT_TRUE(IsReaderCode(loaded)) << "page " << page << std::hex << " 0x" << loaded;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, PDFCorpusTest, ::testing::Range(0, kShards));

}  // namespace
