// The controller's forwards for the menu commands and the word processor's dialogs: tables,
// indents, panes, bookmarks, links, find and replace.  Each needs the model or the view it
// calls (0x7370A02 without it); the editing ones act only on an editable document; an error
// goes through the error handler.
#include "word/app/DDocumentController.h"

#include "word/layout/DWordView.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/DSttbf.h"
#include "word/model/DWordModelBase.h"

namespace quillset {

// Hands each command to the model or the view in one of two ways. Edits are wrapped in a lambda
// for Editing, which tests the model first, then the document state, and runs the lambda before it
// returns. Queries and pane commands test their own pointer and make the call directly, whatever
// the document state is. Both ways end in ForwardView with the callee's result. An edit on a
// document that is not editable returns kOk without running, so kOk alone does not prove a change.
QRESULT DDocumentController::InsertTable(uint32_t rows, uint32_t columns) {
  return Editing([&](word::IModel* model) { return model->EditOutsideTable(rows, columns); });
}

QRESULT DDocumentController::InsertTableRow(uint32_t below) {
  // The model gets the address of this method's own parameter, so anything it writes there does
  // not reach the caller. The address stays valid because Editing runs the lambda before
  // returning.
  return Editing([&](word::IModel* model) { return model->EditInsideTable(&below); });
}

QRESULT DDocumentController::DeleteTableRows() {
  return Editing([](word::IModel* model) { return model->DeleteTableRows(); });
}

QRESULT DDocumentController::DeleteTable() {
  return Editing([](word::IModel* model) { return model->DeleteTable(); });
}

QRESULT DDocumentController::IncreaseIndent() {
  return Editing([](word::IModel* model) { return model->IncreaseIndent(); });
}

QRESULT DDocumentController::DecreaseIndent() {
  return Editing([](word::IModel* model) { return model->DecreaseIndent(); });
}

QRESULT DDocumentController::SplitWindow() {
  // Pane commands depend on the view alone and do not ask for the document state, so they also
  // work while editing is refused.
  if (view_ == nullptr) return kControllerErrMissingArgument;
  return ForwardView(view_->SplitWindow());
}

QRESULT DDocumentController::CloseSplitPanes() {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  return ForwardView(view_->CloseSplitPanes());
}

QRESULT DDocumentController::ActivateNextWindow() {
  if (view_ == nullptr) return kControllerErrMissingArgument;
  return ForwardView(view_->ActivateNextWindow());
}

QRESULT DDocumentController::GetBookmarkName(uint32_t index, VString* name, uint32_t* flags) {
  if (model_ == nullptr || name == nullptr) return kControllerErrMissingArgument;
  uint32_t own_flags = 0;
  return ForwardView(model_->GetBookmarkName(index, name, flags != nullptr ? flags : &own_flags));
}

QRESULT DDocumentController::CheckBookmarkName(const VString& name, uint32_t* valid,
                                               uint32_t* exists) {
  if (model_ == nullptr) return kControllerErrMissingArgument;
  return ForwardView(model_->CheckBookmarkName(name, valid, exists));
}

QRESULT DDocumentController::AddBookmark(const VString& name) {
  return Editing([&](word::IModel* model) { return model->AddBookmark(name); });
}

QRESULT DDocumentController::RenameBookmark(uint32_t index, const VString& name) {
  return Editing([&](word::IModel* model) { return model->RenameBookmark(index, name); });
}

QRESULT DDocumentController::DeleteBookmark(uint32_t index) {
  return Editing([&](word::IModel* model) { return model->DeleteBookmark(index); });
}

QRESULT DDocumentController::GetLinkAtSelection(VString* address, VString* shown, uint32_t* flags) {
  if (model_ == nullptr) return kControllerErrMissingArgument;
  // The model takes flags first, while this method takes it last. address and shown have the same
  // type, so swapping them would still compile.
  return ForwardView(model_->GetLinkAtSelection(flags, address, shown));
}

QRESULT DDocumentController::SetLinkAtSelection(const VString& address, const VString& shown) {
  return Editing([&](word::IModel* model) { return model->SetLinkAtSelection(address, shown); });
}

QRESULT DDocumentController::RemoveLinkAtSelection() {
  return Editing([](word::IModel* model) { return model->RemoveLinkAtSelection(); });
}

QRESULT DDocumentController::GetFindTextFromSelection(VString* text) {
  if (model_ == nullptr) return kControllerErrMissingArgument;
  return ForwardView(model_->GetFindTextFromSelection(text));
}

QRESULT DDocumentController::Find(const VString& text, uint32_t options,
                                  word::IFindProgress* progress, uint32_t* state) {
  if (model_ == nullptr) return kControllerErrMissingArgument;
  // Searching does not go through Editing, so it runs in a document that cannot be edited, where
  // ReplaceNext and ReplaceAll do nothing.
  return ForwardView(model_->Find(text, options, progress, state));
}

QRESULT DDocumentController::ReplaceNext(const VString& text, const VString& replacement,
                                         uint32_t options, word::IFindProgress* progress,
                                         uint32_t* state) {
  // When Editing turns the call away, the lambda never runs and state keeps the caller's value,
  // even though the result may be kOk.
  return Editing([&](word::IModel* model) {
    return model->ReplaceNext(text, replacement, options, progress, state, nullptr);
  });
}

// The model keeps the count of one replace-all run in its search state.
QRESULT DDocumentController::ReplaceAll(const VString& text, const VString& replacement,
                                        uint32_t options, word::IFindProgress* progress,
                                        uint32_t* count, uint32_t* state) {
  // Cleared before Editing because its early returns skip the lambda: in document state 1 the
  // caller gets kOk and a count of 0, not a stale number.
  if (count != nullptr) *count = 0;
  return Editing([&](word::IModel* model) {
    QRESULT result = model->ReplaceAll(text, replacement, options, progress, state, nullptr);
    // GetFindState is reached through DWordModelBase, not the IModel pointer, hence the cast; a
    // model of another class leaves the count at 0. The count is read even when the run failed,
    // and it must be read here, before ForwardView sees the result, because error handling can
    // release the document and the model with it.
    auto* base = dynamic_cast<word::DWordModelBase*>(model);
    if (count != nullptr && base != nullptr) *count = base->GetFindState().replacements;
    return result;
  });
}

QRESULT DDocumentController::EndReplace() {
  if (model_ == nullptr) return kControllerErrMissingArgument;
  // Called outside Editing, so the end of a replace run reaches the model even if the document is
  // not editable by then.
  return ForwardView(model_->EndReplace());
}

QRESULT DDocumentController::GetSelectionCharFormat(word::DCharFormat* format) {
  if (model_ == nullptr) return kControllerErrMissingArgument;
  // A null format is a successful no-op, but only once a model is known to exist.
  if (format == nullptr) return kOk;
  uint32_t story = 0;
  QRESULT result = model_->GetSelectionStory(&story);
  // The format call needs the selection's story, so that is fetched first; if it fails, format is
  // left untouched and the error goes on to ForwardView.
  if (result == kOk) result = model_->GetSelectionCharFormat(story, format);
  return ForwardView(result);
}

QRESULT DDocumentController::GetFontName(uint32_t index, VString* name) {
  if (model_ == nullptr || name == nullptr) return kControllerErrMissingArgument;
  word::DFontFamily family;
  QRESULT result = model_->GetFontFamily(index, &family);
  // The name is assigned only after the lookup succeeds, and a failed assignment is reported the
  // same way as a failed lookup.
  if (result == kOk) result = name->Assign(family.name);
  return ForwardView(result);
}

QRESULT DDocumentController::ApplyCharFormat(const word::DCharFormat* format) {
  // Answered before Editing because the lambda dereferences format. A missing model still gives
  // the error Editing would give; otherwise null means nothing to apply, and the result is kOk.
  if (format == nullptr) return model_ == nullptr ? kControllerErrMissingArgument : kOk;
  return Editing([&](word::IModel* model) { return model->ApplyCharFormatToSelection(*format); });
}

QRESULT DDocumentController::GetSelectionParaFormat(word::DParaFormat* format) {
  if (model_ == nullptr) return kControllerErrMissingArgument;
  if (format == nullptr) return kOk;
  uint32_t story = 0;
  QRESULT result = model_->GetSelectionStory(&story);
  // Same order as for character formats: story first, then the format within it.
  if (result == kOk) result = model_->GetSelectionParaFormat(story, format);
  return ForwardView(result);
}

QRESULT DDocumentController::ApplyParaFormat(const word::DParaFormat* format) {
  if (format == nullptr) return model_ == nullptr ? kControllerErrMissingArgument : kOk;
  return Editing([&](word::IModel* model) { return model->ApplyParaFormatToSelection(*format); });
}

}  // namespace quillset
