// WMF and EMF players: LibreOffice's pictures drawn into a bitmap canvas against LibreOffice's
// own rendering, drawing in steps, cancelling, and hostile metafiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>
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

namespace {

// A 16-bit point packed as the records store it.
uint32_t P16(int x, int y) { return (static_cast<uint32_t>(x) & 0xFFFF) | static_cast<uint32_t>(y) << 16; }

bool IsGreen(const QColor& c) { return c.green > 240 && c.red < 8 && c.blue < 8; }

// Whether a pixel within one pixel of (x, y) is red.
bool RedNear(const Drawn& d, int32_t width, int32_t x, int32_t y) {
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx)
      if (IsRed(At(d, width, x + dx, y + dy))) return true;
  return false;
}

size_t RedPixels(const Drawn& d) {
  size_t n = 0;
  for (const QColor& c : d.pixels) n += IsRed(c);
  return n;
}

// Lines, curves, polygon sets and paths.  The builder's frame and device make one device unit
// two pixels of the 200 x 100 canvas.  The outer square of the sets is (10, 5)-(90, 45), the
// inner (30, 15)-(70, 35), the curve runs from (10, 45) by (10, 5) and (90, 5) to (90, 45) and
// peaks at y = 15.
TEST(MetafilePlayerTest, EmfLinesCurvesPolygonSetsAndPaths) {
  const uint32_t kRedBrush[] = {1, 0, 0x0000FF, 0};
  const std::initializer_list<uint32_t> outer = {P16(10, 5), P16(90, 5), P16(90, 45), P16(10, 45)};
  const std::initializer_list<uint32_t> inner_same = {P16(30, 15), P16(70, 15), P16(70, 35),
                                                      P16(30, 35)};
  const std::initializer_list<uint32_t> inner_reversed = {P16(30, 15), P16(30, 35), P16(70, 35),
                                                          P16(70, 15)};
  auto red_fill = [&](EmfBuilder* b, uint32_t fill_mode) {
    b->Record(39, {kRedBrush[0], kRedBrush[1], kRedBrush[2], kRedBrush[3]});
    b->Record(37, {0x80000008});  // null pen
    b->Record(19, {fill_mode});
  };
  auto red_pen = [](EmfBuilder* b) {
    b->Record(38, {2, 0, 1, 1, 0x0000FF});
    b->Record(37, {0x80000005});  // null brush
  };
  auto poly_polygon = [&](EmfBuilder* b, uint32_t type, uint32_t fill_mode,
                          std::initializer_list<uint32_t> inner) {
    red_fill(b, fill_mode);
    std::vector<uint32_t> fields = {0, 0, 100, 50, 2, 8, 4, 4};
    bool wide = type == 8;
    for (auto list : {outer, inner})
      for (uint32_t p : list) {
        if (!wide) {
          fields.push_back(p);
          continue;
        }
        fields.push_back(static_cast<uint32_t>(static_cast<int16_t>(p & 0xFFFF)));
        fields.push_back(static_cast<uint32_t>(static_cast<int16_t>(p >> 16)));
      }
    std::string r;
    Put32(&r, type);
    Put32(&r, 8 + 4 * static_cast<uint32_t>(fields.size()));
    for (uint32_t f : fields) Put32(&r, f);
    b->RawRecord(r);
  };
  auto curve_path = [&](EmfBuilder* b, uint32_t fill_type) {
    red_fill(b, 2);
    b->Record(59, {});
    b->Record(27, {10, 45});
    b->Record(88, {0, 0, 100, 50, 3, P16(10, 5), P16(90, 5), P16(90, 45)});
    b->Record(61, {});
    b->Record(60, {});
    b->Record(fill_type, {0, 0, 100, 50});
  };
  struct Check {
    int32_t x, y;
    bool red;
  };
  const struct {
    const char* name;
    std::function<void(EmfBuilder*)> build;
    std::vector<Check> checks;
  } cases[] = {
      // Inner figures cut holes by the fill mode: alternate always, winding only when the
      // inner figure runs the other way round.
      {"poly-polygon16, alternate", [&](EmfBuilder* b) { poly_polygon(b, 91, 1, inner_same); },
       {{40, 50, true}, {100, 50, false}, {190, 50, false}}},
      {"poly-polygon16, winding", [&](EmfBuilder* b) { poly_polygon(b, 91, 2, inner_same); },
       {{40, 50, true}, {100, 50, true}}},
      {"poly-polygon16, winding, reversed inner",
       [&](EmfBuilder* b) { poly_polygon(b, 91, 2, inner_reversed); },
       {{40, 50, true}, {100, 50, false}}},
      {"poly-polygon, alternate", [&](EmfBuilder* b) { poly_polygon(b, 8, 1, inner_same); },
       {{40, 50, true}, {100, 50, false}}},
      // The curve is flattened: inside below its peak, outside above it and in the corners that
      // its control points would make.
      {"path of a curve, filled", [&](EmfBuilder* b) { curve_path(b, 62); },
       {{100, 40, true}, {100, 20, false}, {24, 20, false}, {176, 20, false}}},
      {"path of a curve, stroked and filled", [&](EmfBuilder* b) { curve_path(b, 63); },
       {{100, 40, true}, {100, 20, false}}},
      {"aborted path",
       [&](EmfBuilder* b) {
         red_fill(b, 1);
         b->Record(59, {});
         b->Record(27, {10, 10});
         b->Record(89, {0, 0, 100, 50, 2, P16(90, 10), P16(90, 40)});
         b->Record(68, {});
         b->Record(62, {0, 0, 100, 50});
       },
       {{150, 30, false}, {178, 60, false}}},
      // A stroked path leaves its open figure open and unfilled.
      {"path of lines, stroked",
       [&](EmfBuilder* b) {
         red_pen(b);
         b->Record(59, {});
         b->Record(27, {10, 10});
         b->Record(89, {0, 0, 100, 50, 2, P16(90, 10), P16(90, 40)});
         b->Record(60, {});
         b->Record(64, {0, 0, 100, 50});
       },
       {{100, 20, true}, {180, 60, true}, {100, 50, false}, {150, 30, false}}},
      // Curves and lines outside a path draw with the pen at once.
      {"poly-bezier16",
       [&](EmfBuilder* b) {
         red_pen(b);
         b->Record(85, {0, 0, 100, 50, 4, P16(10, 45), P16(10, 5), P16(90, 5), P16(90, 45)});
       },
       {{100, 30, true}, {100, 10, false}, {20, 10, false}}},
      {"poly-bezier16 of five points draws nothing",
       [&](EmfBuilder* b) {
         red_pen(b);
         b->Record(85, {0, 0, 100, 50, 5, P16(10, 45), P16(10, 5), P16(90, 5), P16(90, 45),
                        P16(5, 5)});
       },
       {{100, 30, false}, {20, 90, false}}},
      // The line after a poly-line-to starts where it ended.
      {"poly-line-to16 moves the position",
       [&](EmfBuilder* b) {
         red_pen(b);
         b->Record(27, {10, 10});
         b->Record(89, {0, 0, 100, 50, 1, P16(50, 10)});
         b->Record(54, {50, 40});
       },
       {{60, 20, true}, {100, 50, true}, {60, 50, false}}},
      {"poly-polyline16",
       [&](EmfBuilder* b) {
         red_pen(b);
         b->Record(90, {0, 0, 100, 50, 2, 4, 2, 2, P16(10, 10), P16(90, 10), P16(10, 40),
                        P16(90, 40)});
       },
       {{100, 20, true}, {100, 80, true}, {100, 50, false}, {20, 50, false}}},
      // An extended pen is created and selected: a solid one outlines the green polygon in red;
      // one with a hollow brush draws nothing, so the edge takes the brush's green.
      {"extended pen, solid",
       [&](EmfBuilder* b) {
         b->Record(39, {1, 0, 0x00FF00, 0});
         b->Record(95, {2, 0, 0, 0, 0, 0, 1, 0, 0x0000FF, 0, 0});
         b->Record(37, {2});
         b->Record(86, {0, 0, 100, 50, 4, P16(10, 5), P16(90, 5), P16(90, 45), P16(10, 45)});
       },
       {{20, 50, true}, {100, 50, false}}},
      {"extended pen, hollow brush",
       [&](EmfBuilder* b) {
         b->Record(39, {1, 0, 0x00FF00, 0});
         b->Record(95, {2, 0, 0, 0, 0, 0, 1, 1, 0x0000FF, 0, 0});
         b->Record(37, {2});
         b->Record(86, {0, 0, 100, 50, 4, P16(10, 5), P16(90, 5), P16(90, 45), P16(10, 45)});
       },
       {{20, 50, false}, {100, 50, false}}},
  };
  for (const auto& c : cases) {
    EmfBuilder b;
    c.build(&b);
    Drawn d = Draw(DrawEmfPicture, 6, b.Finish(), false, 200, 100);
    ASSERT_EQ(d.result, kOk) << c.name;
    for (const Check& k : c.checks) {
      EXPECT_EQ(k.red ? RedNear(d, 200, k.x, k.y) : IsRed(At(d, 200, k.x, k.y)), k.red)
          << c.name << " at " << k.x << ", " << k.y;
    }
    if (std::string(c.name).find("extended pen") == 0) {
      EXPECT_TRUE(IsGreen(At(d, 200, 100, 50))) << c.name;
      EXPECT_TRUE(IsGreen(At(d, 200, 21, 50)) || IsRed(At(d, 200, 21, 50))) << c.name;
    }
  }
}

// Counts that the record cannot hold are refused; the points already given are never read
// past the record.
TEST(MetafilePlayerTest, EmfPointCountsBeyondTheRecordAreRefused) {
  const struct {
    const char* name;
    uint32_t type;
    std::vector<uint32_t> fields;
    QRESULT expected;
  } cases[] = {
      {"poly-polygon16, lists past the record", 91, {0, 0, 9, 9, 0xFFFFFFFF, 3, 3, P16(1, 1)},
       graphicsErrUnknownError},
      {"poly-polygon16, total past the record", 91, {0, 0, 9, 9, 1, 0x40000000, 0x40000000},
       graphicsErrUnknownError},
      {"poly-polygon16, counts not adding up", 91,
       {0, 0, 9, 9, 1, 3, 2, P16(1, 1), P16(5, 1), P16(5, 5)}, graphicsErrUnknownError},
      {"poly-polygon16, counts wrapping round", 91,
       {0, 0, 9, 9, 2, 3, 0xFFFFFFFF, 4, P16(1, 1), P16(5, 1), P16(5, 5)},
       graphicsErrUnknownError},
      {"poly-polyline, points past the record", 7, {0, 0, 9, 9, 1, 2, 2, 1, 1, 5},
       graphicsErrUnknownError},
      {"poly-bezier-to16, points past the record", 88, {0, 0, 9, 9, 0x7FFFFFFF, P16(1, 1)},
       graphicsErrUnknownError},
      {"poly-line-to, points past the record", 6, {0, 0, 9, 9, 2, 1, 1}, graphicsErrUnknownError},
      {"poly-bezier, no count", 2, {0, 0, 9, 9}, graphicsErrUnknownError},
      {"poly-polygon, no total", 8, {0, 0, 9, 9, 0}, graphicsErrUnknownError},
      {"empty poly-polygon16", 91, {0, 0, 9, 9, 0, 0}, kOk},
      // Paths: fills and strokes without a path, a path never ended, a figure closed twice.
      {"fill without a path", 62, {0, 0, 9, 9}, kOk},
      {"stroke without a path", 64, {}, kOk},
      {"close figure without a path", 61, {}, kOk},
  };
  for (const auto& c : cases) {
    EmfBuilder b;
    b.Record(39, {1, 0, 0x0000FF, 0});
    std::string r;
    Put32(&r, c.type);
    Put32(&r, 8 + 4 * static_cast<uint32_t>(c.fields.size()));
    for (uint32_t f : c.fields) Put32(&r, f);
    b.RawRecord(r);
    Drawn d = Draw(DrawEmfPicture, 6, b.Finish(), false, 64, 64);
    EXPECT_EQ(d.result, c.expected) << c.name;
    EXPECT_EQ(d.percent, 100u) << c.name;
  }
  // A path left open at the end, then closed twice, draws nothing and ends cleanly.
  EmfBuilder b;
  b.Record(59, {});
  b.Record(27, {1, 1});
  b.Record(54, {50, 40});
  b.Record(61, {});
  b.Record(61, {});
  Drawn d = Draw(DrawEmfPicture, 6, b.Finish(), false, 64, 64);
  EXPECT_EQ(d.result, kOk);
  EXPECT_EQ(RedPixels(d), 0u);
}

}  // namespace
