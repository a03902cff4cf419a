// DPDFActionManager: the controller between the viewer's main view and the reading and drawing
// engine.  It owns the opened document's file stream, the document, the page interpreter with
// its word-wrap step, the pane manager and the one page pane; it turns the main view's
// requests (page, view mode, zoom) into messages for the pane and forwards scroll, pen and
// draw events through the pane manager.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "pdf/viewer/ViewerPanes.h"

class DListenerRegistry;
class ICanvas;
class IMessage;
class IQrnClassFactory;
class VFile;

namespace pdf {

class DPDFDocument;
class DPDFFileStream;
class DPDFInterpreter;
class DPageLayoutPane;
class IPageWrapStep;

class DPDFActionManager : public ICoreEventHandler {
 public:
  // The parameters of the view mode last sent.
  struct LastView {
    uint32_t mode;
    uint32_t small_size;
    uint32_t normal_size;
    uint32_t large_size;
    uint32_t small_threshold;
    uint32_t large_threshold;
    uint32_t width;
    uint32_t unused[2];
  };

  DPDFActionManager() = default;
  ~DPDFActionManager() override;
  DPDFActionManager(const DPDFActionManager&) = delete;
  DPDFActionManager& operator=(const DPDFActionManager&) = delete;

  QRESULT Init(const QRect* rect, ICanvas* canvas, IQrnClassFactory* factory,
               DListenerRegistry* registry, uint32_t resolution);
  QRESULT SetOpenFlags(uint32_t flags);
  QRESULT OpenDocument(VFile* file);
  QRESULT GetPageCount(uint16_t* count);
  uint32_t GetViewMode() const { return view_mode_; }
  QRESULT GoToPage(uint16_t page);
  QRESULT SetWordWrapView(uint32_t width, uint32_t small_threshold, uint32_t large_threshold,
                          uint32_t small_size, uint32_t normal_size, uint32_t large_size);
  QRESULT SetPageView();
  QRESULT Zoom(uint8_t zoom);
  QRESULT ZoomToWidth();
  QRESULT ZoomToScreen();
  QRESULT WordWrapZoom(uint32_t small_size, uint32_t normal_size, uint32_t large_size);

  QRESULT Scroll(uint32_t direction, uint32_t amount) override;
  QRESULT UnusedEventA(uintptr_t) override;
  QRESULT UnusedEventB(uintptr_t) override;
  QRESULT Draw(const QRect* rect) override;
  QRESULT OnPenDown(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                    uint8_t* handled) override;
  QRESULT OnPenUp(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                  uint8_t* handled) override;
  QRESULT OnPenMove(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                    uint8_t* handled) override;
  QRESULT OnEvent(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override;

  QRESULT Paint();
  QRESULT GetScrollPosition(int32_t* x, int32_t* y);
  QRESULT SetScrollPosition(int32_t x, int32_t y);
  QRESULT CreatePane();
  QRESULT CloseDocument();

  DPageLayoutPane* Pane() const { return pane_; }
  DPDFInterpreter* Interpreter() const { return interpreter_; }
  uint32_t PageZoom() const { return page_zoom_; }
  const LastView& GetLastView() const { return last_view_; }

 private:
  // Delivers the message to the pane (when there is one) and releases it.
  QRESULT Send(IMessage* message);
  void ClearLastView() { last_view_ = LastView{}; }

  DPaneMgr* pane_manager_ = nullptr;
  ICanvas* canvas_ = nullptr;
  IQrnClassFactory* factory_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  DPageLayoutPane* pane_ = nullptr;
  DPDFFileStream* file_stream_ = nullptr;
  DPDFInterpreter* interpreter_ = nullptr;
  IPageWrapStep* wrap_step_ = nullptr;
  DPDFDocument* document_ = nullptr;
  QRect rect_{};
  uint32_t page_zoom_ = 100;
  uint32_t view_mode_ = 1;
  uint32_t resolution_ = 144;
  uint32_t open_flags_ = 0;
  LastView last_view_{};
  uint16_t page_count_ = 0;
};

}  // namespace pdf
