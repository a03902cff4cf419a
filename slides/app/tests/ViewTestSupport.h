// Helpers of the view and controller tests: a host window of a screen's size with the
// program's canvas manager over the platform library, the tests' binding answering with that
// canvas manager, and a document controller over a copy of a presentation.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/ICanvas.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "common/tests/Corpus.h"
#include "common/tests/TestFiles.h"
#include "host/Host.h"
#include "host/resources/Resources.h"
#include "platformlib/DPlatformLibFactory.h"
#include "platformlib/VZlibStream.h"
#include "slides/app/DPresDocument.h"
#include "slides/app/DPresViewMgr.h"
#include "slides/app/DWinCanvasManager.h"
#include "slides/app/DWinResourceManager.h"
#include "slides/app/IModel.h"
#include "slides/app/IScrollbarManager.h"
#include "slides/app/testbinding/TestPlatform.h"

namespace slides {
namespace viewtest {

inline std::filesystem::path SlideshowCorpus() { return testcorpus::CorpusRoot() / "slideshow"; }

// A host window of a screen's size, the platform library's factory, the program's resources
// and the program's canvas manager over them at the fit zoom.
class Screen {
 public:
  Screen(int32_t width, int32_t height, uint32_t dpi) : folder_("slides_view_screen") {
    setenv("PENWICK_RUNTIME_DIR", folder_.path().c_str(), 1);
    setenv("PENWICK_DPI", std::to_string(dpi).c_str(), 1);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"LanternsetViewScreen";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"LanternsetViewScreen", u"Lanternset", WS_POPUP | WS_VISIBLE, 0,
                              0, width, height, nullptr, nullptr, nullptr, nullptr);
    module_ = host::resources::LoadResourceModule(QRN_PROGRAM_DIR "/Lanternset.res");
    resources_ = std::make_unique<DWinResourceManager>(window_, module_);
    manager.SetClassFactory(&factory_);
    status = manager.Init(resources_.get(), QRect{0, 0, width, height}, window_);
    if (status == kOk) status = manager.SetZoom(0, 0);
    if (status == kOk) status = manager.InitLayoutMetrics(width, height);
  }
  ~Screen() {
    if (window_ != nullptr) DestroyWindow(window_);
    if (module_ != nullptr) host::resources::CloseResourceModule(module_);
    unsetenv("PENWICK_DPI");
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The colour of a pixel of the window canvas.
  QColor Pixel(int32_t x, int32_t y) {
    QColor c{};
    manager.Canvas(0)->GetPixel(x, y, &c);
    return c;
  }

  // The colours of a rectangle of the window canvas, row by row, as 0xRRGGBB, read under one
  // lock of the canvas.
  std::vector<uint32_t> PixelRows(int32_t left, int32_t top, int32_t width, int32_t height) {
    std::vector<uint32_t> pixels;
    HDC dc = nullptr;
    ICanvas* canvas = manager.Canvas(0);
    if (canvas == nullptr || canvas->LockDC(&dc) != kOk) return pixels;
    pixels.reserve(size_t(width) * size_t(height));
    for (int32_t y = top; y < top + height; ++y) {
      for (int32_t x = left; x < left + width; ++x) {
        const COLORREF c = ::GetPixel(dc, x, y);
        pixels.push_back(uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 |
                         GetBValue(c));
      }
    }
    canvas->UnlockDC();
    return pixels;
  }

  DWinCanvasManager manager;
  QRESULT status = 0;

 private:
  testfiles::TempFolder folder_;
  HWND window_ = nullptr;
  HMODULE module_ = nullptr;
  platformlib::DPlatformLibFactory factory_;
  std::unique_ptr<DWinResourceManager> resources_;
};

// The main window's scroll bars as the text views see them: 9 pixels wide, page value 11; each
// bar's rectangle and last thumb position kept.
class RecordingScrollbars : public IScrollbarManager {
 public:
  struct Bar {
    QRect rect;
    int32_t position;
    int32_t page;
    bool alive;
  };
  QRESULT GetScrollBarWidth(int32_t* width) override {
    *width = 9;
    return kOk;
  }
  QRESULT CreateScrollBar(uint32_t, const QRect& rect, uint32_t* id) override {
    bars.push_back(Bar{rect, -1, 0, true});
    *id = static_cast<uint32_t>(bars.size());
    return kOk;
  }
  QRESULT DestroyScrollBar(uint32_t id) override {
    if (id == 0 || id > bars.size()) return 0x07370009;
    bars[id - 1].alive = false;
    return kOk;
  }
  QRESULT GetScrollBarRect(uint32_t id, QRect* rect) override {
    if (id == 0 || id > bars.size()) return 0x07370009;
    *rect = bars[id - 1].rect;
    return kOk;
  }
  QRESULT MoveScrollBar(uint32_t id, const QRect& rect) override {
    if (id == 0 || id > bars.size()) return 0x07370009;
    bars[id - 1].rect = rect;
    return kOk;
  }
  QRESULT SetScrollBarPos(uint32_t id, int32_t position, int32_t page) override {
    if (id == 0 || id > bars.size()) return 0x07370009;
    bars[id - 1].position = position;
    bars[id - 1].page = page;
    return kOk;
  }
  QRESULT RedrawScrollBar(uint32_t) override { return kOk; }
  QRESULT ReservedSlot7() override { return kOk; }
  QRESULT ReservedSlot8() override { return kOk; }
  int32_t GetPageValue() override { return 11; }
  std::vector<Bar> bars;
};

// The tests' binding with a canvas manager.
class ViewPlatform : public testbinding::TestPlatform {
 public:
  ViewPlatform(const std::filesystem::path& data, DCanvasManager* canvases)
      : testbinding::TestPlatform(data), canvases_(canvases) {
    blockers.state = 2;
    blockers.enabled = 1;
  }
  DCanvasManager* GetCanvasManager() override { return canvases_; }
  IScrollbarManager* GetScrollbarManager() override { return scrollbars; }
  // Inflating streams as the program's binding makes them (the Open XML model reads its parts
  // through them).
  QRESULT CreateZlibStream(IQrnInflateStream** stream) override {
    *stream = new platformlib::VZlibStream();
    return kOk;
  }

  IScrollbarManager* scrollbars = nullptr;  // none unless a test gives one

 private:
  DCanvasManager* canvases_;
};

// A controller over a copy of a presentation in a folder of its own, on a screen.
class Document {
 public:
  Document(int32_t width, int32_t height, uint32_t dpi)
      : screen(width, height, dpi),
        folder("slides_doc"),
        platform(folder.path() / "data", &screen.manager) {
    attached = controller.AttachPlatform(QRect{0, 0, width, height}, &platform);
  }
  ~Document() { controller.CloseDocument(); }

  std::filesystem::path Path() const { return folder.path() / "doc.ppt"; }
  void UseCopyOf(const std::filesystem::path& source) {
    std::filesystem::copy_file(source, Path(), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(Path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  VFile* File() {
    device = testfiles::DeviceName(Path().string());
    file.SetPath(device.c_str());
    return &file;
  }
  // Probes and opens the copy in the slide view.
  QRESULT Open() {
    uint32_t type = 0;
    DPresDocument::ProbeFileType(File(), &type);
    return controller.OpenDocument(File(), kViewModeSlide, ids, type, 0);
  }
  IModel* Model() const { return controller.GetModel(); }
  DPresViewMgr* Views() const { return controller.GetViewManager(); }
  int16_t SlideCount() {
    int16_t count = -1;
    controller.GetSlideCount(&count);
    return count;
  }
  uint32_t CurrentSlide() {
    uint32_t slide = 0xFFFFFFFF;
    controller.GetCurrentSlide(&slide);
    return slide;
  }
  // The model's selection set to a caret or a range in one block of a slide.
  QRESULT Select(int16_t slide, int16_t block, int32_t from, int32_t to) {
    DPresSelection s{slide, block, from, slide, block, to};
    return Model()->SetSelection(s);
  }
  std::u16string BlockText(uint32_t slide, uint32_t block) {
    int32_t id = 0;
    ISlide* s = nullptr;
    std::u16string text;
    if (Model()->GetSlideIdAt(slide, &id) != kOk || Model()->GetSlide(id, &s) != kOk) return text;
    char16_t* chars = nullptr;
    uint32_t count = 0;
    if (s->GetText(block, &chars, &count) == kOk && chars != nullptr) text.assign(chars, count);
    delete[] chars;
    s->Release();
    return text;
  }

  Screen screen;
  testfiles::TempFolder folder;
  ViewPlatform platform;
  DPresDocument controller;
  VFile file;
  std::u16string device;
  int32_t ids[2] = {0, 0};
  QRESULT attached = 0;
};

inline std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline void SetText(VString* text, const std::u16string& chars) {
  text->SetWide(chars.data(), uint32_t(chars.size()), kVStringUtf16LE);
}

// A UTF-16 text for the controller's calls.
class Text {
 public:
  explicit Text(const std::u16string& chars) { SetText(&text_, chars); }
  operator const VString&() const { return text_; }

 private:
  VString text_;
};

}  // namespace viewtest
}  // namespace slides
