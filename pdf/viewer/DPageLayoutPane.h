// DPageLayoutPane: the pane that shows one page, laid out or word-wrapped, inside the window
// canvas: the view key it asks the page canvases for, the viewport (which part of the page is
// visible and where it lands), the grey margin around the page and drags by pen.
#pragma once

#include <cstdint>

#include "common/IListener.h"
#include "pdf/viewer/IPageEngine.h"
#include "pdf/viewer/ViewerPanes.h"

namespace pdf {

class DPageCanvasMgr;

class DPageLayoutPane : public DPane, public IListener {
 public:
  static constexpr QColor kMarginColour{0, 192, 192, 192};
  // Fitted zooms stay within the key's zoom byte.
  static constexpr uint32_t kMinZoom = 1;
  static constexpr uint32_t kMaxZoom = 255;

  DPageLayoutPane();
  ~DPageLayoutPane() override;

  QRESULT Init(IQrnClassFactory* factory, ICanvas* canvas, DListenerRegistry* registry,
               IPageEngine* engine, const QRect* rect);

  QRESULT Scroll(uint32_t direction, uint32_t amount) override;
  QRESULT Draw(const QRect* rect) override;
  QRESULT OnPenDown(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                    uint8_t* handled) override;
  QRESULT OnPenUp(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                  uint8_t* handled) override;
  QRESULT OnPenMove(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                    uint8_t* handled) override;
  QRESULT OnEvent(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  QRESULT SetRect(int32_t x, int32_t y, int32_t width, int32_t height) override;

  QRESULT Receive(uint32_t channel, IMessage* message) override;

  QRESULT GetScrollPosition(int32_t* x, int32_t* y) const;
  QRESULT SetScrollPosition(int32_t x, int32_t y);

  const PDFViewKey& Key() const { return key_; }
  QRect Visible() const { return QRect{scroll_x_, scroll_y_, visible_width_, visible_height_}; }
  QPoint Origin() const { return QPoint{origin_x_, origin_y_}; }
  DPageCanvasMgr* Canvases() const { return canvases_; }

 private:
  enum class Viewport { kReset, kKeep };

  QRESULT PageSize(int32_t* width, int32_t* height);
  QRESULT FitZoom();
  QRESULT UpdateViewport(Viewport how);
  void FillBand(int32_t x, int32_t y, int32_t width, int32_t height);
  void DragAxis(int32_t delta, int32_t pane_start, int32_t pane_size, int32_t page_size,
                int32_t* scroll, int32_t* origin, int32_t* visible) const;

  DPageCanvasMgr* canvases_ = nullptr;
  PDFViewKey key_{1, kViewModePage, 100, 180, 240, 300, 180, 240, 200};
  PDFViewKey last_key_{};
  int32_t scroll_x_ = 0;
  int32_t scroll_y_ = 0;
  int32_t visible_width_ = 0;
  int32_t visible_height_ = 0;
  int32_t origin_x_ = 0;
  int32_t origin_y_ = 0;
  int32_t anchor_x_ = 0;
  int32_t anchor_y_ = 0;
  uint8_t pen_down_ = 0;
  uint8_t fit_screen_ = 0;
  uint8_t fit_width_ = 0;
  int32_t margin_ = 5;
  uint8_t registered_ = 0;
};

}  // namespace pdf
