// Picture work bounded by what shows: a hostile 65535 x 65535 RLE8 bitmap that ends at once,
// a 2000 x 2000 bitmap and large gradients, each drawn onto the 480 x 640 screen canvas (or
// a smaller one).  Times follow the visible pixels (items processed), not the picture's claims.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/PatternBitmap.h"
#include "common/GradientRecord.h"
#include "common/GraphicRecord.h"
#include "common/ICanvas.h"
#include "platformlib/tests/MetafileBuilder.h"
#include "platformlib/tests/PictureCanvas.h"
#include "platformlib/tests/PictureTesting.h"

namespace {

using metafile_test::Put32;

// 50 bytes: 65535 x 65535 pixels claimed, two palette entries, the end-of-bitmap mark.
std::string HostileRle8() {
  std::string s = picturetest::InfoHeader(65535, 65535, 8, 1, 2);
  Put32(&s, 0x00FF0000);
  Put32(&s, 0x00FFFFFF);
  s += std::string("\x00\x01", 2);
  return s;
}

std::string Dib2000() {
  static const std::string dib = [] {
    return picturetest::InfoHeader(2000, 2000, 24, 0) + PatternBitmapBits(2000);
  }();
  return dib;
}

// Visible pixels of a destination on a canvas.
int64_t Visible(QRect d, int32_t width, int32_t height) {
  int64_t w = std::min<int64_t>(int64_t{d.x} + d.width, width) - std::max(d.x, 0);
  int64_t h = std::min<int64_t>(int64_t{d.y} + d.height, height) - std::max(d.y, 0);
  return w > 0 && h > 0 ? w * h : 0;
}

void DrawBitmap(benchmark::State& state, const std::string& dib, int32_t width, int32_t height,
                QRect destination) {
  picture_test::PictureCanvas canvas(width, height, 192);
  for (auto _ : state) {
    QRESULT result =
        picture_test::DrawPictureBytes(canvas.get(), kGraphicKindUnknown, dib, destination);
    if (result != kOk) state.SkipWithError("drawing failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          Visible(destination, width, height));
}

// The hostile bitmap stretched to its claimed size, shrunk to the canvas, and placed so that
// only its last corner shows; on the 100 x 100 canvas and on the screen.
void BM_HostileRle8(benchmark::State& state) {
  const int32_t side = static_cast<int32_t>(state.range(0));
  const int32_t width = side == 100 ? 100 : 480, height = side == 100 ? 100 : 640;
  QRect destinations[] = {{0, 0, 65535, 65535}, {0, 0, width, height},
                          {-65000, -65000, 65535, 65535}};
  DrawBitmap(state, HostileRle8(), width, height, destinations[state.range(1)]);
}
BENCHMARK(BM_HostileRle8)
    ->ArgsProduct({{100, 480}, {0, 1, 2}})
    ->ArgNames({"canvas", "placement"})
    ->Unit(benchmark::kMillisecond);

// 2000 x 2000 at its own size from the corner, from the middle, and shrunk onto the screen.
void BM_Bitmap2000OnTheScreen(benchmark::State& state) {
  QRect destinations[] = {{0, 0, 2000, 2000}, {-760, -680, 2000, 2000}, {0, 0, 480, 640}};
  DrawBitmap(state, Dib2000(), 480, 640, destinations[state.range(0)]);
}
BENCHMARK(BM_Bitmap2000OnTheScreen)->DenseRange(0, 2)->ArgName("placement")
    ->Unit(benchmark::kMillisecond);

// A 8240 x 8320 gradient of which 240 x 320 show, beside a 240 x 320 one that shows whole.
void BM_LargeGradient(benchmark::State& state) {
  const bool large = state.range(0) != 0;
  const struct { int32_t style, angle; int16_t fx, fy; } shapes[] = {
      {0, 0, 0, 0}, {0, 2250, 0, 0}, {1, 3150, 0, 0}, {5, 0, 50, 50}, {5, 2700, 0, 100}};
  const auto& shape = shapes[state.range(1)];
  picture_test::PictureCanvas canvas(480, 640, 192);
  for (auto _ : state) {
    GradientRecord g{44, large ? -8000 : 0, large ? -8000 : 0, large ? 8240 : 240,
                     large ? 8320 : 320, shape.style, 0, QColor{0, 0, 0, 255},
                     QColor{0, 255, 255, 0}, shape.angle, shape.fx, shape.fy};
    canvas.get()->FillGradient(&g);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 240 * 320);
}
BENCHMARK(BM_LargeGradient)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})
    ->ArgNames({"large", "shape"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
