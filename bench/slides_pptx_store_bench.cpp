// Every part of KEY02.pptx read through the Open XML model's part store (read-only streams
// straight out of the package, deflated entries inflated by the platform library's stream),
// beside Info-ZIP's `unzip -p` writing the same parts to /dev/null, in one run; the ratio is
// unzip's time over ours (above 1: the store is faster).  Both sides' bytes are checked against
// the parts' sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "common/tests/TestFiles.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/pptx/DXmlPartStore.h"
#include "slides/pptx/DXmlStream.h"
#include "slides/pptx/tests/PptxTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Walks the archive with the unzip handle's own cursor, so the reader's current entry is moved by
// the call. An entry whose header can't be read ends the walk, and the names gathered so far are
// returned.
std::vector<std::string> EntryNames(qrnzip::UnzHandle* reader) {
  std::vector<std::string> names;
  for (int at = ::unzGoToFirstFile(reader->file); at == UNZ_OK; at = ::unzGoToNextFile(reader->file)) {
    char name[512];
    unz_file_info info;
    if (::unzGetCurrentFileInfo(reader->file, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      break;
    // A name under 256 bytes fits the 512-byte buffer with its terminating zero, so it can be used
    // as a C string. A trailing slash marks a folder entry, which has no bytes to read:
    // "ppt/slides/" is left out.
    if (info.size_filename < 256 && name[info.size_filename - 1] != '/') names.push_back(name);
  }
  return names;
}

// The names, the expected total and unzip's output are settled before the loop; each iteration
// then times the store and unzip one after the other, so both see a similar machine load.
void BM_Key02PartsThroughTheStore(benchmark::State& state) {
  std::filesystem::path package = testcorpus::CorpusRoot() / "slideshow" / "KEY02.pptx";
  if (!std::filesystem::exists(package)) {
    state.SkipWithError("the corpus is not here");
    return;
  }
  testfiles::TempFolder folder("pptx_store_bench");
  pptxtest::InflatingPlatform platform{folder.path()};
  pptxtest::ArchiveReader document(package.string());
  if (document.reader == nullptr) {
    state.SkipWithError("KEY02.pptx does not open");
    return;
  }
  std::vector<std::string> names = EntryNames(document.reader);
  // unzip takes its names as wildcards: [ is written [[] to stand for itself.
  std::string command = "unzip -p '" + package.string() + "'";
  // "[Content_Types].xml" becomes "[[]Content_Types].xml", and the single quotes keep the shell
  // from expanding the pattern before unzip sees it.
  for (const std::string& name : names) {
    std::string literal;
    for (char c : name) literal += c == '[' ? std::string("[[]") : std::string(1, c);
    command += " '" + literal + "'";
  }
  // A second walk, rewound to the first entry because EntryNames moved the cursor. It adds up the
  // uncompressed sizes of the kept names only, the total both sides must reach.
  uint64_t expected = 0;
  for (int at = ::unzGoToFirstFile(document.reader->file); at == UNZ_OK; at = ::unzGoToNextFile(document.reader->file)) {
    char name[512];
    unz_file_info info;
    if (::unzGetCurrentFileInfo(document.reader->file, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    if (std::find(names.begin(), names.end(), std::string(name)) != names.end()) expected += info.uncompressed_size;
  }
  // The peer's output is checked once, outside the timing: every part, whole.
  FILE* check = popen((command + " 2>/dev/null | wc -c").c_str(), "r");
  // A failed popen or an unreadable count becomes 0, which then fails the comparison with the
  // expected total.
  unsigned long long peer_bytes = 0;
  if (check == nullptr || std::fscanf(check, "%llu", &peer_bytes) != 1) peer_bytes = 0;
  if (check != nullptr) pclose(check);
  if (peer_bytes != expected) {
    state.SkipWithError(("unzip -p gave " + std::to_string(peer_bytes) + " bytes of the parts' " +
                         std::to_string(expected)).c_str());
    return;
  }
  // Added only now, since the check above needed the output in its pipe.
  command += " > /dev/null";

  double ours = 0, theirs = 0;
  uint64_t bytes = 0;
  // Allocated once outside the timing and reused for all parts.
  std::vector<char> buffer(60000);
  for (auto _ : state) {
    auto start = Clock::now();
    // Both objects are built anew in each iteration, inside the timed span. The store is declared
    // after the saved state it was given, so it is destroyed first; both go at the iteration's
    // end, outside either timed span.
    slides::DPptSavedState saved;
    saved.Open(&platform, "1", 1, 1);
    slides::DXmlPartStore store;
    store.InitFresh(&platform, &document.table.file, document.reader, &saved, "1");
    bytes = 0;
    for (const std::string& name : names) {
      slides::DXmlStream* stream = nullptr;
      if (store.OpenPart(name.c_str(), 0, &stream) != kOk) {
        state.SkipWithError(("the store does not open " + name).c_str());
        return;
      }
      uint32_t got = 0;
      // Ends at the first failed read or at zero bytes. A failure in mid-part isn't reported here
      // but leaves the total short, which the comparison after the timing catches.
      while (stream->Read(static_cast<uint32_t>(buffer.size()), buffer.data(), &got) == kOk && got > 0)
        bytes += got;
      store.ReleasePart(stream);
    }
    // Still inside the store's time, so work left to the flush is counted.
    store.FlushAll(0, 0);
    ours += std::chrono::duration<double>(Clock::now() - start).count();

    start = Clock::now();
    // The time includes starting the shell and unzip, not the inflating alone.
    int status = std::system(command.c_str());
    theirs += std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) {
      state.SkipWithError("unzip -p failed");
      return;
    }
    if (bytes != expected) {
      state.SkipWithError(("the store read " + std::to_string(bytes) + " bytes of the parts' " +
                           std::to_string(expected)).c_str());
      return;
    }
  }
  state.counters["parts"] = static_cast<double>(names.size());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  // Averages over the iterations: 0.5 s summed over 5 gives 100 ms. The ratio below can use the
  // sums, as both sides ran equally often.
  state.counters["store_ms"] = ours * 1000 / state.iterations();
  state.counters["unzip_ms"] = theirs * 1000 / state.iterations();
  bench_main::Ratio(state, "unzip_over_store", theirs, ours);
}

// The time the library itself reports covers the store and unzip together; the counters hold the
// separate times.
BENCHMARK(BM_Key02PartsThroughTheStore)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
