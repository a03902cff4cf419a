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

namespace {

bool IsRed(const QColor& c) { return c.red > 240 && c.green < 8 && c.blue < 8; }
bool IsWhite(const QColor& c) { return c.red > 240 && c.green > 240 && c.blue > 240; }
const QColor& At(const Drawn& d, int32_t width, int32_t x, int32_t y) {
  return d.pixels[static_cast<size_t>(y) * width + x];
}

TEST(MetafilePlayerTest, WmfRecords) {
  {
    // Two triangles of one poly-polygon, each with its own points (window 1024 on 64 pixels).
    WmfBuilder b;
    b.Record(0x02FC, {0, 0xFF, 0, 0});
    b.Record(0x02FA, {5, 0, 0, 0, 0});
    b.Record(0x0538, {2, 3, 3, 0, 0, 320, 0, 0, 320, 640, 640, 1024, 640, 640, 1024});
    Drawn d = Draw(DrawWmfPicture, 5, b.Finish(), false, 64, 64);
    ASSERT_EQ(d.result, kOk);
    EXPECT_TRUE(IsRed(At(d, 64, 3, 3)));
    EXPECT_TRUE(IsRed(At(d, 64, 45, 45)));
    EXPECT_TRUE(IsWhite(At(d, 64, 60, 60)));
    EXPECT_TRUE(IsWhite(At(d, 64, 32, 10)));
  }
  {
    // A pen of width 0 still draws one pixel; a pen of 100 units (about 10 of the 100 pixels)
    // is widened by a viewport scaled three times wide and twice tall.
    const struct { std::initializer_list<int> viewport; int width; bool wide; } cases[] = {
        {{1, 1, 1, 1}, 0, false}, {{1, 1, 1, 1}, 100, false}, {{1, 2, 1, 3}, 100, true}};
    for (const auto& c : cases) {
      WmfBuilder b;
      b.Record(0x0412, c.viewport);
      b.Record(0x02FA, {0, c.width, 0, 0x00FF, 0});
      b.Record(0x0214, {100, 0});
      b.Record(0x0213, {100, 1000});
      Drawn d = Draw(DrawWmfPicture, 5, b.Finish(), false, 100, 100);
      ASSERT_EQ(d.result, kOk);
      EXPECT_TRUE(IsRed(At(d, 100, 50, 9))) << c.width;
      EXPECT_EQ(IsRed(At(d, 100, 50, 17)), c.wide) << c.width;
      EXPECT_EQ(IsRed(At(d, 100, 50, 12)), c.width > 0) << c.width;
    }
  }
  {
    // META_TEXTOUT of five characters reads its point after six bytes of text.
    WmfBuilder b;
    b.Record(0x0209, {0x00FF, 0});
    b.Record(0x02FB, {400, 0, 0, 0, 400, 0, 0, 0, 0x2200, 'L' | 'i' << 8, 'b' | 'e' << 8,
                      'r' | 'a' << 8, 't' | 'i' << 8, 'o' | 'n' << 8, ' ' | 'S' << 8,
                      'a' | 'n' << 8, 's'});
    b.Record(0x0521, {5, 'H' | 'e' << 8, 'l' | 'l' << 8, 'o', 100, 50});
    Drawn d = Draw(DrawWmfPicture, 5, b.Finish(), false, 200, 200);
    ASSERT_EQ(d.result, kOk);
    int red = 0, red_left_of_point = 0;
    for (int32_t y = 0; y < 200; ++y)
      for (int32_t x = 0; x < 200; ++x)
        if (At(d, 200, x, y).red > 128 && At(d, 200, x, y).green < 128) {
          ++red;
          if (x < 9 || y < 19) ++red_left_of_point;
        }
    EXPECT_GT(red, 50);
    EXPECT_EQ(red_left_of_point, 0);
  }
}

TEST(MetafilePlayerTest, EmfRecords) {
  // Frame 1000 x 500 hundredths of a millimetre on a device of 100 x 100 pixels over 10 x 10 mm:
  // one pixel is 10 units, so device (100, 50) is the frame's far corner.
  {
    EmfBuilder b;
    b.Record(39, {1, 0, 0x0000FF, 0});  // red brushes at 1, 2 and 3
    b.Record(39, {2, 0, 0x00FF00, 0});
    b.Record(39, {3, 0, 0xFF0000, 0});
    b.Record(37, {0x80000008});         // null pen
    b.Record(37, {1});
    b.Record(43, {0, 0, 100, 50});      // the whole frame in red
    b.Record(37, {2});
    b.Record(43, {50, 25, 100, 50});    // the bottom-right quarter in green
    b.Record(37, {0x80000005});         // null brush: outline only
    b.Record(37, {0x80000007});         // black pen
    b.Record(43, {0, 0, 25, 12});
    Drawn d = Draw(DrawEmfPicture, 6, b.Finish(), false, 200, 100);
    ASSERT_EQ(d.result, kOk);
    EXPECT_TRUE(IsRed(At(d, 200, 2, 98)));
    EXPECT_TRUE(IsRed(At(d, 200, 197, 2)));
    const QColor& green = At(d, 200, 150, 75);
    EXPECT_TRUE(green.green > 240 && green.red < 8);
    EXPECT_TRUE(IsRed(At(d, 200, 25, 12)));      // inside the outlined rectangle: still red
    EXPECT_LT(At(d, 200, 0, 12).red, 8);          // its black left edge
  }
  {
    // EMR_EXTTEXTOUTW of the euro sign draws a question mark: something is drawn at all.
    EmfBuilder b;
    b.Record(82, {1, 30, 0, 0, 0, 400, 0, 0, 'A', 'r', 'i', 'a', 'l', 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  0, 0, 0, 0, 0, 0});
    b.Record(24, {0x000000FF});
    b.Record(84, {0, 0, 0, 0, 0, 0, 0, 10, 10, 1, 76, 0, 0, 0, 0, 0, 0, 0x20AC});
    Drawn d = Draw(DrawEmfPicture, 6, b.Finish(), false, 200, 100);
    ASSERT_EQ(d.result, kOk);
    int red = 0;
    for (const QColor& c : d.pixels) red += c.red > 128 && c.green < 128;
    EXPECT_GT(red, 5);
  }
}

}  // namespace
