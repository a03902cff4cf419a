// Imported text and the clipboard's RTF: a megabyte of plain text (10,000 paragraphs and more)
// built into a Word 97 document, beside LibreOffice converting the same text to .doc; and the
// RTF reader over LibreOffice's RTF of corpus documents, beside unrtf reading the same files.
// The ratios are ours over the other program's time in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/VFile.h"
#include "common/VString.h"
#include "host/files/Files.h"
#include "word/doc/DRtfReader.h"
#include "word/doc/DWordBuilder.h"

using namespace word;
namespace fs = std::filesystem;

namespace {

// A folder of this run's files, removed at the end.
struct Folder {
  // The process id keeps the folders of runs going on at the same time apart.
  Folder() : path(fs::temp_directory_path() / ("word_clipboard_bench_" + std::to_string(getpid()))) {
    fs::create_directories(path);
  }
  // The error_code overload reports a failed removal instead of throwing, which would end the
  // program from inside a destructor.
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

fs::path WorkFolder() {
  // Made on the first call and destroyed at normal exit, so the benchmarks share one folder that
  // outlives them.
  static Folder folder;
  return folder.path;
}

// Wall time of a shell command, program start included. 0 stands for failure, so callers must test
// for it before dividing.
double SecondsOf(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ImportAMegabyteOfText(benchmark::State& state) {
  const fs::path text = WorkFolder() / "import.txt";
  {
    // Binary mode keeps each \r\n as written, and the inner scope closes the file, flushing it
    // before anything reads it.
    std::ofstream out(text, std::ios::binary);
    // Stops at the first line reaching 1,000,000 bytes. Lines are 46 bytes plus the digits of i,
    // which comes to 19,826 lines and 1,000,016 bytes.
    for (uint32_t i = 0, size = 0; size < 1000000; ++i) {
      std::string line = "Paragraph " + std::to_string(i) + " of the imported text, with words.\r\n";
      out << line;
      size += static_cast<uint32_t>(line.size());
    }
  }
  const fs::path doc = WorkFolder() / "import.doc";
  double ours = 0;
  uint64_t runs = 0;
  for (auto _ : state) {
    // Our time covers opening both ends and the build; the clock is read again before the builder
    // and files are destroyed.
    auto start = std::chrono::steady_clock::now();
    VFile source;
    VFile output;
    source.SetPath(host::DevicePath(text.string()).c_str());
    output.SetPath(host::DevicePath(doc.string()).c_str());
    if (source.Open(1) != kOk) {
      state.SkipWithError("no text");
      return;
    }
    DWordBuilder builder;
    if (builder.Build(&output, &source) != kOk) {
      state.SkipWithError("the build failed");
      return;
    }
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  // One conversion, outside the timed loop. Its profile lives in the work folder, apart from the
  // user's own, and its result goes to "lo" so that it does not overwrite our import.doc.
  const double office = SecondsOf("soffice --headless --norestore -env:UserInstallation=file://" +
                                  (WorkFolder() / "profile").string() +
                                  " --convert-to doc --outdir '" + (WorkFolder() / "lo").string() +
                                  "' '" + text.string() + "' > /dev/null 2>&1");
  state.SetBytesProcessed(static_cast<int64_t>(runs) * 1000000);
  // Mean seconds per run over LibreOffice's seconds, so below 1 means ours is faster: 0.6 s over 3
  // runs against 2 s gives 0.1. After a failed conversion the counter is left out.
  if (office > 0 && runs > 0) state.counters["ratio_to_soffice"] = ours / runs / office;
}
BENCHMARK(BM_ImportAMegabyteOfText)->Unit(benchmark::kMillisecond);

// Directory order is unspecified, but both readers go through the one list returned here.
std::vector<fs::path> RtfFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(QRN_SOURCE_DIR) / "word/doc/tests/data/rtf")) {
    if (entry.path().extension() == ".rtf") files.push_back(entry.path());
  }
  return files;
}

void BM_ReadLibreOfficesRtf(benchmark::State& state) {
  const std::vector<fs::path> files = RtfFiles();
  double ours = 0;
  uint64_t runs = 0, tokens = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (const fs::path& path : files) {
      VFile input;
      input.SetPath(host::DevicePath(path.string()).c_str());
      if (input.Open(1) != kOk) continue;
      DRtfReader reader;
      reader.Open(&input);
      uint32_t kind = 0, progress = 0;
      std::unique_ptr<VString> text;
      std::unique_ptr<int32_t> number;
      // Any result other than kOk ends this file, and the next one starts with a fresh reader.
      while (reader.ReadToken(&kind, &text, &number, &progress) == kOk) {
        ++tokens;
        // A table's contents are read as soon as its token appears, before the next ReadToken.
        if (kind == kRtfFontTable) reader.ReadFontTable();
        if (kind == kRtfColourTable) reader.ReadColourTable();
      }
    }
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  // Starting with "true" lets every file add "; unrtf ..." alike and leaves a valid command when
  // there are no files. One bash runs them all, so its start is paid once.
  std::string command = "true";
  for (const fs::path& path : files) command += "; unrtf --text '" + path.string() + "' > /dev/null 2>&1";
  const double unrtf = SecondsOf("bash -c \"" + command + "\"");
  // Tokens per pass over all files; the fallback to 1 avoids dividing by zero when no pass ran.
  state.counters["tokens"] = static_cast<double>(tokens) / static_cast<double>(runs ? runs : 1);
  if (unrtf > 0 && runs > 0) state.counters["ratio_to_unrtf"] = ours / runs / unrtf;
}
BENCHMARK(BM_ReadLibreOfficesRtf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
