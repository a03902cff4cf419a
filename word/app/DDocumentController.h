// DDocumentController: the one door from the main window to the open document.  It decides a
// file's kind, makes the model for it (the binary model for Word 97-2003 files and imported
// text; the package model is refused until it exists), imports plain text through a converted
// Word 97 copy, makes the view, and opens, resumes, saves, suspends and closes.  Every other
// operation forwards to the model or the view; an error that comes back goes through
// HandleError, which lets the view recover or releases the document.
#pragma once

#include <cstdint>
#include <memory>

#include "common/DGrowPairArray.h"
#include "common/Utilities.h"
#include "common/VString.h"
#include "word/app/QuillsetErrors.h"
#include "word/layout/DViewContext.h"
#include "word/model/DImeComposition.h"
#include "word/model/IModel.h"

class VFile;

namespace word {
class DCallbackList;
class DWordView;
class DCursor;
class DViewPositionTable;
}  // namespace word

namespace quillset {

class DPlatformExtenderWin;
class DTextImport;

// File kinds.
enum : uint32_t {
  kKindUnknown = 0,
  kKindPackage = 1,
  kKindWord97 = 2,
  kKindWord95 = 3,
  kKindWordXml = 4,
  kKindRtf = 5,
  kKindHtml = 6,
  kKindTextCr = 7,
  kKindTextLf = 8,
  kKindTextCrLf = 9,
  kKindUtf8Bom = 10,
  kKindPdf = 11,
  kKindEncryptedPackage = 12,
};

inline bool IsTextKind(uint32_t kind) { return kind >= kKindTextCr && kind <= kKindTextCrLf; }

// Document states: the second word of the caret gate.
enum : uint32_t { kDocumentStateInitial = 1, kDocumentStateEditable = 3 };

class DDocumentController final : public word::IDocumentTextInput {
 public:
  DDocumentController();
  ~DDocumentController();
  DDocumentController(const DDocumentController&) = delete;
  DDocumentController& operator=(const DDocumentController&) = delete;

  QRESULT Init(const QRect& rect, DPlatformExtenderWin* binding);
  QRESULT SetBounds(const QRect& rect);

  QRESULT Open(VFile* file, uint32_t load_option, word::DSessionRecord* session, uint32_t flags);
  // The kind the caller has just detected for the file (DetectFileType): the next Open of that
  // file takes it instead of reading the file again.
  void SetDetectedKind(const VFile* file, uint32_t kind) {
    detected_file_ = file;
    detected_kind_ = kind;
  }
  QRESULT Resume(VFile* file, word::DSessionRecord* session, bool create_view, uint32_t choice);
  QRESULT Close();
  QRESULT Suspend();
  void Release();
  QRESULT Save(word::DSessionRecord* session);
  QRESULT SaveAs(VFile* target, word::DSessionRecord* session, bool delete_previous,
                 uint32_t target_kind);
  QRESULT CreateBlankDocument(VFile* file, uint32_t kind);

  // File kinds.
  QRESULT DetectFileType(VFile* file, uint32_t* kind);
  static QRESULT DetectCompoundDocument(VFile* file, uint32_t* kind);
  static QRESULT DetectWordPackage(VFile* file, uint32_t* kind);
  static void DetectRtf(const uint8_t* sample, uint32_t length, uint32_t* kind);
  static void DetectWordXml(const uint8_t* sample, uint32_t length, uint32_t* kind);
  static void DetectHtml(const uint8_t* sample, uint32_t length, uint32_t* kind);
  static void DetectPdf(const uint8_t* sample, uint32_t length, uint32_t* kind);
  static void DetectUtf8Bom(const uint8_t* sample, uint32_t length, uint32_t* kind);
  static QRESULT DetectLineBreaks(VFile* file, uint32_t* kind, bool text_named);

  void HasDocument(bool* flag) const;
  QRESULT IsModified(bool* flag);
  QRESULT GetCursor(word::DCursor** caret);
  QRESULT HandleError(QRESULT code);

  // Editing (document state 3 only).
  QRESULT InsertText(const VString* text);
  QRESULT InsertPendingText() override;
  // The composition object's text entry.
  QRESULT InsertText(const VString& text) override { return InsertText(&text); }
  // The input method's composition object, made on first use over the model (0x7370A02
  // without one); the controller keeps it until it is destroyed.
  QRESULT GetImeComposition(word::DImeComposition** composition);
  QRESULT InsertParagraphMark();
  QRESULT InsertPageBreak();

  // The view's operations, as the window calls them (docs/quillset.md lists the mapping).
  QRESULT Redraw(const QRect* rect);
  // The view's caret moves: the mode's bit 0 extends the selection, bit 1 takes the whole story.
  QRESULT Scroll(int32_t direction, uint32_t mode);
  QRESULT MoveCaret(int32_t direction, int32_t x);
  QRESULT MoveCaretVertical(int32_t direction, int32_t x);
  QRESULT HasCaret(bool* flag, int32_t direction);
  QRESULT ActivateAtCaret(bool* acted);
  QRESULT Refresh();
  QRESULT SelectAll();
  QRESULT PointerDown(const QPoint& point, int32_t clicks, bool* handled);
  QRESULT PointerMove(const QPoint& point, bool* handled);
  QRESULT PointerUp(const QPoint& point, bool* handled);
  QRESULT ScrollPage(int32_t direction);
  // A scroll bar's request: its line and page steps go along the bar's own axis.
  QRESULT ScrollBar(uint32_t scrollbar, bool horizontal, int32_t code, int32_t thumb);
  QRESULT CloseOtherWindows();
  QRESULT IsSplit(bool* flag);
  QRESULT IsFootnoteWindowOpen(bool* flag);
  QRESULT IsEndnoteWindowOpen(bool* flag);
  QRESULT IsCommentWindowOpen(bool* flag);
  QRESULT IsTextBoxWindowOpen(bool* flag);
  QRESULT OpenFootnoteWindow();
  QRESULT OpenEndnoteWindow();
  QRESULT OpenCommentWindow();
  QRESULT GoToBookmark(uint32_t index);
  // Whether the story (1 footnotes, 3 comments, 4 endnotes) holds anything.
  QRESULT HasFootnotes(bool* flag) { return StoryHasText(1, flag); }
  QRESULT HasEndnotes(bool* flag) { return StoryHasText(4, flag); }
  QRESULT HasComments(bool* flag) { return StoryHasText(3, flag); }
  QRESULT IsActionAvailable(uint32_t kind, bool* flag);
  QRESULT GetFontCount(uint32_t* count);
  QRESULT GetBookmarkCount(uint32_t* count);
  QRESULT GetWordCount(word::DDocumentStatistics* counts);
  QRESULT Undo();
  QRESULT Redo();
  // The list dialog's forwards.
  QRESULT CreateListManager(word::DListManagerBase** manager);
  QRESULT GetSelectionList(word::IListFormat** format, uint32_t* mixed, bool* flag);
  QRESULT CanContinueList(word::IListFormat* format, word::DListManagerBase* manager, bool* flag);
  // format null removes the selected paragraphs' list.
  QRESULT ApplyList(word::IListFormat* format, word::DListManagerBase* manager, uint32_t continue_list);
  // The exchange files as (kind, VFile*) pairs: kind 0 plain text, 1 RTF.
  QRESULT CopySelection(const DGrowPairArray* files);
  QRESULT CutSelection(const DGrowPairArray* files);
  QRESULT Paste(const DPair& file);

  // The commands' and the dialogs' forwards (DDocumentControllerCommands.cpp).
  QRESULT InsertTable(uint32_t rows, uint32_t columns);
  QRESULT InsertTableRow(uint32_t below);
  QRESULT DeleteTableRows();
  QRESULT DeleteTable();
  QRESULT IncreaseIndent();
  QRESULT DecreaseIndent();
  QRESULT SplitWindow();
  QRESULT CloseSplitPanes();
  QRESULT ActivateNextWindow();
  QRESULT GetBookmarkName(uint32_t index, VString* name, uint32_t* flags);
  QRESULT CheckBookmarkName(const VString& name, uint32_t* valid, uint32_t* exists);
  QRESULT AddBookmark(const VString& name);
  QRESULT RenameBookmark(uint32_t index, const VString& name);
  QRESULT DeleteBookmark(uint32_t index);
  QRESULT GetLinkAtSelection(VString* address, VString* shown, uint32_t* flags);
  QRESULT SetLinkAtSelection(const VString& address, const VString& shown);
  QRESULT RemoveLinkAtSelection();
  QRESULT GetFindTextFromSelection(VString* text);
  QRESULT Find(const VString& text, uint32_t options, word::IFindProgress* progress,
               uint32_t* state);
  QRESULT ReplaceNext(const VString& text, const VString& replacement, uint32_t options,
                      word::IFindProgress* progress, uint32_t* state);
  // count: the replacements this run made.
  QRESULT ReplaceAll(const VString& text, const VString& replacement, uint32_t options,
                     word::IFindProgress* progress, uint32_t* count, uint32_t* state);
  QRESULT EndReplace();
  QRESULT GetSelectionCharFormat(word::DCharFormat* format);
  QRESULT GetFontName(uint32_t index, VString* name);
  QRESULT ApplyCharFormat(const word::DCharFormat* format);
  QRESULT GetSelectionParaFormat(word::DParaFormat* format);
  QRESULT ApplyParaFormat(const word::DParaFormat* format);

  word::IModel* model() const { return model_.get(); }
  word::DWordView* view() const { return view_.get(); }
  bool imported_from_text() const { return imported_from_text_; }
  // The kind of file the open model writes (a package or a Word 97 file), for a document
  // whose own file has gone.
  uint32_t ModelKind() const;
  DTextImport* text_import() const { return text_import_.get(); }
  DPlatformExtenderWin* binding() const { return binding_; }
  uint32_t DocumentState() const;

 private:
  QRESULT CreateModel(uint32_t kind);
  QRESULT CreateView();
  QRESULT EnsureTextImport();
  QRESULT ForwardView(QRESULT result);
  QRESULT StoryHasText(uint32_t story, bool* flag);
  // An editing forward: the call when the document is editable.
  template <typename Edit>
  QRESULT Editing(Edit edit) {
    if (model_ == nullptr) return kControllerErrMissingArgument;
    if (DocumentState() != kDocumentStateEditable) return kOk;
    return ForwardView(edit(model_.get()));
  }
  // A view query of a flag: 0x7370A02 without a view or a flag.
  template <typename Query>
  QRESULT ViewFlag(bool* flag, Query query) {
    if (view_ == nullptr || flag == nullptr) return kControllerErrMissingArgument;
    return ForwardView(query(view_.get(), flag));
  }

  QRect rect_{0, 0, 0, 0};
  std::unique_ptr<word::IModel> model_;
  std::unique_ptr<word::DWordView> view_;
  DPlatformExtenderWin* binding_ = nullptr;
  word::DCallbackList* gate_ = nullptr;
  std::unique_ptr<word::DViewContext> context_;
  VString pending_text_;
  std::unique_ptr<word::DViewPositionTable> positions_;
  std::unique_ptr<DTextImport> text_import_;
  bool imported_from_text_ = false;
  // SetDetectedKind's file and kind, until the next Open.
  const VFile* detected_file_ = nullptr;
  uint32_t detected_kind_ = 0;
  uint32_t load_option_ = 0;
  std::unique_ptr<word::DImeComposition> composition_;
};

}  // namespace quillset
