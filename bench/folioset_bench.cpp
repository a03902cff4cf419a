// The viewer program end to end (optimised build): time from start to the first page drawn
// (the program started on the file, the page shown, then closed by an input script) for the
// ten largest corpus PDFs that qpdf checks cleanly, beside `mutool draw -r 144` and
// `pdftoppm -r 144` drawing page 1 of the same files, with the peak resident memory of each;
// and paging through a 1,000-page PDF made with qpdf: fifty pages turned at its start and
// fifty at its end, each run a process of its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ProcessMeasure.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFiles = 10;
constexpr int kTurns = 50;

using Measure = bench_measure::ProcessRun;

fs::path CorpusFolder() { return fs::path(QRN_SOURCE_DIR) / ".." / "shared" / "corpus" / "pdf"; }

int Quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

using bench_measure::RunProcess;

class Viewer {
 public:
  explicit Viewer(const fs::path& folder) : folder_(folder) {}
  Measure Open(const fs::path& file, const std::string& script) {
    fs::remove(folder_ / "registry.sqlite3");
    std::ofstream(folder_ / "script.txt") << "answer cancel\n" << script << "quit\n";
    return RunProcess({QRN_FOLIOSET, file.string()},
               {"PENWICK_INPUT=" + (folder_ / "script.txt").string(), "PENWICK_HEADLESS=1",
                "PENWICK_RUNTIME_DIR=" + folder_.string(),
                "PENWICK_REGISTRY=" + (folder_ / "registry.sqlite3").string(),
                "XDG_DATA_HOME=" + folder_.string(), "DISPLAY=", "WAYLAND_DISPLAY="});
  }

 private:
  fs::path folder_;
};

void Row(const char* name, const Measure& m, const Measure& ours) {
  std::printf("%-22s %9.3f %7.2f %10ld %7.2f%s\n", name, m.seconds, m.seconds / ours.seconds, m.peak_kb,
              static_cast<double>(m.peak_kb) / static_cast<double>(ours.peak_kb), m.status == 0 ? "" : "  (failed)");
}

}  // namespace

int main() {
  fs::path corpus = CorpusFolder();
  if (!fs::exists(corpus)) {
    std::printf("no corpus at %s\n", corpus.c_str());
    return 0;
  }
  fs::path folder = fs::temp_directory_path() / ("folioset_bench_" + std::to_string(getpid()));
  fs::create_directories(folder);
  Viewer viewer(folder);

  std::vector<std::pair<uintmax_t, fs::path>> sized;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() == ".pdf") sized.push_back({entry.file_size(), entry.path()});
  }
  std::sort(sized.rbegin(), sized.rend());
  std::printf("start to the first page drawn, 144 pixels per inch\n");
  std::printf("%-22s %9s %7s %10s %7s\n", "file / renderer", "seconds", "ratio", "peak KB", "ratio");
  size_t done = 0;
  Measure total_ours, total_mutool, total_poppler;
  for (const auto& [size, path] : sized) {
    if (done == kFiles) break;
    if (Quiet("qpdf --check '" + path.string() + "'") != 0) continue;
    ++done;
    Measure ours = viewer.Open(path, "");
    Measure mutool = RunProcess({"mutool", "draw", "-r", "144", "-F", "png", "-o", (folder / "m.png").string(),
                          path.string(), "1"});
    Measure poppler = RunProcess({"pdftoppm", "-r", "144", "-f", "1", "-l", "1", "-png", path.string(),
                           (folder / "p").string()});
    std::printf("%s (%ju bytes)\n", path.filename().c_str(), size);
    Row("  Folioset", ours, ours);
    Row("  mutool draw", mutool, ours);
    Row("  pdftoppm", poppler, ours);
    total_ours.seconds += ours.seconds;
    total_mutool.seconds += mutool.seconds;
    total_poppler.seconds += poppler.seconds;
    total_ours.peak_kb = std::max(total_ours.peak_kb, ours.peak_kb);
    total_mutool.peak_kb = std::max(total_mutool.peak_kb, mutool.peak_kb);
    total_poppler.peak_kb = std::max(total_poppler.peak_kb, poppler.peak_kb);
  }
  std::printf("all %zu files (time summed, highest peak)\n", done);
  Row("  Folioset", total_ours, total_ours);
  Row("  mutool draw", total_mutool, total_ours);
  Row("  pdftoppm", total_poppler, total_ours);

  // A 1,000-page PDF: a 17-page corpus file repeated.
  fs::path source = corpus / "calrgb.pdf";
  fs::path thousand = folder / "thousand.pdf";
  std::string pages;
  for (int i = 0; i < 59; ++i) pages += " '" + source.string() + "' 1-z";
  if (!fs::exists(source) || Quiet("qpdf --empty --pages" + pages + " -- '" + thousand.string() + "'") != 0) {
    std::printf("no 1,000-page file (qpdf or calrgb.pdf missing)\n");
  } else {
    std::string forward;
    std::string backward = "command 40055\n";
    for (int i = 0; i < kTurns; ++i) {
      forward += "key PadDown\n";
      backward += "key PadUp\n";
    }
    Measure start_only = viewer.Open(thousand, "");
    Measure at_start = viewer.Open(thousand, forward);
    Measure last_only = viewer.Open(thousand, "command 40055\n");
    Measure at_end = viewer.Open(thousand, backward);
    double first = (at_start.seconds - start_only.seconds) / kTurns;
    double last = (at_end.seconds - last_only.seconds) / kTurns;
    std::printf("paging a 1003-page PDF: %d pages turned\n", kTurns);
    std::printf("  pages 1 to %d:        %.4f s a page (peak %ld KB)\n", kTurns + 1, first, at_start.peak_kb);
    std::printf("  pages 1003 to %d:   %.4f s a page (peak %ld KB), ratio %.2f\n", 1003 - kTurns, last,
                at_end.peak_kb, last / first);
  }
  fs::remove_all(folder);
  return 0;
}
