// A .doc document through the binary model, laid out on a screen's canvases: the model's test
// binding hands out the screen's canvas manager, and a render engine runs over both.  Fixture
// documents are written by the model's own builder from plain text.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "word/doc/tests/ModelLoadSupport.h"
#include "word/layout/DCursor.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/DViewContext.h"
#include "word/layout/tests/TestWindow.h"
#include "word/layout/tests/ViewHarness.h"
#include "word/model/IResourceManager.h"

namespace word::viewtest {

// The paragraphs of the main story as [start, end) ranges.
std::vector<std::pair<int32_t, int32_t>> MainStoryParagraphs(IModel* model);

// Writes a document of the text (CR ends a paragraph) through the model's builder.
bool BuildTextDocument(const std::filesystem::path& path, const std::string& text);

// The first row where two pixel lists of the width differ, or -1.
int FirstDifferentRow(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int32_t width);

// The resource manager of the view context: the messages asked to be shown, answered at once.
struct RecordingResources : IResourceManager {
  QRESULT ShowMessage(uint32_t number, uint32_t*) override {
    shown.push_back(number);
    return kOk;
  }
  QRESULT MessageBox(uint32_t, const VString*, const VString&, uint32_t, uint32_t* result) override {
    if (result != nullptr) *result = 1;
    return kOk;
  }
  std::vector<uint32_t> shown;
};

// The view context of a screen over a loaded model: the render engine bound to the model and
// the binding (which hands out the screen's canvas manager), the caret blinking on the
// binding's timers while the state block is in editing mode, a window that answers that it is
// the active one.
QRESULT BindViewContext(ViewScreen* screen, IModel* model, testsupport::TestBinding* binding,
                        DRenderEngine* engine, DCallbackList* state, DCursor* caret,
                        DViewCaretState* caret_state, IResourceManager* resources,
                        DViewContext* context, TestWindow* window);

// The screens of the main story from its start, a page apart, as PNG files of the whole screen
// (snapshots/NAME-PAGE.png in the working folder; none for an empty name); with first, the
// first one's pixels; with every, each screen's.
struct ScreenPixels {
  std::vector<uint32_t> rgb;  // 0xRRGGBB, a row after another
  int width = 0, height = 0;  // the host screen's, which a smaller window stands at the top left of
  uint64_t changes = 0;       // the host screen's count of drawing calls when it was copied
};
void WriteScreenSnapshots(ViewScreen* screen, DViewContext* context, TestWindow* window,
                          const std::string& name, int pages, ScreenPixels* first = nullptr,
                          std::vector<ScreenPixels>* every = nullptr);

struct DocumentView {
  DocumentView(const std::filesystem::path& document, int32_t width = 480, int32_t height = 640,
               uint32_t dpi = 192);
  QRESULT status() const { return status_; }
  // The lines of the paragraph at start, laid out at the width from the paragraph's start.
  struct Line {
    int32_t start, next, height;
    uint32_t kept, count;
    int32_t kept_right;  // x behind the kept characters
  };
  QRESULT LayOutParagraph(uint32_t story, int32_t start, int32_t limit, int32_t width,
                          std::vector<Line>* lines);
  DLineRequest Request(uint32_t story, int32_t start, int32_t limit, int32_t width) const {
    return DLineRequest{story, start, limit, width, 0, 0};
  }
  // The rectangle's pixels as 0xRRGGBB, a row after another: the off-screen canvas's rows
  // (canvas 1), or the window's from the screen it shows on (canvas 0).
  std::vector<uint32_t> Pixels(int32_t canvas, const QRect& rect);

  ViewScreen screen;
  doctest::LoadedModel loaded;
  DRenderEngine engine;
  // A complete view context over them: the caret blinks on the binding's timers and draws
  // while the state block is in editing mode; the window answers that it is the active one.
  DCallbackList state;
  DCursor caret;
  DViewCaretState caret_state;
  DViewContext context;
  TestWindow window;
  RecordingResources resources;

 private:
  QRESULT status_ = 0;
};

}  // namespace word::viewtest
