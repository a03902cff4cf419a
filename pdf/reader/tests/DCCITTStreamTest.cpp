// DCCITTStream: Group 3 (one- and two-dimensional) and Group 4 images decode to the pixels
// poppler's pdfimages gives; restarts, row bounds and hostile data.
#include "pdf/reader/DCCITTStream.h"

#include <gtest/gtest.h>

#include "common/StreamErrors.h"
#include "pdf/reader/FilterErrors.h"
#include "pdf/reader/tests/MemoryStream.h"
#include "pdf/reader/tests/OracleTools.h"
#include "pdf/reader/tests/TestData.h"

namespace pdf {
namespace {

using test::MemoryStream;

struct Params {
  uint32_t mode = DCCITTStream::kOneDimensional;
  uint32_t columns = 1728;
  uint32_t rows = 0;
  bool end_of_block = true;
  bool black_is_1 = false;
  bool end_of_line = false;
  bool byte_align = false;
};

// Reads rows x row bytes (or to the end when rows is 0).
std::vector<uint8_t> Decode(std::vector<uint8_t> data, const Params& p, uint32_t rows, QRESULT* result,
                            uint32_t max_read = UINT32_MAX) {
  auto* source = new MemoryStream(std::move(data), max_read);
  auto* stream = new DCCITTStream();
  *result = stream->Init(source, p.mode, p.end_of_line, p.byte_align, p.columns, p.rows, p.end_of_block,
                         p.black_is_1, 0);
  source->Release();
  std::vector<uint8_t> out;
  if (*result == kOk) {
    if (rows == 0) {
      out = test::ReadAll(stream, result, 97);
    } else {
      out.resize(size_t(rows) * ((p.columns + 7) / 8));
      uint32_t got = 0;
      *result = stream->Read(uint32_t(out.size()), out.data(), &got);
      out.resize(got);
    }
  }
  stream->Release();
  return out;
}

// pdfimages writes a PBM, whose 1 bits are black: for an image the inverse of the sample bits
// (sample 0 is black), for an image mask the sample bits as they are (1 unpainted).  The
// padding bits of a row are free.
void ExpectSameRows(const std::vector<uint8_t>& got, const test::Pnm& expected, const std::string& name,
                    bool image_mask) {
  uint8_t flip = image_mask ? 0 : 0xFF;
  uint32_t row_bytes = (expected.width + 7) / 8;
  ASSERT_EQ(got.size(), size_t(row_bytes) * expected.height) << name;
  uint8_t last_mask = uint8_t(0xFF << ((8 - expected.width % 8) % 8));
  uint32_t bad_rows = 0;
  for (uint32_t y = 0; y < expected.height; ++y) {
    for (uint32_t i = 0; i < row_bytes; ++i) {
      uint8_t mask = i + 1 == row_bytes ? last_mask : 0xFF;
      if (((got[y * row_bytes + i] ^ flip) & mask) != (expected.samples[y * row_bytes + i] & mask)) {
        ++bad_rows;
        break;
      }
    }
  }
  EXPECT_EQ(bad_rows, 0u) << name;
}

TEST(DCCITTStreamTest, FixturesMatchPdfimages) {
  struct Case {
    const char* name;
    int k;
    bool end_of_block;
    bool black_is_1;
    bool byte_align = false;
  } cases[] = {
      {"g4-eob-false", -1, false, false}, {"g4", -1, true, false},
      {"g3-1d-eob-false", 0, false, false}, {"g3-1d", 0, true, false},
      {"g3-2d-eob-false", 1, false, false}, {"g3-2d", 1, true, false},
      {"g4-blackis1", -1, true, true},     {"g4-mask", -1, true, false},
      // Made by make_aligned.py: every row starts on a byte boundary.
      {"g4-aligned", -1, true, false, true}, {"g3-1d-aligned", 0, true, false, true},
  };
  for (const Case& c : cases) {
    std::string base = test::DataPath(std::string("ccitt/") + c.name);
    test::Pnm expected = test::ReadPnm(base + ".pbm");
    ASSERT_GT(expected.width, 0u) << c.name;
    Params p;
    p.mode = c.k < 0 ? DCCITTStream::kPure2D : c.k == 0 ? DCCITTStream::kOneDimensional : DCCITTStream::kMixed;
    p.columns = expected.width;
    p.rows = std::string(c.name) == "g4-mask" ? 0 : expected.height;
    p.end_of_block = c.end_of_block;
    p.black_is_1 = c.black_is_1;
    p.byte_align = c.byte_align;
    for (uint32_t max_read : {UINT32_MAX, 3u}) {
      QRESULT result;
      auto got = Decode(test::ReadFileBytes(base + ".fax"), p, expected.height, &result, max_read);
      EXPECT_EQ(result, kOk) << c.name;
      ExpectSameRows(got, expected, c.name, std::string(c.name) == "g4-mask");
    }
  }
}

TEST(DCCITTStreamTest, ReadingAgainFromTheStart) {
  std::string base = test::DataPath("ccitt/g4-mask");
  test::Pnm expected = test::ReadPnm(base + ".pbm");
  auto* source = new MemoryStream(test::ReadFileBytes(base + ".fax"));
  auto* stream = new DCCITTStream();
  ASSERT_EQ(stream->Init(source, DCCITTStream::kPure2D, false, false, expected.width, expected.height, true,
                         false, 0),
            kOk);
  source->Release();
  QRESULT result;
  auto first = test::ReadAll(stream, &result, 1000);
  EXPECT_EQ(result, kOk);
  ASSERT_EQ(first.size(), expected.samples.size());
  for (uint32_t at : {9000u, 0u}) {
    ASSERT_EQ(stream->Seek(int32_t(at), 0), kOk);
    EXPECT_EQ(test::ReadAll(stream, &result, 333), std::vector<uint8_t>(first.begin() + at, first.end()));
  }
  uint32_t size;
  EXPECT_EQ(stream->GetSize(&size), streamErrSizeUnknown);
  EXPECT_EQ(stream->Seek(0, 2), ccittErrNotImplemented);
  stream->Release();
}

TEST(DCCITTStreamTest, HostileData) {
  QRESULT result;
  Params p;
  // A white run of 2560 + 1728 + 63 pixels in a row of 8 columns is clipped to the row.
  p.columns = 8;
  p.rows = 1;
  // 000000011111 (2560) 010011011 (1728) 00110100 (63) then black 0 (0000110111).
  std::vector<uint8_t> wide = test::Bytes({0x01, 0xF4, 0xD9, 0xA0, 0xDC});
  auto out = Decode(wide, p, 1, &result);
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(out, test::Bytes({0xFF}));
  // Bits that are no code.
  p.rows = 0;
  p.columns = 16;
  Decode(test::Bytes({0x00, 0x3F, 0xFF}), p, 1, &result);  // ten zeros and 11: no white code
  EXPECT_EQ(result, ccittErrBadCode);
  // Data that stops inside a row.
  p.mode = DCCITTStream::kOneDimensional;
  p.columns = 1728;
  Decode(test::Bytes({0x4D}), p, 1, &result);  // 010011011 (1728 make-up) cut short
  EXPECT_EQ(result, ccittErrEndOfData);
  // Parameters that make no row.
  for (uint32_t columns : {0u, DCCITTStream::kMaxColumns + 1, 0x80000000u}) {
    p.columns = columns;
    Decode(test::Bytes({0}), p, 1, &result);
    EXPECT_EQ(result, ccittErrMemoryError) << columns;
  }
  // Found by fuzz/pdf_filters_fuzz.cpp: a one-column Group 4 row whose first white run is
  // empty fills the reference line to its last entry.
  auto fuzzed = test::ReadFileBytes(test::DataPath("ccitt/fuzz-reference-line-overflow.bin"));
  ASSERT_GT(fuzzed.size(), 1u);
  p = Params();
  p.mode = DCCITTStream::kPure2D;
  p.columns = 1;
  p.end_of_block = false;
  out = Decode(std::vector<uint8_t>(fuzzed.begin() + 1, fuzzed.end()), p, 0, &result);
  EXPECT_LE(out.size(), fuzzed.size() * 8);
  // Random bytes decode to rows or stop with a code, never more rows than the data can hold.
  std::vector<uint8_t> noise(3000);
  uint32_t seed = 12345;
  for (auto& b : noise) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  for (uint32_t mode : {0u, 1u, 2u}) {
    p.mode = mode;
    p.columns = 200;
    p.rows = 0;
    out = Decode(noise, p, 0, &result);
    EXPECT_LE(out.size(), size_t(25) * 3000 * 8 * 8);
  }
}

// The larger fax images of the corpus against pdfimages, extracted at run time.
TEST(DCCITTStreamTest, CorpusImagesMatchPdfimages) {
  if (!test::HaveProgram("pdfimages") || !test::HaveProgram("qpdf")) GTEST_SKIP() << "pdfimages or qpdf missing";
  struct Case {
    const char* file;
    int object;
    int image;
    int k;
    bool image_mask;
  } cases[] = {{"issue5747.pdf", 9, 0, 0, false},
               {"issue13372.pdf", 14, 0, -1, true},
               {"issue4379.pdf", 1, 1, -1, true}};
  for (const Case& c : cases) {
    std::string path = test::CorpusPath(c.file);
    if (path.empty()) GTEST_SKIP() << "corpus absent";
    test::TempFolder folder;
    std::string fax = folder.path() + "/data.fax";
    ASSERT_EQ(test::Run("qpdf --show-object=" + std::to_string(c.object) + " --raw-stream-data '" + path +
                        "' > " + fax + " 2>/dev/null; true"),
              0);
    test::Run("pdfimages -f 1 -l 1 '" + path + "' " + folder.path() + "/img");
    char name[32];
    std::snprintf(name, sizeof name, "/img-%03d.pbm", c.image);
    test::Pnm expected = test::ReadPnm(folder.path() + name);
    ASSERT_GT(expected.width, 0u) << c.file;
    Params p;
    p.mode = c.k < 0 ? DCCITTStream::kPure2D : DCCITTStream::kOneDimensional;
    p.columns = expected.width;
    p.rows = expected.height;
    QRESULT result;
    auto got = Decode(test::ReadFileBytes(fax), p, expected.height, &result);
    EXPECT_EQ(result, kOk) << c.file;
    ExpectSameRows(got, expected, c.file, c.image_mask);
  }
}

}  // namespace
}  // namespace pdf
