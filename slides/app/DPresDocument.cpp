// The document controller: probing, opening, resuming, suspending, saving and closing a
// presentation, and the main window's view and editing commands on it.
#include "slides/app/DPresDocument.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/Ole.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "common/VString.h"
#include "host/files/Files.h"
#include "slides/app/DBackgroundDrawBlockerList.h"
#include "slides/app/DImeComposition.h"
#include "slides/app/DPresViewMgr.h"
#include "slides/app/IModel.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/IPresEditView.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/NewPresentationImage.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/DViewPosition.h"
#include "slides/pptx/DXmlPowerPointFile.h"

namespace slides {
namespace {

// Passed to SetViewMode when the caller asks for no particular slide; ReplaceAll passes a real
// index there instead.
constexpr uint32_t kNoSlide = 0x7FFF7FFF;
// The value the draw blocker list's state must have before EditingReady lets an edit through.
constexpr uint32_t kMachineryReady = 2;
constexpr char16_t kParagraphBreak = 13;
// Ends a line without ending the paragraph, so Enter inside a title keeps the title one paragraph.
constexpr char16_t kLineBreak = 11;

bool IsTitle(int32_t type) { return type == kTextTypeTitle || type == kTextTypeCentreTitle; }

// A bare caret passes as well: the offsets are not looked at, so callers that need a real range
// also compare anchor_offset with active_offset.
bool InOneBlock(const DPresSelection& s) {
  return s.IsSet() && s.anchor_slide == s.active_slide && s.anchor_block == s.active_block;
}

// A UTF-16 copy of a text.
QRESULT WideCopy(const VString& text, VString* copy) {
  // The conversion works on the copy, which leaves the caller's const text in its own encoding.
  QRESULT rc = copy->Assign(text);
  if (rc == kOk) rc = copy->ConvertTo(kVStringUtf16LE);
  return rc;
}

}  // namespace

DPresDocument::DPresDocument() = default;

// Only drops the references. The model's Save, Suspend and Close are not called from here, so
// whichever of them is wanted has to come first.
DPresDocument::~DPresDocument() { CloseDocument(); }

// Has to run before OpenDocument, ProbeResumeJournal and ResumeDocument, which refuse to work
// without a platform. An empty view rectangle gives kDocErrNoDocument, but the platform is already
// stored by then.
QRESULT DPresDocument::AttachPlatform(const QRect& view, IPlatformExtender* platform) {
  if (platform == nullptr) return kDocErrNoDocument;
  context_ = DViewContext{};
  context_.platform = platform;
  context_.blockers = platform->GetDrawBlockerList();
  // With no view manager yet this only stores the rectangle, which AttachViews hands to the views
  // later.
  return SetBounds(view);
}

// The answer is in *type; the return value is kOk on every path, so a file that cannot be read
// looks the same as one of an unknown kind. The binary format is tried first, then the package.
QRESULT DPresDocument::ProbeFileType(VFile* file, uint32_t* type) {
  if (type == nullptr) return kOk;
  *type = kModelNotRecognised;
  if (file == nullptr) return kOk;
  OleStorage storage = nullptr;
  QRESULT rc = OleOpenStorage(file, 0, &storage);
  if (rc == kOk) {
    OleDirEntry entry{};
    // The name alone is not enough: a storage called "PowerPoint Document" inside the file does
    // not make it a presentation. A compound file without the stream goes on to the package probe
    // below.
    const bool binary = OleFindEntry(storage, "PowerPoint Document", &entry) == kOk &&
                        entry.type == kOleTypeStream;
    OleCloseStorage(storage);
    if (binary) {
      *type = kModelBinary;
      return kOk;
    }
  } else if (rc != oleErrCorruptFile) {
    // A corrupt storage just means the file is not a compound file, so it may still be a package.
    // After another error the package probe is skipped and the type stays kModelNotRecognised.
    return kOk;
  }
  uint32_t package = kModelNotRecognised;
  rc = DXmlPowerPointFile::ProbePackage(file, &package);
  if (rc == kOk) *type = package;
  return kOk;
}

// An existing model is kept whatever the type asked for, so callers make sure there is none:
// OpenDocument closes the old document and ResumeDocument refuses to start. Any type but the two
// known ones, kModelNotRecognised included, ends in lndmErrFileNotRecognized.
QRESULT DPresDocument::CreateModel(uint32_t type) {
  if (model_ != nullptr) return kOk;
  if (type == kModelBinary) {
    model_ = new (std::nothrow) DPowerPointFile();
  } else if (type == kModelOpenXml) {
    model_ = new (std::nothrow) DXmlPowerPointFile();
  } else {
    return lndmErrFileNotRecognized;
  }
  return model_ == nullptr ? generalErrMemoryError : kOk;
}

// OpenDocument arrives here with a view manager already made; ResumeDocument relies on the one
// created here.
QRESULT DPresDocument::AttachViews() {
  if (view_manager_ == nullptr) {
    view_manager_ = new (std::nothrow) DPresViewMgr();
    if (view_manager_ == nullptr) return generalErrMemoryError;
  }
  // The views get the address of context_, a member, so this object has to stay in place for as
  // long as they use it.
  return view_manager_->Attach(model_, view_rect_, second_rect_, &context_);
}

// Each step runs only if those before it succeeded, and the first error is the one returned. A
// view_mode of kViewUnset leaves the mode the views took when they were attached.
QRESULT DPresDocument::OpenDocument(VFile* file, uint32_t view_mode, int32_t ids[2],
                                    uint32_t type, uint32_t open_flag, uint8_t show) {
  if (file == nullptr || context_.platform == nullptr) return kDocErrNoDocument;
  // The previous document is released without a call to Save or Suspend; a caller that wants to
  // keep its changes has to see to that first.
  if (model_ != nullptr || view_manager_ != nullptr) CloseDocument();
  QRESULT rc = CreateModel(type);
  if (rc == kOk) {
    // Made before the model opens the file, so that a shortage of memory shows up before any file
    // work is done.
    view_manager_ = new (std::nothrow) DPresViewMgr();
    if (view_manager_ == nullptr) rc = generalErrMemoryError;
  }
  if (rc == kOk) rc = model_->Open(file, context_.platform, open_flag);
  if (rc == kOk && ids != nullptr) rc = model_->GetSessionIds(ids);
  if (rc == kOk) rc = AttachViews();
  if (rc == kOk && view_mode != kViewUnset) rc = view_manager_->SetViewMode(view_mode, show, kNoSlide);
  if (rc != kOk) {
    // The session of a document that cannot be shown is given up with its files, those of a
    // refused open included.
    if (model_ != nullptr) model_->Close();
    // Comes after the model's Close because it sets model_ to null. Its result is ignored, which
    // keeps rc as the reason for the failure.
    CloseDocument();
  }
  return rc;
}

// Tells the model type of a suspended session by which journal file exists. Session 12 is looked
// up as "12PptStream.qrn" and then as "12GenericChange.qrn"; the first one found decides. With
// neither, the result is kOk and the type stays kModelNotRecognised.
QRESULT DPresDocument::ProbeResumeJournal(int32_t session_id, uint32_t* type) {
  if (type == nullptr || context_.platform == nullptr) return kDocErrNoDocument;
  *type = kModelNotRecognised;
  const char* names[] = {"PptStream.qrn", "GenericChange.qrn"};
  // Runs parallel to names: entry i is the model type whose journal has name i.
  const uint32_t types[] = {kModelBinary, kModelOpenXml};
  for (int i = 0; i < 2; ++i) {
    // Long enough for the worst case: 11 characters for -2147483648, 17 for the longer suffix and
    // the closing zero make 29.
    char name[40];
    snprintf(name, sizeof name, "%d%s", session_id, names[i]);
    VFile file;
    QRESULT rc = context_.platform->SetTempFilePath(&file, name);
    uint8_t exists = 0;
    if (rc == kOk) rc = file.Exists(&exists);
    if (rc != kOk) return rc;
    if (exists) {
      *type = types[i];
      return kOk;
    }
  }
  return kOk;
}

// Has three outcomes: resumed, declined by the model (kOk with *declined set) and failed. After
// the last two no document is open. Unlike OpenDocument, it refuses to run while a document is
// open instead of closing it.
QRESULT DPresDocument::ResumeDocument(VFile* file, int32_t ids[2], uint8_t* declined) {
  if (file == nullptr || ids == nullptr || declined == nullptr || model_ != nullptr ||
      view_manager_ != nullptr || context_.platform == nullptr) {
    return kDocErrNoDocument;
  }
  *declined = 0;
  // Carries the view position from the model, which fills it in Resume, to the views, which apply
  // it once attached. It is allocated first, so running out of memory leaves nothing to undo.
  DViewPosition* position = new (std::nothrow) DViewPosition();
  if (position == nullptr) return generalErrMemoryError;
  uint32_t type = kModelNotRecognised;
  QRESULT rc = ProbeResumeJournal(ids[0], &type);
  // When no journal was found, the unrecognised type makes this fail, and the resume ends with
  // lndmErrFileNotRecognized.
  if (rc == kOk) rc = CreateModel(type);
  if (rc == kOk) rc = model_->Resume(file, context_.platform, ids, position, declined);
  if (rc == kOk && !*declined) {
    rc = AttachViews();
    if (rc == kOk) rc = view_manager_->RestoreViewPosition(position);
  }
  // Has to come before CloseDocument, which drops the model. The ids are fetched after a failure
  // or a refusal too, and the call's own result is ignored so that rc survives.
  if (model_ != nullptr) model_->GetSessionIds(ids);
  // The model is only released here; its Close, which gives up the session's files, is not called
  // as it is after a failed open.
  if (rc != kOk || *declined) CloseDocument();
  delete position;
  return rc;
}

// The document is closed whatever happens, so an error tells the caller that the state was not
// fully stored, not that the document is still there. With nothing open it returns kOk.
QRESULT DPresDocument::SuspendDocument() {
  DViewPosition* position = new (std::nothrow) DViewPosition();
  QRESULT rc = position == nullptr ? generalErrMemoryError : kOk;
  // The views must write their position before the model's Suspend, which stores it, and before
  // CloseDocument releases them.
  if (rc == kOk && view_manager_ != nullptr) rc = view_manager_->SaveViewPosition(position);
  if (rc == kOk && model_ != nullptr) rc = model_->Suspend(position);
  delete position;
  CloseDocument();
  return rc;
}

// Gives up the session through the model's Close before releasing it, whereas CloseDocument alone
// only releases.
QRESULT DPresDocument::DiscardDocument() {
  if (model_ != nullptr) model_->Close();
  CloseDocument();
  return kOk;
}

// Can be called at any stage, also twice or on a half-opened document, since each pointer is
// tested and then set to null. The platform, the blocker list and the view rectangle are kept, so
// another document can be opened without a new AttachPlatform.
QRESULT DPresDocument::CloseDocument() {
  if (view_manager_ != nullptr) view_manager_->Release();
  view_manager_ = nullptr;
  if (model_ != nullptr) model_->Release();
  model_ = nullptr;
  if (selection_editor_ != nullptr) selection_editor_->Release();
  selection_editor_ = nullptr;
  context_.model = nullptr;
  context_.render_engine = nullptr;
  context_.caret = nullptr;
  context_.caret_state = nullptr;
  // Reset directly rather than through EndDrag: the view manager that would receive the pointer's
  // release is already gone.
  drag_ = 0;
  return kOk;
}

// Low storage, a save passed on and a file that is not writable are returned with the document
// still open. Other errors go to HandleError, which may close it.
QRESULT DPresDocument::SaveDocument(int32_t ids[2]) {
  if (model_ == nullptr) return kDocErrNoDocument;
  EndDrag();
  QRESULT rc = model_->Save();
  // Read before HandleError can release the model, and after a failed save as well, so the caller
  // holds the ids the model has now.
  if (model_ != nullptr && ids != nullptr) model_->GetSessionIds(ids);
  if (rc == kOk || rc == lndmErrLowStorageCannotSave || rc == kDocErrSavePassedOn) return rc;
  if (rc == vfileErrInvalidOpenMode) return kDocErrNotWritable;
  return HandleError(rc);
}

// Differs from SaveDocument in its errors: vfileErrInvalidOpenMode is not translated here and goes
// to HandleError like the rest.
QRESULT DPresDocument::SaveDocumentAs(VFile* file, int32_t ids[2], uint8_t new_document) {
  if (model_ == nullptr || file == nullptr) return kDocErrNoDocument;
  EndDrag();
  QRESULT rc = model_->SaveAs(file, new_document);
  if (model_ != nullptr && ids != nullptr) model_->GetSessionIds(ids);
  if (rc == kOk || rc == lndmErrLowStorageCannotSave || rc == kDocErrSavePassedOn) return rc;
  return HandleError(rc);
}

// Writes one of two ready-made images, with or without the sample texts. If any step fails the
// file is deleted, so no truncated presentation stays behind.
QRESULT DPresDocument::NewFileFromTemplate(VFile* file, uint32_t kind, uint8_t filled) {
  if (file == nullptr) return kDocErrNoDocument;
  // Packages are not opened by this program yet, so none is written.
  if (kind == kModelOpenXml) return kDocErrNewFileFailed;
  const uint8_t* image = filled ? kFilledBinaryPresentation : kNewBinaryPresentation;
  const uint32_t size = filled ? kFilledBinaryPresentationSize : kNewBinaryPresentationSize;
  QRESULT rc = file->Create();
  if (rc == kOk) rc = file->Open(2);
  uint32_t written = 0;
  if (rc == kOk) rc = file->Write(size, image, &written);
  // Write can report success for fewer bytes than asked, so the count is checked separately.
  if (rc == kOk && written != size) rc = kDocErrNewFileFailed;
  // Closed after a failure too, ahead of the Delete below. The result of closing counts only if
  // nothing failed earlier.
  QRESULT closed = file->Close();
  if (rc == kOk) rc = closed;
  if (rc == kOk) return kOk;
  file->Delete();
  return IsPresentationStorageError(rc) ? kDocErrNewFileFailed : rc;
}

// The array must have four elements. A null element or any difference in a text gives false, as
// the strings are compared whole.
bool DPresDocument::AreFilledImageTexts(const char16_t* const texts[4]) {
  if (texts == nullptr) return false;
  for (int i = 0; i < 4; ++i) {
    if (texts[i] == nullptr || std::u16string_view(texts[i]) != kFilledPresentationTexts[i]) {
      return false;
    }
  }
  return true;
}

// True only for a writable file whose bytes equal the filled image from first to last; anything
// that prevents the comparison gives false.
bool DPresDocument::HoldsFilledImage(VFile* file) {
  if (file == nullptr) return false;
  const DWORD attributes = GetFileAttributesW(file->GetPath());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return false;
  }
  if (file->Open(1) != kOk) return false;
  uint32_t size = 0;
  // The size is compared before any memory is taken, so a file of another length is neither
  // buffered nor read.
  bool same = file->GetSize(&size) == kOk && size == kFilledBinaryPresentationSize;
  std::vector<uint8_t> bytes(same ? size : 0);
  uint32_t read = 0;
  same = same && file->Read(size, bytes.data(), &read) == kOk && read == size &&
         std::equal(bytes.begin(), bytes.end(), kFilledBinaryPresentation);
  file->Close();
  return same;
}

// Puts the four texts into a presentation that is already open. With filled set they are in the
// file already, and only the caret is placed.
QRESULT DPresDocument::FillNewPresentation(const char16_t* title1, const char16_t* subtitle1,
                                           const char16_t* title2, const char16_t* body2,
                                           int32_t ids[2], uint8_t filled) {
  if (model_ == nullptr || view_manager_ == nullptr) return kDocErrNoDocument;
  EndDrag();
  auto length = [](const char16_t* text) {
    int32_t count = 0;
    while (text != nullptr && text[count] != 0) ++count;
    return count;
  };
  auto insert = [this, &length](const char16_t* text) -> QRESULT {
    const int32_t count = length(text);
    // A null or empty text is skipped, which leaves that block as it was.
    return count == 0 ? kOk : model_->InsertText(text, uint32_t(count), 0);
  };
  // Anchor and active end are the same point, so this sets a caret and not a range.
  auto select = [this](int16_t slide, int16_t block, int32_t offset = 0) {
    return model_->SetSelection(DPresSelection{slide, block, offset, slide, block, offset});
  };
  if (filled) {
    // The saved fill, opened: the caret stands where the last insertion left it.
    QRESULT rc = select(0, 1, length(subtitle1));
    if (ids != nullptr) model_->GetSessionIds(ids);
    return rc;
  }
  // The texts go in through the model, whichever view shows the document.
  QRESULT rc = select(0, 0);
  if (rc == kOk) rc = model_->InsertNewSlide();
  // No selection is set first: this relies on InsertNewSlide leaving the caret in the title of the
  // new slide.
  if (rc == kOk) rc = insert(title2);
  if (rc == kOk) rc = select(1, 1);
  if (rc == kOk) rc = insert(body2);
  // The first slide is filled last so that the caret ends behind its subtitle, the same place the
  // filled branch chooses.
  if (rc == kOk) rc = select(0, 0);
  if (rc == kOk) rc = insert(title1);
  if (rc == kOk) rc = select(0, 1);
  if (rc == kOk) rc = insert(subtitle1);
  // Goes straight to the model and not through SaveDocument, so an error comes back unchanged and
  // the document stays open.
  if (rc == kOk) rc = model_->Save();
  if (model_ != nullptr && ids != nullptr) model_->GetSessionIds(ids);
  return rc;
}

// Queries.

QRESULT DPresDocument::IsOpen(uint8_t* open) {
  // A model without views, or the reverse, does not count as an open document.
  if (open == nullptr) return kDocErrNoDocument;
  *open = model_ != nullptr && view_manager_ != nullptr;
  return kOk;
}

QRESULT DPresDocument::HasPendingChanges(uint8_t* pending) {
  if (pending == nullptr) return kOk;
  *pending = 0;
  if (model_ == nullptr) return kDocErrNoDocument;
  return model_->HasPendingChanges(pending);
}

QRESULT DPresDocument::GetViewMode(uint32_t* mode) {
  if (mode == nullptr || view_manager_ == nullptr) return kDocErrNoDocument;
  *mode = view_manager_->GetViewMode();
  return kOk;
}

QRESULT DPresDocument::GetCurrentSlide(uint32_t* index) {
  if (index == nullptr || view_manager_ == nullptr) return kDocErrNoDocument;
  *index = view_manager_->GetCurrentSlide();
  return kOk;
}

// Also demands the view manager, which is why GoToSlide can use it unchecked once this has
// succeeded.
QRESULT DPresDocument::GetSlideCount(int16_t* count) {
  if (count == nullptr || view_manager_ == nullptr || model_ == nullptr) return kDocErrNoDocument;
  return model_->GetSlideCount(count);
}

QRESULT DPresDocument::GetSlideTitle(uint32_t index, VString* title) {
  if (title == nullptr || view_manager_ == nullptr || model_ == nullptr) return kDocErrNoDocument;
  int32_t id = 0;
  // The model looks titles up by slide id, not by position, so the index is translated first.
  QRESULT rc = model_->GetSlideIdAt(index, &id);
  if (rc == kOk) rc = model_->GetSlideTitle(id, title);
  return rc;
}

QRESULT DPresDocument::GetAdvanceTime(uint32_t index, int32_t* milliseconds) {
  if (milliseconds == nullptr || model_ == nullptr) return kDocErrNoDocument;
  int32_t id = 0;
  QRESULT rc = model_->GetSlideIdAt(index, &id);
  if (rc == kOk) rc = model_->GetAdvanceTime(id, milliseconds);
  return rc;
}

QRESULT DPresDocument::GetShowRange(int16_t* first, int16_t* last) {
  if (first == nullptr || last == nullptr || model_ == nullptr) return kDocErrNoDocument;
  return model_->GetShowRange(first, last);
}

uint32_t DPresDocument::UsesTimings() { return model_ != nullptr ? model_->UsesTimings() : 0; }

// The caret is lent, with no reference added for the caller, and CloseDocument clears it from the
// context.
QRESULT DPresDocument::GetCaret(DCursor** caret) {
  if (caret == nullptr) return kDocErrNoDocument;
  *caret = context_.caret;
  return context_.caret == nullptr ? kDocErrNoDocument : kOk;
}

// Creates the editor on first use and returns the same one until CloseDocument releases it. With a
// null editor argument it only makes sure that one exists.
QRESULT DPresDocument::GetSelectionEditor(DImeComposition** editor) {
  if (model_ == nullptr) return kEditorErrNoModel;
  if (selection_editor_ == nullptr) {
    selection_editor_ = new (std::nothrow) DImeComposition();
    if (selection_editor_ == nullptr) return kEditorErrMemory;
    selection_editor_->Init(model_, this);
  }
  if (editor != nullptr) {
    // This reference belongs to the caller, who has to release it; the document keeps its own.
    selection_editor_->AddRef();
    *editor = selection_editor_;
  }
  return kOk;
}

// Translates a command kind into the model's bit and tests it. An unknown kind leaves bit at 0,
// and since anything & 0 is 0, the command is reported as disabled.
QRESULT DPresDocument::QueryCommandState(int32_t kind, uint8_t* enabled) {
  if (enabled == nullptr || model_ == nullptr || view_manager_ == nullptr) return kDocErrNoDocument;
  *enabled = 0;
  uint32_t bit = 0;
  switch (kind) {
    case kCommandKindCut:
    case kCommandKindCopy:
      // Cut and copy are off in the slide view, whatever the model would say, by asking for no
      // bit.
      bit = view_manager_->GetViewMode() == kViewModeSlide ? 0u : uint32_t{kCommandCutCopy};
      break;
    case kCommandKindUndo: bit = kCommandUndo; break;
    case kCommandKindRedo: bit = kCommandRedo; break;
    case kCommandKindDeleteSlide: bit = kCommandDeleteSlide; break;
    case kCommandKindIndent: bit = kCommandIndent; break;
    case kCommandKindOutdent: bit = kCommandOutdent; break;
    default: break;
  }
  uint32_t bits = 0;
  QRESULT rc = model_->GetCommandState(bit, &bits);
  *enabled = (bits & bit) != 0;
  return rc;
}

// View operations.

QRESULT DPresDocument::SetViewMode(uint32_t mode, uint8_t* switched) {
  if (switched != nullptr) *switched = 0;
  if (view_manager_ == nullptr || model_ == nullptr) return kOk;
  if (view_manager_->GetViewMode() == mode) return kOk;
  QRESULT rc = view_manager_->SetViewMode(mode, 1, kNoSlide);
  if (rc == kOk && switched != nullptr) *switched = 1;
  return rc;
}

QRESULT DPresDocument::Paint(const QRect& rect) {
  if (view_manager_ == nullptr) return kOk;
  return HandleError(view_manager_->Paint(rect));
}

QRESULT DPresDocument::SetBounds(const QRect& rect) {
  // A window shrunk to nothing keeps its document.
  if (rect.width <= 0 || rect.height <= 0) return kDocErrNoDocument;
  // Stored even when no views exist, since AttachViews uses it for the next document.
  view_rect_ = rect;
  if (view_manager_ == nullptr) return kOk;
  return HandleError(view_manager_->SetBounds(rect));
}

QRESULT DPresDocument::GoToSlide(uint32_t index) {
  int16_t count = 0;
  QRESULT rc = GetSlideCount(&count);
  if (rc != kOk) return HandleError(rc);
  // An index past the end is the caller's mistake and is returned without HandleError, so the
  // document stays open. A negative count is treated as 0.
  if (index >= uint32_t(count < 0 ? 0 : count)) return kDocErrNoDocument;
  return HandleError(view_manager_->GoToSlide(index));
}

QRESULT DPresDocument::Refresh() {
  if (view_manager_ == nullptr) return kDocErrNoDocument;
  EndDrag();
  return HandleError(view_manager_->Refresh());
}

QRESULT DPresDocument::ScrollByKey(uint32_t direction, int32_t amount) {
  if (view_manager_ == nullptr) return kDocErrNoDocument;
  return HandleError(view_manager_->ScrollStep(direction, amount));
}

QRESULT DPresDocument::ScrollByPad(uint32_t direction, int32_t amount) {
  if (view_manager_ == nullptr) return kDocErrNoDocument;
  return HandleError(view_manager_->Scroll(direction, amount));
}

QRESULT DPresDocument::ScrollToFraction(uint32_t thousandths, uint32_t scrollbar) {
  if (view_manager_ == nullptr) return kDocErrNoDocument;
  return HandleError(view_manager_->ScrollToFraction(thousandths, scrollbar));
}

QRESULT DPresDocument::MoveCaret(uint32_t direction, uint8_t extend) {
  if (view_manager_ == nullptr) return kDocErrNoDocument;
  return HandleError(view_manager_->MoveByKey(direction, extend));
}

// which is 0 for down, 1 for move and anything else for up. Errors are returned raw, so that the
// callers can update drag_ before HandleError possibly closes the document.
QRESULT DPresDocument::ForwardPointer(int which, DCanvasPoint point, uint8_t* handled) {
  if (view_manager_ == nullptr) return kDocErrNoDocument;
  uint8_t inside = 0;
  QRESULT rc = which == 0   ? view_manager_->PointerDown(point, &inside)
               : which == 1 ? view_manager_->PointerMove(point, &inside)
                            : view_manager_->PointerUp(point, &inside);
  if (handled != nullptr) *handled = inside;
  // Remembered for EndDrag, which has no point of its own.
  if (rc == kOk) last_point_ = point;
  return rc;
}

QRESULT DPresDocument::PointerDown(uint32_t, uint32_t, uint32_t, DCanvasPoint point,
                                   uint8_t* handled) {
  if (handled != nullptr) *handled = 0;
  if (view_manager_ == nullptr) return kDocErrNoDocument;
  // If the release of an earlier press did not arrive, the views get one now, before the new
  // press.
  EndDrag();
  QRESULT rc = ForwardPointer(0, point, handled);
  if (rc == kOk) drag_ = 1;
  return HandleError(rc);
}

QRESULT DPresDocument::PointerMove(uint32_t, uint32_t, uint32_t, DCanvasPoint point,
                                   uint8_t* handled) {
  if (handled != nullptr) *handled = 0;
  // Movement without a successful press is ignored.
  if (!drag_) return kOk;
  return HandleError(ForwardPointer(1, point, handled));
}

QRESULT DPresDocument::PointerUp(uint32_t, uint32_t, uint32_t, DCanvasPoint point,
                                 uint8_t* handled) {
  if (handled != nullptr) *handled = 0;
  if (!drag_) return kOk;
  QRESULT rc = ForwardPointer(2, point, handled);
  // Cleared even if forwarding failed, so the drag does not outlive the release.
  drag_ = 0;
  return HandleError(rc);
}

// Completes a drag by sending the views a release at the last point they accepted. Saving,
// searching and editing call it first, so they do not run in the middle of a drag. The callers
// here ignore its result.
QRESULT DPresDocument::EndDrag() {
  if (!drag_) return kOk;
  // Cleared before the call, so a nested EndDrag finds nothing left to do.
  drag_ = 0;
  if (view_manager_ == nullptr) return kOk;
  uint8_t inside = 0;
  return view_manager_->PointerUp(last_point_, &inside);
}

QRESULT DPresDocument::ClearFind() {
  if (view_manager_ != nullptr) view_manager_->ClearFindState();
  return kOk;
}

// Editing operations.

bool DPresDocument::EditingReady() const {
  // Callers that find this false return kOk and do nothing: an edit that comes too early is
  // dropped, not reported as an error.
  return model_ != nullptr && view_manager_ != nullptr && context_.blockers != nullptr &&
         context_.blockers->state == kMachineryReady;
}

// Neither the model nor the output is checked here; callers have made sure of both.
QRESULT DPresDocument::CanEdit(uint8_t* editable) {
  *editable = 0;
  return model_->CanEditSelection(editable, 1);
}

// A slide operation of the model on the selected slide.
QRESULT DPresDocument::SlideOperation(QRESULT (IModel::*operation)()) {
  // Shared by inserting, duplicating and deleting a slide, which differ only in the model method
  // passed in. A selection must be set, since the operation takes no slide argument.
  if (model_ == nullptr || view_manager_ == nullptr) return kDocErrNoDocument;
  EndDrag();
  DPresSelection selection;
  QRESULT rc = model_->GetSelection(&selection);
  if (rc == kOk && !selection.IsSet()) rc = kDocErrNoDocument;
  if (rc == kOk) rc = (model_->*operation)();
  return HandleError(rc);
}

QRESULT DPresDocument::InsertNewSlide() { return SlideOperation(&IModel::InsertNewSlide); }
QRESULT DPresDocument::DuplicateSlide() { return SlideOperation(&IModel::DuplicateSlide); }
QRESULT DPresDocument::DeleteSlide() { return SlideOperation(&IModel::DeleteSlide); }

// order holds, for each new place, the slide's present index, and needs an entry for every slide.
// With ids 256, 257, 258 and order 2, 0, 1 the model receives 258, 256, 257.
QRESULT DPresDocument::ReorderSlides(const uint16_t* order) {
  if (model_ == nullptr || view_manager_ == nullptr || order == nullptr) return kDocErrNoDocument;
  EndDrag();
  int16_t count = 0;
  QRESULT rc = model_->GetSlideCount(&count);
  if (rc != kOk) return HandleError(rc);
  // At least one element is requested, so a count of zero or below still gives a valid size.
  int32_t* ids = new (std::nothrow) int32_t[count > 0 ? count : 1];
  if (ids == nullptr) return lnResourcesErrMemoryError;
  for (int32_t i = 0; rc == kOk && i < count; ++i) rc = model_->GetSlideIdAt(order[i], &ids[i]);
  if (rc == kOk) rc = model_->ReorderSlides(ids);
  delete[] ids;
  return HandleError(rc);
}

QRESULT DPresDocument::Undo() {
  if (model_ == nullptr || view_manager_ == nullptr) return kDocErrNoDocument;
  if (!EditingReady()) return kOk;
  EndDrag();
  return HandleError(model_->Undo());
}

QRESULT DPresDocument::Redo() {
  if (model_ == nullptr || view_manager_ == nullptr) return kDocErrNoDocument;
  if (!EditingReady()) return kOk;
  EndDrag();
  return HandleError(model_->Redo());
}

QRESULT DPresDocument::Cut(VFile* clipboard) {
  if (model_ == nullptr || view_manager_ == nullptr || clipboard == nullptr) {
    return kDocErrNoDocument;
  }
  if (!EditingReady()) return kOk;
  EndDrag();
  DPresSelection s;
  QRESULT rc = model_->GetSelection(&s);
  // An empty selection, or one across several blocks, is left alone and still returns kOk.
  if (rc == kOk && InOneBlock(s) && s.anchor_offset != s.active_offset) rc = model_->Cut(clipboard);
  return HandleError(rc);
}

QRESULT DPresDocument::Copy(VFile* clipboard) {
  if (model_ == nullptr || view_manager_ == nullptr || clipboard == nullptr) {
    return kDocErrNoDocument;
  }
  // Copying does not change the document, so EditingReady is not asked as it is in Cut and Paste.
  EndDrag();
  DPresSelection s;
  QRESULT rc = model_->GetSelection(&s);
  if (rc == kOk && InOneBlock(s) && s.anchor_offset != s.active_offset) rc = model_->Copy(clipboard);
  return HandleError(rc);
}

QRESULT DPresDocument::Paste(VFile* clipboard) {
  if (model_ == nullptr || view_manager_ == nullptr || clipboard == nullptr) {
    return kDocErrNoDocument;
  }
  if (!EditingReady()) return kOk;
  EndDrag();
  uint8_t editable = 0;
  QRESULT rc = CanEdit(&editable);
  if (rc == kOk && editable) rc = model_->Paste(clipboard);
  return HandleError(rc);
}

QRESULT DPresDocument::Indent() {
  uint8_t enabled = 0;
  QRESULT rc = QueryCommandState(kCommandKindIndent, &enabled);
  // A missing document is reported as it is; a disabled command returns kOk, as HandleError passes
  // that through.
  if (rc != kOk || !enabled) return rc == kDocErrNoDocument ? rc : HandleError(rc);
  EndDrag();
  return HandleError(model_->IndentParagraphs());
}

QRESULT DPresDocument::Outdent() {
  uint8_t enabled = 0;
  QRESULT rc = QueryCommandState(kCommandKindOutdent, &enabled);
  if (rc != kOk || !enabled) return rc == kDocErrNoDocument ? rc : HandleError(rc);
  EndDrag();
  return HandleError(model_->OutdentParagraphs());
}

QRESULT DPresDocument::InsertText(const VString& text) {
  if (model_ == nullptr || view_manager_ == nullptr) return kDocErrNoDocument;
  if (!EditingReady()) return kOk;
  EndDrag();
  uint8_t editable = 0;
  QRESULT rc = CanEdit(&editable);
  if (rc == kOk && editable) {
    VString wide;
    rc = WideCopy(text, &wide);
    // The model takes UTF-16 text with an explicit length, hence the converted copy. The last
    // argument is 0 for plain insertion; DeleteBackward passes 2.
    if (rc == kOk) rc = model_->InsertText(wide.GetWide(), wide.GetLength(), 0);
  }
  return HandleError(rc);
}

QRESULT DPresDocument::DeleteBackward() {
  if (model_ == nullptr || view_manager_ == nullptr) return kDocErrNoDocument;
  if (!EditingReady()) return kOk;
  EndDrag();
  uint8_t editable = 0;
  QRESULT rc = CanEdit(&editable);
  // Deleting backward is an insertion of no text with mode 2, so it takes the same way through the
  // model as typing.
  if (rc == kOk && editable) rc = model_->InsertText(nullptr, 0, 2);
  return HandleError(rc);
}

// Chooses the character by the kind of block: a line break in a title, a paragraph break
// elsewhere.
QRESULT DPresDocument::InsertParagraphBreak() {
  if (model_ == nullptr || view_manager_ == nullptr) return kDocErrNoDocument;
  if (!EditingReady()) return kOk;
  EndDrag();
  uint8_t editable = 0;
  QRESULT rc = CanEdit(&editable);
  DPresSelection s;
  if (rc == kOk && editable) rc = model_->GetSelection(&s);
  if (rc != kOk || !editable || !s.IsSet()) return HandleError(rc);
  char16_t character = kParagraphBreak;
  // These two values do not name a text block of the slide, so there is no text type to ask for
  // and the paragraph break stands.
  if (s.active_block != kNotesTextBlock && s.active_block != kWholeSlideBlock) {
    int32_t id = 0;
    ISlide* slide = nullptr;
    int32_t type = 0;
    rc = model_->GetSlideIdAt(uint32_t(s.active_slide), &id);
    if (rc == kOk) rc = model_->GetSlide(id, &slide);
    // Going through uint16_t prevents sign extension: a block of -1 becomes 0xFFFF and not
    // 0xFFFFFFFF.
    if (rc == kOk) rc = slide->GetTextType(uint32_t(uint16_t(s.active_block)), &type);
    // GetSlide hands over a reference, released here ahead of the early return so that no path
    // keeps it.
    if (slide != nullptr) slide->Release();
    if (rc != kOk) return HandleError(rc);
    if (IsTitle(type)) character = kLineBreak;
  }
  return HandleError(model_->InsertText(&character, 1, 0));
}

// Opens a new paragraph below the current one in the outline without splitting it, wherever in the
// paragraph the caret stands.
QRESULT DPresDocument::InsertParagraphAfter() {
  if (model_ == nullptr || view_manager_ == nullptr) return kDocErrNoDocument;
  if (!EditingReady() || view_manager_->GetViewMode() != kViewModeOutline) return kOk;
  EndDrag();
  DPresSelection s;
  QRESULT rc = model_->GetSelection(&s);
  if (rc != kOk || !InOneBlock(s) || s.anchor_block == kNotesTextBlock ||
      s.anchor_block == kWholeSlideBlock) {
    return HandleError(rc);
  }
  int32_t id = 0;
  ISlide* slide = nullptr;
  rc = model_->GetSlideIdAt(uint32_t(s.active_slide), &id);
  if (rc == kOk) rc = model_->GetSlide(id, &slide);
  int32_t type = 0;
  int32_t blocks = 0;
  int32_t next_type = 0;
  const uint32_t block = uint32_t(uint16_t(s.active_block));
  if (rc == kOk) rc = slide->GetTextType(block, &type);
  if (rc == kOk) rc = slide->GetTextBlockCount(&blocks);
  // From a title the new paragraph belongs at the top of the body. With the title in block 0 and a
  // body in block 1, the break goes in at block 1, offset 0, and pushes the existing body text
  // down.
  const bool into_next = rc == kOk && IsTitle(type) && int32_t(block) + 1 < blocks &&
                         slide->GetTextType(block + 1, &next_type) == kOk && !IsTitle(next_type);
  DPresSelection at = s;
  if (rc == kOk && into_next) {
    at.anchor_block = at.active_block = int16_t(block + 1);
    at.anchor_offset = at.active_offset = 0;
  } else if (rc == kOk) {
    char16_t* text = nullptr;
    uint32_t length = 0;
    rc = slide->GetText(block, &text, &length);
    // Starts at the later end of the selection, whichever way it was made, and runs to the end of
    // that paragraph. In "One", break, "Two" with the caret at 1, end stops at 3, so the break is
    // inserted there and "One" stays whole.
    uint32_t end = uint32_t(std::max(s.anchor_offset, s.active_offset));
    while (rc == kOk && end < length && text[end] != kParagraphBreak) ++end;
    // GetText returns an array the caller owns; after a failure text may still be null, which
    // delete[] accepts.
    delete[] text;
    at.anchor_offset = at.active_offset = int32_t(end);
  }
  if (slide != nullptr) slide->Release();
  if (rc == kOk) rc = model_->SetSelection(at);
  const char16_t character = kParagraphBreak;
  if (rc == kOk) rc = model_->InsertText(&character, 1, 0);
  // The insertion moves the caret behind the break, into the old first paragraph; setting offset 0
  // again puts it in the new empty one. In the other case the caret is already where it should be.
  if (rc == kOk && into_next) rc = model_->SetSelection(at);
  return HandleError(rc);
}

QRESULT DPresDocument::FindNext(const VString& text, uint8_t* found) {
  if (found != nullptr) *found = 0;
  if (view_manager_ == nullptr) return kDocErrNoDocument;
  // An empty search text is refused without HandleError, so the document stays open.
  if (text.GetLength() == 0) return kDocErrNoDocument;
  EndDrag();
  VString wide;
  QRESULT rc = WideCopy(text, &wide);
  uint8_t stop = 0;
  // Holds a pointer to the local copy, so the request is valid only during this call. The second
  // member is 0 for a single search and 1 in ReplaceAll.
  const DFindRequest request{&wide, 0};
  if (rc == kOk) rc = view_manager_->Find(&request, &stop);
  // The views report that the search stopped, which is the opposite of what the caller asks.
  if (rc == kOk && found != nullptr) *found = !stop;
  return HandleError(rc);
}

// Replaces the current selection and moves on to the next match. The selection is taken to be the
// previous match and is not compared with text; with only a caret, nothing is replaced and the
// call just searches.
QRESULT DPresDocument::Replace(const VString& replacement, const VString& text, uint8_t* found) {
  if (found != nullptr) *found = 0;
  if (model_ == nullptr || view_manager_ == nullptr) return kDocErrNoDocument;
  EndDrag();
  VString wide;
  QRESULT rc = WideCopy(replacement, &wide);
  DPresSelection s;
  if (rc == kOk) rc = model_->GetSelection(&s);
  if (rc == kOk && InOneBlock(s) && s.anchor_offset != s.active_offset) {
    rc = model_->ReplaceSelection(wide);
  }
  if (rc != kOk) return HandleError(rc);
  return FindNext(text, found);
}

QRESULT DPresDocument::ReplaceAll(const VString& text, const VString& replacement,
                                  int16_t* count) {
  if (count != nullptr) *count = 0;
  if (model_ == nullptr || view_manager_ == nullptr || count == nullptr) return kDocErrNoDocument;
  if (text.GetLength() == 0) return kDocErrNoDocument;
  EndDrag();
  VString find;
  VString with;
  QRESULT rc = WideCopy(text, &find);
  if (rc == kOk) rc = WideCopy(replacement, &with);
  if (rc != kOk) return HandleError(rc);
  view_manager_->ClearFindState();
  // The passes can change both the view and the slide, so both are noted here and put back
  // afterwards.
  const uint32_t mode = view_manager_->GetViewMode();
  const uint32_t slide = view_manager_->GetCurrentSlide();
  // One pass over the notes and one over the outline's texts, without the questions between the
  // scopes: the slides' scope and the outline's hold the same texts, so a search through both
  // would replace a replacement that holds the text again.
  const DFindRequest request{&find, 1};
  rc = model_->ReplaceAll(view_manager_, &request, with, count);
  if (rc == kOk && view_manager_->GetViewMode() == mode) {
    // In the same view only the slide may need restoring; otherwise SetViewMode brings back the
    // view and the slide in one step.
    if (view_manager_->GetCurrentSlide() != slide) rc = view_manager_->GoToSlide(slide);
  } else if (rc == kOk) {
    rc = view_manager_->SetViewMode(mode, 1, slide);
  }
  return HandleError(rc);
}

// Decides whether the document survives an error. After a result other than kOk the model and the
// views are gone, so callers return at once and do not touch them.
QRESULT DPresDocument::HandleError(QRESULT code) {
  if (code == kOk) return kOk;
  // Codes in this range are answered by redrawing: 0x07372A02, a flat position no entry holds,
  // becomes kOk if Refresh succeeds, and the caller sees success. 0x07370005 lies outside the
  // range and closes the document, as does a failed Refresh.
  if (code >= 0x07372A00 && code <= 0x07372AFF && view_manager_ != nullptr) {
    view_manager_->ClearQueue();
    code = view_manager_->Refresh();
  }
  if (code == kOk) return kOk;
  if (view_manager_ != nullptr) view_manager_->ClearQueue();
  CloseDocument();
  return code;
}

}  // namespace slides
