// DWordView: the document view of the word processor, the root of the window tree.  Every
// operation the application calls is a view command: it runs on the one message thread,
// collects its consequences (the selection to show, windows closed, links to follow) as
// messages in the view's own queue and works the queue off before it returns.  Model messages
// that arrive while a command runs are queued behind the command's own.
#pragma once

#include <cstdint>
#include <memory>

#include "common/DMessageQueue.h"
#include "common/IListener.h"
#include "word/layout/DCursor.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/DWindowList.h"

namespace word {

class DWordView;
class DShowSelectionMessage;
class DViewPositionTable;
class DOpenSubWindowMessage;

// Forwards the model's messages (channels 2004, 2005, 2006) to the view.
class DWordViewListener : public IListener {
 public:
  explicit DWordViewListener(DWordView* view) : view_(view) {}
  QRESULT Receive(uint32_t channel, IMessage* message) override;

 private:
  DWordView* view_;
};

class DWordView : public DWindowList {
 public:
  DWordView();
  ~DWordView() override;

  using DWindowList::Init;
  using DWindowList::ShowSelection;
  using DWindowList::ScrollStep;
  QRESULT Init(DViewContext* context, IScrollbarManager* scrollbars);
  QRESULT Open(const QRect* rect);
  QRESULT Close();
  // Writes where the user was (caret state, windows, panes and their scroll positions) and
  // closes the view.
  QRESULT SaveViewState(DViewPositionTable* table);
  // Rebuilds the saved panes; a table that does not fit the document opens as Open does.
  QRESULT OpenAtSavedPosition(const QRect* rect, const DViewPositionTable* table);
  void DiscardQueuedMessages();
  void GetCursor(DCursor** caret) const {
    if (caret != nullptr) *caret = caret_.get();
  }
  QRESULT IsFootnoteWindowOpen(bool* open);
  QRESULT IsEndnoteWindowOpen(bool* open);
  QRESULT IsCommentWindowOpen(bool* open);
  QRESULT IsTextBoxWindowOpen(bool* open);
  QRESULT IsSplit(bool* split);
  QRESULT CloseOtherWindowsCommand();
  QRESULT GoToBookmark(uint32_t index);
  // Opens (or scrolls) the window of footnotes (1), comments (3) or endnotes (4); an empty
  // story opens none and shows its notice.
  QRESULT OpenStoryWindow(uint32_t story);
  QRESULT OpenSubWindow(const DOpenSubWindowMessage* message, bool retry);
  // Opens a window on the selection's story (its text box for the text-box stories) in the
  // active half, for a selection that no window shows.
  QRESULT OpenSelectionStoryWindow();
  // Splits the screen into two halves over the main text; a second split changes nothing.
  QRESULT SplitWindow();
  QRESULT CloseSplitPanes();
  QRESULT CloseSplit();
  // Moves the focus to the window after the selection's, from the last back to the first.
  QRESULT ActivateNextWindow();
  // Releases the stylus at the point (a command).
  QRESULT HandlePointer(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                        bool* handled);
  QRESULT SetActiveWindow(IParentWindow* window);
  QRESULT GetActiveWindow(IParentWindow** window);
  QRESULT RedrawActiveSelection();
  // The half of a split that holds the point; the view itself while it is not split.
  DWindowList* FindListAtPoint(const QPoint& point);
  QRESULT RecoverActiveWindow();
  // Arrows left and right while viewing, and line steps up and down.
  QRESULT ScrollStep(int32_t direction, uint32_t scrollbar);
  QRESULT Receive(uint32_t channel, IMessage* message);
  QRESULT ProcessMessages();
  QRESULT ShowSelection(const DShowSelectionMessage* message);

  bool IsActiveChild(IParentWindow* child) override;
  QRESULT SetBounds(DWindowRecord* record, const QPoint* origin) override;
  QRESULT ScrollPage(int32_t direction, uint32_t scrollbar) override;
  QRESULT ScrollToThumb(uint32_t scrollbar, int32_t thumb) override;
  QRESULT Relayout() override;
  QRESULT RedrawRange(uint32_t story, int32_t first, int32_t end, int32_t mode) override;
  QRESULT PlaceCaret(uint32_t story, int32_t position, int32_t mode) override;
  QRESULT MoveCaret(int32_t direction, uint32_t flags) override;
  QRESULT ActivateAtSelection(bool* handled) override;
  QRESULT ScrollScreenDown(bool* reached_end) override;
  QRESULT SelectAll() override;
  QRESULT HitTestPart(const QPoint* point, int32_t* part) override;
  QRESULT PointerDown(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                      bool* handled) override;
  QRESULT PointerUp(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                    bool* handled) override;
  QRESULT PointerMove(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                      bool* handled) override;
  QRESULT CloseWindows(const uint32_t* indexes, uint32_t count) override;
  QRESULT CloseStoryWindow(uint32_t story) override;
  QRESULT GetSelectionWindow(IParentWindow** window) override;
  QRESULT UpdateSelectionWindow() override;
  QRESULT FindSelectionWindow(IParentWindow** window, uint32_t* index) override;
  QRESULT FindStoryPositionWindow(uint32_t story, int32_t position, IParentWindow** window,
                                  uint32_t* index) override;
  QRESULT ResetSelectionWindow() override;
  QRESULT ForgetWindow(IParentWindow* window) override;
  QRESULT EnsureActiveWindow() override;
  QRESULT OnDataChange(DDataChangeMessage* message) override;

  uint32_t command_depth() const { return depth_; }
  bool HasQueuedMessages() const { return queue_ != nullptr && !queue_->IsEmpty(); }
  const DViewCaretState& caret_state() const { return caret_state_; }

 private:
  // The command bracket: stale messages dropped, the depth raised, the action run and, when it
  // succeeded, the message pass; a failed action leaves the depth raised for the application's
  // recovery (DiscardQueuedMessages).
  template <typename Action>
  QRESULT RunCommand(Action action, bool no_room_is_success = false);
  QRESULT HandleSelectionChange(IMessage* message);
  QRESULT HandleCursorChange(IMessage* message);
  QRESULT UpdateViewSize();
  // Whether the saved windows' records name stories, ranges and heights this document has.
  bool SavedTableFits(const DViewPositionTable& table, uint32_t windows);
  QRESULT RestoreViews(const DViewPositionTable& table, uint32_t windows);
  QRESULT IsStoryWindowOpen(uint32_t story, bool* open);
  void ResetCaretState(int32_t mode, bool clear_tap_snap);
  // Whether the children are the halves of a split (one half left after its other closed).
  bool HoldsSplitPanes() const {
    return !children_.empty() && children_.front()->kind() == kWindowKindList;
  }
  // The half that has the focus (the first when none has it yet); the view itself unsplit.
  DWindowList* ActiveList();
  // Moves the view's panes into one half that becomes the view's only child.
  QRESULT SplitWindowWith();
  QRESULT SplitSteps();
  QRESULT ActivateNext();
  // A press and a release at the point, as the windows' own synthetic taps are.
  QRESULT SyntheticTap(const QPoint& point);

  IParentWindow* active_ = nullptr;
  IParentWindow* previous_active_ = nullptr;
  std::unique_ptr<DMessageQueue> queue_;
  std::unique_ptr<DRenderEngine> engine_;
  std::unique_ptr<DCursor> caret_;
  DViewCaretState caret_state_;
  std::unique_ptr<DWordViewListener> listener_;
  uint32_t depth_ = 0;
  QPoint pointer_down_{0, 0};
};

}  // namespace word
