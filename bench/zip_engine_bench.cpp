// The zip program's engine beside Info-ZIP: extracting a 100 MB archive of 3000 files
// (the engine's whole-archive extraction against unzip) and packing the same tree (the
// engine's writer against zip -1).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/ZipBenchText.h"
#include "host/files/Files.h"
#include "zip/DZipArchive.h"
#include "zip/DZipWriter.h"
#include "zip/ZipExtract.h"

namespace {

// Compares an in-process zip engine with the zip and unzip commands on one generated tree of text
// files. The first benchmark to call Work() builds the tree and its archive before its timed loop
// starts, and the later ones share them. Extraction goes to a folder emptied for each pass, and
// packing writes archives beside the tree. The workspace deletes everything when the process
// exits.
constexpr int kFiles = 3000;
constexpr size_t kTotalBytes = 100u << 20;

struct Workspace {
  std::string root;
  std::string tree;     // root/tree/data/...
  std::string archive;  // root/tree.zip, made by zip
  Workspace() {
    // An unset or empty TMPDIR falls back to /tmp.
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qrn-zipbench-XXXXXX";
    // mkdtemp replaces the six X characters inside pattern itself, so on success pattern already
    // holds the new folder's name.
    root = mkdtemp(pattern.data()) != nullptr ? pattern : "/tmp/qrn-zipbench";
    tree = root + "/tree";
    for (int i = 0; i < kFiles; ++i) {
      // File 100 goes to data/d20/s2, as 100 % 40 is 20 and 100 % 7 is 2. Since 40 and 7 share no
      // factor, the files spread over 280 folders.
      std::string folder = tree + "/data/d" + std::to_string(i % 40) + "/s" + std::to_string(i % 7);
      std::filesystem::create_directories(folder);
      // The division rounds down to 34,952 bytes a file, so the tree holds 104,856,000 bytes,
      // 1,600 less than kTotalBytes.
      std::ofstream(folder + "/f" + std::to_string(i) + ".txt", std::ios::binary)
          << ZipBenchText(kTotalBytes / kFiles, static_cast<uint32_t>(i));
    }
    archive = root + "/tree.zip";
    // Changing into the tree first makes the stored names start at data/ and not at the temporary
    // root.
    std::system(("cd '" + tree + "' && zip -q -r '" + archive + "' data").c_str());
  }
  ~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  // Removes what the last pass left under this name, so that unzip finds no existing files to ask
  // about.
  std::string Fresh(const std::string& name) {
    std::string path = root + "/" + name;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::create_directories(path);
    return path;
  }
};

Workspace& Work() {
  static Workspace work;
  return work;
}

void BM_EngineExtractAll(benchmark::State& state) {
  Workspace& w = Work();
  for (auto _ : state) {
    state.PauseTiming();
    std::string out = w.Fresh("engine-out");
    state.ResumeTiming();
    // The archive object lives inside the pass, so opening and destroying it are timed along with
    // the extraction.
    zip::DZipArchive archive;
    if (archive.Open(host::DevicePath(w.archive).c_str()) != 0 ||
        zip::ExtractAll(&archive, host::DevicePath(out).c_str(), nullptr) != 0) {
      state.SkipWithError("extraction failed");
      break;
    }
  }
  // The rate counts the nominal unpacked size for each pass, which puts packing and extracting on
  // the same scale.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

void BM_UnzipExtractAll(benchmark::State& state) {
  Workspace& w = Work();
  for (auto _ : state) {
    state.PauseTiming();
    std::string out = w.Fresh("unzip-out");
    state.ResumeTiming();
    if (std::system(("unzip -q '" + w.archive + "' -d '" + out + "'").c_str()) != 0) {
      state.SkipWithError("unzip failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

void BM_EnginePack(benchmark::State& state) {
  Workspace& w = Work();
  std::u16string list = host::DevicePath(w.tree + "/data/");
  // The list is passed without a length, so its end is marked in the data: one NUL closes the path
  // and another follows it.
  list += u'\0';
  list += u'\0';
  std::u16string target = host::DevicePath(w.root + "/engine.zip");
  for (auto _ : state) {
    zip::DZipArchive engine;
    zip::DZipWriter writer(&engine);
    if (writer.CreateArchive(target.c_str(), list.c_str()) != 0) {
      state.SkipWithError("packing failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

void BM_ZipPack(benchmark::State& state) {
  Workspace& w = Work();
  std::string target = w.root + "/infozip.zip";
  for (auto _ : state) {
    // Given an existing archive, zip would update it, so the old one goes first to make each pass
    // pack from nothing.
    std::remove(target.c_str());
    if (std::system(("cd '" + w.tree + "' && zip -q -1 -r '" + target + "' data").c_str()) != 0) {
      state.SkipWithError("zip failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

}  // namespace

// Wall time is needed because the commands work in child processes, whose processor time the
// benchmark's own CPU clock leaves out.
BENCHMARK(BM_EngineExtractAll)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UnzipExtractAll)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EnginePack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZipPack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
