// Packing a suspended word-processor session of 50 MB (its stream copies and journals) into a
// recovered-data file, beside `tar cf` of the same files, with the ratio in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "word/model/DWordState.h"
#include "word/model/tests/StoreTestSupport.h"

using namespace word;
using namespace word::testsupport;

namespace {

// The sizes in the table below add up to 30 + 12 + 6 + 1 + 0.5 + 0.5 = 50 MiB.
struct SessionFile {
  const char* name;
  size_t size;
};

// A session's files as a long edit leaves them: the two stream copies and the journals.
constexpr SessionFile kFiles[] = {
    {"7WdDoc.qrn", 30u << 20}, {"7Table.qrn", 12u << 20}, {"7Data.qrn", 6u << 20},
    {"7GChange.qrn", 1u << 20}, {"7SelChange.qrn", 512u << 10}, {"7lvc.qrn", 512u << 10},
};

// Each file is the same 1 MiB block repeated: the 30 MiB file holds it 30 times, a 512 KiB file
// only its first half. The fixed seed makes the contents the same on every run.
void WriteFiles(const TestBinding& binding) {
  std::vector<char> block(1 << 20);
  uint32_t seed = 23;
  // The multiplication wraps modulo 2^32, and the top byte is taken because the low bits of such a
  // generator repeat after short periods.
  for (char& c : block) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  for (const SessionFile& file : kFiles) {
    std::ofstream out(binding.SessionFile(file.name), std::ios::binary | std::ios::trunc);
    for (size_t left = file.size; left != 0;) {
      const size_t n = std::min(left, block.size());
      out.write(block.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
}

void BM_PackSuspendedSession(benchmark::State& state) {
  TempFolder folder("recoverybench");
  TestBinding binding(folder.path());
  // Has to come before WriteFiles, since an ofstream creates a file but not its folder.
  std::filesystem::create_directories(binding.session_folder());
  WriteFiles(binding);
  double pack_seconds = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    VFile recovered;
    if (CreateRecoveredDataFile(&binding, &recovered) != kOk) {
      state.SkipWithError("no recovered-data file");
      return;
    }
    for (const SessionFile& file : kFiles) {
      VFile session;
      binding.MakeTempFilePath(&session, file.name);
      if (AppendRecoveredData(&binding, &recovered, &session, file.name) != kOk) {
        state.SkipWithError("packing failed");
        return;
      }
    }
    // Closed before the clock is read, so that whatever work the close does counts as packing.
    recovered.Close();
    pack_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    // The deletion stays out of both the library's timing and pack_seconds, and the next iteration
    // creates its file anew.
    state.PauseTiming();
    recovered.Delete();
    state.ResumeTiming();
  }
  // tar of the same files, once.
  std::string command = "cd '" + binding.session_folder().string() + "' && tar cf '" +
                        (folder.path() / "session.tar").string() + "'";
  // Bare names suffice because the command first changes into the session folder.
  for (const SessionFile& file : kFiles) command += std::string(" '") + file.name + "'";
  const auto start = std::chrono::steady_clock::now();
  // Runs once, after the loop, and its time includes starting the shell and tar.
  const int status = std::system(command.c_str());
  const double tar_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  size_t total = 0;
  for (const SessionFile& file : kFiles) total += file.size;
  const double per_run = runs != 0 ? pack_seconds / runs : 0;
  // The total is for one iteration, so it is multiplied: three iterations process 150 MiB.
  state.SetBytesProcessed(static_cast<int64_t>(total) * state.iterations());
  state.counters["pack_s"] = per_run;
  // When tar fails or no pack time was measured, both tar counters are left out, so no ratio is
  // made from a failed command or a division by zero.
  if (status == 0 && per_run > 0) {
    state.counters["tar_s"] = tar_seconds;
    state.counters["tar_over_pack"] = tar_seconds / per_run;
  }
}
BENCHMARK(BM_PackSuspendedSession)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
