// DDCTStream and DJPGGraphicData: pixels as djpeg gives them (baseline, progressive, grey),
// restarts, truncated and corrupt data, and the corpus's DCT images.
#include "pdf/reader/DDCTStream.h"

#include <gtest/gtest.h>

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"
#include "pdf/reader/DJPGGraphicData.h"
#include "pdf/reader/FilterErrors.h"
#include "pdf/reader/tests/MemoryStream.h"
#include "pdf/reader/tests/OracleTools.h"
#include "pdf/reader/tests/TestData.h"

namespace pdf {
namespace {

using test::MemoryStream;
using test::ReadAll;

// Decodes a whole JPEG in reads of the given piece size. If Init fails, the result holds its error
// and the output is empty; otherwise the result is that of the reading.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& jpeg, QRESULT* result, int32_t transform = -1,
                            uint32_t piece = 100) {
  auto* source = new MemoryStream(jpeg);
  auto* stream = new DDCTStream();
  *result = stream->Init(source, transform);
  // Drops the test's own reference. The reads below rely on the one the stream holds.
  source->Release();
  std::vector<uint8_t> out;
  if (*result == kOk) out = ReadAll(stream, result, piece);
  stream->Release();
  return out;
}

TEST(DDCTStreamTest, MatchesDjpeg) {
  for (const char* name : {"rgb", "rgb-progressive", "grey"}) {
    std::string base = test::DataPath(std::string("dct/") + name);
    // djpeg writes grey images as PGM and colour images as PPM, hence the two endings.
    test::Pnm expected = test::ReadPnm(base + (std::string(name) == "grey" ? ".pgm" : ".ppm"));
    ASSERT_EQ(expected.width, 37u) << name;
    // A colour row is 37 * 3 = 111 bytes, so pieces of 100 break across rows, pieces of 1 break
    // inside pixels, and 100000 asks for more than the whole image of 2553 bytes.
    for (uint32_t piece : {1u, 100u, 100000u}) {
      QRESULT result;
      EXPECT_EQ(Decode(test::ReadFileBytes(base + ".jpg"), &result, -1, piece), expected.samples) << name;
      EXPECT_EQ(result, kOk);
    }
  }
}

TEST(DDCTStreamTest, CmykComesOutWithKLast) {
  QRESULT result;
  auto out = Decode(test::ReadFileBytes(test::DataPath("dct/cmyk.jpg")), &result);
  auto expected = test::ReadFileBytes(test::DataPath("dct/cmyk.raw"));
  EXPECT_EQ(result, kOk);
  ASSERT_EQ(out.size(), 4u * 37 * 23);
  // The loop below indexes both buffers by the size of the first, so a difference in length must
  // stop the test here.
  ASSERT_EQ(expected.size(), out.size());
  // ImageMagick decodes with another DCT and inverts the stored samples: near 255 - its value.
  int worst = 0;
  // For a decoded 200 and a stored 50 the difference is |200 - (255 - 50)| = 5, within the
  // tolerance of 16.
  for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - (255 - expected[i])));
  EXPECT_LE(worst, 16);
}

TEST(DDCTStreamTest, SizeSeekAndRestart) {
  auto* source = new MemoryStream(test::ReadFileBytes(test::DataPath("dct/rgb.jpg")));
  auto* stream = new DDCTStream();
  ASSERT_EQ(stream->SetSource(source), kOk);
  source->Release();
  uint32_t size = 0;
  // The size is not known until the data has been decoded to its end; the same call succeeds after
  // the full read below.
  EXPECT_EQ(stream->GetSize(&size), streamErrSizeUnknown);
  QRESULT result;
  auto all = ReadAll(stream, &result);
  EXPECT_EQ(stream->GetSize(&size), kOk);
  EXPECT_EQ(size, 3u * 37 * 23);
  ASSERT_EQ(all.size(), size);
  // Reading has reached the end before each seek, so all three go backwards. Offset 2000 is the
  // third byte of row 18, which starts at 1998, so the stream must also resume inside a row.
  for (uint32_t at : {2000u, 5u, 0u}) {
    ASSERT_EQ(stream->Seek(int32_t(at), 0), kOk);
    EXPECT_EQ(ReadAll(stream, &result, 64), std::vector<uint8_t>(all.begin() + at, all.end())) << at;
  }
  // Seeking from the end is refused even though the size is known by now.
  EXPECT_EQ(stream->Seek(0, 2), dctErrNotImplemented);
  uint32_t written;
  EXPECT_EQ(stream->Write(1, all.data(), &written), dctErrNotImplemented);
  stream->Release();
}

TEST(DDCTStreamTest, BrokenData) {
  QRESULT result;
  // Truncated: the rows decoded so far and then grey, no error.
  auto out = Decode(test::ReadFileBytes(test::DataPath("dct/truncated.jpg")), &result);
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(out.size(), 3u * 37 * 23);
  Decode(test::ReadFileBytes(test::DataPath("dct/corrupt.jpg")), &result);
  EXPECT_EQ(result, graphicsErrJPEGDecode);
  // A start-of-image marker and the first byte of a marker that is cut off.
  Decode({0xFF, 0xD8, 0xFF}, &result);
  EXPECT_EQ(result, graphicsErrJPEGDecode);
  Decode({'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}, &result);
  EXPECT_EQ(result, graphicsErrJPEGDecode);
  // Empty input is an error, not an image without rows.
  Decode({}, &result);
  EXPECT_EQ(result, graphicsErrJPEGDecode);
}

// A JPEG whose frame header claims a size of its own choosing.
std::vector<uint8_t> WithSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  // Looks for the first baseline (C0) or progressive (C2) frame header. Behind the marker come two
  // length bytes and one precision byte, then height and width, high byte first. The bound keeps i
  // + 8, the last byte written, inside the data. Without such a marker the data comes back
  // unchanged.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = uint8_t(height >> 8);
      jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8);
      jpeg[i + 8] = uint8_t(width);
      break;
    }
  }
  return jpeg;
}

TEST(DDCTStreamTest, HugeClaimedSizesAreRefused) {
  QRESULT result;
  // Baseline, 60000 x 60000 x 3: more bytes than a stream position reaches.
  Decode(WithSize(test::ReadFileBytes(test::DataPath("dct/rgb.jpg")), 60000, 60000), &result);
  // The claim amounts to 10,800,000,000 bytes, while 32 bits end at 4,294,967,295.
  EXPECT_EQ(result, graphicsErrJPEGDecode);
  // Progressive, 30000 x 30000: the coefficients would take gigabytes; libjpeg is held to less.
  Decode(WithSize(test::ReadFileBytes(test::DataPath("dct/rgb-progressive.jpg")), 30000, 30000), &result);
  EXPECT_EQ(result, graphicsErrJPEGDecode);
}

TEST(DDCTStreamTest, ColorTransformZeroKeepsTheComponents) {
  // The file is JFIF (YCbCr, no Adobe marker): /ColorTransform 0 gives the stored components,
  // which are not the RGB values.
  QRESULT result;
  auto jpeg = test::ReadFileBytes(test::DataPath("dct/rgb.jpg"));
  auto rgb = Decode(jpeg, &result, -1);
  auto raw = Decode(jpeg, &result, 0);
  EXPECT_EQ(result, kOk);
  // With equal lengths assured, the inequality below can only come from the sample values.
  ASSERT_EQ(raw.size(), rgb.size());
  EXPECT_NE(raw, rgb);
  // For this file an explicit 1 gives the same pixels as the default of -1.
  EXPECT_EQ(Decode(jpeg, &result, 1), rgb);
}

TEST(DJPGGraphicDataTest, RowsOfPixelsAndKeyColour) {
  auto* source = new MemoryStream(test::ReadFileBytes(test::DataPath("dct/grey.jpg")));
  auto* decoder = new DJPGGraphicData();
  QColor* row = nullptr;
  // Before Open both calls must return an error and not touch a decoder that does not exist yet.
  EXPECT_EQ(decoder->ReadRow(&row, nullptr), generalErrUnknownError);
  EXPECT_EQ(decoder->GetInfo(nullptr, nullptr, nullptr), generalErrUnknownError);
  ASSERT_EQ(decoder->Open(source), kOk);
  source->Release();
  int32_t height = 0, width = 0, components = 0;
  ASSERT_EQ(decoder->GetInfo(&height, &width, &components), kOk);
  EXPECT_EQ(height, 23);
  EXPECT_EQ(width, 37);
  EXPECT_EQ(components, 1);
  test::Pnm expected = test::ReadPnm(test::DataPath("dct/grey.pgm"));
  // The next row read is row 2, whose samples start at 2 * 37 = 74 in the expected picture.
  ASSERT_EQ(decoder->SkipRows(2), kOk);
  // The key is the value of pixel 5 in that row, so at least one pixel is sure to match it.
  uint8_t keyed = expected.samples[2 * 37 + 5];
  QColor key = {0, keyed, keyed, keyed};
  ASSERT_EQ(decoder->ReadRow(&row, &key), kOk);
  for (int32_t x = 0; x < width; ++x) {
    uint8_t grey = expected.samples[2 * 37 + x];
    EXPECT_EQ(row[x].red, grey);
    EXPECT_EQ(row[x].blue, grey);
    // Pixels equal to the key are marked 255, the others 0; their colour is kept in both cases.
    EXPECT_EQ(row[x].flag, grey == keyed ? 255 : 0);
  }
  // The row was allocated by ReadRow, since the pointer passed in was null, and it belongs to the
  // caller.
  delete[] row;
  EXPECT_EQ(decoder->AddRefGraphicData(), decoder);
  // The count returned is what remains after the extra reference is given back; the last Release
  // below frees the decoder.
  EXPECT_EQ(decoder->Release(), 1u);
  decoder->Release();
}

// Every DCT image of a few corpus files, as pdfimages extracts it, against djpeg.
TEST(DDCTStreamTest, CorpusImagesMatchDjpeg) {
  if (!test::HaveProgram("pdfimages") || !test::HaveProgram("djpeg")) GTEST_SKIP() << "pdfimages or djpeg missing";
  // Guards against a pass in which no image was extracted or djpeg refused them all.
  int compared = 0;
  for (const char* name : {"alphatrans.pdf", "bug1708040.pdf", "bug1942064.pdf"}) {
    std::string path = test::CorpusPath(name);
    if (path.empty()) GTEST_SKIP() << "corpus absent";
    test::TempFolder folder;
    ASSERT_EQ(test::Run("pdfimages -j '" + path + "' " + folder.path() + "/img"), 0);
    for (const std::string& jpg : folder.Files(".jpg")) {
      // The comparison is exact, so djpeg must use the fast DCT; another method rounds
      // differently. Images that djpeg itself cannot decode are left out.
      if (test::Run("djpeg -dct fast -pnm -outfile '" + jpg + ".pnm' '" + jpg + "'") != 0) continue;
      test::Pnm expected = test::ReadPnm(jpg + ".pnm");
      QRESULT result;
      auto out = Decode(test::ReadFileBytes(jpg), &result, -1, 4096);
      EXPECT_EQ(result, kOk) << jpg;
      // Compares inside EXPECT_TRUE so that a failure prints the file name and not two whole
      // images.
      EXPECT_TRUE(out == expected.samples) << jpg;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace pdf
