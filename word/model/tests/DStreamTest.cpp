/*
 * Exercises DStream on a temporary file: the offsets Allocate gives out, when ReuseRange takes a
 * freed range back, and what a short read reports. The tests first fill the stream with 0xAB, so
 * that a 0 read back later shows that the range was cleared when it was handed out. SetUp and
 * TearDown give each test its own stream.
 */
#include <gtest/gtest.h>

#include "word/model/DStream.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace {

class DStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_ = new DStream();
    ASSERT_EQ(kOk, stream_->GetFile()->SetPath(file_.device()));
    ASSERT_EQ(kOk, stream_->GetFile()->Open(2));
  }
  void TearDown() override { stream_->Release(); }
  void Fill(uint32_t size) {
    std::vector<uint8_t> bytes(size, 0xAB);
    ASSERT_EQ(kOk, stream_->Write(size, bytes.data(), nullptr));
  }
  uint32_t Size() {
    uint32_t size = 0;
    stream_->GetSize(&size);
    return size;
  }
  testfiles::TempFile file_{"dstream"};
  DStream* stream_ = nullptr;
};

TEST_F(DStreamTest, AlignedAllocationReusesOnlyAlignedFreeRanges) {
  Fill(2048);
  // Alignment goes by 512: 1024 is a multiple of it and 1030 is not, although the range there is
  // larger.
  ASSERT_EQ(kOk, stream_->FreeRange(1030, 600));
  ASSERT_EQ(kOk, stream_->FreeRange(1024, 512));
  uint32_t offset = 0;
  ASSERT_EQ(kOk, stream_->Allocate(512, 1, 0, &offset));
  EXPECT_EQ(1024u, offset);
  uint8_t byte = 1;
  stream_->Seek(1024, 0);
  stream_->Read(1, &byte, nullptr);
  EXPECT_EQ(0, byte);
  // The range at 1030 is not aligned: the next aligned request goes to the end.
  ASSERT_EQ(kOk, stream_->Allocate(512, 1, 0, &offset));
  EXPECT_EQ(2048u, offset);
}

TEST_F(DStreamTest, AtEndIgnoresTheFreeList) {
  Fill(1000);
  ASSERT_EQ(kOk, stream_->FreeRange(0, 100));
  uint32_t offset = 0;
  ASSERT_EQ(kOk, stream_->Allocate(12, 0, 1, &offset));
  EXPECT_EQ(1000u, offset);
  ASSERT_EQ(kOk, stream_->Allocate(12, 0, 0, &offset));
  EXPECT_EQ(0u, offset);
}

TEST_F(DStreamTest, AlignedAllocationPadsTheEnd) {
  Fill(1000);
  uint32_t offset = 0;
  // The end at 1000 is padded to 1024, and 1024 + 512 gives the size 1536; the cursor is left at
  // the start of the new range.
  ASSERT_EQ(kOk, stream_->Allocate(512, 1, 1, &offset));
  EXPECT_EQ(1024u, offset);
  EXPECT_EQ(1536u, Size());
  uint32_t position = 0;
  stream_->Tell(&position);
  EXPECT_EQ(1024u, position);
}

TEST_F(DStreamTest, ReuseRangeNeedsTheExactRange) {
  Fill(600);
  ASSERT_EQ(kOk, stream_->FreeRange(100, 50));
  // ReuseRange takes the size first, FreeRange the offset. Asking for 40 of the 50 free bytes
  // answers kOk but clears nothing.
  ASSERT_EQ(kOk, stream_->ReuseRange(40, 100));
  uint8_t byte = 0;
  stream_->Seek(100, 0);
  stream_->Read(1, &byte, nullptr);
  EXPECT_EQ(0xAB, byte);
  ASSERT_EQ(kOk, stream_->ReuseRange(50, 100));
  stream_->Seek(100, 0);
  stream_->Read(1, &byte, nullptr);
  EXPECT_EQ(0, byte);
}

TEST_F(DStreamTest, AddRefAndReleaseAnswerZeroAndShortReadsEndInEof) {
  EXPECT_EQ(0u, stream_->AddRef());
  EXPECT_EQ(0u, stream_->Release());
  Fill(10);
  stream_->Seek(6, 0);
  uint8_t bytes[10];
  uint32_t read = 0;
  EXPECT_EQ(vfileErrEOF, stream_->Read(10, bytes, &read));
  EXPECT_EQ(4u, read);
}

}  // namespace
}  // namespace word
