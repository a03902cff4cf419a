/*
 * Carries out view operations as bracketed commands: RunCommand drops leftover messages, raises
 * depth_, calls the DWindowList behaviour and then works off the messages that piled up meanwhile.
 * Model changes enter through Receive, which queues them while depth_ is above 0 and otherwise
 * handles them at once in a bracket of its own. The children are either plain panes or, once the
 * view has been split, window lists that hold the panes. active_ names the half with the focus, or
 * the view itself for plain panes, and redraws, caret placement and selection lookups follow it.
 * Init has to come before Open or OpenAtSavedPosition, and Close takes the listeners out again.
 */
#include "word/layout/DWordView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DViewBlock.h"
#include "word/layout/DViewMessages.h"
#include "word/layout/DWindowCaption.h"
#include "word/layout/IScrollbarManager.h"
#include "word/layout/ViewErrors.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DSelection.h"
#include "word/model/DViewPositionTable.h"
#include "word/model/IModel.h"
#include "word/model/ModelMessages.h"

namespace word {

namespace {

// Init registers listener_ on these channels and Close removes it from the same list. A channel
// added here also needs a branch in Receive, and a case in ProcessMessages for when its message
// arrives during a command.
constexpr uint32_t kModelChannels[] = {kSelectionChannel, kDataChangeChannel,
                                       kShowSelectionChannel};
constexpr uint32_t kDragScrollKind = kDragScrollMessage;
// Goes with the presses and releases that the view makes itself, in SyntheticTap and in the press
// that PointerMove starts again.
constexpr uint32_t kSyntheticTapFlags = 4;

// The stylus counts as not moved while it stays closer than this on both axes.
bool Near(const QPoint& a, const QPoint& b) {
  // A move from (100, 50) to (105, 45) differs by 5 on both axes and is near; at (106, 50) the
  // difference of 6 already counts as a move.
  return std::abs(a.x - b.x) < 6 && std::abs(a.y - b.y) < 6;
}

}  // namespace

QRESULT DWordViewListener::Receive(uint32_t channel, IMessage* message) {
  return view_->Receive(channel, message);
}

DWordView::DWordView() = default;

DWordView::~DWordView() {
  // The panes go before the engine and the caret that their blocks use.
  children_.clear();
  // These point into children_ without owning anything, so they are reset as soon as the children
  // are gone.
  selection_ = active_ = previous_active_ = nullptr;
  queue_.reset();
  if (context_ != nullptr) {
    // The context is shared, and another view may have put its own engine or caret there since;
    // just the pointers that still name this view's objects are cleared.
    if (context_->render_engine == engine_.get()) context_->render_engine = nullptr;
    if (context_->caret == caret_.get()) context_->caret = nullptr;
  }
  listener_.reset();
}

// Each owned object is made only while its pointer is null, so Init after Close reuses them and
// registers them again. The engine, caret and caret state are put into the context before the list
// is initialised with that context.
QRESULT DWordView::Init(DViewContext* context, IScrollbarManager* scrollbars) {
  if (context == nullptr) return viewErrBadArgument;
  if (engine_ == nullptr) {
    engine_.reset(new (std::nothrow) DRenderEngine());
    if (engine_ == nullptr) return viewErrOutOfMemory;
    QRESULT result = engine_->Init(context->model, context->platform);
    if (result != kOk) return result;
  }
  context->render_engine = engine_.get();
  if (caret_ == nullptr) {
    caret_.reset(new (std::nothrow) DCursor());
    if (caret_ == nullptr) return viewErrOutOfMemory;
    QRESULT result = caret_->Init(context->timers, context->canvases, context->state);
    if (result != kOk) return result;
  }
  context->caret = caret_.get();
  context->caret_state = &caret_state_;
  QRESULT result = DWindowList::Init(kStoryMain, context, scrollbars, nullptr);
  if (result != kOk) return result;
  if (queue_ == nullptr) {
    queue_.reset(new (std::nothrow) DMessageQueue());
    if (queue_ == nullptr) return viewErrOutOfMemory;
  }
  if (listener_ == nullptr) {
    listener_.reset(new (std::nothrow) DWordViewListener(this));
    if (listener_ == nullptr) return viewErrOutOfMemory;
  }
  // Whatever is broadcast on kViewQueueChannel lands in queue_, where ProcessMessages picks it up.
  // Receive depends on this when it defers a model message.
  result = context->listeners->Add(kViewQueueChannel, queue_.get());
  for (uint32_t channel : kModelChannels)
    if (result == kOk) result = context->listeners->Add(channel, listener_.get());
  return result;
}

// Drops the children and the pointers to them first, then blanks the area the view covered and
// takes its listeners out of the registry. The engine, caret, queue and listener objects stay,
// ready for another Init.
QRESULT DWordView::Close() {
  children_.clear();
  active_ = previous_active_ = nullptr;
  selection_ = nullptr;
  QRESULT result = kOk;
  // Needs the old rect_, so it runs before the rectangle is emptied; a view without area has
  // nothing to erase.
  if (context_ != nullptr && rect_.width > 0 && rect_.height > 0)
    result = context_->canvases->EraseRect(0, &rect_);
  rect_ = QRect{0, 0, 0, 0};
  story_ = 0;
  if (result != kOk || context_ == nullptr) return result;
  // generalErrInvalidParameter from Remove does not count as a failure, so the remaining channels
  // are still worked through.
  auto removed = [](QRESULT r) { return r == generalErrInvalidParameter ? kOk : r; };
  if (queue_ != nullptr) result = removed(context_->listeners->Remove(kViewQueueChannel, queue_.get()));
  for (uint32_t channel : kModelChannels)
    if (result == kOk && listener_ != nullptr)
      result = removed(context_->listeners->Remove(channel, listener_.get()));
  return result;
}

// A command whose action failed leaves its messages queued and depth_ raised, and Receive would
// then go on queueing instead of handling. This puts both back to the idle state;
// OpenAtSavedPosition needs it before it falls back to Open.
void DWordView::DiscardQueuedMessages() {
  if (queue_ != nullptr) queue_->Clear();
  depth_ = 0;
}

// The bracket around a command: messages broadcast by the action wait in queue_ and are handled
// once it has succeeded, so handlers see the finished layout. With no_room_is_success a
// viewErrNoRoomForPane from the action becomes kOk and the messages are still handled; the same
// code coming out of ProcessMessages is passed on. Actions call DWindowList methods by qualified
// name, because an unqualified call would enter the same override again without end.
template <typename Action>
QRESULT DWordView::RunCommand(Action action, bool no_room_is_success) {
  if (queue_ != nullptr && !queue_->IsEmpty()) queue_->Clear();
  // From here on Receive defers model messages to queue_ instead of handling them in the middle of
  // the action.
  ++depth_;
  QRESULT result = action();
  if (no_room_is_success && result == viewErrNoRoomForPane) result = kOk;
  if (result == kOk) {
    result = ProcessMessages();
    --depth_;
  }
  CheckConsistency(1);
  return result;
}

// With plain panes active_ is the view itself, and then any child counts as active; with halves
// just the one that has the focus does.
bool DWordView::IsActiveChild(IParentWindow* child) {
  return child != nullptr && (child == active_ || active_ == this);
}

// The canvases get the width without the vertical strip of the scrollbar: a view 600 wide with a
// bar of 15 gives 585. When the bar width cannot be had, the full width is used.
QRESULT DWordView::UpdateViewSize() {
  int32_t bar = 0;
  if (scrollbars_ != nullptr && scrollbars_->GetScrollbarWidth(&bar) != kOk) bar = 0;
  return context_->canvases->SetViewSize(rect_.width - bar, rect_.height);
}

// Lays the view out in the rectangle and shows the selection. The rectangle has to fit the
// offscreen canvas in both directions, otherwise nothing is changed and viewErrRectTooLarge is
// returned.
QRESULT DWordView::Open(const QRect* rect) {
  if (context_ == nullptr || !context_->IsComplete() || rect == nullptr)
    return viewErrBadArgument;
  DCanvasManager* canvases = context_->canvases;
  if (rect->width > canvases->OffscreenWidth() || rect->height > canvases->OffscreenHeight())
    return viewErrRectTooLarge;
  QRESULT result = RunCommand(
      [&]() {
        DWindowRecord record{*rect, 0, kViewUnset, kViewUnset, 0};
        QRESULT r = DWindowList::SetBounds(&record, nullptr);
        // An empty list lays out its main story itself; a view with panes adds none.
        if (r == kOk) r = UpdateViewSize();
        story_ = kStoryMain;
        if (r == kOk && children_.empty()) {
          uint32_t start = 0, end = 0;
          r = context_->model->GetStoryRange(kStoryMain, &start, &end);
          if (r == kOk)
            r = AddStoryWindow(kStoryMain, static_cast<int32_t>(start),
                               static_cast<int32_t>(end), kViewUnset, 0, false, true);
        }
        // Lack of room for a pane does not stop the opening, so the selection is still asked for;
        // a failure to post that request replaces the earlier result.
        if (r == kOk || r == viewErrNoRoomForPane) {
          QRESULT posted = PostShowSelection(context_, 3);
          if (posted != kOk) r = posted;
        }
        return r;
      },
      true);
  // RunCommand forgives a lack of room in the action alone. The queued show request can open a
  // story window and run out of room in ProcessMessages, and that is forgiven here.
  return result == viewErrNoRoomForPane ? kOk : result;
}

QRESULT DWordView::SetBounds(DWindowRecord* record, const QPoint* origin) {
  return RunCommand([&]() { return DWindowList::SetBounds(record, origin); });
}

QRESULT DWordView::ScrollStep(int32_t direction, uint32_t scrollbar) {
  if (context_ == nullptr) return viewErrBadArgument;
  const DDisplayMetrics& m = context_->canvases->Metrics();
  // DWindowList takes the distance as an argument, so the view picks it: line_step for directions
  // below 2, line_height_copy for the others.
  int32_t distance = direction < 2 ? m.line_step : m.line_height_copy;
  return RunCommand(
      [&]() { return DWindowList::ScrollStep(direction, distance, scrollbar); });
}

QRESULT DWordView::ScrollPage(int32_t direction, uint32_t scrollbar) {
  return RunCommand([&]() { return DWindowList::ScrollPage(direction, scrollbar); });
}

QRESULT DWordView::ScrollToThumb(uint32_t scrollbar, int32_t thumb) {
  return RunCommand([&]() { return DWindowList::ScrollToThumb(scrollbar, thumb); });
}

QRESULT DWordView::Relayout() {
  return RunCommand([&]() {
    // The canvases learn the new size first, so that the panes are laid out against it.
    QRESULT r = UpdateViewSize();
    return r == kOk ? DWindowList::Relayout() : r;
  });
}

QRESULT DWordView::MoveCaret(int32_t direction, uint32_t flags) {
  return RunCommand([&]() { return DWindowList::MoveCaret(direction, flags); });
}

QRESULT DWordView::ActivateAtSelection(bool* handled) {
  return RunCommand([&]() { return DWindowList::ActivateAtSelection(handled); });
}

QRESULT DWordView::ScrollScreenDown(bool* reached_end) {
  return RunCommand([&]() { return DWindowList::ScrollScreenDown(reached_end); });
}

QRESULT DWordView::SelectAll() {
  return RunCommand([&]() { return DWindowList::SelectAll(); });
}

// A hit test is bracketed as well, so messages it gives rise to are worked off before it returns.
QRESULT DWordView::HitTestPart(const QPoint* point, int32_t* part) {
  return RunCommand([&]() { return DWindowList::HitTestPart(point, part); });
}

QRESULT DWordView::CloseOtherWindowsCommand() {
  return RunCommand([&]() { return DWindowList::CloseOtherWindows(); });
}

// The caret state that a redraw or a caret placement of the mode invalidates.
void DWordView::ResetCaretState(int32_t mode, bool clear_tap_snap) {
  // Mode 1 clears just the two columns. Modes 2 and 3 keep everything, except tap_snap when
  // clear_tap_snap is set. Any other mode clears the whole state.
  if (mode != 1 && mode != 2 && mode != 3) {
    caret_state_.anchor_start = caret_state_.anchor_end = caret_state_.level = kViewUnset;
    caret_state_.at_line_end = caret_state_.tap_snap = 0;
  }
  if (mode != 2 && mode != 3) caret_state_.column = caret_state_.column_second = kViewUnset;
  if (clear_tap_snap && mode != 1) caret_state_.tap_snap = 0;
}

QRESULT DWordView::RedrawRange(uint32_t story, int32_t first, int32_t end, int32_t mode) {
  ResetCaretState(mode, true);
  if (children_.empty()) return kOk;
  // Without halves the panes are the view's own children and the list draws them itself.
  if (!HoldsSplitPanes()) return DWindowList::RedrawRange(story, first, end, mode);
  // The half that lost the focus draws the selection as an inactive window does.
  DWindowList* active = ActiveList();
  QRESULT result = active->RedrawRange(story, first, end, mode);
  // previous_active_ is set while the focus is changing hands and is cleared at the end of
  // ProcessMessages, so the second half is drawn just during that change. The comparison with
  // active keeps one half from being drawn twice.
  for (const auto& child : children_)
    if (result == kOk && child.get() == previous_active_ && child.get() != active)
      result = child->RedrawRange(story, first, end, mode);
  return result;
}

QRESULT DWordView::PlaceCaret(uint32_t story, int32_t position, int32_t mode) {
  // Unlike RedrawRange, this keeps tap_snap in modes 2 and 3, because PointerMove and PointerUp
  // still have to read it after the caret was placed.
  ResetCaretState(mode, false);
  if (children_.empty()) return kOk;
  // The caret leaves its old place first: where no window shows the position (another
  // half's text, lines scrolled away), it shows nowhere instead of where it was.
  if (caret_ != nullptr) {
    QRESULT hidden = caret_->Hide();
    if (hidden != kOk) return hidden;
  }
  if (!HoldsSplitPanes()) return DWindowList::PlaceCaret(story, position, mode);
  // The caret exists once per view, so just the half with the focus is asked to place it.
  return ActiveList()->PlaceCaret(story, position, mode);
}

QRESULT DWordView::IsStoryWindowOpen(uint32_t story, bool* open) {
  // With both ends unset any pane of the story matches, whatever range it shows. A null open is
  // accepted and nothing is looked up.
  if (open != nullptr) *open = FindStoryWindow(story, kViewUnset, kViewUnset, nullptr);
  return kOk;
}
QRESULT DWordView::IsFootnoteWindowOpen(bool* open) { return IsStoryWindowOpen(kStoryFootnotes, open); }
QRESULT DWordView::IsEndnoteWindowOpen(bool* open) { return IsStoryWindowOpen(kStoryEndnotes, open); }
QRESULT DWordView::IsCommentWindowOpen(bool* open) { return IsStoryWindowOpen(kStoryAnnotations, open); }
QRESULT DWordView::IsTextBoxWindowOpen(bool* open) { return IsStoryWindowOpen(kStoryTextBoxes, open); }

// One list alone, as is left when the lower half closes, does not count as split; it takes two
// children of which the first is a list.
QRESULT DWordView::IsSplit(bool* split) {
  if (split == nullptr) return viewErrBadArgument;
  *split = children_.size() >= 2 && children_.front()->kind() == kWindowKindList;
  return kOk;
}

QRESULT DWordView::GoToBookmark(uint32_t index) {
  return RunCommand([&]() {
    uint32_t story = 0, start = 0, end = 0;
    QRESULT r = context_->model->GetBookmarkRange(index, &story, &start, &end);
    // A bookmark in the headers or in their text boxes succeeds without moving the selection.
    if (r != kOk || story == kStoryHeaders || story == kStoryHeaderTextBoxes) return r;
    DSelectionPair pair{start, end};
    // The model's messages about the new selection come back through Receive while the command
    // runs and so are queued; the show request is posted after them.
    r = context_->selection_changer->ChangeSelection(story, 1, &pair, 0, kViewUnset, kViewUnset);
    return r == kOk ? PostShowSelection(context_, 8) : r;
  });
}

QRESULT DWordView::HandleSelectionChange(IMessage* message) {
  auto* change = static_cast<DSelectionChangeMessage*>(message);
  for (uint32_t i = 0; i < change->range_count; ++i) {
    const DSelectionPair& r = change->ranges[i];
    // An empty range has no selected text to draw; the caret comes with its own message, which
    // HandleCursorChange takes. The value of the change serves as the redraw mode.
    if (r.anchor == r.active) continue;
    QRESULT result = RedrawRange(change->story, static_cast<int32_t>(r.anchor),
                                 static_cast<int32_t>(r.active),
                                 static_cast<int32_t>(change->value));
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DWordView::HandleCursorChange(IMessage* message) {
  if (message == nullptr) return viewErrBadArgument;
  auto* change = static_cast<DCursorChangeMessage*>(message);
  // A nonzero after means the caret stands at the new position; zero takes it off the screen.
  if (change->after != 0)
    return PlaceCaret(change->story, static_cast<int32_t>(change->position),
                      static_cast<int32_t>(change->value));
  return caret_ != nullptr ? caret_->Hide() : kOk;
}

// Entry point for the model's messages. The handling here mirrors the cases of ProcessMessages,
// since the same message may come in either way: directly when the view is idle, through the queue
// during a command. A change to one path usually belongs in the other too.
QRESULT DWordView::Receive(uint32_t channel, IMessage* message) {
  if (message == nullptr) return viewErrBadArgument;
  // During a command the model's message waits in the view's queue behind the command's own.
  if (depth_ > 0) return context_->listeners->Broadcast(kViewQueueChannel, message);
  if (queue_ != nullptr && !queue_->IsEmpty()) queue_->Clear();
  ++depth_;
  QRESULT result = kOk;
  const uint32_t kind = message->GetType();
  if (channel == kSelectionChannel) {
    if (kind == kSelectionChangeMessageKind) result = HandleSelectionChange(message);
    else if (kind == kCursorChangeMessageKind) result = HandleCursorChange(message);
  } else if (channel == kDataChangeChannel) {
    // The reset comes before OnDataChange here and in ProcessMessages, so the new layout runs on
    // an engine that has been reset for the changed text.
    engine_->Reset();
    // The panes lay their stories out again where the model changed them.
    if (kind == kDataChangeMessageKind) result = OnDataChange(static_cast<DDataChangeMessage*>(message));
  } else if (channel == kShowSelectionChannel && kind == kShowSelectionMessageKind) {
    result = ShowSelection(static_cast<DShowSelectionMessage*>(message));
  }
  if (result == kOk) {
    result = ProcessMessages();
    --depth_;
  }
  CheckConsistency(channel == kSelectionChannel ? 0 : 1);
  return result;
}

// Turns the message's mode into a request and lets the list scroll to the selection. If that ends
// with viewErrNoWindow, a window of the selection's story is opened and the request is tried once
// more.
QRESULT DWordView::ShowSelection(const DShowSelectionMessage* message) {
  if (message == nullptr) return viewErrBadArgument;
  const int32_t mode = static_cast<int32_t>(message->value);
  DShowRequest request{};
  QRESULT result = GetShowRequestForMode(mode, &request);
  if (result != kOk) return result;
  result = DWindowList::ShowSelection(&request);
  if (result == viewErrNoWindow) {
    // The selection lies in a story no window shows: a window of it is opened first.
    result = OpenSelectionStoryWindow();
    if (result == kOk) result = DWindowList::ShowSelection(&request);
  }
  if (result == kOk && mode >= 1 && mode <= 3) UpdateSelectionWindow();
  // A collapsed selection shown is the caret on the lines now laid out (its message may have
  // come while an edit's lines were still being laid out again).
  uint32_t story = kStoryNone, count = 0;
  // GetSelection gives a flat array with two positions per range, so range i lies at 2 * i and 2 *
  // i + 1. A failed lookup below just means that no caret is placed; the result of showing the
  // selection stands.
  const uint32_t* pairs = nullptr;
  if (result != kOk || context_->model->GetSelectionStory(&story) != kOk || story == kStoryNone ||
      context_->model->GetSelection(story, &count, &pairs) != kOk || count != 1 ||
      pairs == nullptr || pairs[0] != pairs[1])
    return result;
  // Mode 3 leaves the remembered anchors and columns alone, since showing the caret does not move
  // it.
  return PlaceCaret(story, static_cast<int32_t>(pairs[0]), 3);
}

// Works the queue until it is empty, including messages that the handlers add meanwhile. A popped
// message belongs to this loop and is released after its handler. The first error ends the loop
// and leaves the rest queued; lack of room for a pane is merely noted, so later messages still
// run, and is reported at the end.
QRESULT DWordView::ProcessMessages() {
  if (queue_ == nullptr) return viewErrBadArgument;
  QRESULT result = kOk;
  bool no_room = false;
  IMessage* link = nullptr;
  while (result == kOk && !queue_->IsEmpty()) {
    IMessage* message = nullptr;
    result = queue_->Pop(nullptr, &message);
    if (result != kOk) break;
    const uint32_t kind = message != nullptr ? message->GetType() : 0;
    switch (kind) {
      case kShowSelectionMessageKind:
        result = ShowSelection(static_cast<DShowSelectionMessage*>(message));
        if (result == viewErrNoRoomForPane) {
          no_room = true;
          result = kOk;
        }
        break;
      case kOpenSubWindowMessage:
        result = OpenSubWindow(static_cast<DOpenSubWindowMessage*>(message), true);
        if (result == viewErrNoRoomForPane) {
          no_room = true;
          result = kOk;
        }
        break;
      case kSelectionChangeMessageKind: result = HandleSelectionChange(message); break;
      case kCursorChangeMessageKind: result = HandleCursorChange(message); break;
      case kDragScrollKind: {
        auto* drag = static_cast<DDragScrollMessage*>(message);
        // Goes straight to the list: the view's own ScrollStep would open another command, which
        // clears the messages still waiting in the queue.
        result = DWindowList::ScrollStep(drag->direction(), drag->speed(), 0);
        break;
      }
      case kDataChangeMessageKind:
        engine_->Reset();
        result = OnDataChange(static_cast<DDataChangeMessage*>(message));
        break;
      case kTitleBarFocusMessage:
        // Says something only if the focus really moved in this pass; otherwise both halves
        // already show the selection properly.
        if (previous_active_ != nullptr && active_ != previous_active_)
          result = RedrawActiveSelection();
        break;
      case kWindowClosedMessage: result = RecoverActiveWindow(); break;
      case kHyperlinkMessage:
        // The first link is set aside and sent on once the queue is empty, so its receivers meet a
        // view that has finished its work. Clearing message hands the reference over to link and
        // keeps the loop from releasing it; any further link is released unsent.
        if (link == nullptr) {
          link = message;
          message = nullptr;
        }
        break;
      default: break;
    }
    if (message != nullptr) message->Release();
  }
  // The focus change is over once its messages are handled. Left set, the pointer would make later
  // redraws draw the other half too.
  previous_active_ = nullptr;
  if (link != nullptr) {
    if (result == kOk) result = context_->listeners->Broadcast(kHyperlinkChannel, link);
    link->Release();
  }
  if (result == kOk && no_room) result = viewErrNoRoomForPane;
  return result;
}

// ---- Story windows.

QRESULT DWordView::OpenStoryWindow(uint32_t story) {
  return RunCommand([&]() -> QRESULT {
    int32_t notice = 0;
    // Just these three stories can be opened this way, and each has its own notice for the case
    // that the document has no such text.
    switch (story) {
      case kStoryFootnotes: notice = 3; break;
      case kStoryAnnotations: notice = 5; break;
      case kStoryEndnotes: notice = 4; break;
      default: return viewErrBadArgument;
    }
    uint32_t start = 0, end = 0;
    QRESULT r = context_->model->GetStoryRange(story, &start, &end);
    if (r != kOk) return r;
    // An empty story opens no window; the user gets the notice and the command takes its result
    // from that.
    if (start == end) {
      bool shown = false;
      return static_cast<IViewResources*>(context_->resources)->ShowNotice(notice, &shown);
    }
    // The point is the top-left corner of the half with the focus, or of the whole view, and
    // FindListAtPoint uses it to choose the list that takes the window.
    QRect at = rect_;
    if (active_ != nullptr && active_ != this) active_->GetRect(&at);
    DOpenSubWindowMessage message(story, static_cast<int32_t>(start), static_cast<int32_t>(end),
                                  static_cast<int32_t>(start), QPoint{at.x, at.y}, false);
    return OpenSubWindow(&message, true);
  });
}

// A pane of the story in the window list under the message's point; when there is no room,
// the list's other windows are closed (or, with none, the split) and the opening tried again,
// twice at most.
QRESULT DWordView::OpenSubWindow(const DOpenSubWindowMessage* message, bool retry) {
  if (message == nullptr) return viewErrBadArgument;
  const uint32_t story = message->story();
  // The header story has no window of its own, and numbers past the last story are refused.
  if (story == kStoryHeaders || story > kStoryHeaderTextBoxes) return viewErrBadArgument;
  const int32_t kind = DWindowCaption::KindOfStory(story);
  DWindowList* list = FindListAtPoint(message->point());
  // Captures list by reference, so a retry after the split was closed goes to the list looked up
  // anew.
  auto add = [&]() {
    return list->AddStoryWindow(story, message->start(), message->end(), message->position(),
                                kind, story != kStoryMain, message->lay_out());
  };
  QRESULT result = add();
  // In a crowded half of a split view, the first round closes the half's other windows and tries
  // again. If there is still no room and nothing more to close, the second round closes the split,
  // which gives the remaining half the freed height.
  for (int attempt = 0; retry && result == viewErrNoRoomForPane && attempt < 2; ++attempt) {
    QRESULT closed = list->CloseOtherWindows();
    if (closed == viewErrNothingToClose) {
      closed = CloseSplit();
      if (closed == viewErrNothingToClose) return viewErrNoRoomForPane;
      if (closed != kOk) return closed;
      // Closing the split may have destroyed the half that list pointed to.
      list = FindListAtPoint(message->point());
      IParentWindow* shown = nullptr;
      // The half that is left may already show this part of the story, and then no second window
      // is needed.
      QRESULT found = FindStoryPositionWindow(story, message->start(), &shown, nullptr);
      if (found == kOk) return kOk;
      if (found != viewErrNoWindow) return found;
    } else if (closed != kOk) {
      return closed;
    }
    result = add();
  }
  return result;
}

QRESULT DWordView::OpenSelectionStoryWindow() {
  if (children_.empty()) return viewErrNoWindow;
  uint32_t story = kStoryNone;
  QRESULT result = context_->model->GetSelectionStory(&story);
  if (result != kOk) return result;
  uint32_t start = 0, end = 0;
  // A text-box story holds the text of many boxes, so the window covers just the box with the
  // selection. The lower end of the first range picks it, as the two ends may come in either
  // order. For other stories the window covers the whole story.
  if (story == kStoryTextBoxes || story == kStoryHeaderTextBoxes) {
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    result = context_->model->GetSelection(story, &count, &pairs);
    if (result == kOk && (count == 0 || pairs == nullptr)) result = viewErrNoWindow;
    if (result == kOk)
      result = context_->model->GetTextBoxRange(story, std::min(pairs[0], pairs[1]), &start, &end);
  } else {
    result = context_->model->GetStoryRange(story, &start, &end);
  }
  if (result != kOk) return result;
  // The centre of the half with the focus makes FindListAtPoint choose that half: for a half at
  // (0, 200) of 600 by 200 it is (300, 300).
  QRect at = rect_;
  if (HoldsSplitPanes()) ActiveList()->GetRect(&at);
  DOpenSubWindowMessage message(story, static_cast<int32_t>(start), static_cast<int32_t>(end),
                                static_cast<int32_t>(start),
                                QPoint{at.x + at.width / 2, at.y + at.height / 2}, true);
  return OpenSubWindow(&message, true);
}

DWindowList* DWordView::FindListAtPoint(const QPoint& point) {
  if (!HoldsSplitPanes()) return this;
  for (const auto& child : children_) {
    QRect r{0, 0, 0, 0};
    child->GetRect(&r);
    if (PointInRect(point.x, point.y, r)) return static_cast<DWindowList*>(child.get());
  }
  // A point outside both halves opens in the half that has the focus.
  return ActiveList();
}

// The list that operations on the focus go to. If active_ names none of the halves, the first half
// takes the focus here, without a redraw.
DWindowList* DWordView::ActiveList() {
  if (!HoldsSplitPanes()) return this;
  for (const auto& child : children_)
    if (child.get() == active_) return static_cast<DWindowList*>(child.get());
  active_ = children_.front().get();
  return static_cast<DWindowList*>(children_.front().get());
}

// ---- Split view and focus.

QRESULT DWordView::SyntheticTap(const QPoint& point) {
  // Sends a press and a release through the view's own handlers, so focus and selection change as
  // they do for a real tap. It opens no command itself: the caller's bracket has to work off the
  // messages. It also overwrites pointer_down_.
  bool handled = false;
  QRESULT result = PointerDown(0, 1, kSyntheticTapFlags, &point, &handled);
  if (result == kOk) result = PointerUp(0, 1, kSyntheticTapFlags, &point, &handled);
  return result;
}

// Wraps the present panes in one new list over the same rectangle, which becomes the view's single
// child. The screen layout stays as it was; SplitSteps then has a list it can shrink.
QRESULT DWordView::SplitWindowWith() {
  std::unique_ptr<DWindowList> list(new (std::nothrow) DWindowList());
  if (list == nullptr) return viewErrOutOfMemory;
  QRESULT result = list->Init(story_, context_, scrollbars_, this);
  if (result == kOk) result = list->SetRect(&rect_, &origin_);
  if (result != kOk) return result;
  // The panes move out before the new list is added to children_; in the other order the list
  // would be offered itself as a child.
  list->AdoptChildren(&children_);
  DWindowList* half = list.get();
  children_.push_back(std::move(list));
  result = ResetSelectionWindow();
  if (result == kOk) result = half->ResetSelectionWindow();
  return result;
}

QRESULT DWordView::SplitSteps() {
  QRESULT result = kOk;
  // A view that was split before still holds its panes in a list and needs no second wrapping.
  // With two children it is split already and nothing happens.
  if (children_.front()->kind() == kWindowKindPane) result = SplitWindowWith();
  if (result != kOk || children_.size() >= 2) return result;
  auto* first = static_cast<DWindowList*>(children_.front().get());
  QRect rect{0, 0, 0, 0};
  int32_t minimum = 0;
  first->GetRect(&rect);
  result = first->GetMinimumHeight(&minimum);
  if (result != kOk) return result;
  // Both halves must be able to hold the minimum height. With a height of 400 and a minimum of
  // 230, the half of 200 is too small, so the list's other windows are closed to lower the
  // minimum. If that does not help, the view stays unsplit and kOk is returned.
  if (rect.height / 2 < minimum) {
    result = first->CloseOtherWindows();
    if (result == viewErrNothingToClose) return kOk;
    if (result != kOk) return result;
    first->GetRect(&rect);
    result = first->GetMinimumHeight(&minimum);
    if (result != kOk || rect.height / 2 < minimum) return result;
  }
  const int32_t half = rect.height / 2;
  // Read before the upper half shrinks; the lower half opens on the same range of text.
  int32_t shown_first = kViewUnset, shown_last = kViewUnset;
  result = first->GetShownRange(&shown_first, &shown_last);
  if (result == kOk) result = first->ShrinkFrom(kEdgeBottom, half);
  if (result != kOk) return result;
  std::unique_ptr<DWindowList> lower(new (std::nothrow) DWindowList());
  if (lower == nullptr) return viewErrOutOfMemory;
  // An odd height leaves the extra row above: of 401 the lower half takes 200 and starts 201 below
  // the top.
  const QRect lower_rect{rect.x, rect.y + rect.height - half, rect.width, half};
  // The origin moves down by as much as the rectangle does, which keeps the two in step.
  QPoint origin{origin_.x, origin_.y + lower_rect.y - rect_.y};
  DWindowRecord record{lower_rect, 0, kViewUnset, kViewUnset, 0};
  result = lower->Init(story_, context_, scrollbars_, this);
  if (result == kOk) result = lower->SetBounds(&record, &origin);
  if (result != kOk) return result;
  DWindowList* added = lower.get();
  children_.push_back(std::move(lower));
  result = added->AddStoryWindow(story_, shown_first, shown_last, kViewUnset, kCaptionSplitBar,
                                 true, true);
  if (result != kOk) {
    // The half that could not be filled goes again and the upper one takes its place back.
    ForgetWindow(added);
    // Destroys the half. ForgetWindow had to come first, because active_ and previous_active_ may
    // still name it.
    children_.pop_back();
    QRESULT grown = first->GrowFrom(kEdgeBottom, half);
    return grown != kOk ? grown : result;
  }
  // A tap in the first window of the new half gives it the focus and puts the selection there.
  QPoint tap{0, 0};
  result = added->GetWindowPoint(0, &tap);
  if (result == kOk) result = SyntheticTap(tap);
  if (result == kOk)
    result = PostViewMessage<DMessage>(context_, kWindowLayoutChannel, kWindowLayoutMessage);
  return result;
}

QRESULT DWordView::SplitWindow() {
  if (children_.empty()) return kOk;
  // When the lower half finds no room, SplitSteps has already taken it back, and the command
  // counts as done.
  QRESULT result = RunCommand([&]() { return SplitSteps(); }, true);
  return result;
}

// The lower half is the one that goes; the upper list stays as the single child.
// viewErrNothingToClose tells OpenSubWindow that no more room can be won, while CloseSplitPanes
// turns it into success.
QRESULT DWordView::CloseSplit() {
  if (children_.empty()) return kOk;
  if (!HoldsSplitPanes() || children_.size() < 2) return viewErrNothingToClose;
  const uint32_t second = 1;
  return CloseWindows(&second, 1);
}

QRESULT DWordView::CloseSplitPanes() {
  return RunCommand([&]() {
    QRESULT result = CloseSplit();
    return result == viewErrNothingToClose ? kOk : result;
  });
}

QRESULT DWordView::SetActiveWindow(IParentWindow* window) {
  if (window == nullptr) return viewErrBadArgument;
  IParentWindow* previous = active_;
  IParentWindow* target = window;
  // Focus is kept per half. A pane that is a direct child stands for the view as a whole, so
  // moving between such panes changes no focus here.
  for (const auto& child : children_)
    if (child.get() == window && child->kind() == kWindowKindPane) target = this;
  if (target == active_) {
    // Without a change no half has lost the focus, so nothing is left for RedrawRange to draw as
    // inactive.
    previous_active_ = nullptr;
    return kOk;
  }
  // Set before the redraw, because RedrawRange uses it to find the half whose selection must now
  // look inactive.
  previous_active_ = previous;
  active_ = target;
  return RedrawActiveSelection();
}

QRESULT DWordView::GetActiveWindow(IParentWindow** window) {
  if (window == nullptr) return viewErrBadArgument;
  *window = HoldsSplitPanes() ? static_cast<IParentWindow*>(ActiveList()) : this;
  return kOk;
}

// Draws the model's selection again for the present focus: a single empty range as the caret,
// anything else range by range. No selection at all is a success.
QRESULT DWordView::RedrawActiveSelection() {
  uint32_t story = kStoryNone, count = 0;
  const uint32_t* pairs = nullptr;
  QRESULT result = context_->model->GetSelectionStory(&story);
  if (result != kOk || story == kStoryNone) return result;
  result = context_->model->GetSelection(story, &count, &pairs);
  if (result != kOk || count == 0 || pairs == nullptr) return result;
  if (count == 1 && pairs[0] == pairs[1])
    return PlaceCaret(story, static_cast<int32_t>(pairs[0]), 3);
  for (uint32_t i = 0; result == kOk && i < count; ++i) {
    // The ends of a range may come in either order: a pair of 40 and 12 is redrawn from 12 to 40.
    const uint32_t lo = std::min(pairs[2 * i], pairs[2 * i + 1]);
    const uint32_t hi = std::max(pairs[2 * i], pairs[2 * i + 1]);
    result = RedrawRange(story, static_cast<int32_t>(lo), static_cast<int32_t>(hi), 3);
  }
  return result;
}

// Takes the point of the window after the one with the selection and taps it. At the last window
// the search wraps round, to the next half in a split view or else to the first window; if no
// window holds the selection, the first one is taken.
QRESULT DWordView::ActivateNext() {
  QPoint point{0, 0};
  QRESULT result = ActiveList()->GetNextWindowPoint(&point);
  if (result == viewErrNoNextWindow && HoldsSplitPanes()) {
    // The half after the active one, wrapping round, gives its first window.
    uint32_t next = 0;
    // With two halves and the lower one active, (1 + 1) % 2 gives 0, the upper half.
    for (uint32_t i = 0; i < children_.size(); ++i)
      if (children_[i].get() == active_) next = (i + 1) % static_cast<uint32_t>(children_.size());
    result = GetWindowPoint(next, &point);
  } else if (result == viewErrNoNextWindow || result == viewErrNoWindow) {
    result = GetWindowPoint(0, &point);
  }
  return result == kOk ? SyntheticTap(point) : result;
}

QRESULT DWordView::ActivateNextWindow() {
  if (children_.empty()) return kOk;
  return RunCommand([&]() { return ActivateNext(); });
}

// After a window has closed, makes sure that the selection is in a window with the focus. If the
// active half still shows it, nothing is done. If the half that had the focus before shows it, the
// focus goes back there; otherwise the first window of the active list is tapped.
QRESULT DWordView::RecoverActiveWindow() {
  IParentWindow* window = nullptr;
  QRESULT result = FindSelectionWindow(&window, nullptr);
  if (result != viewErrNoWindow) return result;
  // SetActiveWindow stores the view itself in place of a child pane, so once that case is excluded
  // the pointer stands for a half and can be cast.
  if (previous_active_ != nullptr && previous_active_ != this) {
    result = static_cast<DWindowList*>(previous_active_)->FindSelectionWindow(&window, nullptr);
    if (result == kOk) return SetActiveWindow(previous_active_);
    if (result != viewErrNoWindow) return result;
  }
  if (children_.empty()) return kOk;
  QPoint point{0, 0};
  result = ActiveList()->GetWindowPoint(0, &point);
  return result == kOk ? SyntheticTap(point) : result;
}

// ---- The stylus.

QRESULT DWordView::PointerDown(int32_t button, int32_t clicks, uint32_t flags,
                               const QPoint* point, bool* handled) {
  if (point == nullptr) return viewErrBadArgument;
  // PointerMove and PointerUp measure from this point whether the stylus has moved.
  pointer_down_ = *point;
  QRESULT result = DWindowBase::PointerDown(button, clicks, flags, point, handled);
  if (result != kOk) return result;
  if (button == 0 && pressed_) {
    // The focus changes before the press is passed on, so the selection that the press makes is
    // drawn by the half under the stylus.
    for (const auto& child : children_) {
      QRect r{0, 0, 0, 0};
      child->GetRect(&r);
      if (!PointInRect(point->x, point->y, r)) continue;
      result = SetActiveWindow(child.get());
      break;
    }
  }
  if (result != kOk) return result;
  return DWindowList::PointerDown(button, clicks, flags, point, handled);
}

QRESULT DWordView::PointerMove(int32_t button, int32_t clicks, uint32_t flags,
                               const QPoint* point, bool* handled) {
  if (point == nullptr) return viewErrBadArgument;
  if (caret_state_.tap_snap != 0) {
    // While a tap on a link is pending, small movements are swallowed, so a slightly shaky tap
    // does not become a drag.
    if (Near(*point, pointer_down_)) {
      if (handled != nullptr) *handled = true;
      return kOk;
    }
    // The stylus left the link: the press starts again as a plain one, then drags.
    bool taken = false;
    const QPoint down = pointer_down_;
    // Both calls go to the list directly: the view's own PointerUp would find tap_snap set and
    // carry out the link's tap.
    QRESULT result = DWindowList::PointerUp(0, 1, kSyntheticTapFlags, &down, &taken);
    if (result == kOk) result = DWindowList::PointerDown(0, 1, kSyntheticTapFlags, &down, &taken);
    if (result != kOk) return result;
  }
  return DWindowList::PointerMove(button, clicks, flags, point, handled);
}

QRESULT DWordView::PointerUp(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                             bool* handled) {
  if (point == nullptr) return viewErrBadArgument;
  // Read before the release is passed on, as handling it may change the caret state.
  const bool snap = caret_state_.tap_snap != 0;
  // For a pending link tap, a press at (100, 50) and a release at (103, 48) count as a release at
  // (100, 50); a release at (110, 50) is passed on where it is.
  const QPoint at = snap && Near(*point, pointer_down_) ? pointer_down_ : *point;
  QRESULT result = DWindowList::PointerUp(button, clicks, flags, &at, handled);
  if (result != kOk || !snap) return result;
  // The link's own tap is worked off first (its pass forwards the link); then the entry is
  // pressed again as a plain tap in a bracket of its own. A release outside a command (as the
  // program sends it) leaves the link in the queue all the same, and the bracket opened here
  // is closed here.
  const bool in_command = depth_ > 0;
  result = ProcessMessages();
  if (result != kOk) return result;
  if (in_command) --depth_;
  if (queue_ != nullptr && !queue_->IsEmpty()) queue_->Clear();
  ++depth_;
  // Cleared before the tap, because SyntheticTap ends in this same method and would otherwise go
  // round again.
  caret_state_.tap_snap = 0;
  result = SyntheticTap(pointer_down_);
  // Inside a command the surrounding bracket works off the new messages and lowers depth_, so
  // neither is done here.
  if (result != kOk || in_command) return result;
  result = ProcessMessages();
  if (result == kOk) --depth_;
  return result;
}

QRESULT DWordView::HandlePointer(int32_t button, int32_t clicks, uint32_t flags,
                                 const QPoint* point, bool* handled) {
  // PointerUp finds depth_ above 0 here and leaves its last messages to RunCommand.
  return RunCommand([&]() { return PointerUp(button, clicks, flags, point, handled); });
}

// ---- The window-list behaviour as the view adapts it.

QRESULT DWordView::CloseWindows(const uint32_t* indexes, uint32_t count) {
  // Worked out before the closing, which can remove the active half and change active_. When the
  // focus was not in the first half, the selection is drawn again for whichever half has it
  // afterwards.
  const bool redraw =
      HoldsSplitPanes() && children_.size() >= 2 && active_ != children_.front().get();
  QRESULT result = DWindowList::CloseWindows(indexes, count);
  // Without closed windows the layout is the same, so no layout message is posted.
  if (result != kOk || count == 0) return result;
  result = PostViewMessage<DMessage>(context_, kWindowLayoutChannel, kWindowLayoutMessage);
  if (result == kOk && redraw) result = RedrawActiveSelection();
  return result;
}

QRESULT DWordView::CloseStoryWindow(uint32_t story) {
  if (!HoldsSplitPanes()) return DWindowList::CloseStoryWindow(story);
  // Either half may show the story, so both are asked; the first error ends the search.
  for (const auto& child : children_) {
    QRESULT result = static_cast<DWindowList*>(child.get())->CloseStoryWindow(story);
    if (result != kOk) return result;
  }
  return kOk;
}

// This and the next three overrides look just in the half with the focus while there are halves.
// The same story may be open in both, and the selection is meant to be followed in the active one.
QRESULT DWordView::GetSelectionWindow(IParentWindow** window) {
  if (HoldsSplitPanes()) return ActiveList()->GetSelectionWindow(window);
  return DWindowList::GetSelectionWindow(window);
}

QRESULT DWordView::UpdateSelectionWindow() {
  if (HoldsSplitPanes()) return ActiveList()->UpdateSelectionWindow();
  return DWindowList::UpdateSelectionWindow();
}

QRESULT DWordView::FindSelectionWindow(IParentWindow** window, uint32_t* index) {
  if (HoldsSplitPanes()) return ActiveList()->FindSelectionWindow(window, index);
  return DWindowList::FindSelectionWindow(window, index);
}

QRESULT DWordView::FindStoryPositionWindow(uint32_t story, int32_t position,
                                           IParentWindow** window, uint32_t* index) {
  if (HoldsSplitPanes())
    return ActiveList()->FindStoryPositionWindow(story, position, window, index);
  return DWindowList::FindStoryPositionWindow(story, position, window, index);
}

QRESULT DWordView::ResetSelectionWindow() {
  // EnsureActiveWindow chooses a child only while active_ is null, so clearing it here makes the
  // first child the new choice.
  active_ = previous_active_ = nullptr;
  QRESULT result = DWindowList::ResetSelectionWindow();
  return result == kOk ? EnsureActiveWindow() : result;
}

QRESULT DWordView::ForgetWindow(IParentWindow* window) {
  QRESULT result = DWindowList::ForgetWindow(window);
  // The pointers are merely compared, never followed. A later ActiveList or EnsureActiveWindow
  // fills active_ again.
  if (active_ == window) active_ = nullptr;
  if (previous_active_ == window) previous_active_ = nullptr;
  return result;
}

QRESULT DWordView::OnDataChange(DDataChangeMessage* message) {
  if (message == nullptr) return viewErrBadArgument;
  // Positions and columns remembered from before the edit no longer fit the text, so they go even
  // when the change lays out nothing.
  caret_state_.anchor_start = caret_state_.anchor_end = kViewUnset;
  caret_state_.column = caret_state_.column_second = caret_state_.level = kViewUnset;
  caret_state_.at_line_end = caret_state_.tap_snap = 0;
  // A change of bookmarks alone (not an undo or redo) that keeps the selection lays out nothing.
  if ((message->flags & kChangeBookmarks) != 0 && (message->flags & kChangeUndoRedo) == 0 &&
      message->edit_kind == 1)
    return kOk;
  return DWindowList::OnDataChange(message);
}

QRESULT DWordView::EnsureActiveWindow() {
  QRESULT result = DWindowList::EnsureActiveWindow();
  if (result != kOk || active_ != nullptr) return result;
  // An empty view has the focus itself. Otherwise the first child gets it, which SetActiveWindow
  // again turns into the view if that child is a pane.
  if (children_.empty()) {
    active_ = this;
    return kOk;
  }
  return SetActiveWindow(children_.front().get());
}

// ---- Saved view state.

QRESULT DWordView::SaveViewState(DViewPositionTable* table) {
  // Writes one table window per half, or window 0 for a view of plain panes, adds the caret state
  // as the header and then closes the view. An error on the way returns before the closing, with
  // the view still open.
  if (table == nullptr) return viewErrBadArgument;
  QRESULT result = kOk;
  if (!children_.empty()) {
    if (children_.front()->kind() == kWindowKindList) {
      result = table->SetWindowCount(static_cast<uint32_t>(children_.size()));
      for (uint32_t i = 0; result == kOk && i < children_.size(); ++i) {
        DWindowBase* child = children_[i].get();
        if (child == active_) result = table->SetActiveWindow(i);
        if (result == kOk && child == selection_) result = table->SetSelectionWindow(i);
        if (result == kOk && child->kind() == kWindowKindList)
          result = static_cast<DWindowList*>(child)->WriteSavedPositions(table, i);
      }
    } else {
      result = table->SetWindowCount(1);
      if (result == kOk) result = table->SetActiveWindow(0);
      if (result == kOk) result = WriteSavedPositions(table, 0);
    }
  }
  if (result != kOk) return result;
  uint32_t header[kViewHeaderWords] = {};
  static_assert(sizeof(header) == sizeof(DViewCaretState), "the caret state is the header");
  std::memcpy(header, &caret_state_, sizeof(header));
  table->SetHeader(header);
  return Close();
}

// Checks a saved table against the document before anything is built from it. Every window needs
// records and a current record among them; every record needs a positive height, a story that can
// have a window and a nonempty range within that story.
bool DWordView::SavedTableFits(const DViewPositionTable& table, uint32_t windows) {
  // Wide enough that adding up large saved heights cannot overflow.
  int64_t heights = 0;
  for (uint32_t w = 0; w < windows; ++w) {
    uint32_t count = 0, current = 0;
    if (table.GetRecordCount(w, &count) != kOk || count == 0) return false;
    if (table.GetCurrentRecord(w, &current) != kOk || current >= count) return false;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t r[kViewRecordWords] = {};
      if (table.GetRecord(w, i, r) != kOk) return false;
      const int32_t height = static_cast<int32_t>(r[0]);
      const uint32_t story = r[1];
      const int32_t first = static_cast<int32_t>(r[2]), last = static_cast<int32_t>(r[3]);
      const int32_t top = static_cast<int32_t>(r[4]), offset = static_cast<int32_t>(r[5]);
      if (height <= 0 || story == kStoryHeaders || story > kStoryHeaderTextBoxes) return false;
      uint32_t start = 0, end = 0;
      if (context_->model->GetStoryRange(story, &start, &end) != kOk) return false;
      if (first < static_cast<int32_t>(start) || last > static_cast<int32_t>(end) ||
          first >= last)
        return false;
      // An unset top is allowed. Otherwise it has to lie inside the range, whose end is exclusive:
      // for 0 to 500 a top of 499 passes and 500 does not.
      if (top != kViewUnset && (top < first || top >= last || offset < 0)) return false;
      heights += height;
    }
  }
  return heights > 0;
}

// One window list per saved window, stacked from the view's top; the first window's main-text
// pane has no bar, the lower half's has the split bar.
QRESULT DWordView::RestoreViews(const DViewPositionTable& table, uint32_t windows) {
  int32_t y = rect_.y;
  for (uint32_t w = 0; w < windows; ++w) {
    uint32_t count = 0;
    QRESULT result = table.GetRecordCount(w, &count);
    int32_t height = 0;
    for (uint32_t i = 0; result == kOk && i < count; ++i) {
      uint32_t r[kViewRecordWords] = {};
      result = table.GetRecord(w, i, r);
      height += static_cast<int32_t>(r[0]);
    }
    if (result != kOk) return result;
    std::unique_ptr<DWindowList> list(new (std::nothrow) DWindowList());
    if (list == nullptr) return viewErrOutOfMemory;
    result = list->Init(story_, context_, scrollbars_, this);
    // The windows are stacked by their saved heights: with the view at y 20 and heights of 300 and
    // 200 they start at 20 and 320, and the second origin lies 300 lower. OpenAtSavedPosition fits
    // them to the real rectangle afterwards.
    QRect r{rect_.x, y, rect_.width, height};
    QPoint at{origin_.x, origin_.y + y - rect_.y};
    if (result == kOk) result = list->SetRect(&r, &at);
    if (result == kOk) result = list->RestoreViewState(&table, w, w > 0);
    if (result != kOk) return result;
    y += height;
    children_.push_back(std::move(list));
  }
  // A single window is both the selection's and the active one, so the table is asked just when
  // there are two.
  uint32_t selection = 0, active = 0;
  if (windows > 1) {
    table.GetSelectionWindow(&selection);
    table.GetActiveWindow(&active);
  }
  // SavedTableFits does not look at these two indexes, so they are checked here before use.
  if (selection >= children_.size() || active >= children_.size()) return viewErrNoWindow;
  selection_ = children_[selection].get();
  active_ = children_[active].get();
  return kOk;
}

// Rebuilds the windows from the saved records and falls back to Open when the table does not fit
// or the rebuilding fails. The same size limits as in Open apply.
QRESULT DWordView::OpenAtSavedPosition(const QRect* rect, const DViewPositionTable* table) {
  if (context_ == nullptr || !context_->IsComplete() || rect == nullptr || table == nullptr)
    return viewErrBadArgument;
  DCanvasManager* canvases = context_->canvases;
  if (rect->width > canvases->OffscreenWidth() || rect->height > canvases->OffscreenHeight())
    return viewErrRectTooLarge;
  uint32_t windows = 0;
  if (table->GetWindowCount(&windows) != kOk) windows = 0;
  // The view has at most an upper and a lower half, so further saved windows are ignored.
  windows = std::min<uint32_t>(windows, 2);
  // A table of another document, or spoilt, is no reason to refuse the document: it opens at
  // its start.
  if (windows == 0 || !SavedTableFits(*table, windows)) return Open(rect);
  QRESULT result = RunCommand([&]() {
    DWindowRecord record{*rect, 0, kViewUnset, kViewUnset, 0};
    QRESULT r = DWindowList::SetBounds(&record, nullptr);
    if (r == kOk) r = UpdateViewSize();
    if (r == kOk) r = RestoreViews(*table, windows);
    // The saved heights may add up to something else than the present height, say 300 and 200 for
    // a view now 400 high. The view fits the halves first; then each half fits its panes to the
    // rectangle it was given.
    if (r == kOk) r = DWindowList::FitToRect(rect);
    for (uint32_t i = 0; r == kOk && i < children_.size(); ++i) {
      QRect own{0, 0, 0, 0};
      children_[i]->GetRect(&own);
      r = static_cast<DWindowList*>(children_[i].get())->FitToRect(&own);
    }
    if (r == kOk) {
      uint32_t header[kViewHeaderWords] = {};
      table->GetHeader(header);
      // Comes before the panes are rebuilt and the selection is drawn. RedrawActiveSelection works
      // in mode 3, which keeps the restored anchors and columns.
      std::memcpy(&caret_state_, header, sizeof(header));
      r = RebuildPanes();
    }
    // The caret or the selection shows again in the window that has the focus.
    if (r == kOk) r = RedrawActiveSelection();
    return r;
  });
  if (result != kOk) {
    // What could not be rebuilt is dropped; the document opens at its start instead.
    DiscardQueuedMessages();
    children_.clear();
    selection_ = active_ = previous_active_ = nullptr;
    return Open(rect);
  }
  return result;
}

}  // namespace word
