// Every zip package of the corpus (Office Open XML documents are zip archives) lists as
// python's zipfile reads it; those that zipfile refuses end with a result, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "common/tests/Corpus.h"
#include "zip/DZipArchive.h"
#include "zip/tests/ZipTestSupport.h"

using namespace ziptest;

namespace {

// Holds the engine's listing of each corpus package against the one python gives. PythonListings
// runs the script for one shard and turns its output into a map from path to Listing; the test
// then opens each path with a fresh archive and compares the sorted file lists. The shard count
// goes both to the script and to the test's parameter range, so the two agree.
constexpr int kShards = 4;

struct Listing {
  bool readable = false;
  std::vector<std::string> files;
};

std::map<std::string, Listing> PythonListings(const std::string& root, int shard) {
  std::map<std::string, Listing> out;
  std::string command = "python3 '" QRN_SOURCE_DIR "/zip/tests/list_packages.py' '" + root + "' " +
                        std::to_string(shard) + " " + std::to_string(kShards);
  // pclose runs on both ways out, but not for a null pipe, since unique_ptr skips its deleter
  // then.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char line[8192];
  Listing* current = nullptr;
  while (fgets(line, sizeof(line), pipe.get()) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.rfind("FILE\t", 0) == 0 || text.rfind("BAD\t", 0) == 0) {
      size_t tab = text.find('\t');
      // Later insertions do not move a map's elements, so this pointer stays good until the next
      // header line.
      current = &out[text.substr(tab + 1)];
      current->readable = text[0] == 'F';
    } else if (current != nullptr && !text.empty()) {
      current->files.push_back(text.substr(1));
    }
  }
  return out;
}

class ZipCorpusTest : public ::testing::TestWithParam<int> {};

TEST_P(ZipCorpusTest, PackagesListAsPythonReadsThem) {
  std::string root = testcorpus::CorpusRoot().string();
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no corpus at " << root;
  std::map<std::string, Listing> expected = PythonListings(root, GetParam());
  ASSERT_FALSE(expected.empty());
  int readable = 0;
  for (const auto& [path, listing] : expected) {
    zip::DZipArchive archive;
    // Opened before the readable check, so that packages zipfile refuses go through the engine
    // too.
    QRESULT result = archive.Open(host::DevicePath(path).c_str());
    if (!listing.readable) continue;  // any result will do
    ++readable;
    ASSERT_EQ(kOk, result) << path;
    std::vector<std::string> files;
    for (const std::string& item : ListTree(&archive)) {
      // Folders end in a slash and files in their size, so the last character tells them apart.
      if (item.back() != '/') files.push_back(item);
    }
    std::vector<std::string> want = listing.files;
    std::sort(files.begin(), files.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, files) << path;
  }
  // Without this, a shard of nothing but refused packages would pass with no listing compared.
  EXPECT_GT(readable, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, ZipCorpusTest, ::testing::Range(0, kShards));

}  // namespace
