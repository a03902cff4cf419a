// The zip program as a person runs it, beside Info-ZIP: Extract All of archives of 50 and 200 MB
// (text files of 250 KB) and of one 1 GB entry through the program, headless and driven by an
// input script, against `unzip -q -d`; packing the same folders and the 1 GB file with the
// program's "-zip" against `zip -q -r -1` (the program's own level).  Each pair shows the
// program's time over Info-ZIP's as the counter "x_infozip" on the program's line.  The data is
// made on first use under TMPDIR and removed at the end (about 3 GB at most).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/ZipBenchText.h"
#include "frame/FileAssociations.h"
#include "frame/Settings.h"

namespace {

constexpr size_t kFileBytes = 250u << 10;

int Shell(const std::string& command) { return std::system(command.c_str()); }

struct Data {
  std::string name;     // folder (or file) name under the root
  std::string archive;  // made by zip -1
};

class Workspace {
 public:
  Workspace() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qrn-bundlebench-XXXXXX";
    root_ = mkdtemp(pattern.data()) != nullptr ? pattern : "/tmp/qrn-bundlebench";
    std::filesystem::create_directories(root_ + "/Documents");
    // A registry in which the program is not the .zip handler by choice: its start asks nothing.
    setenv("PENWICK_REGISTRY", (root_ + "/registry.sqlite3").c_str(), 1);
    SetProgramFlag(kBundlesetKey, u"AppIsDefFileHandler", 0);
    unsetenv("PENWICK_REGISTRY");
  }
  ~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::string& Root() const { return root_; }

  // megabytes 50 or 200: a folder of 250 KB files; 1024: one file of 1 GB.
  const Data& Get(int megabytes) {
    auto found = data_.find(megabytes);
    if (found != data_.end()) return found->second;
    Data data;
    if (megabytes >= 1024) {
      data.name = "one.txt";
      std::ofstream out(root_ + "/" + data.name, std::ios::binary);
      // 1 MB blocks, each its own text: deflate's window sees no repetition.
      for (int i = 0; i < megabytes; ++i) out << ZipBenchText(1u << 20, static_cast<uint32_t>(i));
    } else {
      data.name = "tree" + std::to_string(megabytes);
      size_t files = (static_cast<size_t>(megabytes) << 20) / kFileBytes;
      for (size_t i = 0; i < files; ++i) {
        std::string folder = root_ + "/" + data.name + "/d" + std::to_string(i % 10);
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/f" + std::to_string(i) + ".txt", std::ios::binary)
            << ZipBenchText(kFileBytes, static_cast<uint32_t>(i));
      }
    }
    data.archive = root_ + "/" + data.name.substr(0, data.name.find('.')) + "-made.zip";
    Shell("cd '" + root_ + "' && zip -q -r -1 '" + data.archive + "' '" + data.name + "'");
    return data_.emplace(megabytes, data).first->second;
  }

  // The program headless on a script, in this workspace's registry and folders.
  std::string Program(const std::string& script, const std::string& arguments) const {
    std::ofstream(root_ + "/script.txt") << script;
    return "env -i PATH=/usr/bin:/bin HOME='" + root_ + "' PENWICK_HEADLESS=1 PENWICK_RUNTIME_DIR='" + root_ +
           "' PENWICK_REGISTRY='" + root_ + "/registry.sqlite3' XDG_DATA_HOME='" + root_ +
           "' XDG_DOCUMENTS_DIR='" + root_ + "/Documents' PENWICK_INPUT='" + (script.empty() ? "" : root_ + "/script.txt") +
           "' '" QRN_BUNDLESET "' " + arguments + " 2>'" + root_ + "/stderr.txt'";
  }

  void Clear(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }

 private:
  std::string root_;
  std::map<int, Data> data_;
};

Workspace& Work() {
  static Workspace work;
  return work;
}

// The seconds of Info-ZIP's last run of each benchmark pair, for the program's ratio.
std::map<std::string, double>& OracleSeconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs `command` once per iteration with `prepare` outside the timing; the mean seconds.
template <class Prepare>
double TimeRuns(benchmark::State& state, const std::string& command, Prepare prepare) {
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    int status = Shell(command);
    auto end = std::chrono::steady_clock::now();
    if (status != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      return 0;
    }
    total += Seconds(end - start);
    ++runs;
  }
  return runs > 0 ? total / runs : 0;
}

void ShowRatio(benchmark::State& state, const std::string& pair, double seconds) {
  auto found = OracleSeconds().find(pair);
  if (found != OracleSeconds().end() && found->second > 0) state.counters["x_infozip"] = seconds / found->second;
}

void BM_UnzipExtract(benchmark::State& state) {
  Workspace& w = Work();
  const Data& data = w.Get(static_cast<int>(state.range(0)));
  std::string out = w.Root() + "/unzipped";
  double seconds = TimeRuns(state, "unzip -q -d '" + out + "' '" + data.archive + "'", [&] { w.Clear(out); });
  w.Clear(out);
  OracleSeconds()["extract" + std::to_string(state.range(0))] = seconds;
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}

void BM_ProgramExtractAll(benchmark::State& state) {
  Workspace& w = Work();
  const Data& data = w.Get(static_cast<int>(state.range(0)));
  std::string name = std::filesystem::path(data.archive).stem().string();
  std::string out = w.Root() + "/Documents/" + name;
  std::string script = "expect window Penwickia - " + name +
                       "\ncommand 32781\nexpect window Save Zip File\nkey Enter\nexpect window Penwickia - " + name +
                       "\nquit\n";
  double seconds = TimeRuns(state, w.Program(script, "'" + data.archive + "'"), [&] { w.Clear(out); });
  if (!std::filesystem::exists(out)) state.SkipWithError("the program extracted nothing");
  w.Clear(out);
  ShowRatio(state, "extract" + std::to_string(state.range(0)), seconds);
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}

void BM_ZipPack(benchmark::State& state) {
  Workspace& w = Work();
  const Data& data = w.Get(static_cast<int>(state.range(0)));
  std::string out = w.Root() + "/zipped.zip";
  double seconds = TimeRuns(state, "cd '" + w.Root() + "' && zip -q -r -1 '" + out + "' '" + data.name + "'",
                            [&] { w.Clear(out); });
  w.Clear(out);
  OracleSeconds()["pack" + std::to_string(state.range(0))] = seconds;
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}

void BM_ProgramPack(benchmark::State& state) {
  Workspace& w = Work();
  const Data& data = w.Get(static_cast<int>(state.range(0)));
  std::string source = w.Root() + "/" + data.name;
  std::string base = data.name.substr(0, data.name.find('.'));
  std::string out = w.Root() + "/" + base + ".zip";
  double seconds = TimeRuns(state, w.Program("", "-zip '" + source + "'"), [&] { w.Clear(out); });
  if (!std::filesystem::exists(out)) state.SkipWithError("the program packed nothing");
  w.Clear(out);
  ShowRatio(state, "pack" + std::to_string(state.range(0)), seconds);
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}

// Info-ZIP first in each pair, so that the program's line carries the ratio.
BENCHMARK(BM_UnzipExtract)->Arg(50)->Arg(200)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ProgramExtractAll)->Arg(50)->Arg(200)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZipPack)->Arg(50)->Arg(200)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ProgramPack)->Arg(50)->Arg(200)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
