// Open XML slides drawn through the slide renderer: every slide of every corpus package draws
// with result 0, and the colours a slide's theme, colour map and style references give land
// where LibreOffice puts them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/tests/ZipCorpusListing.h"
#include "slides/pptx/tools/PptxImage.h"

namespace slides {
namespace {

using pptximage::Image;

std::filesystem::path Corpus(const std::string& name) {
  return std::filesystem::path(ziptest::CorpusDir()) / "slideshow" / name;
}

struct Pixel {
  int r, g, b;
};
Pixel At(const Image& image, int x, int y) {
  const size_t i = (size_t(y) * size_t(image.width) + size_t(x)) * 3;
  return Pixel{image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
}
bool Near(Pixel p, Pixel q) {
  return std::abs(p.r - q.r) <= 8 && std::abs(p.g - q.g) <= 8 && std::abs(p.b - q.b) <= 8;
}

TEST(SlideDrawingTest, EveryCorpusSlideDraws) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(ziptest::CorpusDir()) / "slideshow";
  if (!std::filesystem::is_directory(folder, ec)) GTEST_SKIP() << "corpus not found";
  size_t drawn = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".pptx" && ext != ".pptm" && ext != ".ppsx" && ext != ".ppsm") continue;
    std::vector<Image> images;
    std::vector<QRESULT> results;
    // Packages the model refuses are the open table's business.
    if (pptximage::RenderSlides(e.path().string(), {}, 240, &images, &results) != kOk) continue;
    for (size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i], kOk) << e.path().filename() << " slide " << i + 1;
      drawn += results[i] == kOk;
    }
  }
  EXPECT_GT(drawn, 390u);
}

// Where LibreOffice's rendering of the same slide at 640 pixels has these colours.
TEST(SlideDrawingTest, ThemeColoursLandWhereLibreOfficePutsThem) {
  struct Case {
    const char* file;
    uint32_t slide;
    int x, y;
    Pixel colour;
    const char* what;
  };
  const Case cases[] = {
      {"themes.pptx", 0, 150, 130, {79, 129, 189}, "fillRef 1 with accent1 (Office theme)"},
      {"themes.pptx", 0, 320, 400, {255, 255, 255}, "bgRef 1001 with bg1 mapped to lt1"},
      {"themes.pptx", 3, 400, 300, {148, 198, 0}, "fillRef 1 with accent1 (Austin theme)"},
      {"themes.pptx", 3, 450, 20, {116, 106, 86}, "the master's solid-filled rectangle"},
  };
  for (const Case& c : cases) {
    if (!std::filesystem::exists(Corpus(c.file))) GTEST_SKIP() << "corpus not found";
    std::vector<Image> images;
    std::vector<QRESULT> results;
    ASSERT_EQ(pptximage::RenderSlides(Corpus(c.file).string(), {c.slide}, 640, &images, &results),
              kOk);
    ASSERT_EQ(results.at(0), kOk);
    const Pixel p = At(images[0], c.x, c.y);
    EXPECT_TRUE(Near(p, c.colour)) << c.file << " slide " << c.slide + 1 << ": " << c.what
                                   << " is " << p.r << "," << p.g << "," << p.b;
  }
}

}  // namespace
}  // namespace slides
