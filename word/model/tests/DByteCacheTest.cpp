// The byte cache over a window of a real file: reads at the region's end, writes that grow a
// bounded region, insertions and deletions inside and past the window, the messages they send
// and the set-up limits.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "common/DListenerRegistry.h"
#include "word/model/DByteCache.h"
#include "word/model/DStream.h"
#include "word/model/ModelErrors.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace {

// Records every size and shift message.
class Recorder : public IListener {
 public:
  QRESULT Receive(uint32_t, IMessage* message) override {
    auto* m = static_cast<DStoreNotifyMessage*>(message);
    seen.push_back({m->GetType(), m->position, m->distance});
    return kOk;
  }
  struct Seen {
    uint32_t kind;
    uint32_t position;
    int32_t distance;
    bool operator==(const Seen& o) const {
      return kind == o.kind && position == o.position && distance == o.distance;
    }
  };
  std::vector<Seen> seen;
};

// Forwards to a stream and counts what goes through it, so that a test sees how a write-back
// moves the rest of the stream.
class CountingStream : public IQrnShiftStream {
 public:
  explicit CountingStream(IQrnShiftStream* inner) : inner_(inner) {}
  uint32_t AddRef() override { return 0; }
  uint32_t Release() override { return 0; }
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override {
    ++reads;
    return inner_->Read(count, buffer, read);
  }
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override {
    ++writes;
    bytes_written += count;
    return inner_->Write(count, buffer, written);
  }
  QRESULT Seek(int32_t offset, uint32_t origin) override { return inner_->Seek(offset, origin); }
  QRESULT Tell(uint32_t* position) override { return inner_->Tell(position); }
  QRESULT GetSize(uint32_t* size) override { return inner_->GetSize(size); }
  QRESULT SetSize(uint32_t size) override { return inner_->SetSize(size); }
  QRESULT Insert(uint32_t count, const void* bytes) override {
    ++insertions;
    return inner_->Insert(count, bytes);
  }
  QRESULT Delete(uint32_t count) override {
    ++deletions;
    return inner_->Delete(count);
  }
  uint32_t reads = 0;
  uint32_t writes = 0;
  uint64_t bytes_written = 0;
  uint32_t insertions = 0;
  uint32_t deletions = 0;

 private:
  IQrnShiftStream* inner_;
};

class DByteCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_ = new DStream();
    ASSERT_EQ(kOk, stream_->GetFile()->SetPath(file_.device()));
    ASSERT_EQ(kOk, stream_->GetFile()->Open(2));
    bytes_.resize(1000);
    std::iota(bytes_.begin(), bytes_.end(), 0);
    ASSERT_EQ(kOk, stream_->Write(1000, bytes_.data(), nullptr));
    registry_.Init();
    registry_.Add(kStoreChannel, &recorder_);
  }
  void TearDown() override { stream_->Release(); }
  std::vector<uint8_t> Stream() {
    uint32_t size = 0;
    stream_->GetSize(&size);
    std::vector<uint8_t> out(size);
    stream_->Seek(0, 0);
    stream_->Read(size, out.data(), nullptr);
    return out;
  }
  // Makes the stream a long one whose byte at offset i is a function of i, to tell moved bytes
  // apart, and gives its bytes.
  std::vector<uint8_t> MakeLongStream(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    EXPECT_EQ(kOk, stream_->SetSize(0));
    EXPECT_EQ(kOk, stream_->Seek(0, 0));
    EXPECT_EQ(kOk, stream_->Write(size, bytes.data(), nullptr));
    return bytes;
  }
  testfiles::TempFile file_{"cache"};
  DStream* stream_ = nullptr;
  std::vector<uint8_t> bytes_;
  DListenerRegistry registry_;
  Recorder recorder_;
};

TEST_F(DByteCacheTest, InitRaisesCutsAndLimitsTheBuffer) {
  struct Case {
    uint32_t size;
    uint32_t fill;
    uint32_t buffer;
    uint32_t threshold;
  } cases[] = {{100, 90, 512, 460}, {DByteCache::kOpen, 90, 40960, 36864}, {4096, 150, 4096, 4096},
               {100000, 50, 40960, 20480}};
  for (const Case& c : cases) {
    DByteCache cache;
    ASSERT_EQ(kOk, cache.Init(stream_, &registry_, 1, 0, 100, c.size, c.fill));
    EXPECT_EQ(c.buffer, cache.GetBufferSize());
    EXPECT_EQ(c.threshold, cache.GetFillThreshold());
  }
}

TEST_F(DByteCacheTest, ReadingPastTheRegionEndStopsShortAndTypedReadsReportIt) {
  DByteCache cache;
  ASSERT_EQ(kOk, cache.Init(stream_, &registry_, 1, 100, 50, 512, 90));
  ASSERT_EQ(kOk, cache.Seek(0, 46));
  uint8_t out[10] = {};
  uint32_t count = 10;
  ASSERT_EQ(kOk, cache.Read(out, &count));
  EXPECT_EQ(4u, count);
  EXPECT_EQ(146, out[0]);
  ASSERT_EQ(kOk, cache.Seek(0, 48));
  uint32_t value = 0xABCD;
  EXPECT_EQ(vfileErrEOF, cache.ReadUInt32(&value));
  EXPECT_EQ(0xABCDu, value);
}

TEST_F(DByteCacheTest, WritingAtTheEndOfABoundedRegionInsertsAtWriteBack) {
  DByteCache cache;
  ASSERT_EQ(kOk, cache.Init(stream_, &registry_, 1, 100, 100, 512, 90));
  ASSERT_EQ(kOk, cache.Seek(0, 100));
  ASSERT_EQ(kOk, cache.WriteUInt16(0xBEEF));
  EXPECT_EQ(102u, cache.GetLimit());
  EXPECT_TRUE(recorder_.seen.empty());
  ASSERT_EQ(kOk, cache.FlushWindow());
  std::vector<uint8_t> after = Stream();
  ASSERT_EQ(1002u, after.size());
  EXPECT_EQ(0xEF, after[200]);
  EXPECT_EQ(0xBE, after[201]);
  EXPECT_EQ(200 % 256, after[202]);  // the bytes after the region moved up by 2
  std::vector<Recorder::Seen> expected = {{kSizeMessageKind, 100, 2}, {kShiftMessageKind, 100, 2}};
  EXPECT_EQ(expected, recorder_.seen);
}

TEST_F(DByteCacheTest, OverwritingMovesNothingAndSendsNoMessage) {
  DByteCache cache;
  ASSERT_EQ(kOk, cache.Init(stream_, &registry_, 1, 100, 100, 512, 90));
  ASSERT_EQ(kOk, cache.Seek(0, 10));
  ASSERT_EQ(kOk, cache.WriteUInt32(0));
  ASSERT_EQ(kOk, cache.FlushWindow());
  EXPECT_TRUE(recorder_.seen.empty());
  EXPECT_EQ(1000u, Stream().size());
  EXPECT_EQ(0, Stream()[112]);
}

TEST_F(DByteCacheTest, InsertionsInTheWindowWaitForTheWriteBack) {
  DByteCache cache;
  ASSERT_EQ(kOk, cache.Init(stream_, &registry_, 1, 100, 100, 512, 90));
  uint8_t read = 0;
  ASSERT_EQ(kOk, cache.Seek(0, 20));
  ASSERT_EQ(kOk, cache.ReadUInt8(&read));
  std::vector<uint8_t> ten(10, 0x55);
  ASSERT_EQ(kOk, cache.InsertBytes(10, ten.data()));
  EXPECT_EQ(1000u, Stream().size());
  EXPECT_TRUE(recorder_.seen.empty());
  ASSERT_EQ(kOk, cache.FlushWindow());
  std::vector<uint8_t> after = Stream();
  EXPECT_EQ(1010u, after.size());
  EXPECT_EQ(0x55, after[121]);
  EXPECT_EQ(121, after[131]);
  std::vector<Recorder::Seen> expected = {{kSizeMessageKind, 100, 10}, {kShiftMessageKind, 100, 10}};
  EXPECT_EQ(expected, recorder_.seen);
}

TEST_F(DByteCacheTest, DeletingPastTheWindowGoesThroughTheStreamAtOnce) {
  DByteCache cache;
  ASSERT_EQ(kOk, cache.Init(stream_, &registry_, 1, 0, DByteCache::kOpen, 512, 10));
  ASSERT_EQ(kOk, cache.Seek(0, 10));
  ASSERT_EQ(kOk, cache.DeleteBytes(300));
  std::vector<uint8_t> after = Stream();
  EXPECT_EQ(700u, after.size());
  EXPECT_EQ(310 % 256, after[10]);
  std::vector<Recorder::Seen> expected = {{kSizeMessageKind, 0, -300}, {kShiftMessageKind, 0, -300}};
  EXPECT_EQ(expected, recorder_.seen);
}

TEST_F(DByteCacheTest, AResizeThroughTheStreamShrinksIt) {
  DByteCache cache;
  ASSERT_EQ(kOk, cache.Init(stream_, &registry_, 1, 100, 800, 512, 50));
  ASSERT_EQ(kOk, cache.Seek(0, 700));
  ASSERT_EQ(kOk, cache.ResizeAtCursor(-600));
  std::vector<uint8_t> after = Stream();
  ASSERT_EQ(400u, after.size());
  EXPECT_EQ(99, after[99]);
  EXPECT_EQ(800 % 256, after[200]);
  EXPECT_EQ(999 % 256, after[399]);
  EXPECT_EQ(200u, cache.GetLimit());
  EXPECT_EQ(100u, cache.GetPosition());
}

TEST_F(DByteCacheTest, AnEmptyBufferSizeStillHoldsAByte) {
  DByteCache cache;
  ASSERT_EQ(kOk, cache.Init(stream_, &registry_, 1, 0, DByteCache::kOpen, 512, 90));
  ASSERT_EQ(kOk, cache.SetBufferSize(0));
  ASSERT_EQ(kOk, cache.Seek(0, 5));
  ASSERT_EQ(kOk, cache.WriteUInt32(0x11223344));
  ASSERT_EQ(kOk, cache.Seek(0, 5));
  uint32_t value = 0;
  ASSERT_EQ(kOk, cache.ReadUInt32(&value));
  EXPECT_EQ(0x11223344u, value);
}

TEST_F(DByteCacheTest, ShiftsMoveOnlyBasesAfterThePosition) {
  DByteCache cache;
  ASSERT_EQ(kOk, cache.Init(stream_, &registry_, 1, 100, 10, 512, 90));
  cache.OnShift(100, 5);
  EXPECT_EQ(100u, cache.GetBase());
  cache.OnShift(99, 5);
  EXPECT_EQ(105u, cache.GetBase());
}

TEST_F(DByteCacheTest, SeeksUpToTheStreamEndSucceedAndPastItFail) {
  DByteCache cache;
  ASSERT_EQ(kOk, cache.Init(stream_, &registry_, 1, 100, DByteCache::kOpen, 512, 90));
  EXPECT_EQ(kOk, cache.Seek(0, 900));
  EXPECT_EQ(modelErrOffset, cache.Seek(0, 901));
  EXPECT_EQ(modelErrOffset, cache.Seek(1, -2000));
}

TEST_F(DByteCacheTest, MoveBlockAndBackwardReads) {
  DByteCache cache;
  ASSERT_EQ(kOk, cache.Init(stream_, &registry_, 1, 0, DByteCache::kOpen, 512, 90));
  ASSERT_EQ(kOk, cache.Seek(0, 10));
  ASSERT_EQ(kOk, cache.MoveBlock(600, 700 - 10 - 300));
  EXPECT_EQ(10u, cache.GetPosition());
  ASSERT_EQ(kOk, cache.FlushWindow());
  std::vector<uint8_t> after = Stream();
  EXPECT_EQ(10, after[610]);
  EXPECT_EQ(399 % 256, after[999]);
  // Walking backwards reads every byte correctly.
  for (int32_t at = 990; at >= 0; at -= 7) {
    uint8_t b = 0;
    ASSERT_EQ(kOk, cache.Seek(0, at));
    ASSERT_EQ(kOk, cache.ReadUInt8(&b));
    ASSERT_EQ(after[at], b) << at;
  }
}

// A size change near the start of a long stream moves its tail through the stream's own
// insertion or deletion, once, instead of reading and rewriting the tail chunk by chunk; the
// stream ends up exactly as a byte-by-byte move would leave it.
TEST_F(DByteCacheTest, ASizeChangeNearTheStartMovesTheTailOnce) {
  constexpr uint32_t kSize = 1 << 20;
  struct Case {
    const char* what;
    uint32_t at;
    int32_t delta;  // through the window (insert or delete at the cursor) or ResizeAtCursor
    bool resize;
  };
  const Case cases[] = {
      {"insertion in the window", 16, 100, false},
      {"deletion in the window", 16, -100, false},
      {"gap opened past the window", 16, 600, true},
      {"bytes removed before the cursor", 700, -600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> before = MakeLongStream(kSize);
    CountingStream counting(stream_);
    DByteCache cache;
    ASSERT_EQ(kOk, cache.Init(&counting, &registry_, 1, 0, DByteCache::kOpen, 512, 90));
    ASSERT_EQ(kOk, cache.Seek(0, static_cast<int32_t>(c.at)));
    counting.bytes_written = 0;
    counting.writes = 0;
    std::vector<uint8_t> expected = before;
    std::vector<uint8_t> inserted(c.delta > 0 ? c.delta : 0, 0xEE);
    if (c.resize) {
      ASSERT_EQ(kOk, cache.ResizeAtCursor(c.delta));
      if (c.delta > 0) {
        // The gap keeps the bytes that were there until it is overwritten.
        ASSERT_EQ(kOk, cache.WriteBytes(inserted.data(), static_cast<uint32_t>(c.delta)));
        expected.insert(expected.begin() + c.at, inserted.begin(), inserted.end());
      } else {
        expected.erase(expected.begin() + c.at + c.delta, expected.begin() + c.at);
      }
    } else if (c.delta > 0) {
      ASSERT_EQ(kOk, cache.InsertBytes(static_cast<uint32_t>(c.delta), inserted.data()));
      expected.insert(expected.begin() + c.at, inserted.begin(), inserted.end());
    } else {
      ASSERT_EQ(kOk, cache.DeleteBytes(static_cast<uint32_t>(-c.delta)));
      expected.erase(expected.begin() + c.at, expected.begin() + c.at - c.delta);
    }
    ASSERT_EQ(kOk, cache.FlushWindow());
    // The edit writes the window (and the bytes put into a gap) and nothing of the tail.
    EXPECT_LE(counting.bytes_written, cache.GetBufferSize() + inserted.size());
    EXPECT_LE(counting.writes, 2u);
    EXPECT_LE(counting.insertions + counting.deletions, 1u);
    EXPECT_EQ(expected, Stream());
  }
}

// A region that grows at its end ahead of a long tail (a table loaded in front of the tables
// after it) moves the tail once per write-back: not once per chunk of the tail when bytes are
// written at its end, nor once per entry when a table is appended to entry by entry (seek to its
// end, open four bytes, write them), which keeps the growth in the window.
TEST_F(DByteCacheTest, AGrowingRegionMovesTheTailOncePerWriteBack) {
  constexpr uint32_t kTail = 1 << 20;
  struct Case {
    const char* what;
    uint32_t buffer_size;
    uint32_t pieces;
    uint32_t piece;
    bool entries;
  };
  const Case cases[] = {
      {"bytes written at the end", 512, 50, 100, false},
      {"entries appended one by one", DByteCache::kOpen, 3000, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder_.seen.clear();
    std::vector<uint8_t> tail = MakeLongStream(kTail);
    CountingStream counting(stream_);
    DByteCache cache;
    ASSERT_EQ(kOk, cache.Init(&counting, &registry_, 1, 0, 0, c.buffer_size, 90));
    const uint32_t growth = c.pieces * c.piece;
    std::vector<uint8_t> expected(growth);
    for (uint32_t i = 0; i < growth; ++i) expected[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    for (uint32_t at = 0; at < growth; at += c.piece) {
      if (c.entries) {
        ASSERT_EQ(kOk, cache.Seek(0, static_cast<int32_t>(at)));
        ASSERT_EQ(kOk, cache.ResizeAtCursor(static_cast<int32_t>(c.piece)));
      }
      ASSERT_EQ(kOk, cache.WriteBytes(&expected[at], c.piece));
    }
    ASSERT_EQ(kOk, cache.FlushWindow());
    EXPECT_EQ(growth, cache.GetLimit());
    // Each write-back moves the tail once (a resize past a full window twice) and writes only
    // the window.
    const uint32_t write_backs = growth / cache.GetBufferSize() + 1;
    EXPECT_LE(counting.insertions, 2 * write_backs);
    EXPECT_LE(counting.writes, write_backs);
    EXPECT_LE(counting.bytes_written, uint64_t{growth});
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(expected, Stream());
    // The other regions still hear of every byte of the growth.
    int32_t announced = 0;
    for (const Recorder::Seen& seen : recorder_.seen) {
      if (seen.kind == kShiftMessageKind) announced += seen.distance;
    }
    EXPECT_EQ(static_cast<int32_t>(growth), announced);
  }
}

}  // namespace
}  // namespace word
