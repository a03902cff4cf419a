// DWindowList: a window of windows stacked top to bottom over its whole width: the document
// view itself and, in a split view, each half.  It shares its height among its children, keeps
// them in story order, opens and closes story windows, passes each operation to the child
// concerned (or to all), and moves the border between two windows when a caption is dragged.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "word/layout/IParentWindow.h"

namespace word {

class DDataChangeMessage;
class DWindow;
class DViewPositionTable;

// A child's rectangle now, its rectangle to be and its minimum height.
struct DLayoutRecord {
  QRect old_rect;
  QRect new_rect;
  int32_t minimum;
};

class DWindowList : public DWindowBase {
 public:
  DWindowList();
  ~DWindowList() override;
  DWindowList(const DWindowList&) = delete;
  DWindowList& operator=(const DWindowList&) = delete;

  QRESULT GetShownRange(int32_t* first, int32_t* last) override;
  QRESULT GetContentRect(QRect* rect) override;
  QRESULT SetBounds(DWindowRecord* record, const QPoint* origin) override;
  QRESULT SetRect(const QRect* rect, const QPoint* origin) override;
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

  // A pane for the story range (or the existing one, scrolled to the position); a caption of
  // the kind when with_caption; lay_out resets the selection window to the first child.
  QRESULT AddStoryWindow(uint32_t story, int32_t first, int32_t last, int32_t position,
                         int32_t caption_kind, bool with_caption, bool lay_out);
  // Closes the children at the indexes (ascending); the others share their height.
  virtual QRESULT CloseWindows(const uint32_t* indexes, uint32_t count);
  QRESULT CloseOtherWindows();
  virtual QRESULT CloseStoryWindow(uint32_t story);
  virtual QRESULT GetSelectionWindow(IParentWindow** window);
  virtual QRESULT UpdateSelectionWindow();
  virtual QRESULT FindSelectionWindow(IParentWindow** window, uint32_t* index);
  virtual QRESULT FindStoryPositionWindow(uint32_t story, int32_t position,
                                          IParentWindow** window, uint32_t* index);
  // Whether a pane shows the story (over exactly first to last unless one is unset).
  bool FindStoryWindow(uint32_t story, int32_t first, int32_t last, uint32_t* index);
  virtual QRESULT ResetSelectionWindow();
  QRESULT StoryWindowSelfTest(uint32_t story);
  virtual QRESULT ForgetWindow(IParentWindow* window);
  virtual QRESULT EnsureActiveWindow();
  // The top-left point of the content of child index (of its first pane for a list).
  QRESULT GetWindowPoint(uint32_t index, QPoint* point);
  // The point of the window after the one that holds the selection: 0x7370911 when that one is
  // the last, 0x7370907 when no window holds the selection.
  QRESULT GetNextWindowPoint(QPoint* point);
  // The model's change: each pane lays its story out again where it changed; a story
  // window whose story became empty closes.
  virtual QRESULT OnDataChange(DDataChangeMessage* message);
  // Takes the windows over as its children, in their order.
  void AdoptChildren(std::vector<std::unique_ptr<DWindowBase>>* children);
  QRESULT FitToRect(const QRect* rect);
  // Panes made from the saved records of the window (not laid out yet; the story-0 pane gets
  // the split bar when split_bar), and laid out again from the records they keep.
  QRESULT RestoreViewState(const DViewPositionTable* table, uint32_t window, bool split_bar);
  QRESULT RebuildPanes();
  // The panes' seven-word records as the saved window's, the selection's pane as current.
  QRESULT WriteSavedPositions(DViewPositionTable* table, uint32_t window);

  uint32_t ChildCount() const { return static_cast<uint32_t>(children_.size()); }
  QRESULT GetChild(uint32_t index, DWindowBase** child) const;
  IParentWindow* selection_window() const { return selection_; }
  const QRect& drag_bar() const { return drag_bar_; }

 private:
  static int32_t StoryRank(uint32_t story);
  IParentWindow* ScrollTarget(uint32_t scrollbar);
  // Where a child of the story and range goes among the children.
  uint32_t SortedIndex(uint32_t story, int32_t first, int32_t last);
  QRESULT MakeRecords(std::vector<DLayoutRecord>* records);
  // Heights scaled to the height, stacked from top (the last child takes the rest).
  void ScaleRecords(std::vector<DLayoutRecord>* records, int32_t top, int32_t height) const;
  // Grows the children below their minimum with height of those above theirs; false when some
  // child stays below its minimum.
  static bool GrowToMinimum(std::vector<DLayoutRecord>* records);
  QRESULT ApplyRecords(const std::vector<DLayoutRecord>& records);
  QRESULT MoveChild(DWindowBase* child, const QRect& from, const QRect& to);
  QRESULT RemoveDragBar();
  QRESULT UpdateDragBar(uint32_t index, const QPoint& point);
  QRESULT DragBorder(uint32_t index, const QPoint& point);
  QRESULT FitRecords(std::vector<DLayoutRecord>* records);
  QRESULT ResizeTo(const QRect& rect, bool lower);

 protected:
  IParentWindow* selection_ = nullptr;
  std::vector<std::unique_ptr<DWindowBase>> children_;
  QPoint origin_{0, 0};
  QRect drag_bar_{0, 0, 0, 0};
  QPoint last_drag_{kViewUnset, kViewUnset};
};

}  // namespace word
