// Export of a compound-file stream into a file: sizes around the buffer length, a target that
// already holds bytes, a missing name, and a stream whose sectors end before its size.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "common/Ole.h"
#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"

namespace {

// Checks the copy of one compound-file stream into an ordinary file against the bytes that went
// in. Storage builds a fresh compound file holding a stream named S; a test then copies S, or a
// name that is absent, through a 4096-byte buffer and examines the target's length, position or
// content. Contents reads the target by path, so the tests flush it first.
constexpr uint32_t kBuffer = 4096;

// The low byte of i * 7 repeats every 256 bytes, so the shifted term adds one for each 512-byte
// sector: byte 0 is 0, byte 512 is 0 + 1. A sector copied twice or out of order therefore shows
// up.
std::vector<uint8_t> Pattern(uint32_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  return bytes;
}

std::vector<uint8_t> Contents(const VFile& file) {
  std::ifstream in(OleLinuxPath(file.GetPath()), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Storage {
  VFile file;
  OleStorage storage = nullptr;
  explicit Storage(const std::vector<uint8_t>& stream) {
    EXPECT_EQ(file.OpenTemp(), kOk);
    EXPECT_EQ(OleCreateStorage(&file, &storage), kOk);
    VFile source;
    EXPECT_EQ(OleTempFileWith(&source, stream.data(), uint32_t(stream.size())), kOk);
    EXPECT_EQ(OleWriteStreamFromFile(storage, "S", &source), kOk);
  }
  // Runs before the members are destroyed, so file still exists while the storage is being closed.
  ~Storage() {
    if (storage != nullptr) OleCloseStorage(storage);
  }
};

TEST(OleCopyStreamToFile, CopiesEverySizeAroundTheBufferLength) {
  // 0: one pass of nothing; kBuffer: one pass; kBuffer + 1: a second pass of one byte.
  const uint32_t sizes[] = {0, 1, 63, 4095, kBuffer, kBuffer + 1, 3 * kBuffer + 17, 70000};
  for (uint32_t size : sizes) {
    Storage s(Pattern(size));
    VFile target;
    ASSERT_EQ(target.OpenTemp(), kOk);
    std::vector<uint8_t> buffer(kBuffer);
    ASSERT_EQ(OleCopyStreamToFile(s.storage, &target, "S", buffer.data(), kBuffer), kOk) << size;
    uint32_t position = 0, length = 0;
    ASSERT_EQ(target.GetPosition(&position), kOk);
    ASSERT_EQ(target.GetSize(&length), kOk);
    EXPECT_EQ(position, size);
    EXPECT_EQ(length, size);
    ASSERT_EQ(target.FlushBuffer(), kOk);
    EXPECT_EQ(Contents(target), Pattern(size)) << size;
  }
}

TEST(OleCopyStreamToFile, WritesAtTheTargetsPosition) {
  Storage s(Pattern(100));
  VFile target;
  ASSERT_EQ(OleTempFileWith(&target, "head", 4), kOk);
  // Origin 2 with offset 0 is the end of the file, so the copy lands after the four bytes of
  // "head" and the result is 4 + 100 bytes long.
  ASSERT_EQ(target.Seek(2, 0), kOk);
  std::vector<uint8_t> buffer(kBuffer);
  ASSERT_EQ(OleCopyStreamToFile(s.storage, &target, "S", buffer.data(), kBuffer), kOk);
  ASSERT_EQ(target.FlushBuffer(), kOk);
  std::vector<uint8_t> expected = {'h', 'e', 'a', 'd'};
  std::vector<uint8_t> body = Pattern(100);
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(Contents(target), expected);
}

TEST(OleCopyStreamToFile, MissingStreamWritesNothing) {
  Storage s(Pattern(10));
  VFile target;
  ASSERT_EQ(target.OpenTemp(), kOk);
  std::vector<uint8_t> buffer(kBuffer);
  EXPECT_EQ(OleCopyStreamToFile(s.storage, &target, "Absent", buffer.data(), kBuffer),
            oleErrNotFound);
  // Starts at 1 so that the 0 expected below has to come from GetSize.
  uint32_t length = 1;
  ASSERT_EQ(target.GetSize(&length), kOk);
  EXPECT_EQ(length, 0u);
}

TEST(OleCopyStreamToFile, StreamCutShortByTheFileIsCorruptNotZeros) {
  // A 64 KB stream in sectors; the file is then cut in the middle of the stream's data.
  Storage s(Pattern(65536));
  ASSERT_EQ(OleCloseStorage(s.storage), kOk);
  // Keeps the destructor from closing the same storage again if a later assertion leaves the test.
  s.storage = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(s.file.Open(2), kOk);
  ASSERT_EQ(s.file.GetSize(&size), kOk);
  ASSERT_EQ(s.file.SetSize(size - 40000), kOk);
  ASSERT_EQ(s.file.Close(), kOk);
  ASSERT_EQ(OleOpenStorage(&s.file, 0, &s.storage), kOk);
  VFile target;
  ASSERT_EQ(target.OpenTemp(), kOk);
  std::vector<uint8_t> buffer(kBuffer);
  EXPECT_EQ(OleCopyStreamToFile(s.storage, &target, "S", buffer.data(), kBuffer),
            oleErrCorruptFile);
  uint32_t length = 0;
  ASSERT_EQ(target.GetSize(&length), kOk);
  // Buffers copied before the data ran out may already be in the target, so only a full-length
  // result is ruled out.
  EXPECT_LT(length, 65536u);
}

}  // namespace
