// Test support of the page engine: a host window, a font manager at 72 dots per inch (so that
// a device font of n twentieths of a point is n twentieths of a page pixel at the viewer's 144
// pixels per inch), bitmap canvases, a class factory that makes them, and documents with an
// interpreter over them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ICanvas.h"
#include "pdf/reader/tests/PDFContentTestSupport.h"
#include "pdf/viewer/DPDFInterpreter.h"
#include "pdf/viewer/DPageLayoutInfo.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"
#include "platformlib/tests/HostWindow.h"

namespace viewertest {

constexpr uint32_t kFontDpi = 72;

// Makes bitmap canvases over one font manager, as the platform library's factory does.
class CanvasFactory : public TestClassFactory {
 public:
  CanvasFactory(platformlib::DFontManagerWin32* fonts, HWND window)
      : fonts_(fonts), window_(window) {}
  QRESULT CreateCanvas(ICanvas** canvas, uint32_t kind, const QRect* bounds) override {
    if (canvas == nullptr || bounds == nullptr) return 0x07370004;
    auto* made = new platformlib::DCanvasWin32();
    *canvas = made;
    ++created;
    return made->Init(static_cast<int32_t>(kind), bounds, fonts_, window_);
  }
  int created = 0;

 private:
  platformlib::DFontManagerWin32* fonts_;
  HWND window_;
};

// A window, the fonts and a measuring canvas of the default screen's size.
class EngineEnvironment {
 public:
  EngineEnvironment() {
    window = host.Get();
    fonts = new platformlib::DFontManagerWin32();
    fonts->Init(window, kFontDpi);
    view = NewCanvas(480, 640);
  }
  ~EngineEnvironment() {
    for (ICanvas* canvas : canvases) canvas->Release();
    fonts->Release();
  }
  EngineEnvironment(const EngineEnvironment&) = delete;
  EngineEnvironment& operator=(const EngineEnvironment&) = delete;

  platformlib::DCanvasWin32* NewCanvas(int32_t width, int32_t height) {
    auto* canvas = new platformlib::DCanvasWin32();
    QRect bounds{0, 0, width, height};
    EXPECT_EQ(canvas->Init(kCanvasBitmap, &bounds, fonts, window), 0u);
    canvases.push_back(canvas);
    return canvas;
  }

  HostWindow host;
  HWND window = nullptr;
  platformlib::DFontManagerWin32* fonts = nullptr;
  platformlib::DCanvasWin32* view = nullptr;
  std::vector<ICanvas*> canvases;
};

// A document opened from PDF text or a path, with an interpreter at 144 pixels per inch.
struct EngineFixture {
  EngineEnvironment* environment;
  std::unique_ptr<pdftest::ContentFixture> document;
  pdf::DPDFInterpreter interpreter;
  QRESULT init_result = 0;

  EngineFixture(EngineEnvironment* env, const std::string& pdf)
      : environment(env), document(std::make_unique<pdftest::ContentFixture>(pdf)) {
    Start();
  }
  EngineFixture(EngineEnvironment* env, const std::filesystem::path& path)
      : environment(env), document(std::make_unique<pdftest::ContentFixture>(path)) {
    Start();
  }
  void Start() {
    if (document->OpenResult() != 0) return;
    init_result = interpreter.Init(document->opened->document, environment->view, 144,
                                   &document->opened->registry);
  }
};

// Every display item of a page in page view, copied (text with its characters as UTF-8),
// released batch by batch as the engine does.
struct CollectedItem {
  int32_t kind;
  QRect box;
  std::string text;
  pdf::DPDFTextStyle style;
  int32_t paint;
  QColor fill;
  QColor stroke;
  std::vector<pdf::DPDFPathSegment> segments;
};

inline QRESULT CollectPage(pdf::DPDFInterpreter* engine, uint32_t page,
                           std::vector<CollectedItem>* out, std::vector<size_t>* batches = nullptr) {
  pdf::PDFViewKey key{page, pdf::kViewModePage, 100, 0, 0, 0, 0, 0, 0};
  for (int guard = 0; guard < 1000000; ++guard) {
    pdf::DPDFDisplayList* items = nullptr;
    QRESULT result = engine->GetDisplayItems(&key, &items);
    if (result != 0) return result;
    if (batches != nullptr) batches->push_back(items->Count());
    for (uint32_t i = 0; i < items->Count(); ++i) {
      pdf::DPDFDisplayItem item{};
      items->GetAt(i, &item);
      if (item.kind == pdf::kItemEndOfPage) return 0;
      CollectedItem copy{};
      copy.kind = item.kind;
      if (item.kind == pdf::kItemText) {
        copy.box = QRect{item.text.x, item.text.top, item.text.width, item.text.height};
        copy.text = pdftest::Utf16ToUtf8(item.text.characters, item.text.count);
        copy.style = item.text.style;
      } else if (item.kind == pdf::kItemImage) {
        copy.box = QRect{item.image.x, item.image.top, item.image.width, item.image.height};
      } else if (item.kind == pdf::kItemPath) {
        copy.box = item.path.box;
        copy.paint = item.path.attributes.paint;
        copy.fill = item.path.attributes.fill;
        copy.stroke = item.path.attributes.stroke;
        for (uint32_t s = 0; s < item.path.subpaths->Count(); ++s) {
          pdf::DPDFSubpath subpath{};
          item.path.subpaths->GetAt(s, &subpath);
          for (uint32_t k = 0; subpath.segments != nullptr && k < subpath.segments->Count(); ++k) {
            pdf::DPDFPathSegment segment{};
            subpath.segments->GetAt(k, &segment);
            copy.segments.push_back(segment);
          }
        }
      }
      out->push_back(copy);
    }
  }
  return 0x073700FF;
}

}  // namespace viewertest
