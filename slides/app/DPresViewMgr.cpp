// The view manager: the current view and what the views share, the messages of the model's
// data and selection channels, and find across slides and notes.
#include "slides/app/DPresViewMgr.h"

#include <algorithm>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "slides/app/DBackgroundDrawBlockerList.h"
#include "slides/app/DCanvasManager.h"
#include "slides/app/DCursor.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/DPresNoteView.h"
#include "slides/app/DPresOutlineView.h"
#include "slides/app/DPresSlideView.h"
#include "slides/app/DRenderEngine.h"
#include "slides/app/DViewContext.h"
#include "slides/app/IModel.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/IPresEditView.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/ModelMessages.h"
#include "slides/app/PresViewMessages.h"
#include "slides/ppt/DPictureCache.h"
#include "slides/ppt/DViewPosition.h"

namespace slides {
namespace {

// As the slide argument of CreateViews this means "stay where the old view is": the slide of the
// view being replaced is used, or slide 0 when there is no view yet.
constexpr uint32_t kNoSlide = 0x7FFF7FFF;
// What GetViewMode and GetCurrentSlide return while there is no view. It differs from kNoSlide, so
// it must not be handed to CreateViews to mean the current slide.
constexpr uint32_t kNoView = 0xFFFFFFFF;

// Prompts of the resource manager's message table.
enum : uint32_t {
  // These numbers go unchanged through Prompt to ShowResourceMessage, so they have to agree with
  // the entries of that table.
  kPromptNotFound = 2,
  kPromptSlidesDone = 4,
  kPromptNotesDone = 5,
  kPromptOutlineDone = 6,
};

// Both kinds of title count alike. EnsureViewForSelection lets a selected title stay in the
// outline or the notes view, while other slide text needs the outline.
bool IsTitle(int32_t type) { return type == kTextTypeTitle || type == kTextTypeCentreTitle; }

// A slide reference released when the scope ends.
struct SlideRef {
  // Filled through its address by GetSlide and holds one reference. It must not be copied, as each
  // copy would release the same reference again.
  ISlide* slide = nullptr;
  ~SlideRef() {
    if (slide != nullptr) slide->Release();
  }
};

// A model text buffer freed when the scope ends.
struct TextRef {
  // Filled through its address by GetText or GetNotesText and owned from then on. One TextRef
  // takes one buffer: a second call into the same object would leak the first.
  char16_t* text = nullptr;
  ~TextRef() { delete[] text; }
};

// Counts the manager's entry points: messages that arrive while one runs wait in the queue.
class Depth {
 public:
  // A count and not a flag, because an entry point can be called from within another, for instance
  // by a listener of a notice. The end of the inner one must not let messages through while the
  // outer one still runs.
  explicit Depth(uint32_t* depth) : depth_(depth) { ++*depth_; }
  ~Depth() { --*depth_; }

 private:
  uint32_t* depth_;
};

// A match found: its place in the record, found and started set.
void RecordMatch(DPresFindResult* state, uint32_t mode, uint16_t slide, uint16_t block,
                 uint32_t offset, uint32_t length) {
  // The offset and length are within the block, not within the flattened text. A match in the
  // notes is recorded with block 0; ShowMatch turns that into the notes block of the selection.
  state->mode = mode;
  state->slide = slide;
  state->block = block;
  state->offset = offset;
  state->length = length;
  state->SetFound(1);
  state->SetStarted(1);
}

}  // namespace

uint32_t DPresFindResult::Release() {
  const uint32_t count = --ref_count_;
  if (count == 0) delete this;
  return count;
}

void DPresFindResult::Clear() {
  mode = slide = block = offset = length = 0;
  found_ = started_ = 0;
}

// The show mode is the only one refused. RestoreViewPosition falls back to the slide view for it,
// and the find and selection code ask here before they switch.
bool DPresViewMgr::CanShowMode(uint32_t mode) { return mode != kViewModeShow; }

uint32_t DPresViewMgr::Release() {
  uint32_t count = --ref_count_;
  if (count == 0) delete this;
  return count;
}

DPresViewMgr::~DPresViewMgr() {
  // The context is borrowed and read again here, so it and its platform must outlive the manager.
  // A manager that was never attached has no context and skips the registry.
  DListenerRegistry* registry =
      context_ != nullptr && context_->platform != nullptr ? context_->platform->GetListenerRegistry()
                                                           : nullptr;
  // The listeners are taken out first, so that no message reaches the manager or its queue while
  // their members are being released.
  if (registry != nullptr) {
    if (registered_) {
      registry->Remove(kSelectionChannel, this);
      registry->Remove(kDataChannel, this);
    }
    if (queue_registered_) registry->Remove(kViewQueueChannel, &queue_);
  }
  queue_.Clear();
  // The view goes before the caret and the engine are deleted, because it was given the context
  // through which both are reached.
  if (view_ != nullptr) view_->Release();
  view_ = nullptr;
  if (pictures_ != nullptr) pictures_->Release();
  pictures_ = nullptr;
  if (model_ != nullptr) model_->Release();
  model_ = nullptr;
  if (slide_text_ != nullptr) slide_text_->Release();
  if (notes_ != nullptr) notes_->Release();
  // The context is cleared only where it still points at this manager's own objects. If another
  // manager has put its engine or caret there, that one stays.
  if (context_ != nullptr && context_->render_engine == engine_) context_->render_engine = nullptr;
  if (context_ != nullptr && context_->caret == caret_) context_->caret = nullptr;
  delete caret_;
  delete engine_;
  // ClearFindState does nothing while a find is marked busy, so the mark is taken off to have the
  // find record released in any case.
  find_busy_ = 0;
  ClearFindState();
}

// Can be called again for another model or context. The picture cache, engine, caret and
// flatteners are made once and kept, and the flags keep the listeners from being added twice. No
// view is made here: that is left to CreateViews, which needs the rectangles and shared objects
// stored by this method.
QRESULT DPresViewMgr::Attach(IModel* model, const QRect& view, const QRect& text,
                             DViewContext* context) {
  if (model == nullptr || context == nullptr || context->platform == nullptr) {
    return generalErrNULLPointer;
  }
  // The new reference is taken before the old one is given up, so attaching the same model again
  // cannot drop its last reference in between.
  model->AddRef();
  if (model_ != nullptr) model_->Release();
  model_ = model;
  view_rect_ = view;
  text_rect_ = text;
  context_ = context;
  context_->model = model;
  if (pictures_ == nullptr) {
    pictures_ = new (std::nothrow) DPictureCache();
    if (pictures_ == nullptr) return generalErrMemoryError;
  }
  if (engine_ == nullptr) {
    engine_ = new (std::nothrow) DRenderEngine();
    if (engine_ == nullptr || engine_->Attach(model, context_->platform) != kOk) {
      return generalErrMemoryError;
    }
  }
  if (caret_ == nullptr) {
    caret_ = new (std::nothrow) DCursor();
    if (caret_ == nullptr) return lnViewErrMemoryError;
    // A binding without a canvas manager (no text views) leaves the caret idle.
    DCanvasManager* canvases = context_->platform->GetCanvasManager();
    ITimerManager* timers = context_->platform->GetTimerManager();
    DBackgroundDrawBlockerList* blockers = context_->platform->GetDrawBlockerList();
    // The caret is initialised only when all three services are there. Otherwise it still exists,
    // so that the context has a caret to point at.
    if (canvases != nullptr && timers != nullptr && blockers != nullptr) {
      QRESULT init = caret_->Init(timers, canvases, blockers);
      if (init != kOk) return init;
    }
  }
  context_->render_engine = engine_;
  context_->caret = caret_;
  if (slide_text_ == nullptr) slide_text_ = new (std::nothrow) DOutlineViewFlattener();
  if (notes_ == nullptr) notes_ = new (std::nothrow) DNotesViewFlattener();
  if (slide_text_ == nullptr || notes_ == nullptr) return generalErrMemoryError;
  // Both flatteners are attached to the model on every call, also when they exist already, since
  // the model may be a different one.
  QRESULT rc = slide_text_->Attach(model);
  if (rc == kOk) rc = notes_->Attach(model);
  if (rc != kOk) return rc;
  DListenerRegistry* registry = context_->platform->GetListenerRegistry();
  if (registry == nullptr) return generalErrNULLPointer;
  // The queue listens on a channel of its own and has its own flag. If adding the manager fails
  // below, the queue stays registered and a later Attach does not add it again.
  if (!queue_registered_) {
    rc = registry->Add(kViewQueueChannel, &queue_);
    if (rc != kOk) return rc;
    queue_registered_ = true;
  }
  if (!registered_) {
    rc = registry->Add(kSelectionChannel, this);
    if (rc == kOk) rc = registry->Add(kDataChannel, this);
    if (rc != kOk) {
      // Undoes the first Add when the second failed. So registered_ being false means that the
      // manager is on neither channel, and the next Attach can start over.
      registry->Remove(kSelectionChannel, this);
      return rc;
    }
    registered_ = true;
  }
  return kOk;
}

// Tells the listeners of the notice channel about a step of the manager. Their error comes back to
// the caller, which can give up the step; without a registry the notice counts as delivered.
QRESULT DPresViewMgr::BroadcastNotice(uint32_t kind) {
  DMessage* message = new (std::nothrow) DMessage(kind);
  if (message == nullptr) return lnViewErrMemoryError;
  DListenerRegistry* registry = context_->platform->GetListenerRegistry();
  QRESULT rc = registry != nullptr ? registry->Broadcast(kViewNoticeChannel, message) : kOk;
  message->Release();
  return rc;
}

// Replaces the current view by a new one of the given mode. The steps are: announce the switch,
// release the old view, attach the new one, show the slide if asked, announce the end. It does not
// look whether the mode is already shown; SetViewMode does that. With show 0 the caller has to
// show the slide itself, as RestoreViewPosition does for the slide view.
QRESULT DPresViewMgr::CreateViews(uint32_t mode, uint8_t show, uint32_t slide) {
  if (model_ == nullptr || context_ == nullptr) return generalErrNULLPointer;
  auto* switching = new (std::nothrow) DSwitchViewMessage(kMsgViewSwitching, mode, 100);
  if (switching == nullptr) return lnViewErrMemoryError;
  DListenerRegistry* registry = context_->platform->GetListenerRegistry();
  QRESULT rc = registry != nullptr ? registry->Broadcast(kViewNoticeChannel, switching) : kOk;
  switching->Release();
  // Nothing has changed yet at this point, so a listener that returns an error keeps the old view
  // in place.
  if (rc != kOk) return rc;
  if (view_ != nullptr) {
    // The slide has to be read before the old view is released. Once that view is gone, kNoSlide
    // can only mean slide 0.
    if (slide == kNoSlide) slide = view_->GetCurrentSlide();
    view_->Release();
    view_ = nullptr;
  }
  if (mode == kViewModeShow) return generalErrNotImplemented;
  if (slide == kNoSlide) slide = 0;
  IPresEditView* view = nullptr;
  if (mode == kViewModeNotes) {
    view = new (std::nothrow) DPresNoteView();
  } else if (mode == kViewModeOutline) {
    view = new (std::nothrow) DPresOutlineView();
  } else {
    view = new (std::nothrow) DPresSlideView();
  }
  if (view == nullptr) return generalErrMemoryError;
  // The new view stays in a local variable until it is attached and, if asked, shown. On an error
  // it is released and view_ remains null, which is why the callers test view_ again afterwards.
  rc = view->Attach(model_, view_rect_, text_rect_, context_, slide_text_, notes_, pictures_,
                    slide);
  if (rc == kOk && show) rc = view->ShowSlide(slide);
  if (rc != kOk) {
    view->Release();
    return rc;
  }
  view_ = view;
  rc = BroadcastNotice(kMsgViewSwitched);
  // A search belongs to the view it was started in, so a switch ends it. During Find the call has
  // no effect, and ShowMatch can switch views without losing its match.
  ClearFindState();
  return rc;
}

QRESULT DPresViewMgr::SetViewMode(uint32_t mode, uint8_t show, uint32_t slide) {
  // Messages left over from before are handled first, so the mode is compared with the view they
  // lead to. Their result is not passed on.
  if (!queue_.IsEmpty()) ProcessQueue();
  Depth depth(&depth_);
  // When the mode is already shown the slide argument is ignored; GoToSlide is the way to another
  // slide in the same view.
  if (view_ != nullptr && view_->GetViewMode() == mode) return kOk;
  QRESULT rc = CreateViews(mode, show, slide);
  if (rc == kOk) rc = ProcessQueue();
  return rc;
}

QRESULT DPresViewMgr::RestoreViewPosition(DViewPosition* position) {
  if (position == nullptr || model_ == nullptr) return generalErrNULLPointer;
  if (!queue_.IsEmpty()) ProcessQueue();
  Depth depth(&depth_);
  // No position was kept (a session recovered after a crash): the slide view shows the slide of
  // the selection the replayed steps left, where the caret was.
  const bool kept = position->GetMode() != kViewUnset;
  // Validation runs against the model before the mode and slide are read from the position, while
  // the test for a kept position was made on it as it was handed in.
  QRESULT rc = position->Validate(model_);
  if (rc != kOk) return rc;
  uint32_t mode = position->GetMode();
  uint32_t slide = position->GetSlide();
  // An unset slide becomes slide 0. Without a kept position the selection may still override this
  // below, if its anchor lies within the slide count.
  if (slide == kViewUnset) slide = 0;
  if (!kept) {
    DPresSelection selection;
    int16_t count = 0;
    if (model_->GetSelection(&selection) == kOk && selection.IsSet() && model_->GetSlideCount(&count) == kOk &&
        selection.anchor_slide >= 0 && selection.anchor_slide < count)
      slide = uint32_t(selection.anchor_slide);
  }
  // A position without a view mode shows its slide in the slide view.
  if (!CanShowMode(mode) || mode == kViewUnset) mode = kViewModeSlide;
  // The text views restore into panes already shown at the slide; the slide view shows the slide
  // at the scroll it restored.
  const bool text_view = mode == kViewModeOutline || mode == kViewModeNotes;
  rc = CreateViews(mode, text_view ? 1 : 0, slide);
  // For the slide view this must come before ShowSlide, which draws at the scroll restored here.
  // The text views were already shown by CreateViews.
  if (rc == kOk && view_ != nullptr) rc = view_->RestoreViewPosition(position);
  if (rc == kOk && view_ != nullptr && !text_view) rc = view_->ShowSlide(slide);
  if (rc == kOk) rc = ProcessQueue();
  if (rc == kOk && view_ == nullptr) rc = generalErrNULLPointer;
  return rc;
}

QRESULT DPresViewMgr::SaveViewPosition(DViewPosition* position) {
  if (view_ == nullptr || position == nullptr) return generalErrNULLPointer;
  view_->SaveViewPosition(position);
  return kOk;
}

QRESULT DPresViewMgr::SetBounds(const QRect& rect) {
  // Checked before anything is stored, so an empty rectangle leaves the old bounds in force.
  if (rect.width < 1 || rect.height < 1) return lnViewErrInvalidParam;
  if (!queue_.IsEmpty()) ProcessQueue();
  Depth depth(&depth_);
  view_rect_ = rect;
  // Without a view the rectangle is only kept; CreateViews hands it to the next view.
  if (view_ == nullptr) return kOk;
  QRESULT rc = view_->SetBounds(rect);
  if (rc == kOk) rc = ShowCurrentSlide();
  if (rc == kOk) rc = ProcessQueue();
  return rc;
}

// A new size or zoom shows the slide again; the slide view keeps the selection (a typing
// caret stays where it is when the window changes).
QRESULT DPresViewMgr::ShowCurrentSlide() {
  // Needs a view: SetBounds and Refresh test for one before they call this.
  const uint32_t slide = view_->GetCurrentSlide();
  if (view_->GetViewMode() == kViewModeSlide) {
    // The cast relies on CreateViews making a DPresSlideView for this mode. The 0 asks for a new
    // rendering only if the size changed, unlike the 1 that OnDataMessage passes after an edit.
    return static_cast<DPresSlideView*>(view_)->Redraw(slide, 0);
  }
  return view_->ShowSlide(slide);
}

QRESULT DPresViewMgr::Refresh() {
  if (view_ == nullptr) return generalErrInvalidParameter;
  if (!queue_.IsEmpty()) ProcessQueue();
  Depth depth(&depth_);
  QRESULT rc = ShowCurrentSlide();
  if (rc == kOk) rc = ProcessQueue();
  return rc;
}

// The slide change is framed by two notices, and an error from the first one keeps the view on its
// slide. ShowMatch calls the view's own GoToSlide instead, so moving to a match sends neither
// notice.
QRESULT DPresViewMgr::GoToSlide(uint32_t slide) {
  if (view_ == nullptr) return generalErrNULLPointer;
  if (!queue_.IsEmpty()) ProcessQueue();
  Depth depth(&depth_);
  QRESULT rc = BroadcastNotice(kMsgSlideLeaving);
  if (rc == kOk) rc = view_->GoToSlide(slide);
  if (rc == kOk) rc = BroadcastNotice(kMsgSlideEntered);
  if (rc == kOk) rc = ProcessQueue();
  // The next Find then starts from the slide gone to and not after the last match. This happens
  // even when the move failed.
  ClearFindState();
  return rc;
}

// The common body of the entry points that only pass a call to the view. Waiting messages are
// handled first, so the view is up to date; messages raised by the call itself are queued by Depth
// and handled before the return. It declares variables and returns, so it has to be the whole body
// of a method.
#define QRN_FORWARD(call)                        \
  if (view_ == nullptr) return generalErrNULLPointer; \
  if (!queue_.IsEmpty()) ProcessQueue();          \
  Depth depth(&depth_);                           \
  QRESULT rc = view_->call;                       \
  if (rc == kOk) rc = ProcessQueue();             \
  return rc

QRESULT DPresViewMgr::ScrollStep(uint32_t kind, int32_t amount) { QRN_FORWARD(ScrollStep(kind, amount)); }
QRESULT DPresViewMgr::Scroll(uint32_t kind, int32_t amount) { QRN_FORWARD(Scroll(kind, amount)); }
QRESULT DPresViewMgr::ScrollToFraction(uint32_t thousandths, uint32_t scrollbar) {
  QRN_FORWARD(ScrollToFraction(thousandths, scrollbar));
}
QRESULT DPresViewMgr::PointerDown(DCanvasPoint point, uint8_t* inside) {
  QRN_FORWARD(PointerDown(point, inside));
}
QRESULT DPresViewMgr::PointerUp(DCanvasPoint point, uint8_t* inside) {
  QRN_FORWARD(PointerUp(point, inside));
}
QRESULT DPresViewMgr::PointerMove(DCanvasPoint point, uint8_t* inside) {
  QRN_FORWARD(PointerMove(point, inside));
}
QRESULT DPresViewMgr::MoveByKey(uint32_t kind, int32_t value) { QRN_FORWARD(MoveByKey(kind, value)); }

#undef QRN_FORWARD

// Painting neither handles the queue nor raises the depth: it draws the view as it stands and
// cannot set off a view switch from a waiting message.
QRESULT DPresViewMgr::Paint(const QRect& rect) {
  if (view_ == nullptr) return generalErrNULLPointer;
  return view_->Paint(rect);
}

uint32_t DPresViewMgr::GetViewMode() { return view_ != nullptr ? view_->GetViewMode() : kNoView; }
uint32_t DPresViewMgr::GetCurrentSlide() {
  return view_ != nullptr ? view_->GetCurrentSlide() : kNoView;
}

void DPresViewMgr::ClearFindState() {
  // Selection changes, view switches and edits all end a search through this method. While Find
  // runs it causes such messages itself, and this test keeps the record it is working on.
  if (find_busy_) return;
  if (find_result_ != nullptr) find_result_->Release();
  find_result_ = nullptr;
  find_text_.Clear();
}

// Puts the request straight into the manager's own queue, past the registry. It takes effect at
// the next ProcessQueue, behind the messages already waiting. The reference made here is given up
// once the queue has the message.
QRESULT DPresViewMgr::QueueShowSelection(uint32_t value) {
  auto* message = new (std::nothrow) DShowSelectionMessage(value);
  if (message == nullptr) return lnViewErrMemoryError;
  QRESULT rc = queue_.Receive(kViewQueueChannel, message);
  message->Release();
  return rc;
}

// Handles the waiting messages in order, including those that the handlers add meanwhile. The
// first error ends the loop and leaves the rest queued for the next entry point.
QRESULT DPresViewMgr::ProcessQueue() {
  QRESULT rc = kOk;
  while (rc == kOk && !queue_.IsEmpty()) {
    uint32_t channel = 0;
    IMessage* message = nullptr;
    if (queue_.Pop(&channel, &message) != kOk || message == nullptr) break;
    switch (message->GetType()) {
      case kMsgSwitchViewRequest: {
        auto* request = static_cast<DSwitchViewMessage*>(message);
        // Unlike SetViewMode this builds the view anew even if the mode is the same. A value of
        // kNoSlide keeps the current slide.
        rc = CreateViews(request->mode, 1, request->value);
        break;
      }
      case kMsgScrollRequest: {
        auto* scroll = static_cast<DScrollMessage*>(message);
        if (view_ != nullptr) rc = view_->ScrollBy(scroll->kind, scroll->amount);
        break;
      }
      case kMsgSelectionChange:
      case kMsgCursorChange:
      case kMsgShowSelection:
        rc = OnSelectionMessage(message);
        break;
      // Edits that arrived while an entry point ran: the flatteners and the view follow them
      // as when they arrive at once.
      case kMsgDataChange:
      case kMsgDataRedraw:
        rc = OnDataMessage(message);
        break;
      default:
        break;
    }
    // The reference that came with Pop is given up here, also when the handler failed, so the
    // cases must leave the switch with break and not return.
    message->Release();
  }
  return rc;
}

// Switches to a view in which the selection can be seen. Notes need the notes view, body text the
// outline; a title only has to leave the slide view. For example, a selection in body text while
// the notes are shown leads to the outline, but a title there changes nothing. A selection that is
// not set gives lnViewErrInvalidParam, which OnDataMessage accepts for a redraw.
QRESULT DPresViewMgr::EnsureViewForSelection(uint8_t* switched, uint8_t flag) {
  if (switched != nullptr) *switched = 0;
  DPresSelection selection;
  QRESULT rc = model_->GetSelection(&selection);
  if (rc != kOk) return rc;
  if (!selection.IsSet()) return lnViewErrInvalidParam;
  const uint32_t current = GetViewMode();
  uint32_t wanted = current;
  if (selection.anchor_block == kNotesTextBlock) {
    wanted = kViewModeNotes;
  } else if (selection.anchor_block == kWholeSlideBlock) {
    // With a whole slide selected the slide view is left only if the flag is set. Data messages
    // set it; a request to show the selection does not.
    if (current == kViewModeSlide && flag) wanted = kViewModeOutline;
  } else {
    int32_t id = 0;
    SlideRef ref;
    int32_t type = 0;
    rc = model_->GetSlideIdAt(uint32_t(selection.anchor_slide), &id);
    if (rc == kOk) rc = model_->GetSlide(id, &ref.slide);
    // The slide is asked for the type of the block because the selection holds only its number,
    // which does not tell a title from body text.
    if (rc == kOk) rc = ref.slide->GetTextType(uint32_t(uint16_t(selection.anchor_block)), &type);
    if (rc != kOk) return rc;
    if (IsTitle(type)) {
      if (current == kViewModeSlide) wanted = kViewModeOutline;
    } else {
      wanted = kViewModeOutline;
    }
  }
  if (wanted == current || !CanShowMode(wanted)) return kOk;
  rc = CreateViews(wanted, 1, uint32_t(selection.active_slide));
  if (rc == kOk && switched != nullptr) *switched = 1;
  return rc;
}

QRESULT DPresViewMgr::ChangeRange(const DPowerPointDataChangeMessage* change, DTextChange* range) {
  *range = DTextChange{0, 0, 0, 0, 0};
  // Notes and slide text are flattened separately, so the positions in the result count within the
  // flattener chosen here.
  DPowerPointFlattener* flattener =
      change->block == kFlatNotesBlock ? static_cast<DPowerPointFlattener*>(notes_) : slide_text_;
  if (flattener == nullptr) return kOk;
  uint32_t start = 0;
  uint32_t old_end = 0;
  const uint16_t slide = uint16_t(change->slide);
  const uint16_t block = uint16_t(change->block);
  // A block the flattener does not show (a free shape's text) changes nothing there.
  if (flattener->GetBlockRange(slide, block, &start, &old_end) != kOk) return kOk;
  int32_t delta = 0;
  // The old end was read above, before this call takes over the new length. In the other order the
  // replaced stretch could no longer be told.
  QRESULT rc = flattener->UpdateEntryLength(model_, slide, block, &delta);
  if (rc != kOk) return rc;
  const bool narrowed = change->start != kUnsetMessageWord && change->end != kUnsetMessageWord &&
                        change->caret != kUnsetMessageWord &&
                        change->redraw_end != kUnsetMessageWord &&
                        uint32_t(change->length_change) != kUnsetMessageWord;
  // With all five values set, the change gives positions within the block and the block's start is
  // added: a change at 5 in a block starting at 120 is at 125. Otherwise the whole block counts as
  // changed: if it ran from 120 to 150 and grew by 4, the range is 120, 150, 120, 154, 4.
  if (narrowed) {
    *range = DTextChange{start + change->start, start + change->end, start + change->caret,
                         start + change->redraw_end, change->length_change};
  } else {
    *range = DTextChange{start, old_end, start, uint32_t(int64_t{old_end} + delta), delta};
  }
  return kOk;
}

// Brings the engine, the find record, the flatteners and the view in line with an edit or a
// redraw, in that order. Called at once from Receive, or from ProcessQueue for messages that had
// to wait.
QRESULT DPresViewMgr::OnDataMessage(IMessage* message) {
  QRESULT rc = kOk;
  // The engine's cached line may show the text as it was.
  if (engine_ != nullptr) engine_->Reset();
  uint8_t switched = 0;
  if (message->GetType() == kMsgDataChange) {
    auto* change = static_cast<DPowerPointDataChangeMessage*>(message);
    if (change->whole_replacement && find_result_ != nullptr) {
      // A replacement of the match: the search goes on after the replacing text. A search of
      // the notes keeps block 0, their changes name the notes block.
      const bool notes = find_result_->mode == kViewModeNotes;
      auto searched = [&](uint16_t block) {
        return notes ? uint16_t(change->block) == kFlatNotesBlock : change->block == block;
      };
      // The place where the search began moves with the text before it. If it was 40 and a
      // replacement at 10 made the text 2 longer, it becomes 42, so the last stretch after
      // wrapping still ends at the same text.
      if (change->slide == start_slide_ && searched(start_block_) && change->start < start_offset_) {
        start_offset_ = uint32_t(int64_t{start_offset_} + change->length_change);
      }
      // Only a change that begins exactly at the match counts as its replacement. If 3 characters
      // at 10 are replaced by 5, the length becomes 5 and the next search goes on at 15. Found is
      // set to 2, which Find copies to resume_after_.
      if (change->slide == find_result_->slide && searched(find_result_->block) &&
          change->start == find_result_->offset) {
        find_result_->length = uint32_t(int64_t{find_result_->length} + change->length_change);
        find_result_->SetFound(2);
      }
    } else {
      ClearFindState();
    }
    DTextChange range{};
    // The flattener must know the new length before EnsureViewForSelection, because a view made
    // there is given that flattener.
    rc = ChangeRange(change, &range);
    // Only a change whose constant is 0 may switch the view.
    if (rc == kOk && change->constant == 0) rc = EnsureViewForSelection(&switched, 1);
    if (rc != kOk) return rc;
    // A view just made was attached after the edit, so it is not told of the change; it only has
    // to bring the selection into sight.
    if (switched) return QueueShowSelection(1);
    if (view_ == nullptr) return kOk;
    rc = view_->OnDataChange(change, &range);
  } else {
    ClearFindState();
    // A redraw does not say what changed, so both flatteners are built again from the model before
    // any view uses them.
    if (slide_text_ != nullptr) rc = slide_text_->Attach(model_);
    if (rc == kOk && notes_ != nullptr) rc = notes_->Attach(model_);
    if (rc == kOk) rc = EnsureViewForSelection(&switched, 1);
    if (rc == lnViewErrInvalidParam) rc = kOk;  // no selection: the view stays where it is
    if (rc != kOk) return rc;
    if (switched) return QueueShowSelection(1);
    if (view_ == nullptr) return kOk;
    rc = view_->OnDataRedraw();
  }
  // From here on view_ is not null, as both branches have returned otherwise.
  if (rc != generalErrNotImplemented) return rc;
  // A view that does not follow edits piece by piece (the slide view) is drawn afresh at the
  // selection's slide: an edit there, a slide inserted, deleted or moved, an undo or redo.
  DPresSelection selection;
  uint32_t slide = view_->GetCurrentSlide();
  int16_t count = 0;
  rc = model_->GetSlideCount(&count);
  if (rc != kOk) return rc;
  if (model_->GetSelection(&selection) == kOk && selection.IsSet() &&
      selection.active_slide < count) {
    slide = uint32_t(selection.active_slide);
  }
  // Slides may have been deleted: with 3 slides left, slide 5 becomes slide 2. When none are left,
  // nothing is drawn.
  if (count > 0 && slide >= uint32_t(count)) slide = uint32_t(count - 1);
  if (count <= 0 || view_->GetViewMode() != kViewModeSlide) return kOk;
  return static_cast<DPresSlideView*>(view_)->Redraw(slide, 1);
}

QRESULT DPresViewMgr::OnSelectionMessage(IMessage* message) {
  QRESULT rc = kOk;
  switch (message->GetType()) {
    case kMsgSelectionChange: {
      auto* change = static_cast<DSelectionChangeMessage*>(message);
      // Only a selection within one block, with its start not after its end, is accepted. A
      // refused message returns before the view or the search is touched.
      if (change->start_slide != change->end_slide || change->start_block != change->end_block ||
          change->start_offset > change->end_offset) {
        return lnViewErrInvalidParam;
      }
      if (view_ != nullptr) rc = view_->OnSelectionChange(change, change->start_offset);
      // The user's place has moved, so the next Find starts at the new selection. The selection
      // that Find itself sets does not count, since the record is then marked busy.
      ClearFindState();
      return rc;
    }
    case kMsgCursorChange: {
      auto* change = static_cast<DCursorChangeMessage*>(message);
      // The caret of the text views is switched off with state 0; the slide view has none.
      if (change->state == 1 && view_ != nullptr) {
        rc = view_->OnCursorChange(change->slide, change->block, change->offset);
      } else if (change->state == 0 && caret_ != nullptr) {
        rc = caret_->Stop();
      }
      ClearFindState();
      return rc;
    }
    case kMsgShowSelection: {
      auto* show = static_cast<DShowSelectionMessage*>(message);
      uint8_t switched = 0;
      // The view may be replaced here, so the alignment below goes to whichever view is current
      // afterwards.
      rc = EnsureViewForSelection(&switched, 0);
      if (rc != kOk) return rc;
      uint8_t horizontal = 0;
      uint8_t vertical = 0;
      // Values 1 and 3 set only the vertical alignment to 2, 4 and 5 set both. Others, such as the
      // 2 sent by ShowMatch, pass 0 for both. The slide view ignores the call.
      switch (show->value) {
        case 1:
        case 3: vertical = 2; break;
        case 4:
        case 5: horizontal = 2; vertical = 2; break;
        default: break;
      }
      return view_ != nullptr ? view_->SetAlignment(horizontal, vertical) : kOk;
    }
    default:
      return kOk;
  }
}

// The listener for the data and selection channels. While an entry point runs the message is only
// queued, so that the view is not replaced in the middle of a call on it. Otherwise older messages
// go first, then this one, then those it caused. Its own error takes precedence over one from the
// queue.
QRESULT DPresViewMgr::Receive(uint32_t channel, IMessage* message) {
  if (message == nullptr) return generalErrNULLPointer;
  if (depth_ > 0) return queue_.Receive(channel, message);
  if (!queue_.IsEmpty()) ProcessQueue();
  Depth depth(&depth_);
  QRESULT rc = kOk;
  if (channel == kDataChannel) {
    const uint32_t type = message->GetType();
    if (type == kMsgDataChange || type == kMsgDataRedraw) rc = OnDataMessage(message);
  } else if (channel == kSelectionChannel) {
    rc = OnSelectionMessage(message);
  }
  QRESULT processed = ProcessQueue();
  return rc != kOk ? rc : processed;
}

// Find.

QRESULT DPresViewMgr::Prompt(uint32_t kind, uint32_t* answer) {
  *answer = 2;
  IResourceManager* resources = context_->platform->GetResourceManager();
  // Without a resource manager the answer stays 2. Find goes on to the next scope only on 1, so it
  // then stops after the first scope.
  if (resources == nullptr) return kOk;
  return resources->ShowResourceMessage(kind, answer);
}

// Looks for the search text between from and limit and gives its place counted from the start of
// the text, or kVStringNotSet. A match has to end by the limit. With from 4 and limit 10 a stretch
// of 6 is searched, and a hit at 2 in it is reported as 6.
QRESULT DPresViewMgr::SearchText(const char16_t* text, uint32_t count, uint32_t from,
                                 uint32_t limit, uint32_t* at) {
  *at = kVStringNotSet;
  limit = std::min(limit, count);
  const uint32_t length = find_text_.GetLength();
  // Tested in this order because limit - from is unsigned and would wrap round if from lay beyond
  // the limit.
  if (text == nullptr || from >= limit || limit - from < length) return kOk;
  VString haystack;
  QRESULT rc = haystack.SetWide(text + from, limit - from, kVStringUtf16LE);
  uint32_t index = kVStringNotSet;
  if (rc == kOk) rc = haystack.Find(find_text_, 0, &index);
  if (rc == kOk && index != kVStringNotSet) *at = from + index;
  return rc;
}

// One pass over the scope from the current position round to where the search began: the
// slides from the current one on, wrapping from the last to the first, and in the slide where
// the search began only the text before its start.
QRESULT DPresViewMgr::FindInScope(uint8_t* stop) {
  DPresFindResult* state = find_result_;
  int16_t count = 0;
  QRESULT rc = model_->GetSlideCount(&count);
  if (rc != kOk) return rc;
  if (count <= 0) {
    *stop = 1;
    return kOk;
  }
  bool continued = false;
  // The start of a scope. Its position is kept as the place where the round must end, and stays
  // fixed over the following calls while the position in the record moves on.
  if (!state->IsStarted()) {
    start_slide_ = uint16_t(state->slide);
    start_block_ = uint16_t(state->block);
    start_offset_ = state->offset;
    if (state->mode != kViewModeSlide) {
      uint32_t word_start = 0;
      uint32_t word_end = 0;
      const uint16_t block =
          state->mode == kViewModeNotes ? kFlatNotesBlock : uint16_t(state->block);
      // A start inside a word is moved to the word's end: with a word from 10 to 16 and the caret
      // at 12, both start and position become 16. The word itself is then searched last, after
      // wrapping. A caret at either edge of the word stays.
      if (model_->GetWordRange(uint16_t(state->slide), block, state->offset, 0, &word_start,
                               &word_end) == kOk &&
          word_start < state->offset && state->offset < word_end) {
        start_offset_ = state->offset = word_end;
      }
    }
    state->length = 0;
    state->SetStarted(1);
  } else if (resume_after_ != 0) {
    continued = true;
    // A continued search: after the previous match (in the slide view at the next slide,
    // unless the match was replaced, whose slide may hold further matches).
    if (state->mode == kViewModeSlide && resume_after_ != 2) {
      state->slide = uint16_t((state->slide + 1) % count);
      state->block = 0;
      state->offset = 0;
    } else {
      state->offset += state->length;
    }
    resume_after_ = 0;
  }
  state->SetFound(0);
  // The number of slides may have changed since the start was kept, so both places are brought
  // back into range before they are used in the distance.
  if (start_slide_ >= count) start_slide_ = 0;
  if (state->slide >= uint32_t(count)) state->slide = 0;
  const uint32_t n = uint32_t(count);
  // Distance of the current slide from the start slide, in slides; the start slide counts as
  // n when the position lies before the start in it (reached again after wrapping).
  uint32_t distance = (state->slide + n - start_slide_) % n;
  // Back at the start after a match: what lies after the start was searched first.
  if (distance == 0 && (state->block < start_block_ ||
                        (state->block == start_block_ && state->offset < start_offset_) ||
                        (continued && state->block == start_block_ &&
                         state->offset == start_offset_))) {
    distance = n;
  }
  // With 5 slides, a start at slide 3 and the position on slide 1, the distance is (1 + 5 - 3) % 5
  // = 3, and slides 1, 2 and 3 are searched. A fresh search begins at distance 0 and visits slide
  // 3 twice: from the start onwards, and at distance 5 up to it. With a single slide in the slide
  // view a continued search begins at distance 1 with a limit of 0, and so finds nothing more.
  for (const uint32_t begin = distance; distance <= n; ++distance) {
    const uint16_t slide = uint16_t((start_slide_ + distance) % n);
    const bool first = distance == begin;
    const bool last = distance == n;
    int32_t id = 0;
    SlideRef ref;
    rc = model_->GetSlideIdAt(slide, &id);
    if (rc == kOk) rc = model_->GetSlide(id, &ref.slide);
    if (rc == kOk) rc = ref.slide->PrepareShapes();
    if (rc != kOk) return rc;
    // The notes are one text per slide. A slide without notes leaves the buffer null and the
    // length 0, which SearchText takes as no match.
    if (state->mode == kViewModeNotes) {
      TextRef text;
      uint32_t length = 0;
      uint8_t has = 0;
      rc = ref.slide->HasNotesText(&has);
      if (rc == kOk && has) rc = ref.slide->GetNotesText(&text.text, &length);
      if (rc != kOk) return rc;
      const uint32_t from = first ? state->offset : 0;
      const uint32_t limit = last ? start_offset_ : length;
      uint32_t at = kVStringNotSet;
      rc = SearchText(text.text, length, from, limit, &at);
      if (rc != kOk) return rc;
      if (at != kVStringNotSet) {
        RecordMatch(state, kViewModeNotes, slide, 0, at, find_text_.GetLength());
        return kOk;
      }
      continue;
    }
    int32_t blocks = 0;
    rc = ref.slide->GetTextBlockCount(&blocks);
    if (rc != kOk) return rc;
    for (int32_t m = first ? int32_t(state->block) : 0; m < blocks; ++m) {
      // Back on the start slide, the blocks after the start block were searched at the beginning
      // of the round.
      if (last && m > start_block_) break;
      int32_t type = 0;
      rc = ref.slide->GetTextType(uint32_t(m), &type);
      if (rc != kOk) return rc;
      // The first such block ends the slide, and the blocks behind it are not looked at. Text of
      // type kTextTypeOther is searched only in the slide view's scope.
      if (type == kTextTypeNotes || type == 3 ||
          (type == kTextTypeOther && state->mode != kViewModeSlide)) {
        break;
      }
      TextRef text;
      uint32_t length = 0;
      rc = ref.slide->GetText(uint32_t(m), &text.text, &length);
      if (rc != kOk) return rc;
      // The offset applies only to the block where the search resumes; later blocks and slides are
      // searched from 0.
      const uint32_t from = first && uint32_t(m) == state->block ? state->offset : 0;
      const uint32_t limit = last && m == start_block_ ? start_offset_ : length;
      uint32_t at = kVStringNotSet;
      rc = SearchText(text.text, length, from, limit, &at);
      if (rc != kOk) return rc;
      if (at != kVStringNotSet) {
        RecordMatch(state, state->mode, slide, uint16_t(m), at, find_text_.GetLength());
        return kOk;
      }
    }
  }
  *stop = 1;
  return kOk;
}

// Brings the match into sight and selects it. Find calls this with its busy mark still set, so the
// messages caused here do not drop the record that the next Find continues from.
QRESULT DPresViewMgr::ShowMatch() {
  const DPresFindResult& match = *find_result_;
  QRESULT rc = kOk;
  if (view_ != nullptr && view_->GetViewMode() == match.mode) {
    // A view of the right mode is kept and moved only if it is on another slide.
    if (view_->GetCurrentSlide() != match.slide) rc = view_->GoToSlide(match.slide);
  } else {
    rc = CreateViews(match.mode, 1, match.slide);
  }
  if (rc != kOk) return rc;
  // The match becomes the selection in every view, so that a replacement replaces it.
  DPresSelection selection;
  selection.anchor_slide = selection.active_slide = int16_t(match.slide);
  selection.anchor_block = selection.active_block =
      match.mode == kViewModeNotes ? kNotesTextBlock : int16_t(match.block);
  // The selection runs from the start of the match to its end: offset 12 and length 5 give 12 and
  // 17.
  selection.anchor_offset = int32_t(match.offset);
  selection.active_offset = int32_t(match.offset + match.length);
  rc = model_->SetSelection(selection);
  // Not asked for in the slide view: the request goes through EnsureViewForSelection, which would
  // leave the slide view for the outline as soon as the match is in a text block.
  if (rc == kOk && match.mode != kViewModeSlide) rc = QueueShowSelection(2);
  // Find holds the depth above 0, so messages from SetSelection were queued and are followed only
  // now.
  if (rc == kOk) rc = ProcessQueue();
  return rc;
}

// Finds the next match and shows it. The same text as before goes on after the last match, another
// text starts at the current slide or selection. When a scope is exhausted the next one follows,
// with a prompt unless the search is from the notes. Stop is set when all scopes are done or the
// user declines, and the record is then dropped, so a further call starts anew.
QRESULT DPresViewMgr::Find(const DFindRequest* request, uint8_t* stop) {
  if (view_ == nullptr || model_ == nullptr) return generalErrNULLPointer;
  if (request == nullptr || request->text == nullptr || stop == nullptr) {
    return generalErrInvalidParameter;
  }
  *stop = 0;
  if (!queue_.IsEmpty()) ProcessQueue();
  Depth depth(&depth_);
  const uint8_t from_notes = request->from_notes;
  if (find_result_ != nullptr && find_text_.Equals(*request->text, 1)) {
    // The search goes on after the last match (2: a match that was replaced).
    resume_after_ = find_result_->IsFound();
    find_result_->SetFound(0);
    find_result_->SetStarted(1);
  } else {
    resume_after_ = 0;
    ClearFindState();
    find_result_ = new (std::nothrow) DPresFindResult();
    if (find_result_ == nullptr) return generalErrMemoryError;
    QRESULT rc = find_text_.Assign(*request->text);
    // SearchText hands the model's text to Find in this encoding, so the search text is brought to
    // the same one.
    if (rc == kOk) rc = find_text_.ConvertTo(kVStringUtf16LE);
    if (rc != kOk) {
      ClearFindState();
      return rc;
    }
  }
  find_busy_ = 1;
  DPresFindResult* state = find_result_;
  QRESULT rc = kOk;
  if (!state->IsStarted()) {
    uint32_t mode = view_->GetViewMode();
    // From the notes only where a notes view can show the match.
    if (from_notes && mode == kViewModeSlide && CanShowMode(kViewModeNotes)) mode = kViewModeNotes;
    find_begin_mode_ = mode;
    state->mode = mode;
    if (mode == kViewModeSlide) {
      state->slide = uint16_t(view_->GetCurrentSlide());
      state->block = 0;
      state->offset = 0;
    } else if (mode == kViewModeOutline || mode == kViewModeNotes) {
      DPresSelection selection;
      rc = model_->GetSelection(&selection);
      if (rc == kOk) {
        state->slide = uint16_t(selection.anchor_slide);
        state->block = mode == kViewModeNotes ? 0 : uint16_t(selection.anchor_block);
        // The selection may run backwards, so the smaller offset is its start.
        state->offset = uint32_t(std::min(selection.anchor_offset, selection.active_offset));
      }
    } else {
      rc = lnViewErrInvalidParam;
    }
  }
  // Each turn searches one scope. The end notice is sent even when the pass failed, so the
  // listeners of the start notice are not left waiting; the error of the pass comes first.
  while (rc == kOk && !*stop && !find_result_->IsFound()) {
    uint8_t exhausted = 0;
    rc = BroadcastNotice(kMsgFindPassStart);
    if (rc == kOk) rc = FindInScope(&exhausted);
    QRESULT ended = BroadcastNotice(kMsgFindPassEnd);
    if (rc == kOk) rc = ended;
    if (rc != kOk || state->IsFound()) break;
    // The scope is exhausted: the next scope whose view can be shown, or the end.
    const uint32_t finished = state->mode;
    uint32_t next = finished;
    do {
      next = next == kViewModeSlide ? kViewModeNotes
             : next == kViewModeOutline ? (from_notes ? kViewModeNotes : kViewModeSlide)
                                        : kViewModeOutline;
    } while (next != find_begin_mode_ && !CanShowMode(next));
    uint32_t answer = 1;
    // From the slide view the order is slides, notes, outline; coming round to the first scope
    // again means that nothing is left. From the notes the slides are passed over, and the search
    // alternates between notes and outline.
    if (next == find_begin_mode_) {
      if (!from_notes) {
        rc = BroadcastNotice(kMsgFindScopeEnd);
        if (rc == kOk) rc = Prompt(kPromptNotFound, &answer);
      }
      *stop = 1;
      break;
    }
    if (!from_notes) {
      rc = BroadcastNotice(kMsgFindScopeEnd);
      const uint32_t prompt = finished == kViewModeSlide     ? kPromptSlidesDone
                              : finished == kViewModeOutline ? kPromptOutlineDone
                                                             : kPromptNotesDone;
      if (rc == kOk) rc = Prompt(prompt, &answer);
      if (rc == kOk && answer != 1) {
        *stop = 1;
        break;
      }
      if (rc == kOk) rc = BroadcastNotice(kMsgFindScopeContinue);
    }
    state->mode = next;
    // Makes FindInScope take the beginning of the start slide as the new start, so the new scope
    // gets a full round of its own.
    state->SetStarted(0);
    state->block = 0;
    state->offset = 0;
    state->slide = start_slide_;
  }
  if (rc == kOk && !*stop && state->IsFound()) rc = ShowMatch();
  // The mark has to be taken off before the next line, where ClearFindState would otherwise keep
  // the record of a search that is over.
  find_busy_ = 0;
  if (*stop || rc != kOk) ClearFindState();
  return rc;
}

}  // namespace slides
