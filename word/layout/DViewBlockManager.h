// DViewBlockManager: the block that lays out a story range as a column of child blocks, one per
// run of text or table.  Children are made lazily as the window's edges move over them: the
// visible list holds those that show, top to bottom, the pending list those made just outside
// the window (above it while scrolling up, below it while scrolling down, or the one holding a
// saved scroll position).  Scrolling moves the drawn pixels on both canvases and lays out only
// the strip that comes in.
#pragma once

#include <cstdint>
#include <memory>

#include "word/layout/DBlockArray.h"
#include "word/layout/DViewBlock.h"
#include "word/layout/IMidBlockShifter.h"

namespace word {

class DViewBlockManager;
class ICursorHelper;

// The parent shifter every child of a manager gets: it points back to the manager.
class DViewBlockManagerMidBlockShifter : public IMidBlockShifter {
 public:
  explicit DViewBlockManagerMidBlockShifter(DViewBlockManager* manager) : manager_(manager) {}
  QRESULT GetRoomBelow(int32_t y, int32_t* pixels) override;
  QRESULT ShiftContentBelow(int32_t y, int32_t height, int32_t distance,
                            DViewBlock* child) override;

 private:
  DViewBlockManager* manager_;
};

// Where the re-layout of a change runs: from a position (and the pixels of its line above
// the window) at a window y, with the content height above it (unset when not known), down
// to an end position and the old bottom of the area.
struct DChangeArea {
  int32_t position;
  int32_t offset;
  int32_t y;
  int32_t height_above;
  int32_t end;
  int32_t old_bottom;
};

// A child's height change not yet applied to the children below it.
struct DPendingShift {
  DViewBlock* child;
  int32_t distance;
  int32_t refill;
  int32_t old_end;
  int32_t room_left;
  int32_t extra;
};

class DViewBlockManager : public DViewBlock {
 public:
  DViewBlockManager() = default;
  ~DViewBlockManager() override;

  QRESULT Init(uint32_t story, int32_t start, int32_t end, int32_t level, int32_t width,
               int32_t height, int32_t left, DViewContext* context, IMidBlockShifter* parent,
               void* owner) override;
  QRESULT SetViewRects(const DViewRecord* window, const DViewRecord* canvas) override;
  QRESULT Offset(int32_t record, int32_t axis, int32_t distance) override;
  QRESULT Scroll(int32_t edge, int32_t* distance, int32_t canvas_distance) override;
  QRESULT GetHorizontalRange(int32_t* left, int32_t* right, int32_t* width,
                             int32_t margin) override;
  QRESULT GetScrollStep(int32_t unit, int32_t axis, int32_t wanted, int32_t* distance, bool* stop,
                        int32_t stop_position) override;
  QRESULT GetHorizontalOverflow(int32_t distance, int32_t* overflow) override;
  QRESULT IsTallerThan(int32_t pixels, bool* taller) override;
  QRESULT GetHeight(int32_t* height, bool keep_pixels) override;
  QRESULT RepaintRect(const QRect* rect) override;
  QRESULT GetSelectionVisibility(int32_t start, int32_t end, const DShowRequest* request,
                                 int32_t width, int32_t height, int32_t* visibility) override;
  QRESULT GetHorizontalScrollToShow(int32_t start, int32_t end, const DShowRequest* request,
                                    DHorizontalShowAnswer* answer) override;
  QRESULT GetVerticalScrollToShow(int32_t start, int32_t end, const DShowRequest* request,
                                  DShowAnswer* answer) override;
  QRESULT WalkUp(int32_t* remaining, int32_t* position, int32_t* offset) override;
  QRESULT OnPointerDown(uint32_t flag, int32_t gesture_a, int32_t gesture_b, const QPoint* point,
                        bool* handled) override;
  QRESULT OnPointerUp(uint32_t flag, int32_t gesture_a, int32_t gesture_b, const QPoint* point,
                      bool* handled) override;
  QRESULT OnPointerDrag(uint32_t flag, int32_t gesture_a, int32_t gesture_b, const QPoint* point,
                        bool* handled) override;
  QRESULT GetAnchor(int32_t* position, DViewBlock* block) override;
  QRESULT GetContextInfoAt(const QPoint* point, DContextInfo* info) override;
  QRESULT MoveCaret(int32_t direction, uint32_t flags, bool* done, int32_t* end_word) override;
  QRESULT ActivateAtSelection(bool* done) override;
  QRESULT RedrawRange(int32_t start, int32_t end) override;
  QRESULT ShowCaret(int32_t position) override;
  QRESULT OnDataChange(const DStoryChange* change) override;
  // A change inside a block that keeps no children (a filler): only the range's end moves.
  QRESULT ExtendRange(const DStoryChange* change);
  // The first and last visible children a change touches, whether it starts or ends above
  // them, and whether one child lies round it that may take it in place.
  virtual QRESULT FindChangedBlocks(const DStoryChange* change, DViewBlock** first,
                                    DViewBlock** last, bool* starts_above, bool* ends_above,
                                    bool* single);
  // The range's end and the children after the child (all of them when there is none and
  // the flag is set) move by the count.
  QRESULT ShiftBlocksAfter(int32_t count, DViewBlock* child, bool all_without_child);
  QRESULT ShiftPositions(int32_t count) override;
  // The touched children (first to last) are replaced by new ones laid out from the change's
  // start down to the old bottom of what they showed; the content below moves by what the
  // new ones need more or less.  restore: pixels of the change that lie above the window,
  // or unset.
  virtual QRESULT RelayoutChange(const DStoryChange* change, DViewBlock* first, DViewBlock* last,
                                 bool ends_above, int32_t restore);
  // Where the re-layout of a change starts and ends, and what lies above its start.
  virtual QRESULT ApplyChangeSteps(const DStoryChange* change, DViewBlock* first,
                                   DViewBlock** last, bool ends_above, DChangeArea* area);
  // Deletes the visible children from the first to the last (from the first visible, to the
  // last visible, for a null one); index: where the first was.
  virtual QRESULT DeleteBlocks(DViewBlock* first, DViewBlock* last, uint32_t* index);
  virtual QRESULT GetChangeStart(const DStoryChange* change, DViewBlock* child, int32_t* position,
                                 int32_t* offset, int32_t* y);
  virtual QRESULT GetHeightAbove(DViewBlock* child, int32_t position, int32_t* height);
  virtual QRESULT GetChangeEnd(const DStoryChange* change, DViewBlock** child, bool flag,
                               int32_t* position, int32_t* y);
  // Told the area a change is about to lay out again.
  virtual QRESULT OnRelayoutArea(int32_t, int32_t) { return kOk; }
  // Asked when a change was laid out wholly above the window: an error has the parent lay
  // this block out again instead.
  virtual QRESULT RefuseInPlaceRelayout() { return kOk; }
  // Whether a change the children cannot take moves what lies below them (the root and a
  // table, whose parents move pixels); a cell's manager is laid out again whole instead.
  virtual bool MovesContentOnChange() const { return level_ == 0; }

  virtual IMidBlockShifter* GetMidBlockShifter() { return shifter_.get(); }
  virtual QRESULT EraseBelow(int32_t height);
  virtual QRESULT SetFirstVisible(int32_t position, int32_t offset);
  virtual QRESULT ScrollBy(int32_t axis, int32_t* distance);
  virtual QRESULT ScrollPage(int32_t axis, bool forward, int32_t* distance);
  virtual QRESULT ScrollHorizontallyTo(int32_t x);
  virtual QRESULT ClampHorizontalScroll();
  virtual QRESULT ClampToWindowX(int32_t x, int32_t* canvas_distance);
  virtual QRESULT Rebuild();
  virtual QRESULT SetRange(int32_t start, int32_t end);
  virtual QRESULT GetRoomBelow(int32_t y, int32_t* pixels);
  virtual QRESULT ShiftContentBelow(int32_t y, int32_t height, int32_t distance,
                                    DViewBlock* child);
  virtual QRESULT GrowTop(int32_t* distance);
  virtual QRESULT ShrinkTop(int32_t* distance);
  virtual QRESULT GrowBottom(int32_t* distance);
  virtual QRESULT ShrinkBottom(int32_t* distance);
  virtual QRESULT MoveSideEdge(int32_t edge, int32_t* distance, int32_t canvas_distance);
  virtual QRESULT GetSavedPosition(int32_t* position, int32_t* offset, int32_t* first_position,
                                   int32_t* first_offset);
  virtual QRESULT CreateBlockAt(DViewBlock** block, int32_t position);
  virtual QRESULT PlaceBlock(DViewBlock* block, int32_t y, int32_t content_y,
                             int32_t first_position, int32_t first_offset);
  virtual QRESULT GetEdgeOrder(int32_t* leading, int32_t* trailing, bool vertical,
                               bool forward);
  virtual QRESULT CopyForScroll(int32_t record, int32_t edge, int32_t distance);
  virtual QRESULT EraseBelowBlocks(const QRect* clip);
  virtual QRESULT PlacePendingBlocks();
  virtual uint32_t GetInitialCapacity() { return level_ > 0 ? 1 : 4; }
  virtual QRESULT SetPendingShift(int32_t y, int32_t height, int32_t distance, int32_t room_left,
                                  int32_t extra, int32_t refill, DViewBlock* child);
  virtual QRESULT ApplyPendingShift();
  virtual QRESULT FillAfterShift();
  virtual QRESULT FillBottom(int32_t distance);
  virtual QRESULT GetScrollUpStep(int32_t unit, int32_t wanted, int32_t* distance, bool* stop,
                                  int32_t stop_position);
  virtual QRESULT GetScrollDownStep(int32_t unit, int32_t wanted, int32_t* distance, bool* stop,
                                    int32_t stop_position);
  virtual QRESULT GetHorizontalScrollStep(int32_t unit, int32_t wanted, int32_t* distance,
                                          bool* stop);
  virtual QRESULT ApplyScroll(int32_t axis, int32_t distance);
  virtual QRESULT UpdateFirstVisible();
  // The active end of a range as the request's first word picks it (mode 1 without a request).
  virtual int32_t GetActivePosition(const DRange& range, const DShowRequest* request) const;
  // Brings the story's selection into the window as the request says.
  virtual QRESULT ShowSelection(const DShowRequest* request);
  virtual QRESULT GetSelectionTarget(const DShowRequest* request, DRange* range, bool* found);
  virtual QRESULT ShowAbove(int32_t start, int32_t end, const DShowRequest* request,
                            DShowAnswer* answer);
  virtual QRESULT ShowBelow(int32_t start, int32_t end, const DShowRequest* request,
                            DShowAnswer* answer);
  virtual QRESULT FindBlockAtPoint(const QPoint* point, DViewBlock** block, bool* made);
  // Stylus and caret routing.
  virtual QRESULT EnterBlockFromAbove(DViewBlock* child, uint32_t mode);
  virtual QRESULT LeaveBlock(DViewBlock* child, uint32_t mode);
  virtual QRESULT SetCaretToSelectionEnd();
  virtual QRESULT UpdateCaretLevel();
  virtual QRESULT MoveCaretBackward(int32_t direction, uint32_t flags, bool* done,
                                    int32_t* end_word);
  virtual QRESULT MoveCaretForward(int32_t direction, uint32_t flags, bool* done,
                                   int32_t* end_word);
  virtual QRESULT MoveCaretToStart(uint32_t flags, bool* done, int32_t* end_word);
  virtual QRESULT MoveCaretToEnd(uint32_t flags, bool* done, int32_t* end_word);
  // The filler operations: content that is not laid out, of an estimated height.
  virtual QRESULT ScrollFiller(int32_t edge, int32_t* distance);
  virtual QRESULT ClampFillerStep(int32_t unit, int32_t axis, int32_t distance, int32_t* out,
                                  bool* kept);
  virtual QRESULT FillerIsTallerThan(int32_t pixels, bool* taller);
  virtual QRESULT GetKnownHeightOut(int32_t* height);
  virtual QRESULT GetPositionAtScroll(int32_t* position, int32_t* offset);
  virtual QRESULT GetPositionAtOffset(int32_t y, int32_t* position, int32_t* out_y);
  // A filler's repaint: redraws its estimate (the forwarders' RepaintRect).
  virtual QRESULT RedrawFiller();
  virtual QRESULT RedrawEstimate();
  virtual QRESULT GetFillerSelectionVisibility(int32_t start, int32_t end,
                                               const DShowRequest* request, int32_t width,
                                               int32_t height, int32_t* visibility);
  virtual QRESULT GetFillerHorizontalScrollToShow(int32_t start, int32_t end,
                                                  const DShowRequest* request,
                                                  DHorizontalShowAnswer* answer);
  virtual QRESULT GetFillerVerticalScrollToShow(int32_t start, int32_t end,
                                                const DShowRequest* request, DShowAnswer* answer);
  virtual QRESULT WalkUpFiller(int32_t* remaining, int32_t* position, int32_t* offset);
  virtual QRESULT FillerActivate(bool* done);
  virtual QRESULT FillerPointerDown(uint32_t flag, const QPoint* point, bool* handled);
  virtual QRESULT FillerPointerDrag(uint32_t flag, const QPoint* point, bool* handled);
  virtual QRESULT FillerPointerUp(bool* handled);
  virtual QRESULT PrepareCaretMove(int32_t direction, bool* done);
  virtual QRESULT EraseRect(const QRect* rect);
  QRESULT RecomputeKnownHeight();

  const DBlockArray& visible() const { return visible_; }
  const DBlockArray& pending() const { return pending_; }
  int32_t pending_offset() const { return pending_offset_; }
  const DPendingShift& pending_shift() const { return shift_; }

 protected:
  DCanvasManager* canvases() const { return context_->canvases; }
  // The bottom of the window record, and of a child's.
  static int32_t Bottom(const DViewRecord& r) { return r.y + r.height; }
  // A block without lines draws the caret itself: only while its window is the active one and
  // no stylus gesture holds the caret (MayDrawOwnCaret), at the rect over the host it names
  // (DrawOwnCaret), and moves that caret with its window (OffsetWithOwnCaret).
  bool MayDrawOwnCaret() const;
  QRESULT DrawOwnCaret(const QRect& rect, ICursorHelper* host);
  QRESULT OffsetWithOwnCaret(const ICursorHelper* host, int32_t record, int32_t axis,
                             int32_t distance);
  // A child made at the position and placed to be measured, deleted by its owner.
  QRESULT MakeMeasured(int32_t position, std::unique_ptr<DViewBlock>* block);
  QRESULT TakeOrMake(int32_t position, DViewBlock** block, bool* taken);
  // The visible child that holds the position, or one made for it (held by made).
  QRESULT GetChildAt(int32_t position, DViewBlock** child, std::unique_ptr<DViewBlock>* made);
  QRESULT MoveCaretThrough(int32_t direction, uint32_t flags, bool* done, int32_t* end_word,
                           bool forward);
  QRESULT MoveCaretToEdge(uint32_t flags, bool* done, int32_t* end_word, bool to_end);
  // After a change no child absorbed: the window laid out again from its first line, moved
  // with the text.
  QRESULT RelayoutWindow(const DStoryChange* change);
  // The visible child that holds the position (a position at the range's end: the last child).
  DViewBlock* VisibleHolding(int32_t position) const;
  // The children before the position, each made to be asked and deleted, walked up by the
  // remaining pixels: where the window's top must be for them to fill that height.
  QRESULT WalkUpFrom(int32_t from, int32_t* remaining, int32_t* position, int32_t* offset);
  // From the position from (up: the one before it) the children are made one by one towards
  // the one that holds the position; each that does not is measured, its height added to the
  // offset (taken from it going up), and deleted.  The holder is handed out unplaced.
  QRESULT MakeHolderMeasuring(int32_t from, int32_t position, bool up, int32_t* offset,
                              DViewBlock** holder);

  DBlockArray visible_;
  DBlockArray pending_;
  int32_t pending_offset_ = kViewUnset;
  DPendingShift shift_{};
  std::unique_ptr<DViewBlockManagerMidBlockShifter> shifter_;
  // The last touched child took the change itself (its end has moved already).
  bool last_took_change_ = false;
};

}  // namespace word
