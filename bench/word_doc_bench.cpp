// The Word 97-2003 model: opening every corpus .doc (file check, protection, session copies,
// FIB) and reading all of its text through the piece table, beside antiword and catdoc over the
// same files, with the ratios; and applying every grpprl of every corpus property page to the
// property records, as the view's layout does for every run and paragraph; and IModel::Load of
// the largest and the longest corpus documents to their first page's text (4,000 characters
// with their run and paragraph properties), beside antiword and LibreOffice's text export; and one typed paragraph saved into
// parentinvguid.doc and picture.doc, beside LibreOffice's conversion of the same files to .doc
// (which writes them whole): time and bytes written as ratios; and typing through IModel, one
// key at a time, into the middle of parentinvguid.doc and of a footnote, then backspacing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "word/doc/DPx.h"
#include "word/doc/DSprm.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "common/VString.h"
#include "bench/ProcessMeasure.h"

#include <sys/resource.h>

using namespace word;

namespace {

const std::vector<std::filesystem::path>& Documents() {
  static std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  return files;
}

uint64_t OpenAndReadAll() {
  uint64_t characters = 0;
  for (const auto& path : Documents()) {
    doctest::Session session;
    if (doctest::OpenDocument(&session, path, {u"tika"}) != kOk) continue;
    doctest::LoadedText loaded;
    doctest::Load(&session, &loaded);
    if (loaded.result != kOk) continue;
    std::u16string text;
    if (doctest::ReadRange(&loaded, 0, session.model->GetFib()->GetTotalLength(), &text) == kOk) {
      characters += text.size();
    }
    session.model->CloseSessionFiles(1);
  }
  return characters;
}

// Seconds for one tool over every document, its output thrown away.
double ToolSeconds(const char* tool) {
  auto start = std::chrono::steady_clock::now();
  for (const auto& path : Documents()) {
    std::string command = std::string(tool) + " '" + path.string() + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) == -1) return 0;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OpenAndReadEveryCorpusDocument(benchmark::State& state) {
  if (Documents().empty()) {
    state.SkipWithError("the corpus is not there");
    return;
  }
  double antiword = ToolSeconds("antiword");
  double catdoc = ToolSeconds("catdoc");
  double ours = 0;
  uint64_t characters = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    characters = OpenAndReadAll();
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double per_run = ours / static_cast<double>(state.iterations());
  state.counters["documents"] = static_cast<double>(Documents().size());
  state.counters["characters"] = static_cast<double>(characters);
  state.counters["model_s"] = per_run;
  state.counters["antiword_s"] = antiword;
  state.counters["catdoc_s"] = catdoc;
  state.counters["antiword_over_model"] = antiword / per_run;
  state.counters["catdoc_over_model"] = catdoc / per_run;
}
BENCHMARK(BM_OpenAndReadEveryCorpusDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);

struct Grpprl {
  bool paragraph;
  std::vector<uint8_t> bytes;
};

// Every run's properties of every page of both bin tables, read once.
const std::vector<Grpprl>& CorpusGrpprls() {
  static std::vector<Grpprl> all = [] {
    std::vector<Grpprl> out;
    for (const auto& path : Documents()) {
      doctest::Session session;
      if (doctest::OpenDocument(&session, path, {u"tika"}) != kOk) continue;
      DDataObjectContext context;
      context.fib = session.model->GetFib();
      context.registry = session.binding.GetListenerRegistry();
      context.table_stream = session.model->GetTableStream();
      DChpx chpx;
      DPapx papx;
      for (DPx* table : {static_cast<DPx*>(&chpx), static_cast<DPx*>(&papx)}) {
        if (table->Init(context, session.model->GetWordDocumentStream(), nullptr) != kOk) continue;
        bool paragraph = table == &papx;
        for (uint32_t i = 0; i < table->GetEntryCount(); ++i) {
          uint32_t pn = 0;
          if (table->ReadBinEntry(i, nullptr, nullptr, &pn) != kOk || table->LoadPage(pn) != kOk) continue;
          for (uint32_t r = 0; r < table->GetRunCount(); ++r) {
            uint8_t p[kMaximumProperties];
            uint32_t length = 0;
            if (table->GetRun(r, nullptr, nullptr, &length, p) != kOk) continue;
            uint32_t skip = paragraph && length >= 2 ? 2 : 0;
            out.push_back({paragraph, std::vector<uint8_t>(p + skip, p + length)});
          }
        }
      }
      session.model->CloseSessionFiles(1);
    }
    return out;
  }();
  return all;
}

void BM_ApplyEveryCorpusGrpprl(benchmark::State& state) {
  const std::vector<Grpprl>& grpprls = CorpusGrpprls();
  if (grpprls.empty()) {
    state.SkipWithError("the corpus is not there");
    return;
  }
  doctest::DocumentProvider provider(nullptr, 200, 50);
  uint64_t bytes = 0;
  for (auto _ : state) {
    for (const Grpprl& g : grpprls) {
      doctest::FreshRecords records;
      uint32_t length = static_cast<uint32_t>(g.bytes.size());
      if (g.paragraph) {
        ApplyGrpprl(&provider, g.bytes.data(), length, &records.pap, nullptr, &records.tap);
      } else {
        ApplyGrpprl(&provider, g.bytes.data(), length, nullptr, &records.chp, nullptr);
      }
      benchmark::DoNotOptimize(records);
      bytes += length;
    }
  }
  state.counters["grpprls"] = static_cast<double>(grpprls.size());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * grpprls.size()));
}
BENCHMARK(BM_ApplyEveryCorpusGrpprl)->Unit(benchmark::kMillisecond);


// Loads the document through IModel::Load and reads its first 4,000 characters with the
// properties of every run and paragraph they hold; the characters read.
uint32_t LoadFirstPage(const std::filesystem::path& path) {
  doctest::LoadedModel loaded(path, u"tika");
  if (loaded.result != kOk) return 0;
  IModel* model = loaded.model.get();
  uint32_t end = 0;
  model->GetStoryRange(0, nullptr, &end);
  const uint32_t page = end < 4000 ? end : 4000;
  VString text;
  model->GetText(0, 0, page, &text);
  for (uint32_t p = 0; p < page;) {
    uint32_t s = 0, e = 0;
    PapRecord pap;
    if (model->GetParagraphAt(0, p, &s, &e, &pap) != kOk || e <= p) break;
    for (uint32_t q = p; q < e && q < page;) {
      uint32_t rs = 0, re = 0;
      ChpRecord chp;
      if (model->GetRunAt(0, q, &rs, &re, &chp) != kOk || re <= q) break;
      benchmark::DoNotOptimize(chp);
      q = re;
    }
    p = e;
  }
  return text.GetLength();
}

void BM_LoadToFirstPage(benchmark::State& state, const char* name) {
  const std::filesystem::path path = doctest::CorpusDocument(name);
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("the corpus is not there");
    return;
  }
  // Each peer in a child of its own, whose peak is its own; its output is checked for size.
  testsupport::TempFolder out("soffice");
  const std::string antiword_text = (out.path() / "antiword.txt").string();
  const bench_measure::ProcessRun antiword = bench_measure::RunProcess({"antiword", path.string()}, {}, antiword_text);
  if (antiword.status != 0 || !std::filesystem::exists(antiword_text) || std::filesystem::file_size(antiword_text) < 100) {
    state.SkipWithError("antiword failed or printed almost nothing");
    return;
  }
  const bench_measure::ProcessRun soffice = bench_measure::RunProcess(
      {"soffice", "--headless", "--convert-to", "txt", "--outdir", out.path().string(), path.string()},
      {"HOME=" + out.path().string()});
  const std::filesystem::path soffice_text = out.path() / (path.stem().string() + ".txt");
  if (soffice.status != 0 || !std::filesystem::exists(soffice_text) || std::filesystem::file_size(soffice_text) < 100) {
    state.SkipWithError("soffice's conversion failed or wrote almost nothing");
    return;
  }
  double ours = 0;
  uint32_t characters = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    characters = LoadFirstPage(path);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (characters == 0) {
      state.SkipWithError("the document does not load");
      return;
    }
  }
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  const double per_run = ours / static_cast<double>(state.iterations());
  state.counters["characters"] = characters;
  state.counters["model_s"] = per_run;
  state.counters["antiword_s"] = antiword.seconds;
  state.counters["soffice_s"] = soffice.seconds;
  if (!bench_main::Ratio(state, "antiword_over_model", antiword.seconds, per_run)) return;
  if (!bench_main::Ratio(state, "soffice_over_model", soffice.seconds, per_run)) return;
  // Peak resident sizes, each of one process: this one (the benchmark runner and every run),
  // antiword's and soffice's (the process started; LibreOffice may hand over to another).
  state.counters["model_process_peak_kib"] = static_cast<double>(self.ru_maxrss);
  state.counters["antiword_peak_kib"] = static_cast<double>(antiword.peak_kb);
  state.counters["soffice_peak_kib"] = static_cast<double>(soffice.peak_kb);
}
BENCHMARK_CAPTURE(BM_LoadToFirstPage, picture, "picture.doc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadToFirstPage, parentinvguid, "parentinvguid.doc")
    ->Unit(benchmark::kMillisecond);
// Bytes this process has written through the system so far.
uint64_t WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

void BM_TypeAParagraphAndSave(benchmark::State& state, const char* name) {
  const auto source = doctest::CorpusDocument(name);
  if (!std::filesystem::exists(source)) {
    state.SkipWithError("the corpus is not there");
    return;
  }
  testsupport::TempFolder folder("docsavebench");
  const auto path = folder.path() / name;
  std::u16string paragraph;
  while (paragraph.size() < 400) paragraph += u"One typed paragraph of ordinary words, saved. ";
  double ours = 0;
  double saving = 0;
  uint64_t written = 0;
  uint64_t save_written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    state.ResumeTiming();
    const uint64_t before = WrittenBytes();
    auto start = std::chrono::steady_clock::now();
    doctest::EditedDocument doc;
    if (doc.Open(path) != kOk || doc.Type(doc.MainLength() / 2, paragraph) != kOk) {
      state.SkipWithError("the edit failed");
      return;
    }
    const auto save_start = std::chrono::steady_clock::now();
    const uint64_t save_before = WrittenBytes();
    if (doc.SaveTo(path) != kOk) {
      state.SkipWithError("the save failed");
      return;
    }
    const auto end = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(end - start).count();
    saving += std::chrono::duration<double>(end - save_start).count();
    written += WrittenBytes() - before;
    save_written += WrittenBytes() - save_before;
    state.PauseTiming();
    doc.session.model->CloseSessionFiles(1);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  // LibreOffice's conversion of the same file to .doc, once.
  const auto out = folder.path() / "lo";
  std::filesystem::create_directories(out);
  const std::string command = "soffice -env:UserInstallation=file://" +
                              (folder.path() / "profile").string() +
                              " --headless --norestore --convert-to doc --outdir '" +
                              out.string() + "' '" + source.string() + "' >/dev/null 2>&1";
  std::system(command.c_str());  // the first run makes the profile
  auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double office = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto converted = out / name;
  const double office_bytes =
      status == 0 && std::filesystem::exists(converted)
          ? static_cast<double>(std::filesystem::file_size(converted))
          : 0;
  // The model's figures: open, typing and save together, and the save alone.
  state.counters["model_s"] = ours / n;
  state.counters["model_bytes_written"] = static_cast<double>(written) / n;
  state.counters["save_s"] = saving / n;
  state.counters["save_bytes_written"] = static_cast<double>(save_written) / n;
  state.counters["soffice_s"] = office;
  state.counters["soffice_bytes_written"] = office_bytes;
  state.counters["soffice_over_model_time"] = office / (ours / n);
  state.counters["bytes_model_over_soffice"] =
      office_bytes != 0 ? static_cast<double>(written) / n / office_bytes : 0;
}
BENCHMARK_CAPTURE(BM_TypeAParagraphAndSave, parentinvguid, "parentinvguid.doc")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_TypeAParagraphAndSave, picture, "picture.doc")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Keys typed through IModel::InsertText as the view hands them over: 200 characters (a mark
// every 50) at a caret in the story's middle, then 50 backspaces; per key.
void BM_TypeKeysThroughTheModel(benchmark::State& state, uint32_t story) {
  const auto source = doctest::CorpusDocument("parentinvguid.doc");
  if (!std::filesystem::exists(source)) {
    state.SkipWithError("the corpus is not there");
    return;
  }
  testsupport::TempFolder folder("doctypebench");
  const auto path = folder.path() / "doc.doc";
  std::filesystem::copy_file(source, path);
  doctest::LoadedModel loaded(path);
  if (loaded.result != kOk) {
    state.SkipWithError("the document did not load");
    return;
  }
  IModel* m = loaded.model.get();
  const uint32_t at = edittest::StoryLength(m, story) / 2;
  uint64_t keys = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (edittest::Select(m, story, {{at, at}}) != kOk) {
      state.SkipWithError("the caret could not be set");
      return;
    }
    for (int k = 0; k < 200; ++k) {
      const std::u16string key(1, k % 50 == 49 ? u'\r' : static_cast<char16_t>(u'a' + k % 26));
      if (edittest::Type(m, key) != kOk) {
        state.SkipWithError("typing failed");
        return;
      }
    }
    for (int k = 0; k < 50; ++k) {
      if (edittest::Type(m, u"") != kOk) {
        state.SkipWithError("backspacing failed");
        return;
      }
    }
    keys += 250;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["us_per_key"] = keys != 0 ? seconds / static_cast<double>(keys) * 1e6 : 0;
}
BENCHMARK_CAPTURE(BM_TypeKeysThroughTheModel, body, 0u)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TypeKeysThroughTheModel, footnote, 1u)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
