// Whether typing and caret moves in the package model pay for the size of the paragraph they
// are in: a package of one paragraph of 352 runs (about 96 KB of XML) and one of the same runs
// as 352 paragraphs of their own, each opened in the view tests' harness with the document
// view open on the default screen (480x640, 192 dpi); in the middle of the text, 50 caret moves
// one character on (each selection shown, as the program shows it) and 50 characters typed
// through the view: milliseconds per action in each package, and the ratio of the two.
// Measured on the build machine (Release, 108 KB of XML, load average about 8), before the
// paragraph map: a caret move 0.056 ms in the long paragraph and 0.022 ms in the short ones; a
// typed character 6.7 ms against 0.21 ms (31 times), each insertion reading the paragraph's XML
// again to place the character, settle its markers, find its runs' properties and lay the
// changed lines out.  With the map (the characters, their elements, the field marks and the
// runs' direct properties of a paragraph of 1000 characters or more, read once and taking each
// typed character in place): a caret move 0.023-0.030 ms in both; a typed character 0.25-0.27 ms
// against 0.22-0.23 ms (1.14 to 1.18 times).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "word/doc/tests/EditDriver.h"
#include "word/docx/tests/PartFixture.h"
#include "word/layout/DViewMessages.h"
#include "word/layout/DWordView.h"
#include "word/layout/tests/PackageView.h"
#include "word/layout/tests/RecordingScrollbars.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 352;
constexpr int kActions = 50;

// The package's main part: the runs in one paragraph, or each in its own.
std::string Body(bool one_paragraph) {
  std::string words;
  while (words.size() < 200) words += "quillwort penwick lantern ";
  std::string body;
  if (one_paragraph) body += "<w:p>";
  for (int i = 0; i < kRuns; ++i) {
    if (!one_paragraph) body += "<w:p>";
    body += "<w:r><w:rPr>";
    body += i % 2 == 0 ? "<w:b/>" : "<w:i/>";
    body += "<w:sz w:val=\"" + std::to_string(20 + i % 3 * 2) +
            "\"/><w:color w:val=\"1F3864\"/></w:rPr><w:t xml:space=\"preserve\">" + words + "</w:t></w:r>";
    if (!one_paragraph) body += "</w:p>";
  }
  if (one_paragraph) body += "</w:p>";
  return body;
}

std::string Package(const fs::path& folder, bool one_paragraph) {
  const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  std::map<std::string, std::string> parts;
  parts["[Content_Types].xml"] =
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
      "PartName=\"/word/document.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  parts["_rels/.rels"] =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
  parts["word/document.xml"] = "<?xml version=\"1.0\"?><w:document " + w + "><w:body>" + Body(one_paragraph) +
                               "</w:body></w:document>";
  return word::testsupport::ZipParts(folder, parts, one_paragraph ? "one.docx" : "many.docx");
}

struct Costs {
  int failed = 0;
  double move_ms = 0;
  double type_ms = 0;
};

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

QRESULT ShowSelection(word::viewtest::PackageView& view) {
  auto* show = new word::DShowSelectionMessage();
  show->value = 3;
  const QRESULT shown = view.context.listeners->Broadcast(word::kShowSelectionChannel, show);
  show->Release();
  return shown;
}

Costs Measure(const std::string& package) {
  Costs costs;
  word::viewtest::PackageView view(package);
  if (view.status != kOk) return {1};
  word::viewtest::RecordingScrollbars bars;
  word::DWordView wordview;
  if (wordview.Init(&view.context, &bars) != kOk) return {2};
  QRect rect{0, 20, view.screen.width(), view.screen.height() - 40};
  if (wordview.Open(&rect) != kOk) return {3};
  uint32_t start = 0, end = 0;
  if (view.model.GetStoryRange(0, &start, &end) != kOk) return {4};
  const uint32_t middle = (start + end) / 2;
  if (word::edittest::Select(&view.model, 0, {{middle, middle}}) != kOk || ShowSelection(view) != kOk) return {5};
  auto begun = std::chrono::steady_clock::now();
  for (int i = 1; i <= kActions; ++i) {
    const uint32_t at = middle + static_cast<uint32_t>(i);
    if (word::edittest::Select(&view.model, 0, {{at, at}}) != kOk || ShowSelection(view) != kOk) return {6};
  }
  costs.move_ms = Ms(begun) / kActions;
  begun = std::chrono::steady_clock::now();
  for (int i = 0; i < kActions; ++i) {
    if (word::edittest::Type(&view.model, i % 7 == 6 ? u" " : u"e") != kOk) return {7};
  }
  costs.type_ms = Ms(begun) / kActions;
  if (wordview.command_depth() != 0) return {8};
  return costs;
}

void BM_LongParagraph(benchmark::State& state) {
  word::testsupport::TempFolder folder("docx_long_paragraph");
  const std::string one = Package(folder.path(), true);
  const std::string many = Package(folder.path(), false);
  if (one.empty() || many.empty()) {
    state.SkipWithError("the packages could not be zipped (zip)");
    return;
  }
  Costs long_costs, short_costs;
  for (auto _ : state) {
    long_costs = Measure(one);
    short_costs = Measure(many);
  }
  if (long_costs.failed != 0 || short_costs.failed != 0) {
    const std::string step = "a step failed: " + std::to_string(long_costs.failed) + " in the long paragraph, " +
                             std::to_string(short_costs.failed) + " in the short ones";
    state.SkipWithError(step.c_str());
    return;
  }
  state.counters["xml_kib"] = static_cast<double>(Body(true).size()) / 1024;
  state.counters["long_move_ms"] = long_costs.move_ms;
  state.counters["short_move_ms"] = short_costs.move_ms;
  state.counters["long_type_ms"] = long_costs.type_ms;
  state.counters["short_type_ms"] = short_costs.type_ms;
  if (!bench_main::Ratio(state, "move_long_over_short", long_costs.move_ms, short_costs.move_ms)) return;
  bench_main::Ratio(state, "type_long_over_short", long_costs.type_ms, short_costs.type_ms);
}
BENCHMARK(BM_LongParagraph)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
