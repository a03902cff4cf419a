// The screens of a story written as PNG files to be looked at (snapshots/ in the build folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/graphics/GdiObjects.h"
#include "word/layout/DViewBlockManager.h"
#include "word/layout/tests/DocumentView.h"

namespace word::viewtest {

// Lays out story 0 in a pane on the screen and pages down through it, keeping the screens as
// pixels, PNG files or both. Each turn of the loop captures before it scrolls, so page 0 shows the
// story's start and at most `pages` screens come out. A failed assertion returns from this
// function only, so the caller must check for it.
void WriteScreenSnapshots(ViewScreen* screen, DViewContext* context, TestWindow* window,
                          const std::string& name, int pages, ScreenPixels* first,
                          std::vector<ScreenPixels>* every) {
  screen->canvases().SetDirectDrawing(true);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(context->model->GetStoryRange(0, &start, &end), kOk);
  int32_t width = screen->canvases().Metrics().view_width;
  DViewBlockManager manager;
  ASSERT_EQ(manager.Init(0, static_cast<int32_t>(start), static_cast<int32_t>(end), 0, width,
                         kViewUnset, 0, context, nullptr, window),
            kOk);
  // Inside the screen's frame, as the pane stands in the program.
  DViewRecord pane{0, 20, width, 0, 0, 0, kViewUnset, kViewUnset};
  ASSERT_EQ(manager.SetViewRects(&pane, &pane), kOk);
  // Leaves 20 pixels above, the pane's y, and 20 below: a screen 480 high gives 440.
  const int32_t window_height = screen->height() - 40;
  int32_t height = window_height;
  // The height passed in comes back as the part filled; 300 of 440 leaves 140 to blank.
  ASSERT_EQ(manager.MoveEdge(kEdgeBottom, &height, height), kOk);
  if (height < window_height) {
    // Below the content the pane is blank.
    ASSERT_EQ(manager.MoveCanvasEdge(kEdgeBottom, window_height - height), kOk);
    ASSERT_EQ(manager.EraseBelow(window_height - height), kOk);
  }
  if (first != nullptr) {
    uint64_t changes = 0;
    host::CopyScreenRgb(&first->rgb, &first->width, &first->height, &changes);
  }
  if (!name.empty()) std::filesystem::create_directories("snapshots");
  for (int page = 0; page < pages; ++page) {
    if (every != nullptr) {
      ScreenPixels shown;
      host::CopyScreenRgb(&shown.rgb, &shown.width, &shown.height, &shown.changes);
      every->push_back(std::move(shown));
    }
    if (!name.empty()) {
      ASSERT_TRUE(host::WriteScreenPng("snapshots/" + name + "-" + std::to_string(page) + ".png"));
    }
    int32_t moved = 0;
    ASSERT_EQ(manager.ScrollPage(kAxisVertical, true, &moved), kOk);
    // No movement means the story's end, and going on would repeat the last screen.
    if (moved == 0) break;
  }
}

}  // namespace word::viewtest
