// DWindow: one pane of the document view.  It shows a story range through a root block
// manager, keeps a vertical system scroll bar (and a horizontal one while the content is wider
// than the pane) in step with the layout, turns stylus input into panning or block input, and
// redraws its part of the screen.  Panes are the leaves of the window tree; window lists stack
// them and hand them their rectangles.
#pragma once

#include <cstdint>
#include <memory>

#include "word/layout/DViewBlockManager.h"
#include "word/layout/DWindowCaption.h"
#include "word/layout/IParentWindow.h"

namespace word {

class DDataChangeMessage;

// The scroll bar positions are thousandths of the range.
constexpr int32_t kScrollScale = 1000;
// A pane is never made lower than this.
constexpr int32_t kMinimumPaneHeight = 80;

// Hints for the vertical thumb: computed, at the top, at the bottom.
enum : int32_t { kThumbComputed = 0, kThumbTop = 1, kThumbBottom = 2 };

// The pane's saved-view record: height, story, first and last shown position, the root
// block's first visible position and pixel offset, its content x.
struct DPaneViewRecord {
  int32_t height;
  int32_t story;
  int32_t first;
  int32_t last;
  int32_t first_visible;
  int32_t first_offset;
  int32_t content_x;
};

class DWindow : public DWindowBase {
 public:
  DWindow();
  ~DWindow() override;
  DWindow(const DWindow&) = delete;
  DWindow& operator=(const DWindow&) = delete;

  // The caption of a story window (kind from the story), titled by the context's resources.
  QRESULT CreateCaption(int32_t kind);
  // A new root block for [start, end) at the content width (the pane's less the scroll bar's).
  QRESULT CreateRootBlock(int32_t start, int32_t end, int32_t width);

  QRESULT GetShownRange(int32_t* first, int32_t* last) override;
  QRESULT GetContentRect(QRect* rect) override;
  QRESULT SetBounds(DWindowRecord* record, const QPoint* origin) override;
  QRESULT ScrollStep(int32_t direction, int32_t distance, uint32_t scrollbar) override;
  QRESULT ScrollPage(int32_t direction, uint32_t scrollbar) override;
  QRESULT ScrollToThumb(uint32_t scrollbar, int32_t thumb) override;
  bool OwnsScrollbar(uint32_t scrollbar) override;
  QRESULT Redraw(const QRect* rect) override;
  QRESULT Relayout() override;
  QRESULT RedrawRange(uint32_t story, int32_t first, int32_t end, int32_t mode) override;
  QRESULT PlaceCaret(uint32_t story, int32_t position, int32_t mode) override;
  QRESULT ShrinkFrom(int32_t edge, int32_t amount) override;
  QRESULT GrowFrom(int32_t edge, int32_t amount) override;
  QRESULT MoveBy(int32_t direction, int32_t amount) override;
  QRESULT RemoveHorizontalScrollbar() override;
  QRESULT PointerDown(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                      bool* handled) override;
  QRESULT PointerUp(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                    bool* handled) override;
  QRESULT PointerMove(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                      bool* handled) override;
  QRESULT HitTestPart(const QPoint* point, int32_t* part) override;
  QRESULT GetCaptionDragOffset(const QPoint* point, int32_t* distance) override;
  QRESULT GetMinimumHeight(int32_t* height) override;
  QRESULT RedrawCaptionCorner() override;
  QRESULT DrawDragBar(int32_t distance, QRect* rect) override;
  QRESULT BlockContainsPoint(const QPoint* point, bool* inside) override;
  QRESULT HitTest(const QPoint* point, bool* inside) override;
  QRESULT MoveCaret(int32_t direction, uint32_t flags) override;
  QRESULT ActivateAtSelection(bool* handled) override;
  QRESULT ShowSelection(const DShowRequest* request) override;
  QRESULT HasHorizontalScrollbar(bool* present, int32_t direction) override;
  QRESULT CheckConsistency(uint32_t flag) override;
  QRESULT ScrollSelfTest() override;
  QRESULT ScrollScreenDown(bool* reached_end) override;
  QRESULT SelectAll() override;

  // Sets the vertical thumb (computed or at a hint) and runs the horizontal rule.
  QRESULT UpdateVerticalScrollbar(int32_t hint);
  // Makes, sets or removes the horizontal bar as the content's width asks.
  QRESULT UpdateHorizontalScrollbar();
  // The six-word layout record kept while a window list rebuilds its panes, and taking it back.
  QRESULT KeepLayoutRecord(const int32_t record[6]);
  QRESULT TakeLayoutRecord(int32_t record[6]);
  QRESULT GetViewRecord(DPaneViewRecord* record);
  // The model's change of the pane's story: laid out again where it changed, or whole.
  QRESULT OnDataChange(DDataChangeMessage* message);

  DViewBlockManager* root() const { return root_.get(); }
  DWindowCaption* caption() const { return caption_.get(); }
  uint32_t vertical_scrollbar() const { return vertical_; }
  uint32_t horizontal_scrollbar() const { return horizontal_; }
  int32_t bottom_gap_height() const { return bottom_gap_height_; }

 private:
  int32_t ScrollbarWidth() const;
  int32_t CaptionHeight() const { return caption_ != nullptr ? caption_->GetRect().height : 0; }
  QRect VerticalBarRect();
  QRect HorizontalBarRect() const;
  QRect ContentRect() const;
  // Shows the root block in the content rectangle from the record's top position (or where it
  // stood) and horizontal offset.
  QRESULT LayOutRoot(const DWindowRecord* record, const QPoint* origin);
  QRESULT RedrawBottomCorner(const QRect* clip);
  QRESULT MoveScrollbars();
  QRESULT Scroll(int32_t direction, int32_t distance, bool page, int32_t* moved);
  QRESULT FollowPageWithCaret(bool down, int32_t moved);
  QRESULT PostShowSelectionIfActive(int32_t mode);

  std::unique_ptr<DViewBlockManager> root_;
  uint32_t horizontal_ = 0;
  uint32_t vertical_ = 0;
  std::unique_ptr<DWindowCaption> caption_;
  bool block_pressed_ = false;
  bool bottom_gap_ = false;
  QPoint last_point_{0, 0};
  // The link of the box a text-box pane shows, taken when its root block is made.
  uint32_t text_box_ = 0;
  bool has_text_box_ = false;
  int32_t bottom_gap_height_ = 0;
  std::unique_ptr<int32_t[]> kept_;
  int32_t laid_out_width_ = 0;
};

}  // namespace word
