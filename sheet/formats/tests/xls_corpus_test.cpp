// Every corpus .xls read through the record layer and readers answers as python3-xlrd reads
// it (data/xls_oracle.txt, made by data/xls_oracle.py): sheets, date mode, shared strings,
// cells, columns, rows, merges and notes. Files xlrd refuses give a result code or open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/formats/tests/xls_reading.h"

namespace {

struct OracleLine {
  uint32_t count;
  std::string digest;
};

using Oracle = std::map<std::string, std::map<std::string, OracleLine>>;

const Oracle& LoadOracle() {
  static Oracle oracle = [] {
    Oracle o;
    std::ifstream in(std::string(QRN_SOURCE_DIR) + "/sheet/formats/tests/data/xls_oracle.txt");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string file, key, count, digest;
      std::getline(fields, file, '\t');
      std::getline(fields, key, '\t');
      std::getline(fields, count, '\t');
      std::getline(fields, digest);
      o[file][key] = OracleLine{uint32_t(std::stoul(count)), digest};
    }
    return o;
  }();
  return oracle;
}

constexpr int kShards = 8;

// The keys the record layer and readers answer for (fonts, formats and the palette come with
// the workbook model).
bool Compared(const std::string& key) {
  for (const char* prefix : {"sheets", "datemode", "sst", "cells.", "cols.", "rows.", "merges.", "notes."})
    if (key.rfind(prefix, 0) == 0) return true;
  return false;
}

// Workbooks xlrd reads that the format's rules refuse, with the code they give.
struct Refusal {
  const char* file;
  sheet::code_t code;
  const char* why;
};
constexpr Refusal kRefused[] = {
    {"46904.xls", 0x07371701, "BIFF8 records in a stream named \"Book\""},
    {"28772.xls", 0x073700FF, "BOF records of 8 bytes"},
    {"bug_42794.xls", 0x073700FF, "BOF records of 8 bytes"},
    {"ex42564-21435.xls", 0x073700FF, "BOF records of 8 bytes"},
};

class XlsCorpus : public ::testing::TestWithParam<int> {};

TEST_P(XlsCorpus, ReadsAsXlrdDoes) {
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the corpus is not here";
  const Oracle& oracle = LoadOracle();
  ASSERT_FALSE(oracle.empty());
  int index = 0, compared = 0;
  for (const auto& [file, keys] : oracle) {
    if (index++ % kShards != GetParam()) continue;
    SCOPED_TRACE(file);
    xls_test::ReadBook book;
    sheet::code_t rc = xls_test::ReadFile((dir / file).string(), nullptr, &book);
    const std::string& status = keys.at("status").digest;
    if (status != "ok") continue;  // refused by xlrd: any result, no crash
    if (keys.at("biff").digest != "80") {
      EXPECT_NE(rc, 0u) << "a workbook before BIFF8 opened";
      continue;
    }
    const Refusal* refusal = nullptr;
    for (const Refusal& r : kRefused)
      if (file == r.file) refusal = &r;
    if (refusal != nullptr) {
      EXPECT_EQ(rc, refusal->code) << refusal->why;
      continue;
    }
    EXPECT_EQ(rc, 0u);
    if (rc != 0) continue;
    compared++;
    for (const auto& [key, expected] : keys) {
      if (!Compared(key)) continue;
      std::vector<std::string> lines;
      if (key == "datemode") {
        EXPECT_EQ(std::to_string(book.datemode), expected.digest);
        continue;
      }
      lines = book.Lines(key);
      if (xls_test::Digest(lines) == expected.digest && lines.size() == expected.count) continue;
      std::string sample;
      size_t shown = std::getenv("XLS_ORACLE_ALL") != nullptr ? lines.size() : 5;  // all lines, to diff
      for (size_t i = 0; i < lines.size() && i < shown; i++) sample += "\n  " + lines[i];
      ADD_FAILURE() << key << ": " << lines.size() << " lines, xlrd " << expected.count
                    << " (data/xls_oracle.py --lines FILE " << key << " shows xlrd's); ours begin:" << sample;
    }
  }
  std::printf("[ shard %d ] %d workbooks compared\n", GetParam(), compared);
}

INSTANTIATE_TEST_SUITE_P(Shards, XlsCorpus, ::testing::Range(0, kShards));

}  // namespace
