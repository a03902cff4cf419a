// DLZWStream: the standard's example, both code-width rules against qpdf, restarts, and data
// that is cut short or names codes that do not exist.
#include "pdf/reader/DLZWStream.h"

#include <gtest/gtest.h>

#include "common/StreamErrors.h"
#include "pdf/reader/FilterErrors.h"
#include "pdf/reader/tests/MemoryStream.h"
#include "pdf/reader/tests/TestData.h"

namespace pdf {
namespace {

using test::Bytes;
using test::MemoryStream;
using test::ReadAll;

std::vector<uint8_t> Decode(std::vector<uint8_t> input, QRESULT* result, uint32_t early = 1,
                            uint32_t max_read = UINT32_MAX) {
  auto* source = new MemoryStream(std::move(input), max_read);
  auto* stream = new DLZWStream();
  stream->SetEarlyChange(early);
  std::vector<uint8_t> out;
  *result = stream->SetSource(source);
  source->Release();
  if (*result == kOk) out = ReadAll(stream, result, 777);
  stream->Release();
  return out;
}

TEST(DLZWStreamTest, StandardExample) {
  QRESULT result;
  auto out = Decode(Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}), &result);
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(out, Bytes({0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x41, 0x2D, 0x2D, 0x2D, 0x42}));
  // Without its end-of-data code the data ends where the source does.
  out = Decode(Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85}), &result);
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(out, Bytes({0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x41, 0x2D, 0x2D, 0x2D, 0x42}));
}

TEST(DLZWStreamTest, BothEarlyChangeRulesMatchQpdf) {
  for (uint32_t early : {0u, 1u}) {
    std::string name = "filters/lzw-early" + std::to_string(early);
    auto input = test::ReadFileBytes(test::DataPath(name + ".in"));
    auto expected = test::ReadFileBytes(test::DataPath(name + ".out"));
    ASSERT_GT(expected.size(), 40000u);
    for (uint32_t max_read : {UINT32_MAX, 5u}) {
      QRESULT result;
      EXPECT_EQ(Decode(input, &result, early, max_read), expected) << name;
      EXPECT_EQ(result, kOk);
    }
  }
}

TEST(DLZWStreamTest, GoingBackDecodesAgain) {
  auto input = test::ReadFileBytes(test::DataPath("filters/lzw-early1.in"));
  auto expected = test::ReadFileBytes(test::DataPath("filters/lzw-early1.out"));
  auto* source = new MemoryStream(input);
  auto* stream = new DLZWStream();
  ASSERT_EQ(stream->SetSource(source), kOk);
  source->Release();
  uint32_t size = 0;
  EXPECT_EQ(stream->GetSize(&size), streamErrSizeUnknown);
  QRESULT result;
  EXPECT_EQ(ReadAll(stream, &result), expected);
  EXPECT_EQ(stream->GetSize(&size), kOk);
  EXPECT_EQ(size, expected.size());
  for (uint32_t at : {30000u, 10u, 0u}) {
    ASSERT_EQ(stream->Seek(int32_t(at), 0), kOk);
    std::vector<uint8_t> piece(3000);
    uint32_t got = 0;
    ASSERT_EQ(stream->Read(3000, piece.data(), &got), kOk);
    ASSERT_EQ(got, 3000u);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), expected.begin() + at)) << at;
  }
  EXPECT_EQ(stream->Seek(0, 2), lzwErrNotImplemented);
  stream->Release();
}

// Packs codes of the given widths, most significant bit first.
std::vector<uint8_t> Pack(const std::vector<std::pair<uint32_t, uint32_t>>& codes) {
  std::vector<uint8_t> out;
  uint64_t bits = 0;
  uint32_t n = 0;
  for (auto [code, width] : codes) {
    bits = (bits << width) | code;
    n += width;
    while (n >= 8) out.push_back(uint8_t(bits >> (n -= 8)));
  }
  if (n) out.push_back(uint8_t(bits << (8 - n)));
  return out;
}

TEST(DLZWStreamTest, HostileCodes) {
  QRESULT result;
  // A code beyond the next free one.
  auto out = Decode(Pack({{256, 9}, {65, 9}, {300, 9}}), &result);
  EXPECT_EQ(result, lzwErrUnknown);
  EXPECT_EQ(out, Bytes({65}));
  // The repeated-string code right after a clear has no previous string.
  Decode(Pack({{256, 9}, {258, 9}}), &result);
  EXPECT_EQ(result, lzwErrUnknown);
  // The table fills without a clear code: later codes use the full table and stay bounded.
  std::vector<std::pair<uint32_t, uint32_t>> codes{{256, 9}};
  uint32_t next = 258, width = 9;
  for (int i = 0; i < 6000; ++i) {
    codes.push_back({uint32_t(i % 200), width});
    if (i > 0 && next < 4096) ++next;
    if (next + 1 >= (1u << width) && width < 12) ++width;
  }
  codes.push_back({4095, 12});
  codes.push_back({257, 12});
  out = Decode(Pack(codes), &result);
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(out.size(), 6000u + 2u);  // entry 4095 is a two-byte string
}

}  // namespace
}  // namespace pdf
