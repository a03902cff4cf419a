// In-place rename and delete of zip entries, the in-memory directory and the file moves,
// checked against Info-ZIP's zip and unzip.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "common/Utilities.h"
#include "common/ZipArchive.h"
#include "common/ZipReader.h"
#include "common/tests/ZipTestSupport.h"

using namespace qrnzip;
using namespace ziptest;

namespace {

// Bytes drawn from a generator seeded with seed. Text mode draws 'a' to 'g' and about one time in
// nine adds -33, giving '@' to 'F', so deflate has a small alphabet to work on. Binary mode takes
// the low byte of each draw and hardly compresses.
std::string Content(int seed, size_t size, bool text) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out)
    c = text ? static_cast<char>('a' + random() % 7 + (random() % 9 == 0 ? -65 + 32 : 0))
             : static_cast<char>(random());
  return out;
}

// An archive made by Info-ZIP's zip, edited in memory and checked on disk.
class ZipEditTest : public ::testing::Test {
 protected:
  // Entries in archive order.
  void MakeArchive(const std::vector<std::pair<std::string, std::string>>& entries,
                   const std::string& zip_options = "-q") {
    // The names go to zip in the order given, and that order becomes the archive's. Called again
    // within one test, zip updates the in.zip already there, so entries from an earlier call that
    // are not given again would stay in it.
    std::string names;
    for (const auto& [name, bytes] : entries) {
      // Names such as word/middle.bin hold a folder, which has to exist before the file can be
      // written.
      std::filesystem::create_directories(std::filesystem::path(dir_ / ("src/" + name)).parent_path());
      WriteAll(dir_ / ("src/" + name), std::vector<uint8_t>(bytes.begin(), bytes.end()));
      names += " ";
      names += Quote(name);
      contents_[name] = bytes;
    }
    int status = 0;
    RunCommand("cd " + Quote(dir_ / "src") + " && zip " + zip_options + " " + Quote(dir_ / "in.zip") +
            names + " 2>&1",
        &status);
    // An ASSERT here returns from this helper only. The test that called it runs on, though it is
    // already marked as failed.
    ASSERT_EQ(status, 0);
    mem_.data = ReadAll(dir_ / "in.zip");
    // mem_.data is what the handle edits. This copy stays untouched, so tests can compare against
    // it or start again from it.
    original_ = mem_.data;
  }

  // Opens whatever mem_.data holds at that moment as an existing archive. The result is null when
  // the bytes are refused, and then there is no handle to close.
  ZipHandle* Open() {
    funcs_ = MemFuncs(&mem_);
    return zipOpen2("vfile:", APPEND_STATUS_ADDINZIP, nullptr, &funcs_);
  }

  // Call this after zipClose: the directory is written back at close, so bytes saved earlier would
  // not be a complete archive.
  std::string Save() {
    std::string path = dir_ / "out.zip";
    WriteAll(path, mem_.data);
    return path;
  }

  // Every entry but those renamed or deleted is there with its bytes.
  void ExpectEntries(const std::string& archive, const std::vector<std::string>& names) {
    // unzip -t must pass before the names are compared. The comparison is ordered, so an entry
    // that kept its bytes but changed its place fails too.
    ASSERT_TRUE(UnzipTestPasses(archive));
    EXPECT_EQ(UnzipNames(archive), names);
  }

  TempDir dir_;
  MemFile mem_;
  // Kept as a member because zipOpen2 is given its address, and the table then lives as long as
  // the test.
  ZipFileFuncs funcs_;
  std::vector<uint8_t> original_;
  // Keyed by the name an entry had in MakeArchive. After a rename, look the bytes up under the old
  // name.
  std::map<std::string, std::string> contents_;
};

// A small text entry, a large one that barely compresses and a small one again, so edits at the
// front, in the middle and at the end each have other data to keep. The static is built once, so
// each caller gets the same bytes and the references stay valid.
const std::vector<std::pair<std::string, std::string>>& ThreeEntries() {
  static const std::vector<std::pair<std::string, std::string>> entries = {
      {"first.xml", Content(1, 3000, true)},
      {"word/middle.bin", Content(2, 70000, false)},
      {"last.txt", Content(3, 500, true)},
  };
  return entries;
}

struct RenameCase {
  const char* old_name;
  const char* new_name;
};

class ZipRenameTest : public ZipEditTest, public ::testing::WithParamInterface<RenameCase> {};

// Runs one rename per case, closes and lets unzip judge the file. Entries must keep their places,
// so the expected list swaps the name where it stands instead of moving it to the end.
TEST_P(ZipRenameTest, LeavesValidArchiveWithOtherEntriesUnchanged) {
  MakeArchive(ThreeEntries());
  const RenameCase& c = GetParam();
  ZipHandle* zip = Open();
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zipRenameEntry(zip, c.old_name, c.new_name), ZIP_OK);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  std::string out = Save();

  std::vector<std::string> expected;
  for (const auto& [name, bytes] : ThreeEntries()) expected.push_back(name == c.old_name ? c.new_name : name);
  ExpectEntries(out, expected);
  for (const auto& [name, bytes] : ThreeEntries())
    EXPECT_EQ(UnzipBytes(out, name == c.old_name ? c.new_name : name), bytes) << name;
  // A name is stored twice, in the local header and in the directory record, so the file changes
  // by twice the difference. Renaming first.xml to f.xml gives 5 - 9 = -4, and the archive shrinks
  // by 8 bytes.
  int64_t growth = static_cast<int64_t>(std::strlen(c.new_name)) - std::strlen(c.old_name);
  EXPECT_EQ(static_cast<int64_t>(mem_.data.size()), static_cast<int64_t>(original_.size()) + 2 * growth);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ZipRenameTest,
    ::testing::Values(RenameCase{"first.xml", "f.xml"},          // shorter, first entry
                      RenameCase{"first.xml", "FIRST.XML"},      // same length
                      RenameCase{"first.xml", "first.xml.bak"},  // longer, before the others
                      RenameCase{"word/middle.bin", "m"},
                      // far longer than the last record's own fields
                      RenameCase{"last.txt", "a/very/long/folder/name/that/keeps/going/and/going/"
                                             "and/going/until/it/is/much/longer/last.txt"}));

TEST_F(ZipEditTest, SameLengthRenameRewritesOnlyTheNameFields) {
  MakeArchive(ThreeEntries());
  ZipHandle* zip = Open();
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zipRenameEntry(zip, "last.txt", "LAST.TXT"), ZIP_OK);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  ASSERT_EQ(mem_.data.size(), original_.size());
  size_t differing = 0;
  for (size_t i = 0; i < original_.size(); ++i) differing += original_[i] != mem_.data[i];
  // The dot is equal in both names, so 7 letters differ in each of the two copies: 14 bytes,
  // within the limit of 16. A changed offset, size or checksum elsewhere could push the count over
  // it.
  EXPECT_LE(differing, 2 * std::strlen("last.txt"));
  EXPECT_GT(differing, 0u);
}

// The local header offsets of the directory's records, in order.
std::vector<uint32_t> LocalOffsets(ZipHandle* zip) {
  // Walks the directory through the handle's own seek and read, which moves the handle's cursor.
  // The checks are EXPECT because gtest allows ASSERT only in functions that return void.
  std::vector<uint32_t> offsets;
  for (uint32_t at = 0; at < zip->size;) {
    uint8_t header[46];
    EXPECT_EQ(zipCdSeek(zip, at, 0), ZIP_OK);
    EXPECT_EQ(zipCdRead(zip, header, 46), ZIP_OK);
    offsets.push_back(ReadLE32(header + 42));
    // The three lengths are those of the name, the extra field and the comment, which follow the
    // 46 fixed bytes. A record with a 9-byte name and neither of the others is 55 bytes long.
    at += 46 + ReadLE16(header + 28) + ReadLE16(header + 30) + ReadLE16(header + 32);
  }
  return offsets;
}

TEST_F(ZipEditTest, LongerNameShiftsLaterEntriesAndExtentsMatchTheReader) {
  MakeArchive(ThreeEntries());
  ZipHandle* zip = Open();
  ASSERT_NE(zip, nullptr);
  std::vector<uint32_t> before = LocalOffsets(zip);
  uint32_t directory_size = zip->size;
  ASSERT_EQ(before.size(), 3u);
  // Extents agree with what minizip's reader says of the same entries.
  MemFile copy;
  // The reader gets its own copy of the bytes, so its seeks do not move the stream position that
  // the open zip handle uses.
  copy.data = original_;
  ZipFileFuncs copy_funcs = MemFuncs(&copy);
  UnzHandle* unz = unzOpen2("vfile:", &copy_funcs);
  ASSERT_NE(unz, nullptr);
  for (const auto& [name, bytes] : ThreeEntries()) {
    uint32_t local = 0, length = 0, offset = 0, header = 0;
    ASSERT_EQ(zipFindEntryExtent(zip, name.c_str(), &local, &length), 1);
    ASSERT_EQ(unzLocateFile(unz, name.c_str(), 1), UNZ_OK);
    unz_file_info info;
    ASSERT_EQ(unzGetCurrentFileLocalInfo(unz, &offset, &header, &info), UNZ_OK);
    EXPECT_EQ(local, offset);
    // The extent runs from the start of the local header to the end of the compressed data, so it
    // is the header's size with name and extra field plus the compressed size.
    EXPECT_EQ(length, header + info.compressed_size);
  }
  unzClose(unz);
  EXPECT_EQ(zipFindEntryExtent(zip, "missing", nullptr, nullptr), 0);

  ASSERT_EQ(zipRenameEntry(zip, "first.xml", "first.xml.old"), ZIP_OK);
  std::vector<uint32_t> after = LocalOffsets(zip);
  // The new name is 4 bytes longer. The first entry still starts where it did, since its name
  // grows behind its own header start, while both later entries move up by 4 and their records
  // must say so.
  EXPECT_EQ(after, (std::vector<uint32_t>{before[0], before[1] + 4, before[2] + 4}));
  // The directory holds only one of the two copies of the name, so it grows by 4 while the whole
  // file grows by 8.
  EXPECT_EQ(zip->size, directory_size + 4);
  uint32_t offset = 0;
  EXPECT_EQ(zipCdFindEntry(zip, "first.xml", &offset, nullptr), 0);
  EXPECT_EQ(zipCdFindEntry(zip, "first.xml.old", &offset, nullptr), 1);
  EXPECT_EQ(offset, 0u);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  EXPECT_TRUE(UnzipTestPasses(Save()));
}

TEST_F(ZipEditTest, RenameOfAbsentEntryIsAParameterError) {
  MakeArchive(ThreeEntries());
  ZipHandle* zip = Open();
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zipRenameEntry(zip, "nothere", "x"), ZIP_PARAMERROR);
  // An empty new name is refused even though the entry exists. Neither failed call may leave a
  // trace, so closing has to write the directory back byte for byte.
  EXPECT_EQ(zipRenameEntry(zip, "last.txt", ""), ZIP_PARAMERROR);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  EXPECT_EQ(mem_.data, original_);
}

TEST_F(ZipEditTest, DeleteKeepsOtherEntries) {
  MakeArchive(ThreeEntries());
  for (const auto& [victim, unused] : ThreeEntries()) {
    // Each round deletes a different entry from the full archive, so the result of the round
    // before must be discarded first.
    mem_.data = original_;
    ZipHandle* zip = Open();
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(zipDeleteEntry(zip, victim.c_str()), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    std::string out = Save();
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : ThreeEntries())
      if (name != victim) expected.push_back(name);
    ExpectEntries(out, expected);
    for (const auto& name : expected) EXPECT_EQ(UnzipBytes(out, name), contents_[name]);
  }
}

TEST_F(ZipEditTest, DeletingAnAbsentEntryChangesNothing) {
  MakeArchive(ThreeEntries());
  ZipHandle* zip = Open();
  ASSERT_NE(zip, nullptr);
  // Names are matched with case, so first.XML is not first.xml. Deleting what is not there counts
  // as success, whereas renaming it is an error.
  EXPECT_EQ(zipDeleteEntry(zip, "first.XML"), ZIP_OK);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  EXPECT_EQ(mem_.data, original_);
}

TEST_F(ZipEditTest, DeletingTheOnlyEntryLeavesAnEmptyFile) {
  MakeArchive({{"only.txt", "alone"}});
  ZipHandle* zip = Open();
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zipDeleteEntry(zip, "only.txt"), ZIP_OK);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  // With no entries left, close writes no end record either, and the file ends up with zero bytes.
  // Such a file cannot be opened again with APPEND_STATUS_ADDINZIP.
  EXPECT_TRUE(mem_.data.empty());
}

TEST_F(ZipEditTest, RenamesAndDeletesMixedWithAddedEntries) {
  MakeArchive(ThreeEntries());
  ZipHandle* zip = Open();
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zipRenameEntry(zip, "word/middle.bin", "word/middle-renamed.bin"), ZIP_OK);
  std::string added = Content(9, 20000, true);
  // A negative window size asks zlib for raw deflate data without its own header and trailer,
  // which is the form zip entries hold.
  ASSERT_EQ(zipOpenNewFileInZip3(zip, "added.xml", nullptr, nullptr, 0, nullptr, 0, nullptr,
                                 Z_DEFLATED, 6, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0),
            ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(zip, added.data(), static_cast<unsigned>(added.size())), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  // first.xml lies before everything else, so removing it shifts the renamed entry, last.txt and
  // the entry added a moment ago. The rename that follows must then find added.xml at its new
  // place.
  ASSERT_EQ(zipDeleteEntry(zip, "first.xml"), ZIP_OK);
  ASSERT_EQ(zipRenameEntry(zip, "added.xml", "[Content_Types].xml"), ZIP_OK);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  std::string out = Save();
  ExpectEntries(out, {"word/middle-renamed.bin", "last.txt", "[Content_Types].xml"});
  EXPECT_EQ(UnzipBytes(out, "word/middle-renamed.bin"), contents_["word/middle.bin"]);
  // unzip reads its name arguments as patterns, in which bare brackets would mean a set of
  // characters, so they are escaped.
  EXPECT_EQ(UnzipBytes(out, "\\[Content_Types\\].xml"), added);
}

// Renames, deletions and added entries in seeded orders, with the archive closed and opened
// again between some of them: unzip -t passes and python's zipfile reads every entry, in the
// order and with the bytes of a plain model.
TEST_F(ZipEditTest, SeededEditsReadBackAsZipfileSays) {
  for (int seed = 1; seed <= 6; ++seed) {
    MakeArchive(ThreeEntries());
    std::vector<std::pair<std::string, std::string>> model = ThreeEntries();
    std::mt19937 random(seed);
    int fresh = 0;
    // The running number makes each name unique within a seed, so a rename or an add cannot
    // collide with an entry in the model. About a third are padded to exactly 255 bytes: "n1/" has
    // 3, so 252 letters follow.
    auto new_name = [&] {
      std::string name = "n" + std::to_string(++fresh) + "/";
      name += std::string(random() % 3 == 0 ? 255 - name.size() : random() % 40, 'a' + random() % 26);
      return name;
    };
    ZipHandle* zip = Open();
    ASSERT_NE(zip, nullptr);
    for (int step = 0; step < 14; ++step) {
      // An empty model forces an add. There is nothing to rename or delete, and closing now would
      // leave an empty file that the reopening branch could not open.
      unsigned kind = model.empty() ? 2 : random() % 4;
      if (kind == 0) {
        size_t which = random() % model.size();
        std::string name = new_name();
        ASSERT_EQ(zipRenameEntry(zip, model[which].first.c_str(), name.c_str()), ZIP_OK);
        // Only the name changes in the model, not the position, because a rename must leave the
        // archive's order alone.
        model[which].first = name;
      } else if (kind == 1) {
        size_t which = random() % model.size();
        ASSERT_EQ(zipDeleteEntry(zip, model[which].first.c_str()), ZIP_OK);
        model.erase(model.begin() + static_cast<long>(which));
      } else if (kind == 2) {
        // The seed and the step together choose the content, so entries added at different steps
        // hold different data. The size may come out as 0.
        std::string name = new_name(), bytes = Content(seed * 100 + step, random() % 30000, true);
        int method = random() % 2 ? Z_DEFLATED : 0;
        ASSERT_EQ(zipOpenNewFileInZip3(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                       method, method ? 6 : 0, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                       nullptr, 0),
                  ZIP_OK);
        // An entry without bytes is opened and closed with no write between, which covers empty
        // entries both stored and deflated.
        if (!bytes.empty()) {
          ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())),
                    ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        model.emplace_back(name, bytes);
      } else {
        // Closing here forces the edits so far through the written file, so the steps that follow
        // work on a directory parsed from disk form rather than the one held in memory.
        ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
        zip = Open();
        ASSERT_NE(zip, nullptr) << seed << " step " << step;
      }
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    std::string out = Save();
    if (model.empty()) {
      EXPECT_TRUE(mem_.data.empty()) << seed;
      continue;
    }
    ASSERT_TRUE(UnzipTestPasses(out)) << seed;
    std::filesystem::path parts = dir_ / "parts";
    // Files left by the seed before would otherwise remain under the same numbers and could be
    // compared in place of missing ones.
    std::filesystem::remove_all(parts);
    std::filesystem::create_directories(parts);
    // Each entry is written to a file named by its index. The entry names hold slashes and run up
    // to 255 bytes, so they are only printed, one to a line, and not used as paths.
    std::string names = RunCommand(
        "/usr/bin/python3 -c \"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
        "for i, n in enumerate(z.namelist()):\n"
        "    open(sys.argv[2] + '/' + str(i), 'wb').write(z.read(n)); print(n)\" " +
        Quote(out) + " " + Quote(parts));
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : model) expected.push_back(name);
    ASSERT_EQ(Lines(names), expected) << seed;
    for (size_t i = 0; i < model.size(); ++i) {
      std::vector<uint8_t> bytes = ReadAll(parts / std::to_string(i));
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), model[i].second) << seed << " " << i;
    }
  }
}

TEST_F(ZipEditTest, DeletingAnEntryWithADataDescriptor) {
  // zip writing to a pipe cannot seek back, so every entry carries a data descriptor.
  for (int i = 0; i < 3; ++i)
    WriteAll(dir_ / Numbered("d", i), std::vector<uint8_t>(1000 + i, 'a' + i));
  int status = 0;
  RunCommand("cd " + Quote(dir_.path().string()) + " && zip -q - d0 d1 d2 | cat > in.zip", &status);
  ASSERT_EQ(status, 0);
  mem_.data = ReadAll(dir_ / "in.zip");
  // Byte 6 is the low half of the flags in the first local header, and bit 3 there says that
  // checksum and sizes follow the data. Without it the test would not exercise descriptors at all.
  ASSERT_NE(mem_.data[6] & 8, 0) << "expected a data descriptor";
  ZipHandle* zip = Open();
  ASSERT_NE(zip, nullptr);
  // The descriptor lies between an entry's data and the next local header, so a delete has to take
  // it out along with the entry. d1 goes first, with entries on both sides, then d0 from the start
  // of the file.
  ASSERT_EQ(zipDeleteEntry(zip, "d1"), ZIP_OK);
  ASSERT_EQ(zipDeleteEntry(zip, "d0"), ZIP_OK);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  std::string out = Save();
  EXPECT_EQ(UnzipNames(out), std::vector<std::string>{"d2"});
  // d2 was written as 1000 + 2 bytes of 'a' + 2.
  EXPECT_EQ(UnzipBytes(out, "d2"), std::string(1002, 'c'));
}

TEST_F(ZipEditTest, EmptyingTheLastDirectoryBlockFreesIt) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 300; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "folder/entry-with-a-longer-name-%03d.txt", i);
    entries.push_back({name, std::to_string(i)});
  }
  MakeArchive(entries, "-q -0");
  ZipHandle* zip = Open();
  ASSERT_NE(zip, nullptr);
  uint32_t blocks = zip->block_count;
  // With at least three blocks, full blocks still stand before the last one after it has been
  // freed.
  ASSERT_GE(blocks, 3u);
  uint32_t last_used = zip->last_block->used;
  // Records are 46 bytes plus the 39-byte name and Info-ZIP's extra fields.
  size_t deleted = 0;
  // Records are taken from the front, so what follows moves down across the block borders and the
  // last block drains although none of its own records is deleted.
  while (zip->block_count == blocks) {
    ASSERT_EQ(zipDeleteEntry(zip, entries[deleted].first.c_str()), ZIP_OK);
    ++deleted;
  }
  EXPECT_EQ(zip->block_count, blocks - 1);
  // 85 leaves out the extra fields, so the product undercounts the bytes removed. Even so it must
  // exceed what the last block held, or the block was given up too early.
  EXPECT_GT(deleted * 85, last_used);
  // Every block but the last is full. Of the blocks - 1 that remain, blocks - 2 count with their
  // whole capacity and the last with its used bytes.
  EXPECT_EQ(zip->size, (blocks - 2) * kCdBlockData + zip->last_block->used);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  std::string out = Save();
  ASSERT_TRUE(UnzipTestPasses(out));
  EXPECT_EQ(UnzipNames(out).size(), entries.size() - deleted);
  EXPECT_EQ(UnzipBytes(out, entries[299].first), "299");
}

TEST_F(ZipEditTest, FailedWriteOfAnAddedEntryLeavesTheArchiveAsBefore) {
  MakeArchive(ThreeEntries());
  // The same edits without the failing entry.
  ZipHandle* zip = Open();
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zipRenameEntry(zip, "first.xml", "first-longer.xml"), ZIP_OK);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  // The rename alone, closed normally, is the result that each failed add below must come back to.
  std::vector<uint8_t> expected = mem_.data;

  std::string big = Content(4, 300000, false);
  // Failing in the data, in the header update at its close, in the record and in the end record
  // that minizip writes behind a stored entry of 300000 bytes.
  for (uint64_t budget : {10u, 5000u, 200000u, 300040u, 300060u, 300110u}) {
    mem_.data = original_;
    mem_.write_budget = UINT64_MAX;
    zip = Open();
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(zipRenameEntry(zip, "first.xml", "first-longer.xml"), ZIP_OK);
    // The budget is set only now because the rename writes to the file as well and must succeed
    // first.
    mem_.write_budget = budget;
    int result = zipOpenNewFileInZip3(zip, "big.bin", nullptr, nullptr, 0, nullptr, 0, nullptr,
                                      0, 0, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0);
    // Depending on the budget a different call fails. The later ones are skipped then, so result
    // holds the first error.
    if (result == ZIP_OK) result = zipWriteInFileInZip(zip, big.data(), static_cast<unsigned>(big.size()));
    if (result == ZIP_OK) result = zipCloseFileInZip(zip);
    EXPECT_NE(result, ZIP_OK) << budget;
    EXPECT_EQ(zipWriteInFileInZip(zip, "x", 1), ZIP_PARAMERROR) << "no entry is open any more";
    // The limit is lifted before closing, since the directory must still be written behind the
    // entries that were kept.
    mem_.write_budget = UINT64_MAX;
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    // Equality means that the partial bytes of big.bin are gone and the directory has no record of
    // it, while the rename done earlier survives.
    EXPECT_EQ(mem_.data, expected) << budget;
  }
}

TEST_F(ZipEditTest, FailedDirectoryWriteAtCloseLeavesNoDirectory) {
  MakeArchive(ThreeEntries());
  ZipHandle* zip = Open();
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zipDeleteEntry(zip, "last.txt"), ZIP_OK);
  // After the delete the stream stands where close will write the directory. The ten bytes that
  // get through must be cut off again, so the file ends exactly here.
  uint32_t start = static_cast<uint32_t>(mem_.position);
  mem_.write_budget = 10;
  EXPECT_EQ(zipClose(zip, nullptr), ZIP_ERRNO);
  EXPECT_EQ(mem_.data.size(), start);
}

TEST_F(ZipEditTest, NewArchiveWithEntriesThenEmptied) {
  funcs_ = MemFuncs(&mem_);
  ZipHandle* zip = zipOpen2("vfile:", APPEND_STATUS_CREATE, nullptr, &funcs_);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, bytes] : ThreeEntries()) {
    // No zipCloseFileInZip follows in this loop: opening the next entry finishes the one before,
    // and zipClose finishes the last.
    ASSERT_EQ(zipOpenNewFileInZip3(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, 9, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, "made here"), ZIP_OK);
  std::string out = Save();
  ExpectEntries(out, {"first.xml", "word/middle.bin", "last.txt"});
  EXPECT_EQ(UnzipBytes(out, "word/middle.bin"), ThreeEntries()[1].second);

  const char* comment = nullptr;
  zip = zipOpen2("vfile:", APPEND_STATUS_ADDINZIP, &comment, &funcs_);
  ASSERT_NE(zip, nullptr);
  // The comment given to zipClose is read back when the archive is opened again.
  EXPECT_STREQ(comment, "made here");
  for (const auto& [name, bytes] : ThreeEntries()) ASSERT_EQ(zipDeleteEntry(zip, name.c_str()), ZIP_OK);
  EXPECT_EQ(zip->entry_count, 0u);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  // The archive comment does not keep the file alive: without entries there is no end record to
  // hold it.
  EXPECT_TRUE(mem_.data.empty());
}

TEST_F(ZipEditTest, AnEmptyNameIsRefusedWhenAdding) {
  funcs_ = MemFuncs(&mem_);
  ZipHandle* zip = zipOpen2("vfile:", APPEND_STATUS_CREATE, nullptr, &funcs_);
  ASSERT_NE(zip, nullptr);
  // The refused name comes while a.txt is still open, and b.txt must be accepted after it. Each
  // accepted entry gets its own five-character name as content.
  for (const char* name : {"a.txt", "", "b.txt"}) {
    int expected = name[0] == '\0' ? ZIP_PARAMERROR : ZIP_OK;
    ASSERT_EQ(zipOpenNewFileInZip3(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   6, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0),
              expected)
        << name;
    if (expected == ZIP_OK) {
      ASSERT_EQ(zipWriteInFileInZip(zip, name, 5), ZIP_OK);
    }
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  zip = Open();
  ASSERT_NE(zip, nullptr);  // the archive written here can be edited again
  ASSERT_EQ(zipDeleteEntry(zip, "b.txt"), ZIP_OK);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  ExpectEntries(Save(), {"a.txt"});
}

// Another writer's entry with an empty name does not hide the entries after it.
TEST_F(ZipEditTest, EntriesAfterAnEmptyNameAreFound) {
  std::string made = dir_ / "in.zip";
  int status = 0;
  RunCommand("/usr/bin/python3 -c \"import zipfile\nz = zipfile.ZipFile('" + made +
                 "', 'w')\nfor n in ['first', '', 'last']: z.writestr(zipfile.ZipInfo(n), n * 50)\n"
                 "z.close()\" 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  mem_.data = ReadAll(made);
  ZipHandle* zip = Open();
  ASSERT_NE(zip, nullptr);
  uint32_t offset = 0;
  // The search must step over a record with a name length of 0 and go on, since "last" comes after
  // it.
  EXPECT_EQ(zipCdFindEntry(zip, "last", &offset, nullptr), 1);
  ASSERT_EQ(zipDeleteEntry(zip, "last"), ZIP_OK);
  EXPECT_EQ(zip->entry_count, 2u);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  // (unzip prints the name before an empty one again.)
  EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"import zipfile\nprint(zipfile.ZipFile('" + Save() +
                       "').namelist())\""),
            "['first', '']\n");
}

// An archive begun after the end of an existing file keeps the file's bytes, entries or none.
TEST_F(ZipEditTest, CreateAfterKeepsTheFileItFollows) {
  const std::vector<uint8_t> own(1000, 0x5A);
  // The empty case must come first: the check after the loop unzips what the second round left in
  // mem_.data.
  for (bool add : {false, true}) {
    mem_.data = own;
    funcs_ = MemFuncs(&mem_);
    ZipHandle* zip = zipOpen2("vfile:", APPEND_STATUS_CREATEAFTER, nullptr, &funcs_);
    ASSERT_NE(zip, nullptr);
    if (add) {
      ASSERT_EQ(zipOpenNewFileInZip3(zip, "x.txt", nullptr, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, 6, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0),
                ZIP_OK);
      ASSERT_EQ(zipWriteInFileInZip(zip, "hello", 5), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    ASSERT_GE(mem_.data.size(), own.size()) << add;
    EXPECT_TRUE(std::equal(own.begin(), own.end(), mem_.data.begin())) << add;
    // Without an entry nothing is written at all, so the size stays at 1000. With one, the archive
    // follows the old bytes.
    EXPECT_EQ(mem_.data.size() > own.size(), add);
  }
  EXPECT_EQ(UnzipBytes(Save(), "x.txt"), "hello");
}

TEST_F(ZipEditTest, BrokenArchivesAreRefused) {
  MakeArchive(ThreeEntries());
  std::vector<std::vector<uint8_t>> broken;
  broken.push_back({});
  broken.push_back(std::vector<uint8_t>(original_.begin(), original_.begin() + 100));
  std::vector<uint8_t> bad_count = original_;
  // The end record is 22 bytes when the archive has no comment, so 12 from the end is its byte 10,
  // the total number of entries. It now says 7 where the directory holds 3 records.
  bad_count[bad_count.size() - 12] = 7;  // entries in the end record
  broken.push_back(bad_count);
  std::vector<uint8_t> bad_record = original_;
  // Six from the end is byte 16 of the end record, the file offset of the directory. The changes
  // below use it to reach the fields of the first record.
  size_t cd = ReadLE32(&bad_record[bad_record.size() - 6]);
  bad_record[cd + 30] = 0xFF;  // an extra field running past the directory
  bad_record[cd + 31] = 0xFF;
  broken.push_back(bad_record);
  std::vector<uint8_t> zip64_marker = original_;
  WriteLE32(0xFFFFFFFF, &zip64_marker[cd + 20]);  // compressed size kept in a zip64 field
  broken.push_back(zip64_marker);
  std::vector<uint8_t> bad_offset = original_;
  WriteLE32(static_cast<uint32_t>(cd), &bad_offset[cd + 42]);  // a local header inside the directory
  broken.push_back(bad_offset);
  for (const auto& bytes : broken) {
    mem_.data = bytes;
    EXPECT_EQ(Open(), nullptr);
  }
  // A local header whose name disagrees with the directory's is not edited.
  std::vector<uint8_t> bad_local = original_;
  // This is the low byte of the name length in the first local header, changed from 9 to 3. The
  // directory is still sound, so the archive opens, and the disagreement shows only when the entry
  // is edited.
  bad_local[26] = 3;
  mem_.data = bad_local;
  ZipHandle* zip = Open();
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zipRenameEntry(zip, "first.xml", "x.xml"), ZIP_BADZIPFILE);
  EXPECT_EQ(zipDeleteEntry(zip, "first.xml"), ZIP_BADZIPFILE);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  EXPECT_EQ(mem_.data, bad_local);
}

// Entry offsets are file positions: an archive behind other bytes (a self-extractor stub),
// with its offsets adjusted to the file (zip -A) or not, is refused and left as it was.
TEST_F(ZipEditTest, BytesBeforeTheFirstEntryAreRefused) {
  MakeArchive(ThreeEntries());
  for (bool adjust : {false, true}) {
    // Unadjusted, the first record still gives offset 0, which now falls in the stub. Adjusted, it
    // gives 1000, which is right for the file but leaves bytes before the first entry. Both must
    // be refused.
    std::vector<uint8_t> stub(1000, 0x5A);
    stub.insert(stub.end(), original_.begin(), original_.end());
    std::string path = dir_ / "stub.zip";
    WriteAll(path, stub);
    if (adjust) {
      int status = 0;
      RunCommand("zip -qA " + Quote(path) + " 2>&1", &status);
      ASSERT_EQ(status, 0);
      ASSERT_TRUE(UnzipTestPasses(path));
    }
    mem_.data = ReadAll(path);
    std::vector<uint8_t> before = mem_.data;
    EXPECT_EQ(Open(), nullptr) << adjust;
    EXPECT_EQ(mem_.data, before) << adjust;
  }
}

// Names are at most 255 bytes: longer ones are refused when adding and renaming, before any
// byte of the archive changes, and are never found in the directory.
TEST_F(ZipEditTest, NamesOf256BytesOrMoreAreRefused) {
  MakeArchive(ThreeEntries());
  const std::string longest = std::string(251, 'n') + ".xml", too_long = longest + "x";
  ASSERT_EQ(longest.size(), 255u);
  struct Case {
    // A reference, so the cases must not outlive too_long and longest, which are declared before
    // the loop.
    const std::string& name;
    int result;
  };
  for (const Case& c : {Case{too_long, ZIP_PARAMERROR}, Case{longest, ZIP_OK}}) {
    mem_.data = original_;
    ZipHandle* zip = Open();
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zipOpenNewFileInZip3(zip, c.name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, 6, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0),
              c.result)
        << c.name.size();
    if (c.result == ZIP_OK) {
      // The added entry is not closed here, so the rename runs while it is still open, and the
      // search after it must already find its record.
      ASSERT_EQ(zipWriteInFileInZip(zip, "added", 5), ZIP_OK);
    }
    // Changing the first letter keeps the length but makes the name differ from the one just
    // added, so both can be in the archive.
    const std::string renamed = "r" + c.name.substr(1);
    EXPECT_EQ(zipRenameEntry(zip, "last.txt", renamed.c_str()), c.result) << c.name.size();
    EXPECT_EQ(zipCdFindEntry(zip, c.name.c_str(), nullptr, nullptr), c.result == ZIP_OK ? 1 : 0);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    if (c.result != ZIP_OK) {
      EXPECT_EQ(mem_.data, original_);
      continue;
    }
    std::string out = Save();
    ASSERT_TRUE(UnzipTestPasses(out));
    // The lengths are 9 for first.xml, 15 for word/middle.bin and 255 each for the added and the
    // renamed entry.
    EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"import zipfile\nz=zipfile.ZipFile('" + out +
                         "')\nprint(sorted(len(n) for n in z.namelist()))\"\n"),
              "[9, 15, 255, 255]\n");
    EXPECT_EQ(UnzipBytes(out, c.name), "added");
    EXPECT_EQ(UnzipBytes(out, renamed), contents_["last.txt"]);
  }
}

// The directory against a plain byte vector over random gap openings and closings.
TEST(ZipCdTest, InsertAndDeleteMatchAByteModel) {
  MemFile mem;
  ZipFileFuncs funcs = MemFuncs(&mem);
  ZipHandle* zip = zipOpen2("vfile:", APPEND_STATUS_CREATE, nullptr, &funcs);
  ASSERT_NE(zip, nullptr);
  // The directory's blocks come with its first record, so there is nowhere yet to open a gap, even
  // at position 0.
  EXPECT_EQ(zipCdInsertSpace(zip, 0, 1), ZIP_INTERNALERROR) << "no block yet";
  // One record to start from, then raw bytes.
  ASSERT_EQ(zipOpenNewFileInZip3(zip, "seed", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0,
                                 -MAX_WBITS, 8, 0, nullptr, 0),
            ZIP_OK);
  ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  std::vector<uint8_t> model(zip->size);
  ASSERT_EQ(zipCdSeek(zip, 0, 0), ZIP_OK);
  ASSERT_EQ(zipCdRead(zip, model.data(), zip->size), ZIP_OK);

  std::mt19937 random(7);
  for (int step = 0; step < 300; ++step) {
    // The + 1 lets the position be the very end, where an insert appends and a delete can only
    // take 0 bytes.
    uint32_t position = random() % (model.size() + 1);
    // Two steps in three insert, and a model under 100 bytes always does, so the directory grows
    // over many blocks while deletes of up to everything behind the position empty it again.
    if (random() % 3 != 0 || model.size() < 100) {
      uint32_t n = random() % 9000 + 1;
      ASSERT_EQ(zipCdInsertSpace(zip, position, n), ZIP_OK);
      // The new space is filled at once, so the model need not know what an insert leaves in the
      // gap.
      std::vector<uint8_t> fill(n);
      for (auto& b : fill) b = static_cast<uint8_t>(random());
      ASSERT_EQ(zipCdSeek(zip, position, 0), ZIP_OK);
      ASSERT_EQ(zipCdWrite(zip, fill.data(), n), ZIP_OK);
      model.insert(model.begin() + position, fill.begin(), fill.end());
    } else {
      uint32_t n = random() % (model.size() - position + 1);
      ASSERT_EQ(zipCdDeleteSpace(zip, position, n), ZIP_OK);
      model.erase(model.begin() + position, model.begin() + position + n);
    }
    ASSERT_EQ(zip->size, model.size());
    // The block count must be the size divided by the block capacity, rounded up, so no half-empty
    // blocks pile up in the middle. An emptied directory keeps one block.
    ASSERT_EQ(zip->block_count, model.empty() ? 1 : (model.size() + kCdBlockData - 1) / kCdBlockData);
  }
  std::vector<uint8_t> back(model.size());
  ASSERT_EQ(zipCdSeek(zip, 0, 0), ZIP_OK);
  ASSERT_EQ(zipCdRead(zip, back.data(), static_cast<uint32_t>(back.size())), ZIP_OK);
  EXPECT_EQ(back, model);

  // Bounds.
  uint8_t byte;
  // The size itself is a valid cursor position, one past it is not.
  EXPECT_EQ(zipCdSeek(zip, zip->size + 1, 0), ZIP_PARAMERROR);
  ASSERT_EQ(zipCdSeek(zip, zip->size, 0), ZIP_OK);
  EXPECT_EQ(zipCdRead(zip, &byte, 1), ZIP_PARAMERROR);
  EXPECT_EQ(zipCdRead(zip, &byte, 0), ZIP_PARAMERROR);
  // A write does not extend the directory. Room has to be opened with zipCdInsertSpace first, as
  // the loop above does.
  EXPECT_EQ(zipCdWrite(zip, &byte, 1), ZIP_INTERNALERROR);
  EXPECT_EQ(zipCdDeleteSpace(zip, zip->size, 1), ZIP_PARAMERROR);
  // From the end and from the cursor; a refused seek leaves the cursor where it was.
  ASSERT_EQ(zipCdSeek(zip, -4, 2), ZIP_OK);
  EXPECT_EQ(zip->cursor, zip->size - 4);
  ASSERT_EQ(zipCdSeek(zip, -2, 1), ZIP_OK);
  EXPECT_EQ(zip->cursor, zip->size - 6);
  // The cursor is 6 before the end, so 7 forward would land one past it. The same step with 6,
  // further down, is accepted.
  EXPECT_EQ(zipCdSeek(zip, 7, 1), ZIP_PARAMERROR);
  EXPECT_EQ(zipCdSeek(zip, 1, 2), ZIP_PARAMERROR);
  EXPECT_EQ(zipCdSeek(zip, -1, 0), ZIP_PARAMERROR);
  EXPECT_EQ(zipCdSeek(zip, 0, 3), ZIP_PARAMERROR);
  EXPECT_EQ(zip->cursor, zip->size - 6);
  ASSERT_EQ(zipCdSeek(zip, 6, 1), ZIP_OK);
  EXPECT_EQ(zip->cursor, zip->size);
  EXPECT_EQ(zipCdFindEntry(zip, nullptr, nullptr, nullptr), ZIP_PARAMERROR);
  EXPECT_EQ(zipCdFindEntry(nullptr, "seed", nullptr, nullptr), ZIP_PARAMERROR);
  // Starts at 5 to show that a failed read sets the value to 0 instead of leaving it alone. The
  // read fails because the cursor is at the end.
  uint32_t value = 5;
  EXPECT_EQ(zipCdReadUInt32(zip, &value), ZIP_PARAMERROR);
  EXPECT_EQ(value, 0u);
  // The model no longer holds records; drop them before closing.
  ASSERT_EQ(zipCdDeleteSpace(zip, 0, zip->size), ZIP_OK);
  // The count is set by hand because deleting raw space does not touch it. With both at zero,
  // close leaves an empty file.
  zip->entry_count = 0;
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  EXPECT_TRUE(mem.data.empty());
}

struct FileGapCase {
  bool insert;
  uint32_t position, n, start_position;
  int result;
  uint32_t end_position;
  // May hold zero bytes, as the case that inserts at the end does, so its length cannot always be
  // taken with strlen.
  const char* after;
};

// The stream position must follow its byte. With 3 bytes inserted at 2, position 5 ('f') becomes
// 8, while 1 stays. With 3 removed at 2, position 8 becomes 5, and 3, which lay inside the removed
// range, falls back to 2.
TEST(ZipFileGapTest, InsertAndDeleteKeepThePositionOnItsByte) {
  const FileGapCase cases[] = {
      // the gap keeps its old bytes until written
      {true, 2, 3, 5, ZIP_OK, 8, "abcdecdefghij"},
      {true, 2, 3, 1, ZIP_OK, 1, "abcdecdefghij"},
      {true, 10, 2, 10, ZIP_OK, 12, "abcdefghij\0\0"},
      {true, 11, 2, 4, ZIP_PARAMERROR, 4, "abcdefghij"},
      {false, 2, 3, 8, ZIP_OK, 5, "abfghij"},
      {false, 2, 3, 3, ZIP_OK, 2, "abfghij"},
      {false, 2, 3, 1, ZIP_OK, 1, "abfghij"},
      {false, 8, 5, 0, ZIP_PARAMERROR, 0, "abcdefghij"},  // runs past the end: nothing moves
      {false, 12, 1, 3, ZIP_OK, 3, "abcdefghij"},
  };
  for (const FileGapCase& c : cases) {
    MemFile mem;
    ZipFileFuncs funcs = MemFuncs(&mem);
    ZipHandle* zip = zipOpen2("vfile:", APPEND_STATUS_CREATE, nullptr, &funcs);
    ASSERT_NE(zip, nullptr);
    // The ten bytes are put in behind the handle's back, after it was opened. The gap functions
    // work on the stream alone, and the handle's directory stays empty.
    mem.data.assign({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'});
    mem.position = c.start_position;
    int result = c.insert ? zipInsertFileGap(zip, zip->stream, c.position, c.n)
                          : zipRemoveFileRange(zip, zip->stream, c.position, c.n);
    EXPECT_EQ(result, c.result) << c.insert << " " << c.position;
    EXPECT_EQ(mem.position, c.end_position) << c.insert << " " << c.position;
    size_t length = c.insert && c.result == ZIP_OK ? 10 + c.n : std::strlen(c.after);
    if (!c.insert && c.result == ZIP_OK) length = 10 - c.n;
    // A removal that starts past the end succeeds without doing anything. For position 12 and n 1
    // the line above gives 9, and this one puts it back to 10.
    if (!c.insert && c.position > 10) length = 10;
    EXPECT_EQ(std::string(mem.data.begin(), mem.data.end()), std::string(c.after, length));
    ZipFileFuncs no_truncate = funcs;
    // Without a truncate function a move could not set the file's new end, so both calls must
    // refuse up front.
    no_truncate.truncate = nullptr;
    zip->funcs = no_truncate;
    EXPECT_EQ(zipInsertFileGap(zip, zip->stream, 0, 1), ZIP_PARAMERROR);
    EXPECT_EQ(zipMoveFileData(zip, zip->stream, 1, 1), ZIP_PARAMERROR);
    zip->funcs = funcs;
    // The test bytes are no archive, so they are cleared before the handle, which has no entries,
    // is closed.
    mem.data.clear();
    mem.position = 0;
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  }
}

TEST(ZipFileGapTest, LongMovesCrossManyBuffers) {
  MemFile mem;
  ZipFileFuncs funcs = MemFuncs(&mem);
  ZipHandle* zip = zipOpen2("vfile:", APPEND_STATUS_CREATE, nullptr, &funcs);
  ASSERT_NE(zip, nullptr);
  std::string bytes = Content(5, 100000, false);
  mem.data.assign(bytes.begin(), bytes.end());
  // The 99993 bytes from position 7 on move by only 40000, so source and target overlap. Opening
  // the gap has to copy from the end backwards and closing it from the front, or bytes would be
  // overwritten before they are moved.
  ASSERT_EQ(zipInsertFileGap(zip, zip->stream, 7, 40000), ZIP_OK);
  ASSERT_EQ(std::string(mem.data.begin() + 40007, mem.data.end()), bytes.substr(7));
  ASSERT_EQ(zipRemoveFileRange(zip, zip->stream, 7, 40000), ZIP_OK);
  // This also covers the first 7 bytes, which the check after the insert leaves out.
  EXPECT_EQ(std::string(mem.data.begin(), mem.data.end()), bytes);
  mem.data.clear();
  mem.position = 0;
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

}  // namespace
