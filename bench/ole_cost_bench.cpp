// Compound files: what one write costs after many (1,000 stream writes into one file, the first
// hundred and the last hundred timed apart), and random seeks with 512-byte reads in streams of
// 10, 40 and 160 MB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/Ole.h"
#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Pattern(uint32_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
  return bytes;
}

// 1,000 streams of one size into a new file, names of one length in ascending order (each sorts
// after all before it); the first and the last hundred writes are timed.
void BM_OleThousandWrites(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> bytes = Pattern(size);
  VFile source;
  if (OleTempFileWith(&source, bytes.data(), size) != kOk) state.SkipWithError("no source");
  double first = 0, last = 0;
  for (auto _ : state) {
    VFile file;
    OleStorage storage = nullptr;
    if (file.OpenTemp() != kOk || OleCreateStorage(&file, &storage) != kOk) {
      state.SkipWithError("no compound file");
      break;
    }
    Clock::time_point mark = Clock::now();
    for (int i = 0; i < 1000; i++) {
      char name[16];
      snprintf(name, sizeof name, "Stream%04d", i);
      if (OleWriteStreamFromFile(storage, name, &source) != kOk) {
        state.SkipWithError("write failed");
        break;
      }
      Clock::time_point now = Clock::now();
      if (i == 99) first += std::chrono::duration<double, std::micro>(now - mark).count();
      if (i == 899) mark = now;
      if (i == 999) last += std::chrono::duration<double, std::micro>(now - mark).count();
    }
    OleCloseStorage(storage);
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["first100_us_per_write"] = first / runs / 100;
  state.counters["last100_us_per_write"] = last / runs / 100;
}
BENCHMARK(BM_OleThousandWrites)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// One file per stream size, written once; its stream is opened and walked once before timing.
// (Temporary files: gone with the objects at exit.)
struct SeekFile {
  VFile file;
  OleStorage storage = nullptr;
  OleStream stream = nullptr;
  ~SeekFile() {
    if (stream != nullptr) OleCloseStream(stream);
    if (storage != nullptr) OleCloseStorage(storage);
  }
};

SeekFile* FileOf(uint32_t megabytes) {
  static std::map<uint32_t, std::unique_ptr<SeekFile>> files;
  std::unique_ptr<SeekFile>& owned = files[megabytes];
  if (owned != nullptr) return owned.get();
  owned = std::make_unique<SeekFile>();
  SeekFile* f = owned.get();
  uint32_t size = megabytes << 20;
  VFile source;
  std::vector<uint8_t> chunk = Pattern(1 << 20);
  bool ok = source.OpenTemp() == kOk;
  for (uint32_t i = 0; ok && i < megabytes; i++) ok = source.Write(1 << 20, chunk.data(), nullptr) == kOk;
  ok = ok && f->file.OpenTemp() == kOk && OleCreateStorage(&f->file, &f->storage) == kOk &&
       OleWriteStreamFromFile(f->storage, "big", &source) == kOk;
  if (f->storage != nullptr) OleCloseStorage(f->storage);
  f->storage = nullptr;
  ok = ok && OleOpenStorage(&f->file, 0, &f->storage) == kOk &&
       OleOpenStream(f->storage, "big", &f->stream) == kOk;
  uint8_t buffer[512];
  ok = ok && OleSeekStream(f->stream, 0, static_cast<int32_t>(size - 512)) == kOk &&
       OleReadStream(f->stream, 512, buffer, nullptr) == kOk;
  if (!ok) fprintf(stderr, "ole_cost_bench: could not make the %u MB stream\n", megabytes);
  return f;
}

void BM_OleSeekAndRead(benchmark::State& state) {
  const uint32_t megabytes = static_cast<uint32_t>(state.range(0));
  SeekFile* f = FileOf(megabytes);
  if (f->stream == nullptr) {
    state.SkipWithError("no stream");
    return;
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<uint32_t> offset(0, (megabytes << 20) - 512);
  uint8_t buffer[512];
  for (auto _ : state) {
    if (OleSeekStream(f->stream, 0, static_cast<int32_t>(offset(random))) != kOk ||
        OleReadStream(f->stream, 512, buffer, nullptr) != kOk) {
      state.SkipWithError("seek or read failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_OleSeekAndRead)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
