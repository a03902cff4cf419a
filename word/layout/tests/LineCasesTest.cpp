// Cases of the line engine over the LibreOffice-made layout fixture (data/layout.doc) at both
// screens: a justified paragraph's lines reach the right edge with their spare pixels shared
// out over the gaps (the pixels left over from an even share spread from the first gap), its
// last line is not stretched; lines grow with their font size, each as tall as its four parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "word/layout/DCanvasManager.h"
#include "word/layout/tests/DocumentView.h"
#include "word/layout/tests/StoryView.h"
#include "word/model/IModel.h"
#include "word/model/PropertyConversion.h"

namespace {

using word::viewtest::DocumentView;

using word::viewtest::kScreens;
using word::viewtest::Screen;

using word::viewtest::FixturePath;

uint8_t Alignment(DocumentView* view, int32_t position) {
  uint32_t start = 0, end = 0;
  word::PapRecord pap{};
  EXPECT_EQ(view->loaded.model->GetParagraphAt(0, static_cast<uint32_t>(position), &start, &end, &pap), kOk);
  return pap.bytes[word::kPapAlignment];
}

TEST(LineCases, JustifiedLinesShareTheirSparePixelsOverTheGaps) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height);
    DocumentView view(FixturePath("layout.doc"), screen.width, screen.height, screen.dpi);
    ASSERT_EQ(view.status(), kOk);
    int32_t width = view.screen.canvases().Metrics().view_width;
    int justified = 0;
    for (auto [from, to] : word::viewtest::MainStoryParagraphs(view.loaded.model.get())) {
      if (Alignment(&view, from) != 3) continue;
      ++justified;
      std::vector<DocumentView::Line> lines;
      ASSERT_EQ(view.LayOutParagraph(0, from, to, width, &lines), kOk);
      ASSERT_GE(lines.size(), 2u);
      for (size_t k = 0; k < lines.size(); ++k) {
        word::DLineRequest request = view.Request(0, lines[k].start, to, width);
        int32_t next = 0, height = 0;
        // Laid out, the characters stand at their natural places; drawing aligns the line.
        ASSERT_EQ(view.engine.RenderLine(&request, &next, &height, nullptr), kOk);
        std::vector<word::DCharRecord> natural = view.engine.Chars();
        word::DLineDrawContext draw{};
        draw.destination = QRect{0, 0, width, 0};
        draw.source = QRect{0, 0, width, 0};
        ASSERT_EQ(view.engine.RenderLine(&request, &next, &height, &draw), kOk);
        const auto& chars = view.engine.Chars();
        ASSERT_EQ(chars.size(), natural.size());
        uint32_t kept = view.engine.KeptCount();
        // The last character that is not white space, and what each gap before it gained.
        uint32_t last = kept;
        while (last > 0 && (chars[last - 1].break_flags & 2) != 0) --last;
        ASSERT_GT(last, 0u);
        int32_t right = chars[last].x;
        std::vector<int32_t> gaps;
        for (uint32_t i = 0; i + 1 < last; ++i) {
          if ((chars[i].break_flags & 2) == 0) continue;
          gaps.push_back((chars[i + 1].x - chars[i].x) - (natural[i + 1].x - natural[i].x));
        }
        if (k + 1 < lines.size()) {
          EXPECT_NEAR(right, view.engine.UsableWidth(), 1) << "line " << k << " reaches the edge";
          ASSERT_FALSE(gaps.empty());
          // spare / gaps each; the r = spare mod gaps pixels left go one each to the gaps
          // whose index is a multiple of gaps / r, from the first.
          int32_t spare = 0;
          for (int32_t g : gaps) spare += g;
          int32_t count = static_cast<int32_t>(gaps.size());
          int32_t rest = spare % count, every = rest != 0 ? count / rest : 0, given = 0;
          for (int32_t g = 0; g < count; ++g) {
            int32_t share = spare / count;
            if (rest != 0 && given < rest && g % every == 0) {
              ++share;
              ++given;
            }
            EXPECT_EQ(gaps[static_cast<size_t>(g)], share) << "line " << k << " gap " << g;
          }
        } else {
          EXPECT_LT(right, view.engine.UsableWidth() - 10) << "the last line is not stretched";
        }
      }
    }
    EXPECT_GE(justified, 1);
  }
}

TEST(LineCases, LinesGrowWithTheirFontSizeAndAreTheSumOfTheirParts) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height);
    DocumentView view(FixturePath("layout.doc"), screen.width, screen.height, screen.dpi);
    ASSERT_EQ(view.status(), kOk);
    int32_t width = view.screen.canvases().Metrics().view_width;
    auto paragraphs = word::viewtest::MainStoryParagraphs(view.loaded.model.get());
    ASSERT_GE(paragraphs.size(), 18u);
    // Three families, each at 8, 10, 12, 14, 20 and 28 points.
    for (size_t family = 0; family < 3; ++family) {
      int32_t previous = 0;
      for (size_t size = 0; size < 6; ++size) {
        auto [from, to] = paragraphs[family * 6 + size];
        word::DLineRequest request = view.Request(0, from, to, width);
        int32_t next = 0, height = 0;
        ASSERT_EQ(view.engine.RenderLine(&request, &next, &height, nullptr), kOk);
        EXPECT_EQ(height, view.engine.SpaceAbove() + view.engine.Ascent() + view.engine.Descent() +
                              view.engine.SpaceBelow());
        EXPECT_GT(height, previous) << "family " << family << " size " << size;
        previous = height;
      }
    }
  }
}

}  // namespace
