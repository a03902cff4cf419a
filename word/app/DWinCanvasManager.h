// DWinCanvasManager: the word processor's canvas manager.  It attaches the view's two
// canvases (the window's and the off-screen one) to the platform library's factory and the main
// window, scales font sizes from points to pixels at the screen's resolution and the zoom,
// adjusts the layout metrics for the scroll bar and the device, and draws the placeholder
// pictures of content the view does not render from the program's own bitmaps.
#pragma once

#include <cstdint>

#include "word/layout/DCanvasManager.h"

typedef struct HWND__* HWND;

namespace quillset {

class DWinMobResourceManager;

class DWinCanvasManager : public word::DCanvasManager {
 public:
  DWinCanvasManager() { SetDirectDrawing(false); }
  ~DWinCanvasManager() override = default;

  // Canvas 0 on the window rectangle, canvas 1 of {0, 0, off-screen width, window height};
  // 0x7370003 without a factory, 0x7370004 without a resource manager.
  QRESULT Attach(IQrnClassFactory* factory, DWinMobResourceManager* resources,
                 const QRect& window_rect, HWND window, int32_t offscreen_width);

  QRESULT GetTextEncoding(int32_t* kind) override;
  QRESULT SetViewSize(int32_t width, int32_t height) override;
  QRESULT DrawPlaceholder(int32_t canvas, int32_t id, const QPoint* point) override;
  QRESULT GetPlaceholderSize(int32_t id, int32_t* width, int32_t* height) override;
  IQrnClassFactory* GetClassFactory() override { return factory_; }
  QRESULT ScaleFontSize(int32_t* size, bool apply_zoom) override;

  uint32_t Dpi() const { return dpi_; }
  // Tests set the resolution without a window.
  void SetDpi(uint32_t dpi) { dpi_ = dpi; }
  void SetCompressTables(bool compress) { compress_tables_ = compress; }
  bool CompressTables() const { return compress_tables_; }

 private:
  HWND window_ = nullptr;
  DWinMobResourceManager* resources_ = nullptr;
  uint32_t dpi_ = 96;
  IQrnClassFactory* factory_ = nullptr;
  bool compress_tables_ = false;
};

}  // namespace quillset
