// DCanvasManager: the view's one drawing and measuring front end over two platform canvases
// (0 the window, 1 an off-screen bitmap holding the blocks' drawn copies), the shared font
// manager, a dirty rectangle for window drawing while direct drawing is off, and a cache of
// decoded pictures within 4 MB of pixels.  Operations that depend on the platform are the
// subclass's.  Canvas 1 is selected by the index 1, canvas 0 by any other value.
#pragma once

#include <cstdint>

#include "common/DFontSpec.h"
#include "common/DItemList.h"
#include "common/GraphicRecord.h"
#include "common/ICanvas.h"
#include "common/IQrnClassFactory.h"
#include "common/IQrnFontManager.h"
#include "common/IQrnStream.h"
#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "common/VString.h"
#include "word/model/DPictureRecord.h"

namespace word {

// One decoded picture of the cache.
struct DGraphicCacheEntry {
  uint32_t key;
  ICanvas* canvas;
  GraphicRecord* record;
  QRESULT error;  // of its last decoding step
};

// The view's text style defaults, kept with the metrics.
struct DDefaultTextStyle {
  WCHAR name[32];
  int32_t size;
  int32_t word;
  uint8_t flag_a;
  uint8_t flag_b;
  uint8_t invert_selected_pictures;
  int32_t word_b;
  QColor black;
  QColor blue;
  QColor white;
};

// Display metrics computed from the view size (InitMetrics, adjusted by the platform).
struct DDisplayMetrics {
  int32_t unit;
  int32_t line_step;
  int32_t line_height_copy;
  int32_t line_height;
  int32_t third_of_w;
  int32_t twips_per_pixel_first;
  int32_t twips_per_pixel_second;
  int32_t twips_per_pixel;
  int32_t pixels_per_inch;
  int32_t pixels_per_half_inch;
  int32_t line_count_class;
  int32_t max_table_nesting;
  int32_t four_w;
  int32_t w;
  int32_t max_picture_width;
  int32_t max_picture_height;
  int32_t margin;
  int32_t view_width;
  uint8_t caret_refresh;
  QColor grey;
  DDefaultTextStyle style;
};

// Zoom steps; any other zoom value is a percentage.
enum : int16_t {
  kZoomSmall = 1000,
  kZoomNormal = 1001,
  kZoomLarge = 1002,
};

constexpr uint32_t kGraphicCacheBudget = 0x400000;

class DCanvasManager {
 public:
  DCanvasManager();
  virtual ~DCanvasManager();
  DCanvasManager(const DCanvasManager&) = delete;
  DCanvasManager& operator=(const DCanvasManager&) = delete;

  virtual QRESULT Init(const QRect* window_rect, const QRect* offscreen_rect);
  virtual QRESULT DrawRule(int32_t canvas, const QRect* rect);
  virtual QRESULT GetTextEncoding(int32_t* kind) = 0;
  virtual QRESULT SetViewSize(int32_t width, int32_t height) = 0;
  virtual QRESULT DrawPlaceholder(int32_t canvas, int32_t id, const QPoint* point) = 0;
  virtual QRESULT GetPlaceholderSize(int32_t id, int32_t* width, int32_t* height) = 0;
  virtual QRESULT SelectFont(const VString* name, uint32_t family, int32_t size, uint32_t style);
  virtual QRESULT SetTextColour(const QColor* colour);
  virtual QRESULT SetFillColour(const QColor* colour);
  virtual QRESULT GetFontMetrics(int32_t* height, int32_t* descent);
  virtual QRESULT MeasureChar(const VString* text, uint32_t index, int32_t* width);
  virtual QRESULT GetGraphicSize(const DPictureRecord* picture, int32_t* width, int32_t* height);
  virtual QRESULT GetClipRect(int32_t canvas, QRect* rect);
  virtual QRESULT SetClipRect(int32_t canvas, const QRect* rect);
  virtual QRESULT DrawText(int32_t canvas, const VString* text, uint32_t start, uint32_t end,
                           int32_t x, int32_t y);
  virtual QRESULT DrawLine(int32_t canvas, const QPoint* from, const QPoint* to);
  virtual QRESULT FillRect(int32_t canvas, const QRect* rect);
  virtual QRESULT FrameRect(int32_t canvas, const QRect* rect);
  virtual QRESULT EraseRect(int32_t canvas, const QRect* rect);
  virtual QRESULT CopyRect(int32_t source, int32_t target, const QRect* rect,
                           const QPoint* point);
  virtual QRESULT DrawGraphic(int32_t canvas, const DPictureRecord* picture, const QPoint* point,
                              bool selected);
  virtual QRESULT ContinueGraphicDecoding(bool* finished, bool* pending);
  virtual QRESULT NeedsFallbackFont(VString* text, const VString* font_name, bool* replaced);
  virtual QRESULT ClearGraphicCache();
  virtual ICanvas* GetWindowCanvas();
  virtual IQrnClassFactory* GetClassFactory() = 0;
  virtual QRESULT InitMetrics(int32_t view_width, int32_t view_height, int32_t page_twips,
                              int32_t margin);
  virtual QRESULT GetMissingGraphicSize(int32_t* width, int32_t* height);
  virtual QRESULT DrawMissingGraphic(int32_t canvas, const DPictureRecord* picture,
                                     const QPoint* point);
  virtual QRESULT DrawGraphicFrame(int32_t canvas, const DPictureRecord* picture,
                                   const QPoint* point);
  virtual QRESULT ScaleGraphicSize(int32_t width_twips, int32_t height_twips, int32_t* width,
                                   int32_t* height);
  virtual QRESULT CreateCanvas(ICanvas** canvas, int32_t kind, const QRect* rect);
  virtual QRESULT GetCachedGraphic(const DPictureRecord* picture, DGraphicCacheEntry** entry);
  virtual QRESULT RenderGraphic(const DPictureRecord* picture, DGraphicCacheEntry** entry);
  virtual QRESULT MapGraphicKind(uint32_t format, int32_t* kind);
  virtual QRESULT FindCachedGraphic(const DPictureRecord* picture, DGraphicCacheEntry** entry);
  virtual QRESULT GetGraphicCacheSize(uint32_t* bytes);
  virtual QRESULT AddToGraphicCache(const DPictureRecord* picture, DGraphicCacheEntry* entry);
  virtual QRESULT RemoveFromGraphicCache(uint32_t index, QRect* bounds);
  virtual void FreeGraphicEntry(DGraphicCacheEntry* entry);
  virtual QRESULT InvertRect(ICanvas* canvas, const QRect* rect);
  virtual QRESULT ScaleFontSize(int32_t* size, bool apply_zoom);
  virtual bool IsSymbolFont(const char* name);

  // Stores the font-zoom flag; its previous value.
  bool SetFontZoom(bool flag);

  // State the view and the platform subclass read and set.
  const DDisplayMetrics& Metrics() const { return metrics_; }
  DDisplayMetrics& MutableMetrics() { return metrics_; }
  int16_t Zoom() const { return zoom_; }
  void SetZoom(int16_t zoom) { zoom_ = zoom; }
  bool DirectDrawing() const { return direct_; }
  void SetDirectDrawing(bool direct) { direct_ = direct; }
  const QRect& DirtyRect() const { return dirty_; }
  void ClearDirtyRect() { dirty_ = QRect{0, 0, 0, 0}; }
  ICanvas* Canvas(int32_t index) const { return index == 1 ? offscreen_ : window_; }
  IQrnFontManager* FontManager() const { return fonts_; }
  int32_t OffscreenWidth() const { return offscreen_width_; }
  int32_t OffscreenHeight() const { return offscreen_height_; }
  uint32_t GraphicCacheCount() const { return cache_.Count(); }
  void SetProgressiveDecoding(bool progressive) { progressive_ = progressive; }
  VString& GraphicCaption() { return caption_; }

 protected:
  // The covered rectangle grows the dirty rectangle when window drawing is deferred; true
  // when the operation is deferred (and so draws nothing).
  bool Deferred(int32_t canvas, const QRect& covered);
  QRESULT NewText(const char* ascii, VString* text);
  QRESULT DrawRect(int32_t canvas, const QRect* rect, bool frame);
  // The opening of a picture's box: its size, the canvas's clip saved and narrowed to the box,
  // the box filled, black for what follows; clip_saved says whether the clip must be restored.
  QRESULT OpenGraphicBox(int32_t canvas, const DPictureRecord* picture, const QPoint* point,
                         const QColor& fill, QRect* box, QRect* saved, QRect* clip,
                         bool* clip_saved);

 private:
  QRESULT EntryAt(uint32_t index, DGraphicCacheEntry** entry);

  DDisplayMetrics metrics_{};
  bool font_zoom_ = true;
  int16_t zoom_ = kZoomNormal;
  IQrnFontManager* fonts_ = nullptr;
  ICanvas* window_ = nullptr;
  ICanvas* offscreen_ = nullptr;
  bool caps_ = false;
  bool direct_ = true;
  QRect dirty_{0, 0, 0, 0};
  QColor text_colour_{0, 0, 0, 0};
  QColor fill_colour_{0, 0, 0, 0};
  int32_t offscreen_width_ = 0;
  int32_t offscreen_height_ = 0;
  DItemList cache_;  // DGraphicCacheEntry pointers, oldest first
  uint32_t budget_ = kGraphicCacheBudget;
  bool progressive_ = false;
  VString caption_;
};

}  // namespace word
