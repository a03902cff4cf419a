// DPowerPointSlideRendering: draws one slide of either presentation model onto a platform
// canvas.  The slide walks its shapes and hands each to the renderer as a DShapeRecord; the
// renderer scales master units by target width / slide width and draws rectangles, lines,
// pictures, gradients and text.
#pragma once

#include <cstdint>

#include "common/DFontSpec.h"
#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "slides/ppt/DKeyedList.h"
#include "slides/ppt/DShapeRecord.h"

class ICanvas;
class IQrnFont;
class IQrnStream;
class IQrnFontManager;
struct GraphicRecord;

namespace slides {

class DPictureCache;
class DSlideTextLayout;
class IModel;
class IPlatformExtender;
class ISlide;

class DPowerPointSlideRendering : public IPowerPointModelDrawCallback {
 public:
  // Group parents further out than this are not followed when a child is mapped, so a chain
  // made circular or endless by a hostile file costs bounded time.
  static constexpr uint32_t kMaxGroupDepth = 32;

  DPowerPointSlideRendering();
  ~DPowerPointSlideRendering() override;
  DPowerPointSlideRendering(const DPowerPointSlideRendering&) = delete;
  DPowerPointSlideRendering& operator=(const DPowerPointSlideRendering&) = delete;

  QRESULT Attach(IQrnFontManager* font_manager, IPlatformExtender* platform,
                 DPictureCache* picture_cache, IModel* model, ISlide* slide);
  QRESULT SetCanvas(ICanvas* canvas, uint16_t width, uint16_t height);
  QRESULT Draw();
  // A slide whose size is unknown or not positive has no scale: nothing is drawn and the
  // answer is generalErrInvalidParameter.
  QRESULT DrawSlide(ISlide* slide);

  QRESULT DrawShape(ISlide* slide, const DShapeRecord* parent, DShapeRecord* shape) override;
  QRESULT DrawText(ISlide* slide, const DShapeRecord* parent, DShapeRecord* shape) override;
  QRESULT MeasureText(ISlide* slide, DShapeRecord* shape, int32_t block,
                      int32_t* height) override;
  QRESULT GetCanvasInfo(ICanvas** canvas, int32_t** scale) override;

  QRESULT GetFont(uint32_t index, IQrnFont** font, uint8_t* fell_back);
  QRESULT ResolveColor(const DShapeRecord* shape, uint32_t color, uint32_t property_id,
                       uint8_t* flag, uint8_t* red, uint8_t* green, uint8_t* blue);
  void MapChildAnchor(const DShapeRecord* parent, DShapeRecord* shape);

  // Shape geometry.
  QRESULT DrawBackground(ISlide* slide, DShapeRecord* shape, int32_t n, int32_t d);
  QRESULT DrawRectangle(DShapeRecord* shape, int32_t n, int32_t d);
  QRESULT DrawTableCell(DShapeRecord* shape, int32_t n, int32_t d);
  QRESULT DrawLine(DShapeRecord* shape, int32_t n, int32_t d);
  QRESULT DrawArrowHead(DShapeRecord* shape, int32_t n, int32_t d, bool at_start);
  QRESULT DrawPicture(DShapeRecord* shape, int32_t n, int32_t d);
  QRESULT FillGradient(DShapeRecord* shape, int32_t n, int32_t d);
  static int32_t LineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  static void RotatePoint(QPoint centre, int32_t degrees, QPoint* point);

  // Text of a shape's slide text block.
  QRESULT DrawTextBlock(ISlide* slide, DShapeRecord* shape, int32_t block);

  const int32_t* Scale() const { return scale_; }
  int32_t BackgroundShapeId() const { return background_shape_id_; }

 private:
  friend class DSlideTextLayout;
  QRESULT ColorOf(const DShapeRecord* shape, uint32_t slot, uint32_t property_id,
                  uint32_t fallback, QColor* color);
  QRESULT GetCropRect(const DShapeRecord* shape, int32_t kind, IQrnStream* stream, QRect** crop);
  QRect ShapeRect(const DShapeRecord* shape, int32_t n, int32_t d) const;
  // The solid fill of a filled shape with a fill colour.
  QRESULT FillSolid(const DShapeRecord* shape, const QRect& rect);
  QRESULT SetLineWidth(const DShapeRecord* shape, int32_t n, int32_t d);
  // Selects a font of `pixels` (at least 1) on the canvas, which sizes fonts in points of its
  // own resolution.
  QRESULT SelectFontPixels(DFontSpec spec, int64_t pixels);

  IQrnFontManager* font_manager_ = nullptr;
  IQrnFont* default_font_ = nullptr;
  IQrnFont* symbol_font_ = nullptr;
  IModel* model_ = nullptr;
  ISlide* slide_ = nullptr;
  DPictureCache* picture_cache_ = nullptr;
  IPlatformExtender* platform_ = nullptr;
  ICanvas* canvas_ = nullptr;
  uint16_t target_width_ = 640;
  uint16_t target_height_ = 480;
  uint32_t font_dpi_ = 72;
  int32_t scale_[2] = {1, 1};
  DKeyedList<DWordMeasureEntry> word_cache_;
  int32_t background_shape_id_ = 0;
  uint32_t master_depth_ = 0;
};

}  // namespace slides
