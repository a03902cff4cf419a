// Tests of picture-kind sniffing: each format's signature, the order of the tests, unknown
// and short data.
#include <gtest/gtest.h>

#include <string>

#include "common/GraphicRecord.h"
#include "platformlib/SniffGraphicKind.h"
#include "platformlib/tests/PictureTesting.h"

using namespace platformlib;
using namespace picturetest;

namespace {

int32_t Sniff(const std::string& bytes) {
  Held<MemoryStream> s(new MemoryStream(bytes));
  return SniffGraphicKind(s.stream);
}

// Explicit lengths keep the zero bytes inside the signatures; a plain literal would stop at the
// first one.
TEST(SniffGraphicKindTest, SignaturesOfEachKind) {
  std::string emf(60, '\0');
  emf[0] = 1;
  // The bytes at offset 40 spell " EMF", followed by the version, so the buffer has to reach at
  // least offset 48.
  emf.replace(40, 8, std::string("\x20\x45\x4D\x46\x00\x00\x01\x00", 8));
  std::string pict(600, '\0');
  // The PICT test bytes fill offsets 522 to 527. The 525-byte case further down ends inside that
  // span, so it has to come out as unknown.
  pict.replace(522, 6, std::string("\x00\x11\x02\xFF\x0C\x00", 6));
  struct Case {
    const char* what;
    std::string bytes;
    int32_t kind;
  };
  const Case cases[] = {
      {"BM", "BM and more", kGraphicKindBmpFile},
      {"BA", "BA", kGraphicKindBmpFile},
      {"PI", "PI", kGraphicKindBmpFile},
      {"DIB", std::string("\x28\x00\x00\x00", 4), kGraphicKindDib},
      {"EMF", emf, kGraphicKindEmf},
      {"JPEG", std::string("\xFF\xD8\xFF\xE0", 4), kGraphicKindJpeg},
      {"PICT", pict, kGraphicKindPict},
      {"PNG", std::string("\x89PNG\r\n\x1A\n", 8), kGraphicKindPng},
      {"placeable WMF", std::string("\xD7\xCD\xC6\x9A", 4), kGraphicKindWmf},
      {"WMF", std::string("\x01\x00\x09\x00", 4), kGraphicKindWmf},
      {"text", "hello world", kGraphicKindUnknown},
      {"empty", "", kGraphicKindUnknown},
      {"one byte", "B", kGraphicKindUnknown},
      {"PICT too short", std::string(525, '\0'), kGraphicKindUnknown},
  };
  // Two bytes are enough for "BA" and "PI", while the lone "B" is not. The row's name is printed
  // on failure, since the loop shares one assertion.
  for (const Case& c : cases) EXPECT_EQ(Sniff(c.bytes), c.kind) << c.what;
  // A null stream is answered like unrecognised data, not as an error.
  EXPECT_EQ(SniffGraphicKind(nullptr), kGraphicKindUnknown);
}

TEST(SniffGraphicKindTest, FixturesSniffAsTheirKinds) {
  EXPECT_EQ(Sniff(Fixture("rgb24.bmp")), kGraphicKindBmpFile);
  EXPECT_EQ(Sniff(Fixture("rgb24.dib")), kGraphicKindDib);
  EXPECT_EQ(Sniff(Fixture("direct32.pict")), kGraphicKindPict);
}

}  // namespace
