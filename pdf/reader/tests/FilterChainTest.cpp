// The decoder chain of stream objects over corpus files: ASCII85, LZW and Flate streams give
// what qpdf decodes; CCITT fax and DCT images give the pixels pdfimages and djpeg give.
#include <gtest/gtest.h>

#include "pdf/reader/DCCITTStream.h"
#include "pdf/reader/DDCTStream.h"
#include "pdf/reader/DPDFDocument.h"
#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/DStream.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/MemoryStream.h"
#include "pdf/reader/tests/OracleTools.h"
#include "pdf/reader/tests/PDFTestSupport.h"
#include "pdf/reader/tests/TestData.h"

namespace pdf {
namespace {

// Runs encoded streams through the reader's filter chain and holds the bytes against a reference:
// fixture files, a decoder set up by hand, or the output of qpdf, pdfimages and djpeg. Each test
// opens a PDF, from the corpus or built around a fixture, looks up one numbered object and reads
// it to its end through its decoder chain. The result code travels beside the bytes and is checked
// apart from them, since a read that fails midway still returns what came before. A missing
// program or corpus file skips the test instead of failing it.
std::vector<uint8_t> DecodeObject(pdftest::OpenedDocument& opened, int32_t number, QRESULT* result) {
  ObjectRef object;
  *result = opened.document->GetXRefManager()->LookUpObject(number, 0, object.Out(), 1);
  if (*result != kOk) return {};
  // The cast below is valid for a stream only, so an object of another type ends here.
  if (object.Type() != kTypeStream) {
    *result = pdfErrSyntax;
    return {};
  }
  IQrnStream* top = nullptr;
  *result = static_cast<DStream*>(object.Get())->GetDecodedStream(&top);
  if (*result != kOk) return {};
  return test::ReadAll(top, result, 4096);
}

// A file that cannot be opened gives an empty string, not an error, so a caller that depends on
// the bytes has to test for that.
std::string FileText(const std::string& name) {
  auto bytes = test::ReadFileBytes(test::DataPath(name));
  return std::string(bytes.begin(), bytes.end());
}

// The decode parameters reach the decoders: /EarlyChange, the fax values, /ColorTransform.
TEST(FilterChainTest, DecodeParmsReachTheDecoders) {
  struct Case {
    const char* dictionary;  // without /Length
    const char* data;        // fixture file
    const char* expected;    // fixture file of the decoded bytes; empty: compare with data
  } cases[] = {
      {"/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", "filters/lzw-early0.in", "filters/lzw-early0.out"},
      {"/Filter [ /LZW ] /DecodeParms [ << /EarlyChange 1 >> ]", "filters/lzw-early1.in", "filters/lzw-early1.out"},
      {"/Filter /A85", "filters/ascii85.in", "filters/ascii85.out"},
      {"/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 50 /Rows 20 /EncodedByteAlign true >>",
       "ccitt/g4-aligned.fax", ""},
      {"/Filter /DCTDecode /DecodeParms << /ColorTransform 0 >>", "dct/rgb.jpg", ""},
  };
  for (const Case& c : cases) {
    std::string data = FileText(c.data);
    ASSERT_FALSE(data.empty()) << c.data;
    // /Length counts the fixture's bytes alone; the newline before endstream is outside the data.
    // The text becomes the third body of the PDF, hence object 3 in the lookup below.
    std::string stream = std::string("<< ") + c.dictionary + " /Length " + std::to_string(data.size()) +
                         " >>\nstream\n" + data + "\nendstream";
    pdftest::TempFile file("chain.pdf", pdftest::BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                           "<< /Type /Pages /Kids [ ] /Count 0 >>", stream},
                                                          ""));
    pdftest::OpenedDocument opened(file.Path());
    ASSERT_EQ(opened.Result(), kOk) << c.dictionary;
    QRESULT result;
    auto ours = DecodeObject(opened, 3, &result);
    EXPECT_EQ(result, kOk) << c.dictionary;
    if (c.expected[0] != 0) {
      EXPECT_TRUE(std::string(ours.begin(), ours.end()) == FileText(c.expected)) << c.dictionary;
      continue;
    }
    // The same decoder straight over the data.
    auto* source = new test::MemoryStream(std::vector<uint8_t>(data.begin(), data.end()));
    IQrnStream* direct = nullptr;
    // The fixture's path picks the decoder: a case without an expected file goes to the DCT
    // decoder unless its path contains "ccitt".
    if (std::string(c.data).find("ccitt") != std::string::npos) {
      auto* fax = new DCCITTStream();
      // These arguments repeat the case's dictionary by hand: kPure2D stands for /K -1, 50 and 20
      // for /Columns and /Rows. Change both together, or the two decodings differ.
      fax->Init(source, DCCITTStream::kPure2D, false, true, 50, 20, true, false, 0);
      direct = fax;
    } else {
      auto* dct = new DDCTStream();
      dct->Init(source, 0);
      direct = dct;
    }
    // Drops the test's own reference; the reads below still pull from the source, so they rely on
    // the one the decoder holds.
    source->Release();
    QRESULT direct_result;
    EXPECT_TRUE(ours == test::ReadAll(direct, &direct_result, 4096)) << c.dictionary;
    EXPECT_EQ(direct_result, kOk);
    direct->Release();
  }
}

TEST(FilterChainTest, TextFiltersMatchQpdf) {
  if (!pdftest::HaveProgram("qpdf")) GTEST_SKIP() << "qpdf missing";
  struct Case {
    const char* file;
    int32_t object;  // /Filter of the object
  } cases[] = {{"SimFang-variant.pdf", 11},  // [/ASCII85Decode /LZWDecode]
               {"XiaoBiaoSong.pdf", 7},      // [/ASCII85Decode /LZWDecode]
               {"bug864847.pdf", 6},         // /LZWDecode
               {"bug1057544.pdf", 2},        // [/ASCII85Decode /FlateDecode]
               {"transparent.pdf", 34}};     // [/ASCII85Decode /FlateDecode]
  for (const Case& c : cases) {
    std::filesystem::path path = pdftest::CorpusPath() / c.file;
    // The skip returns from the whole test, so the cases after an absent file do not run either.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus absent";
    pdftest::OpenedDocument opened(path);
    ASSERT_EQ(opened.Result(), kOk) << c.file;
    QRESULT result;
    auto ours = DecodeObject(opened, c.object, &result);
    EXPECT_EQ(result, kOk) << c.file;
    auto expected = pdftest::RunCommand("qpdf --show-object=" + std::to_string(c.object) +
                                        " --filtered-stream-data " + pdftest::Quote(path));
    // Without this, a qpdf run that printed nothing would agree with a decoding that gave nothing.
    EXPECT_GT(expected.output.size(), 0u);
    EXPECT_TRUE(std::string(ours.begin(), ours.end()) == expected.output) << c.file;
  }
}

// Extracts one image of page 1 with pdfimages, turns a JPEG into plain samples with djpeg, and
// compares these with the decoded stream object byte for byte.
TEST(FilterChainTest, ImagesMatchPdfimages) {
  if (!pdftest::HaveProgram("pdfimages") || !pdftest::HaveProgram("djpeg")) GTEST_SKIP() << "oracles missing";
  struct Case {
    const char* file;
    int32_t object;
    int image;         // its number in pdfimages' output
    bool dct;
    bool invert;       // a PBM of an image (not a mask) is the inverse of the samples
  } cases[] = {{"ccitt_EndOfBlock_false.pdf", 10, 4, false, true},
               {"issue5747.pdf", 9, 0, false, true},
               {"issue13372.pdf", 14, 0, false, false},
               {"alphatrans.pdf", 10, 0, true, false}};
  for (const Case& c : cases) {
    std::filesystem::path path = pdftest::CorpusPath() / c.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus absent";
    test::TempFolder folder;
    std::string prefix = folder.path() + "/img";
    test::Run(std::string("pdfimages -f 1 -l 1 ") + (c.dct ? "-j " : "") + pdftest::Quote(path) + " " + prefix);
    char name[32];
    // Rebuilds the name pdfimages gives its file: image 4 without -j becomes "-004.pbm" after the
    // prefix.
    std::snprintf(name, sizeof name, "-%03d.%s", c.image, c.dct ? "jpg" : "pbm");
    std::string extracted = prefix + name;
    if (c.dct) {
      // The comparison is exact, so the choice of inverse DCT matters: another -dct method can
      // round samples differently.
      test::Run("djpeg -dct fast -pnm -outfile " + extracted + ".pnm " + extracted);
      extracted += ".pnm";
    }
    test::Pnm expected = test::ReadPnm(extracted);
    // ReadPnm leaves the width 0 when the file is missing, so a failed extraction stops here. A
    // width above 0 also keeps row_bytes from being 0 as a divisor below.
    ASSERT_GT(expected.width, 0u) << c.file;
    pdftest::OpenedDocument opened(path);
    ASSERT_EQ(opened.Result(), kOk) << c.file;
    QRESULT result;
    auto ours = DecodeObject(opened, c.object, &result);
    EXPECT_EQ(result, kOk) << c.file;
    ASSERT_GE(ours.size(), expected.samples.size()) << c.file;
    // Bytes decoded past the picture's end are dropped; with equal sizes the loop below can index
    // both arrays by i.
    ours.resize(expected.samples.size());
    if (c.invert) {
      // Compare the pixels only: the padding bits of a row are free.
      uint32_t row_bytes = (expected.width + 7) / 8;
      // Keeps the bits of a row's last byte that hold pixels. Width 50 gives 7 bytes a row and 50
      // % 8 = 2, so the shift is 6 and the mask 0xC0; for a width divisible by 8 the outer % 8
      // makes the shift 0 and the mask 0xFF.
      uint8_t last = uint8_t(0xFF << ((8 - expected.width % 8) % 8));
      for (size_t i = 0; i < ours.size(); ++i) {
        uint8_t mask = (i + 1) % row_bytes == 0 ? last : 0xFF;
        // Both sides are masked, so padding bits are 0 in each and cannot cause a mismatch.
        ours[i] = uint8_t(~ours[i] & mask);
        expected.samples[i] &= mask;
      }
    }
    EXPECT_TRUE(ours == expected.samples) << c.file;
  }
}

}  // namespace
}  // namespace pdf
