/*
 * Turns plain text into a document file, sets a loaded document up on a test screen, and gives
 * tests its layout and pixels as plain vectors. DocumentView's constructor passes its own members
 * to BindViewContext, which joins model, engine, caret and window into one context.
 * LayOutParagraph then runs the engine without drawing, while Pixels reads back what was drawn, so
 * a caller checks status() first and draws before reading.
 */
#include "word/layout/tests/DocumentView.h"

#include <fstream>

#include "common/VFile.h"
#include "host/graphics/GdiObjects.h"
#include "host/files/PathMapping.h"
#include "word/doc/DWordBuilder.h"
#include "word/model/IModel.h"

namespace word::viewtest {

// Steps from each paragraph's end to the next, so the ranges join without gaps. A failed story
// range gives an empty list; a failed or non-advancing paragraph ends the walk with those found so
// far.
std::vector<std::pair<int32_t, int32_t>> MainStoryParagraphs(IModel* model) {
  std::vector<std::pair<int32_t, int32_t>> out;
  uint32_t story_start = 0, story_end = 0;
  if (model->GetStoryRange(0, &story_start, &story_end) != kOk) return out;
  for (uint32_t at = story_start; at < story_end;) {
    uint32_t start = 0, end = 0;
    PapRecord pap{};
    if (model->GetParagraphAt(0, at, &start, &end, &pap) != kOk || end <= at) break;
    out.push_back({static_cast<int32_t>(at), static_cast<int32_t>(end)});
    at = end;
  }
  return out;
}

bool BuildTextDocument(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path source = path;
  source += ".txt";
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and
  // closed before input opens it. Binary mode keeps the CRs and LFs as given.
  std::ofstream(source, std::ios::binary) << text;
  VFile output, input;
  if (output.SetPath(host::DevicePath(path.string()).c_str()) != kOk ||
      input.SetPath(host::DevicePath(source.string()).c_str()) != kOk || input.Open(1) != kOk) {
    return false;
  }
  DWordBuilder builder;
  bool built = builder.Build(&output, &input) == kOk;
  input.Close();
  std::filesystem::remove(source);
  return built;
}

QRESULT BindViewContext(ViewScreen* screen, IModel* model, testsupport::TestBinding* binding,
                        DRenderEngine* engine, DCallbackList* state, DCursor* caret,
                        DViewCaretState* caret_state, IResourceManager* resources,
                        DViewContext* context, TestWindow* window) {
  // Set before engine->Init, which is handed this binding.
  binding->canvas_manager = &screen->canvases();
  QRESULT result = engine->Init(model, binding);
  state->SetEnabled(1);
  state->SetMode(2);
  if (result == kOk) result = caret->Init(binding->GetTimerManager(), &screen->canvases(), state);
  context->listeners = binding->GetListenerRegistry();
  context->model = model;
  context->selection_changer = model->GetSelectionChanger();
  context->render_engine = engine;
  context->canvases = &screen->canvases();
  context->timers = binding->GetTimerManager();
  context->caret = caret;
  context->state = state;
  context->resources = resources;
  context->platform = binding;
  context->caret_state = caret_state;
  window->answers = true;
  window->active = true;
  return result;
}

DocumentView::DocumentView(const std::filesystem::path& document, int32_t width, int32_t height,
                           uint32_t dpi)
    : screen(width, height, dpi), loaded(document) {
  // The first failure is kept and the later steps are skipped, so the context is bound only over a
  // working screen and a loaded model.
  status_ = screen.status();
  if (status_ == kOk) status_ = loaded.result;
  if (status_ == kOk) {
    status_ = BindViewContext(&screen, loaded.model.get(), &loaded.binding, &engine, &state, &caret,
                              &caret_state, &resources, &context, &window);
  }
}

// With width 4, a first mismatch at index 9 gives row 2. If one list is a prefix of the other, the
// row where the shorter ends is returned: 8 against 12 pixels also gives 2. The width must not be
// zero.
int FirstDifferentRow(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int32_t width) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) return static_cast<int>(i / width);
  }
  return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()) / width);
}

std::vector<uint32_t> DocumentView::Pixels(int32_t canvas, const QRect& rect) {
  std::vector<uint32_t> out;
  if (canvas == 1) {
    std::vector<QColor> row(static_cast<size_t>(rect.width));
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
      uint32_t count = static_cast<uint32_t>(rect.width);
      if (screen.canvases().Canvas(1)->ReadPixels(y, rect.x, &count, row.data()) != kOk) break;
      // Takes the count as ReadPixels leaves it, so the result can hold fewer than width times
      // height pixels.
      for (uint32_t i = 0; i < count; ++i) {
        out.push_back((uint32_t{row[i].red} << 16) | (uint32_t{row[i].green} << 8) | row[i].blue);
      }
    }
    return out;
  }
  std::vector<uint32_t> shown;
  int width = 0, height = 0;
  uint64_t changes = 0;
  host::CopyScreenRgb(&shown, &width, &height, &changes);
  // Cut off at the screen's right and bottom edges only; x and y must not be negative.
  for (int32_t y = rect.y; y < rect.y + rect.height && y < height; ++y) {
    for (int32_t x = rect.x; x < rect.x + rect.width && x < width; ++x) {
      out.push_back(shown[static_cast<size_t>(y) * width + x]);
    }
  }
  return out;
}

QRESULT DocumentView::LayOutParagraph(uint32_t story, int32_t start, int32_t limit, int32_t width,
                                      std::vector<Line>* lines) {
  lines->clear();
  for (int32_t at = start; at < limit;) {
    DLineRequest request = Request(story, at, limit, width);
    int32_t next = 0, height = 0;
    QRESULT result = engine.RenderLine(&request, &next, &height, nullptr);
    if (result != kOk) return result;
    // The record just behind the kept characters supplies their right edge. The engine's values
    // describe its latest RenderLine, so they are copied before the next pass.
    lines->push_back(Line{at, next, height, engine.KeptCount(), engine.CharCount(),
                          engine.Chars()[engine.KeptCount()].x});
    if (next <= at) return 0x07370906;  // no progress: a fault of the layout
    at = next;
    if (lines->size() > 100000) return 0x07370906;
  }
  return kOk;
}

}  // namespace word::viewtest
