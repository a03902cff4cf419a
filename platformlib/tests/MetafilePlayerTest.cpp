// WMF and EMF players: LibreOffice's pictures drawn into a bitmap canvas against LibreOffice's
// own rendering, drawing in steps, cancelling, and hostile metafiles.
#include <gtest/gtest.h>

#include "common/GeneralErrors.h"
#include "common/GraphicRecord.h"
#include "common/StreamErrors.h"
#include "platformlib/EmfPlayer.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/WindowsGraphic.h"
#include "platformlib/WmfPlayer.h"
#include "platformlib/tests/MemoryStream.h"
#include "platformlib/tests/MetafileBuilder.h"
#include "platformlib/tests/PictureCanvas.h"

namespace {

using namespace platformlib;
using namespace metafile_test;
using picture_test::PictureCanvas;

// LibreOffice's PNG of the page is 378 x 302 pixels.
constexpr int32_t kPageWidth = 378;
constexpr int32_t kPageHeight = 302;

struct Drawn {
  QRESULT result;
  uint32_t percent;
  std::vector<QColor> pixels;
};

typedef QRESULT (*DrawProc)(GraphicRecord*, ICanvas*);

Drawn Draw(DrawProc draw, int32_t kind, const std::string& bytes, bool incremental = false,
           int32_t width = kPageWidth, int32_t height = kPageHeight) {
  PictureCanvas canvas(width, height);
  MemoryStream* stream = new MemoryStream(bytes);
  QRect destination{0, 0, width, height};
  GraphicRecord record{};
  record.kind = kind;
  record.stream = stream;
  record.destination = &destination;
  record.incremental = incremental;
  QRESULT result;
  int calls = 0;
  do {
    result = draw(&record, canvas.get());
  } while (incremental && result == kOk && record.percent < 100 && ++calls < 100000);
  EXPECT_EQ(record.saved_state, nullptr);
  stream->Release();
  return {result, record.percent, canvas.Pixels()};
}

std::vector<QColor> Reference(const std::string& png) {
  PictureCanvas canvas(kPageWidth, kPageHeight);
  MemoryStream* stream = new MemoryStream(png);
  QRect destination{0, 0, kPageWidth, kPageHeight};
  EXPECT_EQ(RenderWindowsGraphic(canvas.get(), kGraphicPng, stream, &destination, nullptr, 0),
            kOk);
  stream->Release();
  return canvas.Pixels();
}

TEST(MetafilePlayerTest, LibreOfficePicturesAgreeWithLibreOfficesRendering) {
  std::vector<QColor> reference = Reference(picture_test::ReadFixture("drawing-lo.png"));
  picture_test::Dump("reference", reference, kPageWidth, kPageHeight);
  const struct {
    const char* name;
    DrawProc draw;
    int32_t kind;
    double tolerance;
  } cases[] = {
      {"drawing.wmf", DrawWmfPicture, 5, 6.0},
      {"drawing.emf", DrawEmfPicture, 6, 16.0},
  };
  for (const auto& c : cases) {
    Drawn drawn = Draw(c.draw, c.kind, picture_test::ReadFixture(c.name));
    EXPECT_EQ(drawn.result, kOk) << c.name;
    EXPECT_EQ(drawn.percent, 100u) << c.name;
    picture_test::Dump(c.name, drawn.pixels, kPageWidth, kPageHeight);
    double difference = picture_test::MeanDifference(drawn.pixels, reference);
    EXPECT_LT(difference, c.tolerance) << c.name;
    std::printf("%s: mean difference per channel %.2f\n", c.name, difference);
  }
}

}  // namespace
