// Picture drawing: a 2000 x 2000 bitmap (BMP file through the imaging path, the same bits as a
// device-independent bitmap through the picture rows) and a large EMF drawn into a bitmap
// canvas, beside ImageMagick converting the same BMP file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/GraphicRecord.h"
#include "bench/PatternBitmap.h"
#include "common/ICanvas.h"
#include "platformlib/tests/MemoryStream.h"
#include "platformlib/tests/MetafileBuilder.h"
#include "platformlib/tests/PictureCanvas.h"

namespace {

constexpr int32_t kSide = 2000;

std::string Bmp() {
  static const std::string bmp = [] {
    std::string s;
    uint32_t row = kSide * 3;
    uint32_t bits = row * kSide;
    s += "BM";
    metafile_test::Put32(&s, 54 + bits);
    metafile_test::Put32(&s, 0);
    metafile_test::Put32(&s, 54);
    metafile_test::Put32(&s, 40);
    metafile_test::Put32(&s, kSide);
    metafile_test::Put32(&s, kSide);
    metafile_test::Put16(&s, 1);
    metafile_test::Put16(&s, 24);
    for (int i = 0; i < 6; ++i) metafile_test::Put32(&s, 0);
    s += PatternBitmapBits(kSide);
    return s;
  }();
  return bmp;
}

// 20000 shapes: rectangles, ellipses, polygons and text under changing brushes and pens.
std::string LargeEmf() {
  static const std::string emf = [] {
    metafile_test::EmfBuilder b(100000, 100000, 2000, 2000, 1000, 1000);
    b.Record(82, {3, 40, 0, 0, 0, 400, 0, 0, 0x41, 0x72, 0x69, 0x61, 0x6C, 0, 0, 0, 0, 0});
    for (uint32_t i = 0; i < 5000; ++i) {
      uint32_t x = (i * 37) % 1900, y = (i * 53) % 1900;
      b.Record(39, {1, 0, (i * 2654435761u) & 0xFFFFFF, 0});
      b.Record(38, {2, 0, 1 + i % 3, 0, 0});
      b.Record(43, {x, y, x + 80, y + 60});
      b.Record(42, {y, x, y + 50, x + 70});
      b.Record(86, {0, 0, 0, 0, 3, x | (y << 16), (x + 60) | ((y + 5) << 16),
                    (x + 30) | ((y + 70) << 16)});
    }
    return b.Finish();
  }();
  return emf;
}

void Draw(benchmark::State& state, int32_t kind, const std::string& bytes) {
  picture_test::PictureCanvas canvas(kSide, kSide);
  for (auto _ : state) {
    MemoryStream* stream = new MemoryStream(bytes);
    QRect destination{0, 0, kSide, kSide};
    GraphicRecord record{};
    record.kind = kind;
    record.stream = stream;
    record.destination = &destination;
    QRESULT result = canvas.get()->DrawGraphic(&record);
    stream->Release();
    if (result != kOk) state.SkipWithError("drawing failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}

void BM_BmpFileThroughTheImagingPath(benchmark::State& state) {
  Draw(state, kGraphicKindBmpFile, Bmp());
}
BENCHMARK(BM_BmpFileThroughTheImagingPath)->Unit(benchmark::kMillisecond);

void BM_DibThroughThePictureRows(benchmark::State& state) {
  Draw(state, kGraphicKindDib, Bmp().substr(14));
}
BENCHMARK(BM_DibThroughThePictureRows)->Unit(benchmark::kMillisecond);

void BM_LargeEmf(benchmark::State& state) { Draw(state, kGraphicKindEmf, LargeEmf()); }
BENCHMARK(BM_LargeEmf)->Unit(benchmark::kMillisecond);

// ImageMagick decoding the same file and writing it out uncompressed; its build here has no
// EMF reader, so only the bitmap is compared.
void BM_ImageMagickConvertsTheBmp(benchmark::State& state) {
  std::string path = "/tmp/picture_bench_" + std::to_string(getpid()) + ".bmp";
  {
    std::ofstream out(path, std::ios::binary);
    out << Bmp();
  }
  std::string command = "convert " + path + " ppm:/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ImageMagick's convert is not available");
      break;
    }
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_ImageMagickConvertsTheBmp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
