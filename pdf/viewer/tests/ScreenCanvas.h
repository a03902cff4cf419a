// The default screen for the viewer's fuzz targets and benchmarks: a 480x640 window, a 72-dpi
// font manager and a bitmap canvas over it (the measuring canvas of the page engine), with a
// runtime folder of its own that goes when the screen does.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "host/Host.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"

namespace pdftest {

struct ScreenCanvas {
  ScreenCanvas() {
    char made[] = "/tmp/pdf_screen_XXXXXX";
    if (mkdtemp(made) != nullptr) {
      folder = made;
      setenv("PENWICK_RUNTIME_DIR", made, 1);
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ScreenCanvas";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, u"ScreenCanvas", u"Penwickia", WS_POPUP, 0, 0, 480, 640, nullptr, nullptr,
                             nullptr, nullptr);
    fonts = new platformlib::DFontManagerWin32();
    fonts->Init(window, 72);
    view = NewCanvas();
  }
  ScreenCanvas(const ScreenCanvas&) = delete;
  ScreenCanvas& operator=(const ScreenCanvas&) = delete;
  ~ScreenCanvas() {
    view->Release();
    fonts->Release();
    DestroyWindow(window);
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }

  // Another bitmap canvas of the screen's size over the same fonts; the caller releases it.
  platformlib::DCanvasWin32* NewCanvas() const {
    QRect bounds{0, 0, 480, 640};
    auto* canvas = new platformlib::DCanvasWin32();
    canvas->Init(kCanvasBitmap, &bounds, fonts, window);
    return canvas;
  }

  std::string folder;
  HWND window = nullptr;
  platformlib::DFontManagerWin32* fonts = nullptr;
  platformlib::DCanvasWin32* view = nullptr;
};

}  // namespace pdftest
