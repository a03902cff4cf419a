// Open XML slides drawn through the slide renderer: every slide of every corpus package draws
// with result 0, the colours a slide's theme, colour map and style references give land where
// LibreOffice puts them, and a layout's metafile logo covers what LibreOffice's page shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/tests/ZipCorpusListing.h"
#include "common/tests/ZipTestSupport.h"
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


// A binary PPM (P6, 8 bits) as pdftoppm writes it; an empty image when it cannot be read.
Image ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, depth = 0;
  in >> magic >> width >> height >> depth;
  in.get();
  Image image;
  if (!in || magic != "P6" || depth != 255 || width <= 0 || height <= 0) return image;
  image.rgb.resize(size_t(width) * size_t(height) * 3);
  in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
  if (!in) return Image{};
  image.width = width;
  image.height = height;
  return image;
}

// KEY02.pptx's title layout places an EMF logo (white and grey lettering of filled paths,
// poly-polygons and Bezier curves) at the bottom right.  Drawn at 640 and 1920 pixels, the
// logo's bright pixels must lie where those of LibreOffice's page (its PDF export through
// pdftoppm at the same size) lie, within a pixel either way.
TEST(SlideDrawingTest, Key02MetafileLogoCoversWhatLibreOfficeShows) {
  const std::filesystem::path file = Corpus("KEY02.pptx");
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus not found";
  if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "LibreOffice or pdftoppm missing";
  ziptest::TempDir work;
  const std::string convert = "cd " + ziptest::Quote(work.path().string()) +
                              " && soffice -env:UserInstallation=file://" + work.path().string() +
                              "/lo --headless --convert-to pdf --outdir " +
                              ziptest::Quote(work.path().string()) + " " +
                              ziptest::Quote(file.string()) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(convert.c_str()), 0);
  // The picture's frame in EMU on a slide 12188825 EMU wide.
  const double kSlide = 12188825, kX = 10818812, kY = 6240510, kCx = 1097280, kCy = 388890;
  for (int32_t width : {640, 1920}) {
    SCOPED_TRACE(width);
    std::vector<Image> images;
    std::vector<QRESULT> results;
    ASSERT_EQ(pptximage::RenderSlides(file.string(), {0}, width, &images, &results), kOk);
    ASSERT_EQ(results.at(0), kOk);
    const Image& ours = images[0];
    const std::string page = work / ("page" + std::to_string(width));
    const std::string raster = "pdftoppm -f 1 -l 1 -singlefile -scale-to-x " +
                               std::to_string(ours.width) + " -scale-to-y " +
                               std::to_string(ours.height) + " " + ziptest::Quote(work / "KEY02.pdf") +
                               " " + ziptest::Quote(page) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(raster.c_str()), 0);
    const Image theirs = ReadPpm(page + ".ppm");
    ASSERT_EQ(theirs.width, ours.width);
    ASSERT_EQ(theirs.height, ours.height);
    const double scale = width / kSlide;
    const int x0 = int(kX * scale), y0 = int(kY * scale);
    const int x1 = std::min(int((kX + kCx) * scale) + 1, ours.width);
    const int y1 = std::min(int((kY + kCy) * scale) + 1, ours.height);
    // Lettering is bright on the dark background of the layout's picture.
    auto bright = [&](const Image& image) {
      std::set<std::pair<int, int>> out;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const Pixel p = At(image, x, y);
          if (p.r * 299 + p.g * 587 + p.b * 114 > 150 * 1000) out.insert({x, y});
        }
      return out;
    };
    auto near_share = [](const std::set<std::pair<int, int>>& from,
                         const std::set<std::pair<int, int>>& to) {
      size_t near = 0;
      for (const auto& p : from) {
        bool found = false;
        for (int dy = -1; dy <= 1 && !found; ++dy)
          for (int dx = -1; dx <= 1 && !found; ++dx)
            found = to.count({p.first + dx, p.second + dy}) != 0;
        near += found;
      }
      return from.empty() ? 0.0 : double(near) / double(from.size());
    };
    const auto ours_bright = bright(ours), theirs_bright = bright(theirs);
    const double ours_near = near_share(ours_bright, theirs_bright);
    const double theirs_near = near_share(theirs_bright, ours_bright);
    std::printf("KEY02 logo at %d: %zu bright pixels (LibreOffice %zu); %.1f%% of ours near "
                "LibreOffice's, %.1f%% of LibreOffice's near ours\n",
                width, ours_bright.size(), theirs_bright.size(), 100 * ours_near,
                100 * theirs_near);
    ASSERT_GT(theirs_bright.size(), 100u) << "LibreOffice's page shows no logo";
    EXPECT_GT(ours_bright.size(), theirs_bright.size() * 8 / 10);
    // Without anti-aliasing, thin strokes come out a pixel bolder than LibreOffice's.
    EXPECT_LT(ours_bright.size(), theirs_bright.size() * 2);
    EXPECT_GT(theirs_near, 0.95);
    EXPECT_GT(ours_near, 0.85);
  }
}

}  // namespace
}  // namespace slides
