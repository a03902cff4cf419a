// IModel: the one door through which the word processor's view, application and dialogs reach
// a document.  Its operations are kept in this order (the order of the interface table); every
// position is a (story, position in story) pair, ranges half-open, 0x7FFE7FFE unset.  Unless
// said otherwise an operation returns a result code and skips null outputs.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"

class VFile;
class VString;

namespace word {

class DCharFormat;
class DParaFormat;
class DLinkTarget;
class DListManagerBase;
class DViewPositionTable;
class IPlatformModelExtender;
struct ChpRecord;
struct PapRecord;
struct TapRecord;
struct DPictureRecord;
class IListFormat;

// A clipboard file of one format: 0 plain text (UTF-16LE without mark or terminator), 1 RTF.
enum : uint32_t { kClipboardText = 0, kClipboardRtf = 1 };
struct DClipboardFile {
  uint32_t format;
  VFile* file;
};
// The files a copy writes, one per clipboard format.
struct DCopyOutputs {
  const DClipboardFile* files;
  uint32_t count;
};
struct DSelectionPair;
struct DFontFamily;

// Stories.
enum : uint32_t {
  kStoryMain = 0,
  kStoryFootnotes = 1,
  kStoryHeaders = 2,
  kStoryAnnotations = 3,
  kStoryEndnotes = 4,
  kStoryTextBoxes = 5,
  kStoryHeaderTextBoxes = 6,
  kStoryNone = 7,
};

// The session a document is bound to, kept by the document controller.
struct DSessionRecord {
  uint32_t number;
  uint32_t checksum;
};

// Counts of IModel::GetDocumentStatistics.
struct DDocumentStatistics {
  uint32_t words;
  uint32_t characters;
  uint32_t characters_with_spaces;
  uint32_t paragraphs;
};

// Commands of IModel::IsCommandAvailable.
enum : uint32_t {
  kCommandUndo = 0,
  kCommandRedo = 1,
  kCommandOutsideTable = 2,
  kCommandInsideTable = 3,
  kCommandRowsAtEnd = 4,
  kCommandCopy = 5,
  kCommandCut = 6,
  kCommandInsertLink = 7,
  kCommandFollowLink = 8,
};

// Open modes of IModel::Open.
enum : uint32_t { kOpenRecover = 1, kOpenDiscard = 2 };

class ISelectionChanger {
 public:
  // Replaces the selection of a story by the pairs (story positions) and tells the views.
  virtual QRESULT ChangeSelection(uint32_t story, uint32_t count, const DSelectionPair* pairs,
                                  uint32_t value, uint32_t first, uint32_t last) = 0;

 protected:
  ~ISelectionChanger() = default;
};

// Told how far a search has come (fraction of the searched range); sets stop to end it.
class IFindProgress {
 public:
  virtual void Report(float fraction, uint8_t* stop) = 0;

 protected:
  ~IFindProgress() = default;
};

// Options of the find and replace operations.
enum : uint32_t {
  kFindMatchCase = 1,
  kFindWholeWords = 2,
  kFindSelectDirectly = 4,
};

// Status of a search.
enum : uint32_t {
  kFindFound = 0,
  kFindNotInRange = 1,
  kFindNotToEnd = 2,
  kFindNotAnywhere = 3,
  kFindStopped = 4,
};

// The checker of the word-by-word search: handed each word's text, which it may change, it
// answers what the search does with the word.
enum : uint32_t {
  kWordStop = 0,     // select the word and stop there
  kWordReplace = 1,  // put the changed text in the word's place and go on
  kWordNext = 2,     // go on
};
class IWordChecker {
 public:
  virtual uint32_t CheckWord(VString* word) = 0;

 protected:
  ~IWordChecker() = default;
};

// Status of the word-by-word search.
enum : uint32_t {
  kWordFound = 0,         // a word is selected
  kWordsOfSelection = 1,  // the selection's words are used up
  kWordsToEnd = 2,        // the end of the text is reached
  kWordsAll = 3,          // back where the search began: it is over
};

class IDataProvider {
 protected:
  ~IDataProvider() = default;
};

class IModel : public IDataProvider {
 public:
  // 0-12: text and structure.
  virtual QRESULT GetStoryRange(uint32_t story, uint32_t* start, uint32_t* end) = 0;
  virtual QRESULT GetBlockAt(uint32_t story, uint32_t position, uint32_t level, uint32_t* start,
                             uint32_t* end, uint32_t* nested) = 0;
  virtual QRESULT GetText(uint32_t story, uint32_t position, uint32_t count, VString* text) = 0;
  virtual QRESULT GetRunAt(uint32_t story, uint32_t position, uint32_t* start, uint32_t* end,
                           ChpRecord* properties) = 0;
  virtual QRESULT GetParagraphAt(uint32_t story, uint32_t position, uint32_t* start,
                                 uint32_t* end, PapRecord* properties) = 0;
  virtual QRESULT GetVisibilityAt(uint32_t story, uint32_t position, uint32_t* start,
                                  uint32_t* end, uint32_t* visible, uint32_t* reasons) = 0;
  virtual QRESULT GetFieldExtentAt(uint32_t story, uint32_t position, uint32_t* start,
                                   uint32_t* end, uint32_t* plain) = 0;
  virtual QRESULT GetDisplayParagraphAt(uint32_t story, uint32_t position, uint32_t* start,
                                        uint32_t* end) = 0;
  virtual QRESULT GetWordRange(uint32_t story, uint32_t position, uint32_t include_spaces,
                               uint32_t* start, uint32_t* end) = 0;
  virtual QRESULT GetCharKindAt(uint32_t story, uint32_t position, uint32_t* kind,
                                uint32_t* flags) = 0;
  virtual QRESULT GetTableRowAt(uint32_t story, uint32_t position, uint32_t level,
                                uint32_t* start, uint32_t* end, TapRecord* row) = 0;
  virtual QRESULT GetTableCellAt(uint32_t story, uint32_t position, uint32_t level,
                                 uint32_t* start, uint32_t* end) = 0;
  virtual QRESULT GetCellIndexAt(uint32_t story, uint32_t position, uint32_t level,
                                 uint32_t* index) = 0;
  // 13-23: fonts, bookmarks, links, shapes and text boxes.
  virtual QRESULT GetFontCount(uint32_t* count) = 0;
  // The font record (family and name) of a font index.
  virtual QRESULT GetFontFamily(uint32_t font, DFontFamily* family) = 0;
  virtual QRESULT GetBookmarkRange(uint32_t index, uint32_t* story, uint32_t* start,
                                   uint32_t* end) = 0;
  virtual QRESULT GetLinkAt(uint32_t story, uint32_t position, DLinkTarget* link) = 0;
  virtual QRESULT FindLinkField(uint32_t story, uint32_t from, uint32_t to, uint32_t kind,
                                uint32_t* position) = 0;
  virtual QRESULT GetShapeKindAt(uint32_t story, uint32_t position, uint32_t* kind) = 0;
  virtual QRESULT GetShapeTextRange(uint32_t story, uint32_t position, uint32_t* start,
                                    uint32_t* end) = 0;
  virtual QRESULT GetTextBoxRange(uint32_t story, uint32_t position, uint32_t* start,
                                  uint32_t* end) = 0;
  virtual QRESULT GetTextBoxValue(uint32_t story, uint32_t position, uint32_t* value) = 0;
  virtual QRESULT GetLinkedTextRange(uint32_t story, uint32_t position, uint32_t* start,
                                     uint32_t* end) = 0;
  virtual QRESULT HasTextBoxText(uint32_t story, uint32_t position, uint32_t* flag) = 0;
  // A text box's link, the value that names it while edits move its range, and the range of
  // the box a link names (0 and 0 when none is left).
  QRESULT GetTextBoxLink(uint32_t story, uint32_t position, uint32_t* value) {
    return GetTextBoxValue(story, position, value);
  }
  QRESULT GetTextBoxRangeOfLink(uint32_t story, uint32_t value, uint32_t* start, uint32_t* end) {
    return GetLinkedTextRange(story, value, start, end);
  }
  // 24-29: selection and lists.
  virtual QRESULT GetSelection(uint32_t story, uint32_t* count, const uint32_t** pairs) = 0;
  virtual QRESULT GetSelectionStory(uint32_t* story) = 0;
  virtual QRESULT GetListNumberText(uint32_t story, uint32_t position, VString* text,
                                    uint32_t* alignment, uint32_t* follow) = 0;
  virtual QRESULT GetListNumberRunProperties(uint32_t story, uint32_t position, uint32_t level,
                                             ChpRecord* properties) = 0;
  virtual QRESULT CreateListManager(DListManagerBase** manager) = 0;
  virtual QRESULT GetPreviousListIndex(uint32_t level, DListManagerBase* manager,
                                       uint16_t* index) = 0;
  // flag 1 when the nearest paragraph before the selection that has a list uses a list whose
  // format equals format.
  virtual QRESULT CanContinueList(IListFormat* format, DListManagerBase* manager,
                                  uint32_t* flag) = 0;
  // 30-38: notes and comments.
  virtual QRESULT GetFootnoteMarkText(uint32_t story, uint32_t position, VString* text) = 0;
  virtual QRESULT GetFootnoteTextRange(uint32_t story, uint32_t reference, uint32_t* start,
                                       uint32_t* end) = 0;
  virtual QRESULT GetFootnoteReference(uint32_t story, uint32_t position, uint32_t* reference) = 0;
  virtual QRESULT GetEndnoteMarkText(uint32_t story, uint32_t position, VString* text) = 0;
  virtual QRESULT GetEndnoteTextRange(uint32_t story, uint32_t reference, uint32_t* start,
                                      uint32_t* end) = 0;
  virtual QRESULT GetEndnoteReference(uint32_t story, uint32_t position, uint32_t* reference) = 0;
  virtual QRESULT GetCommentMarkText(uint32_t story, uint32_t position, VString* text) = 0;
  virtual QRESULT GetCommentTextRange(uint32_t story, uint32_t reference, uint32_t* start,
                                      uint32_t* end) = 0;
  virtual QRESULT GetCommentReference(uint32_t story, uint32_t position, uint32_t* reference) = 0;
  // 39-41: runs and pictures.
  virtual QRESULT GetRunFontName(uint32_t story, uint32_t position, VString* name,
                                 uint16_t* value) = 0;
  virtual QRESULT QueryRunValues(uint32_t story, uint32_t position, uint32_t* first,
                                 uint32_t* second) = 0;
  virtual QRESULT GetPictureAt(uint32_t story, uint32_t position, uint32_t flag,
                               DPictureRecord* picture) = 0;
  // 42.
  virtual ~IModel() = default;
  // 43-51: sessions and files.
  virtual QRESULT Load(VFile* file, IPlatformModelExtender* platform, uint32_t reserved,
                       uint32_t quiet, const uint32_t* initial_selection, uint32_t* flags,
                       uint32_t check_value) = 0;
  virtual QRESULT Close() = 0;
  virtual QRESULT SaveRecoveryState(DViewPositionTable* views) = 0;
  virtual QRESULT Open(VFile* file, IPlatformModelExtender* platform,
                       const DSessionRecord* session, DViewPositionTable* views,
                       uint32_t mode) = 0;
  virtual QRESULT DiscardSession(IPlatformModelExtender* platform, const uint32_t* session,
                                 uint32_t keep) = 0;
  virtual QRESULT HasUnsavedChanges(uint32_t* flag) = 0;
  virtual void GetSession(DSessionRecord* session) = 0;
  virtual VFile* GetFile() = 0;
  virtual QRESULT SetFile(VFile* file) = 0;
  // 52-61: the selection's contents and formats.
  virtual QRESULT GetSelectedText(VString* text) = 0;
  virtual QRESULT GetSelectionCharFormat(uint32_t story, DCharFormat* format) = 0;
  virtual QRESULT GetSelectionParaFormat(uint32_t story, DParaFormat* format) = 0;
  // The format (a new reference the caller releases, none when the selection has no single
  // list), whether the list differs across the selection, whether it restarts there.
  virtual QRESULT GetSelectionListFormat(IListFormat** format, uint32_t* mixed,
                                         uint32_t* restart) = 0;
  virtual QRESULT GetSelectionListLevels(uint8_t levels[9]) = 0;
  virtual QRESULT GetBookmarkCount(uint32_t* count) = 0;
  virtual QRESULT GetBookmarkName(uint32_t index, VString* name, uint32_t* flags) = 0;
  virtual QRESULT GetDocumentStatistics(DDocumentStatistics* counts) = 0;
  virtual QRESULT CopySelection(DCopyOutputs* outputs) = 0;
  virtual ISelectionChanger* GetSelectionChanger() = 0;
  // 62-64: saving.
  virtual QRESULT Save(uint32_t ignored, uint32_t flag) = 0;
  virtual QRESULT SaveAs(VFile* target, uint32_t delete_old) = 0;
  virtual QRESULT SaveCopy(VFile* target) = 0;
  // 65-85: editing.
  virtual QRESULT InsertText(const VString* text, uint32_t flags) = 0;
  virtual QRESULT EditOutsideTable(uint32_t first, uint32_t second) = 0;
  virtual QRESULT DeleteTable() = 0;
  virtual QRESULT EditInsideTable(uint32_t* flag) = 0;
  virtual QRESULT DeleteTableRows() = 0;
  virtual QRESULT ShowUnavailable() = 0;
  // The same notice again (two slots share one body); the word is not read.
  virtual QRESULT ShowUnavailable(uint32_t unused) = 0;
  virtual QRESULT ApplyCharFormatToSelection(const DCharFormat& format) = 0;
  virtual QRESULT ApplyParaFormatToSelection(const DParaFormat& format) = 0;
  virtual QRESULT ApplyListToSelection(uint32_t level, DListManagerBase* manager,
                                       uint32_t continue_list) = 0;
  // The list format on the selected paragraphs, one action (none removes their list): with
  // continue_list they join the list before them when CanContinueList holds, else the format
  // becomes a list of the document's own that they start.
  virtual QRESULT ApplyList(IListFormat* format, DListManagerBase* manager,
                            uint32_t continue_list) = 0;
  virtual QRESULT IncreaseIndent() = 0;
  virtual QRESULT DecreaseIndent() = 0;
  virtual QRESULT CheckBookmarkName(const VString& name, uint32_t* valid, uint32_t* exists) = 0;
  virtual QRESULT AddBookmark(const VString& name) = 0;
  virtual QRESULT RenameBookmark(uint32_t index, const VString& name) = 0;
  virtual QRESULT DeleteBookmark(uint32_t index) = 0;
  virtual QRESULT GetLinkAtSelection(uint32_t* classification, VString* address,
                                     VString* shown) = 0;
  virtual QRESULT SetLinkAtSelection(const VString& address, const VString& shown) = 0;
  virtual QRESULT RemoveLinkAtSelection() = 0;
  virtual QRESULT Cut(DCopyOutputs* outputs) = 0;
  virtual QRESULT Paste(const DClipboardFile& clipboard) = 0;
  // 86-99: undo, commands, find and replace.
  virtual QRESULT Undo() = 0;
  virtual QRESULT Redo() = 0;
  virtual QRESULT IsCommandAvailable(uint32_t command, uint32_t* flag) = 0;
  // The word-by-word search: from the selection's words on over the rest of the text and
  // round from its start, each word handed to the checker until it stops at one.
  virtual QRESULT StartWordSearch(IWordChecker* checker, uint32_t* status) = 0;
  virtual QRESULT ContinueWordSearch(IWordChecker* checker, uint32_t* status) = 0;
  virtual QRESULT EndWordSearch() = 0;
  virtual QRESULT GetFindTextFromSelection(VString* text) = 0;
  virtual QRESULT Find(const VString& text, uint32_t options, IFindProgress* progress,
                       uint32_t* status) = 0;
  // Find with the model's stored find text.
  virtual QRESULT FindAgain(uint32_t options, IFindProgress* progress, uint32_t* status) = 0;
  // The selection is replaced when it is a match, then the next match found; result is what
  // posting the change gave.
  virtual QRESULT ReplaceNext(const VString& text, const VString& replacement, uint32_t options,
                              IFindProgress* progress, uint32_t* status, QRESULT* result) = 0;
  // Every match replaced in one user action, which EndReplace ends.
  virtual QRESULT ReplaceAll(const VString& text, const VString& replacement, uint32_t options,
                             IFindProgress* progress, uint32_t* status, QRESULT* result) = 0;
  virtual QRESULT EndReplace() = 0;
  virtual QRESULT SetComposing(uint32_t flag) = 0;
  virtual QRESULT CheckDataObjects() = 0;
};

// The kind and flag word of a character for IModel::GetCharKindAt: code is the UTF-16 unit (or
// the single-byte form), special whether its character properties mark it special, endnote
// whether a special note reference (code 2) is an endnote's.
void ClassifyCharacter(uint32_t code, bool special, bool endnote, uint32_t* kind,
                       uint32_t* flags);

}  // namespace word
