// Compound files against python3-olefile: LibreOffice fixtures, files our writer makes, and the
// corpus of real documents, stream by stream (size and SHA-256).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "common/Ole.h"
#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"
#include "common/tests/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The build has to define QRN_SOURCE_DIR as a string; the script and the fixtures are both found
// relative to it.
const std::string kSourceDir = QRN_SOURCE_DIR;
const std::string kScript = kSourceDir + "/common/tests/ole_streams.py";

// One STREAM line of the script. The index is what matches a stream to ours, since the two sides
// may spell a path differently; a length below the size means olefile got fewer bytes than the
// directory entry promises.
struct OracleStream {
  uint32_t index;
  uint32_t size;
  uint32_t length;     // bytes olefile read
  std::string sha256;  // of those bytes; "ERROR" when olefile could not read it
  std::string path;
  int defects;  // damage olefile noted while reading it
};

// One FILE line and the STREAM lines that follow it. The reason is filled only when the line
// carries a fourth field.
struct OracleFile {
  bool refused = false;
  std::string reason;
  std::vector<OracleStream> streams;
};

// Parses the script's output into one record per file, keyed by the path it was given.
std::map<std::string, OracleFile> ParseOracle(const std::string& text) {
  std::map<std::string, OracleFile> files;
  OracleFile* current = nullptr;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Splits at each tab and keeps empty fields, so positions stay fixed; the piece after the last
    // tab is added below the loop. Even an empty line yields one field, which makes reading
    // fields[0] valid.
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    if (fields[0] == "FILE" && fields.size() >= 3) {
      // STREAM lines carry no file name and belong to the latest FILE line, which this pointer
      // remembers. It stays valid while further files are inserted because std::map doesn't move
      // its elements.
      current = &files[fields[1]];
      current->refused = fields[2] == "REFUSED";
      if (fields.size() > 3) current->reason = fields[3];
    } else if (fields[0] == "STREAM" && fields.size() >= 7 && current != nullptr) {
      // The fields are index, size, length, digest, path and defects, in the order OracleStream
      // declares them. A number that doesn't parse throws out of the test.
      current->streams.push_back({static_cast<uint32_t>(std::stoul(fields[1])),
                                  static_cast<uint32_t>(std::stoul(fields[2])),
                                  static_cast<uint32_t>(std::stoul(fields[3])), fields[4], fields[5],
                                  std::stoi(fields[6])});
    }
  }
  return files;
}

// Hands all paths to one Python process. The script's error output is dropped and its outcome
// isn't returned, so a failed run shows only as missing records; that is why callers compare the
// number of records with the number of paths.
std::map<std::string, OracleFile> RunOracle(const std::vector<std::string>& paths) {
  std::string command = "/usr/bin/python3 " + OleShellQuote(kScript);
  for (const std::string& path : paths) command += " " + OleShellQuote(path);
  std::string output;
  OleRunCommand(command + " 2>/dev/null", &output);
  return ParseOracle(output);
}

// Keeps the result of opening apart from that of reading the streams, because CompareFile judges
// the two differently. When opening fails, walk stays kOk and the map stays empty.
struct OurFile {
  QRESULT open = kOk;
  QRESULT walk = kOk;
  std::map<uint32_t, OleStreamDigest> streams;  // by directory index
};

// Reads as many bytes of each stream as olefile read of it; streams olefile could not read at
// most up to the file's size.
struct Limits {
  // Exact byte counts by directory index, for the streams olefile could read.
  std::map<uint32_t, uint32_t> length;
  // Has no default, so it must be set before the first call of For.
  uint32_t cap;
  // Static so that it can be passed as a plain callback; the context must point to a Limits that
  // outlives the walk.
  static uint32_t For(const OleDirEntry& entry, void* context) {
    auto* self = static_cast<Limits*>(context);
    auto found = self->length.find(entry.index);
    if (found != self->length.end()) return found->second;
    // A damaged entry may claim far more than the file holds: with a claimed size of 4,000,000,000
    // in a file of 10,240 bytes, reading stops at 10,240.
    return entry.size < self->cap ? entry.size : self->cap;
  }
};

// Opens and digests one file. Without an oracle no exact lengths are known, and every stream gets
// the cap alone.
OurFile ReadOurs(const std::string& path, const OracleFile* oracle = nullptr) {
  OurFile ours;
  VFile file;
  std::u16string wide = OleWidePath(path);
  EXPECT_EQ(file.SetPath(wide.c_str()), kOk);
  OleStorage storage = nullptr;
  ours.open = OleOpenStorage(&file, 0, &storage);
  if (ours.open != kOk) return ours;
  std::error_code error;
  Limits limits;
  // If the size can't be determined, file_size returns the largest value, the cap becomes
  // 0xFFFFFFFF and entry sizes pass through unchanged.
  limits.cap = static_cast<uint32_t>(fs::file_size(path, error));
  if (oracle != nullptr) {
    for (const OracleStream& s : oracle->streams) {
      if (s.sha256 != "ERROR") limits.length[s.index] = s.length;
    }
  }
  std::vector<OleStreamDigest> digests;
  std::set<uint32_t> seen;
  ours.walk = OleDigestStreams(storage, "", &digests, &seen, &Limits::For, &limits);
  for (const OleStreamDigest& d : digests) ours.streams[d.index] = d;
  // Runs after a failed walk too, so the storage is closed whenever it was opened.
  EXPECT_EQ(OleCloseStorage(storage), kOk);
  return ours;
}

// True for 0x07370200 to 0x073702FF, since the mask ignores the low byte. The comparisons use it
// to accept a failure on a damaged file only when it comes from this range.
bool IsOleCode(QRESULT rc) { return (rc & 0xFFFFFF00u) == 0x07370200u; }

// Every stream olefile reads must read the same here.  Returns a note on what olefile could not
// read or what differs in strictness; failures are reported through gtest.
std::string CompareFile(const std::string& path, const OracleFile& oracle, const OurFile& ours) {
  std::ostringstream note;
  if (oracle.refused) {
    // Where olefile refuses, refusing or failing here is fine as long as the code is an OLE one.
    // Reading the file anyway is only noted, not counted as a failure.
    if (ours.open != kOk) {
      EXPECT_TRUE(IsOleCode(ours.open)) << path << ": refused with " << std::hex << ours.open;
    } else if (ours.walk != kOk) {
      EXPECT_TRUE(IsOleCode(ours.walk)) << path << ": streams fail with " << std::hex << ours.walk;
    } else {
      note << path << ": olefile refuses (" << oracle.reason << "), we open and read it\n";
    }
    return note.str();
  }
  if (ours.open != kOk) {
    ADD_FAILURE() << path << ": olefile opens it, we refuse with 0x" << std::hex << ours.open;
    return "";
  }
  uint32_t unread = 0;
  uint32_t shorter = 0;
  uint32_t gaps = 0;
  for (const OracleStream& s : oracle.streams) {
    auto found = ours.streams.find(s.index);
    // Comes before the check for a missing entry, so a stream olefile couldn't read need not be
    // listed here either.
    if (s.sha256 == "ERROR") {
      unread++;
      continue;
    }
    if (found == ours.streams.end()) {
      ADD_FAILURE() << path << ": stream " << s.path << " (entry " << s.index << ") not listed here";
      continue;
    }
    const OleStreamDigest& mine = found->second;
    EXPECT_EQ(mine.size, s.size) << path << ": " << s.path;
    // All three conditions matter. With 1536 bytes read by olefile, one defect, and 1024 hashed
    // here with kOk, the stream counts as a gap; the same lengths without a defect, or with a
    // failure code, go on to the comparisons below and fail.
    if (s.defects > 0 && mine.hashed < s.length && mine.result == kOk) {
      // Where a chain runs off the end of the file olefile skips the missing sectors and joins
      // what follows; the reader here ends the stream at the first missing sector.
      gaps++;
      continue;
    }
    EXPECT_EQ(mine.hashed, s.length) << path << ": " << s.path << " read 0x" << std::hex << mine.result;
    EXPECT_EQ(mine.sha256, s.sha256) << path << ": " << s.path;
    // For example a stream of size 5000 of which olefile got 4608 bytes: the digests above had to
    // match over those 4608.
    if (s.length < s.size) shorter++;
    if (mine.result != kOk) {
      EXPECT_TRUE(IsOleCode(mine.result)) << path << ": " << s.path;
    }
  }
  if (unread > 0) note << path << ": " << unread << " stream(s) olefile cannot read\n";
  if (gaps > 0) {
    note << path << ": " << gaps
         << " stream(s) run off the end of the file; olefile joins the sectors after the gap, "
            "we end there\n";
  }
  if (shorter > 0) {
    note << path << ": " << shorter
         << " stream(s) end early (a short chain or file); olefile cuts them, we read the same "
            "bytes, then zeros or a failure code\n";
  }
  // A failed walk alone doesn't fail the test, because each stream was already compared above;
  // only a code outside the OLE range does.
  if (ours.walk != kOk) {
    EXPECT_TRUE(IsOleCode(ours.walk)) << path;
    note << path << ": the bytes olefile reads match; a read beyond them fails here with 0x"
         << std::hex << ours.walk << "\n";
  }
  return note.str();
}

// A macro rather than a function because GTEST_SKIP returns from the function it stands in, which
// has to be the test body itself.
#define REQUIRE_OLEFILE()                                                      \
  if (!OleHaveOlefile()) GTEST_SKIP() << "python3-olefile is not installed (tools/setup)"

// Compares against olefile output stored beside the fixtures, so this test runs without Python or
// olefile.
TEST(OleOracle, LibreOfficeFilesReadAsOlefileReadsThem) {
  const std::string data = kSourceDir + "/common/tests/data/";
  std::ifstream in(data + "olefile-expected.txt", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::map<std::string, OracleFile> expected = ParseOracle(text);
  ASSERT_EQ(expected.size(), 3u);
  for (const auto& [name, oracle] : expected) {
    OurFile ours = ReadOurs(data + name, &oracle);
    ASSERT_EQ(ours.open, kOk) << name;
    EXPECT_EQ(ours.walk, kOk) << name;
    // CompareFile goes through olefile's list only; a stream that exists just on our side is
    // caught by this count.
    EXPECT_EQ(ours.streams.size(), oracle.streams.size()) << name;
    // Compound files keep streams under 4096 bytes in the mini stream and larger ones in regular
    // sectors. Each fixture must have both kinds, or one of the two read paths would go untested.
    bool small = false, large = false;
    for (const OracleStream& s : oracle.streams) {
      (s.size < 4096 ? small : large) = true;
      // Must stop the test here, since the indexing below would otherwise insert an empty digest.
      ASSERT_TRUE(ours.streams.count(s.index)) << name << ": " << s.path;
      EXPECT_EQ(ours.streams[s.index].path, s.path) << name;
      EXPECT_EQ(s.length, s.size) << name << ": " << s.path;
    }
    EXPECT_TRUE(small && large) << name;
    // An empty note means there was no tolerated difference either, which is stricter than the
    // corpus test.
    EXPECT_EQ(CompareFile(name, oracle, ours), "");
  }
}

// The shifted term changes the bytes from one 512-byte block to the next, so swapped sectors alter
// the digest. With seed 0, byte 0 is 0, while byte 512 is 15872 ^ 1, stored as 1. Without that
// term every block would be identical, as 512 * 31 is a multiple of 256.
std::vector<uint8_t> Pattern(uint32_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>((i * 31 + seed * 7) ^ (i >> 9));
  return bytes;
}

// Writes streams of the given sizes into a new compound file; their digests by name.
std::map<std::string, std::string> WriteStreams(VFile* file, const std::vector<uint32_t>& sizes) {
  std::map<std::string, std::string> digests;
  EXPECT_EQ(file->OpenTemp(), kOk);
  OleStorage storage = nullptr;
  EXPECT_EQ(OleCreateStorage(file, &storage), kOk);
  // The expectations above don't end the function, so a failed create has to be caught before the
  // storage is used.
  if (storage == nullptr) return digests;
  for (uint32_t size : sizes) {
    // The size is the name, so the sizes passed in must be distinct.
    std::string name = "Stream" + std::to_string(size);
    std::vector<uint8_t> bytes = Pattern(size, size);
    VFile source;
    EXPECT_EQ(OleTempFileWith(&source, bytes.data(), size), kOk);
    EXPECT_EQ(OleWriteStreamFromFile(storage, name.c_str(), &source), kOk) << name;
    Sha256 hash;
    hash.Update(bytes.data(), size);
    digests[name] = hash.HexDigest();
  }
  EXPECT_EQ(OleCloseStorage(storage), kOk);
  return digests;
}

// olefile lists exactly the expected streams with the expected contents.
void ExpectOlefileReads(const VFile& file, const std::map<std::string, std::string>& expected) {
  // Olefile opens the file by its path in another process; callers close the storage first.
  std::map<std::string, OracleFile> oracle = RunOracle({OleLinuxPath(file.GetPath())});
  ASSERT_EQ(oracle.size(), 1u);
  const OracleFile& read = oracle.begin()->second;
  ASSERT_FALSE(read.refused) << read.reason;
  std::map<std::string, std::string> seen;
  for (const OracleStream& s : read.streams) {
    seen[s.path] = s.sha256;
    EXPECT_EQ(s.defects, 0) << s.path;
  }
  // Comparing whole maps reports missing, extra and altered streams alike.
  EXPECT_EQ(seen, expected);
}

TEST(OleOracle, OlefileReadsWhatWeWriteAndWhatDeletingLeaves) {
  REQUIRE_OLEFILE();
  VFile file;
  // The sizes sit around the edges of the format: empty, either side of a 64-byte mini sector,
  // either side of the 4096-byte cutoff, and one long chain.
  std::map<std::string, std::string> digests =
      WriteStreams(&file, {0, 1, 63, 64, 4095, 4096, 4097, 1 << 20});
  ExpectOlefileReads(file, digests);
  OleStorage storage = nullptr;
  ASSERT_EQ(OleOpenStorage(&file, 1, &storage), kOk);
  // One stream from the regular sectors and one from the mini stream. The lower-case name must
  // still find Stream63, as names in compound files compare without regard to case.
  for (const char* gone : {"Stream4096", "stream63"}) {
    ASSERT_EQ(OleDeleteStream(storage, gone), kOk);
  }
  ASSERT_EQ(OleCloseStorage(storage), kOk);
  digests.erase("Stream4096");
  digests.erase("Stream63");
  ExpectOlefileReads(file, digests);
}

// A 512-byte FAT sector holds 128 entries and so covers 65,536 bytes. The first stream, 110 * 128
// * 512 = 7,208,960 bytes, needs 110 such sectors by itself, one more than the header can list;
// the other two fall on either side of 4096.
TEST(OleOracle, OlefileReadsAFatWithMasterTableExtensions) {
  REQUIRE_OLEFILE();
  VFile file;
  // 7.3 MB needs more FAT sectors than the header's 109 master-table entries hold.
  std::map<std::string, std::string> digests = WriteStreams(&file, {110 * 128 * 512, 3000, 5000});
  ExpectOlefileReads(file, digests);
}

// The corpus, in shards that run side by side.
constexpr int kShards = 16;

std::string CorpusDir() { return testcorpus::CorpusRoot().string(); }

// Scans the corpus once per process, on first use. Missing subdirectories are passed over, and an
// absent corpus gives an empty list, on which the tests skip.
const std::vector<std::string>& CorpusCompoundFiles() {
  static std::vector<std::string> files = [] {
    std::vector<std::string> found;
    std::error_code error;
    for (const char* sub : {"document", "spreadsheet", "slideshow", "poifs", "hpsf"}) {
      fs::path dir = fs::path(CorpusDir()) / sub;
      if (!fs::is_directory(dir, error)) continue;
      for (const auto& item : fs::recursive_directory_iterator(dir, error)) {
        if (!item.is_regular_file(error)) continue;
        // Chosen by the leading signature, not by extension; a file shorter than eight bytes fails
        // the gcount check.
        std::ifstream in(item.path(), std::ios::binary);
        unsigned char head[8] = {};
        in.read(reinterpret_cast<char*>(head), 8);
        const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (in.gcount() == 8 && memcmp(head, signature, 8) == 0) found.push_back(item.path().string());
      }
    }
    // Directory order is unspecified, and shards pick files by position. Without sorting, shards
    // in separate processes could disagree and miss a file or take it twice.
    std::sort(found.begin(), found.end());
    return found;
  }();
  return files;
}

class OleCorpus : public ::testing::TestWithParam<int> {};

TEST_P(OleCorpus, EveryStreamReadsAsOlefileReadsIt) {
  if (CorpusCompoundFiles().empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
  REQUIRE_OLEFILE();
  std::vector<std::string> shard;
  // Shard 3 takes files 3, 19, 35 and so on.
  for (size_t i = GetParam(); i < CorpusCompoundFiles().size(); i += kShards) {
    shard.push_back(CorpusCompoundFiles()[i]);
  }
  std::map<std::string, OracleFile> oracle = RunOracle(shard);
  // Ensures each path has a record, so the lookups below don't create empty ones that would pass
  // as files without streams.
  ASSERT_EQ(oracle.size(), shard.size());
  std::string notes;
  for (const std::string& path : shard) {
    notes += CompareFile(path, oracle[path], ReadOurs(path, &oracle[path]));
  }
  if (!notes.empty()) std::cout << notes;
}

// The range excludes its end, giving shards 0 to 15. It must match the stride in the loops, so
// that together they cover each file exactly once.
INSTANTIATE_TEST_SUITE_P(Shards, OleCorpus, ::testing::Range(0, kShards));

// Every file olefile reads without defects survives four rounds of deleting and rewriting every
// stream of its root (sizes on both sides of 4096, reopened between rounds): olefile then
// reads every stream, touched or not, as it was written.
class OleCorpusRewrite : public ::testing::TestWithParam<int> {};

// Selects the files to rewrite. Only an undamaged original allows the later demand for zero
// defects and full lengths; a file with no streams qualifies.
bool ReadsCleanly(const OracleFile& oracle) {
  if (oracle.refused) return false;
  for (const OracleStream& s : oracle.streams) {
    if (s.defects != 0 || s.sha256 == "ERROR" || s.length != s.size) return false;
  }
  return true;
}

std::string Digest(const std::vector<uint8_t>& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.HexDigest();
}

// Rewrites the root's streams of a copy four times; the digests every stream should have then.
// Failures are reported through gtest with the file's path.
void RewriteRounds(const std::string& path, std::map<std::string, std::string>* expected) {
  VFile file;
  std::u16string wide = OleWidePath(path);
  ASSERT_EQ(file.SetPath(wide.c_str()), kOk);
  // Opening anew each round makes the directory and the tables come from the file as the previous
  // round left it.
  for (uint32_t round = 0; round < 4; round++) {
    OleStorage storage = nullptr;
    ASSERT_EQ(OleOpenStorage(&file, 1, &storage), kOk) << path << " round " << round;
    // The names are gathered before anything is deleted, because deleting changes the children
    // that the loop's indices refer to. Storages are left out, so their contents stay untouched.
    std::vector<std::string> names;
    uint32_t count = 0;
    ASSERT_EQ(OleGetChildCount(storage, &count), kOk) << path;
    for (uint32_t i = 0; i < count; i++) {
      OleDirEntry entry;
      ASSERT_EQ(OleGetChildEntry(storage, i, &entry), kOk) << path;
      if (entry.type == kOleTypeStream) names.push_back(entry.name);
    }
    for (const std::string& name : names) {
      ASSERT_EQ(OleDeleteStream(storage, name.c_str()), kOk) << path << ": " << name;
    }
    for (uint32_t i = 0; i < names.size(); i++) {
      uint32_t seed = round * 1000 + i;
      // Even sums of round and i give 1 to 4095 bytes, odd ones 4096 to 34,095, so a given
      // position changes sides every round. Round 0, i 1 has seed 1 and size 4096 + 997 = 5093;
      // round 1, i 1 has seed 1001 and size 1 + 364 = 365. Each round overwrites the digests of
      // the one before, leaving those of the last.
      uint32_t size = (round + i) % 2 == 0 ? 1 + (seed * 389) % 4095 : 4096 + (seed * 997) % 30000;
      std::vector<uint8_t> bytes = Pattern(size, seed);
      VFile source;
      ASSERT_EQ(OleTempFileWith(&source, bytes.data(), size), kOk);
      ASSERT_EQ(OleWriteStreamFromFile(storage, names[i].c_str(), &source), kOk) << path << ": " << names[i];
      (*expected)[names[i]] = Digest(bytes);
    }
    ASSERT_EQ(OleCloseStorage(storage), kOk) << path;
  }
}

TEST_P(OleCorpusRewrite, FourRoundsOfRewritingEveryRootStream) {
  if (CorpusCompoundFiles().empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
  REQUIRE_OLEFILE();
  std::vector<std::string> shard;
  for (size_t i = GetParam(); i < CorpusCompoundFiles().size(); i += kShards) {
    shard.push_back(CorpusCompoundFiles()[i]);
  }
  std::map<std::string, OracleFile> before = RunOracle(shard);
  ASSERT_EQ(before.size(), shard.size());
  ziptest::TempDir dir;
  std::vector<std::string> copies;
  std::map<std::string, std::map<std::string, std::string>> expected;  // by copy, by path
  std::map<std::string, std::string> origin;
  for (const std::string& path : shard) {
    if (!ReadsCleanly(before[path])) continue;
    // The count of finished copies serves as the file name; it is unique because each success adds
    // one before the next copy is made.
    std::string copy = dir / std::to_string(copies.size());
    fs::copy_file(path, copy);
    // copy_file carries over the permissions, so a copy of a read-only file couldn't be opened for
    // writing without this.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    std::map<std::string, std::string>& streams = expected[copy];
    // Streams inside storages stay as they were; the root's are all written anew (olefile may
    // name those by their length field, the reader here by their terminator).
    for (const OracleStream& s : before[path].streams) {
      // A slash in the path marks a stream inside a storage.
      if (s.path.find('/') != std::string::npos) streams[s.path] = s.sha256;
    }
    RewriteRounds(copy, &streams);
    // A failed ASSERT inside RewriteRounds returns only from that function, so the test has to
    // check for it and stop here.
    if (HasFatalFailure()) {
      ADD_FAILURE() << "while rewriting " << path;
      return;
    }
    copies.push_back(copy);
    // Failure messages name the original through this map, as the copies are only numbered.
    origin[copy] = path;
  }
  std::map<std::string, OracleFile> after = RunOracle(copies);
  for (const std::string& copy : copies) {
    const OracleFile& read = after[copy];
    ASSERT_FALSE(read.refused) << origin[copy] << ": " << read.reason;
    std::map<std::string, std::string> seen;
    for (const OracleStream& s : read.streams) {
      seen[s.path] = s.sha256;
      EXPECT_EQ(s.defects, 0) << origin[copy] << ": " << s.path;
      EXPECT_EQ(s.length, s.size) << origin[copy] << ": " << s.path;
    }
    // Covers both halves: nested streams must keep their old digests, root streams must have those
    // of the last round, and no deleted stream may linger.
    EXPECT_EQ(seen, expected[copy]) << origin[copy];
  }
  // Shows how much of the shard was exercised, since files that don't read cleanly are passed over
  // silently.
  std::cout << copies.size() << " of " << shard.size() << " files rewritten\n";
}

INSTANTIATE_TEST_SUITE_P(Shards, OleCorpusRewrite, ::testing::Range(0, kShards));

}  // namespace
