// The canvas manager of the outline and notes views' text engine: two canvases chosen by a
// selector (0 the window, 1 the buffer), the layout metrics the engine works in, and the
// drawing and measuring operations in slot order.  The base computes the metrics and fills
// black; the binding does the rest.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"

class ICanvas;
class IQrnFontManager;
class VString;

namespace slides {

struct DCanvasLayoutMetrics {
  int32_t lineUnit;
  int32_t lineHeight;
  int32_t scrollStepX;
  int32_t scrollStepY;
  int32_t scrollLineHeight;
  int32_t gapWidth;
  int32_t pageScale;
  int32_t twipsPerPixel;
  int32_t pixelsPerInch;
  int32_t pixelsPerHalfInch;
  int32_t pagingClass;
  int32_t wideTab;
  int32_t charWidth;
  int32_t margin;
  int32_t width;
  uint8_t valid;
  uint8_t reserved[3];
};

static_assert(sizeof(DCanvasLayoutMetrics) == 64, "sixteen 32-bit words");

struct DCanvasPoint {
  int32_t x;
  int32_t y;
};

class DCanvasManager {
 public:
  DCanvasManager() = default;
  DCanvasManager(const DCanvasManager&) = delete;
  DCanvasManager& operator=(const DCanvasManager&) = delete;

  virtual ~DCanvasManager() = default;                                   // 0
  virtual QRESULT FillRectBlack(uint32_t selector, const QRect& rect);   // 1
  virtual QRESULT InitLayoutMetrics(int32_t width, int32_t height) = 0;  // 2
  virtual QRESULT GetTextEncoding(int32_t* encoding) = 0;                // 3
  virtual int32_t GetBufferWidth() = 0;                                  // 4
  virtual int32_t GetBufferHeight() = 0;                                 // 5
  virtual QRESULT SetBufferSize(int32_t width, int32_t height) = 0;      // 6
  virtual QRESULT SetFont(uint32_t font, uint32_t points, uint32_t style,
                          uint8_t selected) = 0;                                         // 7
  virtual QRESULT SetTextColour(uint32_t colour) = 0;                                    // 8
  virtual QRESULT SetFillColour(uint32_t colour) = 0;                                    // 9
  virtual QRESULT GetFontMetrics(int32_t* height, int32_t* descent) = 0;                 // 10
  virtual QRESULT MeasureChar(const VString& text, uint32_t index, int32_t* width) = 0;  // 11
  virtual QRESULT GetBitmapSize(uint32_t picture, int32_t* width, int32_t* height) = 0;  // 12
  virtual QRESULT GetClipRect(uint32_t selector, QRect* rect) = 0;                       // 13
  virtual QRESULT SetClipRect(uint32_t selector, const QRect& rect) = 0;                 // 14
  virtual QRESULT DrawText(uint32_t selector, const VString& text, uint32_t first, uint32_t count,
                           int32_t x, int32_t y) = 0;                                   // 15
  virtual QRESULT DrawLine(uint32_t selector, DCanvasPoint from, DCanvasPoint to) = 0;  // 16
  virtual QRESULT FillRect(uint32_t selector, const QRect& rect) = 0;                   // 17
  virtual QRESULT FrameRect(uint32_t selector, const QRect& rect) = 0;                  // 18
  virtual QRESULT FillSelectionRect(uint32_t selector, const QRect& rect) = 0;          // 19
  virtual QRESULT FillRectWhite(uint32_t selector, const QRect& rect) = 0;              // 20
  virtual QRESULT CopyRect(uint32_t from, uint32_t to, const QRect& source,
                           DCanvasPoint destination) = 0;                                // 21
  virtual QRESULT DrawBitmap(uint8_t to_buffer, uint32_t picture, DCanvasPoint at) = 0;  // 22
  virtual QRESULT Reserved() = 0;                                                        // 23
  virtual QRESULT GetFontManager(IQrnFontManager** manager) = 0;                         // 24
  virtual QRESULT GetCanvas(ICanvas** canvas, uint8_t existing, int32_t width,
                            int32_t height) = 0;                    // 25
  virtual QRESULT GetFitSize(int32_t* width, int32_t* height) = 0;  // 26
  virtual QRESULT ComputeLayoutMetrics(int32_t width, int32_t height, int32_t page_twips,
                                       int32_t margin);  // 27

  const DCanvasLayoutMetrics& Metrics() const { return metrics_; }

 protected:
  DCanvasLayoutMetrics metrics_ = {};
  // The binding scales every font size by its zoom while this is set.
  uint8_t scale_fonts_ = 1;
};

// ASCII text for measuring and drawing: in UTF-16 when that is the canvas manager's encoding
// (so no code page is consulted), otherwise as Windows-1252, whose ASCII bytes are the same.
QRESULT SetAsciiText(VString* text, const char* ascii, uint32_t length, int32_t encoding);

}  // namespace slides
