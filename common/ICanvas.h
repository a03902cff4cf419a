// ICanvas: the drawing interface every program draws with, over a window or an off-screen
// 5-6-5 bitmap.  Colours, rectangles and points are the records of common/Utilities.h.
// The operations stand in their fixed slot order; the platform library implements them
// (platformlib::DCanvasWin32) and hands canvases out through its class factory.
#pragma once

#include <cstdint>

#include "common/DFontSpec.h"
#include "common/GeneralErrors.h"
#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "host/base/Types.h"
#include "host/graphics/Gdi.h"

class IQrnFontManager;
class IQrnStream;
class VString;
struct GradientRecord;
struct GraphicRecord;

// Canvas kinds.  A glyph canvas is a bitmap canvas the library keeps for rendering glyphs; it
// reports itself as a bitmap canvas.
enum : int32_t {
  kCanvasWindow = 0,
  kCanvasBitmap = 1,
  kCanvasGlyph = 3,
};

// Text alignment modes: where the point of a character lies.
enum : int32_t {
  kCanvasAlignTopLeft = 0,
  kCanvasAlignCentre = 1,
  kCanvasAlignBaseline = 2,
  kCanvasAlignBottom = 3,
};

// Fill styles (anything else: no fill) and pen styles (2 to 4 dashed, anything else no pen).
enum : int16_t {
  kCanvasFillSolid = 1,
  kCanvasFillPattern = 2,
  kCanvasPenSolid = 1,
  kCanvasPenDash = 2,
};

// Hatch patterns of the pattern fill.
enum : int16_t {
  kCanvasHatchHorizontal = 0,
  kCanvasHatchVertical = 1,
  kCanvasHatchRising = 2,
  kCanvasHatchFalling = 3,
  kCanvasHatchCross = 4,
  kCanvasHatchDiagonalCross = 5,
};

// Every coordinate handed to a drawing operation is in caller units, turned into device
// pixels as value * numerator / denominator (truncating); clip rectangles and single
// characters (DrawChar, DrawCharPlain) are in device pixels.  Operations return 0 or a result
// code; a required argument that is null gives generalErrInvalidParameter.
class ICanvas {
 public:
  // Device contexts.
  virtual QRESULT Init(int32_t kind, const QRect* bounds, IQrnFontManager* font_manager,
                       HWND host) = 0;
  virtual QRESULT AttachDC(HDC dc, int32_t reserved) = 0;
  virtual QRESULT DetachDC() = 0;
  virtual QRESULT LockDC(HDC* dc) = 0;
  virtual QRESULT UnlockDC() = 0;
  virtual HBITMAP GetBitmap() = 0;
  // Both return 0; Release destroys the canvas when the count reaches 0.
  virtual QRESULT AddRef() = 0;
  virtual QRESULT Release() = 0;
  virtual QRESULT UnsupportedA(void* argument) = 0;
  virtual QRESULT UnsupportedB(void* argument) = 0;

  // State.
  virtual QRESULT SaveState() = 0;
  virtual QRESULT RestoreState() = 0;
  virtual QRESULT GetKind(int32_t* kind) = 0;
  virtual QRESULT GetBounds(QRect* bounds) = 0;
  virtual QRESULT SetBounds(const QRect* bounds) = 0;
  virtual QRESULT GetStateWordA(uint16_t* value) = 0;
  virtual QRESULT SetStateWordB(uint16_t value) = 0;
  virtual QRESULT GetStateWordB(uint16_t* value) = 0;
  virtual QRESULT SetScale(int32_t numerator, int32_t denominator) = 0;
  virtual QRESULT GetScale(int32_t* numerator, int32_t* denominator) = 0;
  virtual QRESULT SetClipRect(const QRect* clip) = 0;
  virtual QRESULT GetClipRect(QRect* clip) = 0;
  virtual QRESULT SetForeColor(const QColor* color) = 0;
  virtual QRESULT GetForeColor(QColor* color) = 0;
  virtual QRESULT SetBackColor(const QColor* color) = 0;
  virtual QRESULT GetBackColor(QColor* color) = 0;
  virtual QRESULT ReleaseFont() = 0;
  virtual QRESULT SetCharSpacing(float spacing) = 0;
  virtual QRESULT SetWordSpacing(float spacing) = 0;

  // Pixels and shapes.
  virtual QRESULT GetPixel(int32_t x, int32_t y, QColor* color) = 0;
  virtual QRESULT GetPixelAt(const QPoint* point, QColor* color) = 0;
  virtual QRESULT SetPixel(int32_t x, int32_t y) = 0;
  virtual QRESULT SetPixelAt(const QPoint* point) = 0;
  virtual QRESULT DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
  virtual QRESULT DrawLineBetween(const QPoint* start, const QPoint* end) = 0;
  virtual QRESULT FrameRect(const QRect* rect, int32_t reserved) = 0;
  virtual QRESULT FillRect(const QRect* rect, int32_t reserved) = 0;
  // A null source copies within this canvas.
  virtual QRESULT BlitFrom(ICanvas* source, const QRect* source_rect,
                           const QPoint* destination) = 0;
  virtual QRESULT DrawPolyline(int32_t count, const QPoint* points) = 0;
  virtual QRESULT FramePolygon(int32_t count, const QPoint* points) = 0;
  virtual QRESULT FillPolygon(int32_t count, const QPoint* points) = 0;
  // points[0] start, points[1] and points[2] control points, points[3] end.
  virtual QRESULT DrawBezier(const QPoint* points) = 0;
  virtual QRESULT FillGradient(GradientRecord* gradient) = 0;
  // Rows of a bitmap canvas as colour records; the count is cut at the right edge.
  virtual QRESULT ReadPixels(int32_t row, int32_t x, uint32_t* count, QColor* pixels) = 0;
  virtual QRESULT WritePixels(int32_t row, int32_t x, uint32_t count,
                              const QColor* pixels) = 0;

  // Text.
  virtual QRESULT DrawTextRun(const VString* text, uint32_t start, uint32_t count,
                              const QPoint* point) = 0;
  virtual QRESULT SetTextAlign(int32_t mode) = 0;
  virtual QRESULT GetTextAlign(int32_t* mode) = 0;
  virtual QRESULT FitTextRun(const VString* text, uint32_t start, int32_t width,
                             uint32_t* count) = 0;
  virtual QRESULT MeasureTextRun(const VString* text, uint32_t start, uint32_t count,
                                 int32_t* width) = 0;
  virtual QRESULT DrawCharAt(WCHAR character, const QPoint* point) = 0;
  virtual QRESULT MeasureCharChecked(WCHAR character, int32_t* width) = 0;

  // Pictures.
  virtual QRESULT DrawGraphic(GraphicRecord* graphic) = 0;
  virtual QRESULT GetGraphicInfo(int32_t kind, IQrnStream* stream, int32_t* width,
                                 int32_t* height, int32_t* bits_per_pixel) = 0;

  // Fill and pen; a null style or pattern is left as it is.
  virtual QRESULT SetFillStyle(const int16_t* style, const int16_t* pattern) = 0;
  virtual QRESULT GetFillStyle(int16_t* style, int16_t* pattern) = 0;
  virtual QRESULT SetPenStyle(const int16_t* style, int32_t width, int32_t third) = 0;
  virtual QRESULT GetPenStyle(int16_t* style, int32_t* width, int32_t* third) = 0;

  // Ellipses, arcs, pies and chords; angles in radians.
  virtual QRESULT FrameEllipse(const QRect* rect) = 0;
  virtual QRESULT DrawArc(const QRect* rect, double start, double end) = 0;
  virtual QRESULT DrawArcToPoints(const QRect* rect, const QPoint* first,
                                  const QPoint* second) = 0;
  virtual QRESULT FramePie(const QRect* rect, double start, double end) = 0;
  virtual QRESULT FramePieToPoints(const QRect* rect, const QPoint* first,
                                   const QPoint* second) = 0;
  virtual QRESULT FrameChordToPoints(const QRect* rect, const QPoint* first,
                                     const QPoint* second) = 0;
  virtual QRESULT FillEllipse(const QRect* rect) = 0;
  virtual QRESULT FillPie(const QRect* rect, double start, double end) = 0;
  virtual QRESULT FillPieToPoints(const QRect* rect, const QPoint* first,
                                  const QPoint* second) = 0;
  virtual QRESULT FillChordToPoints(const QRect* rect, const QPoint* first,
                                    const QPoint* second) = 0;

  // Fonts.  exact: 1 when the face was found by its name.
  virtual QRESULT SetFontPoints(const DFontSpec* spec, uint8_t* exact) = 0;
  virtual QRESULT SetFont(const DFontSpec* spec, uint8_t* exact) = 0;
  virtual QRESULT GetFontPoints(DFontSpec* spec, uint16_t* ascent, uint16_t* descent,
                                uint16_t* height, uint8_t* available) = 0;
  virtual QRESULT GetFont(DFontSpec* spec, uint16_t* ascent, uint16_t* descent, uint16_t* height,
                          uint8_t* available) = 0;
  virtual QRESULT DrawChar(WCHAR character, const QPoint* point, int32_t* advance) = 0;
  virtual QRESULT MeasureChar(WCHAR character, int32_t* width) = 0;
  virtual QRESULT SelectFontByIndex(uint32_t index, uint32_t points, uint8_t bold,
                                    uint8_t italic) = 0;
  virtual QRESULT DrawCharPlain(WCHAR character, const QPoint* point) = 0;
  virtual QRESULT MeasureCharPlain(WCHAR character, int32_t* width) = 0;
  virtual QRESULT SetSmoothText(uint8_t smooth) = 0;
  // The resolution point sizes are made for, in dots per inch, so that a caller working in
  // pixels can ask for points; a canvas without fonts of its own takes a point for a pixel.
  virtual QRESULT GetFontResolution(uint32_t* dots_per_inch) {
    if (dots_per_inch == nullptr) return generalErrInvalidParameter;
    *dots_per_inch = 72;
    return kOk;
  }

  virtual ~ICanvas() = default;
};
