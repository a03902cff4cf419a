// DCanvasWin32: the canvas over the system's graphics device interface: a window canvas draws
// into the host window's context, a bitmap canvas into its own top-down 5-6-5 section.
// Implementation by concern: DCanvasWin32.cpp (object, contexts, state, pens and brushes),
// DCanvasWin32Geometry.cpp, DCanvasWin32Pixels.cpp and DCanvasWin32Text.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ICanvas.h"
#include "platformlib/CanvasState.h"
#include "platformlib/IGlyphCanvas.h"

class IQrnFont;

namespace platformlib {

class DGlyphCache;
struct GlyphEntry;

// It is also the glyph cache's canvas: the glyph canvas it renders on and the target it blends
// into.
class DCanvasWin32 : public ICanvas, public IGlyphCanvas {
 public:
  static constexpr int32_t kGlyphCanvasWidth = 400;
  static constexpr int32_t kGlyphCanvasHeight = 300;
  // The glyph canvas's bitmap grows by this many columns, up to its width, as glyphs need.
  static constexpr int32_t kGlyphCanvasStep = 64;
  static constexpr uint32_t kPointsPerInch = 72;

  DCanvasWin32();
  DCanvasWin32(const DCanvasWin32&) = delete;
  DCanvasWin32& operator=(const DCanvasWin32&) = delete;

  QRESULT Init(int32_t kind, const QRect* bounds, IQrnFontManager* font_manager,
               HWND host) override;
  QRESULT AttachDC(HDC dc, int32_t reserved) override;
  QRESULT DetachDC() override;
  QRESULT LockDC(HDC* dc) override;
  // What a lock puts of the drawing state on the context: the font; the pen and the brush;
  // the text and background colours, background mode and text alignment; the clip.
  static constexpr uint32_t kApplyFont = 1, kApplyPenAndBrush = 2, kApplyColours = 4,
                            kApplyClip = 8, kApplyText = kApplyFont | kApplyColours | kApplyClip,
                            kApplyAll = 15;
  // LockDC for an operation that draws on or reads only rows top..bottom - 1 of a bitmap and
  // needs only those parts of the state.
  QRESULT LockRows(HDC* dc, int64_t top, int64_t bottom, uint32_t parts = kApplyAll);
  QRESULT UnlockDC() override;
  HBITMAP GetBitmap() override;
  QRESULT AddRef() override;
  QRESULT Release() override;
  QRESULT UnsupportedA(void* argument) override;
  QRESULT UnsupportedB(void* argument) override;

  QRESULT SaveState() override;
  QRESULT RestoreState() override;
  QRESULT GetKind(int32_t* kind) override;
  QRESULT GetBounds(QRect* bounds) override;
  QRESULT SetBounds(const QRect* bounds) override;
  QRESULT GetStateWordA(uint16_t* value) override;
  QRESULT SetStateWordB(uint16_t value) override;
  QRESULT GetStateWordB(uint16_t* value) override;
  QRESULT SetScale(int32_t numerator, int32_t denominator) override;
  QRESULT GetScale(int32_t* numerator, int32_t* denominator) override;
  QRESULT SetClipRect(const QRect* clip) override;
  QRESULT GetClipRect(QRect* clip) override;
  QRESULT SetForeColor(const QColor* color) override;
  QRESULT GetForeColor(QColor* color) override;
  QRESULT SetBackColor(const QColor* color) override;
  QRESULT GetBackColor(QColor* color) override;
  QRESULT ReleaseFont() override;
  QRESULT SetCharSpacing(float spacing) override;
  QRESULT SetWordSpacing(float spacing) override;

  QRESULT GetPixel(int32_t x, int32_t y, QColor* color) override;
  QRESULT GetPixelAt(const QPoint* point, QColor* color) override;
  QRESULT SetPixel(int32_t x, int32_t y) override;
  QRESULT SetPixelAt(const QPoint* point) override;
  QRESULT DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  QRESULT DrawLineBetween(const QPoint* start, const QPoint* end) override;
  QRESULT FrameRect(const QRect* rect, int32_t reserved) override;
  QRESULT FillRect(const QRect* rect, int32_t reserved) override;
  QRESULT BlitFrom(ICanvas* source, const QRect* source_rect,
                   const QPoint* destination) override;
  QRESULT DrawPolyline(int32_t count, const QPoint* points) override;
  QRESULT FramePolygon(int32_t count, const QPoint* points) override;
  QRESULT FillPolygon(int32_t count, const QPoint* points) override;
  QRESULT DrawBezier(const QPoint* points) override;
  QRESULT FillGradient(GradientRecord* gradient) override;
  QRESULT ReadPixels(int32_t row, int32_t x, uint32_t* count, QColor* pixels) override;
  QRESULT ReadRedChannel(int32_t row, int32_t x, uint32_t* count, uint8_t* red) override;
  QRESULT FindInk(int32_t rows, int32_t columns, QRect* box) override;
  QRESULT BlendRow(int32_t row, int32_t x, uint32_t count, const uint8_t* coverage,
                   QColor colour, int64_t clip_left, int64_t clip_right) override;
  QRESULT WritePixels(int32_t row, int32_t x, uint32_t count, const QColor* pixels) override;

  QRESULT DrawTextRun(const VString* text, uint32_t start, uint32_t count,
                      const QPoint* point) override;
  QRESULT SetTextAlign(int32_t mode) override;
  QRESULT GetTextAlign(int32_t* mode) override;
  QRESULT FitTextRun(const VString* text, uint32_t start, int32_t width,
                     uint32_t* count) override;
  QRESULT MeasureTextRun(const VString* text, uint32_t start, uint32_t count,
                         int32_t* width) override;
  QRESULT DrawCharAt(WCHAR character, const QPoint* point) override;
  QRESULT MeasureCharChecked(WCHAR character, int32_t* width) override;

  QRESULT DrawGraphic(GraphicRecord* graphic) override;
  QRESULT GetGraphicInfo(int32_t kind, IQrnStream* stream, int32_t* width, int32_t* height,
                         int32_t* bits_per_pixel) override;

  QRESULT SetFillStyle(const int16_t* style, const int16_t* pattern) override;
  QRESULT GetFillStyle(int16_t* style, int16_t* pattern) override;
  QRESULT SetPenStyle(const int16_t* style, int32_t width, int32_t third) override;
  QRESULT GetPenStyle(int16_t* style, int32_t* width, int32_t* third) override;

  QRESULT FrameEllipse(const QRect* rect) override;
  QRESULT DrawArc(const QRect* rect, double start, double end) override;
  QRESULT DrawArcToPoints(const QRect* rect, const QPoint* first,
                          const QPoint* second) override;
  QRESULT FramePie(const QRect* rect, double start, double end) override;
  QRESULT FramePieToPoints(const QRect* rect, const QPoint* first,
                           const QPoint* second) override;
  QRESULT FrameChordToPoints(const QRect* rect, const QPoint* first,
                             const QPoint* second) override;
  QRESULT FillEllipse(const QRect* rect) override;
  QRESULT FillPie(const QRect* rect, double start, double end) override;
  QRESULT FillPieToPoints(const QRect* rect, const QPoint* first,
                          const QPoint* second) override;
  QRESULT FillChordToPoints(const QRect* rect, const QPoint* first,
                            const QPoint* second) override;

  QRESULT SetFontPoints(const DFontSpec* spec, uint8_t* exact) override;
  QRESULT SetFont(const DFontSpec* spec, uint8_t* exact) override;
  QRESULT GetFontPoints(DFontSpec* spec, uint16_t* ascent, uint16_t* descent, uint16_t* height,
                        uint8_t* available) override;
  QRESULT GetFont(DFontSpec* spec, uint16_t* ascent, uint16_t* descent, uint16_t* height,
                  uint8_t* available) override;
  QRESULT DrawChar(WCHAR character, const QPoint* point, int32_t* advance) override;
  QRESULT MeasureChar(WCHAR character, int32_t* width) override;
  QRESULT SelectFontByIndex(uint32_t index, uint32_t points, uint8_t bold,
                            uint8_t italic) override;
  QRESULT SelectGlyphFont(const GlyphFace& face) override;
  // The resolution the canvas's fonts are made for (the font manager's), in dots per inch.
  uint32_t FontResolution() const;
  QRESULT DrawCharPlain(WCHAR character, const QPoint* point) override;
  QRESULT MeasureCharPlain(WCHAR character, int32_t* width) override;
  QRESULT SetSmoothText(uint8_t smooth) override;
  QRESULT GetFontResolution(uint32_t* dots_per_inch) override;

  // What the glyph cache draws with besides the operations above.
  QRESULT FillWhite(const QRect& rect) override;
  QRESULT DrawGlyphBlack(WCHAR character, QPoint point) override;

  ~DCanvasWin32() override;

  // value * numerator / denominator of the current scale (32-bit wrap, truncating).
  int32_t Scale(int32_t value) const;

 private:
  // Which brush a shape is drawn with.
  enum class Brush { kNull, kCurrent };

  QRESULT CreateBitmapForBounds();
  // The first byte of count pixels of a row of the bits, count cut to the bitmap's width - x.
  QRESULT PixelRow(int32_t row, int32_t x, uint32_t* count, const uint8_t** source);
  void DropMemoryDC();
  QRESULT ApplyState(uint32_t parts);
  HPEN MakePen(bool thin) const;
  HBRUSH MakeBrush() const;
  HBRUSH MakePatternBrush() const;
  QPoint ScalePoint(const QPoint& point) const;
  QRESULT SetPixelRaw(int32_t x, int32_t y);
  QRESULT DrawPoints(std::vector<POINT>& points, bool polygon, Brush brush);
  // A caller's rectangle in device pixels, at least one pixel wide and high.
  QRect ScaledFrameRect(const QRect& rect) const;
  // The caller's points, scaled, drawn as DrawPoints does.
  QRESULT DrawCallerPoints(int32_t count, const QPoint* points, bool polygon, Brush brush);
  QRESULT DrawCurve(const QRect* rect, double a, double b, bool pie, bool polygon,
                    Brush brush);
  QRESULT DrawAngles(const QRect* rect, double start, double end, bool pie, bool polygon,
                     Brush brush);
  QRESULT DrawToPoints(const QRect* rect, const QPoint* first, const QPoint* second,
                       bool pie, bool polygon, Brush brush);
  QRESULT DrawEllipse(const QRect* rect, Brush brush);
  QRESULT DrawCharSmooth(WCHAR character, const QPoint* point, int32_t* advance);
  QRESULT MeasureCharSmooth(WCHAR character, int32_t* advance);
  QRESULT LookUpCurrentGlyph(WCHAR character, uint16_t* ascent, GlyphEntry** entry);
  // The glyph canvas, built when the first glyph is rendered.
  QRESULT MakeGlyphCanvas();
  QRESULT LockContext(HDC* dc, uint32_t parts);
  // A lock for the glyph operations, which keep track of the white themselves: rows top ..
  // bottom - 1 get their pending white.
  QRESULT LockKeepingWhite(HDC* dc, int64_t top, int64_t bottom, uint32_t parts = kApplyAll);
  // Anything may have been drawn: no column is known to be white.
  void ForgetWhite() {
    white_columns_ = 0;
    dirty_ = QRect{0, 0, 0, 0};
  }
  // Whether the clip rectangle leaves the whole bitmap drawable.
  bool ClipCoversBitmap() const;
  // A new bitmap's white, put on rows top..bottom - 1 when they are first drawn on or read.
  void FillPendingWhite(int64_t top, int64_t bottom);
  void FillPendingWhite() { FillPendingWhite(0, bounds_.height); }
  // The state's font request selected again, at the state's scale.
  QRESULT ApplyStateFont();
  // A scale for a while: the font selected follows it, as it does after a restored state.
  QRESULT ChangeScaleKeepingFont(int32_t numerator, int32_t denominator);
  float SpacingAfter(WCHAR character) const;
  // Font objects are shared by every canvas that asks the font manager for the same face, and
  // the glyph canvas sets them too: the canvas's own size and style go back on before each use.
  QRESULT ApplyFont();

  DGlyphCache* glyph_cache_ = nullptr;
  DCanvasWin32* glyph_canvas_ = nullptr;
  bool wants_glyph_canvas_ = false;  // a window or bitmap canvas set up for smooth text
  bool grows_for_glyphs_ = false;    // the glyph canvas: as wide as the glyphs cleared on it
  uint8_t smooth_text_ = 1;
  uint32_t references_ = 1;
  QRect bounds_ = {0, 0, 0, 0};
  CanvasState* state_ = nullptr;
  std::vector<CanvasState*> saved_;  // last in, first out
  int32_t kind_ = kCanvasWindow;
  IQrnFontManager* font_manager_ = nullptr;
  IQrnFont* font_ = nullptr;
  uint32_t font_twentieths_ = 200;  // device size of the current font
  uint8_t font_bold_ = 0;
  uint8_t font_italic_ = 0;
  float font_width_scale_ = 1.0f;
  HWND host_ = nullptr;
  HDC dc_ = nullptr;
  HDC outside_dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  uint8_t* bits_ = nullptr;
  int32_t stride_ = 0;  // bytes per row as the system reports for the section
  // What is known of a bitmap's white, for the glyph canvas's clearing: columns 0 ..
  // white_columns_ - 1 are white on every row outside dirty_ (width 0: nowhere).  A new
  // bitmap is white; a search for ink over every row learns it for the columns searched.
  int32_t white_columns_ = 0;
  QRect dirty_ = {0, 0, 0, 0};
  // The rows of the section not yet the new bitmap's white, and how many there are.
  std::vector<bool> white_pending_;
  int32_t white_pending_rows_ = 0;
  HGDIOBJ replaced_bitmap_ = nullptr;
  // What LockDC replaced, put back by UnlockDC.
  HGDIOBJ old_font_ = nullptr;
  HGDIOBJ old_pen_ = nullptr;
  HGDIOBJ old_brush_ = nullptr;
  bool colours_saved_ = false;  // the four below were read from the context
  COLORREF old_text_color_ = 0;
  COLORREF old_back_color_ = 0;
  int old_back_mode_ = 0;
  UINT old_text_align_ = 0;
  HPEN pen_ = nullptr;      // made by the current lock
  HBRUSH brush_ = nullptr;  // made by the current lock
  int32_t lock_depth_ = 0;  // nested locks share the outermost one's context
  uint8_t own_dc_ = 1;
};

// The system's last error as a result code; a failure that left none is still a failure
// (generalErrUnknownError).
QRESULT SystemErrorResult();

// The header and masks of a top-down 5-6-5 section, as bitmap canvases and pattern tiles use.
struct Section565Info {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};
Section565Info MakeSection565Info(int32_t width, int32_t height);

// a + b kept inside the 32-bit range: far ends of shapes at the limits of the coordinates.
int32_t AddClamped(int64_t a, int64_t b);

// The 5-6-5 pixel of a colour, and the colour of a pixel (each channel's bits at the top of
// its byte, the bits below from the neighbouring channel, as pixel rows read them).
inline uint16_t PackPixel565(const QColor& color) {
  return static_cast<uint16_t>(((color.green >> 2) << 5) | (color.blue >> 3) |
                               ((color.red >> 3) << 11));
}
inline QColor UnpackPixel565(uint16_t pixel) {
  // Each channel's bits to the top of its byte, repeated below so that full channels read back
  // as 255.
  const uint32_t red = (pixel >> 11) & 0x1F;
  const uint32_t green = (pixel >> 5) & 0x3F;
  const uint32_t blue = pixel & 0x1F;
  return QColor{0, static_cast<uint8_t>((red << 3) | (red >> 2)),
                static_cast<uint8_t>((green << 2) | (green >> 4)),
                static_cast<uint8_t>((blue << 3) | (blue >> 2))};
}

}  // namespace platformlib
