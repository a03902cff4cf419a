// The word-wrap step (content generation and wrapping to the default screen's 480 pixels) on
// text-rich corpus pages that were read once, and from opening the file on, beside poppler's
// pdftotext on the same page (a process of its own, reading and laying out text); and on synthetic pages of 1,000 to 12,000
// text items in lines, paragraphs and two columns, to show the cost per item staying flat.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/VString.h"
#include "host/Host.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/reader/tests/PDFContentTestSupport.h"
#include "pdf/viewer/DPDFInterpreter.h"
#include "pdf/viewer/DPageLayoutInfo.h"
#include "pdf/viewer/Reflow.h"
#include "pdf/viewer/tests/ScreenCanvas.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"

namespace {

using Screen = pdftest::ScreenCanvas;

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

pdf::PDFViewKey Key() {
  return pdf::PDFViewKey{1, pdf::kViewModeWordWrap, 100, 300, 340, 380, 360, 480, 480};
}

const char* kPages[] = {"tracemonkey_a11y.pdf", "pdfjs_wikipedia.pdf", "TAMReview.pdf",
                        "issue840.pdf", "bug886717.pdf"};

// A corpus page read once by the interpreter; each iteration generates and wraps it.
void BM_WrapCorpusPage(benchmark::State& state) {
  std::filesystem::path path = pdftest::CorpusPath() / kPages[state.range(0)];
  state.SetLabel(path.filename().string());
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("no corpus");
    return;
  }
  Screen& screen = TheScreen();
  pdftest::ContentFixture fixture(path);
  pdf::DPDFInterpreter engine;
  if (fixture.OpenResult() != 0 ||
      engine.Init(fixture.opened->document, screen.view, 144, &fixture.opened->registry) != 0) {
    state.SkipWithError("not opened");
    return;
  }
  pdf::PDFViewKey key = Key();
  pdf::DPageLayoutInfo* layout = nullptr;
  if (engine.LayoutPage(&key, &layout) != 0 || layout == nullptr) {
    state.SkipWithError("not read");
    return;
  }
  pdf::DPageWordWrap wrap;
  wrap.Init(screen.view, 144, nullptr);
  for (auto _ : state) {
    if (wrap.WrapPage(layout, &key) != 0) state.SkipWithError("not wrapped");
  }
  state.counters["items"] = layout->GetSourceItemCount();
  state.counters["laid_out"] = layout->GetLaidOutItemCount();
  state.counters["items_per_s"] = benchmark::Counter(
      double(layout->GetSourceItemCount()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WrapCorpusPage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Opening the file, reading the page and wrapping it, as the viewer does for a first page in
// word wrap.
void BM_OpenReadAndWrapCorpusPage(benchmark::State& state) {
  std::filesystem::path path = pdftest::CorpusPath() / kPages[state.range(0)];
  state.SetLabel(path.filename().string());
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("no corpus");
    return;
  }
  Screen& screen = TheScreen();
  for (auto _ : state) {
    pdftest::ContentFixture fixture(path);
    pdf::DPDFInterpreter engine;
    if (fixture.OpenResult() != 0 ||
        engine.Init(fixture.opened->document, screen.view, 144, &fixture.opened->registry) != 0) {
      state.SkipWithError("not opened");
      break;
    }
    pdf::DPageWordWrap wrap;
    wrap.Init(screen.view, 144, engine.ProgressBar());
    engine.SetWrapStep(&wrap);
    pdf::PDFViewKey key = Key();
    pdf::DPageLayoutInfo* layout = nullptr;
    if (engine.LayoutPage(&key, &layout) != 0) state.SkipWithError("not laid out");
    engine.SetWrapStep(nullptr);
  }
}
BENCHMARK(BM_OpenReadAndWrapCorpusPage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The same page through pdftotext, which reads the file and lays its text out.
void BM_PdftotextCorpusPage(benchmark::State& state) {
  std::filesystem::path path = pdftest::CorpusPath() / kPages[state.range(0)];
  state.SetLabel(path.filename().string());
  if (!std::filesystem::exists(path) || !pdftest::HaveProgram("pdftotext")) {
    state.SkipWithError("no corpus or no pdftotext");
    return;
  }
  std::string command = "pdftotext -f 1 -l 1 " + pdftest::Quote(path) + " /dev/null";
  for (auto _ : state) {
    if (pdftest::RunCommand(command).status != 0) state.SkipWithError("pdftotext failed");
  }
}
BENCHMARK(BM_PdftotextCorpusPage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A synthetic page of n items: two columns of paragraphs, a word an item, lines of six
// items, a blank line every ten lines.
class SyntheticPage {
 public:
  explicit SyntheticPage(uint32_t items) {
    font_.name = new VString();
    font_.name->SetWideZ(u"Helvetica", kVStringUtf16LE);
    layout_ = new pdf::DPageLayoutInfo();
    layout_->Init();
    layout_->SetExtent(0, 0, 1224, 1 << 30);
    const std::u16string words = u"word ";
    pdf::DPDFTextStyle style{400, 0, 0, 0, QColor{0, 0, 0, 0}, 0, 1.0f};
    uint32_t per_column = items / 2;
    for (uint32_t i = 0; i < items; ++i) {
      uint32_t in_column = i % per_column;
      int32_t x = (i < per_column ? 100 : 660) + int32_t(in_column % 6) * 80;
      uint32_t line = in_column / 6;
      int32_t y = 100 + int32_t(line) * 24 + int32_t(line / 10) * 24;
      layout_->AddSourceText(words.data(), static_cast<uint32_t>(words.size()), x, y, 78, 20,
                             &font_, &style);
    }
  }
  ~SyntheticPage() {
    layout_->Release();
    delete font_.name;
    font_.name = nullptr;
  }
  pdf::DPageLayoutInfo* layout() const { return layout_; }

 private:
  pdf::DPDFFont font_;
  pdf::DPageLayoutInfo* layout_ = nullptr;
};

void BM_WrapSyntheticPage(benchmark::State& state) {
  Screen& screen = TheScreen();
  // The layout info's text buffer holds 65,535 characters: 5 an item.
  auto items = static_cast<uint32_t>(state.range(0));
  SyntheticPage page(items);
  pdf::DPageWordWrap wrap;
  wrap.Init(screen.view, 144, nullptr);
  pdf::PDFViewKey key = Key();
  for (auto _ : state) {
    if (wrap.WrapPage(page.layout(), &key) != 0) state.SkipWithError("not wrapped");
  }
  state.counters["items"] = page.layout()->GetSourceItemCount();
  state.counters["s_per_item"] = benchmark::Counter(
      double(page.layout()->GetSourceItemCount()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WrapSyntheticPage)->Arg(1000)->Arg(3000)->Arg(6000)->Arg(12000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
