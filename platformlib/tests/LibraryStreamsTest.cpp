// The memory stream and the window stream over a compound-file stream.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/Ole.h"
#include "common/OleErrors.h"
#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"
#include "platformlib/DOleStreamStream.h"
#include "platformlib/DPointerStream.h"

using platformlib::DOleStreamStream;
using platformlib::DPointerStream;

namespace {

// Exercises two read-only streams through their public calls: one over a caller's byte array, the
// other over a byte range of an open compound-file stream. The window tests share a fixture that
// builds a compound file and leaves an open handle in handle_, which they bind with SetSource. A
// window's position follows that of the handle, so moving the handle moves the window too. Both
// kinds are made with new and given up through Release.
TEST(PointerStreamTest, ReadsUpToTheEnd) {
  const char bytes[] = "0123456789";
  auto* stream = new DPointerStream(bytes, 10);
  char buffer[20] = {};
  uint32_t read = 99;
  ASSERT_EQ(stream->Seek(4, 0), 0u);
  // Six bytes are left after the seek to 4, so a request for 20 is cut to 6 and still succeeds.
  ASSERT_EQ(stream->Read(20, buffer, &read), 0u);
  EXPECT_EQ(read, 6u);
  EXPECT_EQ(std::memcmp(buffer, "456789", 6), 0);
  // Reading at the end is no error: the count, still 6 from the read before, must be overwritten
  // with 0.
  ASSERT_EQ(stream->Read(20, buffer, &read), 0u);
  EXPECT_EQ(read, 0u);
  uint32_t value = 0;
  EXPECT_EQ(stream->Tell(&value), 0u);
  EXPECT_EQ(value, 10u);
  EXPECT_EQ(stream->GetSize(&value), 0u);
  EXPECT_EQ(value, 10u);
  EXPECT_EQ(stream->Read(3, buffer, nullptr), 0u);  // the count is optional
  // Both calls return the new count. A new stream holds one reference, so the last Release ends
  // it.
  EXPECT_EQ(stream->AddRef(), 2u);
  EXPECT_EQ(stream->Release(), 1u);
  EXPECT_EQ(stream->Release(), 0u);
}

TEST(PointerStreamTest, SeeksWritesAndRefusals) {
  const char bytes[] = "0123456789";
  DPointerStream* stream = new DPointerStream(bytes, 10);
  struct Case {
    int32_t offset;
    uint32_t origin;
    QRESULT result;
    uint32_t position;
  } cases[] = {
      {3, 0, 0, 3},  {2, 1, 0, 5},   {-1, 1, 0, 4}, {4, 2, 0, 6},
      {10, 0, 0, 10}, {11, 0, generalErrInvalidParameter, 11},  // moved all the same
      {0, 3, generalErrInvalidParameter, 11},                  // unknown origin: not moved
  };
  // The rows depend on their order, as relative seeks go on from the row before: 3, then 3 + 2 =
  // 5, then 5 - 1 = 4. Origin 2 counts back from the end, so 4 gives 10 - 4 = 6.
  for (const Case& c : cases) {
    EXPECT_EQ(stream->Seek(c.offset, c.origin), c.result) << c.offset << "/" << c.origin;
    uint32_t position = 0;
    stream->Tell(&position);
    EXPECT_EQ(position, c.position) << c.offset << "/" << c.origin;
  }
  char buffer[4];
  uint32_t read = 7;
  // The position is still 11 of 10 here, so the bytes left must not be worked out as an unsigned
  // 10 - 11.
  EXPECT_EQ(stream->Read(4, buffer, &read), 0u);  // past the end: nothing
  EXPECT_EQ(read, 0u);
  uint32_t written = 0;
  EXPECT_EQ(stream->Write(1, "x", &written), generalErrNotImplemented);
  // Null arguments are checked before the refusal to write, so they give a different code.
  EXPECT_EQ(stream->Write(1, nullptr, &written), generalErrInvalidParameter);
  EXPECT_EQ(stream->Write(1, "x", nullptr), generalErrInvalidParameter);
  EXPECT_EQ(stream->SetSize(3), generalErrNotImplemented);
  stream->Release();
}

// A compound file with one 1000-byte stream "Data" of bytes i % 251.
class OleWindowTest : public ::testing::Test {
 protected:
  // A failed step ends the setup, but TearDown still runs; it closes only the handles that were
  // opened, which is why both start as null.
  void SetUp() override {
    // Bytes 512 apart differ with a period of 251, so data from a wrong block would show.
    for (uint32_t i = 0; i < 1000; ++i) bytes_.push_back(static_cast<uint8_t>(i % 251));
    ASSERT_EQ(OleTempFileWith(&content_, bytes_.data(), 1000), kOk);
    ASSERT_EQ(compound_.OpenTemp(), kOk);
    ASSERT_EQ(OleCreateStorage(&compound_, &storage_), kOk);
    ASSERT_EQ(OleWriteStreamFromFile(storage_, "Data", &content_), kOk);
    ASSERT_EQ(OleOpenStream(storage_, "Data", &handle_), kOk);
  }
  void TearDown() override {
    // The stream goes before the storage it was opened from. Windows only borrow this handle, and
    // the tests release them first.
    if (handle_ != nullptr) OleCloseStream(handle_);
    if (storage_ != nullptr) OleCloseStorage(storage_);
  }
  std::vector<uint8_t> bytes_;
  VFile content_;
  VFile compound_;
  OleStorage storage_ = nullptr;
  OleStream handle_ = nullptr;
};

TEST_F(OleWindowTest, WindowToTheStreamsEnd) {
  auto* window = new DOleStreamStream();
  // An end of -1 stands for the end of the stream, which makes the window 1000 - 100 = 900 bytes
  // long.
  ASSERT_EQ(window->SetSource(handle_, 100, -1), 0u);
  uint32_t value = 0;
  EXPECT_EQ(window->GetSize(&value), 0u);
  EXPECT_EQ(value, 900u);
  EXPECT_EQ(window->Tell(&value), 0u);
  EXPECT_EQ(value, 0u);
  uint8_t buffer[10];
  uint32_t read = 0;
  ASSERT_EQ(window->Read(10, buffer, &read), 0u);
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(std::memcmp(buffer, &bytes_[100], 10), 0);
  EXPECT_EQ(window->Tell(&value), 0u);
  EXPECT_EQ(value, 10u);
  EXPECT_EQ(window->Release(), 0u);
}

TEST_F(OleWindowTest, SeeksStayInsideTheWindow) {
  auto* window = new DOleStreamStream();
  // The end is exclusive: bytes 100 to 199, a window of 100 bytes.
  ASSERT_EQ(window->SetSource(handle_, 100, 200), 0u);
  struct Case {
    int32_t offset;
    uint32_t origin;
    QRESULT result;
    uint32_t position;  // in the window, afterwards
  } cases[] = {
      {50, 0, 0, 50},   {10, 1, 0, 60},   {-60, 1, 0, 0},
      {100, 0, oleErrSeekBounds, 0},  // the end is out of reach from the start
      {-1, 1, oleErrSeekBounds, 0},   {-1, 0, oleErrSeekBounds, 0},
      {0, 2, 0, 100},   {100, 2, 0, 0},   {101, 2, oleErrSeekBounds, 0},
      {-5, 2, oleErrSeekBounds, 0},     // beyond the end
      {7, 9, 0, 0},                     // another origin does nothing
  };
  // The rows run in order on one window, and a refused seek leaves the position alone, unlike in
  // DPointerStream. Origin 2 counts back from the end: 0 gives 100, 100 gives 0, and 101 would
  // fall before the start.
  for (const Case& c : cases) {
    EXPECT_EQ(window->Seek(c.offset, c.origin), c.result) << c.offset << "/" << c.origin;
    uint32_t position = 99;
    EXPECT_EQ(window->Tell(&position), 0u);
    EXPECT_EQ(position, c.position) << c.offset << "/" << c.origin;
  }
  // A handle moved outside the window by someone else is brought back to its edge.
  ASSERT_EQ(OleSeekStream(handle_, 0, 20), kOk);
  // Tell also moves the handle: from byte 20 it goes to 100, the window's position 0.
  uint32_t position = 99;
  EXPECT_EQ(window->Tell(&position), 0u);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(OleTellStream(handle_), 100u);
  ASSERT_EQ(OleSeekStream(handle_, 0, 500), kOk);
  // Byte 500 is past the window, so the handle is brought back to 200, reported as position 100.
  EXPECT_EQ(window->Tell(&position), 0u);
  EXPECT_EQ(position, 100u);
  EXPECT_EQ(window->Write(1, "x", nullptr), generalErrNotImplemented);
  EXPECT_EQ(window->SetSize(1), generalErrNotImplemented);
  window->Release();
}

TEST_F(OleWindowTest, EmptyOrReversedWindowsAreRefused) {
  auto* window = new DOleStreamStream();
  EXPECT_EQ(window->SetSource(handle_, 100, 100), oleErrSeekBounds);
  EXPECT_EQ(window->SetSource(handle_, 200, 100), oleErrSeekBounds);
  // With -1 taken as 1000, this window is empty too.
  EXPECT_EQ(window->SetSource(handle_, 1000, -1), oleErrSeekBounds);
  EXPECT_EQ(window->SetSource(handle_, -5, 10), oleErrSeekBounds);
  EXPECT_EQ(window->SetSource(nullptr, 0, 10), generalErrInvalidParameter);
  uint32_t size = 0;
  // A window that was never given a source answers with an error instead of using a null handle.
  auto* unbound = new DOleStreamStream();
  EXPECT_EQ(unbound->GetSize(&size), generalErrNULLPointer);
  uint8_t byte;
  uint32_t read = 0;
  EXPECT_EQ(unbound->Read(1, &byte, &read), generalErrNULLPointer);
  unbound->Release();
  window->Release();
}

}  // namespace
