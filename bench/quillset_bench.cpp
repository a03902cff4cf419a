// The word processor end to end (optimised build): time from start to the first screen drawn
// (the program started on the file, its first screen shown, then closed by an input script)
// for picture.doc, Bug46220.doc and parentinvguid.doc, beside `soffice --headless
// --convert-to pdf` and `antiword` on the same files, with the peak resident memory of each.
// Each run is a process of its own.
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

constexpr const char* kFiles[] = {"picture.doc", "Bug46220.doc", "parentinvguid.doc"};

using Measure = bench_measure::ProcessRun;

using bench_measure::RunProcess;

// The program on a file in a folder of its own: registry, session folder and runtime folder
// fresh each time, so that no run resumes another's session.
Measure Quillset(const fs::path& folder, const fs::path& file) {
  fs::remove_all(folder / "penwick");
  fs::remove(folder / "registry.sqlite3");
  std::ofstream(folder / "script.txt") << "answer cancel\nanswer cancel\nidle\nquit\n";
  return RunProcess({QRN_QUILLSET, file.string()},
             {"PENWICK_INPUT=" + (folder / "script.txt").string(), "PENWICK_HEADLESS=1",
              "PENWICK_RUNTIME_DIR=" + folder.string(),
              "PENWICK_REGISTRY=" + (folder / "registry.sqlite3").string(),
              "XDG_DATA_HOME=" + folder.string(), "DISPLAY=", "WAYLAND_DISPLAY="});
}

void Row(const char* name, const Measure& m, const Measure& ours) {
  std::printf("%-22s %9.3f %7.2f %10ld %7.2f%s\n", name, m.seconds, m.seconds / ours.seconds, m.peak_kb,
              static_cast<double>(m.peak_kb) / static_cast<double>(ours.peak_kb),
              m.status == 0 ? "" : "  (failed)");
}

}  // namespace

int main() {
  fs::path corpus = fs::path(QRN_SOURCE_DIR) / ".." / "shared" / "corpus" / "document";
  if (!fs::exists(corpus)) {
    std::printf("no corpus at %s\n", corpus.c_str());
    return 0;
  }
  fs::path folder = fs::temp_directory_path() / ("quillset_bench_" + std::to_string(getpid()));
  fs::create_directories(folder / "lo");
  std::printf("start to the first screen (480 x 640), beside conversions of the whole file\n");
  std::printf("%-22s %9s %7s %10s %7s\n", "file / program", "seconds", "ratio", "peak KB", "ratio");
  Measure total_ours, total_lo, total_antiword;
  for (const char* name : kFiles) {
    fs::path path = corpus / name;
    if (!fs::exists(path)) continue;
    Measure ours = Quillset(folder, path);
    // LibreOffice with a profile of its own, started afresh each time.
    Measure lo = RunProcess({"soffice", "-env:UserInstallation=file://" + (folder / "lo").string(), "--headless",
                      "--convert-to", "pdf", "--outdir", folder.string(), path.string()});
    Measure antiword = RunProcess({"antiword", path.string()});
    std::printf("%s (%ju bytes)\n", name, static_cast<uintmax_t>(fs::file_size(path)));
    Row("  Quillset", ours, ours);
    Row("  soffice --convert-to", lo, ours);
    Row("  antiword", antiword, ours);
    total_ours.seconds += ours.seconds;
    total_lo.seconds += lo.seconds;
    total_antiword.seconds += antiword.seconds;
    total_ours.peak_kb = std::max(total_ours.peak_kb, ours.peak_kb);
    total_lo.peak_kb = std::max(total_lo.peak_kb, lo.peak_kb);
    total_antiword.peak_kb = std::max(total_antiword.peak_kb, antiword.peak_kb);
  }
  std::printf("all files (time summed, highest peak)\n");
  Row("  Quillset", total_ours, total_ours);
  Row("  soffice --convert-to", total_lo, total_ours);
  Row("  antiword", total_antiword, total_ours);
  fs::remove_all(folder);
  return 0;
}
