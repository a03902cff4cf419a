// The zip layer's file-access table over VFile, and archives read and edited through it.
#include <gtest/gtest.h>

#include <random>

#include "common/ZipArchive.h"
#include "common/ZipReader.h"
#include "common/tests/ZipTestSupport.h"
#include "common/tests/TestFiles.h"
#include "common/tests/ZipVFileTable.h"

using namespace qrnzip;
using namespace ziptest;

namespace {

// Checks the zip layer's table functions one by one over a real file, then whole archives opened
// through the same table. Each test makes its own temporary directory, puts a file there and binds
// a VFileTable to it; the functions leave their outcome in the table's context, where the tests
// read last_result. Archives to be edited or listed come from the zip program or Python, and unzip
// or the plain file bytes confirm the edits, so the zip layer is not judged by its own reading
// alone. Streams and archives are closed before the file is read from outside.
TEST(ZipVFileTest, OnlyTheNameVfileOpens) {
  TempDir dir;
  WriteAll(dir / "f", {1, 2, 3});
  VFileTable table(dir / "f");
  ASSERT_TRUE(table.ok);
  // Near misses of "vfile:": no colon, other case, text after it, a blank before it, and no name
  // at all.
  for (const char* name : {"vfile", "VFILE:", "vfile:x", " vfile:", static_cast<const char*>(nullptr)}) {
    // Cleared each time round, so that a result left by the previous name cannot pass for this
    // one's.
    table.context.last_result = 0;
    EXPECT_EQ(ZipVFileOpen(&table.context, name, ZLIB_FILEFUNC_MODE_READ), nullptr);
    EXPECT_EQ(table.context.last_result, kZipRefused);
    EXPECT_EQ(ZipVFileError(&table.context, nullptr), static_cast<int>(kZipRefused));
  }
  // Starts as 1, so the 0 expected below has to come from IsOpen.
  uint8_t open = 1;
  table.file.IsOpen(&open);
  EXPECT_EQ(open, 0);
}

TEST(ZipVFileTest, ModesOpenReadOrReadWriteAndCreateEmpties) {
  TempDir dir;
  WriteAll(dir / "f", {1, 2, 3, 4, 5});
  VFileTable table(dir / "f");
  ASSERT_TRUE(table.ok);
  struct {
    int mode;
    uint32_t vfile_mode;
    // Size expected right after opening. The creating case empties the file and so must stay last;
    // the three before it rely on the 5 bytes written above.
    uint32_t size;
  } cases[] = {
      {ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING, 1, 5},
      {ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_EXISTING, 2, 5},
      {ZLIB_FILEFUNC_MODE_READWRITEFILTER | ZLIB_FILEFUNC_MODE_EXISTING, 2, 5},
      {ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_CREATE, 2, 0},
  };
  for (const auto& c : cases) {
    voidpf stream = ZipVFileOpen(&table.context, "vfile:", c.mode);
    // The stream is the VFile itself, which is why the test can question table.file directly while
    // it is open.
    ASSERT_EQ(stream, &table.file) << c.mode;
    EXPECT_EQ(table.context.last_result, kOk);
    EXPECT_EQ(table.file.GetMode(), c.vfile_mode) << c.mode;
    // 99 matches none of the expected sizes, so a GetSize that stored nothing would fail the
    // check.
    uint32_t size = 99;
    table.file.GetSize(&size);
    EXPECT_EQ(size, c.size) << c.mode;
    EXPECT_EQ(ZipVFileClose(&table.context, stream), 0);
  }
}

TEST(ZipVFileTest, CallsStoreTheirResults) {
  TempDir dir;
  WriteAll(dir / "f", {1, 2, 3, 4, 5, 6});
  VFileTable table(dir / "f");
  ASSERT_TRUE(table.ok);
  voidpf stream = ZipVFileOpen(&table.context, "vfile:", ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_EXISTING);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ZipVFileSeek(&table.context, stream, 4, ZLIB_FILEFUNC_SEEK_SET), 0);
  EXPECT_EQ(ZipVFileTell(&table.context, stream), 4);
  uint8_t buffer[8];
  // From position 4 of 6 bytes only 2 remain. The short read still delivers them, and the end of
  // file is told by last_result alone.
  EXPECT_EQ(ZipVFileRead(&table.context, stream, buffer, 8), 2u);
  EXPECT_EQ(table.context.last_result, vfileErrEOF);
  EXPECT_EQ(ZipVFileError(&table.context, stream), static_cast<int>(vfileErrEOF));
  // Two bytes before the end of 6 is position 4 again; the negative offset travels as a wrapped
  // unsigned value.
  EXPECT_EQ(ZipVFileSeek(&table.context, stream, static_cast<uLong>(-2L), ZLIB_FILEFUNC_SEEK_END), 0);
  EXPECT_EQ(ZipVFileTell(&table.context, stream), 4);
  // Origins run from 0 to 2, so 3 is refused by the table and the result is kZipRefused.
  EXPECT_EQ(ZipVFileSeek(&table.context, stream, 0, 3), -1);
  EXPECT_EQ(table.context.last_result, kZipRefused);
  EXPECT_EQ(ZipVFileWrite(&table.context, stream, "xy", 2), 2u);
  EXPECT_EQ(table.context.last_result, kOk);
  // Cuts off everything from the fourth byte, so only the first three original bytes may be left
  // on disk.
  EXPECT_EQ(ZipVFileTruncate(&table.context, stream, 3), 0);
  uint32_t size = 0;
  table.file.GetSize(&size);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(ZipVFileClose(&table.context, stream), 0);
  EXPECT_EQ(ReadAll(dir / "f"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ZipVFileTest, ArchiveEditedInPlaceThroughVFile) {
  TempDir dir;
  std::string archive = dir / "a.zip";
  // Every entry has its own length and letter, from 3000 times A to 3004 times E, so data moved to
  // the wrong entry shows at once.
  for (int i = 0; i < 5; ++i) WriteAll(dir / Numbered("e", i), std::vector<uint8_t>(3000 + i, 'A' + i));
  int status = 0;
  // Changing into the directory first makes zip store the bare names e0 to e4, which the edits
  // below look up.
  RunCommand("cd " + Quote(dir.path().string()) + " && zip -q a.zip e0 e1 e2 e3 e4", &status);
  ASSERT_EQ(status, 0);
  VFileTable table(archive);
  ASSERT_TRUE(table.ok);
  ZipHandle* zip = zipOpen2("vfile:", APPEND_STATUS_ADDINZIP, nullptr, &table.funcs);
  ASSERT_NE(zip, nullptr);
  // This name grows from 2 to 11 characters and the next one shrinks from 2 to 1, so the entries
  // behind them have to cope with shifts both ways.
  ASSERT_EQ(zipRenameEntry(zip, "e0", "first-entry"), ZIP_OK);
  ASSERT_EQ(zipRenameEntry(zip, "e1", "1"), ZIP_OK);
  ASSERT_EQ(zipDeleteEntry(zip, "e2"), ZIP_OK);
  // Negative window bits ask for raw deflate data, since a zip entry carries no zlib header.
  ASSERT_EQ(zipOpenNewFileInZip3(zip, "new", nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 6, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0),
            ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(zip, "fresh", 5), ZIP_OK);
  // The new entry is still open here, so closing the archive must finish that entry as well.
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  ASSERT_TRUE(UnzipTestPasses(archive));
  // Renamed entries keep their places, the deleted one leaves no gap and the new one comes last.
  EXPECT_EQ(UnzipNames(archive), (std::vector<std::string>{"first-entry", "1", "e3", "e4", "new"}));
  EXPECT_EQ(UnzipBytes(archive, "first-entry"), std::string(3000, 'A'));
  EXPECT_EQ(UnzipBytes(archive, "e4"), std::string(3004, 'E'));
  EXPECT_EQ(UnzipBytes(archive, "new"), "fresh");

  // Read back through the unzip side with an index.
  UnzHandle* unz = unzOpen2("vfile:", &table.funcs);
  ASSERT_NE(unz, nullptr);
  ASSERT_EQ(unzBuildNameIndex(unz), UNZ_OK);
  EXPECT_EQ(unzLocateFile(unz, "e3", 1), UNZ_OK);
  uint32_t offset = 0, header = 0;
  EXPECT_EQ(unzGetCurrentFileLocalInfo(unz, &offset, &header, nullptr), UNZ_OK);
  std::vector<uint8_t> bytes = ReadAll(archive);
  // Asserted before iterators are built from the offset, since a wrong one could point outside the
  // bytes.
  ASSERT_LT(offset + header, bytes.size());
  // A local header has 30 fixed bytes and then the name, so bytes 30 and 31 must spell e3 if the
  // offset is right after the edits.
  EXPECT_EQ(std::string(bytes.begin() + offset + 30, bytes.begin() + offset + 32), "e3");
  EXPECT_EQ(unzClose(unz), UNZ_OK);
}

TEST(ZipVFileTest, DeletingTheOnlyEntryLeavesAnEmptyFile) {
  TempDir dir;
  std::string archive = dir / "one.zip";
  WriteAll(dir / "only", {'x'});
  int status = 0;
  RunCommand("cd " + Quote(dir.path().string()) + " && zip -q one.zip only", &status);
  ASSERT_EQ(status, 0);
  VFileTable table(archive);
  ZipHandle* zip = zipOpen2("vfile:", APPEND_STATUS_ADDINZIP, nullptr, &table.funcs);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zipDeleteEntry(zip, "only"), ZIP_OK);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  // Not even the 22-byte end record of an empty archive may remain.
  EXPECT_EQ(std::filesystem::file_size(archive), 0u);
}

// minizip reads the directory a few bytes at a time; through the table's buffer, listing an
// archive of 197 entries takes fewer reads than it has entries, not several per field.
TEST(ZipVFileTest, ListingReadsThroughABuffer) {
  TempDir dir;
  std::string archive = dir / "many.zip";
  int status = 0;
  // The script stands in double quotes for the shell, so its own strings use single quotes. Real
  // newlines part the statements, because a for loop cannot follow a semicolon.
  RunCommand("/usr/bin/python3 -c \"import zipfile\nz = zipfile.ZipFile('" + archive +
                 "', 'w', zipfile.ZIP_DEFLATED)\nfor i in range(197): "
                 "z.writestr('xl/worksheets/sheet%d.xml' % i, 'cell' * (i + 10))\nz.close()\" 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  VFileTable table(archive);
  ASSERT_TRUE(table.ok);
  // Taken before opening, so that the reads which find and load the directory count too.
  uint64_t before = testfiles::IoCalls();
  UnzHandle* zip = unzOpen2("vfile:", &table.funcs);
  ASSERT_NE(zip, nullptr);
  int entries = 0;
  // The loop ends on any result other than UNZ_OK, so a read error would look like the end of the
  // list; the count of 197 below tells them apart.
  for (int rc = ::unzGoToFirstFile(zip->file); rc == UNZ_OK; rc = ::unzGoToNextFile(zip->file)) {
    char name[256];
    unz_file_info info;
    ASSERT_EQ(::unzGetCurrentFileInfo(zip->file, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    entries++;
  }
  ASSERT_EQ(unzClose(zip), UNZ_OK);
  uint64_t calls = testfiles::IoCalls() - before;
  EXPECT_EQ(entries, 197);
  EXPECT_LT(calls, 197u) << calls << " read and write calls";
}

// Reading through the window: any mix of seeks and reads, backwards scans and reads across the
// window's edge or past the end, gives the file's bytes and the results a VFile gives.
TEST(ZipVFileTest, WindowedReadsGiveTheFilesBytes) {
  TempDir dir;
  // Three whole windows and a part of one, so the last window is cut short by the end of the file.
  // The fixed seeds make a failure repeatable.
  std::vector<uint8_t> bytes = testfiles::RandomBytes(3 * kZipReadWindow + 1234, 5);
  WriteAll(dir / "f", bytes);
  VFileTable table(dir / "f");
  ASSERT_TRUE(table.ok);
  voidpf stream = ZipVFileOpen(&table.context, "vfile:", ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  ASSERT_NE(stream, nullptr);
  std::mt19937 random(3);
  uint64_t size = bytes.size();
  // Larger than the window, so one kind of read can never be met from a single window.
  std::vector<uint8_t> buffer(kZipReadWindow + 100);
  for (int i = 0; i < 2000; i++) {
    // Every third round steps back from the end: rounds 3, 6 and 9 start 3084, 6168 and 9252 bytes
    // before it. The others start anywhere, up to 9 bytes past the end.
    uint64_t at = i % 3 == 0 ? size - 1028 * (i % 70) : random() % (size + 10);
    uint32_t count = i % 5 == 0 ? static_cast<uint32_t>(buffer.size()) : 1 + random() % 2000;
    // Exactly the end is still a valid position: round 0 seeks there, and its read must give 0
    // bytes with vfileErrEOF.
    if (at > size) {
      EXPECT_EQ(ZipVFileSeek(&table.context, stream, at, ZLIB_FILEFUNC_SEEK_SET), -1);
      continue;
    }
    ASSERT_EQ(ZipVFileSeek(&table.context, stream, at, ZLIB_FILEFUNC_SEEK_SET), 0);
    uLong got = ZipVFileRead(&table.context, stream, buffer.data(), count);
    uint64_t expected = std::min<uint64_t>(count, size - at);
    ASSERT_EQ(got, expected) << at << " " << count;
    // A read that ends just at the last byte is complete and gives kOk; only a short one reports
    // the end of file.
    EXPECT_EQ(table.context.last_result, expected == count ? kOk : vfileErrEOF);
    ASSERT_EQ(memcmp(buffer.data(), bytes.data() + at, got), 0) << at << " " << count;
    EXPECT_EQ(ZipVFileTell(&table.context, stream), static_cast<long>(at + got));
  }
  EXPECT_EQ(ZipVFileSeek(&table.context, stream, static_cast<uLong>(-10L), ZLIB_FILEFUNC_SEEK_END), 0);
  EXPECT_EQ(ZipVFileTell(&table.context, stream), static_cast<long>(size - 10));
  EXPECT_EQ(ZipVFileClose(&table.context, stream), 0);
}

}  // namespace
