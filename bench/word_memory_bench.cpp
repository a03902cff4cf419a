// Memory and time of the Word 97-2003 model as a document grows: IModel::Load of generated .doc
// files of about 2, 5 and 20 MB, then every story read as a view reads it (a window of text at a
// time with its runs and paragraphs), one child process per document (helpers/word_read_child),
// beside antiword on the same files. The documents are made on the first run by
// helpers/make_long_doc.py (paragraphs of generated words with bold and italic runs, headings,
// footnotes, comments, tables and a header; and paragraphs of a few words alone, at 2 and
// 20 MB) and LibreOffice's conversion to .doc, and kept in the build folder's bench/data. The
// target: the child's peak after the first screen and at the end the same for every size.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Size {
  const char* name;
  unsigned characters;  // of generated text, for a file of about the named size
  bool short_paragraphs;  // paragraphs of one to three words
};
const Size kSizes[] = {{"2MB", 950000, false},       {"5MB", 2400000, false},
                       {"20MB", 9300000, false},     {"2MB_short", 610000, true},
                       {"20MB_short", 6100000, true}};

fs::path BenchFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The generated document of the size, made when it is not there yet; empty on a failure.
fs::path Document(const Size& size) {
  const fs::path folder = BenchFolder() / "data";
  const fs::path doc = folder / (std::string("long_") + size.name + ".doc");
  if (fs::exists(doc)) return doc;
  fs::create_directories(folder);
  const fs::path fodt = folder / (std::string("long_") + size.name + ".fodt");
  const std::string make = std::string("/usr/bin/python3 '") + QRN_SOURCE_DIR +
                           "/bench/helpers/make_long_doc.py' " + std::to_string(size.characters) +
                           " '" + fodt.string() + "'" + (size.short_paragraphs ? " short" : "");
  const std::string convert = "soffice -env:UserInstallation=file://" +
                              (folder / "profile").string() +
                              " --headless --norestore --convert-to 'doc:MS Word 97' --outdir '" +
                              folder.string() + "' '" + fodt.string() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0 || std::system(convert.c_str()) != 0 || !fs::exists(doc)) {
    return {};
  }
  fs::remove(fodt);
  return doc;
}

struct Run {
  bool ok = false;
  double seconds = 0;
  long peak_kib = 0;
  std::string output;
};

// Runs the command under /usr/bin/time, its standard output read back, its errors thrown away;
// its time and peak resident size. (The kernel's figure for a child of this process would start
// from this process's own size, which the spawn shares until the program is loaded.)
Run Measure(std::vector<std::string> command) {
  Run run;
  const std::string peak_file = (BenchFolder() / "data" / "peak.txt").string();
  command.insert(command.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak_file});
  int out[2];
  if (pipe(out) != 0) return run;
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return run;
  }
  char buffer[65536];
  ssize_t n = 0;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
    if (run.output.size() < 4096) run.output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream peak(peak_file);
  peak >> run.peak_kib;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The number after the key in the child's output.
double Field(const std::string& output, const char* key) {
  const size_t at = output.find(key);
  return at == std::string::npos ? 0 : std::atof(output.c_str() + at + std::strlen(key));
}

// whole: each story read by one IModel::GetText into one string, as a copy of the whole text
// does, instead of window by window: the peak is then the text's own size above the base.
void BM_LoadAndReadEveryStory(benchmark::State& state, Size size, bool whole) {
  const fs::path doc = Document(size);
  if (doc.empty()) {
    state.SkipWithError("the document could not be made (python3 and soffice)");
    return;
  }
  const std::string child = (BenchFolder() / "helpers" / "word_read_child").string();
  double ours = 0, theirs = 0;
  long peak = 0, antiword_peak = 0;
  double first_screen = 0, characters = 0;
  for (auto _ : state) {
    const Run model = whole ? Measure({child, doc.string(), "whole"}) : Measure({child, doc.string()});
    if (!model.ok) {
      state.SkipWithError("the model's child failed");
      return;
    }
    const Run antiword = Measure({"antiword", "-w", "0", doc.string()});
    ours += model.seconds;
    theirs += antiword.seconds;
    peak = std::max(peak, model.peak_kib);
    antiword_peak = std::max(antiword_peak, antiword.peak_kib);
    first_screen = std::max(first_screen, Field(model.output, "first_screen_kib "));
    characters = Field(model.output, "characters ");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["file_kib"] = static_cast<double>(fs::file_size(doc)) / 1024;
  state.counters["characters"] = characters;
  state.counters["model_s"] = ours / n;
  state.counters["antiword_s"] = theirs / n;
  state.counters["antiword_over_model_s"] = ours != 0 ? theirs / ours : 0;
  // Peak resident sizes: the child after its first screen and at its end, and antiword's.
  state.counters["model_first_screen_kib"] = first_screen;
  state.counters["model_peak_kib"] = static_cast<double>(peak);
  state.counters["antiword_peak_kib"] = static_cast<double>(antiword_peak);
}
BENCHMARK_CAPTURE(BM_LoadAndReadEveryStory, 2MB, kSizes[0], false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadAndReadEveryStory, 5MB, kSizes[1], false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadAndReadEveryStory, 20MB, kSizes[2], false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadAndReadEveryStory, 20MB_whole, kSizes[2], true)->Unit(benchmark::kMillisecond)->Iterations(3);
// About a paragraph for every dozen characters: what grows with the paragraphs shows here.
BENCHMARK_CAPTURE(BM_LoadAndReadEveryStory, 2MB_short, kSizes[3], false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadAndReadEveryStory, 20MB_short, kSizes[4], false)->Unit(benchmark::kMillisecond)->Iterations(3);

// The cost that grows with the paragraphs: the child over the 2 MB documents of long and of
// short paragraphs (about 50,000), the fastest of five runs each, and the ratio of the two.
// Measured on the build machine (RelWithDebInfo, a load of 7): before the property pages were
// read once a load and a paragraph's end found from the run holding it, 0.044 s and 0.154 s
// (3.5 times; strace counted 70,833 lseek and 13,470 read calls for the short one); after,
// 0.025 s and 0.065 s (2.6 times; 7,293 lseek and 7,116 read calls).
void BM_ShortOverLongParagraphs(benchmark::State& state) {
  const fs::path long_doc = Document(kSizes[0]);
  const fs::path short_doc = Document(kSizes[3]);
  if (long_doc.empty() || short_doc.empty()) {
    state.SkipWithError("the documents could not be made (python3 and soffice)");
    return;
  }
  const std::string child = (BenchFolder() / "helpers" / "word_read_child").string();
  double fastest[2] = {1e9, 1e9};
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      for (int i = 0; i < 2; ++i) {
        const Run run = Measure({child, (i == 0 ? long_doc : short_doc).string()});
        if (!run.ok) {
          state.SkipWithError(i == 0 ? "the child failed on the long paragraphs"
                                     : "the child failed on the short paragraphs");
          return;
        }
        fastest[i] = std::min(fastest[i], run.seconds);
      }
    }
  }
  state.counters["long_paragraphs_s"] = fastest[0];
  state.counters["short_paragraphs_s"] = fastest[1];
  state.counters["short_over_long"] = fastest[1] / fastest[0];
}
BENCHMARK(BM_ShortOverLongParagraphs)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
