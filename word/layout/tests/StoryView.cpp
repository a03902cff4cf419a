/*
 * Sets up a view of one document, lays story 0 out in a window through a block manager, and feeds
 * that manager the changes an edit makes. The constructor takes the width, height and story range
 * that Shown needs, so the view's status has to be kOk first. A manager from Shown can then go to
 * EditThroughManager.
 */
#include "word/layout/tests/StoryView.h"

#include <gtest/gtest.h>

#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/layout/DViewMessages.h"

namespace word::viewtest {

std::string FixturePath(const char* name) {
  return std::string(QRN_SOURCE_DIR) + "/word/layout/tests/data/" + name;
}

// All or nothing: one absent document gives an empty list, never a partial one.
std::vector<std::filesystem::path> ScrolledCorpusDocuments() {
  std::vector<std::filesystem::path> paths;
  for (const char* name : {"parentinvguid.doc", "lists-margins.doc", "Bug47958.doc"}) {
    std::filesystem::path path = doctest::CorpusDocument(name);
    if (path.empty() || !std::filesystem::exists(path)) return {};
    paths.push_back(path);
  }
  return paths;
}

StoryView::StoryView(const std::filesystem::path& path, const Screen& screen)
    : view(path, screen.width, screen.height, screen.dpi) {
  if (view.status() != kOk) return;
  view.screen.canvases().SetDirectDrawing(true);
  width = view.screen.canvases().Metrics().view_width;
  height = screen.height - 2 * kWindowY;
  uint32_t start = 0, end = 0;
  view.loaded.model->GetStoryRange(0, &start, &end);
  story_start = static_cast<int32_t>(start);
  story_end = static_cast<int32_t>(end);
}

std::unique_ptr<DViewBlockManager> StoryView::Shown(int32_t content_y, int32_t first,
                                                    int32_t content_x) {
  auto manager = std::make_unique<DViewBlockManager>();
  EXPECT_EQ(manager->Init(0, story_start, story_end, 0, width, kViewUnset, 0, &view.context,
                          nullptr, &view.window),
            kOk);
  // Both records start with height 0, so the MoveEdge call below does the filling. An unset first
  // position takes an unset offset too, a given one offset 0.
  DViewRecord window{0,         kWindowY, width, 0, content_x, content_y,
                     first,     first == kViewUnset ? kViewUnset : 0};
  DViewRecord canvas{0,         0,         width, 0, content_x, content_y,
                     window.first_position, window.first_offset};
  EXPECT_EQ(manager->SetViewRects(&window, &canvas), kOk);
  // Goes in as the height wanted and comes back as the height filled: with 600 wanted and 450
  // filled, the last 150 are blanked below.
  int32_t distance = height;
  EXPECT_EQ(manager->MoveEdge(kEdgeBottom, &distance, height), kOk);
  filled = distance;
  // Past the content's end the window is blank, as a rebuild leaves it.
  if (distance < height) {
    EXPECT_EQ(manager->MoveCanvasEdge(kEdgeBottom, height - distance), kOk);
    EXPECT_EQ(manager->EraseBelow(height - distance), kOk);
  }
  return manager;
}

void StoryView::EditThroughManager(DViewBlockManager* manager, const std::function<void()>& edit,
                                   size_t* handed) {
  edittest::ChangeRecorder changes;
  DListenerRegistry* registry = view.loaded.binding.GetListenerRegistry();
  registry->Add(kDataChangeChannel, &changes);
  edit();
  // The records are replayed only after the edit has ended, so each is handled against the
  // finished model.
  registry->Remove(kDataChangeChannel, &changes);
  *handed = 0;
  for (const DStoryChangeRecord& r : changes.records) {
    // Changes to other stories are neither passed on nor counted in handed.
    if (r.story != 0) continue;
    DStoryChange change = StoryChangeOf(r);
    ASSERT_EQ(SetChangeLevels(view.loaded.model.get(), &change), kOk);
    ASSERT_EQ(manager->OnDataChange(&change), kOk);
    ++*handed;
  }
}

}  // namespace word::viewtest
