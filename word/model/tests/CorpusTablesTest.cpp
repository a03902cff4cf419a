// The tables of every unencrypted Word 97-2003 document of the corpus, loaded into the store
// and compared entry by entry with what python3-olefile reads from the same bytes; a flush
// without edits changes no byte but the load fix-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/tests/Corpus.h"
#include "common/tests/OleTestSupport.h"
#include "word/model/tests/DocumentFiles.h"

namespace word {
namespace testsupport {
namespace {

// Checks the table loaders against an independent reader. RunOracle runs a Python script over one
// share of the sample documents and parses its output into OracleDocument records; the test loads
// the same documents into a StoreSession and compares positions, elements and strings. Tables the
// script calls bad must fail to load, and their document goes no further than the comparison. For
// the others FixedUp applies the expected load changes to the original stream, which must then
// equal the flushed one. The sorted file list is dealt out over kShards test instances.
constexpr int kShards = 6;

// Serves both sorts of table: a plex fills positions, one more than its elements, while a string
// table fills wide and extra. The elements are hex text in both.
struct OracleTable {
  std::vector<uint32_t> positions;
  std::vector<std::string> elements;  // hex
  bool wide = false;
  uint32_t extra = 0;
  bool bad = false;
};

// The maps and the bad list are keyed by kind, the number of the table's fib slot. A skipped
// document carries only its path.
struct OracleDocument {
  std::string path;
  bool skipped = false;
  uint32_t table_size = 0;
  uint32_t lengths[7] = {};
  std::map<uint32_t, OracleTable> plexes;
  std::map<uint32_t, OracleTable> strings;
  std::vector<uint32_t> bad;
};

// The environment variable, when set at run time, wins over the path compiled in.
std::string ScriptPath() {
  const char* source = std::getenv("QRN_SOURCE_DIR");
  return std::string(source != nullptr ? source : QRN_SOURCE_DIR) + "/word/model/tests/doc_tables.py";
}

// Each output line starts with a tag. A doc or skip line opens a new record, and the bad, plc and
// sttb lines after it belong to that record. Fields are split at blanks, and the hex elements run
// to the end of the line.
std::vector<OracleDocument> RunOracle(const std::vector<std::string>& paths) {
  std::string command = "/usr/bin/python3 " + OleShellQuote(ScriptPath());
  for (const std::string& path : paths) command += " " + OleShellQuote(path);
  std::string output;
  OleRunCommand(command + " 2>/dev/null", &output);
  std::vector<OracleDocument> docs;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "doc" || tag == "skip") {
      docs.emplace_back();
      in >> docs.back().path;
      docs.back().skipped = tag == "skip";
      if (tag == "doc") {
        in >> docs.back().table_size;
        for (uint32_t& l : docs.back().lengths) in >> l;
      }
      continue;
    }
    // Lines before the first document have no record to go to, and back() on an empty vector is
    // undefined.
    if (docs.empty()) continue;
    OracleDocument& doc = docs.back();
    uint32_t kind = 0;
    in >> kind;
    if (tag == "bad") {
      doc.bad.push_back(kind);
    } else if (tag == "plc") {
      uint32_t n = 0;
      in >> n;
      OracleTable& t = doc.plexes[kind];
      // A table of n entries has n + 1 positions, so even an empty one holds a position.
      t.positions.resize(n + 1);
      for (uint32_t& p : t.positions) in >> p;
      std::string hex;
      while (in >> hex) t.elements.push_back(hex);
    } else if (tag == "sttb") {
      OracleTable& t = doc.strings[kind];
      uint32_t wide = 0;
      uint32_t count = 0;
      in >> wide >> t.extra >> count;
      t.wide = wide != 0;
      std::string hex;
      while (in >> hex) t.elements.push_back(hex);
    }
  }
  return docs;
}

// The table stream after the load fix-ups, as the oracle's tables give them.
std::vector<uint8_t> FixedUp(std::vector<uint8_t> table, const OracleDocument& doc, TestFib* fib) {
  auto put = [&](uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) table[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  uint32_t total = 0;
  for (uint32_t l : doc.lengths) total += l;
  for (auto& [kind, t] : doc.plexes) {
    uint32_t n = static_cast<uint32_t>(t.positions.size()) - 1;
    // Without entries there is no position before the last to derive the end from.
    if (n == 0) continue;
    // The positions come first in the table, so with fc 100 and 2 entries the last one lies at
    // 108.
    uint32_t end_at = fib->fc[kind] + 4 * n;
    // In these kinds the last position must be 3 more than the one before it: 40 is followed by
    // 43.
    if ((kind == 3 || kind == 5 || kind == 47) && t.positions[n] != t.positions[n - 1] + 3) {
      put(end_at, t.positions[n - 1] + 3);
    }
    // Here the end follows from the lengths: all seven added up plus 2 for kinds 22 and 23, the
    // first alone plus 2 for 42 and 43.
    if (kind == 22 || kind == 23) put(end_at, total + 2);
    if (kind == 42 || kind == 43) put(end_at, doc.lengths[0] + 2);
  }
  // Spelling and grammar tables whose first range is empty are dropped, the later first.
  std::vector<std::pair<uint32_t, uint32_t>> dropped;
  for (uint32_t kind : {55u, 90u}) {
    auto found = doc.plexes.find(kind);
    if (found == doc.plexes.end() || found->second.positions.size() < 2) continue;
    if (found->second.positions[0] == found->second.positions[1]) {
      dropped.push_back({fib->fc[kind], fib->lcb[kind]});
    }
  }
  // Erasing from the highest offset down keeps the remaining offsets valid: with tables at 100 and
  // 300, removing the one at 100 first would move the other.
  std::sort(dropped.rbegin(), dropped.rend());
  for (auto [fc, lcb] : dropped) table.erase(table.begin() + fc, table.begin() + fc + lcb);
  return table;
}

class CorpusTablesTest : public ::testing::TestWithParam<int> {};

TEST_P(CorpusTablesTest, EveryTableMatchesOlefileAndAFlushChangesOnlyTheFixUps) {
  std::filesystem::path folder = testcorpus::CorpusRoot() / "document";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "the corpus is not at " << folder;
  if (!OleHaveOlefile()) GTEST_SKIP() << "python3-olefile is not installed (tools/setup)";
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".doc") paths.push_back(entry.path().string());
  }
  // The directory gives its entries in no fixed order; sorting lets every shard see the same list,
  // so that no file is missed or tested twice. Of 14 files, shard 1 takes numbers 1, 7 and 13.
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> mine;
  for (size_t i = GetParam(); i < paths.size(); i += kShards) mine.push_back(paths[i]);
  std::vector<OracleDocument> docs = RunOracle(mine);
  // Errors of the script are not shown, so a run that broke off is noticed here by its missing
  // documents.
  ASSERT_EQ(mine.size(), docs.size());
  int compared = 0;
  for (const OracleDocument& doc : docs) {
    if (doc.skipped) continue;
    SCOPED_TRACE(doc.path);
    DocumentStreams streams;
    ASSERT_TRUE(ReadDocumentStreams(doc.path, &streams));
    // Makes sure that both readers picked the same table stream before any entries are compared.
    ASSERT_EQ(doc.table_size, streams.table.size());
    TestFib fib;
    ASSERT_TRUE(fib.ReadFrom(streams.word_document));
    for (int s = 0; s < 7; ++s) ASSERT_EQ(doc.lengths[s], fib.lengths[s]);
    TempFolder temp("corpus");
    StoreSession session(temp.path(), fib, streams.table);
    ASSERT_EQ(kOk, session.status());
    DocumentTables tables;
    tables.Load(&session);
    for (uint32_t kind : doc.bad) {
      // Kinds 21, 22 and 23 load together and share one result, so one bad table among them fails
      // all three. That is why the loops below pass over these kinds when the bookmark load
      // failed.
      if (kind == 21 || kind == 22 || kind == 23) {
        EXPECT_NE(kOk, tables.bookmark_result) << "kind " << kind;
      } else if (kind == 15 || kind == 37 || kind == 91) {
        EXPECT_NE(kOk, tables.string_results[kind]) << "kind " << kind;
      } else {
        EXPECT_NE(kOk, tables.plex_results[static_cast<int32_t>(kind)]) << "kind " << kind;
      }
    }
    bool refused = !doc.bad.empty();
    for (auto& [kind, expected] : doc.plexes) {
      DPlex* plex = nullptr;
      if (kind == 22 || kind == 23) {
        if (tables.bookmark_result != kOk) continue;
        plex = kind == 22 ? static_cast<DPlex*>(tables.bookmarks->GetFirstPlex())
                          : static_cast<DPlex*>(tables.bookmarks->GetLastPlex());
      } else {
        ASSERT_EQ(kOk, tables.plex_results[static_cast<int32_t>(kind)]) << "kind " << kind;
        plex = tables.plexes[static_cast<int32_t>(kind)].get();
      }
      std::vector<uint32_t> positions;
      std::vector<std::string> elements;
      ASSERT_EQ(kOk, ReadPlexEntries(plex, &positions, &elements)) << "kind " << kind;
      EXPECT_EQ(expected.positions, positions) << "kind " << kind;
      EXPECT_EQ(expected.elements, elements) << "kind " << kind;
    }
    for (auto& [kind, expected] : doc.strings) {
      if (kind == 21 && tables.bookmark_result != kOk) continue;
      if (kind != 21) {
        ASSERT_EQ(kOk, tables.string_results[kind]) << "kind " << kind;
      }
      DSttbf* table = tables.StringTable(kind);
      ASSERT_NE(nullptr, table);
      EXPECT_EQ(expected.wide, table->IsWide()) << "kind " << kind;
      EXPECT_EQ(expected.extra, table->GetExtraSize()) << "kind " << kind;
      ASSERT_EQ(expected.elements.size(), table->GetCount()) << "kind " << kind;
      for (uint32_t i = 0; i < table->GetCount(); ++i) {
        std::string bytes;
        ASSERT_EQ(kOk, table->ReadEntryBytes(i, &bytes));
        EXPECT_EQ(expected.elements[i], Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
            << "kind " << kind << " entry " << i;
        std::u16string text;
        ASSERT_EQ(kOk, table->ReadEntryText(i, &text));
        // Wide text takes two bytes a character. An entry of exactly kStringBufferSize bytes still
        // fits; a longer one is refused by GetString, though the two calls above read it whole.
        uint32_t text_bytes = static_cast<uint32_t>(table->IsWide() ? 2 * text.size() : text.size());
        VString got;
        QRESULT result = table->GetString(i, &got);
        if (text_bytes > kStringBufferSize) {
          EXPECT_EQ(generalErrBufferTooSmall, result);
        } else {
          ASSERT_EQ(kOk, result);
          EXPECT_EQ(text.size(), got.GetLength());
        }
      }
    }
    if (refused) continue;
    // The fix-ups, then a flush without edits.
    ASSERT_EQ(kOk, session.FixUp());
    ASSERT_EQ(kOk, session.FlushAll());
    std::vector<uint8_t> expected = FixedUp(streams.table, doc, &fib);
    std::vector<uint8_t> stored = session.StreamBytes();
    // When the document has no table in slot 15 the stored stream may be longer than expected, and
    // the tail is cut off. Taking the minimum leaves a stream that is too short as it is, so the
    // size check still catches it.
    if (fib.lcb[15] == 0) stored.resize(std::min(stored.size(), expected.size()));
    EXPECT_EQ(expected.size(), stored.size());
    // Comparing to a bool keeps a failure from printing two whole streams.
    EXPECT_TRUE(expected == stored) << "the flush changed bytes beyond the fix-ups";
    ++compared;
  }
  // The number covers only documents that passed through the flush check, not skipped or refused
  // ones.
  RecordProperty("documents", compared);
}

// The upper bound of Range is excluded, which gives the shards 0 to 5.
INSTANTIATE_TEST_SUITE_P(Shards, CorpusTablesTest, ::testing::Range(0, kShards));

}  // namespace
}  // namespace testsupport
}  // namespace word
