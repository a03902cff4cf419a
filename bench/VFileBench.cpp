// Benchmarks of VFile on a 64 MB file in the temporary folder: buffered sequential writing and
// reading, and InsertBytes of 1 MB at the start; beside them the same work done by dd and cp,
// as the limit of what the storage gives.  Wall-clock time throughout, as dd and cp run in
// processes of their own.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/VFile.h"
#include "host/files/Files.h"

extern char** environ;

namespace {

constexpr uint32_t kFileSize = 64u << 20;
constexpr uint32_t kInsertSize = 1u << 20;
constexpr uint32_t kPiece = 1024;

// A temporary file of kFileSize bytes, deleted with the object.
bool MakeBigFile(VFile& file) {
  if (file.OpenTemp() != kOk) return false;
  std::vector<uint8_t> block(VFile::kChunkSize, 0x5A);
  for (uint32_t done = 0; done < kFileSize; done += VFile::kChunkSize) {
    if (file.Write(VFile::kChunkSize, block.data(), nullptr) != kOk) return false;
  }
  return file.Close() == kOk;
}

std::string NativeName(const VFile& file) { return host::NativePath(file.GetPath()); }

// Runs a program with its arguments, no shell in between; true when it exits with 0.
bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_VFileBufferedWrite(benchmark::State& state) {
  std::vector<uint8_t> piece(kPiece, 0xA5);
  VFile file;
  if (file.OpenTemp() != kOk) return state.SkipWithError("no temporary file");
  file.SetBufferSize(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    file.SeekTo(0);
    for (uint32_t done = 0; done < kFileSize; done += kPiece) {
      if (file.Write(kPiece, piece.data(), nullptr) != kOk) return state.SkipWithError("write");
    }
    if (file.FlushBuffer() != kOk) return state.SkipWithError("flush");
  }
  state.SetBytesProcessed(int64_t{state.iterations()} * kFileSize);
}
BENCHMARK(BM_VFileBufferedWrite)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VFileBufferedRead(benchmark::State& state) {
  VFile file;
  if (!MakeBigFile(file)) return state.SkipWithError("no temporary file");
  file.SetBufferSize(static_cast<uint32_t>(state.range(0)));
  file.Open(1);
  std::vector<uint8_t> piece(kPiece);
  for (auto _ : state) {
    file.SeekTo(0);
    for (uint32_t done = 0; done < kFileSize; done += kPiece) {
      if (file.Read(kPiece, piece.data(), nullptr) != kOk) return state.SkipWithError("read");
    }
    benchmark::DoNotOptimize(piece.data());
  }
  state.SetBytesProcessed(int64_t{state.iterations()} * kFileSize);
}
BENCHMARK(BM_VFileBufferedRead)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond)->UseRealTime();

// Moves all 64 MB up by 1 MB and writes the new bytes in front.
void BM_VFileInsertAtStart(benchmark::State& state) {
  VFile file;
  if (!MakeBigFile(file)) return state.SkipWithError("no temporary file");
  file.SetBufferSize(32768);
  file.Open(2);
  std::vector<uint8_t> inserted(kInsertSize, 0x33);
  for (auto _ : state) {
    file.SeekTo(0);
    if (file.InsertBytes(inserted.data(), kInsertSize) != kOk) return state.SkipWithError("insert");
    state.PauseTiming();
    file.SetSize(kFileSize);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t{state.iterations()} * kFileSize);
}
BENCHMARK(BM_VFileInsertAtStart)->Unit(benchmark::kMillisecond)->UseRealTime();

// The limit for writing: dd writes 64 MB in 1 MB blocks.
void BM_DdWrite(benchmark::State& state) {
  VFile target;
  if (target.SetTempPath() != kOk) return state.SkipWithError("no temporary file");
  std::string out = "of=" + NativeName(target);
  for (auto _ : state) {
    if (!Run({"dd", "if=/dev/zero", out, "bs=1M", "count=64", "conv=notrunc", "status=none"})) {
      return state.SkipWithError("dd");
    }
  }
  state.SetBytesProcessed(int64_t{state.iterations()} * kFileSize);
}
BENCHMARK(BM_DdWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The limit for reading: dd reads the 64 MB file in 1 MB blocks.
void BM_DdRead(benchmark::State& state) {
  VFile file;
  if (!MakeBigFile(file)) return state.SkipWithError("no temporary file");
  std::string in = "if=" + NativeName(file);
  for (auto _ : state) {
    if (!Run({"dd", in, "of=/dev/null", "bs=1M", "status=none"})) return state.SkipWithError("dd");
  }
  state.SetBytesProcessed(int64_t{state.iterations()} * kFileSize);
}
BENCHMARK(BM_DdRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The limit for an insert at the start: it reads and writes every byte once, as a copy does.
void BM_CpCopy(benchmark::State& state) {
  VFile file;
  VFile target;
  if (!MakeBigFile(file) || target.SetTempPath() != kOk) {
    return state.SkipWithError("no temporary file");
  }
  for (auto _ : state) {
    if (!Run({"cp", NativeName(file), NativeName(target)})) return state.SkipWithError("cp");
  }
  state.SetBytesProcessed(int64_t{state.iterations()} * kFileSize);
}
BENCHMARK(BM_CpCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
