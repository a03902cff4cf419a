// The renderer's drawing of everything in a shape that is not text: the slide background,
// rectangles, table cells, lines with arrow heads, pictures and gradients.  Rounded corners,
// dashes, shadows, joins and caps are not drawn.
#include <cmath>
#include <memory>

#include "common/GeneralErrors.h"
#include "common/GradientRecord.h"
#include "common/GraphicRecord.h"
#include "common/ICanvas.h"
#include "common/IQrnStream.h"
#include "slides/app/IModel.h"
#include "slides/ppt/DPowerPointSlideRendering.h"

namespace slides {

namespace {

// Falls just short of the true value, so asin(1) * 180 / kPi comes out slightly above 90.
// LineAngle truncates, and a vertical line therefore gives 90 and not 89.
constexpr double kPi = 3.14159265;
// An inch is 914400 EMU or 72 points, hence 12700. It is a double, so dividing an integer by it
// keeps the fraction until the caller casts it away.
constexpr double kEmuPerPoint = 12700.0;

// Maps master units to pixels as v * n / d, with n the target width and d the slide width. The
// product is formed in 64 bits so that it cannot overflow before the division, which truncates
// towards zero. With n = 640 and d = 5760, v = 2880 gives 320. d must not be zero.
int32_t ScaleValue(int32_t n, int32_t v, int32_t d) {
  return static_cast<int32_t>(int64_t{n} * v / d);
}

// The low half of the word holds the values and the high half the matching use bits, 16 places up:
// 0x10 says filled, 0x100000 says that this answer counts. Both must be set, so a shape without
// the property is not filled.
bool IsFilled(const DShapeRecord* shape) {
  const uint32_t v = shape->Value(kSlotFillStyleBooleans);
  return shape->Has(kSlotFillStyleBooleans) && (v & 0x10) && (v & 0x100000);
}

// Same pairing as in IsFilled: 0x8 is the value and 0x80000 its use bit. DrawLine tests the value
// bit alone.
bool IsOutlined(const DShapeRecord* shape) {
  const uint32_t v = shape->Value(kSlotLineStyleBooleans);
  return shape->Has(kSlotLineStyleBooleans) && (v & 0x8) && (v & 0x80000);
}

// Fill types 4 to 8 are the ones painted by FillGradient. The presence test keeps an absent type
// from being taken for a real one.
bool HasShadedFill(const DShapeRecord* shape) {
  const uint32_t type = shape->Value(kSlotFillType);
  return shape->Has(kSlotFillType) && type >= 4 && type <= 8;
}

// Maps an arrow size code to the base length or width of a head. Codes other than 0 and 2 share
// the middle size, so an unexpected value from the file still gives a usable head.
uint32_t ArrowSize(uint32_t code) {
  switch (code) {
    case 0:
      return 48;
    case 2:
      return 112;
    default:
      return 80;
  }
}

// Saves the canvas state and restores it when the routine leaves.
class SavedCanvasState {
 public:
  // Calls the canvas at once, so callers check for a null canvas before building one of these. The
  // destructor restores on every return path, early error returns included.
  explicit SavedCanvasState(ICanvas* canvas) : canvas_(canvas) { canvas_->SaveState(); }
  ~SavedCanvasState() { canvas_->RestoreState(); }
  // A copy would restore the state a second time and unbalance the canvas's saves and restores.
  SavedCanvasState(const SavedCanvasState&) = delete;
  SavedCanvasState& operator=(const SavedCanvasState&) = delete;

 private:
  ICanvas* canvas_;
};

}  // namespace

// The anchor's right and bottom edges count as part of the shape, hence the + 1 in both sizes.
// With n = 640 and d = 5760, left 0 and right 5759 give 5760 units and a width of 640 pixels.
// Position and size are scaled separately and narrowed to 16 bits, so the scaled values have to
// fit that range.
QRect DPowerPointSlideRendering::ShapeRect(const DShapeRecord* shape, int32_t n,
                                           int32_t d) const {
  const DShapeRect& a = shape->anchor;
  auto scaled = [n, d](int64_t v) { return static_cast<int16_t>(int64_t{n} * v / d); };
  QRect rect{scaled(a.left), scaled(a.top), scaled(int64_t{a.right} - a.left + 1),
             scaled(int64_t{a.bottom} - a.top + 1)};
  // A thin shape can scale down to nothing; one pixel keeps it visible.
  if (rect.width == 0) rect.width = 1;
  if (rect.height == 0) rect.height = 1;
  return rect;
}

// Reads a colour from a property slot, or takes the fallback if the slot is absent. The fallback
// has red in its lowest byte, then green, then blue, so 0x0000FF is pure red. A present value goes
// through ResolveColor, whose failure is passed on.
QRESULT DPowerPointSlideRendering::ColorOf(const DShapeRecord* shape, uint32_t slot,
                                           uint32_t property_id, uint32_t fallback,
                                           QColor* color) {
  if (!shape->Has(slot)) {
    *color = QColor{0, static_cast<uint8_t>(fallback), static_cast<uint8_t>(fallback >> 8),
                    static_cast<uint8_t>(fallback >> 16)};
    return kOk;
  }
  return ResolveColor(shape, shape->Value(slot), property_id, &color->flag, &color->red,
                      &color->green, &color->blue);
}

// The width is stored in EMU and is cut to whole points before scaling, at 8 master units to a
// point. With n = 640 and d = 5760, 25400 EMU is 2 points, 16 units and 1 pixel. Widths below
// 12700 EMU become 0.
QRESULT DPowerPointSlideRendering::SetLineWidth(const DShapeRecord* shape, int32_t n,
                                                int32_t d) {
  const int32_t points =
      static_cast<int32_t>(static_cast<int32_t>(shape->Value(kSlotLineWidth)) / kEmuPerPoint);
  const int32_t width = ScaleValue(n, points * 8, d);
  return canvas_->SetPenStyle(nullptr, width, width);
}

// Draws the first background offered and ignores later ones: a non-zero background_shape_id_ means
// that one has been taken. The shape's own anchor is replaced by the full slide size.
QRESULT DPowerPointSlideRendering::DrawBackground(ISlide* slide, DShapeRecord* shape, int32_t n,
                                                  int32_t d) {
  if (background_shape_id_ != 0) return kOk;
  if (slide == nullptr || canvas_ == nullptr) return generalErrInvalidParameter;
  int32_t width = 0;
  int32_t height = 0;
  QRESULT result = slide->GetSize(&width, &height);
  if (result != kOk) return result;
  shape->anchor = DShapeRect{0, 0, width, height};
  // FillGradient looks at this flag before it uses the anchor, so it must be set along with the
  // new rectangle.
  shape->presence |= kShapeHasAnchor;
  // Recorded before drawing, so a background whose drawing fails still counts as taken.
  background_shape_id_ = shape->shape_id;
  const uint32_t fill_type = shape->Has(kSlotFillType) ? shape->Value(kSlotFillType) : 0;
  if (shape->Has(kSlotFillType) && fill_type >= 1 && fill_type <= 3) {
    result = DrawPicture(shape, n, d);  // pattern (repeated), texture or picture
  } else if (HasShadedFill(shape)) {
    result = FillGradient(shape, n, d);
  } else if (shape->Has(kSlotFillColor) && shape->Has(kSlotFillStyleBooleans)) {
    result = DrawRectangle(shape, n, d);
  }
  // A picture of the background's own goes on last, over whatever fill was painted above.
  if (shape->Has(kSlotPib) && shape->Value(kSlotPib) != 0) result = DrawPicture(shape, n, d);
  return result;
}

// Having nothing to fill is success, which lets callers go on to the gradient, outline and
// picture. It changes the fore colour, so callers hold a SavedCanvasState around it.
QRESULT DPowerPointSlideRendering::FillSolid(const DShapeRecord* shape, const QRect& rect) {
  if (!shape->Has(kSlotFillColor) || !IsFilled(shape)) return kOk;
  // Only the property id handed to ResolveColor differs for a background shape; the colour value
  // comes from the fill colour slot in both cases.
  const uint32_t id =
      (shape->shape_flags & kShapeFlagBackground) ? kPropIdFillBackColor : kPropIdFillColor;
  QColor color{};
  QRESULT result = ColorOf(shape, kSlotFillColor, id, 0xFFFFFF, &color);
  if (result == kOk) result = canvas_->SetForeColor(&color);
  if (result == kOk) result = canvas_->FillRect(&rect, 0);
  return result;
}

// Paints from back to front: solid fill, gradient, outline, picture. Each step runs only if the
// earlier ones succeeded, so the first error ends the drawing and is returned.
QRESULT DPowerPointSlideRendering::DrawRectangle(DShapeRecord* shape, int32_t n, int32_t d) {
  if (canvas_ == nullptr) return generalErrInvalidParameter;
  SavedCanvasState saved(canvas_);
  const QRect rect = ShapeRect(shape, n, d);
  QRESULT result = FillSolid(shape, rect);
  QColor color{};
  // FillGradient saves and restores the canvas itself, so its changes do not reach the outline
  // steps below.
  if (result == kOk && HasShadedFill(shape)) result = FillGradient(shape, n, d);
  if (result == kOk && shape->Has(kSlotLineColor)) {
    result = ColorOf(shape, kSlotLineColor, kPropIdLineColor, 0, &color);
    if (result == kOk) result = canvas_->SetForeColor(&color);
  }
  if (result == kOk && shape->Has(kSlotLineWidth)) result = SetLineWidth(shape, n, d);
  if (result == kOk && IsOutlined(shape)) result = canvas_->FrameRect(&rect, 0);
  if (result == kOk && (shape->Has(kSlotPib) || shape->Has(kSlotFillBlip))) {
    result = DrawPicture(shape, n, d);  // over the outline
  }
  return result;
}

// Works like DrawRectangle, but draws up to four separate borders in place of one frame. They come
// last, so neither the fill nor the picture covers them.
QRESULT DPowerPointSlideRendering::DrawTableCell(DShapeRecord* shape, int32_t n, int32_t d) {
  if (canvas_ == nullptr) return generalErrInvalidParameter;
  SavedCanvasState saved(canvas_);
  const QRect rect = ShapeRect(shape, n, d);
  // All borders share one pen of 32 master units, which is 4 points; with n = 640 and d = 5760
  // that is 3 pixels. A border's own width only decides whether it is drawn.
  const int32_t pen = ScaleValue(n, 32, d);
  // One pixel wider, so that neighbouring cells meet without a gap.
  QRESULT result = FillSolid(shape, QRect{rect.x, rect.y, rect.width + 1, rect.height});
  QColor color{};
  if (result == kOk && HasShadedFill(shape)) result = FillGradient(shape, n, d);
  if (result == kOk && (shape->Has(kSlotPib) || shape->Has(kSlotFillBlip))) {
    result = DrawPicture(shape, n, d);
  }
  const int32_t x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  struct Border {
    uint32_t slot;
    QPoint from;
    QPoint to;
  };
  // The end points use the width without the extra fill pixel, so the right border lies at x + w,
  // where an adjoining cell begins.
  const Border borders[] = {
      {kSlotCellLeftBorder, {x, y}, {x, y + h}},
      {kSlotCellRightBorder, {x + w, y}, {x + w, y + h}},
      {kSlotCellTopBorder, {x, y}, {x + w, y}},
      {kSlotCellBottomBorder, {x, y + h}, {x + w, y + h}},
  };
  for (const Border& border : borders) {
    if (result != kOk) break;
    const DShapeProperty& property = shape->properties[border.slot];
    // The division is done in double, so any positive width passes, even one below a point.
    // Absent, zero and negative widths skip this border and leave the others alone.
    if (!(property.state & kPropertyPresent) ||
        !(static_cast<int32_t>(property.value) / kEmuPerPoint > 0)) {
      continue;
    }
    // A border property carries its width in value and its colour in third.
    result = ResolveColor(shape, property.third, kPropIdLineColor, &color.flag, &color.red,
                          &color.green, &color.blue);
    if (result == kOk) result = canvas_->SetForeColor(&color);
    if (result == kOk) result = canvas_->SetPenStyle(nullptr, pen, pen);
    if (result == kOk) result = canvas_->DrawLineBetween(&border.from, &border.to);
  }
  return result;
}

QRESULT DPowerPointSlideRendering::DrawLine(DShapeRecord* shape, int32_t n, int32_t d) {
  if (canvas_ == nullptr) return generalErrInvalidParameter;
  DShapeRect& a = shape->anchor;
  // The flips are written back into the shape's anchor, because DrawArrowHead reads the start and
  // end of the line from there. They must come before any drawing, and a second call on the same
  // record would swap the ends back.
  if (shape->shape_flags & kShapeFlagFlipH) std::swap(a.left, a.right);
  if (shape->shape_flags & kShapeFlagFlipV) std::swap(a.top, a.bottom);
  SavedCanvasState saved(canvas_);
  QRESULT result = kOk;
  if (shape->Has(kSlotLineWidth)) result = SetLineWidth(shape, n, d);
  // An absent line colour is the value 0, which names scheme colour 0.
  QColor color{};
  if (result == kOk) {
    result = ResolveColor(shape, shape->Value(kSlotLineColor), kPropIdLineColor, &color.flag,
                          &color.red, &color.green, &color.blue);
  }
  if (result == kOk) result = canvas_->SetForeColor(&color);
  // The use bit is not asked here: a line with the default booleans is drawn.
  if (result == kOk && shape->Has(kSlotLineStyleBooleans) &&
      (shape->Value(kSlotLineStyleBooleans) & 0x8)) {
    result = canvas_->DrawLine(ScaleValue(n, a.left, d), ScaleValue(n, a.top, d),
                               ScaleValue(n, a.right, d), ScaleValue(n, a.bottom, d));
  }
  // The heads are drawn while the state saved above is still in force, so the line's colour
  // applies to them too.
  if (result == kOk && shape->Has(kSlotLineStartArrowhead)) {
    result = DrawArrowHead(shape, n, d, true);
  }
  if (result == kOk && shape->Has(kSlotLineEndArrowhead)) {
    result = DrawArrowHead(shape, n, d, false);
  }
  return result;
}

// Gives the slope in whole degrees from -90 to 90, truncated towards zero. It uses only the sine,
// so it cannot tell left from right: (0,0) to (3,4) and (0,0) to (-3,4) both give 53. The caller
// has to look at the x order itself.
int32_t DPowerPointSlideRendering::LineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const double dx = static_cast<double>(x2) - x1;
  const double dy = static_cast<double>(y2) - y1;
  const double length = std::sqrt(dx * dx + dy * dy);
  // Both ends coincide; returning here avoids a division by zero.
  if (length == 0) return 0;
  return static_cast<int32_t>(std::asin(dy / length) * 180.0 / kPi);
}

// Turns the point about the centre in place. With y growing downwards, positive degrees turn
// clockwise: (100,0) about (0,0) by 90 becomes (0,100). The offsets are truncated towards zero.
void DPowerPointSlideRendering::RotatePoint(QPoint centre, int32_t degrees, QPoint* point) {
  const double radians = degrees * kPi / 180.0;
  const double dx = point->x - centre.x;
  const double dy = point->y - centre.y;
  point->x = centre.x + static_cast<int32_t>(dx * std::cos(radians) - dy * std::sin(radians));
  point->y = centre.y + static_cast<int32_t>(dx * std::sin(radians) + dy * std::cos(radians));
}

QRESULT DPowerPointSlideRendering::DrawArrowHead(DShapeRecord* shape, int32_t n, int32_t d,
                                                 bool at_start) {
  if (canvas_ == nullptr) return generalErrInvalidParameter;
  const DShapeRect& a = shape->anchor;
  const QPoint tip = at_start ? QPoint{a.left, a.top} : QPoint{a.right, a.bottom};
  const uint32_t style_slot = at_start ? kSlotLineStartArrowhead : kSlotLineEndArrowhead;
  const uint32_t width_slot = at_start ? kSlotLineStartArrowWidth : kSlotLineEndArrowWidth;
  const uint32_t length_slot = at_start ? kSlotLineStartArrowLength : kSlotLineEndArrowLength;
  const uint32_t style = shape->Value(style_slot);
  // A missing size property counts as code 1, the middle size.
  uint32_t width = ArrowSize(shape->Has(width_slot) ? shape->Value(width_slot) : 1);
  uint32_t length = ArrowSize(shape->Has(length_slot) ? shape->Value(length_slot) : 1);
  if (shape->Has(kSlotLineWidth)) {
    // Heads grow by twice the line width in points. The cast comes after the doubling, so half
    // points count: 19050 EMU is 1.5 points and adds 3.
    const uint32_t grow = static_cast<uint32_t>(
        static_cast<int32_t>(2 * (static_cast<int32_t>(shape->Value(kSlotLineWidth)) /
                                  kEmuPerPoint)));
    width += grow;
    length += grow;
  }
  // The property can be present and still say that there is no head, which is success and draws
  // nothing.
  if (style == 0) return kOk;
  const uint32_t un = static_cast<uint32_t>(n);
  const uint32_t ud = static_cast<uint32_t>(d);
  const int32_t w2 = static_cast<int32_t>(uint64_t{width / 2} * 8 * un / ud);
  const int32_t l = static_cast<int32_t>(uint64_t{length} * 8 * un / ud);
  // Before rotation a start head lies to the left of its tip and an end head to the right. On a
  // horizontal line running right both are turned by 180 degrees, which folds them back over the
  // line; on one running left both stay as they are.
  const int32_t sign = at_start ? -1 : 1;
  QPoint points[4];
  int32_t count = 0;
  points[count++] = tip;
  // Styles 3 and 4 become a four-point diamond reaching from the tip to the full length; the other
  // styles become a triangle with its base at that distance.
  if (style == 3 || style == 4) {
    points[count++] = {tip.x + sign * l / 2, tip.y + sign * w2};
    points[count++] = {tip.x + sign * l, tip.y};
    points[count++] = {tip.x + sign * l / 2, tip.y - sign * w2};
  } else {
    points[count++] = {tip.x + sign * l, tip.y + sign * w2};
    points[count++] = {tip.x + sign * l, tip.y - sign * w2};
  }
  const int32_t x1 = a.left, y1 = a.top, x2 = a.right, y2 = a.bottom;
  int32_t angle = LineAngle(x1, y1, x2, y2);
  if (at_start) {
    if (x1 <= x2) {
      angle += 180;
    } else if (y1 > y2) {
      angle += 90;
    } else if (y1 < y2) {
      angle += 270;
    }
  } else if (x1 <= x2) {
    angle = 180 - angle;
  } else if (y1 == y2) {
    angle = -angle;
  } else if (y1 > y2) {
    if (angle < 0 || angle >= 90) angle = 90 - angle;
  } else if (angle > 0 || angle < -90) {
    angle = 270 - angle;
  }
  // Starts at 1 because the tip is the centre of rotation. The turn is done about the unscaled
  // tip, so scaling to pixels has to follow it.
  for (int32_t i = 1; i < count; ++i) RotatePoint(tip, angle, &points[i]);
  for (int32_t i = 0; i < count; ++i) {
    points[i] = {ScaleValue(n, points[i].x, d), ScaleValue(n, points[i].y, d)};
  }
  return canvas_->FillPolygon(count, points);
}

// Turns the four crop fractions, where 0x10000 is the whole side, into a rectangle in the
// picture's own size. Success with a null crop means that the whole picture is used. Otherwise the
// caller owns the rectangle and must delete it.
QRESULT DPowerPointSlideRendering::GetCropRect(const DShapeRecord* shape, int32_t kind,
                                               IQrnStream* stream, QRect** crop) {
  *crop = nullptr;
  auto fraction = [shape](uint32_t slot) -> int64_t {
    return shape->Has(slot) ? static_cast<int32_t>(shape->Value(slot)) : 0;
  };
  const int64_t top = fraction(kSlotCropFromTop);
  const int64_t bottom = fraction(kSlotCropFromBottom);
  const int64_t left = fraction(kSlotCropFromLeft);
  const int64_t right = fraction(kSlotCropFromRight);
  // Leaves before the canvas is asked for the picture's size, which only cropping needs.
  if (top == 0 && bottom == 0 && left == 0 && right == 0) return kOk;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;
  QRESULT result = canvas_->GetGraphicInfo(kind, stream, &width, &height, &bits);
  if (result != kOk) return result;
  // One axis: the start moves in by the first fraction and the size shrinks by both; fractions
  // that add up to the whole leave nothing.  Products in single precision, divided in double.
  auto cut = [](int64_t first, int64_t second, int32_t* start, int32_t* size) {
    // The sum is made in 64 bits, so two large fractions cannot wrap round and slip past this
    // test.
    if (first + second >= 0x10000) {
      *size = 0;
      return;
    }
    // Copies the full size when it is created, so both fractions are taken of the uncropped side.
    // For a side of 200 with 0x4000 and 0x8000 the parts are 50 and 100, leaving a start of 50 and
    // a size of 50. A negative fraction moves the edge outwards.
    auto part = [whole = *size](int64_t f) {
      return static_cast<int32_t>(std::floor(
          static_cast<double>(static_cast<float>(whole) * static_cast<float>(f)) / 65536.0));
    };
    const int32_t leading = part(first);
    const int32_t trailing = part(second);
    *start += leading;
    *size -= leading + trailing;
    if (*size < 0) *size = 0;
  };
  QRect* rect = new (std::nothrow) QRect{0, 0, width, height};
  if (rect == nullptr) return generalErrMemoryError;
  cut(top, bottom, &rect->y, &rect->height);
  cut(left, right, &rect->x, &rect->width);
  *crop = rect;
  return kOk;
}

// Fetches the picture from the model, prepares colours and crop, and has the canvas tile or
// stretch it over the shape. A shape without a picture is success. The shape's own picture takes
// precedence over the fill's.
QRESULT DPowerPointSlideRendering::DrawPicture(DShapeRecord* shape, int32_t n, int32_t d) {
  if (canvas_ == nullptr || model_ == nullptr) return generalErrInvalidParameter;
  if (!shape->Has(kSlotPib) && !shape->Has(kSlotFillBlip)) return kOk;
  QRect destination = ShapeRect(shape, n, d);
  const uint32_t number =
      shape->Has(kSlotPib) ? shape->Value(kSlotPib) : shape->Value(kSlotFillBlip);
  if (number == 0) return kOk;  // blip numbers count from 1
  uint16_t kind = 0;
  IQrnStream* stream = nullptr;
  QRESULT result = model_->GetPicture(number - 1, &kind, &stream);
  // The model may succeed and still deliver no stream; then nothing is drawn and the result is
  // success.
  if (result != kOk || stream == nullptr) return result;
  const bool pattern = shape->Has(kSlotFillBlip) && shape->Has(kSlotFillType) &&
                       shape->Value(kSlotFillType) == 1;
  {
    // This inner block ends before the stream is released, so the canvas state is restored and the
    // crop freed while the stream is still held.
    SavedCanvasState saved(canvas_);
    QColor transparent{};
    bool has_transparent = false;
    if (shape->Has(kSlotPictureTransparent)) {
      result = ColorOf(shape, kSlotPictureTransparent, kPropIdPictureTransparent, 0,
                       &transparent);
      has_transparent = result == kOk;
    }
    const uint32_t booleans = shape->Value(kSlotFillStyleBooleans);
    if (result == kOk && shape->Has(kSlotFillStyleBooleans) && (booleans & 0x10) && pattern) {
      int32_t width = 0;
      int32_t height = 0;
      int32_t bits = 0;
      // Such a pattern takes its two colours from the shape, so they must be on the canvas before
      // DrawGraphic. A colour that cannot be resolved is passed over and does not stop the
      // drawing.
      if (canvas_->GetGraphicInfo(kind, stream, &width, &height, &bits) == kOk && bits == 2) {
        QColor color{};
        if (shape->Has(kSlotFillColor) &&
            ColorOf(shape, kSlotFillColor, kPropIdFillColor, 0, &color) == kOk) {
          canvas_->SetForeColor(&color);
        }
        if (shape->Has(kSlotFillBackColor) &&
            ColorOf(shape, kSlotFillBackColor, kPropIdFillBackColor, 0, &color) == kOk) {
          canvas_->SetBackColor(&color);
        }
      }
    }
    QRect* crop = nullptr;
    if (result == kOk) result = GetCropRect(shape, kind, stream, &crop);
    // Takes over the rectangle from GetCropRect. The graphic record only points to it, so it has
    // to outlive the DrawGraphic call.
    std::unique_ptr<QRect> crop_owner(crop);
    if (result == kOk) {
      GraphicRecord graphic{};
      graphic.kind = kind;
      graphic.stream = stream;
      graphic.destination = &destination;
      graphic.crop = crop;
      graphic.transparent = has_transparent ? &transparent : nullptr;
      graphic.mode = pattern ? kGraphicModeTile : kGraphicModeStretch;
      result = canvas_->DrawGraphic(&graphic);
    }
  }
  // Reached after failures inside the block as well, so the stream is given back in either case.
  stream->Release();
  return result;
}

// Translates the shape's fill angle, focus and type into a GradientRecord. Whether the two colours
// trade places is kept as a parity: each condition below flips swap, and two that apply together
// cancel out.
QRESULT DPowerPointSlideRendering::FillGradient(DShapeRecord* shape, int32_t n, int32_t d) {
  if (canvas_ == nullptr) return generalErrInvalidParameter;
  SavedCanvasState saved(canvas_);
  GradientRecord gradient{};
  gradient.size = 44;
  gradient.style = kGradientLinear;
  const int32_t fixed =
      shape->Has(kSlotFillAngle) ? static_cast<int32_t>(shape->Value(kSlotFillAngle)) : 0;
  // The angle is in degrees with 16 fraction bits; this gives its negative in hundredths. For 45
  // degrees that is -4500, brought into range as 31500, rounded to 3150 tenths and turned back
  // into 450. For -45 degrees the result is 3150.
  int64_t hundredths = -(int64_t{fixed >> 16} * 100) - ((int64_t{fixed & 0xFFFF} * 100) >> 16);
  hundredths %= 36000;
  if (hundredths < 0) hundredths += 36000;
  int64_t angle = (3600 - (hundredths + 5) / 10) % 3600;
  if (angle < 0) angle += 3600;
  gradient.angle = static_cast<int32_t>(angle);
  int32_t focus =
      shape->Has(kSlotFillFocus) ? static_cast<int32_t>(shape->Value(kSlotFillFocus)) : 0;
  bool swap = false;
  // An angle of 0 and a focus of 0 each flip the order, so a shape with neither property keeps it.
  if (gradient.angle == 0) swap = !swap;
  if (focus == 0) swap = !swap;
  // A negative focus is the positive one with the colours reversed. INT32_MIN has no positive
  // counterpart, so it is replaced before the negation could overflow.
  if (focus < 0) {
    swap = !swap;
    focus = focus == INT32_MIN ? INT32_MAX : -focus;
  }
  // A focus near the middle, 41 to 59, puts one colour between two bands of the other, which needs
  // the axial style.
  if (focus > 40 && focus < 60) {
    gradient.style = kGradientAxial;
    swap = !swap;
  }
  gradient.focus_x = gradient.focus_y = static_cast<int16_t>(focus);
  const uint32_t fill_type = shape->Value(kSlotFillType);
  // Types 5 and 6 overwrite the style and focus chosen above, but the flips already made still
  // count.
  if (fill_type == 5) {  // shade from a corner
    gradient.style = kGradientRectangular;
    gradient.focus_x = shape->Has(kSlotFillToRight) ? 100 : 0;
    gradient.focus_y = shape->Has(kSlotFillToBottom) ? 100 : 0;
    swap = !swap;
  } else if (fill_type == 6) {  // shade from the centre
    gradient.style = kGradientRectangular;
    gradient.focus_x = gradient.focus_y = 50;
    swap = !swap;
  }
  QRESULT result = ColorOf(shape, kSlotFillColor, kPropIdFillColor, 0xFFFFFF, &gradient.second);
  if (result == kOk) {
    result = ColorOf(shape, kSlotFillBackColor, kPropIdFillBackColor, 0xFFFFFF, &gradient.first);
  }
  if (result != kOk) return result;
  // Until here first holds the back colour and second the fill colour. With angle 0 and focus 100
  // there is one flip, so first becomes the fill colour.
  if (swap) std::swap(gradient.first, gradient.second);
  if (shape->presence & kShapeHasAnchor) {
    const QRect rect = ShapeRect(shape, n, d);
    gradient.x = rect.x;
    gradient.y = rect.y;
    gradient.width = rect.width;
    gradient.height = rect.height;
  } else if (shape->Has(kSlotShapeBooleans) && shape->Value(kSlotShapeBooleans) != 0) {
    gradient.width = target_width_;
    gradient.height = target_height_;
  }
  return canvas_->FillGradient(&gradient);
}

}  // namespace slides
