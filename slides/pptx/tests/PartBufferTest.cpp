// The buffered part stream over a file: the buffer's sizes, reads and refills (backward scans
// centred), inserts and deletes in memory and through the stream, the flush's one tail shift,
// and a long seeded run of edits against a plain byte vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "slides/pptx/DXmlPartBuffer.h"
#include "slides/pptx/tests/PartTestSupport.h"

namespace slides {
namespace {

using parttest::Bytes;
using parttest::FilePart;

// Pattern repeats the letters 'a' to 'w', 23 of them. That length does not divide the buffer sizes
// used here, so a read wrong by 4096 bytes lands two letters off and shows.
struct PartBuffer : ::testing::Test {
  Bytes Pattern(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t('a' + i % 23);
    return bytes;
  }
  testfiles::TempFolder folder{"part_buffer"};
};

// The capacity is held between 512 and 40960 and the percentage cut to 100. The fill is then taken
// from the clamped capacity and rounded down: a capacity of 100 at 90 percent becomes 512 and
// gives 460, not 90.
TEST_F(PartBuffer, InitClampsCapacityAndFill) {
  struct Case {
    uint32_t capacity, percentage, want_capacity, want_fill;
  };
  const Case cases[] = {
      {4096, 90, 4096, 3686},      {100, 90, 512, 460},         {50000, 90, 40960, 36864},
      {0x7FFF7FFF, 90, 40960, 36864}, {40959, 100, 40959, 40959}, {1000, 150, 1000, 1000},
      {511, 0, 512, 0},
  };
  FilePart part(folder.path() / "p", Pattern(10));
  for (const Case& c : cases) {
    DXmlPartBuffer buffer;
    ASSERT_EQ(buffer.Init(part.stream(), 0, DXmlPartBuffer::kToStreamEnd, c.capacity,
                          c.percentage),
              kOk);
    EXPECT_EQ(buffer.capacity(), c.want_capacity) << c.capacity;
    EXPECT_EQ(buffer.fill_size(), c.want_fill) << c.capacity << " " << c.percentage;
  }
}

TEST_F(PartBuffer, InsertInsideTheBufferReachesTheStreamAtFlush) {
  const Bytes original = Pattern(5000);
  FilePart part(folder.path() / "p", original);
  DXmlPartBuffer buffer;
  ASSERT_EQ(buffer.Init(part.stream(), 0, 5000, 4096, 90), kOk);
  uint8_t first = 0;
  ASSERT_EQ(buffer.ReadBytes(&first, 1), kOk);
  // Filling only 90 percent of 4096 leaves 410 bytes free, so the ten inserted below fit without
  // writing to the stream.
  EXPECT_EQ(buffer.valid(), 3686u);
  ASSERT_EQ(buffer.Seek(0, 0), kOk);
  const Bytes ten = parttest::Text("0123456789");
  ASSERT_EQ(buffer.Insert(10, ten.data()), kOk);
  EXPECT_EQ(buffer.Tell(), 10u);
  // The length counts the insert at once, while the stream still holds the old 5000 bytes.
  EXPECT_EQ(buffer.length(), 5010u);
  EXPECT_EQ(part.Contents(), original) << "the stream changes only at the flush";
  ASSERT_EQ(buffer.Flush(), kOk);
  Bytes expected = ten;
  expected.insert(expected.end(), original.begin(), original.end());
  EXPECT_EQ(part.Contents(), expected);
}

TEST_F(PartBuffer, DeleteRunningPastTheBufferGoesThroughTheStream) {
  const Bytes original = Pattern(9000);
  FilePart part(folder.path() / "p", original);
  DXmlPartBuffer buffer;
  ASSERT_EQ(buffer.Init(part.stream(), 0, 9000, 4096, 90), kOk);
  ASSERT_EQ(buffer.Seek(0, 3000), kOk);
  uint8_t byte = 0;
  // This read loads the buffer around 3000. A fill takes at most 3686 bytes, so it ends by 6686,
  // while the delete below runs on to 8000.
  ASSERT_EQ(buffer.ReadBytes(&byte, 1), kOk);
  // The read moved the position to 3001, so it is set back before the delete.
  ASSERT_EQ(buffer.Seek(0, 3000), kOk);
  ASSERT_EQ(buffer.Delete(5000), kOk);
  EXPECT_EQ(buffer.Tell(), 3000u);
  EXPECT_EQ(buffer.length(), 4000u);
  Bytes expected = original;
  expected.erase(expected.begin() + 3000, expected.begin() + 8000);
  EXPECT_EQ(part.Contents(), expected) << "written through before the flush";
  ASSERT_EQ(buffer.ReadBytes(&byte, 1), kOk);
  // Byte 8000 of the original now stands at 3000. Bytes still served from the old fill would show
  // here.
  EXPECT_EQ(byte, original[8000]);
}

TEST_F(PartBuffer, ReadingAtTheWindowEndGivesNothingAndSuccess) {
  FilePart part(folder.path() / "p", Pattern(100));
  DXmlPartBuffer buffer;
  // The window covers bytes 10 to 59 of the stream, and positions in the buffer count from its
  // start: position 0 is the stream's byte 10.
  ASSERT_EQ(buffer.Init(part.stream(), 10, 50, 512, 90), kOk);
  Bytes out(80);
  // The count goes in as the size wanted and comes back as the size read.
  uint32_t count = 80;
  ASSERT_EQ(buffer.Read(out.data(), &count), kOk);
  EXPECT_EQ(count, 50u) << "the window ends the read";
  EXPECT_EQ(out[0], Pattern(100)[10]);
  count = 5;
  EXPECT_EQ(buffer.Read(out.data(), &count), kOk);
  EXPECT_EQ(count, 0u);
}

TEST_F(PartBuffer, BackwardSeekCentresTheNextRefill) {
  FilePart part(folder.path() / "p", Pattern(10000));
  DXmlPartBuffer buffer;
  ASSERT_EQ(buffer.Init(part.stream(), 0, DXmlPartBuffer::kToStreamEnd, 4096, 90), kOk);
  ASSERT_EQ(buffer.Seek(0, 8000), kOk);
  uint8_t byte = 0;
  ASSERT_EQ(buffer.ReadBytes(&byte, 1), kOk);
  // Position 5000 lies before the bytes loaded at 8000, which makes this a backward move that
  // needs a refill.
  ASSERT_EQ(buffer.Seek(0, 5000), kOk);
  ASSERT_EQ(buffer.ReadBytes(&byte, 1), kOk);
  EXPECT_EQ(byte, Pattern(10000)[5000]);
  // Half the fill of 3686 is 1843, so the buffer starts at 3157 and reaches to 6843, with bytes
  // ready on both sides of 5000 for a scan that goes on backwards.
  EXPECT_EQ(buffer.buffer_start(), 5000u - 1843u);
  EXPECT_EQ(buffer.Tell(), 5001u);
  // A forward seek does not move the refill back.
  ASSERT_EQ(buffer.Seek(0, 9000), kOk);
  ASSERT_EQ(buffer.ReadBytes(&byte, 1), kOk);
  // The last fill ended at 6843, so 9000 needs a new one, and this one starts exactly at the
  // position sought.
  EXPECT_EQ(buffer.buffer_start(), 9000u);
}

TEST_F(PartBuffer, SeekPastTheStreamEndIsRefused) {
  FilePart part(folder.path() / "p", Pattern(100));
  DXmlPartBuffer buffer;
  ASSERT_EQ(buffer.Init(part.stream(), 0, 100, 512, 90), kOk);
  // The end itself is a valid position, as appending needs it; one past it and a negative offset
  // are refused.
  EXPECT_EQ(buffer.Seek(0, 100), kOk);
  EXPECT_EQ(buffer.Seek(0, 101), partBufferErrOffset);
  EXPECT_EQ(buffer.Seek(0, -1), partBufferErrOffset);
  // A refused seek must not lengthen the stream.
  EXPECT_EQ(part.Contents().size(), 100u);
}

// Random seeks, reads, inserts and deletes, small and larger than the buffer, against a
// vector; the stream must hold the vector's bytes after the final flush.
TEST_F(PartBuffer, SeededEditsMatchAByteVector) {
  for (uint32_t seed : {1u, 7u, 42u, 1234u}) {
    std::mt19937 random(seed);
    Bytes model = testfiles::RandomBytes(6000 + random() % 6000, seed);
    FilePart part(folder.path() / ("p" + std::to_string(seed)), model);
    DXmlPartBuffer buffer;
    // The capacity falls between 512 and 4607 and the part has at least 6000 bytes, so the buffer
    // never holds the whole part at the start.
    ASSERT_EQ(buffer.Init(part.stream(), 0, uint32_t(model.size()), 512 + random() % 4096, 90),
              kOk);
    for (int step = 0; step < 400; ++step) {
      // The remainder by size plus one lets the position be the very end, where an insert appends
      // and a read gives nothing.
      const uint32_t at = uint32_t(random() % (model.size() + 1));
      // Every third step seeks relative to the current position, the others from the start. Going
      // from 500 to 200 passes -300 with mode 1, or 200 with mode 0.
      ASSERT_EQ(buffer.Seek(step % 3 == 0 ? 1 : 0,
                            step % 3 == 0 ? int32_t(at) - int32_t(buffer.Tell()) : int32_t(at)),
                kOk);
      ASSERT_EQ(buffer.Tell(), at);
      // About one edit in eight may be up to 5999 bytes long, more than any capacity drawn above;
      // the others stay under 80. A size of zero can occur and must succeed.
      const uint32_t size = random() % 8 == 0 ? random() % 6000 : random() % 80;
      switch (random() % 3) {
        case 0: {
          const Bytes bytes = testfiles::RandomBytes(size, uint32_t(random()));
          ASSERT_EQ(buffer.Insert(uint32_t(bytes.size()), bytes.data()), kOk);
          model.insert(model.begin() + at, bytes.begin(), bytes.end());
          ASSERT_EQ(buffer.Tell(), at + bytes.size());
          break;
        }
        case 1: {
          // The delete is cut to the bytes left, since erasing past the vector's end is undefined.
          const uint32_t n = std::min<uint32_t>(size, uint32_t(model.size()) - at);
          ASSERT_EQ(buffer.Delete(n), kOk);
          model.erase(model.begin() + at, model.begin() + at + n);
          ASSERT_EQ(buffer.Tell(), at);
          break;
        }
        default: {
          Bytes out(size);
          uint32_t count = size;
          ASSERT_EQ(buffer.Read(out.data(), &count), kOk);
          // Unlike the delete, the read is asked for its full size, and the buffer itself has to
          // cut the count at the end.
          const uint32_t expect = std::min<uint32_t>(size, uint32_t(model.size()) - at);
          ASSERT_EQ(count, expect);
          ASSERT_TRUE(std::equal(out.begin(), out.begin() + count, model.begin() + at))
              << "seed " << seed << " step " << step;
        }
      }
      ASSERT_EQ(buffer.length(), model.size());
    }
    // The last edits may still be only in the buffer, so the stream is compared after the flush.
    ASSERT_EQ(buffer.Flush(), kOk);
    EXPECT_EQ(part.Contents(), model) << "seed " << seed;
  }
}

}  // namespace
}  // namespace slides
