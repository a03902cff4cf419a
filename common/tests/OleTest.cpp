// Compound files: creating, writing, reading back, deleting, and the on-disk layout the writer
// produces.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/Ole.h"
#include "common/OleInternal.h"
#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"

namespace {

// Writes streams into temporary compound files and checks them from two sides: by reading them
// back through the library, and by decoding the raw bytes of the file at sector offsets. NewFile
// owns the file and its storage; its Reopen closes first, so what is read afterwards comes from
// the disk and not from the writer's state. ReadFixture builds on it with three ready streams for
// the reading tests. Stream sizes cluster around 64, 512 and 4096, the mini sector, the sector and
// the size from which a stream leaves the mini stream. Expected content is recomputed from size
// and seed, never stored.
std::vector<uint8_t> Pattern(uint32_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint32_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// Opens the file a second time by its path, so it sees what has reached the file, not what a VFile
// may still hold in memory.
std::vector<uint8_t> FileBytes(const VFile& file) {
  std::ifstream in(OleLinuxPath(file.GetPath()), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) { return ReadLE32(&bytes[offset]); }
// The header fills the first 512 bytes, so sector n begins at (n + 1) * 512; slot 2 of sector 0 is
// at 512 + 8 = 520. A sector holds 128 slots. The mini FAT has the same form, so the tests read it
// with this too.
uint32_t FatEntry(const std::vector<uint8_t>& bytes, uint32_t fatSector, uint32_t slot) {
  return Word(bytes, (fatSector + 1) * 512 + slot * 4);
}
// Directory entries take 128 bytes, four to a sector: slot 1 of sector 1 is at 1024 + 128 = 1152.
size_t DirEntryOffset(uint32_t dirSector, uint32_t slot) { return (dirSector + 1) * 512 + slot * 128; }

// The bytes travel through a temporary file because the writer takes its data from a VFile;
// OleTempFileWith leaves that file at position 0, where the copy has to begin.
QRESULT WriteStream(OleStorage storage, const char* name, const std::vector<uint8_t>& bytes) {
  VFile source;
  QRESULT rc = OleTempFileWith(&source, bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (rc != kOk) return rc;
  return OleWriteStreamFromFile(storage, name, &source);
}

// Sizes the buffer from the directory's stream size and turns a shorter delivery into an error, so
// kOk means that the whole stream was read. The stream is closed after a failed read as well.
QRESULT ReadWhole(OleStorage storage, const char* name, std::vector<uint8_t>* bytes) {
  OleStream stream = nullptr;
  QRESULT rc = OleOpenStream(storage, name, &stream);
  if (rc != kOk) return rc;
  bytes->assign(OleGetStreamSize(stream), 0);
  uint32_t got = 0;
  rc = OleReadStream(stream, static_cast<uint32_t>(bytes->size()), bytes->data(), &got);
  if (rc == kOk && got != bytes->size()) rc = oleErrUnexpectedEOF;
  OleCloseStream(stream);
  return rc;
}

// A new compound file in a temporary file, closed again by the destructor.
struct NewFile {
  VFile file;
  OleStorage storage = nullptr;
  NewFile() {
    EXPECT_EQ(file.OpenTemp(), kOk);
    EXPECT_EQ(OleCreateStorage(&file, &storage), kOk);
  }
  // May be called repeatedly: the null storage marks the work as done, so a test can close early
  // and the destructor's call then does nothing.
  void Close() {
    if (storage != nullptr) {
      EXPECT_EQ(OleCloseStorage(storage), kOk);
    }
    storage = nullptr;
  }
  // Mode 0 opens for reading and 1 for writing. A failed ASSERT here leaves only this helper, not
  // the calling test, which goes on with a null storage.
  void Reopen(uint32_t mode) {
    Close();
    ASSERT_EQ(OleOpenStorage(&file, mode, &storage), kOk);
  }
  ~NewFile() { Close(); }
};

TEST(OleCreate, EmptyFileIsTheFixedImage) {
  NewFile f;
  f.Close();
  std::vector<uint8_t> bytes = FileBytes(f.file);
  // The header, the FAT in sector 0 and the directory in sector 1: 3 * 512.
  ASSERT_EQ(bytes.size(), 1536u);
  const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  EXPECT_EQ(memcmp(bytes.data(), signature, 8), 0);
  EXPECT_EQ(ReadLE16(&bytes[24]), 0x3E);
  EXPECT_EQ(ReadLE16(&bytes[26]), 3);
  EXPECT_EQ(ReadLE16(&bytes[28]), 0xFFFE);
  // Sector sizes are stored as powers of two: 1 << 9 is 512 here, and 1 << 6 is 64 for mini
  // sectors in the next field.
  EXPECT_EQ(ReadLE16(&bytes[30]), 9);
  EXPECT_EQ(ReadLE16(&bytes[32]), 6);
  EXPECT_EQ(Word(bytes, 44), 1u);
  EXPECT_EQ(Word(bytes, 48), 1u);
  EXPECT_EQ(Word(bytes, 56), 4096u);
  EXPECT_EQ(Word(bytes, 60), kOleEndOfChain);
  EXPECT_EQ(Word(bytes, 68), kOleEndOfChain);
  // The header's list of FAT sectors starts at offset 76. Its first slot names sector 0, and the
  // next one is free because there is only one FAT sector.
  EXPECT_EQ(Word(bytes, 76), 0u);
  EXPECT_EQ(Word(bytes, 80), kOleFreeSector);
  // The FAT describes its own sector as well: slot 0 marks the FAT, slot 1 is the one-sector chain
  // of the directory, and slot 2 is the first sector free for data.
  EXPECT_EQ(FatEntry(bytes, 0, 0), kOleFatSector);
  EXPECT_EQ(FatEntry(bytes, 0, 1), kOleEndOfChain);
  EXPECT_EQ(FatEntry(bytes, 0, 2), kOleFreeSector);
  size_t root = DirEntryOffset(1, 0);
  EXPECT_EQ(bytes[root], 'R');
  // The name length counts bytes of UTF-16 with the terminator: "Root Entry" is (10 + 1) * 2 = 22.
  EXPECT_EQ(ReadLE16(&bytes[root + 64]), 22);
  EXPECT_EQ(bytes[root + 66], kOleTypeRoot);
  EXPECT_EQ(Word(bytes, root + 76), kOleNoEntry);
  EXPECT_EQ(Word(bytes, root + 116), kOleEndOfChain);
  // Unused entries need kOleNoEntry in their links too, since a zero there would be the index of
  // the root.
  EXPECT_EQ(Word(bytes, DirEntryOffset(1, 1) + 68), kOleNoEntry);
  EXPECT_EQ(bytes[DirEntryOffset(1, 1) + 66], kOleTypeUnused);
}

TEST(OleWrite, StreamsOfManySizesReadBack) {
  // Each edge is hit from both sides: 63 to 65 for a mini sector, 4095 to 4097 for the cutoff.
  // 64512 is exactly 126 sectors, and 1 << 20 takes 2048 sectors, which need at least 16 FAT
  // sectors.
  const uint32_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 64512, 70000, 1 << 20};
  NewFile f;
  for (uint32_t size : sizes) {
    std::string name = "s" + std::to_string(size);
    // The size doubles as the seed, so streams mixed up with one another would differ in content
    // and not just in length.
    ASSERT_EQ(WriteStream(f.storage, name.c_str(), Pattern(size, size)), kOk) << size;
  }
  f.Reopen(0);
  for (uint32_t size : sizes) {
    std::string name = "s" + std::to_string(size);
    std::vector<uint8_t> back;
    ASSERT_EQ(ReadWhole(f.storage, name.c_str(), &back), kOk) << size;
    EXPECT_EQ(back, Pattern(size, size)) << size;
  }
}

TEST(OleWrite, SmallStreamGoesToTheMiniStream) {
  NewFile f;
  // The largest size below the cutoff: 4095 bytes round up to 64 mini sectors, which fill 4096
  // bytes or 8 sectors of the mini stream.
  ASSERT_EQ(WriteStream(f.storage, "small", Pattern(4095, 1)), kOk);
  f.Close();
  std::vector<uint8_t> bytes = FileBytes(f.file);
  EXPECT_EQ(Word(bytes, 60), 2u);  // mini FAT in sector 2
  EXPECT_EQ(Word(bytes, 64), 1u);
  size_t root = DirEntryOffset(1, 0);
  EXPECT_EQ(Word(bytes, root + 116), 3u);  // mini stream from sector 3
  // The root's size covers whole mini sectors, 64 * 64, while the stream's own entry below keeps
  // the exact 4095.
  EXPECT_EQ(Word(bytes, root + 120), 4096u);
  size_t entry = DirEntryOffset(1, 1);
  // This start counts mini sectors within the mini stream, not sectors of the file, because the
  // size is below the cutoff.
  EXPECT_EQ(Word(bytes, entry + 116), 0u);
  EXPECT_EQ(Word(bytes, entry + 120), 4095u);
  EXPECT_EQ(bytes[entry + 67], 1);
  EXPECT_EQ(ReadLE16(&bytes[entry + 64]), 12);
  for (uint32_t m = 0; m < 63; m++) EXPECT_EQ(FatEntry(bytes, 2, m), m + 1);  // mini FAT
  EXPECT_EQ(FatEntry(bytes, 2, 63), kOleEndOfChain);
  EXPECT_EQ(FatEntry(bytes, 2, 64), kOleFreeSector);
}

TEST(OleWrite, StreamAtTheCutoffTakesOneContiguousChain) {
  NewFile f;
  ASSERT_EQ(WriteStream(f.storage, "big", Pattern(4096, 2)), kOk);
  f.Close();
  std::vector<uint8_t> bytes = FileBytes(f.file);
  EXPECT_EQ(bytes.size(), 11u * 512);  // header and sectors 0-9
  EXPECT_EQ(Word(bytes, DirEntryOffset(1, 1) + 116), 2u);
  // 4096 bytes take 8 sectors, 2 to 9; slots 2 to 8 each point to the next sector and slot 9 ends
  // the chain.
  for (uint32_t s = 2; s < 9; s++) EXPECT_EQ(FatEntry(bytes, 0, s), s + 1);
  EXPECT_EQ(FatEntry(bytes, 0, 9), kOleEndOfChain);
  EXPECT_EQ(Word(bytes, 60), kOleEndOfChain);  // no mini FAT
}

// Every write leaves the file a whole number of sectors, also when the last thing written is a
// mini sector in a sector newly added to the mini stream at the file's end; other readers
// refuse a file that ends inside a sector.
TEST(OleWrite, FileEndsOnASectorBoundaryAfterEveryWrite) {
  struct Case {
    const char* what;
    std::vector<uint32_t> sizes;  // streams written one after another
    bool reopen;                  // closed and opened for writing between the streams
  };
  // Eight mini sectors fill a sector, so 512 bytes end flush and the 64 after them need a new one.
  // In the fourth case, 100 and 600 bytes take 2 + 10 mini sectors, so the mini stream's second
  // sector comes after the large stream. The last case uses 64 + 64 + 2 = 130 mini sectors, more
  // than the 128 slots of one mini FAT sector.
  const Case cases[] = {
      {"one mini sector", {1}, false},
      {"a mini stream sector filled", {512}, false},
      {"the mini stream grows by a sector", {512, 64}, false},
      {"the mini stream grows past a large stream", {100, 5000, 600}, false},
      {"grown after reopening", {300, 4096, 70}, true},
      {"many mini sectors", {4095, 4095, 65}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewFile f;
    for (size_t i = 0; i < c.sizes.size(); i++) {
      if (c.reopen && i != 0) f.Reopen(1);
      const std::string name = "s" + std::to_string(i);
      ASSERT_EQ(WriteStream(f.storage, name.c_str(), Pattern(c.sizes[i], i)), kOk);
      // The length is taken with the storage closed, so the storage has to be opened for writing
      // again before the next stream.
      f.Close();
      EXPECT_EQ(FileBytes(f.file).size() % 512, 0u) << "after stream " << i;
      f.Reopen(1);
    }
    f.Reopen(0);
    for (size_t i = 0; i < c.sizes.size(); i++) {
      std::vector<uint8_t> back;
      const std::string name = "s" + std::to_string(i);
      ASSERT_EQ(ReadWhole(f.storage, name.c_str(), &back), kOk);
      EXPECT_EQ(back, Pattern(c.sizes[i], i));
    }
  }
}

TEST(OleWrite, SameNameIsRefusedUntilDeletedInAnyCase) {
  NewFile f;
  ASSERT_EQ(WriteStream(f.storage, "WordDocument", Pattern(10, 1)), kOk);
  EXPECT_EQ(WriteStream(f.storage, "WordDocument", Pattern(20, 2)), oleErrStreamWithSameNameExists);
  EXPECT_EQ(OleDeleteStream(f.storage, "worddocument"), kOk);
  EXPECT_EQ(OleDeleteStream(f.storage, "worddocument"), oleErrNotFound);
  // Another length and seed than the first time, so the read below can tell the new stream from
  // leftovers of the deleted one.
  ASSERT_EQ(WriteStream(f.storage, "WordDocument", Pattern(20, 2)), kOk);
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadWhole(f.storage, "WordDocument", &back), kOk);
  EXPECT_EQ(back, Pattern(20, 2));
}

TEST(OleWrite, FourthStreamExtendsTheDirectory) {
  NewFile f;
  // The root and three streams fill the four entries of the first directory sector; "d" gets index
  // 4, the first entry of a second sector.
  for (const char* name : {"a", "b", "c", "d"}) ASSERT_EQ(WriteStream(f.storage, name, Pattern(5, 1)), kOk);
  OleDirEntry entry;
  ASSERT_EQ(OleFindEntry(f.storage, "d", &entry), kOk);
  EXPECT_EQ(entry.index, 4u);
  EXPECT_EQ(OleStateOf(OleStorageOf(f.storage)->state)->dirCount, 2u);
  f.Reopen(0);
  for (const char* name : {"a", "b", "c", "d"}) {
    std::vector<uint8_t> back;
    ASSERT_EQ(ReadWhole(f.storage, name, &back), kOk) << name;
    EXPECT_EQ(back, Pattern(5, 1));
  }
}

TEST(OleWrite, FatGrowsIntoTheRangeItDescribes) {
  NewFile f;
  // 64513 is 126 * 512 + 1. Sectors 2 to 127 take the first 126 sectors of data, and the last byte
  // needs a sector beyond the range of the first FAT sector.
  ASSERT_EQ(WriteStream(f.storage, "long", Pattern(64513, 3)), kOk);  // 127 sectors
  f.Close();
  std::vector<uint8_t> bytes = FileBytes(f.file);
  EXPECT_EQ(Word(bytes, 44), 2u);
  EXPECT_EQ(Word(bytes, 80), 128u);  // FAT sector 1 at sector 128
  // The new FAT sector covers sectors 128 to 255 and is itself the first of them, so its slot 0
  // describes itself and slot 1 is sector 129, the stream's last.
  EXPECT_EQ(FatEntry(bytes, 128, 0), kOleFatSector);
  EXPECT_EQ(FatEntry(bytes, 0, 127), 129u);  // the stream skips sector 128
  EXPECT_EQ(FatEntry(bytes, 128, 1), kOleEndOfChain);
  f.Reopen(0);
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadWhole(f.storage, "long", &back), kOk);
  EXPECT_EQ(back, Pattern(64513, 3));
}

TEST(OleWrite, MasterTableGetsExtensionSectors) {
  NewFile f;
  // More than 109 FAT sectors (109 * 128 sectors) need an extension sector.
  const uint32_t size = 110 * 128 * 512;
  ASSERT_EQ(WriteStream(f.storage, "huge", Pattern(size, 4)), kOk);
  f.Close();
  std::vector<uint8_t> bytes = FileBytes(f.file);
  uint32_t fatCount = Word(bytes, 44);
  EXPECT_GT(fatCount, 109u);
  EXPECT_EQ(Word(bytes, 72), 1u);
  uint32_t ext = Word(bytes, 68);
  EXPECT_EQ(ext % 128, 1u);  // right after a new FAT sector
  // The FAT sector just before the extension describes the range that begins with itself, so its
  // slot 1 is the extension's own entry.
  EXPECT_EQ(FatEntry(bytes, ext - 1, 1), kOleExtensionSector);
  // The last word of an extension sector links to the next extension; the 127 before it hold FAT
  // sector numbers. With a single extension the link stays kOleFreeSector.
  EXPECT_EQ(Word(bytes, (ext + 1) * 512 + 127 * 4), kOleFreeSector);
  // Counting from 0, FAT sector 109 is the first that the header has no slot for. It sits at the
  // start of the range it covers, 109 * 128 = 13952.
  EXPECT_EQ(Word(bytes, (ext + 1) * 512), 109u * 128);  // FAT sector 109
  f.Reopen(0);
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadWhole(f.storage, "huge", &back), kOk);
  EXPECT_TRUE(back == Pattern(size, 4));
}

TEST(OleDelete, OnlyStreamFreesItsSectorsForReuse) {
  NewFile f;
  ASSERT_EQ(WriteStream(f.storage, "x", Pattern(9000, 1)), kOk);
  OleDirEntry entry;
  ASSERT_EQ(OleFindEntry(f.storage, "x", &entry), kOk);
  uint32_t start = entry.start;
  ASSERT_EQ(OleDeleteStream(f.storage, "X"), kOk);
  OleDirEntry root;
  ASSERT_EQ(OleReadDirEntry(OleStateOf(OleStorageOf(f.storage)->state), 0, &root), kOk);
  // With its last stream gone the root must not keep pointing at the cleared entry.
  EXPECT_EQ(root.child, kOleNoEntry);
  ASSERT_EQ(WriteStream(f.storage, "y", Pattern(9000, 2)), kOk);
  ASSERT_EQ(OleFindEntry(f.storage, "y", &entry), kOk);
  // The 18 sectors freed by the first stream are handed out again from the same place.
  EXPECT_EQ(entry.start, start);
  EXPECT_EQ(entry.index, 1u);  // the cleared entry is reused
}

TEST(OleDelete, OthersStayAsTheyWere) {
  const uint32_t sizes[] = {0, 1, 63, 64, 4095, 4096, 4097, 100000};
  NewFile f;
  for (uint32_t size : sizes) {
    ASSERT_EQ(WriteStream(f.storage, ("n" + std::to_string(size)).c_str(), Pattern(size, size)), kOk);
  }
  // One victim from the mini stream, one with a sector chain and one without data, so each way of
  // freeing runs beside streams that must survive.
  for (const char* gone : {"n4095", "n100000", "n0"}) {
    ASSERT_EQ(OleDeleteStream(f.storage, gone), kOk);
    OleDirEntry entry;
    EXPECT_EQ(OleFindEntry(f.storage, gone, &entry), oleErrNotFound);
  }
  // Freed space is reused without disturbing the survivors.
  ASSERT_EQ(WriteStream(f.storage, "again", Pattern(50000, 9)), kOk);
  ASSERT_EQ(WriteStream(f.storage, "tiny", Pattern(700, 8)), kOk);
  f.Reopen(0);
  for (uint32_t size : sizes) {
    std::string name = "n" + std::to_string(size);
    std::vector<uint8_t> back;
    QRESULT rc = ReadWhole(f.storage, name.c_str(), &back);
    if (size == 4095 || size == 100000 || size == 0) {
      EXPECT_EQ(rc, oleErrNotFound) << name;
    } else {
      ASSERT_EQ(rc, kOk) << name;
      EXPECT_EQ(back, Pattern(size, size)) << name;
    }
  }
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadWhole(f.storage, "again", &back), kOk);
  EXPECT_EQ(back, Pattern(50000, 9));
  ASSERT_EQ(ReadWhole(f.storage, "tiny", &back), kOk);
  EXPECT_EQ(back, Pattern(700, 8));
}

TEST(OleDelete, ZeroByteStreamFreesNothing) {
  NewFile f;
  ASSERT_EQ(WriteStream(f.storage, "empty", {}), kOk);
  OleDirEntry entry;
  ASSERT_EQ(OleFindEntry(f.storage, "empty", &entry), kOk);
  // An empty stream owns no sector. Its start is the end mark, so a deletion that followed it as a
  // real sector number would free something else.
  EXPECT_EQ(entry.start, kOleEndOfChain);
  EXPECT_EQ(entry.size, 0u);
  std::vector<uint8_t> before = FileBytes(f.file);
  ASSERT_EQ(OleDeleteStream(f.storage, "empty"), kOk);
  std::vector<uint8_t> after = FileBytes(f.file);
  ASSERT_EQ(before.size(), after.size());
  // Cuts out entries 0 and 1, the root with its child link and the stream's own entry; everything
  // else, the FAT included, has to be byte for byte the same.
  before.erase(before.begin() + DirEntryOffset(1, 0), before.begin() + DirEntryOffset(1, 2));
  after.erase(after.begin() + DirEntryOffset(1, 0), after.begin() + DirEntryOffset(1, 2));
  EXPECT_EQ(before, after);  // only the directory changed
}

TEST(OleWrite, NamesOutsideTheLimitsAreRefused) {
  NewFile f;
  EXPECT_EQ(WriteStream(f.storage, "", Pattern(3, 1)), generalErrInvalidParameter);
  // The name field holds 32 UTF-16 units with the terminator, so 31 characters is the longest name
  // and 32 is one too many.
  EXPECT_EQ(WriteStream(f.storage, std::string(32, 'n').c_str(), Pattern(3, 1)),
            generalErrInvalidParameter);
  EXPECT_EQ(WriteStream(f.storage, std::string(31, 'n').c_str(), Pattern(3, 1)), kOk);
}

// A file with one stream of each kind, for the reading cases.
struct ReadFixture : ::testing::Test {
  NewFile f;
  // Runs anew for each test. "large" and "WordDocument" have sector chains and "small" lies in the
  // mini stream, so a loop over the names covers both ways of reading. The final Reopen leaves the
  // storage open for reading only.
  void SetUp() override {
    ASSERT_EQ(WriteStream(f.storage, "large", Pattern(5000, 1)), kOk);
    ASSERT_EQ(WriteStream(f.storage, "small", Pattern(300, 2)), kOk);
    ASSERT_EQ(WriteStream(f.storage, "WordDocument", Pattern(4096, 3)), kOk);
    f.Reopen(0);
  }
  // The caller has to close the stream it gets.
  OleStream Open(const char* name) {
    OleStream stream = nullptr;
    EXPECT_EQ(OleOpenStream(f.storage, name, &stream), kOk);
    return stream;
  }
};

TEST_F(ReadFixture, ReadingAtTheEndZeroesTheBuffer) {
  for (const char* name : {"large", "small"}) {
    OleStream stream = Open(name);
    ASSERT_EQ(OleSeekStream(stream, 2, 0), kOk);
    std::vector<uint8_t> buffer(100, 0xAA);
    // Preset to a wrong value to prove that the read sets the count to 0 even when nothing is
    // delivered.
    uint32_t got = 7;
    EXPECT_EQ(OleReadStream(stream, 100, buffer.data(), &got), kOk);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(100, 0));
    OleCloseStream(stream);
  }
}

TEST_F(ReadFixture, ShortReadDeliversTheRestAndLeavesTheBufferBeyond) {
  for (const char* name : {"large", "small"}) {
    OleStream stream = Open(name);
    uint32_t size = OleGetStreamSize(stream);
    // For "small" this is the stream's start, for "large" it is 4700, inside a sector.
    ASSERT_EQ(OleSeekStream(stream, 2, -300), kOk);
    std::vector<uint8_t> buffer(1000, 0xAA);
    uint32_t got = 0;
    EXPECT_EQ(OleReadStream(stream, 1000, buffer.data(), &got), kOk);
    EXPECT_EQ(got, 300u);
    std::vector<uint8_t> expected = Pattern(size, size == 5000 ? 1 : 2);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 300, expected.end() - 300)) << name;
    // Unlike a read that begins at the end, a short read does not clear the rest of the buffer, so
    // callers have to go by the count.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 300, buffer.end()), std::vector<uint8_t>(700, 0xAA));
    EXPECT_EQ(OleTellStream(stream), size);
    OleCloseStream(stream);
  }
}

TEST_F(ReadFixture, PiecewiseReadsAndSeeksMatchTheWhole) {
  for (const char* name : {"large", "small", "WordDocument"}) {
    OleStream stream = Open(name);
    uint32_t size = OleGetStreamSize(stream);
    std::vector<uint8_t> whole(size);
    // The count is optional: null is accepted here.
    ASSERT_EQ(OleReadStream(stream, size, whole.data(), nullptr), kOk);
    for (uint32_t step : {1u, 63u, 64u, 500u, 512u, 513u}) {
      ASSERT_EQ(OleSeekStream(stream, 0, 0), kOk);
      std::vector<uint8_t> pieces;
      std::vector<uint8_t> buffer(step);
      uint32_t got = 0;
      do {
        ASSERT_EQ(OleReadStream(stream, step, buffer.data(), &got), kOk);
        pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + got);
      } while (got == step);
      EXPECT_EQ(pieces, whole) << name << " in steps of " << step;
    }
    for (uint32_t at : {0u, 1u, 511u, 512u, 1000u, size - 1}) {
      // Skips offsets that the 300-byte stream does not have.
      if (at >= size) continue;
      ASSERT_EQ(OleSeekStream(stream, 0, static_cast<int32_t>(at)), kOk);
      uint8_t byte = 0;
      ASSERT_EQ(OleReadStream(stream, 1, &byte, nullptr), kOk);
      EXPECT_EQ(byte, whole[at]) << name << " at " << at;
    }
    OleCloseStream(stream);
  }
}

TEST_F(ReadFixture, ReadEndingOnASectorBoundaryStandsOnTheNextSector) {
  OleStream stream = Open("large");
  OleStreamData* data = OleStreamOf(stream);
  std::vector<uint8_t> buffer(5000);
  ASSERT_EQ(OleReadStream(stream, 512, buffer.data(), nullptr), kOk);
  // After 512 bytes the reader has already moved on to the following sector of the chain, which is
  // the neighbouring one because the stream was written in one run.
  EXPECT_EQ(data->currentSector, data->startSector + 1) << data->startSector;
  ASSERT_EQ(OleReadStream(stream, 5000, buffer.data(), nullptr), kOk);
  ASSERT_EQ(OleSeekStream(stream, 0, 0), kOk);
  // Going back to the start leaves 0 here and not startSector, so this field cannot be taken for
  // the stream's first sector at position 0.
  EXPECT_EQ(data->currentSector, 0u);
  OleCloseStream(stream);
  stream = Open("WordDocument");  // exactly 8 sectors
  data = OleStreamOf(stream);
  ASSERT_EQ(OleReadStream(stream, 4096, buffer.data(), nullptr), kOk);
  // The step past the last full sector arrives at the end mark, and the read still succeeds.
  EXPECT_EQ(data->currentSector, kOleEndOfChain);
  OleCloseStream(stream);
}

TEST_F(ReadFixture, NamesMatchExactlyForFindingAndIgnoringCaseForDeleting) {
  OleDirEntry entry;
  EXPECT_EQ(OleFindEntry(f.storage, "worddocument", &entry), oleErrNotFound);
  ASSERT_EQ(OleFindEntry(f.storage, "WordDocument", &entry), kOk);
  EXPECT_EQ(entry.storage, f.storage);
  EXPECT_EQ(entry.size, 4096u);
}

TEST_F(ReadFixture, OpenModesAndEntryKinds) {
  OleStream stream = nullptr;
  // A stream cannot be opened for writing in a storage that was opened for reading.
  EXPECT_EQ(OleOpenStreamMode(f.storage, 1, "large", &stream), oleErrOpenMode);
  EXPECT_EQ(OleOpenStreamMode(f.storage, 2, "large", &stream), oleErrOpenMode);
  OleDirEntry root;
  ASSERT_EQ(OleReadDirEntry(OleStateOf(OleStorageOf(f.storage)->state), 0, &root), kOk);
  // OleReadDirEntry works on the file state and is not told of a storage handle. The field is
  // filled in so that the entry gets past the check for a null storage, tested below, and is
  // refused for its kind.
  root.storage = f.storage;
  // Mode 1 would be refused on this read-only storage as well, so this result shows that the
  // entry's kind is checked before the mode.
  EXPECT_EQ(OleOpenStreamFromEntry(f.storage, 1, &root, &stream), oleErrNotAStream);
  OleDirEntry entry;
  ASSERT_EQ(OleFindEntry(f.storage, "large", &entry), kOk);
  entry.storage = nullptr;
  EXPECT_EQ(OleOpenStreamFromEntry(f.storage, 0, &entry, &stream), oleErrNotFound);
  f.Reopen(1);
  ASSERT_EQ(OleOpenStreamMode(f.storage, 1, "large", &stream), kOk);
  OleCloseStream(stream);
}

TEST_F(ReadFixture, SeekBounds) {
  OleStream stream = Open("small");
  EXPECT_EQ(OleSeekStream(stream, 0, 10), kOk);
  // 10 - 11 would be -1. The refused seek leaves the position at 10, which is why -10 succeeds
  // next and lands on 0.
  EXPECT_EQ(OleSeekStream(stream, 1, -11), oleErrSeekBounds);
  EXPECT_EQ(OleSeekStream(stream, 1, -10), kOk);
  EXPECT_EQ(OleSeekStream(stream, 2, -301), oleErrSeekBounds);
  EXPECT_EQ(OleSeekStream(stream, 2, 50), kOk);  // past the end is allowed
  // The end is at 300, so 50 beyond it is 350.
  EXPECT_EQ(OleTellStream(stream), 350u);
  EXPECT_EQ(OleSeekStream(stream, 3, 0), oleErrSeekBounds);
  OleCloseStream(stream);
}

TEST_F(ReadFixture, OpenStreamListGrowsAndReusesSlots) {
  OleStream streams[6] = {};
  for (OleStream& s : streams) ASSERT_EQ(OleOpenStream(f.storage, "small", &s), kOk);
  OleStorageData* data = OleStorageOf(f.storage);
  EXPECT_EQ(data->openCount, 6u);
  // The block has room for 8 handles although 6 are in use, so its size is the capacity and
  // openCount the number of open streams.
  EXPECT_EQ(MemBlockSize(data->openList), static_cast<int32_t>(8 * sizeof(MemBlock)));
  ASSERT_EQ(OleCloseStreamRef(&streams[1]), kOk);
  EXPECT_EQ(streams[1], nullptr);
  ASSERT_EQ(OleOpenStream(f.storage, "large", &streams[1]), kOk);
  // The stream opened last takes the slot that closing streams[1] left empty, and the list does
  // not grow.
  EXPECT_EQ(OleSlotAt(data->openList, 1), streams[1]);
  for (OleStream& s : streams) ASSERT_EQ(OleCloseStream(s), kOk);
  EXPECT_EQ(data->openCount, 0u);
  // Closing the last stream also gives up the list itself.
  EXPECT_EQ(data->openList, nullptr);
}

TEST(OleRead, FollowChainWithZeroStepsGivesTheStart) {
  // An empty state is enough because none of these calls gets as far as looking up a FAT sector.
  OleState state = {};
  uint32_t sector = 0;
  EXPECT_EQ(OleFollowChain(&state, kOleEndOfChain, 0, &sector), kOk);
  EXPECT_EQ(sector, kOleEndOfChain);
  // Stepping on from the end mark means that the chain is too short, while a free sector inside a
  // chain, as below, means that the file is damaged.
  EXPECT_EQ(OleFollowChain(&state, kOleEndOfChain, 1, &sector), oleErrUnexpectedEOF);
  EXPECT_EQ(OleFollowChain(&state, kOleFreeSector, 1, &sector), oleErrCorruptFile);
}

TEST(OleRead, IsCompoundFileLooksAtTheSignatureOnly) {
  VFile file;
  const char text[] = "not a compound file at all";
  ASSERT_EQ(OleTempFileWith(&file, text, sizeof(text)), kOk);
  EXPECT_FALSE(OleIsCompoundFile(&file));
  OleStorage storage = nullptr;
  EXPECT_EQ(OleOpenStorage(&file, 2, &storage), oleErrCorruptFile);
  EXPECT_EQ(storage, nullptr);
  // Starts at 1 so that the 0 below has to come from IsOpen.
  uint8_t open = 1;
  file.IsOpen(&open);
  EXPECT_EQ(open, 0);  // closed on failure
}

}  // namespace
