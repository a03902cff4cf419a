// The view block that holds child blocks one below the other: it creates children lazily for
// the part of the text in or near the window, scrolls them by moving the pixels already drawn
// and asking the children at the edges to fill the strip uncovered, passes input, caret moves,
// selection checks and redraws to the child concerned, and moves the children below a child
// whose height changes.  Subclasses say what a child is (CreateChild).
#pragma once

#include <cstdint>

#include "slides/app/DViewBlock.h"

namespace slides {

enum : QRESULT {
  lnViewErrBlockNotInList = 0x07372A04,  // no block of a list holds the index or position
  lnViewErrUnknown = 0x07372AFF,         // a window with neither a top position nor a scroll
};

// A growable array of owned blocks, in position order.
class DViewBlockList {
 public:
  DViewBlockList() = default;
  DViewBlockList(const DViewBlockList&) = delete;
  DViewBlockList& operator=(const DViewBlockList&) = delete;
  ~DViewBlockList() { Free(); }

  QRESULT Reserve(uint32_t n);
  QRESULT PushBack(DViewBlock* block);
  QRESULT PushFront(DViewBlock* block);
  QRESULT TakeAllFront(DViewBlockList* other);
  QRESULT TakeAllBack(DViewBlockList* other);
  QRESULT GetAt(uint32_t index, DViewBlock** block) const;
  DViewBlock* First() const { return count_ > 0 ? items_[0] : nullptr; }
  DViewBlock* Last() const { return count_ > 0 ? items_[count_ - 1] : nullptr; }
  QRESULT FindByPosition(uint32_t position, DViewBlock** block, uint32_t* index) const;
  QRESULT PopFront();
  QRESULT PopBack();
  // Removes a block without destroying it.
  DViewBlock* TakeAt(uint32_t index);
  void Clear();
  void Free();
  uint32_t count() const { return count_; }

 private:
  QRESULT Grow();

  DViewBlock** items_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

class DViewBlockManager : public DViewBlock, public IMidBlockShifter {
 public:
  DViewBlockManager() = default;
  ~DViewBlockManager() override;

  QRESULT Init(uint32_t start, uint32_t end, int32_t layout_width, int32_t height_limit,
               int32_t x_origin, DViewContext* context, IMidBlockShifter* parent,
               DPowerPointFlattener* source, DWindow* window) override;
  QRESULT SetViewports(const DBlockViewport& window, const DBlockViewport& buffer) override;
  QRESULT Translate(uint32_t viewport, int32_t axis, int32_t distance) override;
  QRESULT Scroll(uint32_t edge, int32_t* amount, int32_t size) override;
  QRESULT MeasureScroll(uint32_t unit, int32_t axis, int32_t amount, int32_t* out,
                        uint8_t* at_limit) override;
  QRESULT MeasureScroll(uint32_t unit, int32_t axis, int32_t amount, int32_t* out,
                        uint8_t* at_limit, uint32_t limit);
  QRESULT ExceedsHeight(int32_t height, uint8_t* exceeds) override;
  QRESULT ComputeHeight(int32_t* height, int32_t budget) override;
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
  QRESULT QueryPoint() override;
  QRESULT MoveCaret(uint32_t kind, uint32_t flags, uint8_t* moved) override;
  QRESULT OnTextChanged(const DTextChange& change) override;
  QRESULT Redraw(uint32_t start, uint32_t end) override;
  QRESULT PlaceCursor(uint32_t position) override;
  QRESULT ShiftPositions(int32_t delta) override;
  QRESULT AfterScroll(QRESULT result) override { return result; }
  QRESULT AfterUpdate(QRESULT result) override { return result; }

  // A pointer down that says whether a child took it (a point outside the window is not
  // passed on).
  QRESULT OnPointerDown(uint32_t kind, uint32_t word1, uint32_t word2, DCanvasPoint point,
                        uint32_t tap_kind, uint8_t* handled);
  // The query of the point at a child under it.
  QRESULT QueryPoint(DCanvasPoint point);

  virtual QRESULT ClearBelow(int32_t height);                                        // 27
  virtual QRESULT SetTopPosition(int32_t position, int32_t offset);                  // 28
  virtual QRESULT ScrollBy(int32_t axis, int32_t* amount);                           // 29
  virtual QRESULT ScrollPage(int32_t axis, bool forward, int32_t* amount);           // 30
  virtual QRESULT ResetChildren();                                                   // 31
  virtual QRESULT SetRange(uint32_t start, uint32_t end);                            // 32
  virtual QRESULT RevealSelection(uint32_t first_word, uint32_t side);               // 33
  virtual QRESULT CreateChild(DViewBlock** child, uint32_t position) = 0;            // 34
  virtual QRESULT ExtendTop(int32_t* amount);                                        // 35
  virtual QRESULT ShrinkTop(int32_t* amount);                                        // 36
  virtual QRESULT ExtendBottom(int32_t* amount);                                     // 37
  virtual QRESULT ShrinkBottom(int32_t* amount);                                     // 38
  virtual QRESULT GetFirstChildPlacement(uint32_t* position, int32_t* scroll_y,
                                         int32_t* top_position, int32_t* top_offset);  // 39
  virtual QRESULT PlaceChild(DViewBlock* child, int32_t y, int32_t scroll_y,
                             int32_t top_position, int32_t top_offset);              // 40
  virtual QRESULT GetScrollEdges(uint32_t* leading, uint32_t* trailing, int32_t axis,
                                 bool forward);                                      // 41
  virtual QRESULT BlitScroll(uint32_t viewport, uint32_t edge, int32_t amount);      // 42
  virtual QRESULT ClearBelowChildren(const QRect& rect);                             // 43
  virtual QRESULT PlacePendingChildren();                                            // 44
  virtual uint32_t InitialListCapacity() { return 1; }                               // 45
  virtual QRESULT FitHorizontal(int32_t x, int32_t* buffer_x);                       // 46
  virtual QRESULT RecordShift(int32_t y, int32_t height, int32_t amount, int32_t scan_y,
                              int32_t bottom_growth, int32_t refill,
                              DViewBlock* requester);                                // 47
  virtual QRESULT ApplyChildShift();                                                 // 48
  virtual QRESULT RefillAfterShift();                                                // 49
  virtual QRESULT MeasureScrollUp(uint32_t unit, int32_t amount, int32_t* out,
                                  uint8_t* at_limit, uint32_t limit);                // 50
  virtual QRESULT MeasureScrollDown(uint32_t unit, int32_t amount, int32_t* out,
                                    uint8_t* at_limit, uint32_t limit);              // 51
  virtual QRESULT ScrollContent(int32_t axis, int32_t amount);                       // 52
  virtual QRESULT UpdateTopPosition();                                               // 53
  virtual QRESULT ShiftAfter(int32_t delta, DViewBlock* child, bool from_first);     // 54
  virtual QRESULT MoveCaretBackward(uint32_t kind, uint32_t flags, uint8_t* moved);  // 55
  virtual QRESULT MoveCaretForward(uint32_t kind, uint32_t flags, uint8_t* moved);   // 56
  virtual QRESULT GetSelectionRange(uint32_t side, DSelectionPair* pair, uint8_t* flag);  // 57
  virtual uint32_t SelectionEdge(const DSelectionPair& pair, uint32_t side) {
    return SelectionEdgePosition(pair, side);
  }                                                                                  // 58
  virtual QRESULT ScrollToSelectionAbove(const DSelectionPair& pair, uint32_t side,
                                         DScrollRequest* request);                   // 59
  virtual QRESULT ScrollToSelectionBelow(const DSelectionPair& pair, uint32_t side,
                                         DScrollRequest* request);                   // 60
  virtual QRESULT GetChildAtPoint(DCanvasPoint point, DViewBlock** child,
                                  bool* created);                                    // 61

  // IMidBlockShifter
  QRESULT GetSpaceBelow(int32_t y, int32_t* space) override;
  QRESULT ShiftBelow(int32_t y, int32_t height, int32_t amount, DViewBlock* requester) override;

  const DViewBlockList& visible_children() const { return visible_; }
  const DViewBlockList& pending_children() const { return pending_; }
  // Works out the height once the last child is in view (unknown otherwise).
  void UpdateHeight();

 protected:
  struct ShiftRecord {
    DViewBlock* requester;
    int32_t delta;
    int32_t refill;
    int32_t bottom;
    int32_t scan_y;
    int32_t bottom_growth;
  };

  // A child for the position, placed; destroyed by the caller unless kept in a list.
  QRESULT MakeChild(uint32_t position, int32_t y, int32_t scroll_y, int32_t top_position,
                    int32_t top_offset, DViewBlock** child);
  static void Destroy(DViewBlock* block) { delete block; }
  // The content below the window's bottom, counted up to the limit.
  QRESULT ContentBelowWindow(int32_t limit, int32_t* below);
  QRESULT AnchorPosition(uint32_t* position);
  void DropPending();
  // Takes the height a jump still owes from the children above the position.
  QRESULT PayOwedAbove(uint32_t above, DScrollRequest* request);

  DViewBlockList visible_;
  DViewBlockList pending_;
  int32_t pending_remainder_ = kEngineUnset;
  ShiftRecord shift_{nullptr, 0, 0, 0, 0, 0};
  bool placing_above_ = false;
};

}  // namespace slides
