// MetafileState on a canvas: pen, brush and font into canvas settings, the shapes with their
// fill-then-frame colour rules, text, embedded bitmaps and the tear-down of a playback.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/DFontSpec.h"
#include "common/GeneralErrors.h"
#include "common/GraphicRecord.h"
#include "common/ICanvas.h"
#include "common/VString.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DPointerStream.h"
#include "platformlib/EmfHeaderReader.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/MetafileState.h"
#include "platformlib/PictureDrawing.h"
#include "platformlib/SteppedDrawing.h"
#include "platformlib/WmfHeaderReader.h"

namespace platformlib {

// Carries a MetafileState over to a canvas and runs the opening and tear-down that playbacks
// share. Fill and outline both use the canvas's single foreground colour, so the shape functions
// set the brush colour, fill, then set the pen colour and frame. Fill style, pen style and font
// are not theirs to set: they come from ApplyMetafileState, which has to run before a shape. Text
// is first turned into a string the canvas can draw and then takes one common route. Whatever
// opening acquired is given back in CloseMetafilePlayback.
QColor MetafileColor(uint32_t ref) {
  // Red sits in the lowest byte of the reference: 0x00112233 gives red 0x33, green 0x22 and blue
  // 0x11. The top byte is ignored.
  return QColor{0, static_cast<uint8_t>(ref & 0xFF), static_cast<uint8_t>((ref >> 8) & 0xFF),
                static_cast<uint8_t>((ref >> 16) & 0xFF)};
}

QRect MetafileRectFromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Corners may come in any order: (10, 20) and (4, 50) give left 4, top 20, width 6, height 30.
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  return QRect{x1, y1, x2 - x1, y2 - y1};
}

static QRESULT SetFore(ICanvas* canvas, uint32_t ref) {
  QColor c = MetafileColor(ref);
  return canvas->SetForeColor(&c);
}

static QRESULT SetBack(ICanvas* canvas, uint32_t ref) {
  QColor c = MetafileColor(ref);
  return canvas->SetBackColor(&c);
}

// Maps the GDI pen styles, held in the low four bits, to the canvas's own numbers. Dash-dot and
// dash-dot-dot share one canvas style, the null pen 5 becomes 0, and styles without a match are
// drawn solid.
static int16_t CanvasPenStyle(int16_t style) {
  switch (style & 0x0F) {
    case 1: return 2;
    case 2: case 8: return 3;
    case 3: case 4: return 4;
    case 5: return 0;
    default: return 1;
  }
}

static uint32_t PenWidth(double width) {
  // Written as a negated test so that a NaN also ends up as 0. The cap below comes before the
  // cast, because converting a double that is out of range is undefined.
  if (!(width > 0)) return 0;
  if (width > kMetafileCoordinateLimit) return static_cast<uint32_t>(kMetafileCoordinateLimit);
  return static_cast<uint32_t>(width);
}

// Sets fill, pen and font in that order. The pen colour is set after the fill colour and is what
// remains as foreground, which is why the shape functions set the brush colour again before
// filling.
QRESULT ApplyMetafileState(MetafileState* state, ICanvas* canvas) {
  // Indexed by the GDI hatch number. The canvas numbers the two diagonals the other way round, so
  // 2 becomes 3 and 3 becomes 2.
  static const int16_t kHatchPattern[6] = {0, 1, 3, 2, 4, 5};
  // Brush styles other than 0 and 2 keep fill 0, so a hollow brush fills nothing.
  int16_t fill = 0, pattern = 0;
  if (state->brush.style == 0) {
    fill = kCanvasFillSolid;
  } else if (state->brush.style == 2) {
    fill = kCanvasFillPattern;
    // As an unsigned value a negative hatch fails the range test below and falls back to pattern
    // 0.
    uint16_t hatch = static_cast<uint16_t>(state->brush.hatch);
    pattern = hatch < 6 ? kHatchPattern[hatch] : 0;
  }
  QRESULT result = canvas->SetFillStyle(&fill, &pattern);
  if (result == kOk)
    result = SetFore(canvas, fill != 0 ? state->brush.color : state->background_color);
  if (result != kOk) return result;

  int16_t pen = CanvasPenStyle(state->pen.style);
  uint32_t wx = PenWidth(state->pen.width_x), wy = PenWidth(state->pen.width_y);
  // A pen that is thinner than one pixel in either direction after truncation, such as 0.7, is
  // switched off.
  if (wx == 0 || wy == 0) pen = 0;
  result = canvas->SetPenStyle(&pen, static_cast<int32_t>(wx), static_cast<int32_t>(wy));
  if (result == kOk) result = SetFore(canvas, state->pen.color);
  if (result != kOk) return result;

  // No font has been chosen yet, so the canvas keeps the one it has.
  if (state->font.face[0] == '\0') return kOk;
  uint32_t family;
  // The high four bits hold the GDI font family: 0x12 counts as 0x10, roman. Families not listed,
  // including swiss and don't-care, become sans serif.
  switch (state->font.pitch_and_family & 0xF0) {
    case 0x10: family = kFontFamilyRoman; break;
    case 0x30: family = kFontFamilyFixedPitch; break;
    case 0x50: family = kFontFamilySymbol; break;
    default: family = kFontFamilySansSerif; break;
  }
  VString face;
  // The length is bounded by the array, since a name that fills it completely has no terminating
  // zero.
  size_t length = strnlen(state->font.face, sizeof state->font.face);
  result = face.SetNarrow(state->font.face, static_cast<uint32_t>(length), kVStringWindows1252);
  if (result != kOk) return result;
  double size = MapLengthY(*state, static_cast<uint16_t>(state->font.height));
  // Weights from 500 up count as bold: 400 is regular, 700 is bold. The size is filled in by
  // SetPictureFont from the height in pixels.
  DFontSpec spec{&face, 1, family, 0, state->font.weight > 499, state->font.italic != 0, 1.0f};
  return SetPictureFont(canvas, spec, std::max(MetafileTruncate(size), 0));
}

QRESULT SetPictureFont(ICanvas* canvas, DFontSpec spec, double pixels) {
  uint32_t dots_per_inch = DCanvasWin32::kPointsPerInch;
  // A canvas that cannot tell its resolution, or reports 0, is treated as having one pixel per
  // point; this also keeps the division below from dividing by zero.
  if (canvas->GetFontResolution(&dots_per_inch) != kOk || dots_per_inch == 0) {
    dots_per_inch = DCanvasWin32::kPointsPerInch;
  }
  // Twentieths of a point, to the nearest; the font rounds them to whole points.
  double twentieths = pixels * 20.0 * DCanvasWin32::kPointsPerInch / dots_per_inch + 0.5;
  // The size is capped before the cast, as a very large double would not fit the integer.
  spec.size = twentieths > 0 ? static_cast<uint32_t>(std::min(twentieths, 1.0e6)) : 0;
  uint8_t exact = 0;
  // The canvas reports through exact whether the font matched; the answer is not used, so a
  // substitute font is accepted.
  return canvas->SetFont(&spec, &exact);
}

// The fill colours before a filled shape: the background colour for hatches (always, or only
// in opaque mode) and the brush colour as foreground.
static QRESULT FillColours(MetafileState* state, ICanvas* canvas, bool background_always) {
  if (state->brush.style != 0 && (background_always || state->background_mode == 2)) {
    QRESULT result = SetBack(canvas, state->background_color);
    if (result != kOk) return result;
  }
  return SetFore(canvas, state->brush.color);
}

QRESULT DrawMetafileRectangle(MetafileState* state, const QRect& rect, ICanvas* canvas) {
  // The rectangle is the one shape that passes false here: in transparent mode a hatched rectangle
  // leaves the canvas's background colour as it was.
  QRESULT result = FillColours(state, canvas, false);
  if (result == kOk) result = canvas->FillRect(&rect, 0);
  if (result == kOk) result = SetFore(canvas, state->pen.color);
  // The frame comes after the fill, which would otherwise paint over it.
  if (result == kOk) result = canvas->FrameRect(&rect, 0);
  return result;
}

QRESULT DrawMetafileEllipse(MetafileState* state, const QRect& rect, ICanvas* canvas) {
  QRESULT result = FillColours(state, canvas, true);
  if (result == kOk) result = canvas->FillEllipse(&rect);
  if (result == kOk) result = SetFore(canvas, state->pen.color);
  if (result == kOk) result = canvas->FrameEllipse(&rect);
  return result;
}

// FillPolygon under the metafile's fill mode (1 alternate, 2 winding), set on the canvas's
// context for the call; a canvas without a context fills with its own rule.
static QRESULT FillWithMode(MetafileState* state, ICanvas* canvas, int32_t count,
                            const QPoint* points) {
  HDC dc = nullptr;
  if (canvas->LockDC(&dc) != kOk) return canvas->FillPolygon(count, points);
  int old_mode = dc ? SetPolyFillMode(dc, state->poly_fill_mode == 2 ? WINDING : ALTERNATE) : 0;
  QRESULT result = canvas->FillPolygon(count, points);
  // An old mode of 0 means there was no context or the mode could not be set, so there is nothing
  // to put back.
  if (old_mode != 0) SetPolyFillMode(dc, old_mode);
  QRESULT unlocked = canvas->UnlockDC();
  // The context is unlocked whether or not the fill worked, and the fill's own error is the one
  // reported.
  return result != kOk ? result : unlocked;
}

// The outline of each figure: in the brush colour with a solid pen when a solid fill has no
// pen (or the pen is not used), so that neighbouring shapes leave no gaps; otherwise in the
// pen colour unless only the fill is asked for.
static QRESULT FrameFigures(MetafileState* state, const MetafileFigures& figures,
                            bool fill_only, ICanvas* canvas) {
  auto frame_each = [&]() -> QRESULT {
    size_t at = 0;
    // The points of all figures lie one after another and counts cuts them up: counts of 4 and 3
    // start figures at points 0 and 4.
    for (uint32_t count : figures.counts) {
      QRESULT result = canvas->FramePolygon(static_cast<int32_t>(count), &figures.points[at]);
      if (result != kOk) return result;
      at += count;
    }
    return kOk;
  };
  if (state->brush.style == 0 && (fill_only || (state->pen.style & 0x0F) == 5)) {
    int16_t old_style = 0;
    int32_t width = 0, third = 0;
    // The present pen is read first, because this branch replaces it and has to put it back, even
    // when framing fails.
    QRESULT result = canvas->GetPenStyle(&old_style, &width, &third);
    if (result != kOk) return result;
    int16_t solid = kCanvasPenSolid;
    // A fill without a stroke gets a one-pixel outline. Otherwise the pen's width is used, with 0
    // raised to 1 so that the outline does not vanish.
    int32_t wx = fill_only ? 1 : static_cast<int32_t>(PenWidth(state->pen.width_x));
    int32_t wy = fill_only ? 1 : static_cast<int32_t>(PenWidth(state->pen.width_y));
    result = canvas->SetPenStyle(&solid, wx ? wx : 1, wy ? wy : 1);
    if (result == kOk) result = SetFore(canvas, state->brush.color);
    if (result == kOk) result = frame_each();
    QRESULT restored = canvas->SetPenStyle(&old_style, width, third);
    return result != kOk ? result : restored;
  }
  if (fill_only) return kOk;
  QRESULT result = SetFore(canvas, state->pen.color);
  if (result == kOk) result = frame_each();
  return result;
}

QRESULT DrawMetafilePolygon(MetafileState* state, int32_t count, const QPoint* points,
                            ICanvas* canvas) {
  QRESULT result = FillColours(state, canvas, true);
  if (result == kOk) result = FillWithMode(state, canvas, count, points);
  if (result != kOk) return result;
  // The polygon is wrapped as a single closed figure so that its outline follows the same colour
  // rules as a set of figures.
  MetafileFigures one;
  try {
    one.points.assign(points, points + count);
    one.counts.push_back(static_cast<uint32_t>(count));
    one.closed.push_back(1);
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  return FrameFigures(state, one, false, canvas);
}

QRESULT DrawMetafileFigures(MetafileState* state, const MetafileFigures& figures,
                            bool fill_only, ICanvas* canvas) {
  // One polygon visits every figure from the first figure's first point and comes back to it
  // after each: the edges there and back cancel under either fill rule, so the figures fill
  // as one set and inner figures can cut holes.
  std::vector<QPoint> joined;
  try {
    // Each figure adds its own points and at most two more, so this reserve covers the whole
    // polygon.
    joined.reserve(figures.points.size() + 2 * figures.counts.size() + 1);
    size_t at = 0;
    for (uint32_t count : figures.counts) {
      const QPoint* first = &figures.points[at];
      // The position moves on before the test below, so a figure that is skipped does not shift
      // the ones after it.
      at += count;
      if (count < 3) continue;  // no area
      if (joined.empty()) {
        joined.insert(joined.end(), first, first + count);
        joined.push_back(first[0]);
        continue;
      }
      // Two triangles A B C and D E F end up as A B C A D E F D A. The edge from A to D is walked
      // once each way, which is what makes the joins cancel.
      const QPoint anchor = joined[0];
      joined.insert(joined.end(), first, first + count);
      joined.push_back(first[0]);
      joined.push_back(anchor);
    }
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  QRESULT result = FillColours(state, canvas, true);
  if (result != kOk) return result;
  // When no figure has three points there is nothing to fill, but the outlines below are still
  // drawn.
  if (!joined.empty()) {
    // The joins must not be stroked: the canvas pen is off while filling.
    int16_t old_style = 0;
    int32_t width = 0, third = 0;
    result = canvas->GetPenStyle(&old_style, &width, &third);
    if (result != kOk) return result;
    int16_t none = 0;
    result = canvas->SetPenStyle(&none, width, third);
    if (result == kOk) result = FillWithMode(state, canvas, static_cast<int32_t>(joined.size()),
                                             joined.data());
    // The pen has to be back before FrameFigures runs, or the outlines would be drawn with the pen
    // switched off.
    QRESULT restored = canvas->SetPenStyle(&old_style, width, third);
    if (result == kOk) result = restored;
    if (result != kOk) return result;
  }
  return FrameFigures(state, figures, fill_only, canvas);
}

QRESULT StrokeMetafileFigures(MetafileState* state, const MetafileFigures& figures,
                              ICanvas* canvas) {
  QRESULT result = SetFore(canvas, state->pen.color);
  size_t at = 0;
  for (size_t i = 0; result == kOk && i < figures.counts.size(); ++i) {
    uint32_t count = figures.counts[i];
    const QPoint* first = &figures.points[at];
    at += count;
    if (count == 0) continue;
    // Closed figures get the edge back to their first point, while open ones end at their last.
    // The closed list runs parallel to counts, one entry for each figure.
    result = figures.closed[i] ? canvas->FramePolygon(static_cast<int32_t>(count), first)
                               : canvas->DrawPolyline(static_cast<int32_t>(count), first);
  }
  return result;
}

QRESULT DrawMetafileArc(MetafileState* state, const QRect& rect, const QPoint& first,
                        const QPoint& second, ICanvas* canvas) {
  // An arc encloses no area, so only the pen colour is set.
  QRESULT result = SetFore(canvas, state->pen.color);
  if (result == kOk) result = canvas->DrawArcToPoints(&rect, &first, &second);
  return result;
}

QRESULT DrawMetafilePie(MetafileState* state, const QRect& rect, const QPoint& first,
                        const QPoint& second, ICanvas* canvas) {
  QRESULT result = FillColours(state, canvas, true);
  if (result == kOk) result = canvas->FillPieToPoints(&rect, &first, &second);
  if (result == kOk) result = SetFore(canvas, state->pen.color);
  if (result == kOk) result = canvas->FramePieToPoints(&rect, &first, &second);
  return result;
}

QRESULT DrawMetafileChord(MetafileState* state, const QRect& rect, const QPoint& first,
                          const QPoint& second, ICanvas* canvas) {
  // Sets only the brush colour; unlike the pie, a chord leaves the canvas's background colour
  // alone for every brush.
  QRESULT result = SetFore(canvas, state->brush.color);
  if (result == kOk) result = canvas->FillChordToPoints(&rect, &first, &second);
  if (result == kOk) result = SetFore(canvas, state->pen.color);
  if (result == kOk) result = canvas->FrameChordToPoints(&rect, &first, &second);
  return result;
}

static QRESULT DrawText(MetafileState* state, const std::string& text, int32_t kind,
                        uint32_t count, const QPoint& point, ICanvas* canvas) {
  VString run;
  QRESULT result = run.SetNarrow(text.data(), static_cast<uint32_t>(text.size()), kind);
  // The string is built before the canvas is touched, so a failed conversion changes no canvas
  // setting.
  if (result == kOk) result = ApplyMetafileState(state, canvas);
  // This must follow ApplyMetafileState, which leaves the pen colour as foreground.
  if (result == kOk) result = SetFore(canvas, state->text_color);
  if (result == kOk) result = canvas->DrawTextRun(&run, 0, count, &point);
  return result;
}

// Each byte is taken as the character with the same code and written as UTF-8. The count passed on
// is still right, because it counts characters and one byte gives exactly one character.
QRESULT DrawMetafileBytesText(MetafileState* state, const uint8_t* bytes, uint32_t count,
                              bool ascii_as_1252, const QPoint& point, ICanvas* canvas) {
  std::string text;
  bool ascii = true;
  try {
    text.reserve(count * 2);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t b = bytes[i];
      if (b < 0x80) {
        text.push_back(static_cast<char>(b));
      } else {
        ascii = false;
        // Codes from 0x80 up need two bytes: 0xE9 becomes 0xC3 0xA9.
        text.push_back(static_cast<char>(0xC0 | b >> 6));
        text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
      }
    }
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  // Pure ASCII has the same bytes in both encodings, so the choice changes only how the string is
  // labelled, and nothing needs converting again.
  int32_t kind = ascii && ascii_as_1252 ? kVStringWindows1252 : kVStringUtf8;
  return DrawText(state, text, kind, count, point, canvas);
}

QRESULT DrawMetafileWideText(MetafileState* state, const uint8_t* units, uint32_t count,
                             const QPoint& point, ICanvas* canvas) {
  std::string text;
  try {
    // No unit takes more than two bytes, because those that would need three are replaced.
    text.reserve(count * 2);
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t u = ReadLE16(units + 2 * i);
      if (u < 0x80) {
        text.push_back(static_cast<char>(u));
      } else if (u < 0x800) {
        // U+0416, for example, becomes 0xD0 0x96.
        text.push_back(static_cast<char>(0xC0 | u >> 6));
        text.push_back(static_cast<char>(0x80 | (u & 0x3F)));
      } else {
        // One mark for each unit keeps the character count equal to the unit count; a surrogate
        // pair therefore shows as two marks.
        text.push_back('?');  // beyond the canvas's two-byte range
      }
    }
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  return DrawText(state, text, kVStringUtf8, count, point, canvas);
}

QRESULT SetMetafileTextAlign(MetafileState* state, uint32_t value, ICanvas* canvas) {
  state->text_align = static_cast<uint16_t>(value);
  int32_t mode = kCanvasAlignTopLeft;
  // Baseline is 0x18 and contains the bottom bit 8, so it must be tested first; the other way
  // round, baseline text would be taken for bottom-aligned. The horizontal bits stay in the state
  // and do not affect the mode.
  if ((value & 0x18) == 0x18) {
    mode = kCanvasAlignBaseline;
  } else if (value & 8) {
    mode = kCanvasAlignBottom;
  }
  return canvas->SetTextAlign(mode);
}

QRESULT BeginMetafileCanvas(MetafileState* state, ICanvas* canvas) {
  QRESULT result = canvas->SaveState();
  if (result != kOk) return result;
  // Set only once the save has worked and before the next steps can fail, so tear-down restores
  // exactly when there is something to restore.
  state->canvas_state_saved = true;
  result = canvas->SetTextAlign(kCanvasAlignTopLeft);
  // Keeps everything the records draw inside the destination rectangle.
  if (result == kOk) result = canvas->SetClipRect(&state->destination);
  return result;
}

// Also has to cope with a playback whose opening failed halfway, so each part is released only if
// it is there, and its pointer or flag is cleared to keep a second call from releasing it again.
void CloseMetafilePlayback(MetafileState* state) {
  // The restore needs the canvas, so it comes before the reference is released below.
  if (state->canvas_state_saved && state->canvas) state->canvas->RestoreState();
  state->canvas_state_saved = false;
  state->buffer.reset();
  state->buffer_size = 0;
  delete state->wmf_reader;  // releases the picture stream
  state->wmf_reader = nullptr;
  delete state->emf_reader;
  state->emf_reader = nullptr;
  if (state->canvas) state->canvas->Release();
  state->canvas = nullptr;
  ClearMetafileObjects(state);
  ClearMetafileStates(state);
  state->path = {};
}

}  // namespace platformlib

namespace platformlib {

QRESULT GetMetafileInfo(IQrnStream* stream, MetafileOpenProc open, MetafileSizeProc size,
                        int32_t* width, int32_t* height, int32_t* bits) {
  if (!stream) return generalErrInvalidParameter;
  MetafileState* state = new (std::nothrow) MetafileState();
  if (!state) return graphicsErrMemoryError;
  state->Reset();
  // Opened without destination or canvas: the header is read but nothing is drawn.
  QRESULT result = open(state, stream, nullptr, nullptr);
  int32_t picture_width = 0;
  int32_t picture_height = 0;
  // The size is read while the state is still open, since the tear-down on the next line deletes
  // the readers it may come from.
  if (result == kOk) size(*state, &picture_width, &picture_height);
  CloseMetafilePlayback(state);
  delete state;
  if (result != kOk) return result;
  // The outputs are optional and are written only on success, so after an error the caller's
  // values are unchanged.
  if (width) *width = picture_width;
  if (height) *height = picture_height;
  if (bits) *bits = 8;
  return kOk;
}

QRESULT RunMetafileDrawing(GraphicRecord* record, ICanvas* canvas, MetafileOpenProc open,
                           MetafilePlayProc play) {
  return RunSteppedDrawing<MetafileState>(record, canvas, open, play, CloseMetafilePlayback);
}

}  // namespace platformlib

namespace platformlib {

QRESULT DrawMetafileBitmap(MetafileState* /*state*/, const uint8_t* dib, uint32_t size,
                           const QRect& rect, ICanvas* canvas) {
  DPointerStream* stream = new (std::nothrow) DPointerStream(dib, size);
  if (!stream) return graphicsErrMemoryError;
  // The drawing record takes the address of a rectangle, so it gets a local copy and the caller's
  // stays as it is. Both live only until this function returns.
  QRect destination = rect;
  GraphicRecord record{};
  record.kind = kGraphicKindDib;
  record.stream = stream;
  record.destination = &destination;
  record.mode = kGraphicModeStretch;
  // Packed bitmaps in metafiles are stored bottom-up.
  record.orientation = 1;
  QRESULT result = DrawDibPicture(&record, canvas);
  // The stream is released whether or not the bitmap could be drawn.
  stream->Release();
  return result;
}

}  // namespace platformlib
