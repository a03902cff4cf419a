// DPredictorStream: PNG and TIFF rows against qpdf, going back, refused row filters and
// parameters that would make impossible rows.
#include "pdf/reader/DPredictorStream.h"

#include <gtest/gtest.h>

#include "common/GeneralErrors.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/MemoryStream.h"
#include "pdf/reader/tests/TestData.h"

namespace pdf {
namespace {

using test::Bytes;
using test::MemoryStream;
using test::ReadAll;

struct Decoded {
  std::vector<uint8_t> bytes;
  QRESULT init;
  QRESULT read = kOk;
};

Decoded Decode(std::vector<uint8_t> input, uint32_t kind, uint32_t colors, uint32_t bits,
               uint32_t columns, uint32_t piece = 13) {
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
    ASSERT_EQ(expected.size(), 1200u);
    for (uint32_t piece : {1u, 13u, 5000u}) {
      Decoded d = Decode(test::ReadFileBytes(test::DataPath(std::string(c.name) + ".in")), c.kind,
                         c.colors, 8, c.columns, piece);
      EXPECT_EQ(d.init, kOk);
      EXPECT_EQ(d.read, kOk);
      EXPECT_EQ(d.bytes, expected) << c.name << " " << piece;
    }
  }
}

TEST(DPredictorStreamTest, UpThenSubAndRefusedFilters) {
  Decoded d = Decode(Bytes({2, 1, 2, 3, 4, 1, 1, 1, 1, 1}), DPredictorStream::kKindPng, 1, 8, 4);
  EXPECT_EQ(d.bytes, Bytes({1, 2, 3, 4, 1, 2, 3, 4}));
  for (int filter : {3, 4, 5}) {
    d = Decode(Bytes({0, 1, 2, 3, 4, filter, 1, 1, 1, 1}), DPredictorStream::kKindPng, 1, 8, 4);
    EXPECT_EQ(d.read, pdfErrNoDecoder);
    EXPECT_EQ(d.bytes, Bytes({1, 2, 3, 4}));
  }
  // A last row cut short ends the data.
  d = Decode(Bytes({0, 1, 2, 3, 4, 0, 9}), DPredictorStream::kKindPng, 1, 8, 4);
  EXPECT_EQ(d.read, kOk);
  EXPECT_EQ(d.bytes, Bytes({1, 2, 3, 4}));
  d = Decode(Bytes({1, 2, 3, 4}), DPredictorStream::kKindTiff, 1, 16, 2);
  EXPECT_EQ(d.read, pdfErrNoDecoder);
}

TEST(DPredictorStreamTest, ImpossibleRowsAreRefused) {
  struct Case {
    uint32_t colors, bits, columns;
  } cases[] = {{1, 8, 0x80000000u}, {1, 8, 0}, {0, 8, 4}, {33, 8, 4}, {1, 0, 4}, {1, 32, 4},
               {32, 16, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    Decoded d = Decode(Bytes({0, 1, 2}), DPredictorStream::kKindPng, c.colors, c.bits, c.columns);
    EXPECT_EQ(d.init, pdfErrNoDecoder) << c.columns;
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
  ASSERT_EQ(stream->Seek(-100, 1), kOk);
  EXPECT_EQ(ReadAll(stream, &result, 7), std::vector<uint8_t>(expected.end() - 100, expected.end()));
  EXPECT_EQ(stream->Seek(0, 2), generalErrNotImplemented);
  stream->Release();
}

TEST(DPredictorStreamTest, KindNonePassesThrough) {
  Decoded d = Decode(Bytes({5, 6, 7}), DPredictorStream::kKindNone, 1, 8, 1);
  EXPECT_EQ(d.bytes, Bytes({5, 6, 7}));
}

}  // namespace
}  // namespace pdf
