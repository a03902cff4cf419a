// Compound files: what one write or one seek costs in read and write calls does not grow with
// the streams written before it or with the distance sought.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/Ole.h"
#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"
#include "common/tests/TestFiles.h"

namespace {

std::vector<uint8_t> Pattern(uint32_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 9));
  return bytes;
}

struct File {
  VFile file;
  OleStorage storage = nullptr;
  File() {
    EXPECT_EQ(file.OpenTemp(), kOk);
    EXPECT_EQ(OleCreateStorage(&file, &storage), kOk);
  }
  ~File() {
    if (storage != nullptr) {
      EXPECT_EQ(OleCloseStorage(storage), kOk);
    }
  }
  // The read and write calls that writing the stream took.
  uint64_t Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    VFile source;
    EXPECT_EQ(OleTempFileWith(&source, bytes.data(), static_cast<uint32_t>(bytes.size())), kOk);
    uint64_t before = testfiles::IoCalls();
    EXPECT_EQ(OleWriteStreamFromFile(storage, name.c_str(), &source), kOk) << name;
    return testfiles::IoCalls() - before;
  }
};

std::string Name(const char* prefix, int number) {
  char name[32];
  snprintf(name, sizeof name, "%s%04d", prefix, number);
  return name;
}

// Names of one length in ascending order: each new entry sorts after every one before it.
TEST(OleCost, AWriteAfterAThousandStreamsCostsWhatOneAfterTwentyDoes) {
  File f;
  int written = 0;
  auto fill = [&](int upto) {
    for (; written < upto; written++) f.Write(Name("S", written), Pattern(1000, written));
  };
  // Measured where no mini FAT or directory sector has to be added; the slack is for a FAT
  // sector boundary that an allocation may cross.
  fill(20);
  uint64_t early_small = f.Write(Name("T", 0), Pattern(1000, 1));
  uint64_t early_large = f.Write(Name("U", 0), Pattern(5000, 2));
  fill(1001);
  uint64_t late_small = f.Write(Name("T", 1), Pattern(1000, 1));
  uint64_t late_large = f.Write(Name("U", 1), Pattern(5000, 2));
  EXPECT_LE(late_small, early_small + 8) << early_small << " calls then " << late_small;
  EXPECT_LE(late_large, early_large + 8) << early_large << " calls then " << late_large;
}

// After a walk along the chain, a seek anywhere and a read cost one read.
TEST(OleCost, ASeekFarIntoAStreamCostsWhatANearOneDoes) {
  const uint32_t size = 8 << 20;  // 16384 sectors: 128 FAT sectors
  File f;
  f.Write("big", Pattern(size, 3));
  ASSERT_EQ(OleCloseStorage(f.storage), kOk);
  ASSERT_EQ(OleOpenStorage(&f.file, 0, &f.storage), kOk);
  OleStream stream = nullptr;
  ASSERT_EQ(OleOpenStream(f.storage, "big", &stream), kOk);
  std::vector<uint8_t> expected = Pattern(size, 3);
  uint8_t buffer[512];
  auto read_at = [&](uint32_t at) {
    uint64_t before = testfiles::IoCalls();
    EXPECT_EQ(OleSeekStream(stream, 0, static_cast<int32_t>(at)), kOk);
    uint32_t got = 0;
    EXPECT_EQ(OleReadStream(stream, 512, buffer, &got), kOk);
    EXPECT_EQ(got, 512u);
    EXPECT_EQ(memcmp(buffer, expected.data() + at, 512), 0) << at;
    return testfiles::IoCalls() - before;
  };
  read_at(size - 512);  // the first walk reads the FAT
  uint64_t counting = testfiles::IoCalls();
  counting = testfiles::IoCalls() - counting;  // what counting costs
  for (uint32_t at : {0u, size - 512, 1000u, size / 2 + 77, size - 600, 512u * 300}) {
    EXPECT_LE(read_at(at), counting + 2) << at;
  }
  EXPECT_EQ(OleCloseStream(stream), kOk);
}

}  // namespace
