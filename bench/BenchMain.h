// The benchmarks' main, included ahead of every benchmark's source (bench/CMakeLists.txt): runs
// the benchmarks as Google Benchmark's own main does, but a benchmark that stopped with an
// error (SkipWithError: the step that failed, or what it lacks) ends the program with status 1,
// its name and the step on stderr.  Ratios go through Ratio, which is never taken over a zero.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench_main {

class FailureReporter : public benchmark::ConsoleReporter {
 public:
  int failed = 0;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) continue;
      ++failed;
      std::fprintf(stderr, "%s failed: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Runs the benchmarks the command line selects (after benchmark::Initialize); 0 when none failed.
inline int RunBenchmarks() {
  FailureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return reporter.failed > 0 ? 1 : 0;
}

inline int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const int status = RunBenchmarks();
  benchmark::Shutdown();
  return status;
}

// theirs / ours for the counters; a side that measured nothing (0, or a failed peer's -1) stops
// the benchmark with the step named instead of printing 0 or infinity.
inline bool Ratio(benchmark::State& state, const char* counter, double numerator, double denominator) {
  if (!(numerator > 0) || !(denominator > 0)) {
    state.SkipWithError((std::string("no ratio for ") + counter + ": a side measured " +
                         std::to_string(numerator > 0 ? denominator : numerator) + " s").c_str());
    return false;
  }
  state.counters[counter] = numerator / denominator;
  return true;
}

}  // namespace bench_main

#undef BENCHMARK_MAIN
#define BENCHMARK_MAIN()                                                  \
  int main(int argc, char** argv) { return bench_main::Main(argc, argv); } \
  int main(int, char**)
