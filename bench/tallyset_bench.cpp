// Time to the first screen of the largest corpus .xls that opens: Tallyset started headless on
// it with a script that writes one snapshot and quits, beside Gnumeric's ssconvert and
// LibreOffice's `soffice --headless --convert-to csv` of the same file, with the peak resident
// memory of each. One run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sheet/app/tests/AnsweredAssociations.h"

// POSIX leaves this declaration to the program; Timed copies the list for its children.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The defaults are what a command that could not be spawned returns.
struct Outcome {
  double seconds = 0;
  double peak_mb = 0;
  bool ok = false;
};

// The child's wall time and peak resident memory; its output goes to /dev/null.
Outcome Timed(const std::vector<std::string>& words, const std::vector<std::string>& extra_env) {
  // The extra entries come first because common C libraries' getenv takes the first match:
  // "DISPLAY=" placed ahead of an inherited "DISPLAY=:0" hides it.
  std::vector<std::string> env(extra_env);
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  // These arrays only point into the strings of env and copy, which must stay alive and unchanged
  // until the spawn; each ends with a null pointer.
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy(words);
  for (auto& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Outcome outcome;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // Searches PATH, so "ssconvert" and "soffice" need no folder. Failure comes back as the return
  // value, not through a pid.
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return outcome;
  int status = 0;
  rusage usage{};
  // wait4 rather than waitpid, for the usage of this one child. On Linux the peak also takes in
  // descendants the child waited for, as the largest single process and not a sum.
  wait4(pid, &status, 0, &usage);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux gives ru_maxrss in KiB: 204800 becomes 200.
  outcome.peak_mb = double(usage.ru_maxrss) / 1024.0;
  outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

// Tries the workbooks from the largest down until one is shown, then runs both converters on that
// same file. If none is shown, no counters are set.
void BM_TallysetFirstScreenBesideSsconvertAndSoffice(benchmark::State& state) {
  fs::path corpus = fs::path(QRN_SOURCE_DIR) / ".." / "shared" / "corpus" / "spreadsheet";
  if (!fs::exists(corpus)) {
    state.SkipWithError("the corpus is not here");
    return;
  }
  std::vector<fs::path> books;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.path().extension() == ".xls") books.push_back(e.path());
  // Descending size, so the first book that passes the checks below is the largest one shown.
  std::sort(books.begin(), books.end(), [](const fs::path& a, const fs::path& b) {
    return fs::file_size(a) > fs::file_size(b);
  });
  fs::path dir = fs::temp_directory_path() / ("qrn-tallyset-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (auto _ : state) {
    for (const fs::path& book : books) {
      // Wiped for each book, so a snapshot left by an earlier one can't pass for this one's. The
      // registry must be prepared after this, as it lives in the same folder.
      fs::remove_all(dir / "run");
      fs::create_directories(dir / "run");
      tallyset_test::AnswerAssociationQuestion((dir / "run" / "registry.sqlite3").string());
      fs::path shot = dir / "run" / "first.png";
      // The temporary stream closes at the end of the statement, so the script is complete on disk
      // before the program starts.
      std::ofstream(dir / "run" / "script.txt") << "snapshot " << shot.string() << "\nquit\n";
      Outcome ours = Timed({QRN_TALLYSET, book.string()},
                           {"PENWICK_INPUT=" + (dir / "run" / "script.txt").string(), "PENWICK_HEADLESS=1",
                            "PENWICK_RUNTIME_DIR=" + (dir / "run").string(),
                            "PENWICK_REGISTRY=" + (dir / "run" / "registry.sqlite3").string(),
                            "XDG_DATA_HOME=" + (dir / "run").string(), "DISPLAY=", "WAYLAND_DISPLAY="});
      // A file the program refuses shows a message instead of a sheet: the next largest.
      if (!ours.ok || !fs::exists(shot) || !fs::exists(dir / "run" / "penwick")) continue;
      std::printf("largest corpus .xls shown: %s (%ju bytes)\n", book.filename().string().c_str(),
                  uintmax_t(fs::file_size(book)));
      // The time runs from spawn to exit, so it includes writing the snapshot and quitting.
      state.counters["tallyset_s"] = ours.seconds;
      state.counters["tallyset_peak_MB"] = ours.peak_mb;
      // A converter that is absent or fails just leaves its counters out; the benchmark goes on.
      Outcome gnumeric = Timed({"ssconvert", book.string(), (dir / "out.csv").string()}, {});
      if (gnumeric.ok) {
        state.counters["ssconvert_s"] = gnumeric.seconds;
        state.counters["ssconvert_peak_MB"] = gnumeric.peak_mb;
        state.counters["ssconvert_over_tallyset"] = gnumeric.seconds / ours.seconds;
      }
      // A profile of its own keeps this run apart from any LibreOffice the user has open.
      Outcome office = Timed({"soffice", "-env:UserInstallation=file://" + (dir / "lo").string(), "--headless",
                              "--convert-to", "csv", "--outdir", (dir / "lo-out").string(), book.string()},
                             {});
      if (office.ok) {
        state.counters["soffice_s"] = office.seconds;
        state.counters["soffice_peak_MB"] = office.peak_mb;
        // Above 1 means Tallyset was faster: 6 s against 2 s gives 3.
        state.counters["soffice_over_tallyset"] = office.seconds / ours.seconds;
      }
      // Leaves the loop over books; smaller ones are not tried.
      break;
    }
  }
  fs::remove_all(dir);
}

BENCHMARK(BM_TallysetFirstScreenBesideSsconvertAndSoffice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
