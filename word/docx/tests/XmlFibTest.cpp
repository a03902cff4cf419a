// The package document's file information block: a new table stream's layout, the tables'
// size and shift messages, story lengths, and the record saved and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"
#include "word/docx/DXmlFib.h"
#include "word/model/DByteCache.h"

namespace word {
namespace {

// A table stream in memory.
class MemoryStream : public IQrnStream {
 public:
  // Reference counts are ignored because the tests keep the stream on the stack and it outlives
  // the record that uses it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override {
    uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(bytes.size()) - position);
    std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    if (read != nullptr) *read = n;
    // A short read is not an error here; the caller learns of it from the count alone.
    return kOk;
  }
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override {
    // Writing past the end grows the stream, and resize fills a gap with zero bytes. Writing
    // inside it overwrites in place.
    if (bytes.size() < position + count) bytes.resize(position + count);
    std::memcpy(bytes.data() + position, buffer, count);
    position += count;
    if (written != nullptr) *written = count;
    return kOk;
  }
  QRESULT Seek(int32_t offset, uint32_t origin) override {
    // Only origin 0 is supported, where the offset is taken as an absolute position.
    if (origin != 0) return generalErrNotImplemented;
    position = static_cast<uint32_t>(offset);
    return kOk;
  }
  QRESULT Tell(uint32_t* at) override { return *at = position, kOk; }
  QRESULT GetSize(uint32_t* size) override { return *size = static_cast<uint32_t>(bytes.size()), kOk; }
  QRESULT SetSize(uint32_t size) override { return bytes.resize(size), kOk; }

  std::string bytes;
  uint32_t position = 0;
};

// Copies four bytes in host byte order; memcpy avoids an unaligned read from the string's storage.
uint32_t Word(const std::string& bytes, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

TEST(XmlFibTest, NewTableStreamGivesEveryTableAnOffsetOfItsOwn) {
  MemoryStream stream;
  DXmlFib fib;
  ASSERT_EQ(fib.Init(&stream), kOk);
  // An empty stream gets a 204-byte record of zeros followed by 22 more bytes, one for each of the
  // entries 96 to 117. That single byte is what gives tables of length 0 distinct offsets.
  EXPECT_EQ(stream.bytes, std::string(204, '\0') + std::string(22, '\0'));
  EXPECT_EQ(fib.GetFc(96), 204u);
  EXPECT_EQ(fib.GetFc(97), 205u);
  // Tables don't lie in the order of their entry numbers: 108 comes right after 97, ahead of 98.
  // The shift messages follow this stream order.
  EXPECT_EQ(fib.GetFc(108), 206u);
  EXPECT_EQ(fib.GetFc(98), 212u);
  EXPECT_EQ(fib.GetFc(117), 225u);
  for (uint32_t entry = 96; entry <= 117; ++entry) EXPECT_EQ(fib.GetLcb(entry), 0u) << entry;
  // Entries outside 96 to 117 read as 0, and setting them is silently ignored.
  EXPECT_EQ(fib.GetFc(95), 0u);
  EXPECT_EQ(fib.GetFc(118), 0u);
  fib.SetFc(118, 7);
  fib.SetLcb(95, 7);
  EXPECT_EQ(fib.GetLcb(95), 0u);
  EXPECT_EQ(fib.GetFc(118), 0u);
}

TEST(XmlFibTest, SizeAndShiftMessagesMoveTheTablesAfter) {
  MemoryStream stream;
  DXmlFib fib;
  ASSERT_EQ(fib.Init(&stream), kOk);
  // A table's change takes two messages: the size message alters the length of entry 97, and the
  // shift message moves the tables behind it. Neither does the other's work.
  DSizeNotifyMessage size(nullptr, 97);
  size.distance = 40;
  ASSERT_EQ(fib.Receive(kStoreChannel, &size), kOk);
  DShiftNotifyMessage shift(nullptr, 97);
  shift.distance = 40;
  ASSERT_EQ(fib.Receive(kStoreChannel, &shift), kOk);
  EXPECT_EQ(fib.GetLcb(97), 40u);
  EXPECT_EQ(fib.GetFc(97), 205u);
  EXPECT_EQ(fib.GetFc(96), 204u);
  // 206 + 40 and 225 + 40; entry 97 and entry 96 before it keep their offsets.
  EXPECT_EQ(fib.GetFc(108), 246u);
  EXPECT_EQ(fib.GetFc(117), 265u);
  // Messages of other owners and kinds change nothing.
  DShiftNotifyMessage stranger(nullptr, 12);
  stranger.distance = 5;
  ASSERT_EQ(fib.Receive(kStoreChannel, &stranger), kOk);
  EXPECT_EQ(fib.GetFc(117), 265u);
  DSizeNotifyMessage shrink(nullptr, 97);
  // Distances are signed, so the length goes from 40 down to 25.
  shrink.distance = -15;
  ASSERT_EQ(fib.Receive(kStoreChannel, &shrink), kOk);
  EXPECT_EQ(fib.GetLcb(97), 25u);
  EXPECT_EQ(fib.Receive(kStoreChannel, nullptr), kOk);
}

TEST(XmlFibTest, StoryLengthsAndTheSavedRecord) {
  MemoryStream stream;
  {
    // This record lives in a block of its own, so the one read back later can get its values only
    // from the stream.
    DXmlFib fib;
    ASSERT_EQ(fib.Init(&stream), kOk);
    // The Add methods take signed differences, not new lengths: 100 and then -10 leave 90. Main
    // text alone doesn't count as a sub-story.
    fib.AddToMainTextLength(100);
    EXPECT_FALSE(fib.HasSubStories());
    fib.AddToFootnoteLength(3);
    fib.AddToEndnoteLength(4);
    fib.AddToAnnotationLength(5);
    fib.AddToTextBoxLength(6);
    fib.AddToHeaderLength(7);
    fib.AddToHeaderTextBoxLength(8);
    fib.AddToMainTextLength(-10);
    EXPECT_EQ(fib.GetTotalLength(), 90u + 3 + 4 + 5 + 6 + 7 + 8);
    EXPECT_TRUE(fib.HasSubStories());
    for (uint32_t entry = 96; entry <= 117; ++entry) {
      // Each entry gets its own value, so a swapped or misplaced field shows up in the saved
      // bytes.
      fib.SetFc(entry, 1000 + entry);
      fib.SetLcb(entry, 2000 + entry);
    }
    ASSERT_EQ(fib.Flush(), kOk);
  }
  // Saving overwrites the record at the front, so the size is still 204 + 22.
  ASSERT_EQ(stream.bytes.size(), 226u);
  // Entry 112's pair and then 113 to 117 in entry order; the story lengths after them.
  for (uint32_t i = 0; i < 6; ++i) {
    // A pair takes 8 bytes, the offset and then the length. The last of these six ends at 128 + 48
    // = 176, where the story lengths begin.
    EXPECT_EQ(Word(stream.bytes, 128 + 8 * i), 1112 + i);
    EXPECT_EQ(Word(stream.bytes, 132 + 8 * i), 2112 + i);
  }
  // Byte 16 is the third pair, and it belongs to entry 108, in keeping with its third place in the
  // stream.
  EXPECT_EQ(Word(stream.bytes, 16), 1108u);
  EXPECT_EQ(Word(stream.bytes, 32), 1111u);
  EXPECT_EQ(Word(stream.bytes, 176), 90u);
  EXPECT_EQ(Word(stream.bytes, 200), 8u);
  DXmlFib again;
  // On a stream that already has content, Init loads the saved record instead of laying out a new
  // one.
  ASSERT_EQ(again.Init(&stream), kOk);
  for (uint32_t entry = 96; entry <= 117; ++entry) {
    EXPECT_EQ(again.GetFc(entry), 1000 + entry);
    EXPECT_EQ(again.GetLcb(entry), 2000 + entry);
  }
  EXPECT_EQ(again.GetMainTextLength(), 90u);
  EXPECT_EQ(again.GetFootnoteLength(), 3u);
  EXPECT_EQ(again.GetHeaderTextBoxLength(), 8u);
  EXPECT_EQ(again.Init(nullptr), generalErrNULLPointer);
}

}  // namespace
}  // namespace word
