// The corpus's WMF, EMF and PICT pictures drawn whole through DrawGraphic on the default screen
// (480 x 640 at 192 dots per inch): each is sniffed or named and draws to its end leaving ink,
// or, broken, is refused with a result code.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/GeneralErrors.h"
#include "common/GraphicRecord.h"
#include "common/StreamErrors.h"
#include "common/tests/Corpus.h"
#include "platformlib/tests/PictureCanvas.h"

namespace {

TEST(PictureCorpusTest, MetafilesAndPictsDrawOnTheDefaultScreen) {
  const std::filesystem::path root = testcorpus::CorpusRoot();
  if (!std::filesystem::exists(root / "slideshow" / "santa.wmf")) {
    GTEST_SKIP() << "corpus not present at " << root;
  }
  const struct {
    const char* path;
    int32_t kind;
    QRESULT result;
    bool inked;
  } pictures[] = {
      {"slideshow/santa.wmf", kGraphicKindUnknown, kOk, true},
      // A record claims 4849692 words, more than the header's largest record and the file.
      {"slideshow/61338.wmf", kGraphicKindUnknown, generalErrBufferTooSmall, true},
      {"slideshow/64716_image1.wmf", kGraphicKindUnknown, kOk, true},
      {"slideshow/64716_image2.wmf", kGraphicKindUnknown, kOk, true},
      {"slideshow/64716_image3.wmf", kGraphicKindUnknown, kOk, true},
      {"document/testException2.doc-2.wmf", kGraphicKindUnknown, kOk, true},
      // Drawn entirely of poly-polygons.
      {"slideshow/wrench.emf", kGraphicKindUnknown, kOk, true},
      {"slideshow/nested_wmf.emf", kGraphicKindUnknown, kOk, true},
      {"document/vector_image.emf", kGraphicKindUnknown, kOk, true},
      {"spreadsheet/SimpleEMF_mac.emf", kGraphicKindUnknown, kOk, true},
      // Its third record's size runs past the end of the file.
      {"spreadsheet/61294.emf", kGraphicKindUnknown, streamErrEOF, false},
      {"spreadsheet/63327.emf", kGraphicKindUnknown, kOk, true},
      // A stored PICT file: the picture behind its 512-byte preamble.
      {"slideshow/cow.pict", kGraphicKindUnknown, kOk, true},
  };
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.path);
    std::ifstream in(root / p.path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    picture_test::PictureCanvas canvas(480, 640, 192);
    QRESULT result = picture_test::DrawPictureBytes(canvas.get(), p.kind, bytes.str(),
                                                    {0, 0, 480, 640});
    std::vector<QColor> pixels = canvas.Pixels();
    size_t inked = 0;
    for (const QColor& c : pixels) inked += c.red + c.green + c.blue < 3 * 240;
    std::printf("%s: result %#x, %zu inked pixels\n", p.path, result, inked);
    std::string name = p.path;
    name = name.substr(name.rfind('/') + 1);
    picture_test::Dump("corpus-" + name, pixels, 480, 640);
    EXPECT_EQ(result, p.result);
    if (p.inked) { EXPECT_GT(inked, 0u); }
  }
}

}  // namespace
