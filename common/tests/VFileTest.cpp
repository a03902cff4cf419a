// Tests of VFile: opening and sharing, reads and seeks at the end, the write-back buffer against
// a plain in-memory model, byte moves on files larger than one chunk, copies, full storage and
// temporary files.
#include "common/VFile.h"

#include <gtest/gtest.h>
#include <iterator>
#include <fstream>
#include <filesystem>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "common/tests/TestFiles.h"
#include "host/files/Files.h"

using testfiles::RandomBytes;
using testfiles::TempFile;

namespace {

// Taken from VFile itself, so the files built below stay longer than one chunk if the chunk size
// changes.
constexpr uint32_t kChunk = VFile::kChunkSize;

// Opens the file of `temp` in `mode` with `capacity` bytes of buffer.
void OpenOn(VFile& file, const TempFile& temp, uint32_t mode, uint32_t capacity = 0) {
  // A failed ASSERT leaves this helper, not the test that called it. The capacity is set while the
  // file is closed, so the buffer is in place from the first transfer on.
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  ASSERT_EQ(file.SetBufferSize(capacity), kOk);
  ASSERT_EQ(file.Open(mode), kOk);
}

// Asks for exactly the size the VFile reports, so a full read gives kOk and not vfileErrEOF.
// Leaves the position at the end: tests that go on must seek first.
std::vector<uint8_t> ReadAll(VFile& file) {
  uint32_t size = 0;
  file.GetSize(&size);
  std::vector<uint8_t> bytes(size);
  uint32_t read = 0;
  EXPECT_EQ(file.SeekTo(0), kOk);
  EXPECT_EQ(file.Read(size, bytes.data(), &read), kOk);
  EXPECT_EQ(read, size);
  return bytes;
}

uint32_t PositionOf(const VFile& file) {
  uint32_t position = 0;
  file.GetPosition(&position);
  return position;
}

uint32_t SizeOf(const VFile& file) {
  uint32_t size = 0;
  file.GetSize(&size);
  return size;
}

// Each TEST_P below runs once for every capacity listed here. 0 means unbuffered.
class VFileBuffered : public ::testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Capacities, VFileBuffered, ::testing::Values(0u, 512u, 4096u, 32768u));

}  // namespace

TEST(VFile, OpenModesAndErrors) {
  TempFile temp;
  temp.Write({1, 2, 3});
  VFile file;
  EXPECT_EQ(file.Open(1), vfileErrFileNotFound) << "no path";
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  // Mode 1 is for reading and mode 2 for reading and writing. Values on both sides of that range
  // are refused.
  EXPECT_EQ(file.Open(0), vfileErrInvalidOpenMode);
  EXPECT_EQ(file.Open(3), vfileErrInvalidOpenMode);
  ASSERT_EQ(file.Open(1), kOk);
  EXPECT_EQ(file.GetMode(), 1u);
  EXPECT_EQ(SizeOf(file), 3u);
  EXPECT_EQ(file.Open(1), vfileErrFileAlreadyOpen);
  EXPECT_EQ(file.Write(1, "x", nullptr), vfileErrReadOnly);
  EXPECT_EQ(file.SetSize(10), vfileErrReadOnly);
  EXPECT_EQ(file.InsertBytes("x", 1), vfileErrReadOnly);
  EXPECT_EQ(file.Close(), kOk);
  EXPECT_EQ(file.Close(), kOk) << "closing a closed object succeeds";
  EXPECT_EQ(file.GetMode(), 0u);

  temp.Remove();
  EXPECT_EQ(file.Open(1), vfileErrFileNotFound);
  // Mode 2 does not create a missing file; Create does that.
  EXPECT_EQ(file.Open(2), vfileErrFileNotFound);
}

TEST(VFile, ClosedObjectRefusesTransfers) {
  TempFile temp;
  VFile file;
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  ASSERT_EQ(file.SetBufferSize(512), kOk);
  uint8_t byte = 0;
  // Although a buffer is set up, a write to a closed object must not be taken into it. The
  // system's number for an invalid handle comes back as the QRESULT.
  EXPECT_EQ(file.Write(1, "x", nullptr), static_cast<QRESULT>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(file.Read(1, &byte, nullptr), static_cast<QRESULT>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(file.SeekTo(0), static_cast<QRESULT>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(file.Close(), kOk);
  EXPECT_EQ(temp.Size(), 0) << "nothing reached the file";
}

TEST(VFile, ReadOnlyFileOpensForReadingOnly) {
  TempFile temp;
  temp.Write({1, 2, 3});
  ASSERT_TRUE(SetFileAttributesW(temp.device(), FILE_ATTRIBUTE_READONLY));
  VFile file;
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  // The code tells the caller that the file is there and can be read, only not in this mode. The
  // open in mode 1 below then works.
  EXPECT_EQ(file.Open(2), vfileErrInvalidOpenMode);
  uint8_t open = 1;
  file.IsOpen(&open);
  EXPECT_EQ(open, 0) << "the probing reader handle was closed again";
  EXPECT_EQ(file.Open(1), kOk);
  EXPECT_EQ(file.Close(), kOk);
  // Delete clears the attribute first.
  EXPECT_EQ(file.Delete(), kOk);
  EXPECT_FALSE(temp.Exists());
}

// Mode 2 holds the file against other processes: a child holds it, the parent cannot open it
// in either mode until the child has closed it.
TEST(VFile, ReadWriteOpenIsExclusiveAcrossProcesses) {
  TempFile temp;
  temp.Write({1, 2, 3});
  // Two pipes keep the processes in step: "opened" carries the child's reports to the parent,
  // "release" the parent's permission to close to the child.
  int opened[2];
  int release[2];
  ASSERT_EQ(pipe(opened), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c = 0;
    // 1 until the open has worked, then 0; 2 if the close fails. The parent reads it from the pipe
    // and again as the exit code.
    int status = 1;
    {
      // In a block of its own, so that the holder is destroyed before _exit, which runs no
      // destructors.
      VFile holder;
      if (holder.SetPath(temp.device()) == kOk && holder.Open(2) == kOk) status = 0;
      c = static_cast<char>(status);
      (void)!write(opened[1], &c, 1);
      (void)!read(release[0], &c, 1);
      if (holder.Close() != kOk) status = 2;
    }
    c = static_cast<char>(status);
    (void)!write(opened[1], &c, 1);
    // _exit and not return: the child has its own copy of `temp`, and running its destructor would
    // delete the file the parent is still testing.
    _exit(status);
  }
  char c = 1;
  // Blocks until the child has tried to open the file, so the checks below cannot run too early.
  ASSERT_EQ(read(opened[0], &c, 1), 1);
  ASSERT_EQ(c, 0) << "the child opened the file";
  VFile file;
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  // Both modes get the same refusal, because a holder in mode 2 keeps readers out as well.
  EXPECT_EQ(file.Open(2), vfileErrFileAccesDenied);
  EXPECT_EQ(file.Open(1), vfileErrFileAccesDenied);
  ASSERT_EQ(write(release[1], &c, 1), 1);
  // The child's second report comes after its Close, so the open further down does not race with
  // it.
  ASSERT_EQ(read(opened[0], &c, 1), 1);
  EXPECT_EQ(c, 0) << "the child closed the file";
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(file.Open(2), kOk);
  EXPECT_EQ(file.Close(), kOk);
  for (int fd : {opened[0], opened[1], release[0], release[1]}) close(fd);
}

// A reader sharing the file keeps a writer out, and the writer is told the file is readable.
TEST(VFile, ReaderHeldFileCannotBeOpenedForWriting) {
  TempFile temp;
  temp.Write({1});
  VFile reader;
  VFile writer;
  ASSERT_EQ(reader.SetPath(temp.device()), kOk);
  ASSERT_EQ(writer.SetPath(temp.device()), kOk);
  ASSERT_EQ(reader.Open(1), kOk);
  // Not vfileErrFileAccesDenied, which a file held in mode 2 gives: the file can still be opened
  // for reading, and the code says so.
  EXPECT_EQ(writer.Open(2), vfileErrInvalidOpenMode);
  EXPECT_EQ(writer.Open(1), kOk) << "readers share";
}

TEST_P(VFileBuffered, ReadsAtTheEnd) {
  TempFile temp;
  std::vector<uint8_t> content = RandomBytes(100, 1);
  temp.Write(content);
  VFile file;
  OpenOn(file, temp, 1, GetParam());
  uint8_t buffer[10] = {};
  // A value none of the reads gives, so the 0 below must have been written by the call.
  uint32_t read = 99;
  EXPECT_EQ(file.Read(0, buffer, &read), kOk);
  EXPECT_EQ(read, 0u);
  ASSERT_EQ(file.SeekTo(96), kOk);
  // 100 - 96 = 4 bytes are left. They are delivered and counted and the position moves on,
  // although the result is vfileErrEOF.
  EXPECT_EQ(file.Read(10, buffer, &read), vfileErrEOF);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(std::memcmp(buffer, content.data() + 96, 4), 0);
  EXPECT_EQ(PositionOf(file), 100u);
  EXPECT_EQ(file.Read(1, buffer, nullptr), vfileErrEOF) << "the read count may be null";
  EXPECT_EQ(PositionOf(file), 100u);
  uint32_t value = 0;
  ASSERT_EQ(file.SeekTo(98), kOk);
  // Two of the four bytes are left at 98, so no value can be formed.
  EXPECT_EQ(file.ReadUInt32(&value), vfileErrEOF);
}

TEST_P(VFileBuffered, Seeks) {
  TempFile temp;
  temp.Write(RandomBytes(50, 2));
  VFile file;
  OpenOn(file, temp, 1, GetParam());
  // Origin 0 counts from the start, 1 from the current position, 2 from the end. The size itself
  // is a valid target.
  EXPECT_EQ(file.Seek(0, 50), kOk) << "to exactly the size";
  EXPECT_EQ(file.Seek(0, 51), vfileErrEOF) << "past the end of a read-only file";
  // The refused seek left the position where it was.
  EXPECT_EQ(PositionOf(file), 50u);
  EXPECT_EQ(file.Seek(3, 0), vfileErrInvalidSeekMode);
  EXPECT_EQ(file.Seek(0, -1), vfileErrEOF);
  EXPECT_EQ(file.Seek(2, -10), kOk);
  EXPECT_EQ(PositionOf(file), 40u);
  // 40 - 41 = -1, just before the start of the file.
  EXPECT_EQ(file.Seek(1, -41), vfileErrEOF);
  EXPECT_EQ(file.Seek(1, 5), kOk);
  EXPECT_EQ(PositionOf(file), 45u);
  // As a signed number this target is negative, so it is refused like a seek to before the start.
  EXPECT_EQ(file.SeekTo(0x80000000u), vfileErrEOF) << "targets are signed";
  // 45 + INT32_MAX does not fit in 32 signed bits. A sum that wrapped would give a negative target
  // or a false position.
  EXPECT_EQ(file.Seek(1, INT32_MAX), vfileErrEOF) << "no wrap-around";
  // The path, the buffer and the mode are set anew by the next OpenOn, which needs a closed
  // object, as opening an open one is refused.
  file.Close();

  OpenOn(file, temp, 2, GetParam());
  EXPECT_EQ(file.Seek(0, 51), kOk) << "a writable file grows";
  EXPECT_EQ(SizeOf(file), 51u);
  uint8_t byte = 0xFF;
  EXPECT_EQ(file.Seek(0, 50), kOk);
  EXPECT_EQ(file.ReadByte(&byte), kOk);
  // The seek to 51 added one byte at offset 50, and it reads as zero.
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(file.Close(), kOk);
  EXPECT_EQ(temp.Size(), 51);
}

TEST_P(VFileBuffered, SetSizeGrowsWithZerosAndShrinks) {
  TempFile temp;
  std::vector<uint8_t> content = RandomBytes(1000, 3);
  temp.Write(content);
  VFile file;
  OpenOn(file, temp, 2, GetParam());
  ASSERT_EQ(file.SeekTo(700), kOk);
  ASSERT_EQ(file.SetSize(5000), kOk);
  EXPECT_EQ(PositionOf(file), 700u) << "a position inside the file stays";
  EXPECT_EQ(SizeOf(file), 5000u);
  std::vector<uint8_t> model = content;
  model.resize(5000, 0);
  // The bytes from 1000 to 4999 must read as zeros, whether they come from the disk or through the
  // buffer.
  EXPECT_EQ(ReadAll(file), model);

  // A dirty window past the new end is cut off with it.
  ASSERT_EQ(file.SeekTo(4000), kOk);
  ASSERT_EQ(file.Write(3, "abc", nullptr), kOk);
  ASSERT_EQ(file.SeekTo(800), kOk);
  ASSERT_EQ(file.Write(3, "xyz", nullptr), kOk);
  ASSERT_EQ(file.SeekTo(900), kOk);
  // Cuts off "abc" at 4000 and the 'z' at 802, so of the new bytes 'x' and 'y' stay. A later
  // write-back of the old window would make the file longer again, which the check after Close
  // would show.
  ASSERT_EQ(file.SetSize(802), kOk);
  EXPECT_EQ(PositionOf(file), 802u) << "a position beyond the new size moves to the end";
  model.resize(802);
  model[800] = 'x';
  model[801] = 'y';
  EXPECT_EQ(ReadAll(file), model);
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_EQ(temp.Read(), model);
}

TEST(VFile, TruncateTo) {
  TempFile temp;
  temp.Write(RandomBytes(10, 9));
  VFile file;
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  // The object is closed again afterwards, as GetMode shows below.
  ASSERT_EQ(file.TruncateTo(5), kOk) << "a closed object works on its path";
  EXPECT_EQ(temp.Size(), 5);
  EXPECT_EQ(file.GetMode(), 0u);

  ASSERT_EQ(file.SetBufferSize(512), kOk);
  ASSERT_EQ(file.Open(2), kOk);
  ASSERT_EQ(file.Seek(2, 0), kOk);
  ASSERT_EQ(file.Write(2, "ab", nullptr), kOk);
  // The two bytes at 5 and 6 had made the file 7 long. Cut to 6, it keeps the 'a', which would be
  // missing if the buffer were dropped instead of written back.
  ASSERT_EQ(file.TruncateTo(6), kOk) << "the buffer is written back first";
  EXPECT_EQ(file.GetMode(), 2u);
  // Back at the start, unlike after SetSize, which keeps a position inside the file.
  EXPECT_EQ(PositionOf(file), 0u);
  EXPECT_EQ(SizeOf(file), 6u);
  VFile other;
  ASSERT_EQ(other.SetPath(temp.device()), kOk);
  // A second object in the same process is kept out too, so the cut did not leave the file open to
  // others.
  EXPECT_EQ(other.Open(1), vfileErrFileAccesDenied) << "held exclusively throughout";
  ASSERT_EQ(file.Close(), kOk);
  std::vector<uint8_t> expected = RandomBytes(5, 9);
  expected.push_back('a');
  EXPECT_EQ(temp.Read(), expected);
}

TEST(VFile, BufferedWritesGrowTheSizeBeforeTheDisk) {
  TempFile temp;
  temp.Write({1, 2, 3, 4});
  VFile file;
  OpenOn(file, temp, 2, 4096);
  ASSERT_EQ(file.Seek(2, 0), kOk);
  ASSERT_EQ(file.Write(6, "abcdef", nullptr), kOk);
  // The size counts bytes that so far exist only in the buffer: 4 on disk and 6 held.
  EXPECT_EQ(SizeOf(file), 10u);
  EXPECT_EQ(temp.Size(), 4) << "still in the buffer";
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_EQ(temp.Read(), (std::vector<uint8_t>{1, 2, 3, 4, 'a', 'b', 'c', 'd', 'e', 'f'}));
  EXPECT_EQ(SizeOf(file), 10u) << "the size stays after closing";
}

TEST(VFile, SwitchingTheBufferKeepsThePosition) {
  TempFile temp;
  std::vector<uint8_t> content = RandomBytes(10000, 4);
  temp.Write(content);
  VFile file;
  OpenOn(file, temp, 2, 0);
  // Covers the same capacity twice, growing, dropping the buffer and taking one again. The file
  // stays open throughout, so each switch has to deal with the byte written in the pass before.
  const uint32_t capacities[] = {512, 512, 32768, 0, 1024, 0};
  uint32_t at = 0;
  for (uint32_t capacity : capacities) {
    ASSERT_EQ(file.SetBufferSize(capacity), kOk);
    uint8_t pair[2] = {};
    ASSERT_EQ(file.Read(2, pair, nullptr), kOk);
    EXPECT_EQ(pair[0], content[at]);
    EXPECT_EQ(pair[1], content[at + 1]);
    ASSERT_EQ(file.WriteByte(static_cast<uint8_t>(capacity >> 8)), kOk);
    content[at + 2] = static_cast<uint8_t>(capacity >> 8);
    // Two bytes read and one written, so a pass moves on by three. A switch that lost the position
    // would read the wrong pair in this pass, and one that lost the written byte would show in the
    // final comparison.
    at += 3;
    EXPECT_EQ(PositionOf(file), at);
  }
  ASSERT_EQ(file.SetBufferSize(2048), kOk);
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_EQ(temp.Read(), content);
}

// The same seeded mixed sequence of reads, writes, seeks and size changes, on unbuffered and
// buffered files of every capacity the callers use, against a plain in-memory model.
TEST_P(VFileBuffered, MixedSequenceMatchesModel) {
  const uint32_t capacity = GetParam();
  for (uint32_t extra : {0u, 1u}) {
    // The second pass doubles the capacity, so 32768 also gives 65536. Doubling 0 would repeat the
    // unbuffered run, which is why the next line skips it.
    uint32_t cap = capacity == 0 ? 0 : (extra ? capacity * 2 : capacity);
    if (cap == 0 && extra) continue;
    TempFile temp;
    std::vector<uint8_t> model = RandomBytes(20000, 5);
    temp.Write(model);
    VFile file;
    OpenOn(file, temp, 2, cap);
    // The seed depends on the capacity alone, so a failing step comes up again under the same
    // number in the next run.
    std::mt19937 random(1234 + cap);
    uint32_t position = 0;
    for (int step = 0; step < 600; ++step) {
      uint32_t op = random() % 100;
      if (op < 35) {
        // About a third of the transfers may reach 69999 bytes, more than the largest buffer. The
        // others stay below 700, so that several can fall into one window.
        uint32_t count = random() % 3 == 0 ? random() % 70000 : random() % 700;
        std::vector<uint8_t> got(count);
        uint32_t read = 0;
        QRESULT result = file.Read(count, got.data(), &read);
        // The model's end sets what can be read; a shorter read must say vfileErrEOF and still
        // deliver its bytes.
        uint32_t expected = std::min<uint32_t>(count, model.size() - position);
        ASSERT_EQ(result, expected < count ? vfileErrEOF : kOk) << "step " << step;
        ASSERT_EQ(read, expected);
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + read, model.begin() + position));
        position += read;
      } else if (op < 70) {
        uint32_t count = random() % 3 == 0 ? random() % 70000 : random() % 700;
        std::vector<uint8_t> bytes = RandomBytes(count, random());
        uint32_t written = 0;
        ASSERT_EQ(file.Write(count, bytes.data(), &written), kOk) << "step " << step;
        ASSERT_EQ(written, count);
        // A write that starts inside the file may run past its end, and the model grows with it.
        if (position + count > model.size()) model.resize(position + count);
        std::copy(bytes.begin(), bytes.end(), model.begin() + position);
        position += count;
      } else if (op < 90) {
        uint32_t origin = random() % 3;
        int64_t base = origin == 0 ? 0 : origin == 1 ? position : model.size();
        // Up to 2999 bytes past the end. Seek gets the distance from the chosen origin, so the
        // same target is reached by positive and negative offsets.
        int64_t target = random() % (model.size() + 3000);
        ASSERT_EQ(file.Seek(origin, static_cast<int32_t>(target - base)), kOk) << "step " << step;
        if (target > static_cast<int64_t>(model.size())) model.resize(target, 0);
        position = static_cast<uint32_t>(target);
      } else if (op < 95) {
        uint32_t size = random() % (model.size() + 5000);
        ASSERT_EQ(file.SetSize(size), kOk) << "step " << step;
        model.resize(size, 0);
        // A cut below the position moves it to the new end; otherwise it stays.
        position = std::min(position, size);
      } else if (op < 98) {
        std::vector<uint8_t> bytes = RandomBytes(random() % 3000, random());
        ASSERT_EQ(file.InsertBytes(bytes.data(), bytes.size()), kOk) << "step " << step;
        model.insert(model.begin() + position, bytes.begin(), bytes.end());
        // InsertBytes leaves the position behind the new bytes, while DeleteBytes below leaves it
        // where it was.
        position += bytes.size();
      } else {
        // Held to what remains, as DeleteBytes refuses to delete more than that.
        uint32_t count = std::min<uint32_t>(random() % 3000, model.size() - position);
        ASSERT_EQ(file.DeleteBytes(count), kOk) << "step " << step;
        model.erase(model.begin() + position, model.begin() + position + count);
      }
      // Position and size are compared after every step, so a mistake shows at the step that made
      // it and not 600 steps later.
      ASSERT_EQ(PositionOf(file), position) << "step " << step;
      ASSERT_EQ(SizeOf(file), model.size()) << "step " << step;
    }
    EXPECT_EQ(ReadAll(file), model);
    ASSERT_EQ(file.Close(), kOk);
    EXPECT_EQ(temp.Read(), model) << "capacity " << cap;
  }
}

// Byte moves on a file several chunks long, at the start, the middle and the end.
TEST_P(VFileBuffered, InsertDeleteAndShiftAcrossChunks) {
  const uint32_t size = 3 * kChunk + 12345;
  // The start moves the whole file, the end moves nothing, and the 7 added to the middle keeps it
  // off round offsets.
  const uint32_t positions[] = {0, size / 2 + 7, size};
  for (uint32_t at : positions) {
    SCOPED_TRACE(at);
    TempFile temp;
    std::vector<uint8_t> model = RandomBytes(size, at);
    temp.Write(model);
    VFile file;
    OpenOn(file, temp, 2, GetParam());

    // Insert more than a chunk: every byte above moves up through several chunks.
    std::vector<uint8_t> inserted = RandomBytes(kChunk + 999, at + 1);
    ASSERT_EQ(file.SeekTo(at), kOk);
    // The position ends up behind the inserted bytes, so the delete below has to seek back first.
    ASSERT_EQ(file.InsertBytes(inserted.data(), inserted.size()), kOk);
    model.insert(model.begin() + at, inserted.begin(), inserted.end());
    EXPECT_EQ(PositionOf(file), at + inserted.size());
    EXPECT_EQ(SizeOf(file), model.size());
    ASSERT_EQ(ReadAll(file), model);

    // Delete the same number of bytes there again.
    ASSERT_EQ(file.SeekTo(at), kOk);
    ASSERT_EQ(file.DeleteBytes(inserted.size()), kOk);
    model.erase(model.begin() + at, model.begin() + at + inserted.size());
    EXPECT_EQ(PositionOf(file), at);
    ASSERT_EQ(ReadAll(file), model);

    // Deleting more than remains changes nothing.
    ASSERT_EQ(file.SeekTo(at), kOk);
    // One byte more than remains from `at`: at the end of the file that is a count of 1.
    EXPECT_EQ(file.DeleteBytes(size - at + 1), vfileErrEOF);
    EXPECT_EQ(SizeOf(file), model.size());

    // Shift a block down over its lower neighbours, then up past the end.
    uint32_t from = std::min<uint32_t>(at, size - 2 * kChunk - 1000);
    uint32_t count = kChunk * 2 - 5;
    ASSERT_EQ(file.SeekTo(from + 1000), kOk);
    // Source and target overlap, so the move has to run from the low end up; the other way round
    // it would overwrite bytes it had not read yet.
    ASSERT_EQ(file.ShiftBytes(-1000, count), kOk);
    std::copy(model.begin() + from + 1000, model.begin() + from + 1000 + count,
              model.begin() + from);
    EXPECT_EQ(PositionOf(file), from + 1000);
    ASSERT_EQ(ReadAll(file), model);

    uint32_t old_size = model.size();
    ASSERT_EQ(file.SeekTo(from), kOk);
    // kToEnd takes the rest of the file, so the last bytes land beyond the old end and the file
    // grows by kChunk + 3. Here the move has to start from the top.
    ASSERT_EQ(file.ShiftBytes(kChunk + 3, VFile::kToEnd), kOk);
    // The model copies the tail aside first, since std::copy going up would overwrite its own
    // source. The bytes from `from` up to the new place of the tail keep their old values; the gap
    // is not cleared.
    std::vector<uint8_t> tail(model.begin() + from, model.end());
    model.resize(old_size + kChunk + 3);
    std::copy(tail.begin(), tail.end(), model.begin() + from + kChunk + 3);
    EXPECT_EQ(PositionOf(file), from);
    EXPECT_EQ(SizeOf(file), model.size());
    ASSERT_EQ(file.Close(), kOk);
    ASSERT_EQ(temp.Read(), model);
  }
}

TEST(VFile, ShiftBytesRefusesRangesOutsideTheFile) {
  TempFile temp;
  temp.Write(RandomBytes(100, 6));
  VFile file;
  OpenOn(file, temp, 2);
  ASSERT_EQ(file.SeekTo(10), kOk);
  EXPECT_EQ(file.ShiftBytes(-11, 5), vfileErrEOF);
  EXPECT_EQ(file.ShiftBytes(5, 91), vfileErrEOF);
  // A distance of 0, like a count of 0 in the next line, succeeds without changing anything.
  EXPECT_EQ(file.ShiftBytes(0, 50), kOk);
  EXPECT_EQ(file.ShiftBytes(5, 0), kOk);
  // The moved block would end beyond the largest signed 32-bit offset. This is refused before any
  // byte moves, as the comparison below shows.
  EXPECT_EQ(file.ShiftBytes(INT32_MAX, 10), static_cast<QRESULT>(ERROR_FILE_TOO_LARGE));
  EXPECT_EQ(temp.Read(), RandomBytes(100, 6));
}

TEST(VFile, InsertAtTheEndAppends) {
  TempFile temp;
  temp.Write({1, 2});
  VFile file;
  OpenOn(file, temp, 2, 512);
  ASSERT_EQ(file.Seek(2, 0), kOk);
  // The position equals the size, so there is nothing to move up and the bytes are simply added.
  ASSERT_EQ(file.InsertBytes("\x03\x04", 2), kOk);
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_EQ(temp.Read(), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(VFile, ByteOrder) {
  TempFile temp;
  VFile file;
  OpenOn(file, temp, 2, 512);
  // Little-endian until told otherwise: 0x1234 goes out as 34 12.
  ASSERT_EQ(file.WriteUInt16(0x1234), kOk);
  ASSERT_EQ(file.WriteUInt32(0x89ABCDEF), kOk);
  file.SetBigEndian(1);
  ASSERT_EQ(file.WriteInt16(-2), kOk);
  ASSERT_EQ(file.WriteUInt32(0x01020304), kOk);
  ASSERT_EQ(file.SeekTo(0), kOk);
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  // The flag applies to the next transfer, not to the file: 34 12 was written little-endian and
  // now reads as 0x3412. Switching it while bytes wait in the buffer does not change those.
  EXPECT_EQ(file.ReadUInt16(&u16), kOk);
  EXPECT_EQ(u16, 0x3412) << "big-endian now";
  file.SetBigEndian(0);
  EXPECT_EQ(file.ReadUInt32(&u32), kOk);
  EXPECT_EQ(u32, 0x89ABCDEFu);
  file.SetBigEndian(1);
  EXPECT_EQ(file.ReadUInt16(&u16), kOk);
  // The -2 went out as FF FE and comes back through the unsigned reader as 0xFFFE.
  EXPECT_EQ(u16, 0xFFFE);
  EXPECT_EQ(file.ReadUInt32(&u32), kOk);
  EXPECT_EQ(u32, 0x01020304u);
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_EQ(temp.Read(),
            (std::vector<uint8_t>{0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0xFF, 0xFE, 1, 2, 3, 4}));
}

TEST(VFile, WriteFillSpansChunks) {
  TempFile temp;
  VFile file;
  OpenOn(file, temp, 2, 4096);
  // One byte first, so that the fill starts at offset 1 and its pieces do not line up with the
  // start of the file.
  ASSERT_EQ(file.WriteByte(1), kOk);
  ASSERT_EQ(file.WriteFill(kChunk * 2 + 3, 0xAB), kOk);
  ASSERT_EQ(file.Close(), kOk);
  std::vector<uint8_t> expected(kChunk * 2 + 4, 0xAB);
  expected[0] = 1;
  EXPECT_EQ(temp.Read(), expected);
}

TEST(VFile, DeleteAndCreate) {
  TempFile temp;
  temp.Write({1, 2, 3});
  VFile file;
  ASSERT_EQ(file.SetPath(temp.device()), kOk);
  uint8_t exists = 0;
  file.Exists(&exists);
  EXPECT_EQ(exists, 1);
  ASSERT_EQ(file.Open(2), kOk);
  EXPECT_EQ(file.Delete(), kOk) << "an open file is closed first";
  EXPECT_FALSE(temp.Exists());
  file.Exists(&exists);
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(file.Delete(), kOk) << "a missing file counts as deleted";

  // Makes an empty file and leaves the object closed, as the checks below show.
  EXPECT_EQ(file.Create(), kOk);
  EXPECT_EQ(temp.Size(), 0);
  uint8_t open = 1;
  file.IsOpen(&open);
  EXPECT_EQ(open, 0);

  VFile folder;
  std::string parent = temp.native().substr(0, temp.native().rfind('/'));
  ASSERT_EQ(folder.SetPath(testfiles::DeviceName(parent).c_str()), kOk);
  folder.Exists(&exists);
  EXPECT_EQ(exists, 0) << "a folder is not a file";

  VFile nowhere;
  ASSERT_EQ(nowhere.SetPath(u"\\no_such_folder_qrn\\x"), kOk);
  EXPECT_EQ(nowhere.Create(), vfileErrCantCreateFile);
  // Where the folder is missing there is no file either, so Delete counts it as done, though
  // Create fails.
  EXPECT_EQ(nowhere.Delete(), kOk);
}

TEST(VFile, PathParts) {
  struct Case {
    const char16_t* path;
    const char16_t* name;
  };
  // Both kinds of slash separate, and the name starts after the last one of either kind: "\x/y\z"
  // gives "z". A path ending in a separator has an empty name.
  const Case cases[] = {
      {u"\\a\\b\\c.txt", u"c.txt"}, {u"c.txt", u"c.txt"}, {u"a/b", u"b"},
      {u"\\a\\", u""},              {u"\\x/y\\z", u"z"},
  };
  for (const Case& c : cases) {
    VFile file;
    ASSERT_EQ(file.SetPath(c.path), kOk);
    // MAX_PATH characters and the closing zero, the longest path that SetPath accepts.
    WCHAR full[MAX_PATH + 1];
    WCHAR name[MAX_PATH + 1];
    ASSERT_EQ(file.GetPathParts(full, name), kOk);
    EXPECT_EQ(std::u16string(full), std::u16string(c.path));
    EXPECT_EQ(std::u16string(name), std::u16string(c.name));
    EXPECT_EQ(file.GetPathParts(nullptr, name), kOk);
  }
  VFile other;
  VFile source;
  ASSERT_EQ(source.SetPath(u"\\p\\q"), kOk);
  ASSERT_EQ(other.SetPathFrom(source), kOk);
  EXPECT_EQ(std::u16string(other.GetPath()), u"\\p\\q");
  // Setting a path from the object itself must not lose the old text before it has been copied.
  EXPECT_EQ(other.SetPathFrom(other), kOk);
  EXPECT_EQ(std::u16string(other.GetPath()), u"\\p\\q");

  // Longer than a path buffer holds: refused, so GetPathParts stays inside its buffers.
  std::u16string longest(MAX_PATH, u'a');
  EXPECT_EQ(other.SetPath(longest.c_str()), kOk);
  std::u16string too_long(MAX_PATH + 1, u'a');
  EXPECT_EQ(other.SetPath(too_long.c_str()), static_cast<QRESULT>(ERROR_FILENAME_EXCED_RANGE));
  // The refused path also ends the old one: the object is left without a path rather than pointing
  // at the former file.
  EXPECT_EQ(other.GetPath(), nullptr);
}

TEST(VFile, FileNameKeepsTheTextKind) {
  VFile file;
  ASSERT_EQ(file.SetPath(u"\\My Documents\\Caf\u00e9.doc"), kOk);
  EXPECT_EQ(file.GetFileName(nullptr), generalErrInvalidParameter);

  VString fresh;
  ASSERT_EQ(file.GetFileName(&fresh), kOk);
  EXPECT_EQ(fresh.GetKind(), 1) << "UTF-16LE when the text had no kind";
  EXPECT_EQ(std::u16string(fresh.GetWide()), u"Caf\u00e9.doc");

  VString utf8;
  // The text already has a kind, so the name is converted to it and replaces "old". The accented
  // letter takes two bytes here, C3 A9, and the single byte E9 in the ansi text below.
  ASSERT_EQ(utf8.SetNarrow("old", kVStringNotSet, 11), kOk);
  ASSERT_EQ(file.GetFileName(&utf8), kOk);
  EXPECT_EQ(utf8.GetKind(), 11);
  EXPECT_EQ(std::string(utf8.GetNarrow()), "Caf\xc3\xa9.doc");

  VString ansi;
  ASSERT_EQ(ansi.SetNarrow("", kVStringNotSet, 3), kOk);
  ASSERT_EQ(file.GetFileName(&ansi), kOk);
  EXPECT_EQ(ansi.GetKind(), 3);
  EXPECT_EQ(std::string(ansi.GetNarrow()), "Caf\xe9.doc");
}

TEST(VFile, TemporaryFiles) {
  std::string native;
  {
    VFile file;
    ASSERT_EQ(file.OpenTemp(), kOk);
    WCHAR name[MAX_PATH + 1];
    ASSERT_EQ(file.GetPathParts(nullptr, name), kOk);
    EXPECT_EQ(std::u16string(name).substr(0, 3), u"$QR");
    ASSERT_EQ(file.Write(5, "hello", nullptr), kOk);
    // Saved now, because the path is needed after the object has gone.
    native = host::NativePath(file.GetPath());
    ASSERT_EQ(file.Close(), kOk);
    // Closing does not remove the file; the end of the object does.
    EXPECT_EQ(access(native.c_str(), F_OK), 0);
  }
  EXPECT_NE(access(native.c_str(), F_OK), 0) << "gone with the object";

  // Naming another file deletes the temporary one and never deletes the other.
  TempFile keep;
  {
    VFile file;
    ASSERT_EQ(file.SetTempPath(), kOk);
    native = host::NativePath(file.GetPath());
    EXPECT_EQ(access(native.c_str(), F_OK), 0) << "created empty by the system";
    // The temporary file goes at once, and the object also stops treating its path as temporary.
    // Otherwise its destructor would delete `keep` at the end of this block.
    ASSERT_EQ(file.SetPath(keep.device()), kOk);
    EXPECT_NE(access(native.c_str(), F_OK), 0);
  }
  EXPECT_TRUE(keep.Exists());
}

TEST(VFile, CopyToKeepsTheTargetState) {
  TempFile source_file;
  std::vector<uint8_t> content = RandomBytes(kChunk * 2 + 77, 7);
  source_file.Write(content);
  VFile source;
  ASSERT_EQ(source.SetPath(source_file.device()), kOk);

  struct Case {
    uint32_t target_mode;  // 0 closed
    bool source_open;
  };
  // A closed target, one open for reading and one open for writing. The copy has to replace the
  // content in each case and bring the target back to the same mode.
  for (Case c : {Case{0, false}, Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(c.target_mode);
    TempFile target_file;
    target_file.Write({9, 9, 9});
    VFile target;
    ASSERT_EQ(target.SetPath(target_file.device()), kOk);
    ASSERT_EQ(target.SetBufferSize(4096), kOk);
    if (c.target_mode != 0) {
      ASSERT_EQ(target.Open(c.target_mode), kOk);
    }
    if (c.source_open) {
      ASSERT_EQ(source.Open(1), kOk);
    }
    ASSERT_EQ(source.CopyTo(&target), kOk);
    uint8_t open = 0;
    source.IsOpen(&open);
    EXPECT_EQ(open, c.source_open ? 1 : 0);
    if (c.source_open) {
      // A source that was already open is left open, with its position at the end of what was
      // read.
      EXPECT_EQ(PositionOf(source), content.size());
      // Closed by hand, as the next case starts with a closed source.
      source.Close();
    }
    EXPECT_EQ(target.GetMode(), c.target_mode);
    // Read from the disk while a mode 2 target is still open with its buffer, so the copy must not
    // leave bytes waiting in that buffer.
    EXPECT_EQ(target_file.Read(), content);
  }

  TempFile empty_file;
  TempFile target_file;
  target_file.Write({1, 2});
  VFile empty;
  VFile target;
  ASSERT_EQ(empty.SetPath(empty_file.device()), kOk);
  ASSERT_EQ(target.SetPath(target_file.device()), kOk);
  ASSERT_EQ(empty.CopyTo(&target), kOk);
  // An empty source still has to replace the target: its two old bytes go.
  EXPECT_EQ(target_file.Size(), 0);
}

TEST(VFile, CopyOntoItsOwnPathIsRefused) {
  TempFile temp;
  temp.Write({1, 2, 3});
  VFile a;
  VFile b;
  ASSERT_EQ(a.SetPath(temp.device()), kOk);
  ASSERT_EQ(b.SetPath(temp.device()), kOk);
  // Two objects, one path: comparing the objects alone would not catch this, and emptying the
  // target would destroy the source.
  EXPECT_EQ(a.CopyTo(&b), generalErrInvalidParameter);
  EXPECT_EQ(a.CopyTo(&a), generalErrInvalidParameter);
  EXPECT_EQ(a.CopyTo(nullptr), generalErrInvalidParameter);
  EXPECT_EQ(temp.Read(), (std::vector<uint8_t>{1, 2, 3}));

  // A source that cannot be opened leaves an existing target alone.
  TempFile target_file;
  target_file.Write({4});
  temp.Remove();
  ASSERT_EQ(b.SetPath(target_file.device()), kOk);
  // The source is opened before the target is touched, so the target still holds its byte.
  EXPECT_EQ(a.CopyTo(&b), vfileErrFileNotFound);
  EXPECT_EQ(target_file.Read(), (std::vector<uint8_t>{4}));
}

// A copy that fails half-way (the process may not write files past 300000 bytes) to a name
// where there was no file leaves no file there.  Run in a child, as the limit is per process.
TEST(VFile, FailedCopyLeavesNoTarget) {
  TempFile source_file;
  source_file.Write(RandomBytes(kChunk * 3, 8));
  TempFile target_file;
  // No file under the target's name before (an existing one is kept, below).
  target_file.Remove();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error that CopyTo can handle.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {300000, 300000};
    // Lowers the hard limit as well, which a process without privileges cannot raise again. That
    // is one more reason to do it in a child.
    setrlimit(RLIMIT_FSIZE, &limit);
    VFile source;
    VFile target;
    source.SetPath(source_file.device());
    target.SetPath(target_file.device());
    QRESULT result = source.CopyTo(&target);
    // _exit runs no destructors, so the child's copies of the two TempFile objects do not delete
    // the parent's files.
    _exit(result == kOk ? 1 : target_file.Exists() ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the copy succeeded; 2: the target was left";
  EXPECT_FALSE(target_file.Exists());
}

// A copy over an existing file that fails half-way (the same limit) leaves that file exactly
// as it was, and no temporary beside it.
TEST(VFile, FailedCopyLeavesAnExistingTargetAsItWas) {
  TempFile source_file;
  source_file.Write(RandomBytes(kChunk * 3, 8));
  char folder_name[] = "/tmp/qrn_copyover_XXXXXX";
  // A folder of its own, so the listing at the end can contain just the target and whatever the
  // copy left behind.
  ASSERT_NE(mkdtemp(folder_name), nullptr);
  const std::filesystem::path folder = folder_name;
  const std::filesystem::path target_path = folder / "kept.bin";
  const std::vector<uint8_t> kept = RandomBytes(5000, 9);
  {
    std::ofstream out(target_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(kept.data()), static_cast<std::streamsize>(kept.size()));
  }
  const std::u16string target_device = testfiles::DeviceName(target_path.string());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {300000, 300000};
    setrlimit(RLIMIT_FSIZE, &limit);
    VFile source;
    VFile target;
    source.SetPath(source_file.device());
    target.SetPath(target_device.c_str());
    // Here the exit code tells only whether the copy failed; the parent looks at the file and the
    // folder itself.
    _exit(source.CopyTo(&target) == kOk ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy succeeded";
  std::ifstream in(target_path, std::ios::binary);
  // The extra parentheses keep this from being read as the declaration of a function.
  const std::vector<uint8_t> now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, kept);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"kept.bin"}) << "a temporary was left beside it";
  std::filesystem::remove_all(folder);
}

// "\dev\full" is one file for every process of the machine: another test holding it for a
// moment keeps an exclusive open out, so the open waits for it (at most two seconds).
namespace {
QRESULT OpenDevFull(VFile& file) {
  QRESULT result = kOk;
  for (int attempt = 0; attempt < 200; ++attempt) {
    result = file.Open(2);
    // These two codes are what a file held elsewhere gives: the first when no one else may open
    // it, the second when it can still be read. Success and other errors end the loop at once.
    if (result != vfileErrFileAccesDenied && result != vfileErrInvalidOpenMode) break;
    usleep(10000);
  }
  return result;
}
}  // namespace

// "\dev\full" accepts opens and refuses every write with ENOSPC: the system's number 112 comes
// back unchanged, at once unbuffered and at the write-back when buffered.
TEST(VFile, FullStorageGivesTheSystemNumber) {
  VFile file;
  ASSERT_EQ(file.SetPath(u"\\dev\\full"), kOk);
  ASSERT_EQ(OpenDevFull(file), kOk);
  uint32_t written = 99;
  EXPECT_EQ(file.Write(4, "abcd", &written), static_cast<QRESULT>(ERROR_DISK_FULL));
  // Unbuffered, the failure shows in the write itself: the count is set to 0 and the position does
  // not move. Nothing is left to write, so Close succeeds.
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(PositionOf(file), 0u);
  EXPECT_EQ(file.Close(), kOk);

  ASSERT_EQ(file.SetBufferSize(512), kOk);
  ASSERT_EQ(OpenDevFull(file), kOk);
  EXPECT_EQ(file.Write(4, "abcd", nullptr), kOk) << "held in the buffer";
  // A failed flush keeps the four bytes in the buffer, and the checks below depend on that.
  EXPECT_EQ(file.FlushBuffer(), static_cast<QRESULT>(ERROR_DISK_FULL));
  // A size change that cannot write the window back leaves window, size and position alone.
  ASSERT_EQ(file.SeekTo(3), kOk);
  EXPECT_EQ(file.SetSize(1), static_cast<QRESULT>(ERROR_DISK_FULL));
  EXPECT_EQ(SizeOf(file), 4u);
  EXPECT_EQ(PositionOf(file), 3u);
  uint8_t byte = 0;
  EXPECT_EQ(file.ReadByte(&byte), kOk);
  // Served from the buffer, which still covers offsets 0 to 3.
  EXPECT_EQ(byte, 'd');
  EXPECT_EQ(file.SeekTo(1), kOk) << "still inside the window: no write-back needed";
  // A failed switch keeps the buffer and its bytes.
  EXPECT_EQ(file.SetBufferSize(1024), static_cast<QRESULT>(ERROR_DISK_FULL));
  // Close tries the write-back once more and reports its failure, but gives the handle back
  // regardless, so the object does not stay open on a full disk.
  EXPECT_EQ(file.Close(), static_cast<QRESULT>(ERROR_DISK_FULL));
  uint8_t open = 1;
  file.IsOpen(&open);
  EXPECT_EQ(open, 0) << "closed all the same";
}
