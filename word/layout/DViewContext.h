// DViewContext and DViewCaretState: the records the document view shares with its windows and
// every block.
#pragma once

#include <cstdint>

#include "common/DListenerRegistry.h"
#include "common/ITimerManager.h"

namespace word {

class IModel;
class ISelectionChanger;
class DRenderEngine;
class DCanvasManager;
class DCursor;
class DCallbackList;
class IPlatformModelExtender;

constexpr int32_t kViewUnset = 0x7FFF7FFF;

// The view's caret and gesture state; a word holding 0x7FFF7FFF is unset.
struct DViewCaretState {
  int32_t anchor_start = kViewUnset;  // the caret position after a key move
  int32_t anchor_end = kViewUnset;
  int32_t unit = 0;  // 0 character, 1 word, 2 paragraph
  int32_t gesture_x = kViewUnset;  // where the current stylus gesture began
  int32_t column = kViewUnset;     // preferred horizontal positions across vertical moves
  int32_t column_second = kViewUnset;
  int32_t level = kViewUnset;  // the selection level
  uint8_t at_line_end = 0;
  uint8_t tap_snap = 0;
  uint8_t spare[2] = {0, 0};
};
static_assert(sizeof(DViewCaretState) == 32, "eight words");

// Eleven words; the controller fills 0 to 9 but 3 and 6, the view the rest.
struct DViewContext {
  DListenerRegistry* listeners = nullptr;
  IModel* model = nullptr;
  ISelectionChanger* selection_changer = nullptr;
  DRenderEngine* render_engine = nullptr;
  DCanvasManager* canvases = nullptr;
  ITimerManager* timers = nullptr;
  DCursor* caret = nullptr;
  DCallbackList* state = nullptr;  // its mode is the document state
  void* resources = nullptr;
  IPlatformModelExtender* platform = nullptr;
  DViewCaretState* caret_state = nullptr;

  bool IsComplete() const {
    return listeners != nullptr && model != nullptr && selection_changer != nullptr &&
           render_engine != nullptr && canvases != nullptr && timers != nullptr &&
           caret != nullptr && state != nullptr && resources != nullptr && platform != nullptr;
  }
};

}  // namespace word
