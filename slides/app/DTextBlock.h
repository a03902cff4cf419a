// The leaf of the outline and notes views' block tree: one entry of the text source broken into
// lines by the render engine.  Lines are laid out lazily near the window and near the positions
// asked about, kept in a line table, painted into the buffer canvas and copied to the window;
// edits re-lay out the lines they touch.
#pragma once

#include <cstdint>

#include "slides/app/DCursor.h"
#include "slides/app/DLineManager.h"
#include "slides/app/DPresSelection.h"
#include "slides/app/DRenderEngine.h"
#include "slides/app/DViewBlock.h"

namespace slides {

// The caret state of a view, shared by its text blocks.
class DCaretState {
 public:
  int32_t goal_x = kEngineUnset;
  uint8_t at_line_end = 0;
  int32_t selection_unit = 0;
};

// A lookup farther than this from the laid-out lines starts over at the target's paragraph.
constexpr uint32_t kLazyLayoutReach = 1500;

class DTextBlock : public DViewBlock, public ICursorHelper {
 public:
  DTextBlock() = default;
  ~DTextBlock() override;

  QRESULT Init(uint32_t start, uint32_t end, int32_t layout_width, int32_t height_limit,
               int32_t x_origin, DViewContext* context, IMidBlockShifter* parent,
               DPowerPointFlattener* source, DWindow* window) override;
  QRESULT SetViewports(const DBlockViewport& window, const DBlockViewport& buffer) override;
  QRESULT Translate(uint32_t viewport, int32_t axis, int32_t distance) override;
  QRESULT Scroll(uint32_t edge, int32_t* amount, int32_t size) override;
  QRESULT ResizeBuffer(uint32_t edge, int32_t distance) override;
  QRESULT MeasureScroll(uint32_t unit, int32_t axis, int32_t amount, int32_t* out,
                        uint8_t* at_limit) override;
  QRESULT ExceedsHeight(int32_t height, uint8_t* exceeds) override;
  QRESULT ComputeHeight(int32_t* height, int32_t direction) override;
  int32_t GetHeight() override { return height_final_ ? height_ : kEngineUnset; }
  QRESULT Paint(const QRect& window_rect) override;
  QRESULT GetSelectionVisibility(const DSelectionPair& pair, uint32_t side, int32_t window_width,
                                 int32_t window_height, uint32_t* state) override;
  QRESULT ScrollToSelection(const DSelectionPair& pair, uint32_t side,
                            DScrollRequest* request) override;
  QRESULT FindTopForHeight(int32_t* height, int32_t* top_position, int32_t* top_offset) override;
  QRESULT OnPointerDown(uint32_t kind, uint32_t word1, uint32_t word2, DCanvasPoint point,
                        uint32_t tap_kind) override;
  QRESULT OnPointerUp(uint32_t kind, uint32_t word1, uint32_t word2, DCanvasPoint point,
                      uint8_t* handled) override;
  QRESULT OnPointerMove(uint32_t kind, uint32_t word1, uint32_t word2, DCanvasPoint point,
                        uint8_t* handled) override;
  QRESULT QueryPoint() override { return kOk; }
  QRESULT MoveCaret(uint32_t kind, uint32_t flags, uint8_t* moved) override;
  QRESULT OnTextChanged(const DTextChange& change) override;
  QRESULT Redraw(uint32_t start, uint32_t end) override;
  QRESULT PlaceCursor(uint32_t position) override;
  QRESULT ShiftPositions(int32_t delta) override;

  // ICursorHelper
  QRESULT GetViewRect(QRect* rect) override;
  QRESULT RepaintRect(const QRect& rect) override { return Paint(rect); }

  // The lazy layout: the cached line holding the position (the end counts as end - 1 when
  // pull_back is set); an alternate table is used instead of resetting the cache.
  QRESULT GetLineAt(uint32_t position, bool pull_back, DLineManager* alternate, DLineRecord* line,
                    DLineManager** table);
  // Lays out and paints the window's lines (from the top line down), as a first paint does.
  QRESULT DrawWindow();

  const QRect& drawn_area() const { return drawn_; }
  DLineManager& lines() { return lines_; }
  bool height_final() const { return height_final_ != 0; }
  DCaretState* caret_state() const { return caret_state_; }

 private:
  QRESULT LayoutRun(DLineManager* table, uint32_t from, uint32_t through);
  QRESULT LayoutOne(uint32_t start, uint32_t* next, int32_t* height, const DLineDrawRequest* draw);
  QRESULT ParagraphStart(uint32_t position, uint32_t* start);
  QRESULT NextLineLaidOut(DLineRecord* line);
  QRESULT PreviousLineLaidOut(DLineRecord* line);
  QRESULT LayoutAndDraw(uint32_t from, int32_t y_offset, QRect window_strip, QRect buffer_strip,
                        uint32_t* last_line_start);
  QRESULT SelectionPair(DSelectionPair* pair, DPresSelection* selection);
  QRESULT WritePair(const DSelectionPair& pair);
  QRESULT HitTest(DCanvasPoint point, uint32_t* position, uint8_t* at_line_end, uint32_t* hit_kind,
                  uint32_t* icon_position);
  QRESULT ExpandToUnit(uint32_t position, bool at_line_end, bool backwards, uint32_t* first,
                       uint32_t* second);
  QRESULT RequestSwitchView(uint32_t kind, uint32_t position);
  QRESULT MoveVertical(bool up, bool extend, bool large, DSelectionPair* pair, uint8_t* moved);
  QRESULT LineOf(uint32_t position, DLineRecord* line);
  int32_t LineY(const DLineRecord& line);  // the window y of a visible line's top, or unset
  // Walks from a line and an offset into it down or up by a distance; gives the line and offset
  // reached and what could not be walked (past the block's end or above its start).
  QRESULT Descend(DLineRecord* line, int32_t* offset, int32_t distance, int32_t* left_over);
  QRESULT Ascend(DLineRecord* line, int32_t* offset, int32_t distance, int32_t* left_over);
  // The content below the window's bottom, stopping once it passes the limit.
  QRESULT ContentBelow(int32_t limit, int32_t* below);
  QRESULT ContentAbove(int32_t limit, int32_t* above);
  void UpdateVisibleLines();

  DLineManager lines_;
  QRect drawn_{0, 0, 0, 0};
  DCanvasPoint down_point_{0, 0};
  uint32_t icon_position_ = kEngineUnset;
  uint8_t height_final_ = 0;
  DLineRequest request_{};
  DCaretState* caret_state_ = nullptr;
  uint16_t down_slide_ = 0;
  uint16_t down_block_ = 0;
  int32_t down_offset_ = 0;
  uint8_t icon_click_ = 0;
};

}  // namespace slides
