// IPageLayoutRenderEngine: draws the items of a laid-out page onto a page canvas.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "pdf/viewer/PDFPageItems.h"

class ICanvas;

namespace pdf {

class IPageLayoutInfo;

class IPageLayoutRenderEngine {
 public:
  virtual QRESULT Init() = 0;
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual int32_t GetRefCount() = 0;
  virtual QRESULT RenderSourceItems(IPageLayoutInfo* layout, ICanvas* canvas, int32_t x,
                                    int32_t y, int32_t width, int32_t height, int32_t zoom) = 0;
  virtual QRESULT Clear(const QRect* rect) = 0;
  // scale: the state of the last scale item, or null.
  virtual QRESULT DrawItem(const DPDFDisplayItem* item, const DPDFScaleItem* scale) = 0;
  virtual QRESULT End(const QRect* rect) = 0;
  virtual QRESULT Begin(ICanvas* canvas, const QRect* clip, int32_t x_offset,
                        int32_t y_offset) = 0;
  virtual ~IPageLayoutRenderEngine() = default;
};

}  // namespace pdf
