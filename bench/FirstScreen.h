// The root block manager of a story laid out down to the screen's height, as the word view
// benchmarks start from it. Answers 0, or the exit status naming the step that failed.
#pragma once

#include <cstdint>

#include "word/layout/DViewBlockManager.h"

namespace bench_view {

inline int LayOutFirstScreen(word::DViewBlockManager* manager, uint32_t start, uint32_t end,
                             int32_t width, int32_t screen_height, word::DViewContext* context,
                             void* window, int32_t* height) {
  if (manager->Init(0, static_cast<int32_t>(start), static_cast<int32_t>(end), 0, width,
                    word::kViewUnset, 0, context, nullptr, window) != kOk) {
    return 4;
  }
  word::DViewRecord rect{0, 0, width, 0, 0, 0, word::kViewUnset, word::kViewUnset};
  if (manager->SetViewRects(&rect, &rect) != kOk) return 5;
  *height = screen_height;
  if (manager->MoveEdge(word::kEdgeBottom, height, screen_height) != kOk) return 6;
  return 0;
}

}  // namespace bench_view
