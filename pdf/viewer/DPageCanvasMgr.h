// DPageCanvasMgr: renders laid-out pages into at most two off-screen page canvases, sized by
// the memory the device has free, and copies the visible part into the window canvas.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "pdf/viewer/DPDFInterpreter.h"
#include "pdf/viewer/IPageEngine.h"

class DListenerRegistry;
class ICanvas;
class IQrnClassFactory;

namespace pdf {

class DPageLayoutInfo;
class DPageLayoutRenderEngine;

class DPageCanvasMgr {
 public:
  static constexpr uint32_t kMaxAllowance = 6000000;
  static constexpr uint32_t kWantedAllowance = 4000000;
  static constexpr uint32_t kKeptFree = 1500000;

  // A page canvas, the rendering it holds and where on the page it lies.
  struct CanvasRecord {
    PDFViewKey key;
    QRect placement;
    ICanvas* canvas;
  };

  // Asks the shell to close other programs until the given bytes are free; true when it did.
  using CloseProgramsProc = bool (*)(uint32_t bytes);

  DPageCanvasMgr() = default;
  virtual ~DPageCanvasMgr();
  DPageCanvasMgr(const DPageCanvasMgr&) = delete;
  DPageCanvasMgr& operator=(const DPageCanvasMgr&) = delete;

  QRESULT Init(IQrnClassFactory* factory, DListenerRegistry* registry, uint32_t second_allowance,
               IPageEngine* engine);
  QRESULT GetPageSize(const PDFViewKey* key, QRect* size);
  // visible: scroll x, scroll y, visible width and height in page pixels.
  QRESULT DrawView(const PDFViewKey* key, ICanvas* window, const QRect* visible,
                   const QPoint* origin);
  void ReleaseCanvases();

  void SetMemoryStatusProc(MemoryStatusProc proc) { memory_status_ = proc; }
  void SetCloseProgramsProc(CloseProgramsProc proc) { close_programs_ = proc; }

  static bool SameRendering(const PDFViewKey& a, const PDFViewKey& b);
  uint32_t ComputeBudget();
  const CanvasRecord* Record(int slot) const { return slot == 1 ? first_ : second_; }
  uint32_t Allowance(int slot) const { return slot == 1 ? first_allowance_ : second_allowance_; }
  uint32_t RenderCount() const { return renders_; }

 private:
  QRESULT GetCanvasFor(const PDFViewKey* key, const QRect* visible, CanvasRecord** record);
  QRESULT PrepareCanvas(const PDFViewKey* key, const QRect* visible, int slot,
                        uint32_t* allowance, CanvasRecord** record);
  static void PlaceCanvas(CanvasRecord* record, const QRect& page, const QRect& visible,
                          int32_t canvas_width, int32_t canvas_height);
  QRESULT RenderCanvas(CanvasRecord* record);
  QRESULT RenderPageView(DPageLayoutInfo* layout, CanvasRecord* record);
  QRESULT RenderWrapped(DPageLayoutInfo* layout, CanvasRecord* record);
  void WarnSmallCanvas();
  uint64_t AvailableMemory() const;

  IQrnClassFactory* factory_ = nullptr;
  uint32_t first_allowance_ = 0;
  uint32_t second_allowance_ = 0;
  CanvasRecord* first_ = nullptr;
  CanvasRecord* second_ = nullptr;
  IPageEngine* engine_ = nullptr;
  DPageLayoutRenderEngine* render_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  float bytes_per_pixel_ = 2.0f;
  QRect base_extent_{0x7FFE7FFE, 0x7FFE7FFE, 0x7FFE7FFE, 0x7FFE7FFE};
  uint8_t warn_ = 1;
  MemoryStatusProc memory_status_ = nullptr;
  CloseProgramsProc close_programs_ = nullptr;
  uint32_t renders_ = 0;
};

}  // namespace pdf
