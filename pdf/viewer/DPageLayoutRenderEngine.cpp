// DPageLayoutRenderEngine: clearing and framing the page, text placed at its PDF advances,
// raster images, and paths filled as polygons (curves in 20 steps) and stroked as lines.
#include "pdf/viewer/DPageLayoutRenderEngine.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/GraphicRecord.h"
#include "common/ICanvas.h"
#include "common/IPDFImageStream.h"
#include "common/VString.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/viewer/IPageLayoutInfo.h"
#include "pdf/viewer/PDFDeviceFont.h"

namespace pdf {

namespace {

// An image the canvas cannot draw (outside it, on a window, of an unknown kind, of a depth
// or with samples it cannot decode) leaves its area as it was; only lack of memory ends the
// item, so that the page canvases can free memory and try again.
bool IsUndrawableImage(QRESULT result) {
  // The test works by exclusion: a code that is not listed counts as undrawable. A further
  // out-of-memory code would have to be added here, or the page would finish without the image
  // instead of being tried again.
  return result != kOk && result != 0x07370001 && result != 0x07371301;
}

// A point list that grows by 40 points whenever fewer than 22 are spare, leaving out a point
// equal to the last one added.
class PointList {
 public:
  // Only a repeat of the point just before is dropped, so a path may come back to its first point.
  // The reserve is the one step that allocates; after it at least 22 places are spare, so
  // push_back cannot throw and lack of memory comes back as a result code.
  QRESULT Add(int32_t x, int32_t y) {
    if (!points_.empty() && points_.back().x == x && points_.back().y == y) return kOk;
    if (points_.capacity() - points_.size() < 22) {
      try {
        points_.reserve(points_.capacity() + 40);
      } catch (...) {
        return generalErrMemoryError;
      }
    }
    points_.push_back(QPoint{x, y});
    return kOk;
  }
  bool Empty() const { return points_.empty(); }
  int32_t Count() const { return static_cast<int32_t>(points_.size()); }
  const QPoint* Data() const { return points_.data(); }
  // Keeps the capacity, so one list serves the subpaths of a path one after another without
  // allocating afresh.
  void Clear() { points_.clear(); }

 private:
  std::vector<QPoint> points_;
};

}  // namespace

QRESULT DPageLayoutRenderEngine::Init() {
  // The creator holds this first reference. Calling Init again would set the count back to 1 and
  // forget the references taken since.
  reference_count_ = 1;
  return kOk;
}

int32_t DPageLayoutRenderEngine::Release() {
  // The count is held in a local because the member is gone once the object has deleted itself.
  int32_t count = --reference_count_;
  if (count <= 0) delete this;
  return count;
}

// Turns device lengths into page lengths: zoom 200 gives 50, zoom 50 gives 200, zoom 150 gives 66
// after truncation. The largest result, 10000 at zoom 1, still fits the 16 bits. A zoom of zero or
// less counts as 100.
int32_t DPageLayoutRenderEngine::ZoomScale(int32_t zoom) {
  if (zoom <= 0) return 100;
  float g = 100.0f;
  if (zoom > 100) {
    g = 100.0f / (static_cast<float>(zoom) * 0.01f);
  } else if (zoom < 100) {
    g = (100.0f / static_cast<float>(zoom)) * 100.0f;
  }
  return static_cast<int16_t>(static_cast<int32_t>(g));
}

int32_t DPageLayoutRenderEngine::ZoomOffset(int32_t placement, int32_t zoom) {
  if (zoom <= 0) return -placement;
  int64_t product = int64_t{placement} * 100;
  auto offset = static_cast<int32_t>(-(product / zoom));
  // Moves the offset one further when the division leaves more than a small remainder. Placement
  // 10 at zoom 150 gives 1000 / 150 = 6 remainder 100, so the offset is -7; placement 30 at zoom
  // 200 divides evenly and stays -15. Negative placements have no positive remainder and are just
  // truncated.
  if (product % zoom > 100 / zoom) --offset;
  return offset;
}

QRect DPageLayoutRenderEngine::ExtentAtZoom(const QRect& extent, int32_t zoom) const {
  // As the canvas scales a coordinate: the product over 100, truncated toward zero; the size
  // gets the pixel that the truncation of both ends can take.
  auto scaled = [zoom](int64_t value) {
    // The product is taken in 64 bits and held to half the int32_t range, so the extra pixel added
    // to the sizes cannot overflow. A width of 101 at zoom 150 gives 151, and 152 with that pixel.
    return static_cast<int32_t>(std::clamp<int64_t>(value * zoom / 100, INT32_MIN / 2, INT32_MAX / 2));
  };
  return QRect{scaled(int64_t{extent.x} + x_offset_), scaled(int64_t{extent.y} + y_offset_),
               scaled(extent.width) + 1, scaled(extent.height) + 1};
}

// Must come before any drawing call, which otherwise answers generalErrNotInitialized. The clip is
// copied and stays in page coordinates, without the offsets; the canvas pointer is kept without a
// reference being taken, so the canvas has to outlive the drawing.
QRESULT DPageLayoutRenderEngine::Begin(ICanvas* canvas, const QRect* clip, int32_t x_offset,
                                       int32_t y_offset) {
  if (canvas == nullptr || clip == nullptr) return generalErrInvalidParameter;
  canvas_ = canvas;
  clip_ = *clip;
  x_offset_ = x_offset;
  y_offset_ = y_offset;
  return kOk;
}

QRESULT DPageLayoutRenderEngine::PaintRect(const QRect* rect, const QColor* color, bool fill) {
  if (rect == nullptr) return generalErrInvalidParameter;
  if (canvas_ == nullptr) return generalErrNotInitialized;
  QRESULT result = canvas_->SaveState();
  if (result != kOk) return result;
  QRect moved{rect->x + x_offset_, rect->y + y_offset_, rect->width, rect->height};
  result = canvas_->SetForeColor(color);
  if (result == kOk) result = fill ? canvas_->FillRect(&moved, 0) : canvas_->FrameRect(&moved, 0);
  // Runs after a failed colour or fill too, so that the saved state does not stay on the canvas;
  // the first error is the one reported.
  QRESULT restored = canvas_->RestoreState();
  return result != kOk ? result : restored;
}

QRESULT DPageLayoutRenderEngine::Clear(const QRect* rect) {
  const QColor white{0, 255, 255, 255};
  return PaintRect(rect, &white, true);
}

QRESULT DPageLayoutRenderEngine::End(const QRect* rect) {
  const QColor black{0, 0, 0, 0};
  return PaintRect(rect, &black, false);
}

// Compares page coordinates, so callers pass boxes before adding the offsets. Edges that merely
// touch count as visible, which keeps boxes of no height, such as that of a horizontal line. The
// sums are 64-bit so that a large box cannot wrap around.
bool DPageLayoutRenderEngine::Visible(const QRect& box) const {
  int64_t left = std::max<int64_t>(box.x, clip_.x);
  int64_t right = std::min<int64_t>(int64_t{box.x} + box.width, int64_t{clip_.x} + clip_.width);
  int64_t top = std::max<int64_t>(box.y, clip_.y);
  int64_t bottom =
      std::min<int64_t>(int64_t{box.y} + box.height, int64_t{clip_.y} + clip_.height);
  return left <= right && top <= bottom;
}

QRESULT DPageLayoutRenderEngine::DrawItem(const DPDFDisplayItem* item,
                                          const DPDFScaleItem* scale) {
  if (item == nullptr) return generalErrInvalidParameter;
  if (canvas_ == nullptr) return generalErrNotInitialized;
  switch (item->kind) {
    case kItemText: return DrawText(item->text, scale);
    case kItemImage: return DrawImage(item->image);
    case kItemPath: return DrawPath(item->path);
    // End-of-page, empty and scale items draw nothing and are no error; a scale takes effect
    // through the scale argument of the text items that follow it.
    default: return kOk;
  }
}

QRESULT DPageLayoutRenderEngine::DrawText(const DPDFTextItem& text, const DPDFScaleItem* scale) {
  // The clip test is made only at 1 : 1. Under another scale the box does not stand where the text
  // will land, so the run is drawn without the test.
  bool plain = scale == nullptr || scale->numerator == scale->denominator;
  if (plain && (!Visible(QRect{text.x, text.top, text.width, text.height}) ||
                text.count == 0 || text.characters == nullptr)) {
    return kOk;
  }
  if (text.count == 0 || text.characters == nullptr || text.font == nullptr) return kOk;
  QRESULT result = canvas_->SetForeColor(&text.style.color);
  if (result != kOk) return result;
  int32_t x = text.x;
  int32_t top = text.top;
  if (scale == nullptr) {
    x += x_offset_;
    top += y_offset_;
  } else {
    float f = scale->denominator != 0
                  ? static_cast<float>(scale->numerator) / static_cast<float>(scale->denominator)
                  : 1.0f;
    // Both a zero denominator and a zero numerator end up as a factor of 1, which keeps the
    // divisions below defined. With 1 over 2 the factor is 0.5, and a y_offset_ of -30 becomes
    // -60.
    if (f == 0) f = 1.0f;
    top = top + scale->y_correction + TruncatePixel(static_cast<float>(y_offset_) / f);
    x = x + x_offset_ + TruncatePixel(static_cast<float>(scale->x_correction) / f);
  }
  VString run;
  if ((result = run.SetWide(text.characters, text.count, kVStringUtf16LE)) != kOk) return result;
  DPDFFont* font = text.font;
  DFontSpec spec = DeviceFontRequest(font, text.style.font_height, text.style.width_scale);
  uint8_t exact = 0;
  if ((result = canvas_->SetFont(&spec, &exact)) != kOk) return result;
  // Without usable PDF widths the canvas spaces the run itself and gets both spacings. The negated
  // comparison also sends a not-a-number size this way.
  if (!HasWidthTable(font) || !(text.style.horizontal_size > 0)) {
    if ((result = canvas_->SetCharSpacing(text.style.char_spacing)) != kOk ||
        (result = canvas_->SetWordSpacing(text.style.word_spacing)) != kOk) {
      return result;
    }
    // Characters 0 (codes the font's /ToUnicode leaves without a character, glyphs the font
    // lacks) draw nothing: the pieces between them are drawn where the whole run puts them.
    for (uint32_t start = 0; start < text.count;) {
      uint32_t end = start;
      while (end < text.count && text.characters[end] != 0) ++end;
      if (end > start) {
        int32_t before = 0;
        // Measures all characters ahead of the piece, zeros included. For A, 0, B the second piece
        // starts at index 2 and is drawn at x plus the width of the first two characters.
        if (start > 0 && (result = canvas_->MeasureTextRun(&run, 0, start, &before)) != kOk) return result;
        QPoint at{x + before, top};
        if ((result = canvas_->DrawTextRun(&run, start, end - start, &at)) != kOk) return result;
      }
      start = end + 1;
    }
    return kOk;
  }
  // The loop below adds both spacings to the pen itself; left on the canvas, they could count
  // twice.
  canvas_->SetCharSpacing(0);
  canvas_->SetWordSpacing(0);
  std::vector<int32_t> device;
  // The pen stays a float so that fractions add up across the run: with advances of 7 and a
  // spacing of 0.4, characters land at 0, 7, 14 and 22, where truncating at each step would give
  // 21 for the last.
  float pen = static_cast<float>(x);
  for (uint32_t i = 0; i < text.count; ++i) {
    char16_t character = text.characters[i];
    int32_t advance = 0;
    if ((result = font->GetCharWidth(character, text.style.horizontal_size, &advance)) != kOk) {
      return result;
    }
    // A zero advance means the font has no width to offer for this character, so the device's own
    // is used. The table is filled at the first such character and reused for the rest of the run.
    if (advance == 0) {
      if (device.empty()) {
        // Device widths of every character, measured alone at 1 : 1.
        device.assign(text.count, 0);
        int32_t numerator = 1, denominator = 1;
        canvas_->GetScale(&numerator, &denominator);
        canvas_->SetScale(1, 1);
        for (uint32_t k = 0; k < text.count && result == kOk; ++k) {
          result = canvas_->MeasureTextRun(&run, k, 1, &device[k]);
        }
        // Put back before the result is checked, so a failed measurement does not leave the canvas
        // at 1 : 1.
        canvas_->SetScale(numerator, denominator);
        if (result != kOk) return result;
        if ((result = canvas_->SetFont(&spec, &exact)) != kOk) return result;
      }
      advance = device[i];
    }
    // Spaces and zero characters are not drawn but still move the pen below, so what follows keeps
    // its place.
    if (character != 32 && character != 0) {
      QPoint at{TruncatePixel(pen), top};
      if ((result = canvas_->DrawTextRun(&run, i, 1, &at)) != kOk) return result;
    }
    pen += static_cast<float>(advance) + text.style.char_spacing;
    if (character == 32) pen += text.style.word_spacing;
  }
  return kOk;
}

QRESULT DPageLayoutRenderEngine::DrawImage(const DPDFImageItem& image) {
  if (image.image == nullptr || !Visible(QRect{image.x, image.top, image.width, image.height})) {
    return kOk;
  }
  QRect box{image.x + x_offset_, image.top + y_offset_, image.width, image.height};
  GraphicRecord graphic{};
  graphic.kind = kGraphicKindPdfRaster;
  graphic.stream = image.image;
  graphic.destination = &box;
  graphic.mode = kGraphicModeStretch;
  // The layout's items can be drawn again and again, and an earlier drawing may have read the
  // stream to its end.
  image.image->Seek(0, 0);
  QRESULT result = canvas_->DrawGraphic(&graphic);
  if (IsUndrawableImage(result)) return kOk;
  return result;
}

// Works out x and then y from the polynomial a t^3 + b t^2 + c t + p0. For the values 0, 0, 30, 30
// at t = 0.5, c is 0, b is 90 and a is -60, giving -7.5 + 22.5 = 15.
QRESULT DPageLayoutRenderEngine::CurvePoint(const int32_t* p0, const int32_t* p1,
                                            const int32_t* p2, const int32_t* p3, float t,
                                            QPoint* point) {
  if (t < 0 || point == nullptr) return generalErrInvalidParameter;
  int32_t out[2];
  for (int i = 0; i < 2; ++i) {
    float c = 3.0f * (static_cast<float>(p1[i]) - static_cast<float>(p0[i]));
    float b = 3.0f * (static_cast<float>(p2[i]) - static_cast<float>(p1[i])) - c;
    float a = static_cast<float>(p3[i]) - static_cast<float>(p0[i]) - c - b;
    float value = a * t * t * t + b * t * t + c * t + static_cast<float>(p0[i]);
    out[i] = RoundPixel(value);
  }
  point->x = out[0];
  point->y = out[1];
  return kOk;
}

QRESULT DPageLayoutRenderEngine::DrawPath(const DPDFPath& path) {
  if (!Visible(path.box)) return kOk;
  QRESULT result = kOk;
  // The fill comes first so that the outline lies on top of it. A failed fill ends the path
  // without a stroke.
  if ((path.attributes.paint & kPaintFill) != 0 && (result = FillPath(path)) != kOk) {
    return result;
  }
  if ((path.attributes.paint & kPaintStroke) != 0) result = StrokePath(path);
  return result;
}

QRESULT DPageLayoutRenderEngine::FillPath(const DPDFPath& path) {
  QRESULT result = canvas_->SetForeColor(&path.attributes.fill);
  if (result != kOk || path.subpaths == nullptr) return result;
  PointList points;
  for (uint32_t i = 0; i < path.subpaths->Count(); ++i) {
    DPDFSubpath subpath{};
    if (path.subpaths->GetAt(i, &subpath) != kOk || subpath.segments == nullptr) continue;
    points.Clear();
    DPDFSegmentList* segments = subpath.segments;
    for (uint32_t k = 0; k < segments->Count(); ++k) {
      DPDFSegmentList::Node* node = nullptr;
      if (segments->GetNodeAt(k, &node) != kOk) break;
      // A copy, because the offsets are added to it below; changing the list's own segment would
      // shift the path further at each drawing.
      DPDFPathSegment s = node->item;
      // Handled before the offsets are added, since v[2] and v[3] are a width and a height here
      // and must not move. The rectangle is filled at once and adds no point to the polygon.
      if (s.kind == kSegmentRect) {
        QRect rect{s.v[0] + x_offset_, s.v[1] + y_offset_, s.v[2], s.v[3]};
        if ((result = canvas_->FillRect(&rect, 0)) != kOk) return result;
        continue;
      }
      for (int j = 0; j < 8; j += 2) {
        s.v[j] += x_offset_;
        s.v[j + 1] += y_offset_;
      }
      // Only the first segment gives its start point; later ones are taken to begin where the one
      // before ended.
      if (points.Empty() && (result = points.Add(s.v[0], s.v[1])) != kOk) return result;
      if (s.kind == kSegmentLine) {
        if ((result = points.Add(s.v[2], s.v[3])) != kOk) return result;
      } else if (s.kind == kSegmentCurve) {
        // The steps run from t = 0 to 0.95, and the end point is then taken from the segment
        // itself, so that rounding cannot leave a gap before the next segment. The point at t = 0
        // normally repeats the last one and is dropped by Add.
        for (int step = 0; step < 20; ++step) {
          QPoint at{};
          CurvePoint(&s.v[0], &s.v[2], &s.v[4], &s.v[6], static_cast<float>(step) * 0.05f, &at);
          if ((result = points.Add(at.x, at.y)) != kOk) return result;
        }
        if ((result = points.Add(s.v[6], s.v[7])) != kOk) return result;
      }
    }
    // A subpath made of rectangles alone leaves the list empty and needs no polygon.
    if (!points.Empty() && (result = canvas_->FillPolygon(points.Count(), points.Data())) != kOk) {
      return result;
    }
  }
  return kOk;
}

QRESULT DPageLayoutRenderEngine::StrokePath(const DPDFPath& path) {
  QRESULT result = canvas_->SetForeColor(&path.attributes.stroke);
  if (result != kOk || path.subpaths == nullptr) return result;
  for (uint32_t i = 0; i < path.subpaths->Count(); ++i) {
    DPDFSubpath subpath{};
    if (path.subpaths->GetAt(i, &subpath) != kOk || subpath.segments == nullptr) continue;
    DPDFSegmentList* segments = subpath.segments;
    for (uint32_t k = 0; k < segments->Count(); ++k) {
      DPDFSegmentList::Node* node = nullptr;
      if (segments->GetNodeAt(k, &node) != kOk) break;
      // A reference is enough here, as the offsets go into local points and the stored segment
      // stays unchanged.
      const DPDFPathSegment& s = node->item;
      if (s.kind == kSegmentRect) {
        QRect rect{s.v[0] + x_offset_, s.v[1] + y_offset_, s.v[2], s.v[3]};
        result = canvas_->FrameRect(&rect, 0);
      } else if (s.kind == kSegmentLine) {
        QPoint a{s.v[0] + x_offset_, s.v[1] + y_offset_};
        QPoint b{s.v[2] + x_offset_, s.v[3] + y_offset_};
        result = canvas_->DrawLineBetween(&a, &b);
      } else if (s.kind == kSegmentCurve) {
        QPoint points[4];
        for (int j = 0; j < 4; ++j) points[j] = QPoint{s.v[2 * j] + x_offset_, s.v[2 * j + 1] + y_offset_};
        result = canvas_->DrawBezier(points);
      }
      if (result != kOk) return result;
    }
  }
  return kOk;
}

QRESULT DPageLayoutRenderEngine::RenderSourceItems(IPageLayoutInfo* layout, ICanvas* canvas,
                                                   int32_t x, int32_t y, int32_t width,
                                                   int32_t height, int32_t zoom) {
  if (layout == nullptr || canvas == nullptr) return generalErrInvalidParameter;
  if (zoom <= 0) return generalErrInvalidParameter;
  int32_t g = ZoomScale(zoom);
  // The requested area is in device pixels and the item boxes in page units, so it is scaled back:
  // at zoom 200, x = 100 and width = 400 become 50 and 200, with an offset of -50.
  QRect clip{x * g / 100, y * g / 100, width * g / 100, height * g / 100};
  QRESULT result = Begin(canvas, &clip, ZoomOffset(x, zoom), ZoomOffset(y, zoom));
  if (result != kOk) return result;
  QRect extent{};
  // From here to RestoreState there is no early return: later steps are skipped through result, so
  // the saved state is restored after a failure as well. Begin has to come earlier, because
  // ExtentAtZoom uses its offsets.
  if ((result = canvas->SaveState()) != kOk) return result;
  result = layout->GetExtent(&extent);
  QRect drawn = ExtentAtZoom(extent, zoom);
  if (result == kOk) result = canvas->SetScale(zoom, 100);
  if (result == kOk) result = canvas->SetClipRect(&drawn);
  if (result == kOk) result = Clear(&extent);
  if (result == kOk) result = canvas->SetTextAlign(kCanvasAlignTopLeft);
  uint32_t count = layout->GetSourceItemCount();
  for (uint32_t i = 0; i < count && result == kOk; ++i) {
    DPDFDisplayItem item{};
    result = layout->GetSourceItem(i, &item);
    if (result == kOk) result = DrawItem(&item, nullptr);
  }
  // Framed last, so that no item covers the border; after an error the frame is left out.
  if (result == kOk) result = End(&extent);
  QRESULT restored = canvas->RestoreState();
  return result != kOk ? result : restored;
}

}  // namespace pdf
