// Every package of the shared corpus and archives made by Info-ZIP's zip, read entry by entry
// through the VFile file-access table and compared with python's zipfile.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "common/tests/Corpus.h"
#include "common/ZipArchive.h"
#include "common/ZipReader.h"
#include "common/tests/ZipTestSupport.h"
#include "common/tests/ZipCorpusListing.h"
#include "common/tests/ZipVFileTable.h"

using namespace qrnzip;
using namespace ziptest;

namespace {

// The same listing from our reader; a first line "BAD" when minizip refuses the archive.
// Entry errors are kept as "ERROR" so that broken archives compare line by line.
std::string OurListing(const std::string& archive) {
  VFileTable table(archive);
  if (!table.ok) return "NOPATH\n";
  UnzHandle* unz = unzOpen2("vfile:", &table.funcs);
  if (unz == nullptr) return "BAD\n";
  std::ostringstream out;
  if (unzBuildNameIndex(unz) != UNZ_OK) out << "NOINDEX\n";
  std::vector<char> buffer(65536);
  for (int result = ::unzGoToFirstFile(unz->file); result == UNZ_OK;
       result = ::unzGoToNextFile(unz->file)) {
    unz_file_info info;
    char name[65536];
    if (::unzGetCurrentFileInfo(unz->file, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      break;
    std::string stored(name, std::min<size_t>(info.size_filename, sizeof name));
    // Looking the entry up by name must land on an entry of that name.
    unz_file_pos here;
    ::unzGetFilePos(unz->file, &here);
    if (stored.size() < 256 && unzLocateFile(unz, stored.c_str(), 1) != UNZ_OK) out << "LOOKUP ";
    ::unzGoToFilePos(unz->file, &here);
    uLong crc = crc32(0, nullptr, 0);
    uint64_t size = 0;
    int r = ::unzOpenCurrentFile(unz->file);
    while (r == UNZ_OK) {
      int n = ::unzReadCurrentFile(unz->file, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (n < 0) r = n;
      if (n <= 0) break;
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), n);
      size += n;
    }
    int closed = r == UNZ_OK ? ::unzCloseCurrentFile(unz->file) : r;
    if (r == UNZ_OK && closed == UNZ_OK) {
      char line[64];
      std::snprintf(line, sizeof line, "\t%llu\t%08lx\n", static_cast<unsigned long long>(size), crc);
      out << Hex(stored) << line;
    } else {
      out << Hex(stored) << "\tERROR\n";
    }
  }
  unzClose(unz);
  return out.str();
}

// Where both readers read an archive whole, they agree entry by entry; on broken ones ours
// answers with result codes (and must not crash, which the sanitizers would catch).
void Compare(const std::string& archive, const std::string& theirs, size_t* agreed,
             size_t* broken) {
  std::string ours = OurListing(archive);
  bool theirs_whole = !theirs.empty() && theirs != "BAD\n" && theirs.find("ERROR") == std::string::npos;
  bool ours_whole = ours != "BAD\n" && ours.find("ERROR") == std::string::npos;
  if (theirs_whole && ours_whole) {
    EXPECT_EQ(ours, theirs) << archive;
    ++*agreed;
  } else {
    ++*broken;
    // A package python reads whole must be readable by us too.
    EXPECT_FALSE(theirs_whole) << archive << " read by python, refused here:\n" << ours;
  }
}

class ZipCorpusFolderTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ZipCorpusFolderTest, EveryPackageReadsLikePythonsZipfile) {
  std::error_code ec;
  if (!std::filesystem::is_directory(CorpusDir(), ec))
    GTEST_SKIP() << "corpus not found at " << CorpusDir();
  std::vector<std::string> packages = CorpusPackages(GetParam());
  if (packages.empty()) GTEST_SKIP() << "no packages in " << GetParam();
  std::map<std::string, std::string> theirs = PythonListings(packages);
  size_t agreed = 0, broken = 0;
  for (const std::string& archive : packages) Compare(archive, theirs[archive], &agreed, &broken);
  // poifs holds encrypted packages, which are compound files, not archives.
  std::printf("%s: %zu packages agree, %zu broken ones refused or partly read\n", GetParam(),
              agreed, broken);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ZipCorpusFolderTest,
                         ::testing::Values("document", "spreadsheet", "slideshow", "openxml4j",
                                           "poifs"));

// Packages edited in place (the first entry renamed to a longer name, the second deleted) stay
// readable by python, every other entry with its bytes.
class ZipCorpusEditTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ZipCorpusEditTest, EditedPackagesStayReadable) {
  std::error_code ec;
  if (!std::filesystem::is_directory(CorpusDir(), ec))
    GTEST_SKIP() << "corpus not found at " << CorpusDir();
  std::vector<std::string> packages = CorpusPackages(GetParam());
  std::map<std::string, std::string> before = PythonListings(packages);
  TempDir dir;
  std::vector<std::string> edited;
  std::map<std::string, std::string> expected;
  for (size_t i = 0; i < packages.size(); ++i) {
    const std::string& listing = before[packages[i]];
    std::vector<std::string> lines = Lines(listing);
    if (listing.empty() || listing == "BAD\n" || listing.find("ERROR") != std::string::npos ||
        lines.size() < 2)
      continue;
    std::string first = Unhex(lines[0].substr(0, lines[0].find('\t')));
    std::string second = Unhex(lines[1].substr(0, lines[1].find('\t')));
    if (first == second || first.size() > 200) continue;
    MemFile mem;
    mem.data = ReadAll(packages[i]);
    ZipFileFuncs funcs = MemFuncs(&mem);
    ZipHandle* zip = zipOpen2("vfile:", APPEND_STATUS_ADDINZIP, nullptr, &funcs);
    if (zip == nullptr) continue;  // data before the entries, or zip64: not edited in place
    std::string renamed = first + ".renamed";
    EXPECT_EQ(zipRenameEntry(zip, first.c_str(), renamed.c_str()), ZIP_OK) << packages[i];
    EXPECT_EQ(zipDeleteEntry(zip, second.c_str()), ZIP_OK) << packages[i];
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK) << packages[i];
    std::string out = dir / Numbered("edited", static_cast<int>(i));
    WriteAll(out, mem.data);
    edited.push_back(out);
    std::string want = Hex(renamed) + lines[0].substr(lines[0].find('\t')) + "\n";
    for (size_t j = 2; j < lines.size(); ++j) want += lines[j] + "\n";
    expected[out] = want;
  }
  std::map<std::string, std::string> after = PythonListings(edited);
  for (const std::string& out : edited) EXPECT_EQ(after[out], expected[out]) << out;
  std::printf("%s: %zu packages edited in place\n", GetParam(), edited.size());
}

INSTANTIATE_TEST_SUITE_P(Corpus, ZipCorpusEditTest,
                         ::testing::Values("document", "slideshow", "openxml4j"));

TEST(ZipCorpusTest, InfoZipArchivesReadLikeUnzip) {
  TempDir dir;
  std::string src = dir / "src";
  std::filesystem::create_directories(src + "/sub/deeper");
  WriteAll(src + "/empty.txt", {});
  std::vector<uint8_t> big(300000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 7919) >> 5);
  WriteAll(src + "/sub/big.bin", big);
  WriteAll(src + "/sub/deeper/text with spaces.txt", std::vector<uint8_t>(5000, 'q'));
  for (const char* options : {"-q -r", "-q -r -0", "-q -r -9", "-q -r -D"}) {
    std::string archive = dir / (std::string("made") + std::to_string(std::strlen(options)) + ".zip");
    int status = 0;
    RunCommand("cd " + Quote(src) + " && zip " + options + " " + Quote(archive) + " . 2>&1", &status);
    ASSERT_EQ(status, 0);
    size_t agreed = 0, broken = 0;
    Compare(archive, PythonListings({archive})[archive], &agreed, &broken);
    EXPECT_EQ(agreed, 1u) << options;
    std::vector<std::string> names = UnzipNames(archive);
    std::string ours = OurListing(archive);
    EXPECT_EQ(Lines(ours).size(), names.size()) << options;
    for (const std::string& name : names)
      EXPECT_NE(ours.find(Hex(name) + "\t"), std::string::npos) << name;
  }
}

}  // namespace
