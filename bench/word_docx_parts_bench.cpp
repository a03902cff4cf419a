// The package model's part readers over the whole corpus: every XML part of every .docx and
// .docm read through its part object (font tables, relationships, styles with every style
// resolved, other parts tokenized through the byte cache), against python-docx loading the
// same packages and walking every style's based-on chain, in one run; the ratio is python-docx's
// time over ours.
#include <benchmark/benchmark.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/DXmlTokenizer.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlRelationshipPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/model/DStream.h"
#include "word/model/SessionFiles.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Lends the general part object a Flush that hands over to FlushCache, so that ReadPackage can
// tokenize a part for which it has no dedicated reader.
class PlainPart : public word::DXmlDataObject {
 public:
  QRESULT Flush() override { return FlushCache(); }
};

// Walks the corpus at any depth and returns an empty list when the folder does not exist, which
// BM_CorpusParts turns into a skipped benchmark. The extension test is case-sensitive.
std::vector<fs::path> Packages() {
  std::vector<fs::path> packages;
  fs::path corpus = fs::path(QRN_SOURCE_DIR) / "../shared/corpus";
  if (!fs::exists(corpus)) return packages;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    std::string extension = entry.path().extension().string();
    if (extension == ".docx" || extension == ".docm") packages.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting gives both readers the same sequence on
  // every run.
  std::sort(packages.begin(), packages.end());
  return packages;
}

// The length test comes first because text.size() - n is unsigned and would wrap for a short text.
// For "word/styles.xml" (15 characters) and "/styles.xml" (11) the comparison starts at position
// 4.
bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The XML parts of a package, by name, as minizip inflates them.
std::vector<std::pair<std::string, std::string>> XmlParts(const fs::path& package) {
  std::vector<std::pair<std::string, std::string>> parts;
  unzFile zip = unzOpen(package.c_str());
  if (zip == nullptr) return parts;
  // Every continue below still advances to the next entry, since the step sits in the loop header;
  // any code other than UNZ_OK, the end of the list included, ends the walk.
  for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info info;
    if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    std::string part = name;
    if (!EndsWith(part, ".xml") && !EndsWith(part, ".rels")) continue;
    // The limit of 67108864 bytes bounds the allocation made from the size the archive declares,
    // and keeps that size within the int compared after the read.
    if (info.uncompressed_size > 64u * 1024 * 1024 || unzOpenCurrentFile(zip) != UNZ_OK) continue;
    std::string bytes(info.uncompressed_size, '\0');
    int read = bytes.empty() ? 0 : unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    unzCloseCurrentFile(zip);
    // A short read or a negative error code drops the part. An empty entry counts as 0 read of 0
    // and is kept.
    if (read == static_cast<int>(bytes.size())) parts.emplace_back(part, std::move(bytes));
  }
  unzClose(zip);
  return parts;
}

struct Counts {
  uint32_t parts = 0;
  uint32_t styles = 0;
  uint64_t bytes = 0;
};

// The session copy of a part, as the model keeps one, and the context a part opens from.
struct PartCopy {
  // The context holds a plain pointer to the stream, so a PartCopy has to outlive the part opened
  // from it; ReadPackage declares the copy first, and the part is therefore destroyed first.
  PartCopy(word::testsupport::TestBinding* binding, const std::string& bytes) {
    static uint32_t serial = 0;
    // File names cycle through 64 values: the 63rd copy is Part63.qrn, the 64th Part0.qrn, the
    // 65th Part1.qrn again. The two copies alive together at the end of ReadPackage take
    // consecutive serials, so their names differ.
    std::string name = "Part" + std::to_string(++serial % 64) + ".qrn";
    stream = new word::DStream();
    word::OpenSessionTempFile(binding, stream->GetFile(), name.c_str(), "1", 1);
    if (!bytes.empty()) stream->GetFile()->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), nullptr);
    context.registry = binding->GetListenerRegistry();
    context.platform = binding;
    context.table_stream = stream;
    context.session_prefix = "1";
  }
  ~PartCopy() { stream->Release(); }
  word::DStream* stream;
  word::DDataObjectContext context;
};

// Inflating the archive and writing the session copies happen in here, so both count towards our
// time. Relationships and general parts are read as they come; the font table and styles are only
// noted, because loading styles takes the opened font part. The noted pointers refer into the
// parts vector, which must not change until both are copied.
void ReadPackage(word::testsupport::TestBinding* binding, const fs::path& package, Counts* counts) {
  auto parts = XmlParts(package);
  const std::string* fonts_bytes = nullptr;
  const std::string* styles_bytes = nullptr;
  for (const auto& [name, bytes] : parts) {
    counts->bytes += bytes.size();
    ++counts->parts;
    if (EndsWith(name, "fontTable.xml")) {
      fonts_bytes = &bytes;
    } else if (EndsWith(name, "/styles.xml")) {
      styles_bytes = &bytes;
    } else if (EndsWith(name, ".rels")) {
      PartCopy copy(binding, bytes);
      word::DXmlRelationshipPart part;
      part.Open(&copy.context, "word/", 4);
    } else {
      PartCopy copy(binding, bytes);
      PlainPart part;
      part.Open(&copy.context, 0);
      // A part that will not start reading has already been added to the part and byte counts.
      if (part.StartReading(0) != kOk) continue;
      DXmlToken token;
      // Tokens are thrown away; the loop stops at the first result other than kOk, be it the end
      // or an error.
      while (part.GetTokenizer()->NextToken(&token) == kOk) {
      }
    }
  }
  // A package without a font table gets a stream with nothing written to it, and the same goes for
  // styles below, so both objects are always set up.
  PartCopy fonts_copy(binding, fonts_bytes != nullptr ? *fonts_bytes : std::string());
  word::DXmlFontsPart fonts;
  fonts.Open(&fonts_copy.context, nullptr, nullptr);
  PartCopy styles_copy(binding, styles_bytes != nullptr ? *styles_bytes : std::string());
  word::DXmlStylesPart styles;
  styles.Load(&styles_copy.context, &fonts);
  for (uint32_t i = 0; i < styles.GetStyleCount(); ++i) {
    // Both records start from the defaults again for each style, so nothing filled in for one
    // style carries over into the next.
    word::PapRecord pap = styles.GetDefaultParagraph();
    word::ChpRecord chp = styles.GetDefaultCharacter();
    styles.GetStyleProperties(i, &pap, &chp);
    benchmark::DoNotOptimize(pap);
    ++counts->styles;
  }
}

// python-docx over the same packages; its own measure of the time, in seconds (0 when it
// cannot run).
double PythonDocxSeconds(const std::vector<fs::path>& packages) {
  // The clock starts after the imports, so interpreter start-up is not charged to python-docx. A
  // package it cannot open is passed over, and the seen set ends a based-on chain that loops back
  // on itself.
  std::string script =
      "import sys, time, docx\n"
      "t = time.perf_counter()\n"
      "for path in sys.argv[1:]:\n"
      "    try:\n"
      "        d = docx.Document(path)\n"
      "    except Exception:\n"
      "        continue\n"
      "    try:\n"
      "        styles = list(d.styles)\n"
      "    except Exception:\n"
      "        styles = []\n"
      "    for s in styles:\n"
      "        seen = set()\n"
      "        while s is not None and s.style_id not in seen:\n"
      "            seen.add(s.style_id)\n"
      "            e = s.element\n"
      "            for p in (e.pPr, e.rPr):\n"
      "                if p is not None:\n"
      "                    [dict(c.attrib) for c in p.iter()]\n"
      "            try:\n"
      "                s = s.base_style\n"
      "            except Exception:\n"
      "                break\n"
      "print(time.perf_counter() - t)\n";
  fs::path file = fs::temp_directory_path() / ("docx_parts_bench_" + std::to_string(getpid()) + ".py");
  FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr) return 0;
  std::fputs(script.c_str(), out);
  std::fclose(out);
  std::string command = "/usr/bin/python3 '" + file.string() + "'";
  for (const auto& package : packages) command += " '" + package.string() + "'";
  // Error output joins the pipe so that the loop below can tell complaints from the time.
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  double seconds = 0;
  if (pipe != nullptr) {
    // The time is the last line; anything before it is python-docx's complaint.
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      // A line that does not start with a number is passed on to stderr and leaves seconds alone;
      // a later number replaces an earlier one.
      if (std::sscanf(line, "%lf", &seconds) != 1) std::fputs(line, stderr);
    }
    pclose(pipe);
  }
  fs::remove(file);
  return seconds;
}

void BM_CorpusParts(benchmark::State& state) {
  std::vector<fs::path> packages = Packages();
  if (packages.empty()) {
    state.SkipWithError("the corpus is absent");
    return;
  }
  word::testsupport::TempFolder folder("parts_bench");
  word::testsupport::TestBinding binding(folder.path());
  double ours = 0;
  Counts counts;
  for (auto _ : state) {
    // Starting from zero makes the reported counts those of a single pass.
    counts = Counts();
    auto start = Clock::now();
    for (const auto& package : packages) ReadPackage(&binding, package, &counts);
    ours = std::chrono::duration<double>(Clock::now() - start).count();
    // With UseManualTime the benchmark reports only what is set here, which leaves out finding the
    // packages and the python-docx run.
    state.SetIterationTime(ours);
  }
  double python = PythonDocxSeconds(packages);
  state.counters["packages"] = static_cast<double>(packages.size());
  state.counters["parts"] = counts.parts;
  state.counters["styles_resolved"] = counts.styles;
  state.counters["MB"] = static_cast<double>(counts.bytes) / 1e6;
  state.counters["ours_s"] = ours;
  state.counters["python_docx_s"] = python;
  // Left out when either time is 0, so a failed python-docx run shows no ratio; 12 s against our 3
  // s would give 4.
  if (python > 0 && ours > 0) state.counters["python_docx_over_ours"] = python / ours;
}

BENCHMARK(BM_CorpusParts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
