// The file-information block: fields and pairs as stored, the paragraph-cache pair, the shift
// and size messages of the table stream, save, and blocks that do not hold together.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "word/doc/DFib.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DByteCache.h"
#include "word/model/DStream.h"

namespace word {
namespace {

// Low byte first, the order the block is stored in: 0xA5EC at offset 0 becomes EC A5.
void Put16(std::vector<uint8_t>* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened before its shift, since as a plain int a byte of 0x80 or more would be
  // shifted into the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A Word 97 block with pairs pair i = (1000 + 16 i, 8) and the extension pairs asked for.
std::vector<uint8_t> MakeFib(uint16_t pair_count) {
  // Pairs beyond the 93rd lengthen the block by 8 bytes each, so 164 pairs add 71 * 8 = 568 bytes.
  // A count below 93 still gets the full 93 pairs.
  uint32_t size = kFibSize + (pair_count > 93 ? (pair_count - 93) * 8 : 0);
  std::vector<uint8_t> b(size, 0);
  Put16(&b, 0, 0xA5EC);
  Put16(&b, 2, 193);
  Put16(&b, 8, 0xFFFF);      // pnNext -1
  Put16(&b, 10, 0x0200);
  Put32(&b, 24, 0x600);
  Put32(&b, 28, 0x700);
  Put16(&b, 32, 14);
  Put16(&b, 36, 0x1234);     // wMagicRevised
  Put16(&b, 42, 0xFFFE);     // fibRgW word 4: -2
  Put16(&b, 62, 22);
  // Each length differs from its neighbours, so a getter that reads the wrong word returns a wrong
  // number.
  for (uint32_t i = 0; i < 22; ++i) Put32(&b, 64 + 4 * i, 10 + i);  // ccpText = 13, ...
  Put16(&b, 152, pair_count);
  for (uint32_t i = 0; i < 93 + (pair_count > 93 ? pair_count - 93u : 0u); ++i) {
    // Offsets step by 16 while lengths are 8, which leaves a gap of 8 bytes after each table. A
    // position at the end of one table is therefore not yet the start of the next.
    Put32(&b, 154 + 8 * i, 1000 + 16 * i);
    Put32(&b, 158 + 8 * i, 8);
  }
  return b;
}

// Owns a stream over a temporary file holding the given bytes. Declare it before the DFib that
// reads from it, so that the stream outlives the DFib, which writes back to it without being
// handed it again.
struct FibFile {
  explicit FibFile(const std::vector<uint8_t>& bytes) {
    stream = new DStream();
    EXPECT_EQ(kOk, stream->GetFile()->OpenTemp());
    uint32_t written = 0;
    EXPECT_EQ(kOk, stream->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), &written));
  }
  ~FibFile() {
    // The file is reached through the stream, so it is closed and deleted before the stream is
    // released.
    stream->GetFile()->Close();
    stream->GetFile()->Delete();
    stream->Release();
  }
  std::vector<uint8_t> Bytes() { return doctest::ReadWhole(stream->GetFile()); }
  DStream* stream;
};

TEST(FibTest, ReadsFieldsPairsAndStoryLengths) {
  FibFile file(MakeFib(93));
  DFib fib;
  ASSERT_EQ(kOk, fib.Read(file.stream, 0));
  FibRecord* r = fib.GetRecord();
  EXPECT_EQ(0xA5EC, r->wIdent);
  EXPECT_EQ(-1, r->pnNext);
  EXPECT_EQ(0x0200, r->flags);
  EXPECT_EQ(0x600u, r->fcMin);
  EXPECT_EQ(0x700u, r->fcMac);
  EXPECT_EQ(0x1234, r->rgwUnsigned[1]);
  // The signed words start at offset 42, so index 0 is the 0xFFFE stored there.
  EXPECT_EQ(-2, r->rgwSigned[0]);
  EXPECT_EQ(0u, r->extension_count);
  EXPECT_EQ(13u, fib.GetMainTextLength());
  EXPECT_EQ(14u, fib.GetFootnoteLength());
  EXPECT_EQ(15u, fib.GetHeaderLength());
  EXPECT_EQ(17u, fib.GetAnnotationLength());
  EXPECT_EQ(18u, fib.GetEndnoteLength());
  EXPECT_EQ(19u, fib.GetTextBoxLength());
  EXPECT_EQ(20u, fib.GetHeaderTextBoxLength());
  // The 16 belongs to the length between header and annotation, which has no check of its own
  // above but counts in the total of 132.
  EXPECT_EQ(13u + 14 + 15 + 16 + 17 + 18 + 19 + 20, fib.GetTotalLength());
  EXPECT_TRUE(fib.HasSubStories());
  EXPECT_EQ(1000u + 16 * 33, fib.GetFc(33));
  EXPECT_EQ(8u, fib.GetLcb(33));
  // The paragraph cache lies in the offset fields of pairs 63 and 64.
  EXPECT_EQ(1000u + 16 * 63, fib.GetFc(kFibCacheKind));
  EXPECT_EQ(1000u + 16 * 64, fib.GetLcb(kFibCacheKind));
  // Setting the cache length writes the offset field of pair 64 and leaves that pair's own length
  // at 8.
  fib.SetLcb(kFibCacheKind, 44);
  uint32_t fc = 0, lcb = 0;
  fib.GetFcLcb(64, &fc, &lcb);
  EXPECT_EQ(44u, fc);
  EXPECT_EQ(8u, lcb);
  fib.AddToMainTextLength(-3);
  EXPECT_EQ(10u, fib.GetMainTextLength());
}

TEST(FibTest, WritesBackWhatItReadAndSaveClearsDroppedTables) {
  std::vector<uint8_t> original = MakeFib(164);
  FibFile file(original);
  DFib fib;
  ASSERT_EQ(kOk, fib.Read(file.stream, 0));
  EXPECT_EQ(71u, fib.GetRecord()->extension_count);
  ASSERT_EQ(kOk, fib.Write());
  // Without changes, Write gives back the same bytes, extension pairs included. The differences
  // checked below therefore come from Save.
  EXPECT_EQ(original, file.Bytes());
  ASSERT_EQ(kOk, fib.Save());
  std::vector<uint8_t> saved = file.Bytes();
  for (uint32_t pair : {8u, 14u, 30u, 63u, 64u, 88u}) EXPECT_EQ(0u, Get32(saved, 158 + 8 * pair));
  EXPECT_EQ(1000u + 16 * 63, Get32(saved, 154 + 8 * 63));  // the cache pair's offset stays
  for (uint32_t e = 0; e < 71; ++e) {
    // Of the extension pairs only number 26, which is pair 93 + 26 = 119, keeps its length.
    EXPECT_EQ(e == 26 ? 8u : 0u, Get32(saved, kFibSize + 8 * e + 4)) << e;
  }
  EXPECT_EQ(0x4432, saved[36] | saved[37] << 8);
  EXPECT_EQ(0x4432, saved[40] | saved[41] << 8);
  // Save adds bit 0x0004 to the stored 0x0200 and keeps the rest.
  EXPECT_EQ(0x0204, saved[10] | saved[11] << 8);
}

TEST(FibTest, ShiftAndSizeMessagesMoveAndGrowTables) {
  FibFile file(MakeFib(94));
  DFib fib;
  ASSERT_EQ(kOk, fib.Read(file.stream, 0));
  DShiftNotifyMessage shift(file.stream, 12);
  shift.position = 1000 + 16 * 33;  // equal to pair 33's offset: it stays
  shift.distance = 100;
  EXPECT_EQ(kOk, fib.Receive(kStoreChannel, &shift));
  EXPECT_EQ(1000u + 16 * 33, fib.GetFc(33));
  // Only offsets greater than the position move: pair 34 goes from 1544 to 1644, while pair 33
  // stays at 1528.
  EXPECT_EQ(1000u + 16 * 34 + 100, fib.GetFc(34));
  EXPECT_EQ(1000u + 16 * 32, fib.GetFc(32));
  EXPECT_EQ(1000u + 16 * 77, fib.GetFc(77));  // never moved
  EXPECT_EQ(1000u + 16 * 63 + 100, fib.GetFc(kFibCacheKind));
  EXPECT_EQ(1000u + 16 * 93 + 100, fib.GetRecord()->extension[0].fc);
  DSizeNotifyMessage size(file.stream, 12);
  // Pair 12 covers 1192 up to 1200 and lay below the shift, so 1199 falls inside it and its length
  // grows from 8 to 13.
  size.position = 1000 + 16 * 12 + 7;  // inside pair 12
  size.distance = 5;
  EXPECT_EQ(kOk, fib.Receive(kStoreChannel, &size));
  EXPECT_EQ(13u, fib.GetLcb(12));
  // The end is exclusive: 1184 is just past pair 11, so its length stays 8.
  size.position = 1000 + 16 * 11 + 8;  // at pair 11's end
  EXPECT_EQ(kOk, fib.Receive(kStoreChannel, &size));
  EXPECT_EQ(8u, fib.GetLcb(11));
  size.distance = 0;
  size.position = 1000 + 16 * 12;
  EXPECT_EQ(kOk, fib.Receive(kStoreChannel, &size));
  EXPECT_EQ(13u, fib.GetLcb(12));
  DMessage other(3);
  EXPECT_EQ(modelErrUnknownMessage, fib.Receive(kStoreChannel, &other));
}

TEST(FibTest, RefusesBlocksThatDoNotHoldTogether) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> few = MakeFib(93);
  // The bytes of all 93 pairs are still present, so the count alone causes the refusal.
  Put16(&few, 152, 92);
  std::vector<uint8_t> past = MakeFib(93);
  Put16(&past, 152, 0xFFFF);  // 65442 extension pairs the stream does not hold
  std::vector<uint8_t> short_block(500, 0);
  for (const Case& c : {Case{"fewer than 93 pairs", few}, Case{"pairs past the stream", past},
                        Case{"a stream shorter than the block", short_block}}) {
    FibFile file(c.bytes);
    DFib fib;
    EXPECT_NE(kOk, fib.Read(file.stream, 0)) << c.what;
    EXPECT_EQ(0u, fib.GetFc(kFibCacheKind)) << c.what;  // no pairs to answer from
  }
}

}  // namespace
}  // namespace word
