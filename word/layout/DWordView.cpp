#include "word/layout/DWordView.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "word/layout/DCanvasManager.h"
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

constexpr uint32_t kModelChannels[] = {kSelectionChannel, kDataChangeChannel,
                                       kShowSelectionChannel};
constexpr uint32_t kDragScrollKind = kDragScrollMessage;

}  // namespace

QRESULT DWordViewListener::Receive(uint32_t channel, IMessage* message) {
  return view_->Receive(channel, message);
}

DWordView::DWordView() = default;

DWordView::~DWordView() {
  // The panes go before the engine and the caret that their blocks use.
  children_.clear();
  selection_ = active_ = previous_active_ = nullptr;
  queue_.reset();
  if (context_ != nullptr) {
    if (context_->render_engine == engine_.get()) context_->render_engine = nullptr;
    if (context_->caret == caret_.get()) context_->caret = nullptr;
  }
  listener_.reset();
}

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
  result = context->listeners->Add(kViewQueueChannel, queue_.get());
  for (uint32_t channel : kModelChannels)
    if (result == kOk) result = context->listeners->Add(channel, listener_.get());
  return result;
}

QRESULT DWordView::Close() {
  children_.clear();
  active_ = previous_active_ = nullptr;
  selection_ = nullptr;
  QRESULT result = kOk;
  if (context_ != nullptr && rect_.width > 0 && rect_.height > 0)
    result = context_->canvases->EraseRect(0, &rect_);
  rect_ = QRect{0, 0, 0, 0};
  story_ = 0;
  if (result != kOk || context_ == nullptr) return result;
  auto removed = [](QRESULT r) { return r == generalErrInvalidParameter ? kOk : r; };
  if (queue_ != nullptr) result = removed(context_->listeners->Remove(kViewQueueChannel, queue_.get()));
  for (uint32_t channel : kModelChannels)
    if (result == kOk && listener_ != nullptr)
      result = removed(context_->listeners->Remove(channel, listener_.get()));
  return result;
}

void DWordView::DiscardQueuedMessages() {
  if (queue_ != nullptr) queue_->Clear();
  depth_ = 0;
}

template <typename Action>
QRESULT DWordView::RunCommand(Action action, bool no_room_is_success) {
  if (queue_ != nullptr && !queue_->IsEmpty()) queue_->Clear();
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

bool DWordView::IsActiveChild(IParentWindow* child) {
  return child != nullptr && (child == active_ || active_ == this);
}

QRESULT DWordView::UpdateViewSize() {
  int32_t bar = 0;
  if (scrollbars_ != nullptr && scrollbars_->GetScrollbarWidth(&bar) != kOk) bar = 0;
  return context_->canvases->SetViewSize(rect_.width - bar, rect_.height);
}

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
        if (r == kOk || r == viewErrNoRoomForPane) {
          QRESULT posted = PostShowSelection(context_, 3);
          if (posted != kOk) r = posted;
        }
        return r;
      },
      true);
  return result == viewErrNoRoomForPane ? kOk : result;
}

QRESULT DWordView::SetBounds(DWindowRecord* record, const QPoint* origin) {
  return RunCommand([&]() { return DWindowList::SetBounds(record, origin); });
}

QRESULT DWordView::ScrollStep(int32_t direction, uint32_t scrollbar) {
  if (context_ == nullptr) return viewErrBadArgument;
  const DDisplayMetrics& m = context_->canvases->Metrics();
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

QRESULT DWordView::HitTestPart(const QPoint* point, int32_t* part) {
  return RunCommand([&]() { return DWindowList::HitTestPart(point, part); });
}

QRESULT DWordView::CloseOtherWindowsCommand() {
  return RunCommand([&]() { return DWindowList::CloseOtherWindows(); });
}

// The caret state that a redraw or a caret placement of the mode invalidates.
void DWordView::ResetCaretState(int32_t mode, bool clear_tap_snap) {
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
  return DWindowList::RedrawRange(story, first, end, mode);
}

QRESULT DWordView::PlaceCaret(uint32_t story, int32_t position, int32_t mode) {
  ResetCaretState(mode, false);
  if (children_.empty()) return kOk;
  return DWindowList::PlaceCaret(story, position, mode);
}

QRESULT DWordView::IsStoryWindowOpen(uint32_t story, bool* open) {
  if (open != nullptr) *open = FindStoryWindow(story, kViewUnset, kViewUnset, nullptr);
  return kOk;
}
QRESULT DWordView::IsFootnoteWindowOpen(bool* open) { return IsStoryWindowOpen(kStoryFootnotes, open); }
QRESULT DWordView::IsEndnoteWindowOpen(bool* open) { return IsStoryWindowOpen(kStoryEndnotes, open); }
QRESULT DWordView::IsCommentWindowOpen(bool* open) { return IsStoryWindowOpen(kStoryAnnotations, open); }
QRESULT DWordView::IsTextBoxWindowOpen(bool* open) { return IsStoryWindowOpen(kStoryTextBoxes, open); }

QRESULT DWordView::IsSplit(bool* split) {
  if (split == nullptr) return viewErrBadArgument;
  *split = children_.size() >= 2 && children_.front()->kind() == kWindowKindList;
  return kOk;
}

QRESULT DWordView::GoToBookmark(uint32_t index) {
  return RunCommand([&]() {
    uint32_t story = 0, start = 0, end = 0;
    QRESULT r = context_->model->GetBookmarkRange(index, &story, &start, &end);
    if (r != kOk || story == kStoryHeaders || story == kStoryHeaderTextBoxes) return r;
    DSelectionPair pair{start, end};
    r = context_->selection_changer->ChangeSelection(story, 1, &pair, 0, kViewUnset, kViewUnset);
    return r == kOk ? PostShowSelection(context_, 8) : r;
  });
}

QRESULT DWordView::HandleSelectionChange(IMessage* message) {
  auto* change = static_cast<DSelectionChangeMessage*>(message);
  for (uint32_t i = 0; i < change->range_count; ++i) {
    const DSelectionPair& r = change->ranges[i];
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
  if (change->after != 0)
    return PlaceCaret(change->story, static_cast<int32_t>(change->position),
                      static_cast<int32_t>(change->value));
  return caret_ != nullptr ? caret_->Hide() : kOk;
}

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
    engine_->Reset();
    // The panes lay their stories out again where the model changed them.
    if (kind == kDataChangeMessageKind) result = DWindowList::Relayout();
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

QRESULT DWordView::ShowSelection(const DShowSelectionMessage* message) {
  if (message == nullptr) return viewErrBadArgument;
  const int32_t mode = static_cast<int32_t>(message->value);
  DShowRequest request{};
  QRESULT result = GetShowRequestForMode(mode, &request);
  if (result != kOk) return result;
  result = DWindowList::ShowSelection(&request);
  if (result == kOk && mode >= 1 && mode <= 3) UpdateSelectionWindow();
  return result;
}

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
        result = DWindowList::ScrollStep(drag->direction(), drag->speed(), 0);
        break;
      }
      case kDataChangeMessageKind:
        engine_->Reset();
        result = DWindowList::Relayout();
        break;
      case kWindowClosedMessage: result = EnsureActiveWindow(); break;
      case kHyperlinkMessage:
        if (link == nullptr) {
          link = message;
          message = nullptr;
        }
        break;
      default: break;
    }
    if (message != nullptr) message->Release();
  }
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
    switch (story) {
      case kStoryFootnotes: notice = 3; break;
      case kStoryAnnotations: notice = 5; break;
      case kStoryEndnotes: notice = 4; break;
      default: return viewErrBadArgument;
    }
    uint32_t start = 0, end = 0;
    QRESULT r = context_->model->GetStoryRange(story, &start, &end);
    if (r != kOk) return r;
    if (start == end) {
      bool shown = false;
      return static_cast<IViewResources*>(context_->resources)->ShowNotice(notice, &shown);
    }
    QRect at = rect_;
    if (active_ != nullptr && active_ != this) active_->GetRect(&at);
    DOpenSubWindowMessage message(story, static_cast<int32_t>(start), static_cast<int32_t>(end),
                                  static_cast<int32_t>(start), QPoint{at.x, at.y}, false);
    return OpenSubWindow(&message, true);
  });
}

// A pane of the story in the view (unsplit); when there is no room, the other windows are
// closed and the opening tried again, twice at most.
QRESULT DWordView::OpenSubWindow(const DOpenSubWindowMessage* message, bool retry) {
  if (message == nullptr) return viewErrBadArgument;
  const uint32_t story = message->story();
  if (story == kStoryHeaders || story > kStoryHeaderTextBoxes) return viewErrBadArgument;
  const int32_t kind = DWindowCaption::KindOfStory(story);
  auto add = [&]() {
    return AddStoryWindow(story, message->start(), message->end(), message->position(), kind,
                          story != kStoryMain, message->lay_out());
  };
  QRESULT result = add();
  for (int attempt = 0; retry && result == viewErrNoRoomForPane && attempt < 2; ++attempt) {
    QRESULT closed = DWindowList::CloseOtherWindows();
    if (closed == viewErrNothingToClose) return viewErrNoRoomForPane;
    if (closed != kOk) return closed;
    result = add();
  }
  return result;
}

// ---- Saved view state.

QRESULT DWordView::SaveViewState(DViewPositionTable* table) {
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

bool DWordView::SavedTableFits(const DViewPositionTable& table, uint32_t windows) {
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
    QRect r{rect_.x, y, rect_.width, height};
    QPoint at{origin_.x, origin_.y + y - rect_.y};
    if (result == kOk) result = list->SetRect(&r, &at);
    if (result == kOk) result = list->RestoreViewState(&table, w, w > 0);
    if (result != kOk) return result;
    y += height;
    children_.push_back(std::move(list));
  }
  uint32_t selection = 0, active = 0;
  if (windows > 1) {
    table.GetSelectionWindow(&selection);
    table.GetActiveWindow(&active);
  }
  if (selection >= children_.size() || active >= children_.size()) return viewErrNoWindow;
  selection_ = children_[selection].get();
  active_ = children_[active].get();
  return kOk;
}

QRESULT DWordView::OpenAtSavedPosition(const QRect* rect, const DViewPositionTable* table) {
  if (context_ == nullptr || !context_->IsComplete() || rect == nullptr || table == nullptr)
    return viewErrBadArgument;
  DCanvasManager* canvases = context_->canvases;
  if (rect->width > canvases->OffscreenWidth() || rect->height > canvases->OffscreenHeight())
    return viewErrRectTooLarge;
  uint32_t windows = 0;
  if (table->GetWindowCount(&windows) != kOk) windows = 0;
  windows = std::min<uint32_t>(windows, 2);
  // A table of another document, or spoilt, is no reason to refuse the document: it opens at
  // its start.
  if (windows == 0 || !SavedTableFits(*table, windows)) return Open(rect);
  QRESULT result = RunCommand([&]() {
    DWindowRecord record{*rect, 0, kViewUnset, kViewUnset, 0};
    QRESULT r = DWindowList::SetBounds(&record, nullptr);
    if (r == kOk) r = UpdateViewSize();
    if (r == kOk) r = RestoreViews(*table, windows);
    if (r == kOk) r = DWindowList::FitToRect(rect);
    for (uint32_t i = 0; r == kOk && i < children_.size(); ++i) {
      QRect own{0, 0, 0, 0};
      children_[i]->GetRect(&own);
      r = static_cast<DWindowList*>(children_[i].get())->FitToRect(&own);
    }
    if (r == kOk) {
      uint32_t header[kViewHeaderWords] = {};
      table->GetHeader(header);
      std::memcpy(&caret_state_, header, sizeof(header));
      r = RebuildPanes();
    }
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
