// A bare start and end of each program, headless with nothing to show (an input script that
// quits at once), beside `mutool -v` and `unzip -v`: wall time of spawn to exit, the processor
// time (user and system) and the peak resident size, each of the command's own process.  A
// command that fails stops its benchmark.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string Dir() {
  static std::string dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("qrn-start-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    std::ofstream(path / "quit.txt") << "quit\n";
    return path.string();
  }();
  return dir;
}

struct Usage {
  long peak_kib = -1;  // -1: the command failed
  double cpu_ms = 0;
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
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Usage result;
  if (spawned != 0) return result;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
  result.peak_kib = usage.ru_maxrss;
  result.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return result;
}

void Measure(benchmark::State& state, const std::vector<std::string>& words,
             const std::vector<std::string>& env) {
  long peak = 0;
  double cpu = 0;
  for (auto _ : state) {
    Usage usage = RunOnce(words, env);
    if (usage.peak_kib < 0) {
      state.SkipWithError(("failed: " + words[0]).c_str());
      return;
    }
    peak = std::max(peak, usage.peak_kib);
    cpu += usage.cpu_ms;
  }
  state.counters["peak_rss_KiB"] = static_cast<double>(peak);
  state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
}

void BM_Program(benchmark::State& state, const char* name) {
  std::string dir = Dir();
  Measure(state, {std::string(QRN_PROGRAM_DIR) + "/" + name},
          {"PENWICK_HEADLESS=1", "PENWICK_INPUT=" + dir + "/quit.txt",
           "PENWICK_RUNTIME_DIR=" + dir, "PENWICK_REGISTRY=" + dir + "/registry.sqlite3",
           "XDG_DATA_HOME=" + dir});
}

void BM_UnzipVersion(benchmark::State& state) { Measure(state, {"/usr/bin/unzip", "-v"}, {}); }
void BM_MutoolVersion(benchmark::State& state) { Measure(state, {"/usr/bin/mutool", "-v"}, {}); }

BENCHMARK_CAPTURE(BM_Program, Bundleset, "Bundleset")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, Folioset, "Folioset")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, Quillset, "Quillset")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, Tallyset, "Tallyset")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutoolVersion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnzipVersion)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int status = bench_main::RunBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Dir());
  return status;
}
