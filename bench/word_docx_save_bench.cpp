// Saving a package through the model: bug65649.docx and issue_51265_1.docx each loaded, one
// paragraph typed at the start of the body through IModel and the package saved in place
// (IModel::Save), beside LibreOffice rewriting the same files whole
// (`soffice --headless --convert-to docx`), in one run.  Bytes written are ours counted as the
// new package and its copy into the document's place; LibreOffice's as the file it writes.
// Beside it, the open of bug65649.docx and the undo of that typed paragraph, each timed, with
// LibreOffice rewriting the same file as the peer.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/VString.h"
#include "host/files/PathMapping.h"
#include "word/docx/DXmlWordModel.h"
#include "word/model/DSelection.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char16_t kParagraph[] = u"One paragraph typed into the document.\r";

std::vector<fs::path> Packages() {
  std::vector<fs::path> packages;
  const fs::path corpus = fs::path(QRN_SOURCE_DIR) / "../shared/corpus/document";
  for (const char* name : {"bug65649.docx", "issue_51265_1.docx"}) {
    if (fs::exists(corpus / name)) packages.push_back(corpus / name);
  }
  return packages;
}

// Seconds of the save (0 when it fails) and the bytes it wrote.
double SaveOne(word::testsupport::TestBinding* binding, const fs::path& package, const fs::path& folder,
               uint64_t* bytes) {
  const fs::path copy = folder / package.filename();
  fs::remove(copy);
  fs::copy_file(package, copy);
  fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
  std::u16string device;
  if (!host::ToDevicePath(copy.string(), &device)) return 0;
  VFile file;
  if (file.SetPath(device.c_str()) != kOk) return 0;
  word::DXmlWordModel model;
  if (model.Load(&file, binding, 0, 1, nullptr, nullptr, 0) != kOk) return 0;
  // Typed at the start of the body through IModel, with its paragraph mark.
  const word::DSelectionPair caret{0, 0};
  VString typed;
  if (model.SetSelection(1, &caret, 1) != kOk ||
      typed.SetWide(kParagraph, static_cast<uint32_t>(std::char_traits<char16_t>::length(kParagraph)),
                    kVStringUtf16LE) != kOk ||
      model.InsertText(&typed, 0) != kOk) {
    return 0;
  }
  const auto start = Clock::now();
  const QRESULT result = model.Save(0, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  model.Close();
  if (result != kOk) return 0;
  *bytes += 2 * fs::file_size(copy);
  return seconds;
}

double LibreOfficeSeconds(const std::vector<fs::path>& packages, uint64_t* bytes) {
  const fs::path out = fs::temp_directory_path() / ("docx_save_bench_" + std::to_string(getpid()));
  fs::create_directories(out / "out");
  std::string command = "soffice -env:UserInstallation=file://" + out.string() +
                        "/profile --headless --convert-to docx --outdir '" + (out / "out").string() + "'";
  for (const auto& package : packages) command += " '" + package.string() + "'";
  command += " >/dev/null 2>&1";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& entry : fs::directory_iterator(out / "out")) *bytes += fs::file_size(entry.path());
  fs::remove_all(out);
  return status == 0 ? seconds : 0;
}

void BM_SaveTypedParagraph(benchmark::State& state) {
  const std::vector<fs::path> packages = Packages();
  if (packages.empty()) {
    state.SkipWithError("the corpus is absent");
    return;
  }
  word::testsupport::TempFolder folder("save_bench");
  fs::create_directories(folder.path() / "AppData");
  word::testsupport::TestBinding binding(folder.path() / "AppData");
  double ours = 0;
  uint64_t our_bytes = 0;
  for (auto _ : state) {
    ours = 0;
    our_bytes = 0;
    for (const auto& package : packages) ours += SaveOne(&binding, package, folder.path(), &our_bytes);
    state.SetIterationTime(ours);
  }
  uint64_t soffice_bytes = 0;
  const double soffice = LibreOfficeSeconds(packages, &soffice_bytes);
  state.counters["ours_s"] = ours;
  state.counters["ours_bytes"] = static_cast<double>(our_bytes);
  state.counters["soffice_s"] = soffice;
  state.counters["soffice_bytes"] = static_cast<double>(soffice_bytes);
  if (soffice > 0 && ours > 0) state.counters["soffice_over_ours_time"] = soffice / ours;
  if (our_bytes > 0) state.counters["soffice_over_ours_bytes"] = static_cast<double>(soffice_bytes) / our_bytes;
}

BENCHMARK(BM_SaveTypedParagraph)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The open of bug65649.docx and the undo of one paragraph typed at the start of its body: the
// undo moves the rest of the long main part in the package store.
void BM_OpenAndUndo(benchmark::State& state) {
  const std::vector<fs::path> packages = Packages();
  if (packages.empty() || packages.front().filename() != "bug65649.docx") {
    state.SkipWithError("the corpus is absent");
    return;
  }
  word::testsupport::TempFolder folder("undo_bench");
  fs::create_directories(folder.path() / "AppData");
  word::testsupport::TestBinding binding(folder.path() / "AppData");
  const fs::path copy = folder.path() / packages.front().filename();
  double open_s = 0;
  double undo_s = 0;
  for (auto _ : state) {
    fs::remove(copy);
    fs::copy_file(packages.front(), copy);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    std::u16string device;
    VFile file;
    word::DXmlWordModel model;
    const word::DSelectionPair caret{0, 0};
    VString typed;
    auto start = Clock::now();
    if (!host::ToDevicePath(copy.string(), &device) || file.SetPath(device.c_str()) != kOk ||
        model.Load(&file, &binding, 0, 1, nullptr, nullptr, 0) != kOk) {
      state.SkipWithError("bug65649.docx does not open");
      return;
    }
    open_s = std::chrono::duration<double>(Clock::now() - start).count();
    if (model.SetSelection(1, &caret, 1) != kOk ||
        typed.SetWide(kParagraph, static_cast<uint32_t>(std::char_traits<char16_t>::length(kParagraph)),
                      kVStringUtf16LE) != kOk ||
        model.InsertText(&typed, 0) != kOk) {
      state.SkipWithError("the paragraph cannot be typed");
      return;
    }
    start = Clock::now();
    const QRESULT undone = model.Undo();
    undo_s = std::chrono::duration<double>(Clock::now() - start).count();
    model.Close();
    if (undone != kOk) {
      state.SkipWithError("the undo failed");
      return;
    }
    state.SetIterationTime(open_s + undo_s);
  }
  uint64_t soffice_bytes = 0;
  const double soffice = LibreOfficeSeconds({packages.front()}, &soffice_bytes);
  state.counters["open_s"] = open_s;
  state.counters["undo_s"] = undo_s;
  state.counters["soffice_s"] = soffice;
  if (soffice > 0 && open_s + undo_s > 0) state.counters["soffice_over_ours_time"] = soffice / (open_s + undo_s);
}

BENCHMARK(BM_OpenAndUndo)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
