// Listing and extracting the corpus's ten largest packages through the zip layer, beside
// Info-ZIP's `unzip -l` and `unzip -p` on the same files: one process per archive for both (this
// child is helpers/zip_read_child), output to /dev/null.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The ten largest zip archives of the corpus.
const std::vector<std::string>& Packages() {
  static std::vector<std::string> packages = [] {
    std::vector<std::pair<uintmax_t, std::string>> found;
    std::error_code error;
    for (const auto& item : fs::recursive_directory_iterator(testcorpus::CorpusRoot(), error)) {
      if (!item.is_regular_file(error)) continue;
      std::ifstream in(item.path(), std::ios::binary);
      char head[4] = {};
      in.read(head, 4);
      if (in.gcount() == 4 && memcmp(head, "PK\x03\x04", 4) == 0) {
        found.emplace_back(item.file_size(error), item.path().string());
      }
    }
    std::sort(found.rbegin(), found.rend());
    std::vector<std::string> largest;
    for (size_t i = 0; i < found.size() && i < 10; i++) largest.push_back(found[i].second);
    return largest;
  }();
  return packages;
}

// Runs the command with its output to /dev/null; its exit status.
int Run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child program beside this one.
std::string Child() { return (fs::read_symlink("/proc/self/exe").parent_path() / "helpers" / "zip_read_child").string(); }

// Arg 0 lists, 1 extracts; ours or Info-ZIP's.
void Packages10(benchmark::State& state, bool ours) {
  if (Packages().empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  bool extract = state.range(0) == 1;
  std::string child = Child();
  for (auto _ : state) {
    for (const std::string& path : Packages()) {
      std::vector<std::string> command =
          ours ? std::vector<std::string>{child, extract ? "--extract" : "--list", path}
               : std::vector<std::string>{"unzip", extract ? "-p" : "-l", path};
      if (Run(command) != 0) {
        state.SkipWithError(("failed: " + command[0] + " " + command[1] + " " + path).c_str());
        return;
      }
    }
  }
  state.SetLabel(extract ? "extract" : "list");
}

void BM_ZipLayer(benchmark::State& state) { Packages10(state, true); }
void BM_Unzip(benchmark::State& state) { Packages10(state, false); }
BENCHMARK(BM_ZipLayer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unzip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
