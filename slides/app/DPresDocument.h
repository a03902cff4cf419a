// The document controller of Lanternset: the one object between the main window and the
// document.  It decides which model a file gets, creates and destroys the model and the view
// manager, and turns the main window's commands into calls on them.  Every failure from the
// model or the views passes one error path that either repairs the views or closes the
// document.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "slides/app/DCanvasManager.h"
#include "slides/app/DViewContext.h"
#include "slides/app/IPresEditView.h"  // the view mode codes

class VFile;
class VString;

namespace slides {

class DImeComposition;
class DPresViewMgr;
class IModel;
class IPlatformExtender;

// Model types of ProbeFileType and CreateModel.
enum : uint32_t {
  kModelBinary = 0,
  kModelOpenXml = 1,
  kModelEncryptedPackage = 2,
  kModelNotRecognised = 3,
};

// Result codes of the controller.
enum : QRESULT {
  kDocErrNoDocument = 0x07372B01,    // no document, no view, or a bad argument
  kDocErrNotWritable = 0x07372B03,   // the save could not open the file for writing
  kDocErrNewFileFailed = 0x07372B04, // a new file could not be written
  kDocErrSavePassedOn = 0x07372C30,  // a model result the save paths pass through
  kEditorErrMemory = 0x07370A01,     // no memory for the selection editor
  kEditorErrNoModel = 0x07370A02,    // the selection editor asked for without a document
};

// Command kinds of QueryCommandState.
enum : int32_t {
  kCommandKindCut = 0,
  kCommandKindCopy = 1,
  kCommandKindUndo = 2,
  kCommandKindRedo = 3,
  kCommandKindDeleteSlide = 4,
  kCommandKindIndent = 5,
  kCommandKindOutdent = 6,
};

class DPresDocument {
 public:
  DPresDocument();
  ~DPresDocument();
  DPresDocument(const DPresDocument&) = delete;
  DPresDocument& operator=(const DPresDocument&) = delete;

  // Life cycle and files.
  QRESULT AttachPlatform(const QRect& view, IPlatformExtender* platform);
  // Always 0: the verdict (a model type) is in *type.
  static QRESULT ProbeFileType(VFile* file, uint32_t* type);
  QRESULT CreateModel(uint32_t type);
  // ids (may be null) get the session id and the document's check value. show 0 makes the view
  // without laying it out: the caller's Refresh shows it.
  QRESULT OpenDocument(VFile* file, uint32_t view_mode, int32_t ids[2], uint32_t type,
                       uint32_t open_flag, uint8_t show = 1);
  QRESULT ProbeResumeJournal(int32_t session_id, uint32_t* type);
  QRESULT ResumeDocument(VFile* file, int32_t ids[2], uint8_t* declined);
  QRESULT SuspendDocument();
  QRESULT DiscardDocument();
  QRESULT CloseDocument();
  QRESULT SaveDocument(int32_t ids[2]);
  QRESULT SaveDocumentAs(VFile* file, int32_t ids[2], uint8_t new_document);
  // Writes a new presentation: kind 1 an Open XML package, any other kind a binary one, the
  // fixed image or, when `filled`, that image as FillNewPresentation leaves it with the texts of
  // kFilledPresentationTexts.
  static QRESULT NewFileFromTemplate(VFile* file, uint32_t kind, uint8_t filled = 0);
  // Whether title 1, subtitle 1, title 2 and body 2 are the texts of the filled image.
  static bool AreFilledImageTexts(const char16_t* const texts[4]);
  // Whether the file holds the filled image byte for byte and may be written.
  static bool HoldsFilledImage(VFile* file);
  // Fills a new presentation's first slide with title 1 and subtitle 1, adds a second slide
  // with title 2 and body 2, and saves it.  `filled`: the document was written filled with these
  // texts, so only the caret goes where the fill leaves it, at the end of subtitle 1.
  QRESULT FillNewPresentation(const char16_t* title1, const char16_t* subtitle1,
                              const char16_t* title2, const char16_t* body2, int32_t ids[2],
                              uint8_t filled = 0);

  // Queries.
  QRESULT IsOpen(uint8_t* open);
  QRESULT HasPendingChanges(uint8_t* pending);
  QRESULT GetViewMode(uint32_t* mode);
  QRESULT GetCurrentSlide(uint32_t* index);
  QRESULT GetSlideCount(int16_t* count);
  QRESULT GetSlideTitle(uint32_t index, VString* title);
  QRESULT GetAdvanceTime(uint32_t index, int32_t* milliseconds);
  QRESULT GetShowRange(int16_t* first, int16_t* last);
  uint32_t UsesTimings();
  QRESULT GetCaret(DCursor** caret);
  // The input method's helper, made on first use; handed out with a reference of its own (a null
  // editor only makes it).
  QRESULT GetSelectionEditor(DImeComposition** editor);
  QRESULT QueryCommandState(int32_t kind, uint8_t* enabled);

  // View operations.
  QRESULT SetViewMode(uint32_t mode, uint8_t* switched);
  QRESULT Paint(const QRect& rect);
  QRESULT SetBounds(const QRect& rect);
  QRESULT GoToSlide(uint32_t index);
  QRESULT Refresh();
  QRESULT ScrollByKey(uint32_t direction, int32_t amount);
  QRESULT ScrollByPad(uint32_t direction, int32_t amount);
  // A scroll bar's thumb taken to thousandths of its pane.
  QRESULT ScrollToFraction(uint32_t thousandths, uint32_t scrollbar);
  QRESULT MoveCaret(uint32_t direction, uint8_t extend);
  QRESULT PointerDown(uint32_t x_kind, uint32_t y_kind, uint32_t flags, DCanvasPoint point,
                      uint8_t* handled);
  QRESULT PointerMove(uint32_t x_kind, uint32_t y_kind, uint32_t flags, DCanvasPoint point,
                      uint8_t* handled);
  QRESULT PointerUp(uint32_t x_kind, uint32_t y_kind, uint32_t flags, DCanvasPoint point,
                    uint8_t* handled);
  QRESULT ClearFind();

  // Editing operations.
  QRESULT InsertNewSlide();
  QRESULT DuplicateSlide();
  QRESULT DeleteSlide();
  // order[i]: the old index of the slide that goes to place i.
  QRESULT ReorderSlides(const uint16_t* order);
  QRESULT Undo();
  QRESULT Redo();
  QRESULT Cut(VFile* clipboard);
  QRESULT Copy(VFile* clipboard);
  QRESULT Paste(VFile* clipboard);
  QRESULT Indent();
  QRESULT Outdent();
  QRESULT InsertText(const VString& text);
  QRESULT DeleteBackward();
  QRESULT InsertParagraphBreak();
  QRESULT InsertParagraphAfter();
  QRESULT FindNext(const VString& text, uint8_t* found);
  QRESULT Replace(const VString& replacement, const VString& text, uint8_t* found);
  QRESULT ReplaceAll(const VString& text, const VString& replacement, int16_t* count);

  // Repairs a view-engine failure by a refresh, else closes the document; the code to show
  // (0 when repaired).
  QRESULT HandleError(QRESULT code);
  QRESULT EndDrag();

  IModel* GetModel() const { return model_; }
  DPresViewMgr* GetViewManager() const { return view_manager_; }
  DViewContext* GetViewContext() { return &context_; }

 private:
  QRESULT AttachViews();
  QRESULT SlideOperation(QRESULT (IModel::*operation)());
  bool EditingReady() const;
  QRESULT CanEdit(uint8_t* editable);
  QRESULT ForwardPointer(int which, DCanvasPoint point, uint8_t* handled);

  DPresViewMgr* view_manager_ = nullptr;
  IModel* model_ = nullptr;
  DImeComposition* selection_editor_ = nullptr;  // the input method's helper, reference counted
  DViewContext context_ = {};
  QRect view_rect_ = {0, 0, 0, 0};
  QRect second_rect_ = {0, 0, 0, 0};
  DCanvasPoint last_point_ = {0, 0};
  uint8_t drag_ = 0;
};

}  // namespace slides
