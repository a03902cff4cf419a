// The word processor's document store: reading every entry of every table of the corpus's
// Word 97-2003 documents (beside python3-olefile reading the same streams, with the ratio), and
// 10,000 journalled typed characters over 1,000 bookmarks and 1,000 fields, and the level
// cache's run searches asked at every paragraph of one long table, as a view asks them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "common/tests/OleTestSupport.h"
#include "word/model/tests/DocumentFiles.h"
#include "word/model/tests/LvcTable.h"
#include "word/model/tests/PlainTables.h"

using namespace word;
using namespace word::testsupport;

namespace {

// One document's streams and parsed header, kept in memory so that the store benchmark does not
// read the .doc file again in its timed loop.
struct CorpusDocument {
  std::string path;
  DocumentStreams streams;
  TestFib fib;
};

// Built on the first call and shared afterwards. A missing folder gives an empty list, which the
// benchmark reports as a skip.
const std::vector<CorpusDocument>& Corpus() {
  static std::vector<CorpusDocument> documents = [] {
    std::vector<CorpusDocument> out;
    std::filesystem::path folder = testcorpus::CorpusRoot() / "document";
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".doc") continue;
      CorpusDocument doc;
      doc.path = entry.path().string();
      if (!ReadDocumentStreams(doc.path, &doc.streams)) continue;
      // Leaves out encrypted documents and those with a format number below 0xC1, the one Word 97
      // writes.
      if (!doc.fib.ReadFrom(doc.streams.word_document) || doc.fib.encrypted || doc.fib.nfib < 0xC1) continue;
      out.push_back(std::move(doc));
    }
    // A directory is listed in no fixed order; sorting by path gives both readers the same order
    // on every run.
    std::sort(out.begin(), out.end(), [](const CorpusDocument& a, const CorpusDocument& b) { return a.path < b.path; });
    return out;
  }();
  return documents;
}

// Loads every table of every document into a session and reads every entry.
uint64_t ReadAllTables(const std::filesystem::path& folder) {
  uint64_t entries = 0;
  for (const CorpusDocument& doc : Corpus()) {
    StoreSession session(folder, doc.fib, doc.streams.table);
    DocumentTables tables;
    tables.Load(&session);
    for (auto& [kind, plex] : tables.plexes) {
      // A table that did not load adds nothing to the count and does not stop the others.
      if (tables.plex_results[kind] != kOk) continue;
      std::vector<uint32_t> positions;
      std::vector<std::string> elements;
      ReadPlexEntries(plex.get(), &positions, &elements);
      entries += positions.size();
    }
    if (tables.bookmark_result == kOk) {
      // Starts and ends are separate tables, so a bookmark is counted in both, and once more by
      // its name in string table 21 below.
      for (DPlex* plex : {static_cast<DPlex*>(tables.bookmarks->GetFirstPlex()),
                          static_cast<DPlex*>(tables.bookmarks->GetLastPlex())}) {
        std::vector<uint32_t> positions;
        ReadPlexEntries(plex, &positions, nullptr);
        entries += positions.size();
      }
    }
    for (uint32_t kind : {15u, 21u, 37u, 91u}) {
      DSttbf* table = tables.StringTable(kind);
      if (table == nullptr) continue;
      for (uint32_t i = 0; i < table->GetCount(); ++i) {
        std::u16string text;
        table->ReadEntryText(i, &text);
        ++entries;
      }
    }
    // The storage is closed before the session goes away, as the next document's session is made
    // in the same folder.
    session.messenger_.CloseAllStorage(1);
  }
  return entries;
}

// Python is run once however often the benchmark function is called, and the time includes
// starting the interpreter.
double OlefileSeconds() {
  static double seconds = [] {
    // The environment variable, when set, takes the place of the path compiled in under the same
    // name.
    const char* source = std::getenv("QRN_SOURCE_DIR");
    std::string script = std::string(source != nullptr ? source : QRN_SOURCE_DIR) + "/word/model/tests/doc_tables.py";
    std::string command = "/usr/bin/python3 " + OleShellQuote(script);
    for (const CorpusDocument& doc : Corpus()) command += " " + OleShellQuote(doc.path);
    std::string output;
    auto start = std::chrono::steady_clock::now();
    OleRunCommand(command + " 2>/dev/null", &output);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }();
  return seconds;
}

void BM_ReadEveryCorpusTable(benchmark::State& state) {
  // This first call to Corpus also reads the documents from disk, which keeps that work out of the
  // timing below.
  if (Corpus().empty() || !OleHaveOlefile()) {
    state.SkipWithError("the corpus or python3-olefile is missing");
    return;
  }
  TempFolder folder("storebench");
  uint64_t entries = 0;
  double ours = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // Assigned, not added up, so the counter shows the entries of one pass over the corpus.
    entries = ReadAllTables(folder.path());
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double python = OlefileSeconds();
  double per_run = ours / static_cast<double>(state.iterations());
  state.counters["documents"] = static_cast<double>(Corpus().size());
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["olefile_s"] = python;
  state.counters["store_s"] = per_run;
  state.counters["olefile_over_store"] = python / per_run;
}
BENCHMARK(BM_ReadEveryCorpusTable)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A document of 20,000 characters with 1,000 fields (kind 16) and 1,000 bookmarks.
struct TypingDocument {
  // Builds a table stream in memory, with the offset and length of each part recorded in fib, so
  // no .doc file is needed.
  TestFib fib;
  std::vector<uint8_t> table;
  TypingDocument() {
    fib.lengths[0] = 20000;
    plain::PointTable fields;
    for (uint32_t i = 0; i < 1000; ++i) {
      // Fields stand at 3, 23 and so on to 19983, all below the end at 20000.
      fields.pos.push_back(i * 20 + 3);
      // The length is given explicitly, so that each element is exactly two bytes.
      fields.el.push_back(std::string("\x13\x25", 2));
    }
    fields.end = 20000;
    plain::Bookmarks bookmarks;
    for (uint32_t i = 0; i < 1000; ++i) {
      // The two letters give 676 pairs and the digit goes up after each full round, so all 1,000
      // names differ: 0 is MarkAA0, 675 is MarkZZ0, 676 is MarkAA1.
      std::u16string name = u"Mark" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                            std::u16string(1, static_cast<char16_t>(u'A' + i / 26 % 26)) +
                            std::u16string(1, static_cast<char16_t>(u'0' + i / 676));
      bookmarks.Add(i * 20 + 5, i * 20 + 12, name, 20000);
    }
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> parts = {
        {16, fields.Bytes()}, {21, bookmarks.Names().Bytes()}, {22, bookmarks.FirstBytes()},
        {23, bookmarks.LastBytes()}};
    table.assign(16, 0);
    for (auto& [kind, bytes] : parts) {
      // The offset must be taken before the bytes are appended, while the table's size is still
      // where the part will start. The first part starts at 16, after the zero padding.
      fib.fc[kind] = static_cast<uint32_t>(table.size());
      fib.lcb[kind] = static_cast<uint32_t>(bytes.size());
      table.insert(table.end(), bytes.begin(), bytes.end());
    }
  }
};

void BM_TypeTenThousandCharacters(benchmark::State& state) {
  TypingDocument doc;
  uint32_t typed = 0;
  for (auto _ : state) {
    // Making the folder and session and loading the tables stays untimed. Each iteration needs a
    // fresh session, since typing moves the positions.
    state.PauseTiming();
    TempFolder folder("typebench");
    {
      StoreSession session(folder.path(), doc.fib, doc.table);
      DPointPlex fields;
      DBkmkMgr bookmarks;
      fields.Load(&session.context, 16);
      bookmarks.Load(&session.context, nullptr, 0);
      session.SetObjects({&fields, &bookmarks});
      state.ResumeTiming();
      // Typing through the middle of the document: every character is a journalled change.
      for (uint32_t i = 0; i < 10000; ++i) {
        // Each character goes right after the one before, from 5000 to 14999. Fields 0 to 249 lie
        // before 5000 and stay put; the other 750, from 5003 on, move by one each time and so stay
        // ahead of the typing. The bookmarks split the same way.
        uint32_t at = 5000 + i;
        session.BeginChange(0);
        session.NoteInserted(at, 1);
        fields.ShiftFrom(at, 1);
        bookmarks.ShiftFrom(at, 1);
        session.EndChange();
        ++typed;
      }
      // The flushes come before the pause, so writing out the changes is part of the measured
      // time.
      session.FlushAll();
      session.FlushAllFiles();
      state.PauseTiming();
      session.messenger_.CloseAllStorage(1);
    }
    state.ResumeTiming();
  }
  state.counters["characters_per_s"] = benchmark::Counter(static_cast<double>(typed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TypeTenThousandCharacters)->Unit(benchmark::kMillisecond);

// A table of n paragraphs with a nested table in its middle third: every paragraph asked for
// its run at its own level and at the outer level.  The time per paragraph stays flat as n
// grows: each run is walked once, not once per paragraph.
void BM_BlockRunsAtEveryParagraphOfALongTable(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::vector<Paragraph> paragraphs;
  for (uint32_t i = 0; i < n; ++i) {
    // For n = 9, paragraphs 0 and 8 are at level 0, 4 and 5 at level 2, and the rest at level 1,
    // so the outer run spans the nested one.
    const uint8_t level = i == 0 || i + 1 == n ? 0 : (i > n / 3 && i < 2 * n / 3 ? 2 : 1);
    // Paragraph i ends at 10 * (i + 1), so position 10 * i + 5, asked below, falls in its middle.
    paragraphs.push_back({10 * (i + 1), DLvcElement{level, 0, 0, 0}});
  }
  LvcTable f(paragraphs);
  if (f.loaded != kOk) {
    state.SkipWithError("the level cache did not load");
    return;
  }
  uint64_t asked = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t start = 0, end = 0;
      f.lvc.FindSameLevelRun(10 * i + 5, kNone, kNone, &start, &end);
      f.lvc.FindLevelRun(10 * i + 5, 1, kNone, kNone, &start, &end);
      benchmark::DoNotOptimize(end);
      asked += 2;
    }
  }
  // Each paragraph is asked twice, so half of asked is the number of paragraphs; inverting the
  // rate turns paragraphs per second into time per paragraph.
  state.counters["per_paragraph_ns"] = benchmark::Counter(
      static_cast<double>(asked) / 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Each size is eight times the one before: with a flat cost per paragraph the total time also
// grows about eightfold, while a walk per paragraph would make it grow far faster.
BENCHMARK(BM_BlockRunsAtEveryParagraphOfALongTable)->Arg(1000)->Arg(8000)->Arg(64000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
