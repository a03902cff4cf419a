/*
 * Measures, draws and tracks the pointer on a caption strip, which is either a plain split bar or
 * a titled bar with a close box. Init supplies the canvas and resources and must come first;
 * SetKind then fixes the height and SetPosition the place and width. The pointer methods share the
 * press state, from which the highlight and the drag offset follow. A finished click on the close
 * box is reported through PointerUp's return code, and dragging is only measured and shown here,
 * not applied.
 */
#include "word/layout/DWindowCaption.h"

#include <algorithm>

#include "common/VString.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/ViewErrors.h"
#include "word/model/IModel.h"

namespace word {

namespace {

constexpr QColor kCaptionGrey{0, 204, 204, 204};
constexpr QColor kCaptionBlack{0, 0, 0, 0};
constexpr QColor kDragBarGrey{0, 119, 119, 119};
// The title's distance from the caption's left edge.
constexpr int32_t kCaptionTextInset = 2;
constexpr uint32_t kBold = 1;

// Font zoom is off while the caption measures or draws: it keeps its size at every zoom.
class FontZoomOff {
 public:
  // SetFontZoom returns the setting it replaces, so the destructor can put it back on every way
  // out of the scope, early error returns included.
  explicit FontZoomOff(DCanvasManager* canvases)
      : canvases_(canvases), previous_(canvases->SetFontZoom(false)) {}
  ~FontZoomOff() { canvases_->SetFontZoom(previous_); }
  FontZoomOff(const FontZoomOff&) = delete;
  FontZoomOff& operator=(const FontZoomOff&) = delete;

 private:
  DCanvasManager* canvases_;
  bool previous_;
};

}  // namespace

// Both text box stories share one caption kind. A story not listed gets the split bar, which has
// no title or close box.
int32_t DWindowCaption::KindOfStory(uint32_t story) {
  switch (story) {
    case kStoryFootnotes: return kCaptionFootnotes;
    case kStoryAnnotations: return kCaptionComments;
    case kStoryEndnotes: return kCaptionEndnotes;
    case kStoryTextBoxes:
    case kStoryHeaderTextBoxes: return kCaptionTextBoxes;
    default: return kCaptionSplitBar;
  }
}

int32_t DWindowCaption::Unit() const { return canvases_->Metrics().unit; }

QRESULT DWindowCaption::Init(DCanvasManager* canvases, IViewResources* resources) {
  if (canvases == nullptr || resources == nullptr) return viewErrBadArgument;
  canvases_ = canvases;
  resources_ = resources;
  // Only the size is known here; the position depends on the caption's rectangle and is set by
  // PlaceCloseBox.
  return canvases_->GetPlaceholderSize(kCloseBoxBitmap, &close_box_.width, &close_box_.height);
}

// SetKind measures with this font and Draw writes with it, so the height fits the title. Both must
// call it with font zoom off.
QRESULT DWindowCaption::SelectCaptionFont() {
  const DDefaultTextStyle& style = canvases_->Metrics().style;
  int32_t encoding = 0;
  QRESULT result = canvases_->GetTextEncoding(&encoding);
  VString name;
  if (result == kOk) result = name.SetWideZ(style.name, encoding);
  if (result == kOk) result = canvases_->SelectFont(&name, 0, style.size, kBold);
  return result;
}

QRESULT DWindowCaption::SetKind(int32_t kind) {
  if (canvases_ == nullptr) return viewErrBadArgument;
  kind_ = kind;
  // Six units are the whole height of a split bar. A titled caption adds the taller of text and
  // close box: with a unit of 1, text 12 and box 14, it is 6 + 14 = 20.
  int32_t height = 6 * Unit();
  if (kind != kCaptionSplitBar) {
    FontZoomOff zoom(canvases_);
    int32_t text = 0, descent = 0;
    QRESULT result = SelectCaptionFont();
    if (result == kOk) result = canvases_->GetFontMetrics(&text, &descent);
    if (result != kOk) return result;
    height += std::max(text, close_box_.height);
  }
  rect_.height = height;
  PlaceCloseBox();
  return kOk;
}

void DWindowCaption::SetPosition(int32_t x, int32_t y, int32_t width) {
  rect_.x = x;
  rect_.y = y;
  rect_.width = width;
  PlaceCloseBox();
}

void DWindowCaption::PlaceCloseBox() {
  // The box keeps two units from the right edge and is centred vertically. For a caption at x 0,
  // 200 wide, with unit 1 and a box 12 wide, x is 200 - 2 - 12 = 186.
  close_box_.x = rect_.x + rect_.width - 2 * Unit() - close_box_.width;
  close_box_.y = rect_.y + (rect_.height - close_box_.height) / 2;
}

void DWindowCaption::MoveBy(int32_t distance) {
  rect_.y += distance;
  close_box_.y += distance;
}

bool DWindowCaption::IsInCaption(const QPoint& point) const {
  return PointInRect(point.x, point.y, rect_);
}

bool DWindowCaption::IsInCloseBox(const QPoint& point) const {
  // The split bar is ruled out first because close_box_ has a size and position for that kind too.
  return kind_ != kCaptionSplitBar && PointInRect(point.x, point.y, close_box_);
}

QRESULT DWindowCaption::DrawCloseBox() {
  QPoint at{close_box_.x, close_box_.y};
  return canvases_->DrawPlaceholder(0, highlighted_ ? kCloseBoxPressedBitmap : kCloseBoxBitmap,
                                    &at);
}

QRESULT DWindowCaption::Draw() {
  if (canvases_ == nullptr || rect_.width <= 0 || rect_.height <= 0) return viewErrBadArgument;
  const int32_t m = Unit();
  QRect top{rect_.x, rect_.y, rect_.width, m};
  QRect bottom{rect_.x, rect_.y + rect_.height - m, rect_.width, m};
  QRESULT result = canvases_->EraseRect(0, &top);
  if (result == kOk) result = canvases_->EraseRect(0, &bottom);
  if (result != kOk) return result;
  QRect middle{rect_.x, rect_.y + m, rect_.width, rect_.height - 2 * m};
  // The split bar has no text to measure, so it returns before font zoom is touched.
  if (kind_ == kCaptionSplitBar) return canvases_->DrawRule(0, &middle);
  FontZoomOff zoom(canvases_);
  result = canvases_->SetFillColour(&kCaptionGrey);
  if (result == kOk) result = canvases_->FillRect(0, &middle);
  if (result == kOk) result = canvases_->SetFillColour(&kCaptionBlack);
  if (result == kOk) result = canvases_->FrameRect(0, &middle);
  if (result == kOk) result = canvases_->SetFillColour(&kCaptionGrey);
  if (result == kOk) result = SelectCaptionFont();
  VString title;
  // The kind doubles as the resource number of the title.
  if (result == kOk) result = resources_->GetString(kind_, &title);
  int32_t text = 0, descent = 0;
  if (result == kOk) result = canvases_->GetFontMetrics(&text, &descent);
  if (result == kOk) result = canvases_->SetTextColour(&kCaptionBlack);
  if (result == kOk)
    result = canvases_->DrawText(0, &title, 0, title.GetLength(), rect_.x + kCaptionTextInset,
                                 rect_.y + (rect_.height - text) / 2);
  if (result != kOk) return result;
  PlaceCloseBox();
  return DrawCloseBox();
}

QRESULT DWindowCaption::DrawClipped(const QRect* rect) {
  if (rect == nullptr || canvases_ == nullptr) return viewErrBadArgument;
  QRect saved{0, 0, 0, 0};
  QRESULT result = canvases_->GetClipRect(0, &saved);
  if (result == kOk) result = canvases_->SetClipRect(0, rect);
  if (result != kOk) return result;
  result = Draw();
  // The old clip is put back even when drawing failed, and the drawing error takes precedence over
  // one from restoring.
  QRESULT restored = canvases_->SetClipRect(0, &saved);
  return result != kOk ? result : restored;
}

QRESULT DWindowCaption::PointerDown(int32_t button, int32_t, uint32_t, const QPoint* point,
                                    bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = false;
  if (button != 0 || !IsInCaption(*point)) return kOk;
  *handled = true;
  // Kept as the origin from which GetDragOffset measures.
  press_y_ = point->y;
  pressed_ = 1;
  if (!IsInCloseBox(*point)) return kOk;
  pressed_on_close_box_ = 1;
  highlighted_ = 1;
  return DrawCloseBox();
}

QRESULT DWindowCaption::PointerMove(int32_t button, int32_t, uint32_t, const QPoint* point,
                                    bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = button == 0 && pressed_ != 0;
  // While the press lasts, moves count as handled even outside the caption.
  if (!*handled || !pressed_on_close_box_) return kOk;
  // The highlight follows the pointer out of the box and back in, while pressed_on_close_box_
  // stays set. Redrawing happens only when the state changes.
  uint8_t inside = IsInCloseBox(*point) ? 1 : 0;
  if (inside == highlighted_) return kOk;
  highlighted_ = inside;
  return DrawCloseBox();
}

QRESULT DWindowCaption::PointerUp(int32_t button, int32_t, uint32_t, const QPoint* point,
                                  bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = false;
  if (button != 0) return kOk;
  QRESULT result = kOk;
  if (highlighted_) {
    highlighted_ = 0;
    result = DrawCloseBox();
  }
  // Closing needs both the press and the release inside the box, so sliding off it before letting
  // go cancels the click.
  bool closes = pressed_on_close_box_ && IsInCloseBox(*point);
  pressed_on_close_box_ = 0;
  press_y_ = 0;
  if (pressed_) {
    pressed_ = 0;
    *handled = true;
  }
  // The press state is already cleared by now, so a failed redraw leaves no press behind.
  if (result != kOk) return result;
  return closes ? viewErrCloseBoxReleased : kOk;
}

int32_t DWindowCaption::GetDragOffset(const QPoint& point) const {
  // Must be asked before PointerUp, which clears the press. A press at y 100 with the pointer now
  // at 130 gives 30, and upward drags are negative; a press on the close box gives 0.
  return pressed_ && !pressed_on_close_box_ ? point.y - press_y_ : 0;
}

QRESULT DWindowCaption::DrawDragBar(int32_t distance, int32_t scrollbar_width, QRect* rect) {
  if (rect == nullptr || canvases_ == nullptr) return viewErrBadArgument;
  const int32_t m = Unit();
  // Matches the middle band that Draw paints, shifted by the drag and shortened by the scroll bar.
  // With y 50, height 20, unit 1 and distance 30, the bar starts at 81 and is 18 high.
  QRect bar{rect_.x, rect_.y + distance + m, rect_.width - scrollbar_width,
            rect_.height - 2 * m};
  QRESULT result = canvases_->SetFillColour(&kDragBarGrey);
  if (result == kOk)
    result = kind_ == kCaptionSplitBar ? canvases_->FillRect(0, &bar) : canvases_->FrameRect(0, &bar);
  // The caller's rectangle is written only once the bar has been drawn.
  if (result == kOk) *rect = bar;
  return result;
}

}  // namespace word
