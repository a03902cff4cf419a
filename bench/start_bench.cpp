// A bare start and end of each program, headless with nothing to do (an input script that
// quits at once), beside `mutool -v` and `unzip -v`: the medians over the runs of the wall time
// from spawn to exit, the processor time (user and system) and the peak resident size, each of
// the command's own process, and the program's median wall and processor times as multiples of
// those of `mutool -v` run after each of the program's runs (the target: at most 2).
//
// BM_Program is the start a person meets every day: the file-association questions of the first
// start were answered OK in a start of its own before the runs, so nothing shows but the main
// window; wrote_registry says whether the runs wrote to the registry (its database or its log).
// BM_FirstStart is the start that asks them (each run's "quit" cancels the question, so it is
// asked again).  A command that fails stops its benchmark.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 40;

std::string Dir() {
  static std::string dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("qrn-start-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    // The programs' runtime folders are their own: nobody else may write there.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    std::ofstream(path / "quit.txt") << "quit\n";
    return path.string();
  }();
  return dir;
}

struct Usage {
  long peak_kib = -1;  // -1: the command failed
  double cpu_ms = 0;
  double wall_ms = 0;
};

// Runs the command to its end.
Usage RunOnce(const std::vector<std::string>& words, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0) {
      env.push_back(entry);
    }
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = words;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Usage result;
  if (spawned != 0) return result;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
  result.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  result.peak_kib = usage.ru_maxrss;
  result.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Medians {
  double wall_ms = 0;
  double cpu_ms = 0;
};

const std::vector<std::string> kMutool = {"/usr/bin/mutool", "-v"};

// The runs of one command, each followed by a run of `mutool -v` when `beside` is given (so that
// both see the same load of a shared machine); false (the benchmark stopped) when one failed.
bool Measure(benchmark::State& state, const std::vector<std::string>& words,
             const std::vector<std::string>& env, Medians* out, Medians* beside = nullptr) {
  long peak = 0;
  std::vector<double> wall, cpu, mutool_wall, mutool_cpu;
  for (auto _ : state) {
    Usage usage = RunOnce(words, env);
    Usage mutool = beside != nullptr ? RunOnce(kMutool, {}) : Usage{0, 0, 0};
    if (usage.peak_kib < 0 || mutool.peak_kib < 0) {
      state.SkipWithError(("failed: " + (usage.peak_kib < 0 ? words[0] : kMutool[0])).c_str());
      return false;
    }
    state.SetIterationTime(usage.wall_ms / 1e3);
    peak = std::max(peak, usage.peak_kib);
    wall.push_back(usage.wall_ms);
    cpu.push_back(usage.cpu_ms);
    mutool_wall.push_back(mutool.wall_ms);
    mutool_cpu.push_back(mutool.cpu_ms);
  }
  out->wall_ms = Median(wall);
  out->cpu_ms = Median(cpu);
  if (beside != nullptr) *beside = {Median(mutool_wall), Median(mutool_cpu)};
  state.counters["peak_rss_KiB"] = static_cast<double>(peak);
  state.counters["wall_ms"] = out->wall_ms;
  state.counters["cpu_ms"] = out->cpu_ms;
  return true;
}

std::vector<std::string> ProgramEnv(const std::string& dir, const std::string& script) {
  return {"PENWICK_HEADLESS=1", "PENWICK_INPUT=" + script, "PENWICK_RUNTIME_DIR=" + dir,
          "PENWICK_REGISTRY=" + dir + "/registry.sqlite3", "XDG_DATA_HOME=" + dir,
          "XDG_CACHE_HOME=" + dir + "/cache"};
}

void ShowMultiples(benchmark::State& state, const Medians& ours, const Medians& mutool) {
  bench_main::Ratio(state, "x_mutool_wall", ours.wall_ms, mutool.wall_ms) &&
      bench_main::Ratio(state, "x_mutool_cpu", ours.cpu_ms, mutool.cpu_ms);
}

// The time and size of each registry file: what a start that writes nothing leaves as it was.
std::map<std::string, std::pair<long long, long long>> RegistryStamps(const std::string& dir) {
  std::map<std::string, std::pair<long long, long long>> stamps;
  for (const char* suffix : {"", "-wal"}) {
    std::string path = dir + "/registry.sqlite3" + suffix;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
      stamps[path] = {st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
  }
  return stamps;
}

// The questions each program asks at its first start (Quillset: Word documents, then text).
int FirstStartQuestions(const std::string& name) { return name == "Quillset" ? 2 : 1; }

void BM_Program(benchmark::State& state, const char* name) {
  const std::string dir = Dir() + "/answered-" + name;
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  const std::string answer = dir + "/answer.txt";
  {
    std::ofstream script(answer);
    for (int i = 0; i < FirstStartQuestions(name); ++i) script << "answer ok\n";
    script << "quit\n";
  }
  const std::string program = std::string(QRN_PROGRAM_DIR) + "/" + name;
  // The first start: its questions answered, its registry and font caches made.
  if (RunOnce({program}, ProgramEnv(dir, answer)).peak_kib < 0 ||
      RunOnce({program}, ProgramEnv(dir, Dir() + "/quit.txt")).peak_kib < 0) {
    state.SkipWithError((std::string("failed: the first start of ") + name).c_str());
    return;
  }
  const auto before = RegistryStamps(dir);
  Medians ours, mutool;
  if (!Measure(state, {program}, ProgramEnv(dir, Dir() + "/quit.txt"), &ours, &mutool)) return;
  // 1 when the starts wrote to the registry (a start that changes no setting should not).
  state.counters["wrote_registry"] = RegistryStamps(dir) != before ? 1 : 0;
  ShowMultiples(state, ours, mutool);
}

void BM_FirstStart(benchmark::State& state, const char* name) {
  const std::string dir = Dir() + "/asking";
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  Medians ours, mutool;
  if (!Measure(state, {std::string(QRN_PROGRAM_DIR) + "/" + name},
               ProgramEnv(dir, Dir() + "/quit.txt"), &ours, &mutool)) {
    return;
  }
  ShowMultiples(state, ours, mutool);
}

void BM_MutoolVersion(benchmark::State& state) {
  Medians mutool;
  Measure(state, kMutool, {}, &mutool);
}
void BM_UnzipVersion(benchmark::State& state) {
  Medians unzip;
  Measure(state, {"/usr/bin/unzip", "-v"}, {}, &unzip);
}

// Fixed runs, timed by the wall clock of each command (this process only waits).
#define QRN_RUNS ->Unit(benchmark::kMillisecond)->Iterations(kRuns)->UseManualTime()
BENCHMARK(BM_MutoolVersion) QRN_RUNS;
BENCHMARK(BM_UnzipVersion) QRN_RUNS;
BENCHMARK_CAPTURE(BM_Program, Bundleset, "Bundleset") QRN_RUNS;
BENCHMARK_CAPTURE(BM_Program, Folioset, "Folioset") QRN_RUNS;
BENCHMARK_CAPTURE(BM_Program, Lanternset, "Lanternset") QRN_RUNS;
BENCHMARK_CAPTURE(BM_Program, Quillset, "Quillset") QRN_RUNS;
BENCHMARK_CAPTURE(BM_Program, Tallyset, "Tallyset") QRN_RUNS;
BENCHMARK_CAPTURE(BM_FirstStart, Bundleset, "Bundleset") QRN_RUNS;
BENCHMARK_CAPTURE(BM_FirstStart, Folioset, "Folioset") QRN_RUNS;
BENCHMARK_CAPTURE(BM_FirstStart, Lanternset, "Lanternset") QRN_RUNS;
BENCHMARK_CAPTURE(BM_FirstStart, Quillset, "Quillset") QRN_RUNS;
BENCHMARK_CAPTURE(BM_FirstStart, Tallyset, "Tallyset") QRN_RUNS;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int status = bench_main::RunBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Dir());
  return status;
}
