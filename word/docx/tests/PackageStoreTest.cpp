// The package store: segment layout and ids, the index entry, stream operations against a
// plain byte array under seeded scripts, reopening a closed archive (checked with unzip), a
// damaged index, and every corpus package's main document part carried through a store.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"
#include "common/VFile.h"
#include "host/files/PathMapping.h"
#include "word/docx/DPZFile.h"
#include "word/docx/tests/CorpusPackages.h"

namespace word {
namespace {

namespace fs = std::filesystem;

using testsupport::Quote;
using testsupport::RunCommand;

// Gives each test a scratch directory and the helpers to run a store in it. The usual course is
// Open, some stream operations, Close so that the archive is complete, Release, and then a look at
// the archive with unzip or a second Open over the same files. The size given to Open is twice the
// segment size: 200000 means segments of 100000 bytes.
class PackageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests that run at the same time out of each
    // other's files.
    dir_ = fs::temp_directory_path() /
           ("pzfile-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A leftover directory with the same name has to go first, because Open on an existing archive
    // would load its old contents instead of starting empty.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The ASSERT macros return from this helper alone, so a caller carries on after a failure here,
  // with the failure recorded.
  static void SetPath(VFile* file, const fs::path& path) {
    std::u16string device;
    ASSERT_TRUE(host::ToDevicePath(path.string(), &device));
    ASSERT_EQ(file->SetPath(device.c_str()), kOk);
  }

  // A store over dir_/name.zip with its caches beside it.
  DPZFile* Open(uint32_t size, QRESULT expected = kOk, const char* name = "main") {
    // The caller owns the returned store and must release it. Opening the same name again in one
    // test reopens the archive that the earlier store closed.
    VFile archive, cache_a, cache_b;
    SetPath(&archive, Archive(name));
    SetPath(&cache_a, dir_ / (std::string(name) + "A.qrn"));
    SetPath(&cache_b, dir_ / (std::string(name) + "B.qrn"));
    auto* store = new DPZFile;
    // An EXPECT rather than an ASSERT, since ASSERT cannot be used in a function that returns a
    // value. The store comes back even when Init fails, which the tests of damaged indexes need.
    EXPECT_EQ(store->Init(archive, size, &cache_a, &cache_b), expected);
    return store;
  }
  fs::path Archive(const char* name = "main") const { return dir_ / (std::string(name) + ".zip"); }

  // Moves the stream position: it seeks to the start and ends at the end of the data. A caller
  // that still needs its old position must seek back.
  static std::string ReadAll(DPZFile* store) {
    uint32_t size = 0;
    EXPECT_EQ(store->GetSize(&size), kOk);
    std::string bytes(size, '\0');
    EXPECT_EQ(store->Seek(0, 0), kOk);
    uint32_t read = 0;
    EXPECT_EQ(store->Read(size, bytes.data(), &read), kOk);
    EXPECT_EQ(read, size);
    return bytes;
  }

  // Looks in the default "main" archive, so it suits tests that opened the store without a name,
  // and it belongs after Close, when the cached segments and the index have been written.
  std::string Entry(const std::string& name) {
    std::string out;
    EXPECT_TRUE(RunCommand("unzip -p " + Quote(Archive().string()) + " " + Quote(name), &out)) << name;
    return out;
  }

  // The same size and seed give the same letters on each run, as the output sequence of
  // std::mt19937 is fixed by the standard.
  static std::string Pattern(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
    return bytes;
  }

  fs::path dir_;
};

// Lists (id, length) pairs in stream order, which need not be the order of the ids. An id of 0
// marks a segment that has no entry in the archive yet.
std::vector<std::pair<uint32_t, uint32_t>> Segments(const DPZFile& store) {
  std::vector<std::pair<uint32_t, uint32_t>> segments;
  for (uint32_t i = 0; i < store.SegmentCount(); ++i) {
    segments.emplace_back(store.SegmentId(i), store.SegmentLength(i));
  }
  return segments;
}

TEST_F(PackageStoreTest, NewStoreHasOneEmptySegmentAndStoresAnEmptyIndex) {
  DPZFile* store = Open(200000);
  EXPECT_EQ(Segments(*store), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
  uint32_t size = 1;
  EXPECT_EQ(store->GetSize(&size), kOk);
  EXPECT_EQ(size, 0u);
  // Both calls are expected to return 0, so the return value is no reference count to rely on. The
  // pair cancels out and the store stays usable for the Close below.
  EXPECT_EQ(store->AddRef(), 0u);
  EXPECT_EQ(store->Release(), 0u);
  ASSERT_EQ(store->Close(), kOk);
  store->Release();
  // The one empty segment still gets an index record: four bytes of id and four of length, all
  // zero, and no ID_ entry goes with it.
  EXPECT_EQ(Entry("ZipParts"), std::string(8, '\0'));
  EXPECT_TRUE(RunCommand("unzip -tq " + Quote(Archive().string()) + " >/dev/null", nullptr));
}

TEST_F(PackageStoreTest, AppendingFillsSegmentsAndClosingNumbersThem) {
  DPZFile* store = Open(200000);
  std::string bytes = Pattern(250000, 1);
  uint32_t written = 0;
  // With segments of 100000 bytes, 250000 bytes make two full segments and one of 50000. There are
  // two caches, so the third segment forces one of the others out.
  ASSERT_EQ(store->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), &written), kOk);
  EXPECT_EQ(written, bytes.size());
  // The first segment went to the archive when cache A was taken for the third.
  EXPECT_EQ(Segments(*store),
            (std::vector<std::pair<uint32_t, uint32_t>>{{1, 100000}, {0, 100000}, {0, 50000}}));
  uint32_t position = 0;
  EXPECT_EQ(store->Tell(&position), kOk);
  EXPECT_EQ(position, 250000u);
  // Cache A now holds the third segment and is stored before cache B, which holds the second. So
  // the third segment gets id 2 and the second gets id 3.
  ASSERT_EQ(store->Close(), kOk);
  EXPECT_EQ(Segments(*store),
            (std::vector<std::pair<uint32_t, uint32_t>>{{1, 100000}, {3, 100000}, {2, 50000}}));
  store->Release();
  std::string index = Entry("ZipParts");
  // Records follow stream order, with little-endian numbers: A0 86 01 00 is 0x186A0, or 100000,
  // and 50 C3 00 00 is 0xC350, or 50000.
  const uint8_t expected[] = {1, 0, 0, 0, 0xA0, 0x86, 1, 0, 3, 0, 0, 0, 0xA0, 0x86, 1, 0,
                              2, 0, 0, 0, 0x50, 0xC3, 0, 0};
  EXPECT_EQ(index, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
  // The entries are joined in index order 1, 3, 2. Joining them by ascending id would swap the
  // last two segments.
  EXPECT_EQ(Entry("ID_1") + Entry("ID_3") + Entry("ID_2"), bytes);

  DPZFile* again = Open(200000);
  EXPECT_EQ(ReadAll(again), bytes);
  ASSERT_EQ(again->Close(), kOk);
  again->Release();
  EXPECT_TRUE(RunCommand("unzip -tq " + Quote(Archive().string()) + " >/dev/null", nullptr));
}

TEST_F(PackageStoreTest, ReadsAtAndPastTheEndAndSeeksPastIt) {
  DPZFile* store = Open(200);
  ASSERT_EQ(store->Write(5, "abcde", nullptr), kOk);
  char buffer[16];
  // Starts at a value that no correct read here can give, so a Read that leaves the count
  // untouched at the end of the data is caught.
  uint32_t read = 99;
  EXPECT_EQ(store->Read(4, buffer, &read), kOk);
  EXPECT_EQ(read, 0u);
  // Origin 2 counts from the end, so this lands on 5 + 10 = 15. Seeking past the end grows the
  // store at once and fills the gap with zero bytes.
  ASSERT_EQ(store->Seek(10, 2), kOk);
  uint32_t size = 0;
  ASSERT_EQ(store->GetSize(&size), kOk);
  EXPECT_EQ(size, 15u);
  EXPECT_EQ(ReadAll(store), std::string("abcde") + std::string(10, '\0'));
  EXPECT_EQ(store->Seek(0, 3), generalErrInvalidParameter);
  EXPECT_EQ(store->Seek(-1, 0), generalErrInvalidParameter);
  EXPECT_EQ(store->Insert(0, "x"), generalErrInvalidParameter);
  EXPECT_EQ(store->Insert(1, nullptr), generalErrInvalidParameter);
  // Past the end through a shrink that leaves the position where it was not allowed to be.
  ASSERT_EQ(store->Seek(12, 0), kOk);
  // The position was 12 and the store shrinks to 3 bytes, so the position has to be pulled back to
  // 3.
  ASSERT_EQ(store->SetSize(3), kOk);
  uint32_t position = 0;
  ASSERT_EQ(store->Tell(&position), kOk);
  EXPECT_EQ(position, 3u);
  ASSERT_EQ(store->Close(), kOk);
  store->Release();
}

TEST_F(PackageStoreTest, InsertionSplitsOnlyPastTwiceTheSegmentSize) {
  DPZFile* store = Open(200000);
  std::string bytes = Pattern(100000, 2);
  ASSERT_EQ(store->Write(100000, bytes.data(), nullptr), kOk);
  ASSERT_EQ(store->Seek(50000, 0), kOk);
  std::string insert = Pattern(100000, 3);
  // Brings the single segment to exactly 200000 bytes, twice the segment size, which is still
  // allowed. Insert leaves the position in front of the new bytes, unlike Write.
  ASSERT_EQ(store->Insert(100000, insert.data()), kOk);
  EXPECT_EQ(store->SegmentCount(), 1u);
  uint32_t position = 0;
  ASSERT_EQ(store->Tell(&position), kOk);
  EXPECT_EQ(position, 50000u);
  // One byte more makes 200001, so the segment is cut in two: 200001 / 2 gives 100000 for the
  // first half and the odd byte goes to the second.
  ASSERT_EQ(store->Insert(1, "!"), kOk);
  EXPECT_EQ(Segments(*store),
            (std::vector<std::pair<uint32_t, uint32_t>>{{0, 100000}, {0, 100001}}));
  // Both insertions happened at 50000, so the later "!" must end up in front of the earlier block.
  // The order of these two lines matters.
  bytes.insert(50000, insert);
  bytes.insert(50000, "!");
  EXPECT_EQ(ReadAll(store), bytes);
  ASSERT_EQ(store->Close(), kOk);
  store->Release();
}

TEST_F(PackageStoreTest, DeletingAWholeSegmentRemovesItAndItsEntry) {
  DPZFile* store = Open(2000);
  // Segments are 1000 bytes here, so 3500 bytes give lengths of 1000, 1000, 1000 and 500.
  std::string bytes = Pattern(3500, 4);
  ASSERT_EQ(store->Write(3500, bytes.data(), nullptr), kOk);
  ASSERT_EQ(store->Close(), kOk);
  store->Release();
  // Reopened: segments {1..}, caches empty.
  store = Open(2000);
  ASSERT_EQ(store->SegmentCount(), 4u);
  uint32_t second_id = store->SegmentId(1);
  char byte;
  ASSERT_EQ(store->Seek(3400, 0), kOk);
  ASSERT_EQ(store->Read(1, &byte, nullptr), kOk);  // the last segment into a cache
  ASSERT_EQ(store->Seek(1000, 0), kOk);
  // Covers bytes 1000 to 1999, which is exactly the second segment, so it is dropped whole instead
  // of being shortened.
  ASSERT_EQ(store->Delete(1000), kOk);
  uint32_t position = 0;
  ASSERT_EQ(store->Tell(&position), kOk);
  EXPECT_EQ(position, 1000u);
  EXPECT_EQ(store->SegmentCount(), 3u);
  std::string listing;
  ASSERT_TRUE(RunCommand("unzip -Z1 " + Quote(Archive().string()), &listing));
  // The entry must be gone before Close. The newline in the search text keeps an id such as 1 from
  // matching ID_10.
  EXPECT_EQ(listing.find("ID_" + std::to_string(second_id) + "\n"), std::string::npos) << listing;
  bytes.erase(1000, 1000);
  // The cache that held the last segment follows it down one place.
  ASSERT_EQ(store->Seek(2450, 0), kOk);
  ASSERT_EQ(store->Write(1, "#", nullptr), kOk);
  bytes[2450] = '#';
  EXPECT_EQ(ReadAll(store), bytes);
  // Deleting everything keeps one empty segment to write into.
  ASSERT_EQ(store->Seek(0, 0), kOk);
  // The count is far larger than the 2500 bytes left; Delete stops at the end and still reports
  // success.
  ASSERT_EQ(store->Delete(100000), kOk);
  EXPECT_EQ(store->SegmentCount(), 1u);
  ASSERT_EQ(store->Write(2, "ok", nullptr), kOk);
  EXPECT_EQ(ReadAll(store), "ok");
  ASSERT_EQ(store->Close(), kOk);
  store->Release();
  store = Open(2000);
  EXPECT_EQ(ReadAll(store), "ok");
  ASSERT_EQ(store->Close(), kOk);
  store->Release();
}

// Seeded scripts of writes, inserts, deletes, seeks and size changes over small segments, the
// store against a plain byte array after every step, then closed and opened again.
TEST_F(PackageStoreTest, ScriptsAgreeWithAByteArray) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string name = "script" + std::to_string(seed);
    // A size of 512 gives segments of 256 bytes, so many steps cross segment borders. A separate
    // archive name keeps each seed from loading the previous seed's data.
    DPZFile* store = Open(512, kOk, name.c_str());
    std::string model;
    uint32_t position = 0;
    std::mt19937 random(seed);
    for (int step = 0; step < 300; ++step) {
      uint32_t op = random() % 6;
      // Mostly 1 to 200 bytes, within one or two segments, but about one time in four up to 1500,
      // which spans several segments of 256.
      uint32_t count = random() % (random() % 4 == 0 ? 1500 : 200) + 1;
      std::string bytes = Pattern(count, seed * 1000 + step);
      if (op == 0) {
        ASSERT_EQ(store->Write(count, bytes.data(), nullptr), kOk);
        // Grows the model first when the write runs past the end: with 100 bytes, position 90 and
        // count 30 it becomes 120 long. The replace then overwrites in place without moving later
        // bytes.
        if (model.size() < position + count) model.resize(position + count);
        model.replace(position, count, bytes);
        position += count;
      } else if (op == 1) {
        ASSERT_EQ(store->Insert(count, bytes.data()), kOk);
        model.insert(position, bytes);
      } else if (op == 2) {
        ASSERT_EQ(store->Delete(count), kOk);
        // std::string::erase stops at the end of the string, which matches a Delete that asks for
        // more than is left. The position stays where it is.
        model.erase(position, count);
      } else if (op == 3) {
        // Can reach up to 299 bytes past the end, so that the zero filling of a long seek is
        // exercised too.
        uint32_t target = static_cast<uint32_t>(random() % (model.size() + 300));
        ASSERT_EQ(store->Seek(static_cast<int32_t>(target), 0), kOk);
        if (target > model.size()) model.resize(target, '\0');
        position = target;
      } else if (op == 4) {
        uint32_t size = static_cast<uint32_t>(random() % (model.size() + 800));
        ASSERT_EQ(store->SetSize(size), kOk);
        model.resize(size, '\0');
        // Keeps the rule that the position is at most the size. The model's insert and erase would
        // throw without it, and the subtraction in the read case would wrap.
        if (position > size) position = size;
      } else {
        std::string got(count, '\0');
        uint32_t read = 0;
        ASSERT_EQ(store->Read(count, got.data(), &read), kOk);
        // A read near the end is cut short rather than refused: with 100 bytes, position 90 and
        // count 30, the expected count is 10.
        uint32_t expected = std::min<uint32_t>(count, static_cast<uint32_t>(model.size()) - position);
        ASSERT_EQ(read, expected);
        ASSERT_EQ(got.substr(0, read), model.substr(position, read));
        position += read;
      }
      uint32_t size = 0, at = 0;
      ASSERT_EQ(store->GetSize(&size), kOk);
      ASSERT_EQ(size, model.size()) << "step " << step;
      ASSERT_EQ(store->Tell(&at), kOk);
      ASSERT_EQ(at, position) << "step " << step;
      if (step % 25 == 0) {
        ASSERT_EQ(ReadAll(store), model) << "step " << step;
        // ReadAll has left the store at its end, so the position is put back before the next step
        // compares it with the model.
        ASSERT_EQ(store->Seek(static_cast<int32_t>(position), 0), kOk);
      }
    }
    ASSERT_EQ(ReadAll(store), model);
    ASSERT_EQ(store->Close(), kOk);
    store->Release();
    DPZFile* again = Open(512, kOk, name.c_str());
    EXPECT_EQ(ReadAll(again), model);
    ASSERT_EQ(again->Close(), kOk);
    again->Release();
    EXPECT_TRUE(RunCommand("unzip -tq " + Quote(Archive(name.c_str()).string()) + " >/dev/null", nullptr));
  }
}

// Writes an archive holding the given entries with Info-ZIP's zip.
void MakeArchive(const fs::path& dir, const fs::path& archive,
                 const std::vector<std::pair<std::string, std::string>>& entries) {
  // The source directory is shared by successive calls and is not emptied. Files of an earlier
  // call may lie there, but zip is given the names of this call's entries alone, so they stay out
  // of the archive.
  fs::path source = dir / "src";
  fs::create_directories(source);
  std::string names;
  for (const auto& [name, bytes] : entries) {
    std::ofstream(source / name, std::ios::binary) << bytes;
    names += " " + Quote(name);
  }
  ASSERT_TRUE(RunCommand("cd " + Quote(source.string()) + " && zip -q " + Quote(archive.string()) + names,
                  nullptr));
}

TEST_F(PackageStoreTest, DamagedIndexesGiveResultCodes) {
  // One index record with id 1 and length 5. The explicit length of 8 is needed because the text
  // contains zero bytes.
  std::string record = std::string("\x01\0\0\0\x05\0\0\0", 8);
  // The index cut inside its second record.
  MakeArchive(dir_, Archive("cut"), {{"ZipParts", record + record.substr(0, 5)}, {"ID_1", "hello"}});
  // The index is 8 + 5 = 13 bytes long. Although its first record is whole, the store is expected
  // to keep none of it and to fall back to one empty segment.
  DPZFile* store = Open(200, 0x073700FF, "cut");
  EXPECT_EQ(store->SegmentCount(), 1u);
  EXPECT_EQ(store->SegmentLength(0), 0u);
  store->Close();
  store->Release();
  // Bytes but no entry id.
  MakeArchive(dir_, Archive("noid"), {{"ZipParts", std::string("\0\0\0\0\x05\0\0\0", 8)}});
  store = Open(200, 0x073700FF, "noid");
  store->Close();
  store->Release();
  // An index whose lengths do not match the entries: the load is refused, never a short
  // or overlong cache.
  MakeArchive(dir_, Archive("long"), {{"ZipParts", record}, {"ID_1", "hello world"}});
  // Opening succeeds, because the index is well formed in itself. The mismatch, 5 bytes recorded
  // against the 11 of "hello world", shows when the first Read loads the segment.
  store = Open(200, kOk, "long");
  char buffer[16];
  EXPECT_EQ(store->Read(5, buffer, nullptr), 0x073700FFu);
  store->Close();
  store->Release();
  // The opposite case: the index promises 9 bytes and the entry holds 5.
  MakeArchive(dir_, Archive("short"), {{"ZipParts", std::string("\x01\0\0\0\x09\0\0\0", 8)}, {"ID_1", "hello"}});
  store = Open(200, kOk, "short");
  EXPECT_EQ(store->Read(5, buffer, nullptr), 0x073700FFu);
  store->Close();
  store->Release();
  // A missing entry.
  MakeArchive(dir_, Archive("missing"), {{"ZipParts", std::string("\x07\0\0\0\x05\0\0\0", 8)}});
  store = Open(200, kOk, "missing");
  // Accepts whatever failure code the missing ID_7 entry produces; what counts is that the read
  // does not succeed.
  EXPECT_NE(store->Read(5, buffer, nullptr), kOk);
  store->Close();
  store->Release();
  // Segments of no bytes.
  store = Open(1, generalErrInvalidParameter, "tiny");
  // Half of a size of 1 is 0, hence the invalid parameter above.
  store->Release();
}

// The main document part named by a package's root relationships, or "word/document.xml".
std::string MainPartName(const std::string& package) {
  std::string rels;
  if (!RunCommand("unzip -p " + Quote(package) + " _rels/.rels 2>/dev/null", &rels)) return "word/document.xml";
  size_t type = rels.find("relationships/officeDocument\"");
  if (type == std::string::npos) return "word/document.xml";
  // Goes back to the start of the tag, since Target may stand before Type among the attributes and
  // a forward search from the type would miss it.
  size_t tag = rels.rfind('<', type);
  size_t target = rels.find("Target=\"", tag);
  if (target == std::string::npos) return "word/document.xml";
  // Steps over the 8 characters of Target=" to the first character of the value.
  target += 8;
  std::string name = rels.substr(target, rels.find('"', target) - target);
  // A target such as "/word/document.xml" is absolute within the package, while the zip entry's
  // name has no leading slash.
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  return name;
}

TEST_F(PackageStoreTest, EveryCorpusMainPartRoundTrips) {
  fs::path corpus = fs::path(QRN_SOURCE_DIR) / "../shared/corpus";
  if (!fs::exists(corpus)) GTEST_SKIP() << "the corpus is absent";
  std::vector<fs::path> packages;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    std::string extension = entry.path().extension().string();
    if (extension == ".docx" || extension == ".docm") packages.push_back(entry.path());
  }
  std::sort(packages.begin(), packages.end());
  ASSERT_FALSE(packages.empty());
  uint32_t checked = 0;
  bool large = false;
  for (const fs::path& package : packages) {
    std::string part;
    std::string name = MainPartName(package.string());
    // Broken and encrypted packages have no part that unzip can give.
    if (!RunCommand("unzip -p " + Quote(package.string()) + " " + Quote(name) + " 2>/dev/null", &part) ||
        part.empty()) {
      continue;
    }
    SCOPED_TRACE(package.string());
    // All packages use the same archive name, so the last one's file must go or the new store
    // would open with its contents.
    fs::remove(Archive());
    DPZFile* store = Open(200000);
    uint32_t written = 0;
    ASSERT_EQ(store->Write(static_cast<uint32_t>(part.size()), part.data(), &written), kOk);
    // Compares twice: here before Close, with segments partly in the caches, and below after
    // reopening, when the archive is the source.
    ASSERT_EQ(ReadAll(store), part);
    ASSERT_EQ(store->Close(), kOk);
    store->Release();
    store = Open(200000);
    ASSERT_EQ(ReadAll(store), part);
    ASSERT_EQ(store->Close(), kOk);
    store->Release();
    if (part.size() > 12000000) large = true;
    ++checked;
  }
  // Guards against a pass that proves little because most packages were skipped by the loop.
  EXPECT_GT(checked, 50u);
  EXPECT_TRUE(large) << "bug65649.docx's 12.5 MB part";
  EXPECT_TRUE(RunCommand("unzip -tq " + Quote(Archive().string()) + " >/dev/null", nullptr));
}

}  // namespace
}  // namespace word

namespace word {
namespace {

namespace fs = std::filesystem;

// ---- A volume that fills: the store's archive and caches on a small tmpfs of their own, in a
// mount namespace of a child process.

enum : int { kNoVolume = 77 };

bool MountSmallVolume(const fs::path& folder, const char* size) {
  // The order matters: the process first gets its own mount namespace, then makes its mounts
  // private so that nothing spreads back to the parent, and mounts the tmpfs last. Without the
  // needed privilege a step fails and the caller reports that no volume is available.
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = std::string("size=") + size;
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

void SetDevicePath(VFile* file, const fs::path& path) {
  // Uses no test assertions because it runs in the forked child, where a recorded failure would
  // not reach the parent process.
  std::u16string device;
  if (host::ToDevicePath(path.string(), &device)) file->SetPath(device.c_str());
}

// Runs a seeded script on a store whose volume has only some room left, until a step fails;
// then frees the room and checks that the store holds the bytes of before that step, closes
// it, and reopens the archive.  The exit status says what went wrong (0 nothing).
int FillingVolumeRun(const fs::path& volume, uint32_t seed) {
  if (!MountSmallVolume(volume, "320k")) return kNoVolume;
  std::mt19937 random(seed);
  {
    // Ballast that leaves between 40 and 140 KB of the volume.
    std::ofstream ballast(volume / "ballast", std::ios::binary);
    std::string block(1024, 'x');
    // The enclosing scope ends after this loop so that the stream is flushed and closed, and the
    // room really taken, before the store makes its files.
    for (uint32_t i = 0; i < 180 + random() % 100; ++i) ballast << block;
  }
  VFile archive, cache_a, cache_b;
  SetDevicePath(&archive, volume / "main.zip");
  SetDevicePath(&cache_a, volume / "mainA.qrn");
  SetDevicePath(&cache_b, volume / "mainB.qrn");
  auto* store = new DPZFile;
  if (store->Init(archive, 24000, &cache_a, &cache_b) != kOk) return 10;
  std::string model;
  uint32_t position = 0;
  bool failed = false;
  for (int step = 0; step < 4000 && !failed; ++step) {
    uint32_t op = random() % 5;
    uint32_t count = random() % 6000 + 1;
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random());  // incompressible: the archive grows
    QRESULT result = kOk;
    if (op <= 1) {
      result = store->Write(count, bytes.data(), nullptr);
      // The model changes only after a step succeeds. When a step fails, the model and position
      // therefore still describe the state before it, which is what the store is compared with
      // later.
      if (result == kOk) {
        if (model.size() < position + count) model.resize(position + count);
        model.replace(position, count, bytes);
        position += count;
      }
    } else if (op == 2) {
      result = store->Insert(count, bytes.data());
      if (result == kOk) model.insert(position, bytes);
    } else if (op == 3 && random() % 3 == 0) {
      // Deletes are rare and remove at most 1500 bytes, while writes and inserts bring up to 6000,
      // so the store tends to grow until the volume is full.
      uint32_t n = count / 4;
      result = store->Delete(n);
      if (result == kOk) model.erase(position, n);
    } else {
      // Reaches at most the current end, so seeks do not extend the store in this script.
      uint32_t target = static_cast<uint32_t>(random() % (model.size() + 1));
      result = store->Seek(static_cast<int32_t>(target), 0);
      if (result == kOk) position = target;
    }
    failed = result != kOk;
    if (failed) std::fprintf(stderr, "seed %u: step %d (op %u, %u bytes) failed with %08x\n", seed, step, op, count, result);
  }
  if (!failed) return 11;  // the volume never filled
  // Reading back and closing may need room for cached segments and the index, so space is freed
  // before the checks begin.
  fs::remove(volume / "ballast");
  uint32_t size = 0;
  if (store->GetSize(&size) != kOk || size != model.size()) {
    std::fprintf(stderr, "size %u, expected %zu\n", size, model.size());
    return 12;
  }
  uint32_t at = 0;
  // Has to come before the Seek below, which would overwrite the position left by the failed step.
  if (store->Tell(&at) != kOk || at != position) return 13;
  std::string got(model.size(), '\0');
  uint32_t read = 0;
  if (store->Seek(0, 0) != kOk || store->Read(size, got.data(), &read) != kOk || read != size) return 14;
  if (got != model) {
    size_t first = 0;
    while (first < got.size() && got[first] == model[first]) ++first;
    std::fprintf(stderr, "the bytes differ from %zu of %zu\n", first, model.size());
    return 15;
  }
  if (store->Close() != kOk) return 16;
  store->Release();
  std::string listing;
  if (!testsupport::RunCommand("unzip -tq " + testsupport::Quote((volume / "main.zip").string()) + " >/dev/null 2>&1",
                               nullptr)) {
    return 17;
  }
  auto* again = new DPZFile;
  if (again->Init(archive, 24000, &cache_a, &cache_b) != kOk) return 18;
  std::string reopened(model.size(), '\0');
  // Reads without a Seek, relying on a newly opened store starting at position 0.
  if (again->Read(size, reopened.data(), &read) != kOk || read != size || reopened != model) return 19;
  again->Close();
  again->Release();
  return 0;
}

TEST_F(PackageStoreTest, AVolumeThatFillsLeavesTheStoreAsBeforeTheFailedStep) {
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const fs::path volume = dir_ / ("volume" + std::to_string(seed));
    fs::create_directories(volume);
    // Writes out pending output so that the child does not start with a copy of it in its own
    // buffers.
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child changes its mount namespace, so it must not go on as the test process. Leaving
    // through _exit also keeps it from running TearDown, which would delete the directory the
    // parent still uses.
    if (child == 0) _exit(FillingVolumeRun(volume, seed));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    // The child's own status codes run from 10 to 19, so 77 cannot be mistaken for a failed check.
    // The skip ends the whole test, not just this seed.
    if (WEXITSTATUS(status) == kNoVolume) GTEST_SKIP() << "no small volume can be mounted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace word
