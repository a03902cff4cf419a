// DPageLayoutRenderEngine: draws text runs, images and paths of a laid-out page through the
// canvas, moved by the rendering's offsets and skipped when outside its clip rectangle.
#pragma once

#include <cstdint>

#include "pdf/viewer/IPageLayoutRenderEngine.h"

namespace pdf {

class DPageLayoutRenderEngine : public IPageLayoutRenderEngine {
 public:
  DPageLayoutRenderEngine() = default;
  DPageLayoutRenderEngine(const DPageLayoutRenderEngine&) = delete;
  DPageLayoutRenderEngine& operator=(const DPageLayoutRenderEngine&) = delete;

  QRESULT Init() override;
  int32_t AddRef() override { return ++reference_count_; }
  int32_t Release() override;
  int32_t GetRefCount() override { return reference_count_; }
  QRESULT RenderSourceItems(IPageLayoutInfo* layout, ICanvas* canvas, int32_t x, int32_t y,
                            int32_t width, int32_t height, int32_t zoom) override;
  QRESULT Clear(const QRect* rect) override;
  QRESULT DrawItem(const DPDFDisplayItem* item, const DPDFScaleItem* scale) override;
  QRESULT End(const QRect* rect) override;
  QRESULT Begin(ICanvas* canvas, const QRect* clip, int32_t x_offset, int32_t y_offset) override;

  // Point of a cubic Bezier curve at t (0 to 1), rounded.
  static QRESULT CurvePoint(const int32_t* p0, const int32_t* p1, const int32_t* p2,
                            const int32_t* p3, float t, QPoint* point);
  // Zoom arithmetic shared with the page canvases: the 16-bit scale 10000 / z and the
  // offset that moves a placement coordinate to the page origin.
  static int32_t ZoomScale(int32_t zoom);
  static int32_t ZoomOffset(int32_t placement, int32_t zoom);
  // The canvas's clip rectangle (device pixels, which the canvas's scale does not touch) that
  // holds the page's extent as it is drawn at the zoom, moved by the rendering's offsets.
  QRect ExtentAtZoom(const QRect& extent, int32_t zoom) const;

 protected:
  ~DPageLayoutRenderEngine() override = default;

 private:
  bool Visible(const QRect& box) const;
  QRESULT PaintRect(const QRect* rect, const QColor* color, bool fill);
  QRESULT DrawText(const DPDFTextItem& text, const DPDFScaleItem* scale);
  QRESULT DrawImage(const DPDFImageItem& image);
  QRESULT DrawPath(const DPDFPath& path);
  QRESULT FillPath(const DPDFPath& path);
  QRESULT StrokePath(const DPDFPath& path);

  int32_t reference_count_ = 0;
  ICanvas* canvas_ = nullptr;
  int32_t x_offset_ = 0;
  int32_t y_offset_ = 0;
  QRect clip_{};
};

}  // namespace pdf
