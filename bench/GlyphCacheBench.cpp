// Smooth text on a bitmap canvas: characters blended from the glyph cache against the same
// text drawn by the system each time, and font requests matched to the device's face list.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/ICanvas.h"
#include "common/VString.h"
#include "host/Host.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"

namespace {

// Compares two ways of drawing one line of text and times font lookup by name. A Scene holds what
// both need: a hidden window, a font manager and a canvas set up on it, a chosen font and the
// text. The two drawing benchmarks run the same DrawLine and differ only in the smooth flag they
// pass, so their difference is the cost of that path. Scene setup and teardown stay outside the
// timed loops.
struct Scene {
  Scene() {
    // mkdtemp replaces the X's in runtime with a unique suffix, and the variable is set before the
    // first window call so that the host code can find it.
    if (mkdtemp(runtime.data()) != nullptr) setenv("PENWICK_RUNTIME_DIR", runtime.c_str(), 1);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"GlyphCacheBench";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, u"GlyphCacheBench", u"", WS_POPUP, 0, 0, 480, 640, nullptr,
                             nullptr, nullptr, nullptr);
    fonts = new platformlib::DFontManagerWin32();
    fonts->Init(window, 96);
    canvas = new platformlib::DCanvasWin32();
    QRect bounds{0, 0, 480, 64};
    canvas->Init(1, &bounds, fonts, window);
    VString face;
    face.SetWideZ(u"Arial", kVStringUtf16LE);
    DFontSpec spec{&face, 1, 3, 11, 0, 0, 1.0f};
    uint8_t exact = 0;
    canvas->SetFontPoints(&spec, &exact);
    text.SetWideZ(u"The quick brown fox jumps over the lazy dog, 0123456789.", kVStringUtf16LE);
  }
  ~Scene() {
    // The canvas goes before the font manager it was given, and the window last, as both were
    // initialised with it.
    canvas->Release();
    fonts->Release();
    DestroyWindow(window);
    UnregisterClassW(u"GlyphCacheBench", nullptr);
    // With an error code remove_all reports failure without throwing, which matters inside a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
  }
  std::string runtime = "/tmp/qrn-bench-XXXXXX";
  HWND window = nullptr;
  platformlib::DFontManagerWin32* fonts = nullptr;
  platformlib::DCanvasWin32* canvas = nullptr;
  VString text;
};

void DrawLine(benchmark::State& state, uint8_t smooth) {
  Scene scene;
  scene.canvas->SetSmoothText(smooth);
  QPoint at{4, 8};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        scene.canvas->DrawTextRun(&scene.text, 0, scene.text.GetLength(), &at));
  }
  // Items are characters, so the rate reads as characters per second.
  state.SetItemsProcessed(state.iterations() * scene.text.GetLength());
}

void BM_SmoothTextFromTheGlyphCache(benchmark::State& state) { DrawLine(state, 1); }
void BM_TextDrawnByTheSystem(benchmark::State& state) { DrawLine(state, 0); }

// Only the lookup is timed; the request names another face than the one the Scene selected.
void BM_FindFontByName(benchmark::State& state) {
  Scene scene;
  VString face;
  face.SetWideZ(u"Trebuchet MS", kVStringUtf16LE);
  DFontSpec spec{&face, 1, 0, 200, 0, 0, 1.0f};
  uint32_t index = 0;
  uint8_t exact = 0;
  for (auto _ : state) benchmark::DoNotOptimize(scene.fonts->FindFont(&spec, &index, &exact));
}

BENCHMARK(BM_SmoothTextFromTheGlyphCache);
BENCHMARK(BM_TextDrawnByTheSystem);
BENCHMARK(BM_FindFontByName);

}  // namespace

BENCHMARK_MAIN();
