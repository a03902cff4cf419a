/*
 * Owns the model and the view of one document and passes commands on to them. Init binds the
 * platform first; Open or Resume then chooses a model by file kind, loads it and builds the view,
 * and Close, Suspend or Release takes both down. A text file is converted to a working copy that
 * the model edits, and saving exports it back to text. Results of most forwards pass through
 * ForwardView to HandleError, which can release the whole document, so a caller must expect view
 * and model to be gone after an error.
 */
#include "word/app/DDocumentController.h"

#include <new>
#include <vector>

#include "common/VFile.h"
#include "word/app/DPlatformExtenderWin.h"
#include "word/app/DTextImport.h"
#include "word/app/DWinCanvasManager.h"
#include "word/app/DWinMobResourceManager.h"
#include "word/app/QuillsetErrors.h"
#include "word/doc/DWordBuilder.h"
#include "word/doc/DWordModel.h"
#include "word/docx/DXmlWordModel.h"
#include "word/layout/DWindow.h"
#include "word/layout/DWordView.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DViewPositionTable.h"

namespace quillset {

namespace {

// Codes that share these upper 24 bits are the ones HandleError tries to cure with a new layout;
// 0x07370905 belongs to them, 0x07370A02 does not.
constexpr QRESULT kViewFamily = 0x07370900;

}  // namespace

DDocumentController::DDocumentController() = default;

DDocumentController::~DDocumentController() { Release(); }

// Reads 0 until Init has fetched the gate, so the state checks in InsertText and Scroll then
// refuse to act.
uint32_t DDocumentController::DocumentState() const {
  return gate_ != nullptr ? gate_->GetMode() : 0;
}

// The binding is kept and used by later opens, so it must stay alive as long as the controller
// works with it. It is already stored when a bad rectangle makes the call fail.
QRESULT DDocumentController::Init(const QRect& rect, DPlatformExtenderWin* binding) {
  if (binding == nullptr) return kControllerErrMissingArgument;
  binding_ = binding;
  gate_ = binding->GetCaretGate();
  if (gate_ == nullptr) return kControllerErrMissingArgument;
  return SetBounds(rect);
}

QRESULT DDocumentController::SetBounds(const QRect& rect) {
  // A rectangle under 1 by 1 goes to the error handler, which also releases a document that is
  // open.
  if (rect.width < 1 || rect.height < 1) return HandleError(kControllerErrMissingArgument);
  rect_ = rect;
  // Without a view the rectangle is just remembered; Open and Resume hand it to the view they
  // create.
  if (view_ == nullptr) return kOk;
  word::DWindowRecord record{rect, 0, word::kViewUnset, word::kViewUnset, 0};
  QPoint origin{0, 0};
  return ForwardView(view_->SetBounds(&record, &origin));
}

QRESULT DDocumentController::CreateModel(uint32_t kind) {
  // A model that exists is kept, whatever kind is asked for; a new kind takes effect after
  // Release.
  if (model_ != nullptr) return kOk;
  if (kind == kKindPackage) {
    model_.reset(new (std::nothrow) word::DXmlWordModel());
    return model_ == nullptr ? kControllerErrOutOfMemory : kOk;
  }
  // Text kinds share the binary model because Open and Resume give it a converted copy, not the
  // text itself.
  if (kind != kKindWord97 && !IsTextKind(kind)) return kErrNotSupported;
  model_.reset(new (std::nothrow) word::DWordModel());
  // The composition object outlives the models, so it has to be pointed at the new one.
  if (composition_ != nullptr) composition_->Init(model_.get(), this);
  return model_ == nullptr ? kControllerErrOutOfMemory : kOk;
}

// An imported text document answers kKindWord97 too, and so does a controller without a model,
// since the cast of a null pointer gives null.
uint32_t DDocumentController::ModelKind() const {
  return dynamic_cast<word::DXmlWordModel*>(model_.get()) != nullptr ? kKindPackage : kKindWord97;
}

// Needs the binding and a model in place. The context is filled again on each call, because it may
// still hold the pointers of an earlier model.
QRESULT DDocumentController::CreateView() {
  if (view_ == nullptr) {
    view_.reset(new (std::nothrow) word::DWordView());
    if (view_ == nullptr) return kControllerErrOutOfMemory;
  }
  if (context_ == nullptr) {
    context_.reset(new (std::nothrow) word::DViewContext());
    if (context_ == nullptr) return kControllerErrOutOfMemory;
  }
  word::DViewContext& c = *context_;
  c.listeners = binding_->GetListenerRegistry();
  c.model = model_.get();
  c.selection_changer = model_->GetSelectionChanger();
  c.render_engine = nullptr;
  c.canvases = binding_->GetCanvasManager();
  c.timers = binding_->GetTimerManager();
  c.caret = nullptr;
  c.state = gate_;
  // The view's captions and notices read the word as the view's resources.
  c.resources = static_cast<word::IViewResources*>(binding_->GetWinResourceManager());
  c.platform = binding_;
  return view_->Init(context_.get(), binding_->GetScrollbarManager());
}

// Made on first need: besides the text paths of Open and Resume, SaveAs to a text kind needs it
// for a document that never came from text.
QRESULT DDocumentController::EnsureTextImport() {
  if (text_import_ != nullptr) return kOk;
  text_import_.reset(new (std::nothrow) DTextImport(this));
  return text_import_ == nullptr ? kControllerErrOutOfMemory : kOk;
}

// Each stage runs if the ones before it gave kOk, so the first error is the one returned. The
// order matters: the kind chooses the model, the model must be loaded before the view is built on
// it, and the view opens last.
QRESULT DDocumentController::Open(VFile* file, uint32_t load_option,
                                  word::DSessionRecord* session, uint32_t flags) {
  imported_from_text_ = false;
  load_option_ = load_option;
  if (file == nullptr || binding_ == nullptr) return kControllerErrMissingArgument;
  uint32_t kind = kKindUnknown;
  VFile* converted = nullptr;
  // When this same file object was examined just before, its kind is reused instead of being
  // detected again. The pointer is cleared at once, so the remembered kind serves a single open.
  const bool detected = file == detected_file_;
  detected_file_ = nullptr;
  QRESULT result = kOk;
  if (detected) {
    kind = detected_kind_;
  } else {
    result = DetectFileType(file, &kind);
  }
  if (result == kOk) result = CreateModel(kind);
  VFile* to_open = file;
  if (result == kOk && IsTextKind(kind)) {
    result = EnsureTextImport();
    if (result == kOk) result = text_import_->ImportText(file, &converted);
    if (result == kOk) {
      imported_from_text_ = true;
      to_open = converted;
    }
  }
  // Load takes the flags by address, so it gets a copy and the caller's value stays as passed.
  uint32_t scratch = flags;
  if (result == kOk) result = model_->Load(to_open, binding_, 0, 0, nullptr, &scratch, load_option);
  if (result == kOk && imported_from_text_) result = text_import_->BindToSession(converted);
  if (result == kOk) result = CreateView();
  if (result == kOk) result = view_->Open(&rect_);
  // The session is read even after a failure, and must be read before Close below drops the model.
  if (model_ != nullptr && session != nullptr) model_->GetSession(session);
  if (result != kOk) {
    // A converted copy that the model does not hold yet is removed here.
    if (converted != nullptr && (model_ == nullptr || model_->GetFile() != converted)) {
      converted->Delete();
    }
    Close();
  }
  delete converted;
  return result;
}

// Works in two ways. With a model already held, it checks that the caller means the same session;
// without one, it detects the kind and rebuilds the document from the session. A view is added
// afterwards if asked for and not there yet.
QRESULT DDocumentController::Resume(VFile* file, word::DSessionRecord* session, bool create_view,
                                    uint32_t choice) {
  VFile local;
  imported_from_text_ = false;
  if (file == nullptr || session == nullptr || binding_ == nullptr) {
    return kControllerErrMissingArgument;
  }
  if (positions_ == nullptr) {
    positions_.reset(new (std::nothrow) word::DViewPositionTable());
    if (positions_ == nullptr) return kControllerErrOutOfMemory;
  }
  QRESULT result = kOk;
  bool opened = false;
  if (model_ != nullptr) {
    word::DSessionRecord held{};
    model_->GetSession(&held);
    // A different number makes the call fail, and the end of the method then releases the held
    // model as well.
    if (held.number != session->number) result = kControllerErrOtherSession;
    opened = true;
  } else {
    uint32_t kind = kKindUnknown;
    result = DetectFileType(file, &kind);
    if (result == kOk) result = CreateModel(kind);
    VFile* to_open = file;
    if (result == kOk && IsTextKind(kind)) {
      result = EnsureTextImport();
      if (result == kOk) result = text_import_->ResumeSession(file, *session, &local);
      if (result == kOk) {
        imported_from_text_ = true;
        to_open = &local;
      }
    }
    if (result == kOk) result = model_->Open(to_open, binding_, session, positions_.get(), choice);
    // The model's own code for this case is replaced by the controller's, so callers need to know
    // one set of codes.
    if (result == kModelErrNewerState) result = kControllerErrNewerState;
    if (result == kOk && imported_from_text_) result = text_import_->BindToSession(to_open);
  }
  (void)opened;
  // The position table is used up here, whether or not the view opened. With create_view false it
  // is kept, so a later call with true finds the model held and can still open the view at the
  // saved position.
  if (result == kOk && view_ == nullptr && create_view) {
    result = CreateView();
    if (result == kOk) result = view_->OpenAtSavedPosition(&rect_, positions_.get());
    positions_->Free();
    positions_.reset();
  }
  if (model_ != nullptr) model_->GetSession(session);
  // The session record is filled before this, while the model still exists. Release skips the
  // steps by which Close deletes a converted copy.
  if (result != kOk) Release();
  return result;
}

QRESULT DDocumentController::Close() {
  VFile converted;
  QRESULT first = kOk;
  // The path of the working copy is taken now, because the model that knows it is closed and
  // released before the copy can be deleted.
  if (imported_from_text_ && model_ != nullptr && model_->GetFile() != nullptr) {
    first = converted.SetPathFrom(*model_->GetFile());
  }
  QRESULT second = kOk;
  // The view closes before the model, as it reads from it. Its error does not stop the rest, and
  // it is reported just when the path and the model gave none.
  if (view_ != nullptr) second = view_->Close();
  if (first == kOk && model_ != nullptr) first = model_->Close();
  if (imported_from_text_) {
    converted.Close();
    converted.Delete();
    imported_from_text_ = false;
  }
  Release();
  return first != kOk ? first : second;
}

// Saves the state for a later Resume and then lets the document go. View positions are collected
// first, because the model writes the same table out with its recovery state. Each way out
// releases the document, including the failures.
QRESULT DDocumentController::Suspend() {
  if (positions_ == nullptr) {
    positions_.reset(new (std::nothrow) word::DViewPositionTable());
    if (positions_ == nullptr) {
      Release();
      return kControllerErrOutOfMemory;
    }
  }
  QRESULT result = kOk;
  if (view_ != nullptr) {
    result = view_->SaveViewState(positions_.get());
    if (result != kOk) {
      Release();
      return result;
    }
  }
  if (model_ != nullptr) result = model_->SaveRecoveryState(positions_.get());
  Release();
  return result;
}

// Drops the objects without closing or saving them first, so callers that need either must do it
// before. With nothing open the resets have no effect.
void DDocumentController::Release() {
  // The view goes first: its blocks and listeners read the model.
  view_.reset();
  model_.reset();
  if (positions_ != nullptr) positions_->Free();
  positions_.reset();
  // Goes after the view, which was given this object's address in its Init.
  context_.reset();
  text_import_.reset();
  // The composition object stays, without a model.
  if (composition_ != nullptr) composition_->Init(nullptr, this);
}

// The object is made once, on the first request, and remains the controller's; the caller borrows
// the pointer. A null argument still creates it.
QRESULT DDocumentController::GetImeComposition(word::DImeComposition** composition) {
  if (model_ == nullptr) return kControllerErrMissingArgument;
  if (composition_ == nullptr) {
    composition_.reset(new (std::nothrow) word::DImeComposition());
    if (composition_ == nullptr) return kControllerErrOutOfMemory;
    composition_->Init(model_.get(), this);
  }
  if (composition != nullptr) *composition = composition_.get();
  return kOk;
}

QRESULT DDocumentController::Save(word::DSessionRecord* session) {
  if (model_ == nullptr) return kControllerErrMissingArgument;
  if (context_ != nullptr) {
    // CreateView leaves render_engine null, so the check is needed even when a context exists.
    if (context_->render_engine != nullptr) context_->render_engine->Reset();
    if (context_->canvases != nullptr) context_->canvases->ClearGraphicCache();
  }
  QRESULT result = model_->Save(0, 0);
  // Read before the result is judged, since HandleError below can release the model.
  if (session != nullptr) model_->GetSession(session);
  // This code and the two after it skip HandleError, so the document stays open after the failed
  // save and the user's changes are not lost with it.
  if (result == kFileErrReadOnly) return kControllerErrReadOnly;
  if (result == 0x07370327 || result == 0x07370323) return result;
  if (result != kOk) return HandleError(result);
  // The model has saved its working copy up to here; the text file that was opened changes with
  // this export. An export error is returned as it is and leaves the document open.
  if (imported_from_text_) {
    result = EnsureTextImport();
    if (result == kOk) {
      VFile target;
      result = target.SetPathFrom(text_import_->source());
      if (result == kOk) result = text_import_->ExportText(&target);
    }
  }
  return result;
}

QRESULT DDocumentController::SaveAs(VFile* target, word::DSessionRecord* session,
                                    bool delete_previous, uint32_t target_kind) {
  if (model_ == nullptr || target == nullptr) return kControllerErrMissingArgument;
  // Leaving text for another kind makes the working copy needless, so the model is told to delete
  // its previous file. With the flag cleared, Save stops exporting text and Close stops deleting
  // the model's file, which is now the user's own.
  if (imported_from_text_ && !IsTextKind(target_kind)) {
    delete_previous = true;
    imported_from_text_ = false;
  }
  QRESULT result = kOk;
  if (IsTextKind(target_kind)) {
    // Exports first and closes after, so the content is written while the model still exists.
    // Opening the target then makes a new working copy, and later saves go to that text file.
    result = EnsureTextImport();
    if (result == kOk) result = text_import_->ExportText(target);
    if (result == kOk) result = Close();
    if (result == kOk) result = Open(target, load_option_, nullptr, 0);
  } else {
    result = model_->SaveAs(target, delete_previous ? 1 : 0);
  }
  // After a text export this is the session of the newly opened model; after a failed reopen there
  // may be none to ask.
  if (model_ != nullptr && session != nullptr) model_->GetSession(session);
  if (result == kOk || result == 0x07370327 || result == 0x07370109) return result;
  return HandleError(result);
}

// Builds the file alone: no model or view is touched, and the caller opens the result with Open.
// It works before Init too, which is why the binding is checked below.
QRESULT DDocumentController::CreateBlankDocument(VFile* file, uint32_t kind) {
  if (file == nullptr) return kControllerErrMissingArgument;
  QRESULT result = kOk;
  if (kind == kKindWord97) {
    auto* builder = new (std::nothrow) word::DWordBuilder();
    if (builder == nullptr) return kControllerErrOutOfMemory;
    result = builder->Build(file, nullptr);
    delete builder;
  } else {
    // No package writer yet: a new package is refused as its kind is on open.
    result = kErrNotSupported;
  }
  // Whatever code the builder met, a lack of storage is reported to the caller as one code.
  if (binding_ != nullptr && binding_->IsOutOfStorage(result)) result = kControllerErrNoStorage;
  return result;
}

// A model without a view, as Resume leaves it when no view is asked for, counts as no document.
void DDocumentController::HasDocument(bool* flag) const {
  if (flag != nullptr) *flag = model_ != nullptr && view_ != nullptr;
}

// A null flag is accepted here as nothing to do. Errors are returned directly instead of through
// HandleError, so asking cannot close the document.
QRESULT DDocumentController::IsModified(bool* flag) {
  if (flag == nullptr) return kOk;
  if (model_ == nullptr) return kControllerErrMissingArgument;
  uint32_t changed = 0;
  QRESULT result = model_->HasUnsavedChanges(&changed);
  *flag = changed != 0;
  return result;
}

QRESULT DDocumentController::GetCursor(word::DCursor** caret) {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  view_->GetCursor(caret);
  return kOk;
}

// Tries a repair before giving up. For 0x07370905 the low byte is masked off, the family matches,
// the queue is emptied and the layout made anew; if that gives kOk the caller sees success and the
// document stays open. Other errors, or a failed layout, close the view and release everything, so
// members must not be used after a failing call.
QRESULT DDocumentController::HandleError(QRESULT code) {
  if ((code & ~0xFFu) == kViewFamily && view_ != nullptr) {
    view_->DiscardQueuedMessages();
    code = view_->Relayout();
  }
  if (code != kOk) {
    if (view_ != nullptr) {
      view_->DiscardQueuedMessages();
      view_->Close();
    }
    Release();
  }
  return code;
}

// Callers use it as their last step, because view_ and model_ may be null once it returns an
// error.
QRESULT DDocumentController::ForwardView(QRESULT result) {
  return result == kOk ? kOk : HandleError(result);
}

QRESULT DDocumentController::InsertText(const VString* text) {
  if (model_ == nullptr) return kControllerErrMissingArgument;
  // Text for a document that is not editable is dropped and reported as kOk, so callers get no
  // sign that nothing was inserted.
  if (DocumentState() != kDocumentStateEditable || text == nullptr) return kOk;
  return ForwardView(model_->InsertText(text, 0));
}

// The pending text is not cleared here, so a second call inserts it again.
QRESULT DDocumentController::InsertPendingText() { return InsertText(&pending_text_); }

// The model inserts its text as UTF-16, so the marks are made in that form.
QRESULT DDocumentController::InsertParagraphMark() {
  VString mark;
  QRESULT result = mark.SetWideZ(u"\r", kVStringUtf16LE);
  return result != kOk ? result : InsertText(&mark);
}

QRESULT DDocumentController::InsertPageBreak() {
  VString mark;
  // The form feed character stands for a page break in the document text, as the carriage return
  // above ends a paragraph.
  QRESULT result = mark.SetWideZ(u"\f", kVStringUtf16LE);
  return result != kOk ? result : InsertText(&mark);
}

QRESULT DDocumentController::Redraw(const QRect* rect) {
  // Unlike the forwards around it, this accepts a missing view, so a paint request before a
  // document is open is no error.
  if (view_ == nullptr) return kOk;
  return ForwardView(view_->Redraw(rect));
}

// Moves the view's caret, which happens in state 2 or the editable state; in other states the call
// returns kOk and does nothing.
QRESULT DDocumentController::Scroll(int32_t direction, uint32_t mode) {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  uint32_t state = DocumentState();
  if (state != 2 && state != kDocumentStateEditable) return kOk;
  return ForwardView(view_->MoveCaret(direction, mode));
}

// Scrolls the view by one step and leaves the caret command to Scroll. The document state is not
// asked, and the second argument is ignored.
QRESULT DDocumentController::MoveCaret(int32_t direction, int32_t) {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  return ForwardView(view_->ScrollStep(direction, 0u));
}

// Makes the same call as MoveCaret: the direction value itself selects the axis, 0 and 1 being
// vertical, 2 and 3 horizontal.
QRESULT DDocumentController::MoveCaretVertical(int32_t direction, int32_t) {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  return ForwardView(view_->ScrollStep(direction, 0u));
}

// A failing question to the view reads as no caret and does not reach HandleError.
QRESULT DDocumentController::HasCaret(bool* flag, int32_t) {
  if (view_ == nullptr || flag == nullptr) return kControllerErrMissingArgument;
  // The view keeps a caret in its selection window whenever it shows a document.
  word::IParentWindow* window = nullptr;
  *flag = view_->GetSelectionWindow(&window) == kOk && window != nullptr;
  return kOk;
}

QRESULT DDocumentController::ActivateAtCaret(bool* acted) {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  bool handled = false;
  QRESULT result = view_->ActivateAtSelection(&handled);
  // Written before ForwardView, so the caller learns whether something was activated even when the
  // result is an error.
  if (acted != nullptr) *acted = handled;
  return ForwardView(result);
}

QRESULT DDocumentController::Refresh() {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  // A view-family error from this layout gets one more attempt in HandleError before the document
  // is given up.
  return ForwardView(view_->Relayout());
}

QRESULT DDocumentController::SelectAll() {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  return ForwardView(view_->SelectAll());
}

QRESULT DDocumentController::PointerDown(const QPoint& point, int32_t clicks, bool* handled) {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  QRESULT result = view_->PointerDown(0, clicks, 0, &point, handled);
  // The view's queued messages are worked off within the same call, so what the press set in
  // motion is done before the next pointer event. PointerMove and PointerUp do the same, with a
  // click count of 1.
  if (result == kOk) result = view_->ProcessMessages();
  return ForwardView(result);
}

QRESULT DDocumentController::PointerMove(const QPoint& point, bool* handled) {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  QRESULT result = view_->PointerMove(0, 1, 0, &point, handled);
  if (result == kOk) result = view_->ProcessMessages();
  return ForwardView(result);
}

QRESULT DDocumentController::PointerUp(const QPoint& point, bool* handled) {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  QRESULT result = view_->PointerUp(0, 1, 0, &point, handled);
  if (result == kOk) result = view_->ProcessMessages();
  return ForwardView(result);
}

QRESULT DDocumentController::ScrollPage(int32_t direction) {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  word::DWindowBase* child = nullptr;
  // Without a first child there is nothing to scroll, which is no error. The cast below holds as
  // long as child 0 is a DWindow.
  if (view_->GetChild(0, &child) != kOk || child == nullptr) return kOk;
  auto* pane = static_cast<word::DWindow*>(child);
  return ForwardView(view_->ScrollPage(direction, pane->vertical_scrollbar()));
}

// The codes are those of the Windows scroll messages, 0 to 5. For a horizontal bar back is 2, so
// code 3 becomes ScrollPage(3), a page to the right. Other codes, such as the end of scrolling, do
// nothing.
QRESULT DDocumentController::ScrollBar(uint32_t scrollbar, bool horizontal, int32_t code,
                                      int32_t thumb) {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  // The view's directions: up and down 0 and 1, left and right 2 and 3.
  const int32_t back = horizontal ? 2 : 0;
  QRESULT result = kOk;
  switch (code) {
    case 0: result = view_->ScrollStep(back, scrollbar); break;      // line up or left
    case 1: result = view_->ScrollStep(back + 1, scrollbar); break;  // line down or right
    case 2: result = view_->ScrollPage(back, scrollbar); break;      // page up or left
    case 3: result = view_->ScrollPage(back + 1, scrollbar); break;  // page down or right
    case 4:                                                     // thumb released
    case 5: result = view_->ScrollToThumb(scrollbar, thumb); break;  // thumb dragged
    default: break;
  }
  return ForwardView(result);
}

QRESULT DDocumentController::CloseOtherWindows() {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  QRESULT result = view_->CloseOtherWindowsCommand();
  // Having nothing to close is a normal outcome; passed to HandleError, this code would cost the
  // user the document or a needless layout.
  return result == kViewErrNothingToClose ? kOk : ForwardView(result);
}

QRESULT DDocumentController::IsSplit(bool* flag) {
  return ViewFlag(flag, [](word::DWordView* v, bool* f) { return v->IsSplit(f); });
}

QRESULT DDocumentController::IsFootnoteWindowOpen(bool* flag) {
  return ViewFlag(flag, [](word::DWordView* v, bool* f) { return v->IsFootnoteWindowOpen(f); });
}

QRESULT DDocumentController::IsEndnoteWindowOpen(bool* flag) {
  return ViewFlag(flag, [](word::DWordView* v, bool* f) { return v->IsEndnoteWindowOpen(f); });
}

QRESULT DDocumentController::IsCommentWindowOpen(bool* flag) {
  return ViewFlag(flag, [](word::DWordView* v, bool* f) { return v->IsCommentWindowOpen(f); });
}

QRESULT DDocumentController::IsTextBoxWindowOpen(bool* flag) {
  return ViewFlag(flag, [](word::DWordView* v, bool* f) { return v->IsTextBoxWindowOpen(f); });
}

QRESULT DDocumentController::OpenFootnoteWindow() {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  // The view knows these windows by story number: 1 for footnotes, 3 for comments, 4 for endnotes.
  return ForwardView(view_->OpenStoryWindow(1));
}

QRESULT DDocumentController::OpenEndnoteWindow() {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  return ForwardView(view_->OpenStoryWindow(4));
}

QRESULT DDocumentController::OpenCommentWindow() {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  return ForwardView(view_->OpenStoryWindow(3));
}

QRESULT DDocumentController::GoToBookmark(uint32_t index) {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  return ForwardView(view_->GoToBookmark(index));
}

QRESULT DDocumentController::StoryHasText(uint32_t story, bool* flag) {
  if (model_ == nullptr || flag == nullptr) return kControllerErrMissingArgument;
  uint32_t start = 0, end = 0;
  // A story whose start and end are equal is empty: 120 to 120 answers false, 120 to 121 true. A
  // failed lookup also answers false before the error is handled.
  QRESULT result = model_->GetStoryRange(story, &start, &end);
  *flag = result == kOk && start != end;
  return ForwardView(result);
}

QRESULT DDocumentController::IsActionAvailable(uint32_t kind, bool* flag) {
  if (model_ == nullptr || flag == nullptr) return kControllerErrMissingArgument;
  uint32_t available = 0;
  QRESULT result = model_->IsCommandAvailable(kind, &available);
  // A command the model cannot place at the selection (a link asked of in a comment's pane:
  // no entry or position there) is not available; the question ends nothing.
  if (result == kErrNoEntryAtSelection || result == kErrOutsideStory) {
    available = 0;
    result = kOk;
  }
  *flag = available != 0;
  return ForwardView(result);
}

QRESULT DDocumentController::GetFontCount(uint32_t* count) {
  if (model_ == nullptr || count == nullptr) return kControllerErrMissingArgument;
  return ForwardView(model_->GetFontCount(count));
}

QRESULT DDocumentController::GetBookmarkCount(uint32_t* count) {
  if (model_ == nullptr || count == nullptr) return kControllerErrMissingArgument;
  return ForwardView(model_->GetBookmarkCount(count));
}

QRESULT DDocumentController::GetWordCount(word::DDocumentStatistics* counts) {
  if (model_ == nullptr) return kControllerErrMissingArgument;
  return ForwardView(model_->GetDocumentStatistics(counts));
}

// The edits hand Editing a function to run on the model instead of calling it themselves, so the
// conditions for editing are kept in one place.
QRESULT DDocumentController::Undo() {
  return Editing([](word::IModel* m) { return m->Undo(); });
}

QRESULT DDocumentController::Redo() {
  return Editing([](word::IModel* m) { return m->Redo(); });
}

namespace {

// The exchange files as the model takes them.
std::vector<word::DClipboardFile> ClipboardFiles(const DGrowPairArray& files) {
  // Each pair carries a number in first and a VFile pointer as an integer in second. The pointers
  // are passed on without taking ownership, so the files must live until the model call is over.
  std::vector<word::DClipboardFile> out;
  for (uint32_t i = 0; i < files.Count(); ++i) {
    const DPair& pair = files.Data()[i];
    out.push_back(word::DClipboardFile{static_cast<uint32_t>(pair.first), reinterpret_cast<VFile*>(pair.second)});
  }
  return out;
}

// A copy that ran out of storage.
constexpr QRESULT kCopyErrStorageFull = 0x07370335;

}  // namespace

QRESULT DDocumentController::CopySelection(const DGrowPairArray* files) {
  if (model_ == nullptr || files == nullptr) return kControllerErrMissingArgument;
  std::vector<word::DClipboardFile> outputs = ClipboardFiles(*files);
  // This points into the vector's storage, so outputs must not grow or go away before the model
  // has finished.
  word::DCopyOutputs copy{outputs.data(), static_cast<uint32_t>(outputs.size())};
  QRESULT result = model_->CopySelection(&copy);
  // Full storage is returned without HandleError, so a copy that did not fit leaves the document
  // open. Copying makes no check of the editable state, as it changes nothing in the text.
  return result == kCopyErrStorageFull ? result : ForwardView(result);
}

QRESULT DDocumentController::CutSelection(const DGrowPairArray* files) {
  if (files == nullptr) return kControllerErrMissingArgument;
  std::vector<word::DClipboardFile> outputs = ClipboardFiles(*files);
  word::DCopyOutputs cut{outputs.data(), static_cast<uint32_t>(outputs.size())};
  return Editing([&](word::IModel* m) { return m->Cut(&cut); });
}

QRESULT DDocumentController::Paste(const DPair& file) {
  // The second value is a pointer held as an integer, so 0 is a null file and is refused before
  // the model sees it.
  if (file.second == 0) return kControllerErrMissingArgument;
  const word::DClipboardFile clipboard{static_cast<uint32_t>(file.first), reinterpret_cast<VFile*>(file.second)};
  return Editing([&](word::IModel* m) { return m->Paste(clipboard); });
}

// ---- Forwards of the list dialog (the others are in DDocumentControllerCommands.cpp): a
// missing model or a needed argument missing gives 0x7370A02, editing forwards act in the
// editable state only, and every error goes through the error handler.

QRESULT DDocumentController::CreateListManager(word::DListManagerBase** manager) {
  if (model_ == nullptr || manager == nullptr) return kControllerErrMissingArgument;
  return ForwardView(model_->CreateListManager(manager));
}

QRESULT DDocumentController::GetSelectionList(word::IListFormat** format, uint32_t* mixed, bool* flag) {
  if (model_ == nullptr || format == nullptr) return kControllerErrMissingArgument;
  uint32_t restart = 0;
  // The format slot is looked at below just after a success, as a failed call may leave it unset.
  // The flag is optional, while format is required.
  QRESULT result = model_->GetSelectionListFormat(format, mixed, &restart);
  // The paragraph continues its list unless its list entry marks a restart there (bit value 2
  // of the entry's flags, which the model reports as restart 1).
  if (flag != nullptr) *flag = result == kOk && *format != nullptr && restart == 0;
  return ForwardView(result);
}

QRESULT DDocumentController::CanContinueList(word::IListFormat* format, word::DListManagerBase* manager,
                                             bool* flag) {
  if (model_ == nullptr || format == nullptr || manager == nullptr || flag == nullptr) {
    return kControllerErrMissingArgument;
  }
  uint32_t answer = 0;
  // A failure counts as no: the flag is set from both the result and the answer before HandleError
  // can release the model.
  const QRESULT result = model_->CanContinueList(format, manager, &answer);
  *flag = result == kOk && answer != 0;
  return ForwardView(result);
}

QRESULT DDocumentController::ApplyList(word::IListFormat* format, word::DListManagerBase* manager,
                                       uint32_t continue_list) {
  // The manager is required, but a null format is let through to the model.
  if (manager == nullptr) return kControllerErrMissingArgument;
  return Editing([&](word::IModel* m) { return m->ApplyList(format, manager, continue_list); });
}

}  // namespace quillset
