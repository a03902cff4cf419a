// DAscii85Stream: decoding, end markers across source reads, restarts and hostile input.
#include "pdf/reader/DAscii85Stream.h"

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

// Runs the ASCII85 decoder over in-memory input and compares both the bytes and the final result
// code. Decode does the whole round for one input, from wiring source to stream to reading until
// the end or an error, and the table, split-marker and fault tests go through it. The restart test
// drives a stream by hand, because it needs the same object after its data has been read to the
// end.
struct Decoded {
  std::vector<uint8_t> bytes;
  QRESULT result;
};

Decoded Decode(std::vector<uint8_t> input, uint32_t max_read = UINT32_MAX) {
  auto* source = new MemoryStream(std::move(input), max_read);
  auto* stream = new DAscii85Stream();
  Decoded d;
  d.result = stream->SetSource(source);
  // Drops the test's own reference before any reading, so decoding depends on the one the stream
  // holds.
  source->Release();
  if (d.result == kOk) d.bytes = ReadAll(stream, &d.result, 333);
  stream->Release();
  return d;
}

// A final group of n digits yields n - 1 bytes: the four digits "@:E^", filled up with the top
// digit 84, make 0x6162632D, of which 61 62 63 are kept. "s8W-!" is exactly 0xFFFFFFFF, the
// largest value a group may have.
TEST(DAscii85StreamTest, Table) {
  struct Case {
    std::string input;
    std::vector<uint8_t> bytes;
    QRESULT result;
  } cases[] = {
      {"@:E^~>", Bytes({0x61, 0x62, 0x63}), kOk},
      {"z~>", Bytes({0, 0, 0, 0}), kOk},
      {"!~>", {}, ascii85ErrExpandError},
      {"@:E^~ \n>", Bytes({0x61, 0x62, 0x63}), kOk},
      {"@:E^~a", {}, ascii85ErrExpandError},
      {"@:E^", Bytes({0x61, 0x62, 0x63}), kOk},          // no end marker
      {"@:\x80", {}, ascii85ErrExpandError},
      {"s8W-!~>", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), kOk},
      {"uuuuu~>", {}, ascii85ErrExpandError},            // more than 32 bits
      {"@z:E^~>", {}, ascii85ErrExpandError},            // z inside a group
      {"\t\f\r\n ~>", {}, kOk},
      {"@:E^~>!!!!", Bytes({0x61, 0x62, 0x63}), kOk},  // nothing is read past the end marker
      {"s8W-!!~>", {}, ascii85ErrExpandError},         // a one-digit group at the end
  };
  for (const Case& c : cases) {
    Decoded d = Decode(std::vector<uint8_t>(c.input.begin(), c.input.end()));
    EXPECT_EQ(d.result, c.result) << c.input;
    // Bytes of failing rows are not compared, so their empty lists say nothing about partial
    // output.
    if (c.result == kOk) {
      EXPECT_EQ(d.bytes, c.bytes) << c.input;
    }
  }
}

TEST(DAscii85StreamTest, EndMarkerSplitAcrossSourceReads) {
  // Full groups, spaces, then a final group of two digits so that the tilde is the 512th byte.
  std::string text;
  for (int i = 0; i < 101; ++i) text += "s8W-!";
  // 101 groups take 505 characters; four spaces and two digits bring the text to 511, which puts
  // the tilde at index 511 and its ">" at 512.
  text += std::string(512 - 1 - 2 - text.size(), ' ');
  text += "@:~>";
  ASSERT_EQ(text[511], '~');
  Decoded d = Decode(std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(d.result, kOk);
  ASSERT_EQ(d.bytes.size(), 101u * 4 + 1);
  EXPECT_EQ(d.bytes.back(), 0x61);
}

TEST(DAscii85StreamTest, MatchesQpdfAndRestartsWhenGoingBack) {
  auto input = test::ReadFileBytes(test::DataPath("filters/ascii85.in"));
  auto expected = test::ReadFileBytes(test::DataPath("filters/ascii85.out"));
  ASSERT_FALSE(input.empty());
  // Seven is no multiple of the five-digit group, so groups straddle the limited reads.
  for (uint32_t max_read : {UINT32_MAX, 7u}) {
    Decoded d = Decode(input, max_read);
    EXPECT_EQ(d.result, kOk);
    EXPECT_EQ(d.bytes, expected);
  }
  auto* source = new MemoryStream(input);
  auto* stream = new DAscii85Stream();
  ASSERT_EQ(stream->SetSource(source), kOk);
  uint32_t size = 0;
  // The decoded size is unknown until the data has been read through once.
  EXPECT_EQ(stream->GetSize(&size), streamErrSizeUnknown);
  QRESULT result;
  EXPECT_EQ(ReadAll(stream, &result), expected);
  EXPECT_EQ(stream->GetSize(&size), kOk);
  EXPECT_EQ(size, expected.size());
  // Position 5000 lies behind the current one, at the end, so the decoder has to start over.
  ASSERT_EQ(stream->Seek(5000, 0), kOk);
  uint8_t piece[100];
  uint32_t got = 0;
  ASSERT_EQ(stream->Read(sizeof piece, piece, &got), kOk);
  ASSERT_EQ(got, sizeof piece);
  EXPECT_TRUE(std::equal(piece, piece + got, expected.begin() + 5000));
  EXPECT_EQ(stream->Seek(0, 2), ascii85ErrNotImplemented);
  EXPECT_EQ(stream->Write(1, piece, &got), ascii85ErrNotImplemented);
  EXPECT_EQ(stream->SetSize(0), ascii85ErrNotImplemented);
  EXPECT_EQ(stream->Insert(1, piece), ascii85ErrNotImplemented);
  EXPECT_EQ(stream->Delete(1), ascii85ErrNotImplemented);
  stream->Release();
  source->Release();
}

// The full group and the "z" give eight bytes before 0x7f, which is no digit, stops decoding; both
// those bytes and the error must reach the caller.
TEST(DAscii85StreamTest, DeliversWhatPrecedesAFault) {
  Decoded d = Decode(Bytes({'s', '8', 'W', '-', '!', 'z', 0x7f}));
  EXPECT_EQ(d.result, ascii85ErrExpandError);
  EXPECT_EQ(d.bytes, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace pdf
