// Entry lookup by name hash and by minizip's linear search, and local-header information.
#include <gtest/gtest.h>

#include "common/ZipArchive.h"
#include "common/ZipReader.h"
#include "common/tests/ZipTestSupport.h"

using namespace qrnzip;
using namespace ziptest;

namespace {

// Writes stored entries with our writer into mem.
void MakeArchive(MemFile* mem, const std::vector<std::string>& names,
                 const std::vector<uint8_t>& local_extra = {}) {
  // The ASSERT macros return from this helper alone, so it has to be void, and a caller runs on
  // after a failure here.
  ZipFileFuncs funcs = MemFuncs(mem);
  ZipHandle* zip = zipOpen2("vfile:", APPEND_STATUS_CREATE, nullptr, &funcs);
  ASSERT_NE(zip, nullptr);
  for (const std::string& name : names) {
    // Method 0 stores the bytes uncompressed, so they can be found in mem as they stand. The extra
    // block is passed for the local header, with null and 0 for the central one, so the two
    // headers of an entry differ in length when local_extra is given.
    ASSERT_EQ(zipOpenNewFileInZip3(zip, name.c_str(), nullptr,
                                   local_extra.empty() ? nullptr : local_extra.data(),
                                   static_cast<uInt>(local_extra.size()), nullptr, 0, nullptr, 0,
                                   0, 0, -MAX_WBITS, 8, 0, nullptr, 0),
              ZIP_OK);
    // An entry's content is its own name, which lets a test tell from the bytes alone which entry
    // it has reached.
    ASSERT_EQ(zipWriteInFileInZip(zip, name.data(), static_cast<unsigned>(name.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  // Closing writes the central directory, without which a reader cannot open what mem holds.
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

std::string CurrentName(UnzHandle* unz) {
  char name[300];
  unz_file_info info;  // minizip's 32-bit call needs it
  if (::unzGetCurrentFileInfo(unz->file, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
    return "<none>";
  return name;
}

// Holds one archive in memory and a reader over it. The buffer and the function table are members
// because the reader works through them until TearDown closes it, which happens before they are
// destroyed.
class ZipLookupTest : public ::testing::Test {
 protected:
  void Open(const std::vector<std::string>& names, bool index) {
    MakeArchive(&mem_, names);
    funcs_ = MemFuncs(&mem_);
    unz_ = unzOpen2("vfile:", &funcs_);
    ASSERT_NE(unz_, nullptr);
    // Opening alone builds no index; lookups scan until unzBuildNameIndex is called.
    EXPECT_EQ(unz_->index_count, 0u);
    if (index) {
      ASSERT_EQ(unzBuildNameIndex(unz_), UNZ_OK);
      ASSERT_EQ(unz_->index_count, names.size());
      // The index is ordered by hash. Neighbours may be equal, since different names can share a
      // hash and a name can be stored twice.
      for (uint32_t i = 1; i < unz_->index_count; ++i)
        ASSERT_LE(unz_->name_index[i - 1].hash, unz_->name_index[i].hash);
    }
  }
  void TearDown() override {
    // The handle is still null if Open stopped before or at opening the archive.
    if (unz_) {
      EXPECT_EQ(unzClose(unz_), UNZ_OK);
    }
  }
  MemFile mem_;
  ZipFileFuncs funcs_;
  UnzHandle* unz_ = nullptr;
};

TEST(ZipNameHashTest, IsDjb2OverTheStoredBytes) {
  EXPECT_EQ(ZipNameHash(""), 5381u);
  EXPECT_EQ(ZipNameHash("a"), 5381u * 33 + 'a');
  // Bytes count as unsigned: 0xFF adds 255, where a signed char would add -1.
  EXPECT_EQ(ZipNameHash("\xff"), 5381u * 33 + 255);
  // A collision made by hand: 98 * 33 + 33 and 97 * 33 + 66 are both 3267.
  EXPECT_EQ(ZipNameHash("b!"), ZipNameHash("aB"));
  EXPECT_NE(ZipNameHash("word/document.xml"), ZipNameHash("Word/document.xml"));
}

TEST_F(ZipLookupTest, LinearSearchHonoursCaseSensitivity) {
  Open({"[Content_Types].xml", "word/document.xml", "word/styles.xml"}, false);
  EXPECT_EQ(unzLocateFile(unz_, "word/styles.xml", 1), UNZ_OK);
  EXPECT_EQ(CurrentName(unz_), "word/styles.xml");
  // With flag 1 the case must match. The miss must leave the handle on the entry found before,
  // although the scan has walked over the others.
  EXPECT_EQ(unzLocateFile(unz_, "WORD/Document.xml", 1), UNZ_END_OF_LIST_OF_FILE);
  EXPECT_EQ(CurrentName(unz_), "word/styles.xml") << "previous entry restored";
  EXPECT_EQ(unzLocateFile(unz_, "WORD/Document.xml", 0), UNZ_OK);
  EXPECT_EQ(CurrentName(unz_), "word/document.xml");
}

TEST_F(ZipLookupTest, IndexMissesOtherCaseAndLinearSearchThenDecides) {
  Open({"a.xml", "docProps/app.xml", "word/document.xml"}, true);
  uint32_t hash = 0, place = 0;
  EXPECT_EQ(unzLocateFileByHash(unz_, "word/document.xml", &hash, &place), UNZ_OK);
  EXPECT_EQ(hash, ZipNameHash("word/document.xml"));
  EXPECT_EQ(unz_->name_index[place].hash, hash);
  // The hash is taken over the bytes as stored, so another case gives another hash and the index
  // alone cannot find the entry.
  EXPECT_EQ(unzLocateFileByHash(unz_, "Word/Document.xml", &hash, &place), UNZ_END_OF_LIST_OF_FILE);
  // Standing on a.xml first makes it visible that the failed lookup restores the position and that
  // the next one moves it.
  ASSERT_EQ(unzLocateFile(unz_, "a.xml", 1), UNZ_OK);
  EXPECT_EQ(unzLocateFile(unz_, "Word/Document.xml", 1), UNZ_END_OF_LIST_OF_FILE);
  EXPECT_EQ(CurrentName(unz_), "a.xml");
  // Flag 2 ignores case, so after the index misses, the scan still finds the entry.
  EXPECT_EQ(unzLocateFile(unz_, "Word/Document.xml", 2), UNZ_OK);
  EXPECT_EQ(CurrentName(unz_), "word/document.xml");
}

// The common "x/" and ".xml" around the colliding pairs "b!" and "aB" keep the full hashes equal.
// A lookup therefore has to compare names among equal hashes and not take the first one.
TEST_F(ZipLookupTest, EqualHashesAreBothFound) {
  Open({"x/b!.xml", "m.xml", "x/aB.xml", "z.xml"}, true);
  ASSERT_EQ(ZipNameHash("x/b!.xml"), ZipNameHash("x/aB.xml"));
  for (const char* name : {"x/b!.xml", "x/aB.xml", "m.xml", "z.xml"}) {
    ASSERT_EQ(unzLocateFileByHash(unz_, name, nullptr, nullptr), UNZ_OK) << name;
    EXPECT_EQ(CurrentName(unz_), name);
  }
}

TEST_F(ZipLookupTest, InsertionPlaceOfAMissingHash) {
  Open({"a", "b", "c", "d"}, true);
  std::vector<uint32_t> hashes;
  for (uint32_t i = 0; i < unz_->index_count; ++i) hashes.push_back(unz_->name_index[i].hash);
  for (const char* name : {"0", "aa", "bb", "zzzz", "B"}) {
    // 99 is no possible place among four entries, so a place left unwritten would show.
    uint32_t place = 99;
    ASSERT_EQ(unzLocateFileByHash(unz_, name, nullptr, &place), UNZ_END_OF_LIST_OF_FILE);
    // On a miss the place is the first index slot whose hash is not below the wanted one. The
    // hashes of "a" to "d" are 177670 to 177673: "B" gives 177639 and place 0, "aa" gives 5863207
    // and place 4, the end.
    uint32_t expected = static_cast<uint32_t>(
        std::lower_bound(hashes.begin(), hashes.end(), ZipNameHash(name)) - hashes.begin());
    EXPECT_EQ(place, expected) << name;
  }
}

TEST_F(ZipLookupTest, LongNamesAndNoCurrentEntry) {
  Open({"one", "two"}, true);
  ASSERT_EQ(unzLocateFile(unz_, "two", 1), UNZ_OK);
  std::string long_name(256, 'n');
  EXPECT_EQ(unzLocateFile(unz_, long_name.c_str(), 1), UNZ_PARAMERROR);
  // Dropping one character leaves 255, the longest name accepted, so this is an ordinary miss and
  // not a parameter error.
  EXPECT_EQ(unzLocateFile(unz_, long_name.substr(1).c_str(), 1), UNZ_END_OF_LIST_OF_FILE);
  EXPECT_EQ(CurrentName(unz_), "two");
  EXPECT_EQ(unzLocateFile(static_cast<UnzHandle*>(nullptr), "two", 1), UNZ_PARAMERROR);
}

TEST(ZipLocalInfoTest, ReportsTheLocalHeaderAndItsSize) {
  MemFile mem;
  // An extra block: id 0xCAFE, 6 data bytes.
  MakeArchive(&mem, {"first", "name9.xml"}, {0xFE, 0xCA, 6, 0, 1, 2, 3, 4, 5, 6});
  ZipFileFuncs funcs = MemFuncs(&mem);
  UnzHandle* unz = unzOpen2("vfile:", &funcs);
  ASSERT_NE(unz, nullptr);
  // The second entry is used so that its header does not start at offset 0.
  ASSERT_EQ(unzLocateFile(unz, "name9.xml", 1), UNZ_OK);
  uint32_t offset = 0, size = 0;
  unz_file_info info;
  ASSERT_EQ(unzGetCurrentFileLocalInfo(unz, &offset, &size, &info), UNZ_OK);
  // 30 fixed bytes, 9 of name and 10 of extra block (4 of id and length, 6 of data) make 49.
  EXPECT_EQ(size, 49u);
  EXPECT_EQ(info.size_filename, 9u);
  ASSERT_LT(offset + 4, mem.data.size());
  EXPECT_EQ(std::string(mem.data.begin() + offset, mem.data.begin() + offset + 4), "PK\x03\x04");
  // The data starts right after the header, and MakeArchive stored the name there as content. A
  // size that left out the extra block would point 10 bytes too early.
  EXPECT_EQ(std::string(mem.data.begin() + offset + size, mem.data.begin() + offset + size + 9),
            "name9.xml");
  // Each output is optional.
  EXPECT_EQ(unzGetCurrentFileLocalInfo(unz, nullptr, nullptr, nullptr), UNZ_OK);
  EXPECT_EQ(unzGetCurrentFileLocalInfo(static_cast<UnzHandle*>(nullptr), &offset, &size, &info), UNZ_PARAMERROR);
  EXPECT_EQ(unzClose(unz), UNZ_OK);
}

TEST(ZipIndexTest, FindsEveryEntryOfALargeArchive) {
  TempDir dir;
  std::string path = dir / "many.zip";
  int status = 0;
  // Python writes each entry's number as its content, which ties the name to the data
  // independently of our writer.
  RunCommand("/usr/bin/python3 -c \"import zipfile\nz = zipfile.ZipFile('" + path +
                 "', 'w')\nfor i in range(10000): z.writestr('part/%05d/item.xml' % i, str(i))\n"
                 "z.close()\"",
             &status);
  ASSERT_EQ(status, 0);
  MemFile mem;
  mem.data = ReadAll(path);
  ZipFileFuncs funcs = MemFuncs(&mem);
  UnzHandle* unz = unzOpen2("vfile:", &funcs);
  ASSERT_NE(unz, nullptr);
  ASSERT_EQ(unzBuildNameIndex(unz), UNZ_OK);
  ASSERT_EQ(unz->index_count, 10000u);
  // Going backwards, each lookup has to move to an earlier entry, so stepping forward from the
  // current one would not do.
  for (int i = 9999; i >= 0; --i) {
    char name[64];
    std::snprintf(name, sizeof name, "part/%05d/item.xml", i);
    ASSERT_EQ(unzLocateFileByHash(unz, name, nullptr, nullptr), UNZ_OK) << name;
    char buffer[8] = {};
    // Minizip opens whatever entry is current, so reading the right number proves that the lookup
    // by hash positioned the handle.
    ASSERT_EQ(::unzOpenCurrentFile(unz->file), UNZ_OK);
    int n = ::unzReadCurrentFile(unz->file, buffer, sizeof buffer - 1);
    ::unzCloseCurrentFile(unz->file);
    ASSERT_EQ(std::string(buffer, n), std::to_string(i));
  }
  EXPECT_EQ(unzClose(unz), UNZ_OK);
}

}  // namespace

// Lookups over a table of names, with and without the index: the shortest and the longest
// names, a name stored twice (the index holds its later entry, the scan meets the earlier
// first), other letter case (found by the scan when
// case is ignored), and a name of 256 bytes (refused).
TEST(ZipNameTableTest, LookupsOverATableOfNames) {
  const std::string longest(255, 'L');
  const std::vector<std::string> names = {"a", longest, "dup.xml", "Word/Doc.xml", "dup.xml", "z"};
  struct Case {
    std::string wanted;
    // 1 compares exactly; 0 and 2 ignore case.
    int case_flag;
    int result;
    uint32_t entry;  // the entry made current
    // The entry made current when the index is built; it differs from entry for the name stored
    // twice.
    uint32_t indexed_entry;
  };
  // Entries count from 0. A miss or a refusal expects 5, the "z" each case starts from. "dup.xml"
  // gives 4 with the index even when case is ignored, because the exact name is found there before
  // a scan is needed.
  const std::vector<Case> cases = {
      {"a", 1, UNZ_OK, 0, 0},
      {longest, 1, UNZ_OK, 1, 1},
      {"dup.xml", 1, UNZ_OK, 2, 4},
      {"dup.xml", 0, UNZ_OK, 2, 4},
      {"Word/Doc.xml", 1, UNZ_OK, 3, 3},
      {"WORD/DOC.XML", 0, UNZ_OK, 3, 3},
      {"WORD/DOC.XML", 1, UNZ_END_OF_LIST_OF_FILE, 5, 5},
      {"A", 2, UNZ_OK, 0, 0},
      {longest + "L", 0, UNZ_PARAMERROR, 5, 5},
      {"b", 0, UNZ_END_OF_LIST_OF_FILE, 5, 5},
  };
  MemFile mem;
  MakeArchive(&mem, names);
  for (bool index : {false, true}) {
    ZipFileFuncs funcs = MemFuncs(&mem);
    UnzHandle* unz = unzOpen2("vfile:", &funcs);
    ASSERT_NE(unz, nullptr);
    if (index) {
      ASSERT_EQ(unzBuildNameIndex(unz), UNZ_OK);
    }
    for (const Case& c : cases) {
      // A known starting entry keeps the cases independent of each other and shows whether a
      // failed lookup moved the handle.
      ASSERT_EQ(unzLocateFile(unz, "z", 1), UNZ_OK);
      EXPECT_EQ(unzLocateFile(unz, c.wanted.c_str(), c.case_flag), c.result)
          << c.wanted.size() << " " << c.wanted << " index " << index;
      unz_file_pos pos;
      ASSERT_EQ(::unzGetFilePos(unz->file, &pos), UNZ_OK);
      EXPECT_EQ(pos.num_of_file, index ? c.indexed_entry : c.entry) << c.wanted << " index " << index;
    }
    if (index) {
      // Without its index the reader scans, meeting the earlier entry of a name stored twice.
      ASSERT_EQ(unzFreeNameIndex(unz), UNZ_OK);
      EXPECT_EQ(unz->index_count, 0u);
      ASSERT_EQ(unzLocateFile(unz, "dup.xml", 1), UNZ_OK);
      unz_file_pos pos;
      ASSERT_EQ(::unzGetFilePos(unz->file, &pos), UNZ_OK);
      EXPECT_EQ(pos.num_of_file, 2u);
    }
    EXPECT_EQ(unzClose(unz), UNZ_OK);
  }
  EXPECT_EQ(unzFreeNameIndex(nullptr), UNZ_PARAMERROR);
}
