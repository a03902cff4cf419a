// Every corpus presentation through the controller on the default screen: the ones the model
// opens are paged through to their last slide in the slide view, painted, searched and given
// up without a session file left with bytes; the others are refused with a code.
#include <gtest/gtest.h>

#include <string>

#include "slides/app/LanternsetErrorNames.h"
#include "slides/app/tests/ViewTestSupport.h"

namespace slides {
namespace {

using viewtest::Document;

TEST(CorpusViews, EveryPresentationPagedPaintedSearchedOrRefused) {
  const auto corpus = viewtest::SlideshowCorpus();
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
  int opened = 0, refused = 0, slides = 0;
  for (const auto& item : std::filesystem::directory_iterator(corpus)) {
    const std::string ext = item.path().extension().string();
    if (ext != ".ppt" && ext != ".pps" && ext != ".pptx" && ext != ".pptm") continue;
    const std::string name = item.path().filename().string();
    SCOPED_TRACE(name);
    Document d(480, 640, 192);
    d.UseCopyOf(item.path());
    const QRESULT rc = d.Open();
    if (rc != kOk) {
      ++refused;
      char text[kErrorNameTextSize];
      ErrorNameText(text, rc);
      EXPECT_NE(std::string(text), "NO_ERROR");
      uint8_t open = 1;
      d.controller.IsOpen(&open);
      EXPECT_EQ(open, 0);
      continue;
    }
    ++opened;
    const int16_t count = d.SlideCount();
    ASSERT_GT(count, 0);
    for (int16_t i = 1; i < count; ++i) {
      ASSERT_EQ(d.controller.ScrollByPad(kScrollDown, kViewOwnStep), kOk) << "to slide " << i;
      ASSERT_EQ(d.CurrentSlide(), uint32_t(i));
      ASSERT_EQ(d.controller.Paint(QRect{0, 0, 480, 640}), kOk);
    }
    slides += count;
    VString word;
    viewtest::SetText(&word, u"e");
    uint8_t found = 0;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(d.controller.FindNext(word, &found), kOk);
    ASSERT_EQ(d.controller.DiscardDocument(), kOk);
    std::error_code ec;
    for (const auto& file : std::filesystem::directory_iterator(d.platform.session_folder(), ec)) {
      EXPECT_EQ(file.file_size(), 0u) << file.path().filename();
    }
  }
  EXPECT_GT(opened, 40);
  EXPECT_GT(refused, 20);  // the packages and the files the binary model refuses
  EXPECT_GT(slides, 500);
}

}  // namespace
}  // namespace slides
