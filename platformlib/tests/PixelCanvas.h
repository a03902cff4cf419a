// PixelCanvas: an off-screen canvas of 32-bit pixels for the picture tests: pixel rows,
// bounds, scale, colours and blits within itself; every other operation is not implemented.
// Pixels keep 8 bits per channel, so decoded pictures compare exactly with other decoders.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "platformlib/CanvasErrors.h"
#include "platformlib/GraphicsErrors.h"

// Keeps a picture in memory so that tests can draw into it and then look at single pixels. Drawing
// code changes it through row writes and blits, which are also logged, while tests read and set
// pixels directly. The scale applies to blits alone; row reads and writes take plain pixel
// positions. Colours and scale are held just to be given back or used by a blit. The canvas starts
// with one reference, owned by its creator, and deletes itself when the last is released.
class PixelCanvas : public ICanvas {
 public:
  PixelCanvas(int32_t width, int32_t height, QColor fill = {0, 255, 255, 255})
      : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

  // Pixels lie row after row and nothing is checked: on a canvas 3 wide, At(3, 1) is index 6, the
  // first pixel of row 2. Callers must stay inside the bounds.
  QColor At(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  // Stores the flag as given, unlike WritePixels, and is not counted as a write.
  void Put(int32_t x, int32_t y, QColor c) { pixels_[static_cast<size_t>(y) * width_ + x] = c; }
  // Red, green, blue of every pixel, rows top-down.
  std::vector<uint8_t> Rgb() const {
    std::vector<uint8_t> rgb;
    // The flag is left out, so a pixel takes three bytes and a 2 x 2 canvas gives 12.
    for (const QColor& c : pixels_) rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    return rgb;
  }
  // Lets a test compare the count before and after drawing and notice a reference that was kept.
  int32_t references() const { return references_; }

  // Returns a result code and not the new count, so tests ask references() for it.
  QRESULT AddRef() override {
    references_++;
    return kOk;
  }
  QRESULT Release() override {
    // Nothing of the object may be touched after the delete; the value returned below is a
    // constant.
    if (--references_ == 0) delete this;
    return kOk;
  }
  QRESULT GetKind(int32_t* kind) override {
    *kind = kCanvasBitmap;
    return kOk;
  }
  // In pixels and from the origin, whatever scale is set.
  QRESULT GetBounds(QRect* bounds) override {
    *bounds = {0, 0, width_, height_};
    return kOk;
  }
  // Stored unchecked. The denominator must not be zero, because BlitFrom divides by it.
  QRESULT SetScale(int32_t numerator, int32_t denominator) override {
    numerator_ = numerator;
    denominator_ = denominator;
    return kOk;
  }
  QRESULT GetScale(int32_t* numerator, int32_t* denominator) override {
    *numerator = numerator_;
    *denominator = denominator_;
    return kOk;
  }
  // Copied by value, so the caller's colour may go away afterwards; the pointer must not be null.
  // No drawing here uses it.
  QRESULT SetForeColor(const QColor* c) override {
    fore_ = *c;
    return kOk;
  }
  QRESULT GetForeColor(QColor* c) override {
    *c = fore_;
    return kOk;
  }
  QRESULT SetBackColor(const QColor* c) override {
    back_ = *c;
    return kOk;
  }
  QRESULT GetBackColor(QColor* c) override {
    *c = back_;
    return kOk;
  }
  QRESULT ReadPixels(int32_t row, int32_t x, uint32_t* count, QColor* pixels) override {
    // Only the start of the run is tested here. On failure neither the count nor the pixels are
    // changed.
    if (x < 0 || x >= width_ || row < 0 || row >= height_) return graphicsErrOutOfBounds;
    *count = std::min<uint32_t>(*count, width_ - x);
    for (uint32_t i = 0; i < *count; i++) {
      pixels[i] = At(x + i, row);
      // Pixels come back opaque even if a fill or Put stored another flag.
      pixels[i].flag = 0;
    }
    return kOk;
  }
  QRESULT WritePixels(int32_t row, int32_t x, uint32_t count, const QColor* pixels) override {
    // A run that begins left of the canvas is refused whole, not trimmed, so the caller must cut
    // off its hidden part and start at column 0.
    if (x < 0 || x >= width_ || row < 0 || row >= height_) return graphicsErrOutOfBounds;
    // At the right edge the run is shortened silently and still succeeds.
    count = std::min<uint32_t>(count, width_ - x);
    // The incoming flag is ignored and the old pixel replaced. Blending with what lies underneath
    // must be done before the row gets here.
    for (uint32_t i = 0; i < count; i++)
      Put(x + i, row, {0, pixels[i].red, pixels[i].green, pixels[i].blue});
    // Counts successful calls, not pixels; refused rows leave it alone.
    writes_++;
    return kOk;
  }
  // Copies within this canvas, scaled as the real canvas scales, clipped to the bounds.
  QRESULT BlitFrom(ICanvas* source, const QRect* r, const QPoint* at) override {
    // A null source stands for this canvas itself.
    if (source != nullptr && source != this) return canvasErrNotImplemented;
    // Multiplies before dividing so that little is lost: at scale 3/2 a 5 becomes 15 / 2 = 7,
    // where dividing first would give 6. The division cuts towards zero.
    auto scale = [this](int32_t v) { return v * numerator_ / denominator_; };
    // Position and size are scaled separately, each with its own rounding.
    QRect s = {scale(r->x), scale(r->y), scale(r->width), scale(r->height)};
    QPoint d = {scale(at->x), scale(at->y)};
    // Reading from a snapshot keeps overlapping areas right. Without it, a shift by one pixel to
    // the right would smear the first pixel along the whole row.
    std::vector<QColor> copy = pixels_;
    for (int32_t y = 0; y < s.height; y++) {
      for (int32_t x = 0; x < s.width; x++) {
        int32_t sx = s.x + x, sy = s.y + y, dx = d.x + x, dy = d.y + y;
        // Clipping is done pixel by pixel: where the source lies outside the canvas, the target
        // keeps its old colour.
        if (sx < 0 || sy < 0 || sx >= width_ || sy >= height_) continue;
        if (dx < 0 || dy < 0 || dx >= width_ || dy >= height_) continue;
        Put(dx, dy, copy[static_cast<size_t>(sy) * width_ + sx]);
      }
    }
    // Logs the target in scaled pixels before clipping: at scale 2, a 5 x 5 blit to (10, 10) is
    // kept as 20, 20, 10, 10, even if part of it fell outside.
    blits_.push_back({d.x, d.y, s.width, s.height});
    return kOk;
  }
  // In the order of the calls; refused blits are not among them.
  const std::vector<QRect>& blits() const { return blits_; }
  int32_t writes() const { return writes_; }

  // From here on the operations change nothing and leave their output parameters unwritten, so a
  // caller has to check the result before using a value.
  QRESULT Init(int32_t, const QRect*, IQrnFontManager*, HWND) override {
    return canvasErrNotImplemented;
  }
  QRESULT AttachDC(HDC, int32_t) override { return canvasErrNotImplemented; }
  QRESULT DetachDC() override { return canvasErrNotImplemented; }
  QRESULT LockDC(HDC*) override { return canvasErrNotImplemented; }
  QRESULT UnlockDC() override { return canvasErrNotImplemented; }
  // Has no result code to return, so null says that no bitmap handle exists.
  HBITMAP GetBitmap() override { return nullptr; }
  QRESULT UnsupportedA(void*) override { return canvasErrNotImplemented; }
  QRESULT UnsupportedB(void*) override { return canvasErrNotImplemented; }
  QRESULT SaveState() override { return canvasErrNotImplemented; }
  QRESULT RestoreState() override { return canvasErrNotImplemented; }
  // The size is fixed at construction, which keeps the pixel array and the bounds in step.
  QRESULT SetBounds(const QRect*) override { return canvasErrNotImplemented; }
  QRESULT GetStateWordA(uint16_t*) override { return canvasErrNotImplemented; }
  QRESULT SetStateWordB(uint16_t) override { return canvasErrNotImplemented; }
  QRESULT GetStateWordB(uint16_t*) override { return canvasErrNotImplemented; }
  // With no clip rectangle, the bounds are the only limit on what is drawn.
  QRESULT SetClipRect(const QRect*) override { return canvasErrNotImplemented; }
  QRESULT GetClipRect(QRect*) override { return canvasErrNotImplemented; }
  QRESULT ReleaseFont() override { return canvasErrNotImplemented; }
  QRESULT SetCharSpacing(float) override { return canvasErrNotImplemented; }
  QRESULT SetWordSpacing(float) override { return canvasErrNotImplemented; }
  // Single pixels are reached by tests through At and Put instead.
  QRESULT GetPixel(int32_t, int32_t, QColor*) override { return canvasErrNotImplemented; }
  QRESULT GetPixelAt(const QPoint*, QColor*) override { return canvasErrNotImplemented; }
  QRESULT SetPixel(int32_t, int32_t) override { return canvasErrNotImplemented; }
  QRESULT SetPixelAt(const QPoint*) override { return canvasErrNotImplemented; }
  QRESULT DrawLine(int32_t, int32_t, int32_t, int32_t) override { return canvasErrNotImplemented; }
  QRESULT DrawLineBetween(const QPoint*, const QPoint*) override { return canvasErrNotImplemented; }
  QRESULT FrameRect(const QRect*, int32_t) override { return canvasErrNotImplemented; }
  QRESULT FillRect(const QRect*, int32_t) override { return canvasErrNotImplemented; }
  QRESULT DrawPolyline(int32_t, const QPoint*) override { return canvasErrNotImplemented; }
  QRESULT FramePolygon(int32_t, const QPoint*) override { return canvasErrNotImplemented; }
  QRESULT FillPolygon(int32_t, const QPoint*) override { return canvasErrNotImplemented; }
  QRESULT DrawBezier(const QPoint*) override { return canvasErrNotImplemented; }
  QRESULT FillGradient(GradientRecord*) override { return canvasErrNotImplemented; }
  QRESULT DrawTextRun(const VString*, uint32_t, uint32_t, const QPoint*) override {
    return canvasErrNotImplemented;
  }
  QRESULT SetTextAlign(int32_t) override { return canvasErrNotImplemented; }
  QRESULT GetTextAlign(int32_t*) override { return canvasErrNotImplemented; }
  QRESULT FitTextRun(const VString*, uint32_t, int32_t, uint32_t*) override {
    return canvasErrNotImplemented;
  }
  // The width is not set to zero on failure, so callers must not rely on it.
  QRESULT MeasureTextRun(const VString*, uint32_t, uint32_t, int32_t*) override {
    return canvasErrNotImplemented;
  }
  QRESULT DrawCharAt(WCHAR, const QPoint*) override { return canvasErrNotImplemented; }
  QRESULT MeasureCharChecked(WCHAR, int32_t*) override { return canvasErrNotImplemented; }
  // Records cannot be drawn through this canvas; decoded pictures reach it as rows of pixels.
  QRESULT DrawGraphic(GraphicRecord*) override { return canvasErrNotImplemented; }
  QRESULT GetGraphicInfo(int32_t, IQrnStream*, int32_t*, int32_t*, int32_t*) override {
    return canvasErrNotImplemented;
  }
  QRESULT SetFillStyle(const int16_t*, const int16_t*) override { return canvasErrNotImplemented; }
  QRESULT GetFillStyle(int16_t*, int16_t*) override { return canvasErrNotImplemented; }
  QRESULT SetPenStyle(const int16_t*, int32_t, int32_t) override { return canvasErrNotImplemented; }
  QRESULT GetPenStyle(int16_t*, int32_t*, int32_t*) override { return canvasErrNotImplemented; }
  QRESULT FrameEllipse(const QRect*) override { return canvasErrNotImplemented; }
  QRESULT DrawArc(const QRect*, double, double) override { return canvasErrNotImplemented; }
  QRESULT DrawArcToPoints(const QRect*, const QPoint*, const QPoint*) override {
    return canvasErrNotImplemented;
  }
  QRESULT FramePie(const QRect*, double, double) override { return canvasErrNotImplemented; }
  QRESULT FramePieToPoints(const QRect*, const QPoint*, const QPoint*) override {
    return canvasErrNotImplemented;
  }
  QRESULT FrameChordToPoints(const QRect*, const QPoint*, const QPoint*) override {
    return canvasErrNotImplemented;
  }
  QRESULT FillEllipse(const QRect*) override { return canvasErrNotImplemented; }
  QRESULT FillPie(const QRect*, double, double) override { return canvasErrNotImplemented; }
  QRESULT FillPieToPoints(const QRect*, const QPoint*, const QPoint*) override {
    return canvasErrNotImplemented;
  }
  QRESULT FillChordToPoints(const QRect*, const QPoint*, const QPoint*) override {
    return canvasErrNotImplemented;
  }
  QRESULT SetFontPoints(const DFontSpec*, uint8_t*) override { return canvasErrNotImplemented; }
  QRESULT SetFont(const DFontSpec*, uint8_t*) override { return canvasErrNotImplemented; }
  QRESULT GetFontPoints(DFontSpec*, uint16_t*, uint16_t*, uint16_t*, uint8_t*) override {
    return canvasErrNotImplemented;
  }
  QRESULT GetFont(DFontSpec*, uint16_t*, uint16_t*, uint16_t*, uint8_t*) override {
    return canvasErrNotImplemented;
  }
  QRESULT DrawChar(WCHAR, const QPoint*, int32_t*) override { return canvasErrNotImplemented; }
  QRESULT MeasureChar(WCHAR, int32_t*) override { return canvasErrNotImplemented; }
  QRESULT SelectFontByIndex(uint32_t, uint32_t, uint8_t, uint8_t) override {
    return canvasErrNotImplemented;
  }
  QRESULT DrawCharPlain(WCHAR, const QPoint*) override { return canvasErrNotImplemented; }
  QRESULT MeasureCharPlain(WCHAR, int32_t*) override { return canvasErrNotImplemented; }
  // Refused as well, although it is only a setting; scale and colours are the settings kept here.
  QRESULT SetSmoothText(uint8_t) override { return canvasErrNotImplemented; }

 private:
  // Private so that only Release can destroy the canvas. A canvas declared as a local variable
  // does not compile; it has to be made with new.
  ~PixelCanvas() override = default;

  int32_t width_;
  int32_t height_;
  // Holds width times height entries for the whole life of the canvas, which the index sums in At
  // and Put rely on.
  std::vector<QColor> pixels_;
  // The creator's own reference, to be given back with one Release.
  int32_t references_ = 1;
  // One to one until SetScale is called, so blits then copy without scaling.
  int32_t numerator_ = 1;
  int32_t denominator_ = 1;
  QColor fore_ = {0, 0, 0, 0};
  QColor back_ = {0, 0, 0, 0};
  std::vector<QRect> blits_;
  int32_t writes_ = 0;
};
