// The record every view and block of one document's views points to: the platform binding,
// the model, the text render engine, the caret, the main window's background-draw blockers and
// the caret state of the view shown last.  The document controller owns it; the view manager
// fills the model, render-engine and caret fields when it attaches.
#pragma once

#include <cstdint>

namespace slides {

class DBackgroundDrawBlockerList;
class DCaretState;
class DCursor;
class DRenderEngine;
class IModel;
class IPlatformExtender;

struct DViewContext {
  IPlatformExtender* platform;
  IModel* model;
  DRenderEngine* render_engine;
  DCursor* caret;
  DBackgroundDrawBlockerList* blockers;  // state word 2 once the main window's machinery stands
  DCaretState* caret_state;
};

// A text edit in flat positions of a text view: the first changed position and the end of the
// replaced range (numbered before the edit), the caret after the edit and the redraw end
// (numbered after it), and the change of length.
struct DTextChange {
  uint32_t start;
  uint32_t end;
  uint32_t caret;
  uint32_t redraw_end;
  int32_t length_change;
};

}  // namespace slides
