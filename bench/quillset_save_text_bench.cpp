// The word processor's Save As plain text (optimised build): parentinvguid.doc opened and saved
// as .txt through the save-as dialog (the second type, the formatting question answered OK),
// the program started on the file and closed by an input script, beside `antiword` and
// `soffice --headless --convert-to txt` on the same file, with the peak resident memory of
// each.  A run that only opens the file and closes it is measured too; the save's own time is
// the difference.  Each run is a process of its own, the best of three.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ProcessMeasure.h"

namespace {

namespace fs = std::filesystem;

using Measure = bench_measure::ProcessRun;
using bench_measure::RunProcess;

constexpr int kRounds = 3;
constexpr const char* kStart = "answer cancel\nanswer cancel\nexpect window Penwickia - parentinvguid\n";
constexpr const char* kSaveAsText =
    "command 40073\nkey Tab\nkey Tab\nkey Down\nsoftkey 1\nexpect window Warning\nanswer ok\n"
    "expect window Penwickia - parentinvguid\n";

// The program on a fresh copy of the file in a folder of its own (registry, session and
// documents folders new each time, so that no run resumes another's session).
Measure Quillset(const fs::path& folder, const fs::path& file, bool save) {
  fs::remove_all(folder / "penwick");
  fs::remove_all(folder / "Documents");
  fs::remove(folder / "registry.sqlite3");
  fs::create_directories(folder / "Documents");
  const fs::path copy = folder / "Documents" / file.filename();
  fs::copy_file(file, copy);
  fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(folder / "script.txt") << kStart << (save ? kSaveAsText : "") << "quit\n";
  Measure m = RunProcess({QRN_QUILLSET, copy.string()},
                         {"PENWICK_INPUT=" + (folder / "script.txt").string(), "PENWICK_HEADLESS=1",
                          "PENWICK_RUNTIME_DIR=" + folder.string(),
                          "PENWICK_REGISTRY=" + (folder / "registry.sqlite3").string(),
                          "XDG_DATA_HOME=" + folder.string(), "XDG_DOCUMENTS_DIR=" + (folder / "Documents").string(),
                          "PENWICK_SCREEN=480x640", "DISPLAY=", "WAYLAND_DISPLAY="});
  if (save && !fs::exists(folder / "Documents" / (file.stem().string() + ".txt"))) m.status = 1;
  return m;
}

// The best of the rounds: the least time, with its peak memory.
template <typename Run>
Measure Best(Run run) {
  Measure best;
  for (int i = 0; i < kRounds; ++i) {
    Measure m = run();
    if (i == 0 || (m.status == 0 && m.seconds < best.seconds)) best = m;
  }
  return best;
}

void Row(const char* name, const Measure& m, const Measure& ours) {
  std::printf("%-30s %9.3f %7.2f %10ld %7.2f%s\n", name, m.seconds, m.seconds / ours.seconds, m.peak_kb,
              static_cast<double>(m.peak_kb) / static_cast<double>(ours.peak_kb),
              m.status == 0 ? "" : "  (failed)");
}

}  // namespace

int main() {
  const fs::path file = fs::path(QRN_SOURCE_DIR) / ".." / "shared" / "corpus" / "document" / "parentinvguid.doc";
  if (!fs::exists(file)) {
    std::printf("no corpus file %s\n", file.c_str());
    return 0;
  }
  const fs::path folder = fs::temp_directory_path() / ("quillset_save_text_bench_" + std::to_string(getpid()));
  fs::create_directories(folder / "lo");
  const Measure opened = Best([&] { return Quillset(folder, file, false); });
  const Measure saved = Best([&] { return Quillset(folder, file, true); });
  const Measure lo = Best([&] {
    return RunProcess({"soffice", "-env:UserInstallation=file://" + (folder / "lo").string(), "--headless",
                       "--convert-to", "txt:Text", "--outdir", folder.string(), file.string()});
  });
  const Measure antiword = Best([&] { return RunProcess({"antiword", file.string()}); });
  Measure save_only = saved;
  save_only.seconds = std::max(0.0, saved.seconds - opened.seconds);
  std::printf("Save As plain text of %s (%ju bytes), best of %d, ratios to Quillset's whole run\n",
              file.filename().c_str(), static_cast<uintmax_t>(fs::file_size(file)), kRounds);
  std::printf("%-30s %9s %7s %10s %7s\n", "program", "seconds", "ratio", "peak KB", "ratio");
  Row("Quillset: open, Save As, close", saved, saved);
  Row("Quillset: open and close", opened, saved);
  Row("Quillset: the save alone", save_only, saved);
  Row("soffice --convert-to txt", lo, saved);
  Row("antiword", antiword, saved);
  std::printf("the save alone beside soffice %.2f, beside antiword %.2f\n",
              lo.seconds / std::max(save_only.seconds, 1e-6), antiword.seconds / std::max(save_only.seconds, 1e-6));
  fs::remove_all(folder);
  return 0;
}
