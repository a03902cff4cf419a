// The tests' screens and a root block manager over the main story of a document shown on one
// of them, with the pixel readers of its window and its off-screen copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "word/layout/DViewBlockManager.h"
#include "word/layout/tests/DocumentView.h"

namespace word::viewtest {

// The window's top on the screen: inside the screen's frame, as the pane stands in the program.
constexpr int32_t kWindowY = 20;

struct Screen {
  int32_t width, height;
  uint32_t dpi;
};
// The default screen and the small one.
constexpr Screen kScreens[] = {{480, 640, 192}, {240, 320, 96}};

// A file of the view tests' fixtures (tests/data/).
std::string FixturePath(const char* name);

// The corpus documents the view tests scroll through (parentinvguid.doc, lists-margins.doc,
// Bug47958.doc); none when the corpus is absent.
std::vector<std::filesystem::path> ScrolledCorpusDocuments();

struct StoryView {
  StoryView(const std::filesystem::path& path, const Screen& screen);

  // A manager shown from content y (or from a first visible position), grown down to the
  // window's height.
  std::unique_ptr<DViewBlockManager> Shown(int32_t content_y, int32_t first = kViewUnset,
                                           int32_t content_x = 0);

  // Runs the edit through the model and hands the main story's records of the data changes it
  // sends to the manager, with their nesting levels, as the view does; how many were handed.
  void EditThroughManager(DViewBlockManager* manager, const std::function<void()>& edit,
                          size_t* handed);

  std::vector<uint32_t> Pixels(int32_t canvas, const QRect& rect) { return view.Pixels(canvas, rect); }
  std::vector<uint32_t> WindowPixels(const DViewBlockManager& m) {
    return Pixels(0, QRect{0, kWindowY, width, m.window_record().height});
  }
  // The off-screen copy's rows that hold content (below it the copy keeps what it had).
  std::vector<uint32_t> CanvasPixels(const DViewBlockManager& m, int32_t rows) {
    const DViewRecord& r = m.canvas_record();
    return Pixels(1, QRect{r.x, r.y, width, std::min(r.height, rows)});
  }

  DocumentView view;
  int32_t width = 0;
  int32_t height = 0;
  int32_t story_start = 0;
  int32_t story_end = 0;
  int32_t filled = 0;  // what the last Shown laid out
};

}  // namespace word::viewtest
