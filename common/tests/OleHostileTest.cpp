// Compound files built by hand with damaged structures: each is refused with an oleErr code or
// read to the end, never a crash or a hang.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/Ole.h"
#include "common/OleInternal.h"
#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"

namespace {

// Header, FAT in sector 0, directory in sector 1, data sectors after them.
struct Image {
  std::vector<uint8_t> bytes;

  explicit Image(uint32_t sectors = 4) : bytes((sectors + 1) * 512, 0) {
    const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    memcpy(bytes.data(), signature, 8);
    WriteLE16(0x3E, &bytes[24]);
    WriteLE16(3, &bytes[26]);
    WriteLE16(0xFFFE, &bytes[28]);
    WriteLE16(9, &bytes[30]);
    WriteLE16(6, &bytes[32]);
    Put(44, 1);
    Put(48, 1);
    Put(56, 4096);
    Put(60, kOleEndOfChain);
    Put(68, kOleEndOfChain);
    for (uint32_t i = 0; i < 109; i++) Put(76 + i * 4, i == 0 ? 0 : kOleFreeSector);
    for (uint32_t s = 0; s < 128; s++) Fat(s, kOleFreeSector);
    Fat(0, kOleFatSector);
    Fat(1, kOleEndOfChain);
    for (uint32_t i = 0; i < 4; i++) Entry(i, "", 0, kOleNoEntry, kOleNoEntry, kOleNoEntry, 0, 0);
    Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, kOleNoEntry, kOleEndOfChain, 0);
  }
  void Put(size_t offset, uint32_t value) {
    if (offset + 4 > bytes.size()) bytes.resize(offset + 4);
    WriteLE32(value, &bytes[offset]);
  }
  void Fat(uint32_t sector, uint32_t next) { Put(512 + sector * 4, next); }
  // Entry i of the directory sector 1.
  void Entry(uint32_t i, const char* name, uint8_t type, uint32_t left, uint32_t right,
             uint32_t child, uint32_t start, uint32_t size) {
    size_t at = 1024 + i * 128;
    for (uint32_t c = 0; c < 32; c++) {
      bytes[at + c * 2] = c < strlen(name) ? static_cast<uint8_t>(name[c]) : 0;
      bytes[at + c * 2 + 1] = 0;
    }
    WriteLE16((strlen(name) + 1) * 2, &bytes[at + 64]);
    bytes[at + 66] = type;
    Put(at + 68, left);
    Put(at + 72, right);
    Put(at + 76, child);
    Put(at + 116, start);
    Put(at + 120, size);
  }
  // A stream in sectors 2 and 3, linked as given.
  void StreamIn23(uint32_t size) { StreamFrom2(2, size); }
  // A stream in sectors 2 .. 2 + count - 1, chained in order.
  void StreamFrom2(uint32_t count, uint32_t size) {
    Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 1, kOleEndOfChain, 0);
    Entry(1, "data", kOleTypeStream, kOleNoEntry, kOleNoEntry, kOleNoEntry, 2, size);
    for (uint32_t s = 2; s < 2 + count; s++) Fat(s, s + 1 < 2 + count ? s + 1 : kOleEndOfChain);
    if (bytes.size() < (count + 3) * 512) bytes.resize((count + 3) * 512);
  }
};

struct Outcome {
  QRESULT open;
  QRESULT walk;
  uint32_t streams = 0;  // streams listed by the walk
};

Outcome OpenAndReadAll(const std::vector<uint8_t>& bytes, std::vector<OleStreamDigest>* digests = nullptr) {
  VFile file;
  EXPECT_EQ(OleTempFileWith(&file, bytes.data(), static_cast<uint32_t>(bytes.size())), kOk);
  EXPECT_EQ(file.Close(), kOk);
  OleStorage storage = nullptr;
  Outcome outcome{OleOpenStorage(&file, 0, &storage), kOk};
  if (outcome.open != kOk) return outcome;
  std::vector<OleStreamDigest> local;
  std::set<uint32_t> seen;
  outcome.walk = OleDigestStreams(storage, "", digests ? digests : &local, &seen);
  EXPECT_EQ(OleCloseStorage(storage), kOk);
  return outcome;
}

// Runs the open and the walk of every stream in a child process, so that a loop the reader does
// not see fails the case instead of hanging the suite.
Outcome OpenAndReadAllOrHang(const std::vector<uint8_t>& bytes, uint32_t mode, bool* hung) {
  *hung = false;
  int pipes[2];
  if (pipe(pipes) != 0) return {kOk, kOk};
  pid_t child = fork();
  if (child == 0) {
    close(pipes[0]);
    VFile file;
    Outcome outcome{OleTempFileWith(&file, bytes.data(), static_cast<uint32_t>(bytes.size())), kOk};
    if (outcome.open == kOk) outcome.open = file.Close();
    OleStorage storage = nullptr;
    if (outcome.open == kOk) outcome.open = OleOpenStorage(&file, mode, &storage);
    if (outcome.open == kOk) {
      std::vector<OleStreamDigest> digests;
      std::set<uint32_t> seen;
      outcome.walk = OleDigestStreams(storage, "", &digests, &seen);
      outcome.streams = static_cast<uint32_t>(digests.size());
      OleCloseStorage(storage);
    }
    ssize_t written = write(pipes[1], &outcome, sizeof outcome);
    _exit(written == sizeof outcome ? 0 : 1);
  }
  close(pipes[1]);
  Outcome outcome{kOk, kOk};
  pollfd ready{pipes[0], POLLIN, 0};
  // Far more than any of these small files needs, even under a loaded sanitizer build.
  if (poll(&ready, 1, 30000) == 1 && read(pipes[0], &outcome, sizeof outcome) == sizeof outcome) {
    waitpid(child, nullptr, 0);
  } else {
    *hung = true;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  close(pipes[0]);
  return outcome;
}

struct HostileCase {
  const char* name;
  std::function<void(Image&)> damage;
  QRESULT open;
  QRESULT walk;
  int streams = -1;  // streams read when the walk succeeds; -1 not checked
};

TEST(OleHostile, DamagedStructuresGiveOleCodes) {
  const HostileCase cases[] = {
      {"directory chain loops", [](Image& i) { i.Fat(1, 1); }, oleErrCorruptFile, 0},
      {"directory chain runs into a free sector", [](Image& i) { i.Fat(1, 2); }, oleErrCorruptFile, 0},
      {"directory starts beyond the FAT", [](Image& i) { i.Put(48, 500); }, oleErrCorruptFile, 0},
      {"directory sector past the end of the file",
       [](Image& i) { i.Put(48, 100); i.Fat(100, kOleEndOfChain); }, oleErrCorruptFile, 0},
      {"FAT sector number past any file", [](Image& i) { i.Put(76, 0x7FFFFFF0); }, oleErrCorruptFile, 0},
      {"FAT sector missing from the master table", [](Image& i) { i.Put(76, kOleFreeSector); },
       oleErrCorruptFile, 0},
      {"extension count beyond the file", [](Image& i) { i.Put(72, 0x7FFFFFFF); }, oleErrCorruptFile, 0},
      {"extension chain loops",
       [](Image& i) { i.Put(68, 2); i.Put(72, 1); i.Fat(2, kOleExtensionSector);
                      for (int w = 0; w < 127; w++) i.Put(3 * 512 + w * 4, kOleFreeSector);
                      i.Put(3 * 512 + 127 * 4, 2); }, oleErrCorruptFile, 0},
      {"root is its own child",
       [](Image& i) { i.Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 0, kOleEndOfChain, 0); },
       kOk, kOk, 0},
      // Loops in a sibling tree are cut at the first entry met again, so the rest stays readable.
      {"sibling tree loops",
       [](Image& i) { i.Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 1, kOleEndOfChain, 0);
                      i.Entry(1, "a", kOleTypeStream, 2, kOleNoEntry, kOleNoEntry, kOleEndOfChain, 0);
                      i.Entry(2, "b", kOleTypeStream, kOleNoEntry, 1, kOleNoEntry, kOleEndOfChain, 0); },
       kOk, kOk, 2},
      {"storage that contains itself",
       [](Image& i) { i.Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 1, kOleEndOfChain, 0);
                      i.Entry(1, "sub", kOleTypeStorage, kOleNoEntry, kOleNoEntry, 1, kOleEndOfChain, 0); },
       kOk, kOk, 0},
      {"child index past the directory",
       [](Image& i) { i.Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 50, kOleEndOfChain, 0); },
       kOk, kOk, 0},
      {"stream chain loops", [](Image& i) { i.StreamIn23(100000); i.Fat(3, 2); }, kOk, oleErrCorruptFile},
      {"stream chain runs into a free sector", [](Image& i) { i.StreamIn23(8000); i.Fat(3, kOleFreeSector); },
       kOk, oleErrCorruptFile},
      // A sector past the end of the file is the end of the stream (zeros follow).
      {"stream chain runs past the end of the file", [](Image& i) { i.StreamIn23(8000); i.Fat(3, 5000); }, kOk,
       kOk, 1},
      {"stream starts on a FAT sector number", [](Image& i) { i.StreamIn23(8000); i.Put(1024 + 128 + 116, kOleFatSector); },
       kOk, oleErrCorruptFile},
      {"mini chain loops",
       [](Image& i) { i.Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 1, 3, 512);
                      i.Entry(1, "m", kOleTypeStream, kOleNoEntry, kOleNoEntry, kOleNoEntry, 0, 4000);
                      i.Put(60, 2); i.Put(64, 1); i.Fat(2, kOleEndOfChain); i.Fat(3, kOleEndOfChain);
                      for (int w = 0; w < 128; w++) i.Put(3 * 512 + w * 4, kOleFreeSector);
                      i.Put(3 * 512, 1); i.Put(3 * 512 + 4, 0); }, kOk, kOk},
      {"mini sector number far past the mini stream", [](Image& i) {
         i.Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 1, 3, 512);
         i.Entry(1, "m", kOleTypeStream, kOleNoEntry, kOleNoEntry, kOleNoEntry, 0xF0000000, 100);
         i.Put(60, 2); i.Put(64, 1); i.Fat(2, kOleEndOfChain); i.Fat(3, 3);
         for (int w = 0; w < 128; w++) i.Put(3 * 512 + w * 4, kOleFreeSector); }, kOk, kOk, 1},
      {"mini sector number far out in a huge mini stream", [](Image& i) {
         i.Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 1, 3, 0xFFFFFF00);
         i.Entry(1, "m", kOleTypeStream, kOleNoEntry, kOleNoEntry, kOleNoEntry, 0x3000000, 100);
         i.Put(60, 2); i.Put(64, 0xFFFFFFFF); i.Fat(2, 2); i.Fat(3, kOleEndOfChain); }, kOk,
       oleErrCorruptFile},
      {"mini FAT missing", [](Image& i) {
         i.Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 1, 3, 512);
         i.Entry(1, "m", kOleTypeStream, kOleNoEntry, kOleNoEntry, kOleNoEntry, 0, 100);
         i.Fat(3, kOleEndOfChain); }, kOk, oleErrCorruptFile},
  };
  for (const HostileCase& c : cases) {
    Image image;
    c.damage(image);
    bool hung = false;
    Outcome outcome = OpenAndReadAllOrHang(image.bytes, 0, &hung);
    EXPECT_FALSE(hung) << c.name << ": the open or the walk did not end";
    if (hung) continue;
    EXPECT_EQ(outcome.open, c.open) << c.name;
    if (c.open == kOk) {
      EXPECT_EQ(outcome.walk, c.walk) << c.name;
    }
    if (c.streams >= 0) {
      EXPECT_EQ(outcome.streams, static_cast<uint32_t>(c.streams)) << c.name;
    }
  }
}

// A read after a seek walks the chain from the stream's start to the position: a chain that ends
// before the position is a short chain (oleErrUnexpectedEOF), a sector that starts at or past the
// file's end ends the stream there (zeros, as a read from the start gives), and a link into a
// special sector is a damaged chain.  Sector s holds the byte s throughout; the file holds the
// header and sectors 0-9; the stream's 4096 bytes want eight sectors.
struct SeekCase {
  const char* name;
  std::vector<uint32_t> chain;  // sectors in order; the last links to `end`
  uint32_t end;
  uint32_t seek;
  QRESULT result;
  uint32_t got;
  uint8_t byte;  // of every byte delivered (0: all zeros)
};

TEST(OleHostile, ReadsAfterASeekFollowTheChainsEnd) {
  const SeekCase cases[] = {
      {"whole chain, into its sixth sector", {2, 3, 4, 5, 6, 7, 8, 9}, kOleEndOfChain, 5 * 512 + 7, kOk, 100, 7},
      {"chain cut short, past its end", {2, 3, 4}, kOleEndOfChain, 5 * 512, oleErrUnexpectedEOF, 0, 0},
      {"chain cut short, two sectors past its end", {2, 3, 4}, kOleEndOfChain, 6 * 512 + 9,
       oleErrUnexpectedEOF, 0, 0},
      // The walk's last step reaches the end of the chain: nothing to read there.
      {"chain cut short, at its end", {2, 3, 4}, kOleEndOfChain, 3 * 512, kOk, 0, 0},
      {"chain into a free sector, past it", {2, 3, 4}, kOleFreeSector, 5 * 512, oleErrCorruptFile, 0, 0},
      // Sector 10 starts where the file ends: the stream ends there, although the FAT links
      // it on to sectors the file holds.
      {"cut at a sector boundary, past the cut", {2, 3, 4, 10, 5, 6, 7, 8}, kOleEndOfChain, 4 * 512, kOk, 0, 0},
      {"cut at a sector boundary, two past the cut", {2, 3, 4, 10, 5, 6, 7, 8}, kOleEndOfChain, 5 * 512 + 3,
       kOk, 0, 0},
      {"cut at a sector boundary, before the cut", {2, 3, 4, 10, 5, 6, 7, 8}, kOleEndOfChain, 2 * 512 + 500,
       kOk, 12, 4},
      // A sector beyond the file's end and beyond the FAT too.
      {"runs past the end of the file", {2, 3, 200}, kOleEndOfChain, 4 * 512, kOk, 0, 0},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(10);
    image.Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 1, kOleEndOfChain, 0);
    image.Entry(1, "data", kOleTypeStream, kOleNoEntry, kOleNoEntry, kOleNoEntry, c.chain[0], 4096);
    for (size_t i = 0; i < c.chain.size(); i++) {
      if (c.chain[i] < 128) image.Fat(c.chain[i], i + 1 < c.chain.size() ? c.chain[i + 1] : c.end);
    }
    for (uint32_t sector = 2; sector < 10; sector++) memset(&image.bytes[(sector + 1) * 512], sector, 512);
    ASSERT_EQ(image.bytes.size(), 11u * 512);
    VFile file;
    ASSERT_EQ(OleTempFileWith(&file, image.bytes.data(), static_cast<uint32_t>(image.bytes.size())), kOk);
    OleStorage storage = nullptr;
    ASSERT_EQ(OleOpenStorage(&file, 2, &storage), kOk);
    OleStream stream = nullptr;
    ASSERT_EQ(OleOpenStream(storage, "data", &stream), kOk);
    ASSERT_EQ(OleSeekStream(stream, 0, static_cast<int32_t>(c.seek)), kOk);
    const uint32_t want = 100;
    std::vector<uint8_t> buffer(want, 0xEE);
    uint32_t got = 0xFFFF;
    EXPECT_EQ(OleReadStream(stream, want, buffer.data(), &got), c.result);
    EXPECT_EQ(got, c.got);
    if (c.result == kOk) {
      std::vector<uint8_t> expected(want, 0);
      memset(expected.data(), c.byte, c.got);
      EXPECT_EQ(buffer, expected);
    }
    EXPECT_EQ(OleCloseStream(stream), kOk);
    EXPECT_EQ(OleCloseStorage(storage), kOk);
  }
}

// The directory's chain is walked at the open: a loop in it, of one sector or of several, is a
// corrupt file, read-only and read/write alike.
TEST(OleHostile, ALoopingDirectoryChainIsRefused) {
  const HostileCase cases[] = {
      {"the directory's sector links to itself", [](Image& i) { i.Fat(1, 1); }, oleErrCorruptFile, 0},
      {"two directory sectors link to each other", [](Image& i) { i.Fat(1, 2); i.Fat(2, 1); },
       oleErrCorruptFile, 0},
      {"the third sector links back to the first",
       [](Image& i) { i.Fat(1, 2); i.Fat(2, 3); i.Fat(3, 1); }, oleErrCorruptFile, 0},
      {"the chain loops back to its second sector",
       [](Image& i) { i.Fat(1, 2); i.Fat(2, 3); i.Fat(3, 2); }, oleErrCorruptFile, 0},
      {"the chain loops through a sector past the file's end",
       [](Image& i) { i.Fat(1, 100); i.Fat(100, 1); }, oleErrCorruptFile, 0},
      {"the chain runs into the FAT", [](Image& i) { i.Fat(1, 0); }, oleErrCorruptFile, 0},
      {"the chain ends after three sectors", [](Image& i) { i.Fat(1, 2); i.Fat(2, 3); i.Fat(3, kOleEndOfChain); },
       kOk, kOk},
  };
  for (uint32_t mode : {0u, 1u}) {
    for (const HostileCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == 0 ? ", read-only" : ", read/write"));
      Image image(4);
      c.damage(image);
      bool hung = false;
      Outcome outcome = OpenAndReadAllOrHang(image.bytes, mode, &hung);
      ASSERT_FALSE(hung) << "the open did not end";
      EXPECT_EQ(outcome.open, c.open);
      EXPECT_EQ(outcome.walk, c.walk);
    }
  }
}

TEST(OleHostile, TruncatedOrForeignHeadersAreRefused) {
  Image image;
  for (size_t length : {size_t{0}, size_t{7}, size_t{8}, size_t{100}, size_t{511}, size_t{1000}}) {
    std::vector<uint8_t> cut(image.bytes.begin(), image.bytes.begin() + length);
    EXPECT_EQ(OpenAndReadAll(cut).open, oleErrCorruptFile) << length;
  }
  image.bytes[7] = 0;
  EXPECT_EQ(OpenAndReadAll(image.bytes).open, oleErrCorruptFile);
}

TEST(OleHostile, StreamPastTheEndOfATruncatedFileReadsAsZeros) {
  Image image;
  image.StreamFrom2(8, 4096);
  for (uint32_t b = 0; b < 512; b++) image.bytes[3 * 512 + b] = 0x5A;  // sector 2
  image.bytes.resize(3 * 512 + 100);  // sector 2 cut short, sectors 3-9 missing
  VFile file;
  ASSERT_EQ(OleTempFileWith(&file, image.bytes.data(), static_cast<uint32_t>(image.bytes.size())), kOk);
  OleStorage storage = nullptr;
  ASSERT_EQ(OleOpenStorage(&file, 2, &storage), kOk);
  OleStream stream = nullptr;
  ASSERT_EQ(OleOpenStream(storage, "data", &stream), kOk);
  std::vector<uint8_t> buffer(4096, 0xEE);
  uint32_t got = 0;
  EXPECT_EQ(OleReadStream(stream, 4096, buffer.data(), &got), kOk);
  EXPECT_EQ(got, 100u);
  std::vector<uint8_t> expected(4096, 0);
  memset(expected.data(), 0x5A, 100);
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(OleCloseStream(stream), kOk);
  EXPECT_EQ(OleCloseStorage(storage), kOk);
}

TEST(OleHostile, SectorShiftAndCutoffOfTheHeaderAreNotBelieved) {
  Image image;
  WriteLE16(12, &image.bytes[30]);
  image.Put(56, 0x13000000);  // would make every stream a mini stream
  image.StreamFrom2(9, 4600);
  for (uint32_t b = 0; b < 4600; b++) image.bytes[3 * 512 + b] = static_cast<uint8_t>(b * 7);
  std::vector<OleStreamDigest> digests;
  Outcome outcome = OpenAndReadAll(image.bytes, &digests);
  ASSERT_EQ(outcome.open, kOk);
  EXPECT_EQ(outcome.walk, kOk);
  std::vector<uint8_t> expected(4600);
  for (uint32_t b = 0; b < 4600; b++) expected[b] = static_cast<uint8_t>(b * 7);
  Sha256 hash;
  hash.Update(expected.data(), expected.size());
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_EQ(digests[0].sha256, hash.HexDigest());
}

TEST(OleHostile, UncountedExtensionSectorsAreLoaded) {
  Image image;
  image.Put(68, 2);  // an extension sector the header does not count
  image.Fat(2, kOleExtensionSector);
  for (int w = 0; w < 127; w++) image.Put(3 * 512 + w * 4, kOleFreeSector);
  image.Put(3 * 512 + 127 * 4, kOleEndOfChain);
  VFile file;
  ASSERT_EQ(OleTempFileWith(&file, image.bytes.data(), static_cast<uint32_t>(image.bytes.size())), kOk);
  OleStorage storage = nullptr;
  ASSERT_EQ(OleOpenStorage(&file, 2, &storage), kOk);
  OleState* state = OleStateOf(OleStorageOf(storage)->state);
  EXPECT_EQ(state->extCount, 1u);
  EXPECT_EQ(OleFatTableLength(state), 109u + 127u);
  EXPECT_EQ(OleCloseStorage(storage), kOk);
}

TEST(OleHostile, DeletingAStreamWithALoopingChainEnds) {
  Image image;
  image.StreamIn23(100000);
  image.Fat(3, 2);
  VFile file;
  ASSERT_EQ(OleTempFileWith(&file, image.bytes.data(), static_cast<uint32_t>(image.bytes.size())), kOk);
  ASSERT_EQ(file.Close(), kOk);
  OleStorage storage = nullptr;
  ASSERT_EQ(OleOpenStorage(&file, 1, &storage), kOk);
  EXPECT_EQ(OleDeleteStream(storage, "data"), kOk);
  OleDirEntry entry;
  EXPECT_EQ(OleFindEntry(storage, "data", &entry), oleErrNotFound);
  EXPECT_EQ(OleCloseStorage(storage), kOk);
}

TEST(OleHostile, AnUnmarkedFatSectorIsNotHandedOut) {
  Image image;
  image.Fat(0, kOleFreeSector);  // the FAT's own entry left free by a careless writer
  VFile file;
  ASSERT_EQ(OleTempFileWith(&file, image.bytes.data(), static_cast<uint32_t>(image.bytes.size())), kOk);
  ASSERT_EQ(file.Close(), kOk);
  OleStorage storage = nullptr;
  ASSERT_EQ(OleOpenStorage(&file, 1, &storage), kOk);
  std::vector<uint8_t> bytes(5000);
  for (size_t b = 0; b < bytes.size(); b++) bytes[b] = static_cast<uint8_t>(b * 13);
  VFile source;
  ASSERT_EQ(OleTempFileWith(&source, bytes.data(), 5000), kOk);
  ASSERT_EQ(OleWriteStreamFromFile(storage, "s", &source), kOk);
  OleDirEntry entry;
  ASSERT_EQ(OleFindEntry(storage, "s", &entry), kOk);
  EXPECT_EQ(entry.start, 2u);
  ASSERT_EQ(OleCloseStorage(storage), kOk);
  ASSERT_EQ(OleOpenStorage(&file, 0, &storage), kOk);
  OleStream stream = nullptr;
  ASSERT_EQ(OleOpenStream(storage, "s", &stream), kOk);
  std::vector<uint8_t> back(5000);
  ASSERT_EQ(OleReadStream(stream, 5000, back.data(), nullptr), kOk);
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(OleCloseStream(stream), kOk);
  EXPECT_EQ(OleCloseStorage(storage), kOk);
}

TEST(OleHostile, WritingIntoALoopingMiniFatEnds) {
  Image image;
  image.Put(60, 2);
  image.Put(64, 0xFFFFFFFF);
  image.Fat(2, 2);
  for (int w = 0; w < 128; w++) image.Put(3 * 512 + w * 4, 0);  // no free mini sector
  VFile file;
  ASSERT_EQ(OleTempFileWith(&file, image.bytes.data(), static_cast<uint32_t>(image.bytes.size())), kOk);
  ASSERT_EQ(file.Close(), kOk);
  OleStorage storage = nullptr;
  ASSERT_EQ(OleOpenStorage(&file, 1, &storage), kOk);
  VFile source;
  const char text[] = "hello";
  ASSERT_EQ(OleTempFileWith(&source, text, 5), kOk);
  EXPECT_EQ(OleWriteStreamFromFile(storage, "b", &source), oleErrCorruptFile);
  EXPECT_EQ(OleCloseStorage(storage), kOk);
}

TEST(OleHostile, WritingIntoADamagedTreeIsRefused) {
  Image image;
  image.Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 1, kOleEndOfChain, 0);
  image.Entry(1, "a", kOleTypeStream, kOleNoEntry, 9, kOleNoEntry, kOleEndOfChain, 0);
  VFile file;
  ASSERT_EQ(OleTempFileWith(&file, image.bytes.data(), static_cast<uint32_t>(image.bytes.size())), kOk);
  ASSERT_EQ(file.Close(), kOk);
  OleStorage storage = nullptr;
  ASSERT_EQ(OleOpenStorage(&file, 1, &storage), kOk);
  VFile source;
  const char text[] = "hello";
  ASSERT_EQ(OleTempFileWith(&source, text, 5), kOk);
  // "b" sorts right of "a", down the damaged link.
  EXPECT_EQ(OleWriteStreamFromFile(storage, "b", &source), oleErrCorruptFile);
  // Deleting relinks the children that can be reached, which mends the tree.
  EXPECT_EQ(OleDeleteStream(storage, "a"), kOk);
  EXPECT_EQ(OleWriteStreamFromFile(storage, "b", &source), kOk);
  OleDirEntry entry;
  EXPECT_EQ(OleFindEntry(storage, "b", &entry), kOk);
  EXPECT_EQ(OleCloseStorage(storage), kOk);
}

// Rewriting a file made from an image: the image's own bytes in sectors, streams written and
// read back through a storage opened read/write, and reopened to see what reached the disk.
struct Rewrite {
  VFile file;
  OleStorage storage = nullptr;
  explicit Rewrite(const Image& image) {
    EXPECT_EQ(OleTempFileWith(&file, image.bytes.data(), static_cast<uint32_t>(image.bytes.size())), kOk);
    EXPECT_EQ(file.Close(), kOk);
    EXPECT_EQ(OleOpenStorage(&file, 1, &storage), kOk);
  }
  ~Rewrite() { Close(); }
  void Close() {
    if (storage != nullptr) {
      EXPECT_EQ(OleCloseStorage(storage), kOk);
    }
    storage = nullptr;
  }
  QRESULT Reopen() {
    Close();
    return OleOpenStorage(&file, 1, &storage);
  }
  QRESULT Write(const char* name, const std::vector<uint8_t>& bytes) {
    VFile source;
    QRESULT rc = OleTempFileWith(&source, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return rc == kOk ? OleWriteStreamFromFile(storage, name, &source) : rc;
  }
  std::vector<uint8_t> Read(const char* name) {
    OleStream stream = nullptr;
    std::vector<uint8_t> bytes;
    if (OleOpenStream(storage, name, &stream) != kOk) return bytes;
    bytes.resize(OleGetStreamSize(stream));
    uint32_t got = 0;
    EXPECT_EQ(OleReadStream(stream, static_cast<uint32_t>(bytes.size()), bytes.data(), &got), kOk);
    bytes.resize(got);
    OleCloseStream(stream);
    return bytes;
  }
};

std::vector<uint8_t> Bytes(uint32_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

// Writers that leave the mini stream empty may leave its start at a sector in use: a root of
// size 0 is an empty mini stream whatever its start says, so a small stream gets a new chain.
TEST(OleHostile, AnEmptyMiniStreamWithAStartTakesANewChain) {
  for (uint32_t start : {2u, 0u}) {
    Image image;
    image.StreamFrom2(10, 5000);  // sectors 2-11
    std::vector<uint8_t> large = Bytes(5000, 1);
    memcpy(&image.bytes[3 * 512], large.data(), large.size());
    image.Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 1, start, 0);
    Rewrite f(image);
    std::vector<uint8_t> small = Bytes(100, 2);
    ASSERT_EQ(f.Write("small", small), kOk) << start;
    ASSERT_EQ(f.Reopen(), kOk);
    EXPECT_EQ(f.Read("data"), large) << start;
    EXPECT_EQ(f.Read("small"), small) << start;
    OleDirEntry root;
    ASSERT_EQ(OleReadDirEntry(OleStateOf(OleStorageOf(f.storage)->state), 0, &root), kOk);
    EXPECT_GE(root.start, 12u) << start;
    EXPECT_EQ(root.size, 128u) << start;
  }
}

// A chain may run on past what its stream's size needs, into a sector that belongs to the
// structure (here the directory's): deleting frees only the sectors the size needs.
TEST(OleHostile, DeletingFreesOnlyWhatTheSizeNeeds) {
  Image image;
  image.StreamFrom2(10, 5000);  // needs sectors 2-11
  image.Fat(11, 1);             // and runs on into the directory
  Rewrite f(image);
  ASSERT_EQ(OleDeleteStream(f.storage, "data"), kOk);
  for (const char* name : {"a", "b"}) ASSERT_EQ(f.Write(name, Bytes(5000, 3)), kOk);
  ASSERT_EQ(f.Reopen(), kOk);
  EXPECT_EQ(f.Read("a"), Bytes(5000, 3));
  EXPECT_EQ(f.Read("b"), Bytes(5000, 3));
}

// The same for mini streams: "a" needs mini sectors 0-1, its chain runs on into "b"'s.
TEST(OleHostile, DeletingAMiniStreamFreesOnlyWhatTheSizeNeeds) {
  Image image(6);
  image.Put(60, 2);  // mini FAT in sector 2
  image.Put(64, 1);
  image.Fat(2, kOleEndOfChain);
  image.Fat(3, kOleEndOfChain);  // the mini stream in sector 3
  for (uint32_t m = 0; m < 128; m++) image.Put(3 * 512 + m * 4, kOleFreeSector);
  image.Put(3 * 512 + 0, 1);
  image.Put(3 * 512 + 4, 2);  // runs on into "b"
  image.Put(3 * 512 + 8, 3);
  image.Put(3 * 512 + 12, kOleEndOfChain);
  image.Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 1, 3, 256);
  image.Entry(1, "a", kOleTypeStream, kOleNoEntry, 2, kOleNoEntry, 0, 100);
  image.Entry(2, "b", kOleTypeStream, kOleNoEntry, kOleNoEntry, kOleNoEntry, 2, 100);
  std::vector<uint8_t> b = Bytes(100, 4);
  memcpy(&image.bytes[4 * 512 + 128], b.data(), b.size());
  Rewrite f(image);
  ASSERT_EQ(f.Read("b"), b);
  ASSERT_EQ(OleDeleteStream(f.storage, "a"), kOk);
  ASSERT_EQ(f.Write("c", Bytes(250, 5)), kOk);
  ASSERT_EQ(f.Reopen(), kOk);
  EXPECT_EQ(f.Read("b"), b);
  EXPECT_EQ(f.Read("c"), Bytes(250, 5));
}

// Relinking the siblings of a deleted stream leaves their names as they stand, characters
// beyond one byte included.
TEST(OleHostile, DeletingKeepsTheNamesOfTheOthers) {
  Image image;
  image.Entry(0, "Root Entry", kOleTypeRoot, kOleNoEntry, kOleNoEntry, 1, kOleEndOfChain, 0);
  image.Entry(1, "a", kOleTypeStream, kOleNoEntry, 2, kOleNoEntry, kOleEndOfChain, 0);
  image.Entry(2, "xy", kOleTypeStream, kOleNoEntry, kOleNoEntry, kOleNoEntry, kOleEndOfChain, 0);
  image.bytes[1024 + 2 * 128 + 1] = 0x30;  // U+3078 and U+3079
  image.bytes[1024 + 2 * 128 + 3] = 0x30;
  std::vector<uint8_t> name(image.bytes.begin() + 1024 + 2 * 128, image.bytes.begin() + 1024 + 2 * 128 + 66);
  Rewrite f(image);
  ASSERT_EQ(OleDeleteStream(f.storage, "a"), kOk);
  f.Close();
  VFile& file = f.file;
  ASSERT_EQ(file.Open(1), kOk);
  std::vector<uint8_t> after(66);
  ASSERT_EQ(file.Seek(0, 1024 + 2 * 128), kOk);
  ASSERT_EQ(file.Read(66, after.data(), nullptr), kOk);
  EXPECT_EQ(after, name);
  uint8_t root[4];
  ASSERT_EQ(file.Seek(0, 1024 + 76), kOk);
  ASSERT_EQ(file.Read(4, root, nullptr), kOk);
  EXPECT_EQ(ReadLE32(root), 2u);  // the survivor is the root's child now
  ASSERT_EQ(file.Close(), kOk);
}

}  // namespace
