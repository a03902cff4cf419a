// WMF and EMF header and record readers: both header forms, record walking, and the refusals
// of hostile lengths without allocating what they claim.
#include <gtest/gtest.h>

#include <vector>

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"
#include "common/Utilities.h"
#include "platformlib/EmfHeaderReader.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/WmfHeaderReader.h"
#include "platformlib/tests/MemoryStream.h"
#include "platformlib/tests/MetafileBuilder.h"

namespace {

using namespace platformlib;
using namespace metafile_test;

// Feeds hand-built metafile bytes to the WMF and EMF readers and checks what they return, field by
// field and code by code. The header read has to succeed first, since the reader it fills is what
// the record calls then walk. In those calls size goes in as the buffer's capacity and comes back
// as the byte count of the record's data, so it is set again before the next record. Stream owns
// one reference and gives it up at the end of its block; it is declared before the reader so that
// the bytes outlive it.
struct Stream {
  explicit Stream(std::string bytes) : s(new MemoryStream(std::move(bytes))) {}
  ~Stream() { s->Release(); }
  MemoryStream* s;
};

TEST(MetafileReaderTest, WmfHeadersWithAndWithoutThePlaceableKeyReadAlike) {
  WmfBuilder b;
  b.Record(0x0213, {10, 20});
  for (bool placeable : {false, true}) {
    Stream st(b.Finish(placeable, 7));
    WmfHeaderReader r;
    ASSERT_EQ(ReadWmfHeader(&r, st.s), kOk) << placeable;
    EXPECT_EQ(r.object_count, 7);
    EXPECT_EQ(r.version, 0x300);
    // Counted in 16-bit words: two for the size, one for the function and two for the parameters
    // make 5.
    EXPECT_EQ(r.largest_record, 5u);
    uint8_t buffer[16];
    uint16_t function = 0xFFFF;
    uint32_t size = sizeof buffer;
    ASSERT_EQ(ReadWmfRecord(&r, &function, buffer, &size), kOk);
    EXPECT_EQ(function, 0x0213);
    // Only the two 16-bit parameters count; the 6 bytes of size and function are left out.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer[0], 10);
    size = sizeof buffer;
    ASSERT_EQ(ReadWmfRecord(&r, &function, buffer, &size), kOk);
    EXPECT_EQ(function, kWmfEndOfFile);
    EXPECT_EQ(size, 0u);
  }
}

TEST(MetafileReaderTest, WmfRefusals) {
  {
    std::string bad = WmfBuilder().Finish();
    bad[2] = 8;  // header size not 9 words
    Stream st(bad);
    WmfHeaderReader r;
    EXPECT_EQ(ReadWmfHeader(&r, st.s), generalErrNotImplemented);
  }
  {
    Stream st(std::string("\x01\x00\x09", 3));
    WmfHeaderReader r;
    EXPECT_EQ(ReadWmfHeader(&r, st.s), streamErrEOF);
  }
  // WMF record sizes are in words. 20 words are 40 bytes, or 34 without the header: too many for a
  // capacity of 16, but within 64, where the read goes on and meets the end of the stream. 2^31
  // words doubled in 32 bits would wrap to 0, so the expected code also proves that the size does
  // not wrap.
  const struct {
    const char* name;
    std::string record;
    uint32_t capacity;
    QRESULT expected;
  } cases[] = {
      {"longer than the buffer", [] { std::string r; Put32(&r, 20); Put16(&r, 0x0213); return r; }(),
       16, generalErrBufferTooSmall},
      {"size below its own header", [] { std::string r; Put32(&r, 2); Put16(&r, 0x0213); return r; }(),
       64, graphicsErrUnknownError},
      {"size of 2^31 words", [] { std::string r; Put32(&r, 0x80000000u); Put16(&r, 1); return r; }(),
       64, generalErrBufferTooSmall},
      {"past the end of the file", [] { std::string r; Put32(&r, 20); Put16(&r, 0x0213); Put16(&r, 1); return r; }(),
       64, streamErrEOF},
  };
  for (const auto& c : cases) {
    // The first 18 bytes are the 9-word header; dropping the end record makes the hostile one the
    // first to be read.
    Stream st(WmfBuilder().Finish().substr(0, 18) + c.record);
    WmfHeaderReader r;
    ASSERT_EQ(ReadWmfHeader(&r, st.s), kOk);
    std::vector<uint8_t> buffer(c.capacity);
    uint16_t function;
    uint32_t size = c.capacity;
    EXPECT_EQ(ReadWmfRecord(&r, &function, buffer.data(), &size), c.expected) << c.name;
  }
}

TEST(MetafileReaderTest, EmfHeaderGivesFrameScaleAndRecords) {
  EmfBuilder b(1000, 500, 200, 100, 50, 20);
  b.Record(27, {7, 8});
  Stream st(b.Finish());
  EmfHeaderReader r;
  ASSERT_EQ(ReadEmfHeader(&r, st.s), kOk);
  EXPECT_EQ(r.frame.width, 1000);
  EXPECT_EQ(r.frame.height, 500);
  // Hundredths of a millimetre per pixel: 50 mm over 200 pixels gives 25, and 20 mm over 100
  // pixels gives 20.
  EXPECT_DOUBLE_EQ(r.scale_x, 25.0);
  EXPECT_DOUBLE_EQ(r.scale_y, 20.0);
  // The count takes in the header and the end record as well as the one added here.
  EXPECT_EQ(r.record_count, 3u);
  uint8_t buffer[64];
  uint32_t type, size = sizeof buffer;
  ASSERT_EQ(ReadEmfRecord(&r, &type, buffer, &size), kOk);
  EXPECT_EQ(type, 27u);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(ReadLE32(buffer + 4), 8u);
  size = sizeof buffer;
  ASSERT_EQ(ReadEmfRecord(&r, &type, buffer, &size), kOk);
  EXPECT_EQ(type, kEmfEndOfFile);
}

TEST(MetafileReaderTest, EmfHeaderRefusals) {
  EmfBuilder b;
  {
    Stream st(b.Finish(0x454D4620));  // signature misplaced
    EmfHeaderReader r;
    EXPECT_EQ(ReadEmfHeader(&r, st.s), generalErrNotImplemented);
  }
  {
    std::string zero = b.Finish();
    for (int i = 52; i < 56; ++i) zero[i] = 0;  // no records
    Stream st(zero);
    EmfHeaderReader r;
    EXPECT_EQ(ReadEmfHeader(&r, st.s), generalErrNotImplemented);
  }
  {
    std::string huge = b.Finish();
    huge[4] = '\xF0';  // header size far past the file
    huge[7] = '\x7F';
    Stream st(huge);
    EmfHeaderReader r;
    EXPECT_EQ(ReadEmfHeader(&r, st.s), streamErrEOF);
  }
  {
    // 60 bytes still hold the signature and the record count, so it is the length that fails.
    Stream st(b.Finish().substr(0, 60));
    EmfHeaderReader r;
    EXPECT_EQ(ReadEmfHeader(&r, st.s), streamErrEOF);
  }
}

TEST(MetafileReaderTest, EmfRecordsLargerThanTheBufferAskForTheirSizeOnlyWhenTheyFit) {
  EmfBuilder b;
  std::string big;
  Put32(&big, 81);
  Put32(&big, 8 + 20000);
  big.append(20000, '\x11');
  b.RawRecord(big);
  Stream st(b.Finish());
  EmfHeaderReader r;
  ASSERT_EQ(ReadEmfHeader(&r, st.s), kOk);
  std::vector<uint8_t> buffer(10000);
  uint32_t type, size = 10000;
  // The refused call reports the size needed and leaves the record unread, so the second call gets
  // the same one.
  ASSERT_EQ(ReadEmfRecord(&r, &type, buffer.data(), &size), generalErrBufferTooSmall);
  EXPECT_EQ(size, 20000u);
  buffer.resize(size);
  ASSERT_EQ(ReadEmfRecord(&r, &type, buffer.data(), &size), kOk);
  EXPECT_EQ(type, 81u);
  EXPECT_EQ(buffer[19999], 0x11);

  // A size of 0xFFFFFFF8 also exceeds the buffer, but the stream cannot hold it, so the answer is
  // end of stream and not a size the caller would then allocate.
  const struct {
    const char* name;
    uint32_t type, record_size;
    QRESULT expected;
  } cases[] = {
      {"claims 4 GB", 81, 0xFFFFFFF8u, streamErrEOF},
      {"below its own header", 27, 4, graphicsErrUnknownError},
      {"type 0", 0, 16, generalErrItemNotFound},
  };
  for (const auto& c : cases) {
    EmfBuilder h;
    std::string rec;
    Put32(&rec, c.type);
    Put32(&rec, c.record_size);
    Put32(&rec, 0);
    h.RawRecord(rec);
    Stream st2(h.Finish());
    EmfHeaderReader r2;
    ASSERT_EQ(ReadEmfHeader(&r2, st2.s), kOk);
    uint32_t t, s2 = 10000;
    EXPECT_EQ(ReadEmfRecord(&r2, &t, buffer.data(), &s2), c.expected) << c.name;
  }
}

}  // namespace
