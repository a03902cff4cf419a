// The presentation program's canvas manager over the platform library: a window canvas
// (selector 0) the size of the view and a buffer canvas (selector 1) of the same size, the
// shared font manager, the zoom and fit mode of the slide, and a dirty rectangle that drawing
// aimed at the window grows instead of drawing while direct drawing is off.
#pragma once

#include <cstdint>

#include "common/DFontSpec.h"
#include "common/Utilities.h"
#include "host/graphics/Gdi.h"
#include "slides/app/DCanvasManager.h"

class IQrnClassFactory;
typedef struct HWND__* HWND;

namespace slides {

class DWinResourceManager;

class DWinCanvasManager : public DCanvasManager {
 public:
  DWinCanvasManager();
  ~DWinCanvasManager() override;

  // The platform library's factory (not owned); the platform binding hands it over.
  void SetClassFactory(IQrnClassFactory* factory) { factory_ = factory; }
  // Creates both canvases for the view rectangle and reads the window's display resolution.
  QRESULT Init(DWinResourceManager* resources, const QRect& view, HWND main_window);
  // 0 fits the slide to the view; any other value is the zoom in thousandths, which leaves
  // fit mode unless keep_fit is set.
  QRESULT SetZoom(int32_t thousandths, uint8_t keep_fit);
  QRESULT Resize(const QRect& view);

  QRESULT InitLayoutMetrics(int32_t width, int32_t height) override;
  QRESULT GetTextEncoding(int32_t* encoding) override;
  int32_t GetBufferWidth() override { return buffer_width_; }
  int32_t GetBufferHeight() override { return buffer_height_; }
  QRESULT SetBufferSize(int32_t width, int32_t height) override;
  QRESULT SetFont(uint32_t font, uint32_t points, uint32_t style, uint8_t selected) override;
  QRESULT SetTextColour(uint32_t colour) override;
  QRESULT SetFillColour(uint32_t colour) override;
  QRESULT GetFontMetrics(int32_t* height, int32_t* descent) override;
  QRESULT MeasureChar(const VString& text, uint32_t index, int32_t* width) override;
  QRESULT GetBitmapSize(uint32_t picture, int32_t* width, int32_t* height) override;
  QRESULT GetClipRect(uint32_t selector, QRect* rect) override;
  QRESULT SetClipRect(uint32_t selector, const QRect& rect) override;
  QRESULT DrawText(uint32_t selector, const VString& text, uint32_t first, uint32_t count,
                   int32_t x, int32_t y) override;
  QRESULT DrawLine(uint32_t selector, DCanvasPoint from, DCanvasPoint to) override;
  QRESULT FillRect(uint32_t selector, const QRect& rect) override;
  QRESULT FrameRect(uint32_t selector, const QRect& rect) override;
  QRESULT FillSelectionRect(uint32_t selector, const QRect& rect) override;
  QRESULT FillRectWhite(uint32_t selector, const QRect& rect) override;
  QRESULT CopyRect(uint32_t from, uint32_t to, const QRect& source,
                   DCanvasPoint destination) override;
  QRESULT DrawBitmap(uint8_t to_buffer, uint32_t picture, DCanvasPoint at) override;
  QRESULT Reserved() override { return kOk; }
  QRESULT GetFontManager(IQrnFontManager** manager) override;
  QRESULT GetCanvas(ICanvas** canvas, uint8_t existing, int32_t width, int32_t height) override;
  QRESULT GetFitSize(int32_t* width, int32_t* height) override;

  // The main window turns direct drawing on around its paints and repaints the dirty
  // rectangle.
  void SetDirectDrawing(uint8_t direct) { direct_ = direct; }
  uint8_t DirectDrawing() const { return direct_; }
  const QRect& DirtyRect() const { return dirty_; }
  void ClearDirtyRect() { dirty_ = QRect{0, 0, 0, 0}; }

  int32_t Zoom() const { return zoom_; }
  uint8_t FitMode() const { return fit_; }
  int32_t SlideWidth() const { return slide_width_; }
  int32_t SlideHeight() const { return slide_height_; }
  uint32_t Dpi() const { return dpi_; }
  const QRect& View() const { return view_; }
  ICanvas* Canvas(uint32_t selector) const {
    return selector == 0 ? window_ : selector == 1 ? buffer_ : nullptr;
  }

 private:
  QRESULT CreateCanvas(ICanvas** canvas, int32_t kind, const QRect& bounds);
  // True when the operation aimed at the window only grows the dirty rectangle.
  bool Deferred(uint32_t selector, const QRect& covered);
  // The target canvas of a drawing call, or the call's failure.
  QRESULT Target(uint32_t selector, ICanvas** canvas) const;
  QRESULT DrawRect(uint32_t selector, const QRect& rect, const QColor& colour, bool frame);
  QRESULT SelectFontOn(ICanvas* canvas);
  // The slide-marker bitmap (caller deletes it) and its size.
  QRESULT LoadMarker(HBITMAP* bitmap, int32_t* width, int32_t* height);

  HWND main_window_ = nullptr;
  DWinResourceManager* resources_ = nullptr;
  IQrnClassFactory* factory_ = nullptr;
  IQrnFontManager* fonts_ = nullptr;
  ICanvas* window_ = nullptr;
  ICanvas* buffer_ = nullptr;
  uint8_t direct_ = 1;
  uint8_t selected_ = 0;
  QRect dirty_{0, 0, 0, 0};
  QRect view_{0, 0, 0, 0};
  QColor text_colour_{0, 0, 0, 0};
  QColor fill_colour_{0, 0, 0, 0};
  int32_t zoom_ = 1000;
  uint8_t fit_ = 1;
  int32_t slide_width_ = 640;
  int32_t slide_height_ = 480;
  int32_t buffer_width_ = 0;
  int32_t buffer_height_ = 0;
  uint32_t dpi_ = 96;
  // The last font request, given again to a buffer canvas made anew.
  DFontSpec font_{nullptr, 1, 0, 0, 0, 0, 1.0f};
  bool font_set_ = false;
  // The size of the marker bitmap last loaded, by its resource number (0: none yet).
  uint32_t marker_id_ = 0;
  int32_t marker_width_ = 0;
  int32_t marker_height_ = 0;
};

}  // namespace slides
