// Compound files: reading every stream of a 20 MB file made by our writer, beside
// python3-olefile doing the same work in a subprocess (its interpreter start-up timed apart),
// and writing such a file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/Ole.h"
#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"

namespace {

// 16 streams of 1.25 MB, 32 of 40 KB and 100 small ones in the mini stream: about 21 MB.
struct StreamSpec {
  std::string name;
  uint32_t size;
};

std::vector<StreamSpec> Specs() {
  std::vector<StreamSpec> specs;
  for (int i = 0; i < 16; i++) specs.push_back({"Large" + std::to_string(i), 1250000});
  for (int i = 0; i < 32; i++) specs.push_back({"Medium" + std::to_string(i), 40000});
  // Sizes run from 100 to 100 + 99 * 37 = 3763 bytes, below the 4096-byte cutoff under which a
  // compound file keeps a stream in the mini stream.
  for (int i = 0; i < 100; i++) specs.push_back({"Small" + std::to_string(i), static_cast<uint32_t>(100 + i * 37)});
  return specs;
}

// The storage is closed even after a failed stream, since the close stands first in the return
// expression; success needs both the close and every write.
bool WriteFile(VFile* file) {
  if (file->OpenTemp() != kOk) return false;
  OleStorage storage = nullptr;
  if (OleCreateStorage(file, &storage) != kOk) return false;
  // As long as the largest spec, because each stream is written as a prefix of this one buffer; a
  // larger spec would need a larger buffer.
  std::vector<uint8_t> bytes(1250000);
  // i * 131 repeats every 256 bytes, so the shift adds one per 2048 bytes to make neighbouring 2
  // KB blocks differ: byte 0 is 0, byte 2048 is 1.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
  bool ok = true;
  for (const StreamSpec& spec : Specs()) {
    VFile source;
    // After the first failure the short circuit skips the remaining streams.
    ok = ok && OleTempFileWith(&source, bytes.data(), spec.size) == kOk &&
         OleWriteStreamFromFile(storage, spec.name.c_str(), &source) == kOk;
  }
  return OleCloseStorage(storage) == kOk && ok;
}

// Built on first use and then shared, so both readers work on the same file; callers fetch it
// before their timing loop, which keeps the writing out of the measurement.
VFile* SharedFile() {
  static VFile* file = [] {
    auto* f = new VFile();
    if (!WriteFile(f)) fprintf(stderr, "ole_bench: could not write the compound file\n");
    return f;
  }();
  return file;
}

// Stream contents only, without sector or directory overhead: 20,000,000 + 1,280,000 + 193,150 =
// 21,473,150 bytes.
uint64_t TotalBytes() {
  uint64_t total = 0;
  for (const StreamSpec& spec : Specs()) total += spec.size;
  return total;
}

void BM_OleReadEveryStream(benchmark::State& state) {
  VFile* file = SharedFile();
  std::vector<uint8_t> buffer(65536);
  for (auto _ : state) {
    OleStorage storage = nullptr;
    if (OleOpenStorage(file, 0, &storage) != kOk) {
      state.SkipWithError("open failed");
      break;
    }
    uint32_t count = 0;
    OleGetChildCount(storage, &count);
    for (uint32_t i = 0; i < count; i++) {
      OleDirEntry entry;
      OleStream stream = nullptr;
      if (OleGetChildEntry(storage, i, &entry) != kOk ||
          OleOpenStreamFromEntry(storage, 0, &entry, &stream) != kOk) {
        continue;
      }
      uint32_t got = 0;
      // A full buffer means more may follow, and a short read ends the stream: 1,250,000 bytes
      // take 19 full reads and one of 4,816.
      do {
        OleReadStream(stream, static_cast<uint32_t>(buffer.size()), buffer.data(), &got);
      } while (got == buffer.size());
      OleCloseStream(stream);
    }
    benchmark::DoNotOptimize(buffer.data());
    OleCloseStorage(storage);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_OleReadEveryStream)->Unit(benchmark::kMillisecond);

void RunPython(benchmark::State& state, const std::string& code, bool withFile) {
  if (!OleHaveOlefile()) {
    state.SkipWithError("python3-olefile is not installed (tools/setup)");
    return;
  }
  std::string command = "/usr/bin/python3 -c " + OleShellQuote(code);
  // The script sees this path as sys.argv[1].
  if (withFile) command += " " + OleShellQuote(OleLinuxPath(SharedFile()->GetPath()));
  for (auto _ : state) {
    std::string output;
    if (!OleRunCommand(command, &output)) {
      state.SkipWithError("python3 failed");
      break;
    }
  }
}

void BM_OlefileReadEveryStream(benchmark::State& state) {
  RunPython(state,
            "import sys, olefile\n"
            "ole = olefile.OleFileIO(sys.argv[1])\n"
            "for path in ole.listdir():\n"
            "    ole.openstream(path).read()\n",
            true);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
// Wall time is needed because the work happens in a child process, whose CPU time the benchmark's
// own thread does not show.
BENCHMARK(BM_OlefileReadEveryStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the subprocess costs before olefile reads anything.
void BM_OlefileStartUpOnly(benchmark::State& state) { RunPython(state, "import olefile\n", false); }
BENCHMARK(BM_OlefileStartUpOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration writes a new temporary file, and the time includes filling the pattern and making
// the source file for each stream.
void BM_OleWriteFile(benchmark::State& state) {
  for (auto _ : state) {
    VFile file;
    if (!WriteFile(&file)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_OleWriteFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
