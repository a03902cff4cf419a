// VZlibStream: inflating zlib and raw deflate data through its one window, sizes known only
// at the end, going back, and refusals.
#include <gtest/gtest.h>
#include <zlib.h>

#include "common/StreamErrors.h"
#include "platformlib/VZlibStream.h"
#include "platformlib/ZlibErrors.h"
#include "platformlib/tests/MemoryStream.h"

namespace {

using platformlib::VZlibStream;

// Compresses everything in one call. A negative window size makes zlib leave out its header and
// trailing check value, which is the raw form.
std::string Deflate(const std::string& data, bool raw) {
  z_stream zs = {};
  deflateInit2(&zs, 9, Z_DEFLATED, raw ? -MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the settings given to deflateInit2, so it is asked for afterwards. A
  // buffer of that size lets a single Z_FINISH call complete; total_out then trims it.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = data.size();
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = out.size();
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Repeatable text of numbers, starting "0 919 838 757 ". The last number may be cut so that the
// length is exactly size.
std::string Sample(size_t size) {
  std::string data;
  for (size_t i = 0; data.size() < size; ++i) data += std::to_string(i * 7919 % 1000) + " ";
  return data.substr(0, size);
}

// A stream over a source, released at the end.
struct Inflating {
  VZlibStream* stream = new VZlibStream();
  // The header flag is cleared before the source is attached. The test then gives up its own
  // reference, and the source has to stay alive through the stream for the reads that follow.
  explicit Inflating(const std::string& compressed, bool raw = false, bool size_known = true) {
    auto* source = new MemoryStream(compressed, size_known);
    if (raw) stream->ClearHeaderFlag();
    EXPECT_EQ(stream->SetSource(source), kOk);
    source->Release();
  }
  ~Inflating() { stream->Release(); }
  // Reads until a call fails or delivers nothing. The result tells the two apart: kOk means the
  // data ended, anything else is the error that stopped it. The piece must be above zero, or the
  // loop could not progress.
  std::string ReadAll(uint32_t piece, QRESULT* result = nullptr) {
    std::string out;
    std::string buffer(piece, '\0');
    uint32_t got = 0;
    QRESULT r = kOk;
    while ((r = stream->Read(piece, buffer.data(), &got)) == kOk && got > 0) out.append(buffer, 0, got);
    if (result != nullptr) *result = r;
    return out;
  }
};

TEST(VZlibStreamTest, ReadsInPiecesAndKnowsTheSizeAtTheEnd) {
  std::string data = Sample(3000);
  for (bool size_known : {true, false}) {
    Inflating z(Deflate(data, false), false, size_known);
    uint32_t size = 0;
    // Even a source that knows its own length cannot tell the inflated size before the data has
    // been read.
    EXPECT_EQ(z.stream->GetSize(&size), streamErrSizeUnknown);
    EXPECT_EQ(z.ReadAll(100), data);
    ASSERT_EQ(z.stream->GetSize(&size), kOk);
    EXPECT_EQ(size, 3000u);
  }
}

TEST(VZlibStreamTest, SeekingBackInflatesAgain) {
  std::string data = Sample(5000);
  Inflating z(Deflate(data, false));
  std::string first(2000, '\0');
  uint32_t got = 0;
  ASSERT_EQ(z.stream->Read(2000, first.data(), &got), kOk);
  // After 2000 bytes the stream goes back to the start, and the full read that follows must not
  // miss or repeat any of them.
  ASSERT_EQ(z.stream->Seek(0, 0), kOk);
  EXPECT_EQ(z.ReadAll(333), data);
  ASSERT_EQ(z.stream->Seek(4000, 0), kOk);
  // Origin 0 counts from the start and 1 from the current position, so 4000 - 10 leaves the stream
  // at 3990 with 1010 bytes to read. Origin 2, from the end, is refused.
  ASSERT_EQ(z.stream->Seek(-10, 1), kOk);
  EXPECT_EQ(z.ReadAll(7), data.substr(3990));
  EXPECT_EQ(z.stream->Seek(0, 2), zlibErrNotImplemented);
}

TEST(VZlibStreamTest, RawDataNeedsTheHeaderFlagCleared) {
  std::string data = Sample(1500);
  Inflating raw(Deflate(data, true), true);
  EXPECT_EQ(raw.ReadAll(512), data);
  // Raw data read with the header flag still set has no valid zlib header, so inflating fails.
  Inflating wrong(Deflate(data, true));
  QRESULT result = kOk;
  wrong.ReadAll(512, &result);
  EXPECT_EQ(result, zlibErrInflateError);
}

TEST(VZlibStreamTest, DataWithoutItsCheckValueDeliversAllOfIt) {
  std::string data = Sample(4000);
  std::string compressed = Deflate(data, false);
  // Without its check value, as some writers leave it.
  Inflating cut(compressed.substr(0, compressed.size() - 4));
  EXPECT_EQ(cut.ReadAll(1000), data);
  uint32_t size = 0;
  // The last block was complete, so the size counts as known although the trailer is absent.
  EXPECT_EQ(cut.stream->GetSize(&size), kOk);
  EXPECT_EQ(size, 4000u);
  uint32_t written = 0;
  EXPECT_EQ(cut.stream->Write(1, "x", &written), zlibErrNotImplemented);
  EXPECT_EQ(cut.stream->SetSize(1), zlibErrNotImplemented);
}

// Unlike a lost check value, a cut inside the blocks is an error, reported only after the bytes
// that could still be inflated.
TEST(VZlibStreamTest, DataCutInsideTheBlocksFailsAfterWhatItHolds) {
  std::string data = Sample(20000);
  const struct {
    bool raw;
    bool size_known;
    double kept;  // share of the compressed bytes left
  } cases[] = {{false, true, 0.5}, {false, false, 0.5}, {true, true, 0.5},
               {true, false, 0.9}, {false, true, 0.02}, {true, true, 0.999}};
  for (const auto& c : cases) {
    std::string compressed = Deflate(data, c.raw);
    // Rounding down drops at least one byte: 0.999 of 900 bytes keeps 899. That share is used with
    // raw data only, as a zlib stream might lose no more than its check value and still count as
    // complete.
    size_t cut = static_cast<size_t>(static_cast<double>(compressed.size()) * c.kept);
    if (cut == compressed.size()) --cut;
    Inflating z(compressed.substr(0, cut), c.raw, c.size_known);
    QRESULT result = kOk;
    std::string got = z.ReadAll(700, &result);
    EXPECT_EQ(result, zlibErrUnknownError) << c.raw << " " << c.kept;
    EXPECT_LT(got.size(), data.size());
    // What was delivered must be a true beginning of the data, with nothing invented after the
    // cut.
    EXPECT_EQ(got, data.substr(0, got.size()));
    uint32_t size = 0;
    EXPECT_EQ(z.stream->GetSize(&size), streamErrSizeUnknown) << c.raw << " " << c.kept;
    // Reading again answers the same.
    char byte = 0;
    uint32_t read = 0;
    EXPECT_EQ(z.stream->Read(1, &byte, &read), zlibErrUnknownError);
    EXPECT_EQ(read, 0u);
  }
}

TEST(VZlibStreamTest, AKnownTotalSizeStopsReading) {
  std::string data = Sample(3000);
  Inflating z(Deflate(data, false));
  z.stream->SetTotalSize(1234);
  // Reading stops after 1234 bytes without an error, although 1766 more could be inflated.
  EXPECT_EQ(z.ReadAll(100), data.substr(0, 1234));
}

}  // namespace
