// DPredictorStream: PNG rows (None, Sub, Up) and the TIFF predictor undone, also against qpdf,
// reading back from the start, partial rows at the end, and the row filters and row sizes the
// reader refuses.
#include <gtest/gtest.h>

#include "pdf/reader/DPredictorStream.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/MemoryStream.h"
#include "pdf/reader/tests/TestData.h"
#include "platformlib/tests/MemoryStream.h"

namespace {

using pdf::DPredictorStream;

// Reading stops at the first error or at a read of zero bytes. What came before an error is still
// returned, so callers need result to tell a finished stream from a broken one.
std::string ReadAll(DPredictorStream* stream, uint32_t piece, QRESULT* result) {
  std::string out;
  std::string buffer(piece, '\0');
  uint32_t got = 0;
  while ((*result = stream->Read(piece, buffer.data(), &got)) == kOk && got > 0) {
    out.append(buffer, 0, got);
  }
  return out;
}

// The stream is created by its member initialiser before the constructor body runs, so the
// destructor can release it even when Init has refused the parameters.
struct Predicted {
  DPredictorStream* stream = new DPredictorStream();
  QRESULT init;
  Predicted(const std::string& source_bytes, uint32_t kind, uint32_t colors, uint32_t bits,
            uint32_t columns) {
    auto* source = new MemoryStream(source_bytes);
    init = stream->Init(source, kind, colors, bits, columns, 1);
    // The stream keeps its own reference to the source, so the test gives up its own at once.
    source->Release();
  }
  ~Predicted() { stream->Release(); }
};

TEST(DPredictorStreamTest, PngRowsUpThenSub) {
  // Columns 4: row 0 Up over a zero row, row 1 Sub, row 2 None; a partial last row ends it.
  std::string source = std::string("\x02\x01\x02\x03\x04", 5) + std::string("\x01\x05\x01\x01\x01", 5) +
                       std::string("\x00wxyz", 5) + std::string("\x02\x01", 2);
  // A row is one filter byte and four data bytes. Up adds the row above, which is all zero for the
  // first row; Sub adds the byte to the left, so 5 1 1 1 becomes 5 6 7 8. The two bytes left over
  // make no whole row and produce neither output nor an error.
  Predicted p(source, DPredictorStream::kKindPng, 1, 8, 4);
  ASSERT_EQ(p.init, kOk);
  QRESULT result = kOk;
  std::string expected = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + "wxyz";
  EXPECT_EQ(ReadAll(p.stream, 3, &result), expected);
  EXPECT_EQ(result, kOk);
  uint32_t size = 0;
  ASSERT_EQ(p.stream->GetSize(&size), kOk);
  // The size is worked out from the source length, less one filter byte for each whole row: 17 - 3
  // = 14. It still counts the two leftover bytes, while reading yields 12.
  EXPECT_EQ(size, 17u - 17u / 5u);
  ASSERT_EQ(p.stream->Seek(0, 0), kOk);
  EXPECT_EQ(ReadAll(p.stream, 5, &result), expected) << "going back decodes again";
  EXPECT_EQ(p.stream->Seek(0, 2), generalErrNotImplemented);
}

TEST(DPredictorStreamTest, TiffPredictorAddsTheLeftPixel) {
  // TIFF rows carry no filter byte, so eight bytes are two rows of four. The sum starts afresh in
  // each row: 10 02 02 02 becomes 10 12 14 16 in hex.
  Predicted p(std::string("\x0a\x01\x01\x01\x10\x02\x02\x02", 8), DPredictorStream::kKindTiff, 1,
              8, 4);
  ASSERT_EQ(p.init, kOk);
  QRESULT result = kOk;
  EXPECT_EQ(ReadAll(p.stream, 100, &result), std::string("\x0a\x0b\x0c\x0d\x10\x12\x14\x16", 8));
  Predicted wide(std::string(8, '\x01'), DPredictorStream::kKindTiff, 1, 16, 2);
  EXPECT_EQ(ReadAll(wide.stream, 100, &result), "");
  EXPECT_EQ(result, pdfErrNoDecoder) << "only 8 bits per component";
}

// The filter byte belongs to the data, so the refusal comes from Read, when the row is met, and
// not from Init.
TEST(DPredictorStreamTest, AverageAndPaethRowsAreRefused) {
  for (char filter : {'\x03', '\x04', '\x05'}) {
    Predicted p(std::string(1, filter) + "abcd", DPredictorStream::kKindPng, 1, 8, 4);
    QRESULT result = kOk;
    ReadAll(p.stream, 4, &result);
    EXPECT_EQ(result, pdfErrNoDecoder) << int(filter);
  }
}

TEST(DPredictorStreamTest, KindNonePassesThroughAndBadRowsAreRefused) {
  Predicted plain("pass through", DPredictorStream::kKindNone, 1, 8, 1);
  QRESULT result = kOk;
  EXPECT_EQ(ReadAll(plain.stream, 5, &result), "pass through");
  Predicted empty_row("x", DPredictorStream::kKindPng, 1, 8, 0);
  EXPECT_EQ(empty_row.init, pdfErrSyntax) << "no columns, no rows";
  // 255 colours of 32 bits over 0xFFFFFFFF columns need far more than 32 bits to count, so the row
  // size must not be allowed to wrap to a small number.
  Predicted huge("x", DPredictorStream::kKindPng, 255, 32, 0xFFFFFFFF);
  EXPECT_EQ(huge.init, pdfErrSyntax);
}

}  // namespace

namespace pdf {
namespace {

using test::Bytes;
using test::MemoryStream;
using test::ReadAll;

// read stays kOk when Init fails, because nothing is read then; look at init first.
struct Decoded {
  std::vector<uint8_t> bytes;
  QRESULT init;
  QRESULT read = kOk;
};

Decoded Decode(std::vector<uint8_t> input, uint32_t kind, uint32_t colors, uint32_t bits,
               uint32_t columns, uint32_t piece = 13) {
  // This MemoryStream is the one from pdf::test, which takes a byte vector; the tests further up
  // use the global one over a string.
  auto* source = new MemoryStream(std::move(input));
  auto* stream = new DPredictorStream();
  Decoded d;
  d.init = stream->Init(source, kind, colors, bits, columns, 1);
  source->Release();
  if (d.init == kOk) d.bytes = ReadAll(stream, &d.read, piece);
  stream->Release();
  return d;
}

TEST(DPredictorStreamTest, MatchesQpdf) {
  struct Case {
    const char* name;
    uint32_t kind, colors, columns;
  } cases[] = {{"filters/png-predictor", DPredictorStream::kKindPng, 1, 30},
               {"filters/tiff-predictor", DPredictorStream::kKindTiff, 3, 10}};
  for (const Case& c : cases) {
    auto expected = test::ReadFileBytes(test::DataPath(std::string(c.name) + ".out"));
    // An empty or shortened data file stops the test here, so it cannot match an equally empty
    // result. 1200 bytes are 40 rows of 30 in both cases: 1 colour by 30 columns, or 3 by 10.
    ASSERT_EQ(expected.size(), 1200u);
    // One byte at a time, pieces that straddle the 30-byte rows, and one read larger than the
    // whole output.
    for (uint32_t piece : {1u, 13u, 5000u}) {
      Decoded d = Decode(test::ReadFileBytes(test::DataPath(std::string(c.name) + ".in")), c.kind,
                         c.colors, 8, c.columns, piece);
      EXPECT_EQ(d.init, kOk);
      EXPECT_EQ(d.read, kOk);
      EXPECT_EQ(d.bytes, expected) << c.name << " " << piece;
    }
  }
}

// Zero columns, colours or bits leave no row at all, 33 colours and 32 bits are out of range, and
// the very wide rows would be too large to count or hold. All of them must fail in Init.
TEST(DPredictorStreamTest, ImpossibleRowsAreRefusedBeforeAnyAllocation) {
  struct Case {
    uint32_t colors, bits, columns;
  } cases[] = {{1, 8, 0x80000000u}, {1, 8, 0}, {0, 8, 4}, {33, 8, 4}, {1, 0, 4}, {1, 32, 4},
               {32, 16, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    Decoded d = Decode(Bytes({0, 1, 2}), DPredictorStream::kKindPng, c.colors, c.bits, c.columns);
    EXPECT_EQ(d.init, pdfErrSyntax) << c.columns;
  }
}

TEST(DPredictorStreamTest, ReadingBackGivesTheSameBytes) {
  auto input = test::ReadFileBytes(test::DataPath("filters/png-predictor.in"));
  auto expected = test::ReadFileBytes(test::DataPath("filters/png-predictor.out"));
  auto* source = new MemoryStream(input);
  auto* stream = new DPredictorStream();
  ASSERT_EQ(stream->Init(source, DPredictorStream::kKindPng, 1, 8, 30, 1), kOk);
  source->Release();
  QRESULT result;
  EXPECT_EQ(ReadAll(stream, &result), expected);
  uint32_t size = 0;
  EXPECT_EQ(stream->GetSize(&size), kOk);
  EXPECT_EQ(size, 1200u);
  ASSERT_EQ(stream->Seek(0, 0), kOk);
  EXPECT_EQ(ReadAll(stream, &result, 7), expected);
  // From the end at 1200 this goes back to 1100, which is 20 bytes into row 36 counted from zero.
  // Up rows depend on the row above, so earlier rows must be decoded again to get there.
  ASSERT_EQ(stream->Seek(-100, 1), kOk);
  EXPECT_EQ(ReadAll(stream, &result, 7), std::vector<uint8_t>(expected.end() - 100, expected.end()));
  EXPECT_EQ(stream->Seek(0, 2), generalErrNotImplemented);
  stream->Release();
}

}  // namespace
}  // namespace pdf
