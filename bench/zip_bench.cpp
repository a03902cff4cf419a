// Renaming and deleting one entry near the start of a 50 MB archive: in place through the zip
// layer, against Info-ZIP rewriting the whole archive (zipnote -w renames, zip -d deletes).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/VFile.h"
#include "common/ZipArchive.h"
#include "common/ZipFileAccess.h"
#include "host/files/PathMapping.h"

namespace {

// Times the edit of one entry in a large zip by two methods. Source() builds the sample archive
// once in this process's temporary folder and Fresh() hands out copies of it, so the edits leave
// the sample alone. The rename benchmarks take one copy per run and move the entry back and forth
// between two names, while the delete benchmarks need a new copy for each pass. main() removes the
// folder once the benchmarks have run.
std::string Dir() {
  static std::string dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("qrn-zip-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return dir;
}

// 50 entries of 1 MB of incompressible bytes behind a small first entry.
const std::string& Source() {
  // The initializer runs on the first call only, and the fixed seed makes the random entries
  // repeatable.
  static std::string path = [] {
    std::string p = Dir() + "/source.zip";
    // The shell gets the script in double quotes, so the Python strings keep to single quotes. The
    // newlines are real ones and separate the statements.
    std::string command =
        "/usr/bin/python3 -c \"import zipfile, random\nr = random.Random(1)\n"
        "z = zipfile.ZipFile('" + p + "', 'w', zipfile.ZIP_DEFLATED)\n"
        "z.writestr('word/document.xml', 'x' * 4000)\n"
        "for i in range(50): z.writestr('media/image%02d.bin' % i, r.randbytes(1 << 20))\n"
        "z.close()\"";
    if (std::system(command.c_str()) != 0) std::abort();
    return p;
  }();
  return path;
}

// Overwriting an earlier copy brings the entry back under its short name, whatever the last run
// did to it.
std::string Fresh(const char* name) {
  std::string path = Dir() + "/" + name;
  std::filesystem::copy_file(Source(), path, std::filesystem::copy_options::overwrite_existing);
  return path;
}

// One edit through the VFile table: open for adding, rename or delete, close.
int EditInPlace(const std::string& path, bool rename, bool forward) {
  std::u16string device;
  VFile file;
  if (!host::ToDevicePath(path, &device) || file.SetPath(device.c_str()) != kOk) return -1;
  // The context points at the local file, so the handle has to be closed before this function
  // returns.
  qrnzip::ZipVFileContext context = {&file, 0};
  qrnzip::ZipFileFuncs funcs;
  qrnzip::FillZipVFileFuncs(&funcs, &context);
  qrnzip::ZipHandle* zip = qrnzip::zipOpen2("vfile:", APPEND_STATUS_ADDINZIP, nullptr, &funcs);
  if (zip == nullptr) return -1;
  const char* short_name = "word/document.xml";
  const char* long_name = "word/document-renamed.xml";
  // The forward flag counts only for a rename: true goes from the short name to the long one,
  // false goes back.
  int result = !rename   ? qrnzip::zipDeleteEntry(zip, short_name)
               : forward ? qrnzip::zipRenameEntry(zip, short_name, long_name)
                         : qrnzip::zipRenameEntry(zip, long_name, short_name);
  // The handle is closed after a failed edit too. The edit's error wins, and a close error is
  // returned only when the edit gave 0.
  int closed = qrnzip::zipClose(zip, nullptr);
  return result != 0 ? result : closed;
}

void BM_RenameInPlace(benchmark::State& state) {
  const std::string path = Fresh("inplace.zip");
  bool forward = true;
  for (auto _ : state) {
    if (EditInPlace(path, true, forward) != 0) state.SkipWithError("rename failed");
    // The entry now has the other name, so the next pass must rename in the opposite direction to
    // find it.
    forward = !forward;
  }
}
BENCHMARK(BM_RenameInPlace)->Unit(benchmark::kMillisecond);

void BM_RenameByZipnoteRewrite(benchmark::State& state) {
  std::string path = Fresh("zipnote.zip");
  bool forward = true;
  for (auto _ : state) {
    // zipnote -w takes "@ old" followed by "@=new" to rename, and rewrites the archive.
    const char* script = forward ? "@ word/document.xml\\n@=word/document-renamed.xml\\n"
                                 : "@ word/document-renamed.xml\\n@=word/document.xml\\n";
    // The script holds a backslash and an n, not a newline; the shell's printf turns each pair
    // into the line break that zipnote reads.
    std::string command = "printf '";
    command += script;
    command += "' | zipnote -w '";
    command += path;
    command += "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("zipnote failed");
    forward = !forward;
  }
}
BENCHMARK(BM_RenameByZipnoteRewrite)->Unit(benchmark::kMillisecond);

// A deleted entry cannot be deleted again, so each pass starts from a new copy, made while the
// timer is paused.
void BM_DeleteInPlace(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = Fresh("delete.zip");
    state.ResumeTiming();
    if (EditInPlace(path, false, true) != 0) state.SkipWithError("delete failed");
  }
}
BENCHMARK(BM_DeleteInPlace)->Unit(benchmark::kMillisecond);

void BM_DeleteByZipRewrite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = Fresh("zipdelete.zip");
    state.ResumeTiming();
    std::string command = "zip -q -d '" + path + "' word/document.xml";
    if (std::system(command.c_str()) != 0) state.SkipWithError("zip -d failed");
  }
}
BENCHMARK(BM_DeleteByZipRewrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int status = bench_main::RunBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Dir());
  return status;
}
