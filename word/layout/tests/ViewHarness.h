// The view's test harness: a canvas-manager subclass that does what the word processor's own
// does (points to pixels at the screen's resolution and zoom, metrics adjusted for the scroll
// bar, placeholders), over the platform library's factory and a host window of the screen's
// size.
#pragma once

#include <memory>

#include "common/IQrnClassFactory.h"
#include "host/Host.h"
#include "word/layout/DCanvasManager.h"

namespace word::viewtest {

class TestCanvasManager : public DCanvasManager {
 public:
  TestCanvasManager() { SetDirectDrawing(false); }

  // The window rectangle for canvas 0 and {0, 0, off-screen width, window height} for canvas 1.
  QRESULT Attach(IQrnClassFactory* factory, const QRect& window_rect, HWND window,
                 int32_t offscreen_width, uint32_t dpi);

  QRESULT GetTextEncoding(int32_t* kind) override;
  QRESULT SetViewSize(int32_t width, int32_t height) override;
  // Placeholders 3 and 4: framed squares of 8, 16 or 32 pixels by the screen's resolution.
  QRESULT DrawPlaceholder(int32_t canvas, int32_t id, const QPoint* point) override;
  QRESULT GetPlaceholderSize(int32_t id, int32_t* width, int32_t* height) override;
  IQrnClassFactory* GetClassFactory() override { return factory_; }
  QRESULT ScaleFontSize(int32_t* size, bool apply_zoom) override;

  uint32_t Dpi() const { return dpi_; }
  void SetCompressTables(bool compress) { compress_tables_ = compress; }

 private:
  IQrnClassFactory* factory_ = nullptr;
  uint32_t dpi_ = 96;
  bool compress_tables_ = false;
};

// A host window of the screen's size with a factory and an attached canvas manager whose view
// size is set: the default screen (480 x 640 at 192 dpi) or the small one (240 x 320 at 96).
class ViewScreen {
 public:
  ViewScreen(int32_t width, int32_t height, uint32_t dpi);
  ~ViewScreen();
  ViewScreen(const ViewScreen&) = delete;
  ViewScreen& operator=(const ViewScreen&) = delete;

  QRESULT status() const { return status_; }
  TestCanvasManager& canvases() { return *manager_; }
  HWND window() const { return window_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  std::string folder_;
  HWND window_ = nullptr;
  std::unique_ptr<IQrnClassFactory> factory_;
  std::unique_ptr<TestCanvasManager> manager_;
  int32_t width_;
  int32_t height_;
  QRESULT status_ = 0;
};

}  // namespace word::viewtest
