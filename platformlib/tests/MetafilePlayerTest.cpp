// WMF and EMF players: LibreOffice's pictures drawn into a bitmap canvas against LibreOffice's
// own rendering, drawing in steps, cancelling, and hostile metafiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "common/GeneralErrors.h"
#include "common/GraphicRecord.h"
#include "common/StreamErrors.h"
#include "platformlib/EmfPlayer.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/PictPlayer.h"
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

namespace {

// Every player drawn in steps gives the pixels of the drawing at once; a cancel part-way ends
// it with 100 percent and no state left (AddressSanitizer checks that it was freed).
TEST(MetafilePlayerTest, DrawingInStepsGivesTheSamePixelsAndCancelFreesTheState) {
  const struct {
    const char* name;
    DrawProc draw;
    std::string bytes;
  } cases[] = {
      {"wmf", DrawWmfPicture, picture_test::ReadFixture("drawing.wmf")},
      {"emf", DrawEmfPicture, picture_test::ReadFixture("drawing.emf")},
      {"pict", platformlib::DrawPictPicture, picture_test::ReadFixture("vector2.pict").substr(512)},
  };
  for (const auto& c : cases) {
    Drawn once = Draw(c.draw, 0, c.bytes, false);
    Drawn steps = Draw(c.draw, 0, c.bytes, true);
    EXPECT_EQ(steps.result, kOk) << c.name;
    EXPECT_EQ(steps.percent, 100u) << c.name;
    EXPECT_TRUE(once.pixels.size() == steps.pixels.size() &&
                std::equal(once.pixels.begin(), once.pixels.end(), steps.pixels.begin(),
                           [](const QColor& a, const QColor& b) {
                             return a.red == b.red && a.green == b.green && a.blue == b.blue;
                           }))
        << c.name;

    PictureCanvas canvas(kPageWidth, kPageHeight);
    MemoryStream* stream = new MemoryStream(c.bytes);
    QRect destination{0, 0, kPageWidth, kPageHeight};
    GraphicRecord record{};
    record.stream = stream;
    record.destination = &destination;
    record.incremental = 1;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(c.draw(&record, canvas.get()), kOk) << c.name;
    EXPECT_EQ(record.in_progress, 1) << c.name;
    EXPECT_NE(record.saved_state, nullptr) << c.name;
    EXPECT_LT(record.percent, 100u) << c.name;
    record.cancel = 1;
    EXPECT_EQ(c.draw(&record, canvas.get()), kOk) << c.name;
    EXPECT_EQ(record.percent, 100u) << c.name;
    EXPECT_EQ(record.saved_state, nullptr) << c.name;
    stream->Release();
  }
}

TEST(MetafilePlayerTest, AMetafileWithoutDrawingRecordsLeavesTheCanvasAlone) {
  WmfBuilder w;
  w.Record(0x0201, {0x00FF, 0});  // background colour only
  EmfBuilder e;
  e.Record(25, {0x000000FF});
  for (const auto& [draw, bytes] : {std::pair<DrawProc, std::string>{DrawWmfPicture, w.Finish()},
                                    {DrawEmfPicture, e.Finish()}}) {
    Drawn drawn = Draw(draw, 0, bytes, false, 20, 20);
    EXPECT_EQ(drawn.result, kOk);
    EXPECT_EQ(drawn.percent, 100u);
    for (const QColor& c : drawn.pixels) ASSERT_GT(c.red + c.green + c.blue, 3 * 240);
  }
}

// Fills the whole 1024-unit window in red with a null pen, through either header form.
std::string RedWmf(bool placeable) {
  WmfBuilder b;
  b.Record(0x02FC, {0, 0x00FF, 0, 0});        // solid red brush
  b.Record(0x02FA, {5, 0, 0, 0, 0});          // null pen
  b.Record(0x041B, {512, 512, 0, 0});         // bottom, right, top, left
  return b.Finish(placeable);
}

TEST(MetafilePlayerTest, PlaceableAndPlainWmfPlayAlikeOnTheDefaultWindow) {
  Drawn plain = Draw(DrawWmfPicture, 5, RedWmf(false), false, 40, 40);
  Drawn placeable = Draw(DrawWmfPicture, 5, RedWmf(true), false, 40, 40);
  ASSERT_EQ(plain.result, kOk);
  ASSERT_EQ(placeable.result, kOk);
  EXPECT_EQ(picture_test::MeanDifference(plain.pixels, placeable.pixels), 0.0);
  // 512 of 1024 units: the top-left quarter.
  EXPECT_GT(plain.pixels[5 * 40 + 5].red, 240);
  EXPECT_LT(plain.pixels[5 * 40 + 5].green, 8);
  EXPECT_GT(plain.pixels[30 * 40 + 30].green, 240);
}

TEST(MetafilePlayerTest, HostileMetafilesGiveResultCodes) {
  std::string huge_largest = RedWmf(false);
  huge_largest[12] = '\xFF';  // largest record: 2^32 - 1 words
  huge_largest[13] = '\xFF';
  huge_largest[14] = '\xFF';
  huge_largest[15] = '\xFF';
  WmfBuilder past_end;
  past_end.RawRecord(std::string("\x40\x00\x00\x00\x1B\x04\x00\x00", 8));
  WmfBuilder short_params;
  short_params.Record(0x0324, {200, 1, 2});  // 200 points claimed, one given
  WmfBuilder bad_index;
  bad_index.Record(0x012D, {0x7FFF});
  bad_index.Record(0x01F0, {0xFFFF});
  bad_index.Record(0x041B, {10, 10, 0, 0});
  WmfBuilder tiny;
  tiny.RawRecord(std::string("\x01\x00\x00\x00\x13\x02", 6));
  WmfBuilder far_shapes;  // a window of one unit: every shape reaches millions of pixels out
  far_shapes.Record(0x020C, {1, 1});
  far_shapes.Record(0x02FC, {0, 0xFF, 0, 0});
  far_shapes.Record(0x02FA, {0, 30000, 0, 0, 0});
  far_shapes.Record(0x0418, {32767, 32767, -32768, -32768});
  far_shapes.Record(0x041B, {32767, 32767, -32768, -32768});
  far_shapes.Record(0x0324, {3, -32768, -32768, 32767, 0, 0, 32767});
  far_shapes.Record(0x0817, {0, 1, 1, 0, 32767, 32767, -32768, -32768});
  far_shapes.Record(0x0213, {32767, -32768});
  EmfBuilder emf_index;
  emf_index.Record(39, {0x7FFFFFFF, 0, 0xFF, 0});  // brush at an index past 16-bit handles
  emf_index.Record(37, {0x7FFFFFFF});
  emf_index.Record(40, {0x40000000});
  emf_index.Record(37, {0x800000FF});             // stock object past 8
  emf_index.Record(43, {0, 0, 50, 50});
  EmfBuilder emf_huge;
  emf_huge.RawRecord(std::string("\x51\x00\x00\x00\xF0\xFF\xFF\x7F", 8));
  EmfBuilder emf_poly;
  emf_poly.Record(3, {0, 0, 10, 10, 0xFFFFFFFF, 1, 2});  // count far past the record
  EmfBuilder emf_text;
  emf_text.Record(84, {0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 0xFFFFFFF0, 0xFFFFFFF0, 0});
  EmfBuilder emf_big_frame(0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF);
  emf_big_frame.Record(43, {0, 0, 30000, 30000});
  const struct {
    const char* name;
    DrawProc draw;
    std::string bytes;
    QRESULT expected;
  } cases[] = {
      {"largest record of 8 GB", DrawWmfPicture, huge_largest, kOk},
      {"record past the end", DrawWmfPicture, past_end.Finish(), generalErrBufferTooSmall},
      {"points past the record", DrawWmfPicture, short_params.Finish(), graphicsErrUnknownError},
      {"object indexes out of range", DrawWmfPicture, bad_index.Finish(), kOk},
      {"shapes far outside", DrawWmfPicture, far_shapes.Finish(), kOk},
      {"record shorter than its header", DrawWmfPicture, tiny.Finish(), graphicsErrUnknownError},
      // The buffer is cut to what is left of the file, so the cut record no longer fits.
      {"truncated", DrawWmfPicture, RedWmf(false).substr(0, 30), generalErrBufferTooSmall},
      {"truncated in a record", DrawWmfPicture, RedWmf(false).substr(0, 54), streamErrEOF},
      {"bad header size", DrawWmfPicture, std::string("\x01\x00\x07\x00", 4) + std::string(20, 0),
       generalErrNotImplemented},
      {"emf object indexes", DrawEmfPicture, emf_index.Finish(), kOk},
      {"emf record of 2 GB", DrawEmfPicture, emf_huge.Finish(), streamErrEOF},
      {"emf point count", DrawEmfPicture, emf_poly.Finish(), graphicsErrUnknownError},
      {"emf text offset", DrawEmfPicture, emf_text.Finish(), kOk},
      {"emf huge frame and device", DrawEmfPicture, emf_big_frame.Finish(), kOk},
      {"emf without end", DrawEmfPicture, EmfBuilder().Finish(0x464D4520, false), streamErrEOF},
      {"emf bad signature", DrawEmfPicture, EmfBuilder().Finish(0x12345678), generalErrNotImplemented},
  };
  for (const auto& c : cases) {
    Drawn drawn = Draw(c.draw, 0, c.bytes, false, 64, 64);
    EXPECT_EQ(drawn.result, c.expected) << c.name;
    EXPECT_EQ(drawn.percent, 100u) << c.name;
  }
}

TEST(MetafilePlayerTest, PictureInfo) {
  MemoryStream* wmf = new MemoryStream(picture_test::ReadFixture("drawing.wmf"));
  MemoryStream* emf = new MemoryStream(picture_test::ReadFixture("drawing.emf"));
  int32_t w = 0, h = 0, bits = 0;
  EXPECT_EQ(GetWmfPictureInfo(wmf, &w, &h, &bits), kOk);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(GetEmfPictureInfo(emf, &w, &h, &bits), kOk);
  EXPECT_EQ(w, 9999);  // hundredths of a millimetre
  EXPECT_EQ(h, 7999);
  wmf->Release();
  emf->Release();
}

}  // namespace
