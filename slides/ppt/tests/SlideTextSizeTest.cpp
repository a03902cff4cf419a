// Slide text at the device's resolution against LibreOffice: a slide drawn on the default
// screen (fonts made for 192 dots per inch) has its title as tall and as wide as pdftoppm draws
// it from LibreOffice's PDF of the same presentation (tests/data/three_slides.pdf, made by
// make_fixture.sh) at the same width.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platformlib/tests/CanvasTesting.h"
#include "slides/ppt/tests/Oracles.h"
#include "slides/ppt/tools/SlideImage.h"

namespace slides {
namespace {

struct Ink {
  int32_t height = 0;
  int32_t width = 0;
};

// The first band of rows from the top holding text-dark pixels (every channel below 80: the
// frames' blue is not), and the width that band's dark pixels span.
Ink FirstTextLine(int32_t width, int32_t height, const std::vector<uint8_t>& rgb) {
  auto dark = [&](int32_t x, int32_t y) {
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return p[0] < 80 && p[1] < 80 && p[2] < 80;
  };
  Ink ink;
  int32_t left = width, right = -1;
  for (int32_t y = 0; y < height; ++y) {
    bool any = false;
    for (int32_t x = 0; x < width; ++x) {
      if (!dark(x, y)) continue;
      any = true;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    if (any) {
      ++ink.height;
    } else if (ink.height != 0) {
      break;
    }
  }
  ink.width = right >= left ? right - left + 1 : 0;
  return ink;
}

TEST(SlideTextSize, TitleIsAsLargeAsLibreOfficeDrawsItAt192Dpi) {
  int status = 0;
  testsupport::RunCommand("pdftoppm -v >/dev/null 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  const std::filesystem::path data = std::filesystem::path(QRN_SOURCE_DIR) / "slides/ppt/tests/data";
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("slides_text_size_" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  for (int32_t width : {480, 640, 960}) {
    SCOPED_TRACE(width);
    slideimage::SlideImage ours;
    ASSERT_EQ(slideimage::RenderSlide(data / "three_slides.ppt", 0, width, &ours), kOk);
    const std::string stem = (work / ("page" + std::to_string(width))).string();
    testsupport::RunCommand("pdftoppm -f 1 -l 1 -singlefile -png -scale-to-x " +
                            std::to_string(width) + " -scale-to-y -1 '" +
                            (data / "three_slides.pdf").string() + "' '" + stem + "'");
    int32_t lo_width = 0, lo_height = 0;
    std::vector<uint8_t> lo_rgb;
    ASSERT_TRUE(canvastest::ReadPngFile(stem + ".png", &lo_width, &lo_height, &lo_rgb));
    ASSERT_EQ(lo_width, width);
    const Ink mine = FirstTextLine(ours.width, ours.height, ours.rgb);
    const Ink theirs = FirstTextLine(lo_width, lo_height, lo_rgb);
    ASSERT_GT(theirs.height, 0);
    // Fonts come in whole points, 2.67 pixels apart at 192 dots per inch.
    EXPECT_NEAR(mine.height, theirs.height, 3) << "LibreOffice " << theirs.height;
    EXPECT_NEAR(mine.width, theirs.width, theirs.width / 6) << "LibreOffice " << theirs.width;
  }
  std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace slides
