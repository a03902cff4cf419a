/*
 * Drives a paged stream that keeps a few pages in memory over a port, with an in-memory store
 * behind the port that counts its reads and writes. Written bytes wait in a page until that page
 * is needed for another offset or the stream is flushed, so the tests watch the store's counters
 * and contents to tell when data moved. A test opens a stream, uses it, flushes where the stored
 * bytes matter, and closes it.
 */
#include <gtest/gtest.h>

#include <string>

#include "sheet/engine/paged_stream.h"
#include "sheet/engine/tests/host/test_host.h"

namespace sheet_test {
namespace {

using namespace sheet;

class PagedFixture : public ::testing::Test {
 protected:
  // A failed open is recorded but does not stop the test, so the caller runs on with whatever s
  // then holds.
  pstream* Open(uint32_t pages) {
    pstream* s = nullptr;
    EXPECT_EQ(pstream_open(&port_, &host_, pages, &s), kOk);
    return s;
  }
  uint32_t Write(pstream* s, const std::string& bytes, uint32_t offset) {
    code_t err = kOk;
    return pstream_write(s, bytes.data(), uint32_t(bytes.size()), offset, &err);
  }

  // Members are built in declaration order: host_ needs allocator_ and port_ needs store_, so each
  // source has to stand before what is made from it.
  TestAllocator allocator_;
  host_allocator host_ = MakeRawAllocator(&allocator_);
  MemoryStore store_;
  stream_port port_ = store_.Port();
};

TEST_F(PagedFixture, OnePageWritesBackOnlyWhatTheStreamHolds) {
  pstream* s = Open(1);
  EXPECT_EQ(Write(s, "0123456789", 0), 10u);
  EXPECT_EQ(store_.writes, 0u);
  // One page cannot hold both offsets, so this write pushes out the first one, as 10 bytes rather
  // than a whole page.
  EXPECT_EQ(Write(s, "abcdefghij", 40000), 10u);
  EXPECT_EQ(store_.writes, 1u);
  EXPECT_EQ(store_.written_bytes, 10u);
  EXPECT_EQ(store_.reads, 0u);
  ASSERT_EQ(pstream_flush(s), kOk);
  EXPECT_EQ(store_.bytes.size(), 40010u);
  EXPECT_EQ(store_.bytes.substr(40000), "abcdefghij");
  pstream_close(&s);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(allocator_.used, 0u);
}

TEST_F(PagedFixture, ReadingPastTheEndGivesTheShortCountAndEof) {
  store_.bytes = std::string(100000, 'x');
  pstream* s = Open(4);
  char buffer[16];
  code_t err = kOk;
  EXPECT_EQ(pstream_read(s, buffer, 16, 100000 - 3, &err), 3u);
  EXPECT_EQ(err, kErrEof);
  err = kOk;
  EXPECT_EQ(pstream_read(s, buffer, 16, 100000, &err), 0u);
  EXPECT_EQ(err, kErrEof);
  err = kOk;
  // Asking for zero bytes also returns 0, but is not an end of file.
  EXPECT_EQ(pstream_read(s, buffer, 0, 0, &err), 0u);
  EXPECT_EQ(err, kOk);
  pstream_close(&s);
}

TEST_F(PagedFixture, TruncatingToZeroStartsAfresh) {
  store_.bytes = std::string(70000, 'x');
  pstream* s = Open(2);
  char b;
  code_t err = kOk;
  pstream_read(s, &b, 1, 0, &err);
  const uint64_t reads = store_.reads;
  ASSERT_EQ(pstream_truncate(s, 0), kOk);
  EXPECT_EQ(Write(s, "new", 0), 3u);
  // After the cut the old 70000 bytes no longer count, so a partly written page needs no read from
  // the store.
  EXPECT_EQ(store_.reads, reads);
  ASSERT_EQ(pstream_flush(s), kOk);
  EXPECT_EQ(store_.bytes, "new");
  pstream_close(&s);
}

// Bytes never written (a hole written past, a tail cut off and grown again) read as zeros, with
// one page recycled between slots and the stored file holding old bytes there.
TEST_F(PagedFixture, HolesAndCutTailsReadAsZeros) {
  store_.bytes = std::string(70000, 'x');
  pstream* s = Open(1);
  char b;
  code_t err = kOk;
  pstream_read(s, &b, 1, 0, &err);
  ASSERT_EQ(pstream_truncate(s, 10), kOk);
  EXPECT_EQ(Write(s, "y", 40000), 1u);
  EXPECT_EQ(Write(s, "z", 69000), 1u);
  // The last byte is at 69000, so the length is 69001 and the flushed store must lose its old tail
  // of 999 bytes.
  std::string want = std::string(10, 'x') + std::string(40000 - 10, '\0') + "y" + std::string(69000 - 40001, '\0') + "z";
  std::string back(pstream_size(s), '?');
  ASSERT_EQ(pstream_read(s, back.data(), uint32_t(back.size()), 0, &err), want.size());
  EXPECT_TRUE(back == want);
  ASSERT_EQ(pstream_flush(s), kOk);
  EXPECT_TRUE(store_.bytes == want);
  pstream_close(&s);
}

TEST_F(PagedFixture, SixteenMegabytesAreTheLimit) {
  store_.bytes.assign(17u << 20, '\0');
  pstream* s = nullptr;
  EXPECT_EQ(pstream_open(&port_, &host_, 1, &s), kErrUnknown);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(allocator_.used, 0u);
  store_.bytes.clear();
  s = Open(1);
  code_t err = kOk;
  // A write that would pass 16 MB is refused without touching the table.
  EXPECT_EQ(pstream_write(s, "abcd", 4, kPagedStreamLimit - 2, &err), 0u);
  EXPECT_NE(err, kOk);
  err = kOk;
  // Ends exactly on the limit, which is allowed; the write above would have ended 2 bytes past it.
  EXPECT_EQ(pstream_write(s, "abcd", 4, kPagedStreamLimit - 4, &err), 4u);
  EXPECT_EQ(pstream_size(s), kPagedStreamLimit);
  char back[4];
  EXPECT_EQ(pstream_read(s, back, 4, kPagedStreamLimit - 4, &err), 4u);
  EXPECT_EQ(std::string(back, 4), "abcd");
  err = kOk;
  EXPECT_EQ(pstream_read(s, back, 4, kPagedStreamLimit, &err), 0u);
  EXPECT_EQ(err, kErrEof);
  pstream_close(&s);
}

TEST_F(PagedFixture, PageCountHalvesWhileTheBlockCannotBeHad) {
  // Room for one page only, so the 8 pages asked for have to come down to 1.
  allocator_.cap = sizeof(pstream) + 1 * sizeof(pstream_page) + 64;
  pstream* s = Open(8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->page_count, 1u);
  pstream_close(&s);
  allocator_.cap = sizeof(pstream) + 10;
  EXPECT_EQ(pstream_open(&port_, &host_, 8, &s), kErrMemory);
  EXPECT_EQ(allocator_.used, 0u);
}

TEST_F(PagedFixture, AFailedWriteBackKeepsThePageDirty) {
  pstream* s = Open(1);
  Write(s, "keep", 0);
  store_.fail_writes = 0x70;
  code_t err = kOk;
  // The only page is dirty and must go out first; its failure code comes back through err and
  // nothing of the new write is taken.
  EXPECT_EQ(pstream_write(s, "x", 1, 50000, &err), 0u);
  EXPECT_EQ(err, 0x70u);
  store_.fail_writes = 0;
  char back[4];
  EXPECT_EQ(pstream_read(s, back, 4, 0, &err), 4u);
  EXPECT_EQ(std::string(back, 4), "keep");
  ASSERT_EQ(pstream_flush(s), kOk);
  EXPECT_EQ(store_.bytes, "keep");
  pstream_close(&s);
}

TEST_F(PagedFixture, ManyPagesServeRandomWritesAndReads) {
  pstream* s = Open(3);
  std::string model(300000, '\0');
  uint32_t seed = 7;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1103515245 + 12345;
    uint32_t at = (seed >> 8) % 290000;
    // Offsets stay below 290000 and lengths run from 1 to 9000, so a write ends below 300000 and
    // replace never lengthens the model.
    std::string bytes(1 + seed % 9000, char('a' + i % 26));
    ASSERT_EQ(Write(s, bytes, at), bytes.size());
    model.replace(at, bytes.size(), bytes);
  }
  std::string back(pstream_size(s), '\0');
  code_t err = kOk;
  ASSERT_EQ(pstream_read(s, back.data(), uint32_t(back.size()), 0, &err), back.size());
  EXPECT_EQ(back, model.substr(0, back.size()));
  ASSERT_EQ(pstream_flush(s), kOk);
  EXPECT_EQ(store_.bytes, back);
  stream_port port = pstream_port(s);
  EXPECT_EQ(port.query(&port, kPortPaged), &port);
  EXPECT_EQ(port.query(&port, kPortExtent), nullptr);
  pstream_close(&s);
}

// The values fit pages of 32 KB: 100000 bytes span 4, a fifth of 10 MB is 2 MB or 64 pages, and
// the count never drops below 1 here.
TEST(PagedStreamPages, CountForAHintWithinAFifthOfTheFreeMemory) {
  EXPECT_EQ(pstream_pages_for(100000, 100u << 20), 4u);
  EXPECT_EQ(pstream_pages_for(100u << 20, 10u << 20), 64u);
  EXPECT_EQ(pstream_pages_for(10, 1000), 1u);
}

}  // namespace
}  // namespace sheet_test
