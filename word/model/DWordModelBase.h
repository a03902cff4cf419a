// DWordModelBase: the format-neutral half of the word processor's document model.  It carries
// the operations of IModel that do not depend on the file format (the open driver, sessions and
// their journals, change brackets, saving, the structure queries) and adds 58 format hooks
// after the interface, which the format models fill.  Hook positions are document positions
// (story start plus story position) unless said otherwise; the current story is the one last
// made current through SelectStory.  Buffers a hook hands out are allocated with new uint8_t[]
// (or new char16_t[]) and freed by the base with delete[].
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ITimerManagerCallback.h"
#include "common/ResultCode.h"
#include "common/VString.h"
#include "word/model/DBkmk.h"
#include "word/model/DChangeJournal.h"
#include "word/model/DSelection.h"
#include "word/model/IModel.h"
#include "word/model/PropertyConversion.h"
#include "word/model/TextQueries.h"

class DListenerRegistry;
class ITimerManager;
class VFile;

namespace word {

class DBkmkMgr;
class DDataChangeMessage;
class DDataMessenger;
class DLvc;
struct DLvcElement;
class DStoryMap;
class DWordState;
class IFib;
class IListFormat;
class DWordModelBase;
class IRtfReader;
struct DChangeRange;

// The properties of one list level as the format keeps them (the follow character at byte 15).
constexpr uint32_t kListLevelPropertiesSize = 28;
constexpr uint32_t kListLevelFollowOffset = 15;
struct DListLevelProperties {
  uint8_t bytes[kListLevelPropertiesSize];
};

// One level of a list as the number text counts it.
struct DListLevelEntry {
  uint32_t start_value;
  uint8_t number_format;
  uint8_t flags;
  uint16_t value;
  uint8_t extra;
};

// Hyperlink classification of the selection.
enum : uint32_t {
  kLinkSelectionOne = 0,
  kLinkSelectionSeveral = 1,
  kLinkSelectionOtherField = 2,
  kLinkSelectionNoField = 4,
  kLinkSelectionRanges = 8,
  kLinkSelectionUnsuitableText = 16,
  kLinkSelectionNoteEnd = 32,
};

// Where a search stands (document positions).
enum : uint32_t {
  kFindFromCaret = 0,
  kFindInRange = 1,
  kFindFromSelection = 2,
  kFindFromStart = 3,
  kFindRunning = 4,
  kFindFinished = 5,
};
struct DFindState {
  uint32_t search_start = 0;
  uint32_t search_end = 0;
  uint32_t current = 0;
  uint32_t replacements = 0;
  uint32_t mode = kFindFinished;
  uint32_t pending_mode = kFindFinished;
};

// The pieces of a text read for a search: where each lies in the text and in the document.
struct DTextPiece {
  uint32_t offset;
  uint32_t position;
  uint32_t length;
};
class DTextPieces {
 public:
  QRESULT Add(uint32_t offset, uint32_t position, uint32_t length);
  void Clear() { count_ = 0; }
  uint32_t GetCount() const { return count_; }
  const DTextPiece& operator[](uint32_t index) const { return pieces_[index]; }

 private:
  std::unique_ptr<DTextPiece[]> pieces_;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// Trims the spaces at both ends; plain is set when no character below 33 remains.
QRESULT TrimAndCheckFindText(VString* text, uint32_t* plain);

// Result codes of the open driver, the sessions and saving.
enum : QRESULT {
  modelErrAlreadyLoaded = 0x0737032D,     // a second Load of one model
  modelErrUnsavedEdits = 0x0737032E,      // the session holds edits; neither recover nor discard
  modelErrChangedDocument = 0x0737032F,   // as above, made to a document that changed since
  modelErrPasswordCancelled = 0x07370330, // the user cancelled the password request
  modelErrPasswordUnanswered = 0x07370302,// nobody answered the password request
  modelErrPasswordRequest = 0x07370001,   // the password request could not be made
  modelErrSaveStorageFull = 0x07370327,   // a copy under another name filled the storage
  modelErrLowStorage = 0x07370324,        // too little storage for a recovery's copies
  modelErrNoWordSearch = 0x07370332,
};

// Protection flags of the document (filled by CheckProtection).
enum : uint32_t {
  kProtectionPassword = 1,
  kProtectionWriteReservation = 2,
  kProtectionReadOnlyRecommended = 0x100,
};

// The flags word of an open.
enum : uint32_t {
  kOpenFlagPassword = 1,
  kOpenFlagResuming = 2,
  kOpenFlagSaveAfterOpen = 4,
  kOpenFlagRecovered = 8,
  kOpenFlagRecover = 16,
  kOpenFlagDiscard = 32,
};

// Resource messages the model shows.
enum : uint32_t {
  kMessageSessionFilesMissing = 6,
  kMessageWriteReservation = 7,
  kMessageRecovered = 8,
  kMessageLowStorage = 9,
};

// Edit kinds of the change brackets.
enum : uint32_t {
  kEditText = 0,
  kEditFormat = 1,
  kEditReplace = 2,
  kEditTable = 3,
  kEditField = 5,
};

constexpr uint32_t kEditTimerInterval = 180000;
// How soon after an edit began, or after its last write, what it did so far reaches the
// journals (the edit itself stays open and one undo step).
constexpr uint32_t kJournalWriteInterval = 1000;
// Room an action must find on the session's volume before it begins (written into a file of
// the session's and deleted again): without it the action is refused before it changes
// anything, so that what an action writes reaches the journals whole.
constexpr uint32_t kActionRoom = 16384;
constexpr uint32_t kLowStorageBytes = 25000;
constexpr uint32_t kSessionPrefixSize = 12;

// Forwards every selection change of the view to the model.
class DWordModelSelectionChanger : public ISelectionChanger {
 public:
  explicit DWordModelSelectionChanger(DWordModelBase* model) : model_(model) {}
  QRESULT ChangeSelection(uint32_t story, uint32_t count, const DSelectionPair* pairs,
                          uint32_t value, uint32_t first, uint32_t last) override;

 private:
  DWordModelBase* model_;
};

// Tells the bookmark manager where the text box holding a document position lies.
class DWordModelTextBoxHelper : public ITextBoxBoundsHelper {
 public:
  explicit DWordModelTextBoxHelper(DWordModelBase* model) : model_(model) {}
  QRESULT GetTextBoxBounds(uint32_t position, uint32_t* start, uint32_t* end) override;

 private:
  DWordModelBase* model_;
};

// Receives the edit timer.
class DWordModelTimerManagerCallback : public ITimerManagerCallback {
 public:
  explicit DWordModelTimerManagerCallback(DWordModelBase* model) : model_(model) {}
  QRESULT OnTimer(uint32_t timer_id, uint32_t user_value) override;

 private:
  DWordModelBase* model_;
};

class DWordModelBase : public IModel {
 public:
  DWordModelBase();
  ~DWordModelBase() override;
  DWordModelBase(const DWordModelBase&) = delete;
  DWordModelBase& operator=(const DWordModelBase&) = delete;

  // ---- IModel operations the base carries.
  QRESULT GetBlockAt(uint32_t story, uint32_t position, uint32_t level, uint32_t* start,
                     uint32_t* end, uint32_t* nested) override;
  QRESULT GetRunAt(uint32_t story, uint32_t position, uint32_t* start, uint32_t* end,
                   ChpRecord* properties) override;
  QRESULT GetParagraphAt(uint32_t story, uint32_t position, uint32_t* start, uint32_t* end,
                         PapRecord* properties) override;
  QRESULT GetDisplayParagraphAt(uint32_t story, uint32_t position, uint32_t* start,
                                uint32_t* end) override;
  QRESULT GetTableRowAt(uint32_t story, uint32_t position, uint32_t level, uint32_t* start,
                        uint32_t* end, TapRecord* row) override;
  QRESULT GetTableCellAt(uint32_t story, uint32_t position, uint32_t level, uint32_t* start,
                         uint32_t* end) override;
  QRESULT GetBookmarkRange(uint32_t index, uint32_t* story, uint32_t* start,
                           uint32_t* end) override;
  QRESULT FindLinkField(uint32_t story, uint32_t from, uint32_t to, uint32_t kind,
                        uint32_t* position) override;
  QRESULT GetSelection(uint32_t story, uint32_t* count, const uint32_t** pairs) override;
  QRESULT GetSelectionStory(uint32_t* story) override;

  QRESULT Load(VFile* file, IPlatformModelExtender* platform, uint32_t reserved, uint32_t quiet,
               const uint32_t* initial_selection, uint32_t* flags, uint32_t check_value) override;
  QRESULT Close() override;
  QRESULT SaveRecoveryState(DViewPositionTable* views) override;
  QRESULT Open(VFile* file, IPlatformModelExtender* platform, const DSessionRecord* session,
               DViewPositionTable* views, uint32_t mode) override;
  QRESULT DiscardSession(IPlatformModelExtender* platform, const uint32_t* session,
                         uint32_t keep) override;
  QRESULT HasUnsavedChanges(uint32_t* flag) override;
  void GetSession(DSessionRecord* session) override;
  VFile* GetFile() override { return document_file_.get(); }
  QRESULT SetFile(VFile* file) override;
  QRESULT GetBookmarkCount(uint32_t* count) override;
  QRESULT GetBookmarkName(uint32_t index, VString* name, uint32_t* flags) override;
  QRESULT GetDocumentStatistics(DDocumentStatistics* counts) override;
  ISelectionChanger* GetSelectionChanger() override { return selection_changer_.get(); }
  QRESULT Save(uint32_t ignored, uint32_t flag) override;
  QRESULT SaveAs(VFile* target, uint32_t delete_old) override;
  QRESULT SaveCopy(VFile* target) override;
  QRESULT CheckBookmarkName(const VString& name, uint32_t* valid, uint32_t* exists) override;
  QRESULT SetComposing(uint32_t flag) override;

  // ---- Selection queries, editing, undo and redo (DWordModelSelectionQueries.cpp,
  // DWordModelEditSupport.cpp, DWordModelEditing.cpp, DWordModelUndo.cpp).
  QRESULT GetWordRange(uint32_t story, uint32_t position, uint32_t include_spaces,
                       uint32_t* start, uint32_t* end) override;
  QRESULT GetCellIndexAt(uint32_t story, uint32_t position, uint32_t level,
                         uint32_t* index) override;
  QRESULT GetPreviousListIndex(uint32_t level, DListManagerBase* manager,
                               uint16_t* index) override;
  QRESULT CanContinueList(IListFormat* format, DListManagerBase* manager,
                          uint32_t* flag) override;
  QRESULT GetSelectedText(VString* text) override;
  QRESULT GetSelectionCharFormat(uint32_t story, DCharFormat* format) override;
  QRESULT GetSelectionParaFormat(uint32_t story, DParaFormat* format) override;
  QRESULT GetSelectionListFormat(IListFormat** format, uint32_t* mixed,
                                 uint32_t* restart) override;
  QRESULT GetSelectionListLevels(uint8_t levels[9]) override;
  QRESULT InsertText(const VString* text, uint32_t flags) override;
  QRESULT DeleteTable() override;
  QRESULT DeleteTableRows() override;
  QRESULT ApplyCharFormatToSelection(const DCharFormat& format) override;
  QRESULT ApplyParaFormatToSelection(const DParaFormat& format) override;
  QRESULT ApplyListToSelection(uint32_t level, DListManagerBase* manager,
                               uint32_t continue_list) override;
  QRESULT ApplyList(IListFormat* format, DListManagerBase* manager,
                    uint32_t continue_list) override;
  QRESULT IncreaseIndent() override;
  QRESULT DecreaseIndent() override;
  QRESULT Cut(DCopyOutputs* outputs) override;
  QRESULT Undo() override;
  QRESULT Redo() override;

  // ---- List number texts.
  QRESULT GetListNumberText(uint32_t story, uint32_t position, VString* text, uint32_t* alignment,
                            uint32_t* follow) override;
  // The numbers of levels 0 to the paragraph's own (nine entries each) of the paragraph at a
  // document position; levels holds the paragraph's list levels down to its own.
  QRESULT CountListNumbers(uint32_t position, const DListLevelEntry* levels, uint32_t* numbers);

  // ---- Find and replace.
  QRESULT GetFindTextFromSelection(VString* text) override;
  QRESULT Find(const VString& text, uint32_t options, IFindProgress* progress,
               uint32_t* status) override;
  QRESULT ReplaceNext(const VString& text, const VString& replacement, uint32_t options,
                      IFindProgress* progress, uint32_t* status, QRESULT* result) override;
  QRESULT ReplaceAll(const VString& text, const VString& replacement, uint32_t options,
                     IFindProgress* progress, uint32_t* status, QRESULT* result) override;
  QRESULT EndReplace() override;
  // The word-by-word search over the checker (DWordModelWordSearch.cpp) and the search again
  // of the last find text.
  QRESULT StartWordSearch(IWordChecker* checker, uint32_t* status) override;
  QRESULT ContinueWordSearch(IWordChecker* checker, uint32_t* status) override;
  QRESULT EndWordSearch() override;
  QRESULT FindAgain(uint32_t options, IFindProgress* progress, uint32_t* status) override;

  // ---- Bookmarks at the selection.
  QRESULT AddBookmark(const VString& name) override;
  QRESULT RenameBookmark(uint32_t index, const VString& name) override;
  QRESULT DeleteBookmark(uint32_t index) override;

  // ---- Hyperlinks at the selection (flags: the classification, plus 16 when the selected
  // text cannot be shown as the link's text).
  QRESULT GetLinkAtSelection(uint32_t* flags, VString* address, VString* shown) override;
  QRESULT SetLinkAtSelection(const VString& address, const VString& shown) override;
  QRESULT RemoveLinkAtSelection() override;

  // ---- Copy and paste.
  QRESULT CopySelection(DCopyOutputs* outputs) override;
  QRESULT Paste(const DClipboardFile& clipboard) override;

  // ---- Format hooks, slots 100 to 157, in slot order.
  // 100: the paragraph holding the position, its end after its mark.
  virtual QRESULT GetParagraphProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                         PapRecord* properties) = 0;
  // 101: the run of equal properties holding the position (flag 1 for the selection's format).
  virtual QRESULT GetRunProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                   ChpRecord* properties, uint32_t flag) = 0;
  // 102: the table row at the nesting level holding the position.
  virtual QRESULT GetRowProperties(uint32_t position, uint32_t level, uint32_t* start,
                                   uint32_t* end, TapRecord* row) = 0;
  // 103: the cell at the level, its end after its cell mark.
  virtual QRESULT GetCellRange(uint32_t position, uint32_t level, uint32_t* start,
                               uint32_t* end) = 0;
  // 104: replaces the selection and tells the views (story positions; a body in the base).
  virtual QRESULT PostSelectionChange(uint32_t story, uint32_t count, const DSelectionPair* pairs,
                                      uint32_t value, uint32_t window_start,
                                      uint32_t window_end);
  // 105: the data messenger and the format's helper objects, once, at set-up.
  virtual QRESULT CreateDataObjects() = 0;
  // 106: an error when the file is not of the model's format.
  virtual QRESULT CheckFile(VFile* file, uint32_t value) = 0;
  // 107: present = every session file a resume needs exists (the saved state not empty).
  virtual QRESULT OpenSessionFiles(IPlatformModelExtender* platform, uint32_t* present) = 0;
  // 108: deletes every file of the session named by the prefix; with keep, files holding
  // unsaved edits are packed into a recovered-data file first.
  virtual QRESULT DeleteSessionFiles(uint32_t keep) = 0;
  // 109: protection flags (kProtection*).
  virtual QRESULT CheckProtection(uint32_t* flags) = 0;
  // 110: nonzero when the password is accepted; no side effect a retry must undo.
  virtual uint32_t VerifyPassword(const VString& password) = 0;
  // 111: chooses between a fresh session and resuming the one the prefix names.
  virtual QRESULT OpenDocumentFile(uint32_t* resume_edit_count, uint32_t* flags,
                                   uint32_t* fresh) = 0;
  // 112: the format's own open session files are closed (and deleted with the flag).
  virtual QRESULT CloseSessionFiles(uint32_t delete_files) = 0;
  // 113: the document's file information block.
  virtual QRESULT ReadFileInfo(IFib** fib, uint32_t reserved) = 0;
  // 114: the saved state and every stored data object, loaded and given to the messenger.
  virtual QRESULT CreateStoredObjects(uint32_t resume_edit_count, uint32_t fresh) = 0;
  // 115: the model's listeners for channels 2001, 2002 and 2003.
  virtual QRESULT RegisterListeners() = 0;
  // 116: the document is ready for queries; the document's own file is closed.
  virtual QRESULT CreateRecordObjects(uint32_t resume_edit_count, uint32_t fresh) = 0;
  // 117: the story map and every per-story table switch to the story; cached ranges go.
  virtual QRESULT SelectStory(uint32_t story) = 0;
  // 118: the UTF-16 code unit at the position.
  virtual QRESULT GetCharAt(uint32_t position, char16_t* character) = 0;
  // 119: set when the mark at the position ends a table row.
  virtual QRESULT IsRowEndAt(uint32_t position, uint32_t* flag) = 0;
  // 120, 121: the formatting of a link's text, saved and put back.
  virtual QRESULT SaveLinkTextFormat(uint32_t position, uint8_t** buffer, uint32_t* length) = 0;
  virtual QRESULT RestoreLinkTextFormat(uint32_t start, uint32_t end, const uint8_t* buffer,
                                        uint32_t length) = 0;
  // 122: a list level's properties and its level text (text freed by the base).
  virtual QRESULT GetListLevelText(uint32_t list_index, uint32_t level,
                                   DListLevelProperties* properties, char16_t** text,
                                   uint32_t* length, uint8_t* value) = 0;
  // 123: a list level's start value, number format and flags.
  virtual QRESULT GetListLevelEntry(uint32_t list_index, uint32_t level,
                                    DListLevelEntry* entry) = 0;
  // 124: the restart limit of a level: a shallower paragraph at or above the limit restarts
  // its numbering (the level itself normally, 0 for level 0 and for a level never restarted).
  virtual uint32_t GetLevelRestartLimit(uint32_t level, const DListLevelEntry& entry) = 0;
  // 125: the selection list holds exactly these pairs (story positions) in the current story.
  virtual QRESULT SetSelection(uint32_t count, const DSelectionPair* pairs, uint32_t flag) = 0;
  // 126-130: the model's objects, or none before they exist.
  virtual DWordState* GetWordState() = 0;
  virtual DDataMessenger* GetDataMessenger() = 0;
  virtual IFib* GetFib() = 0;
  virtual DLvc* GetLevelCache() = 0;
  virtual DBkmkMgr* GetBookmarkManager() = 0;
  // 131: the range becomes a HYPERLINK field whose result is its text.
  virtual QRESULT InsertHyperlink(uint32_t start, uint32_t end, const VString& address,
                                  uint32_t flag) = 0;
  // 132: removes the field beginning there; with keep its shown text stays.
  virtual QRESULT RemoveFieldAt(uint32_t begin, uint32_t keep, uint32_t reserved,
                                uint32_t* removed) = 0;
  // 133-135: bookmark entries; a removal moves later indexes down by one.
  virtual QRESULT AddBookmarkEntry(uint32_t start, uint32_t end, const VString& name) = 0;
  virtual QRESULT RenameBookmarkEntry(uint32_t index, const VString& name) = 0;
  virtual QRESULT RemoveBookmarkEntry(uint32_t index) = 0;
  // 136: saves the document into a file (a body in the base).
  virtual QRESULT SaveDocument(VFile* target, uint32_t flag);
  // 137: a complete document of the model's format in the target, and its checksum as
  // OpenDocumentFile computes it.
  virtual QRESULT SaveToFile(VFile* target, uint32_t flag, uint32_t* checksum) = 0;
  // 138: a copy saved under another name carries no write reservation.
  virtual QRESULT ClearWriteReservation() = 0;
  // A document of the model's format in the target made from the session alone, for a document
  // whose file is gone (deleted, or its card taken out) while it was open.  A format without
  // one answers that the file is not found.
  virtual QRESULT WriteSessionDocument(VFile* target);
  // The session copies' buffered bytes written to their files (after a flush of the tables).
  virtual QRESULT FlushSessionCopies() { return kOk; }
  // 139: format-side preparation before the flush of a save.
  virtual QRESULT PrepareSave() = 0;
  // 140: no range cached for queries survives an undo or redo.
  virtual QRESULT ForgetCachedRanges() = 0;
  // 141: deletions queued by a replay are applied.
  virtual QRESULT ProcessQueuedMessages() = 0;
  // 142: deletes the range's text and inserts the text at its start; both ranges end
  // collapsed at their start.
  virtual QRESULT ReplaceRange(DSelectionPair* document_range, DSelectionPair* story_range,
                               const VString* text, DDataChangeMessage* message,
                               uint32_t flags) = 0;
  // 143: deletes a story range from the text and every structure referring to it.
  virtual QRESULT DeleteRange(const DSelectionPair& story_range, uint32_t first,
                              uint32_t second) = 0;
  // 144, 145: what typing a paragraph mark carries over, and its insertion.
  virtual QRESULT GetParagraphInsertInfo(const DSelectionPair& range, uint32_t* flag,
                                         uint8_t** buffer, uint32_t* length) = 0;
  virtual QRESULT InsertTextAt(uint32_t position, const uint8_t* buffer, uint32_t length) = 0;
  // 146, 147: around every typed insertion; a flag left set by 147 widens the change to the
  // paragraph's end.
  virtual QRESULT PrepareInsert(const DSelectionPair& range, uint32_t* flag, uint8_t** first,
                                uint32_t* first_length, uint8_t** second,
                                uint32_t* second_length) = 0;
  virtual QRESULT FinishInsert(uint32_t position, const uint8_t* first, uint32_t first_length,
                               const uint8_t* second, uint32_t second_length,
                               uint32_t* flag) = 0;
  // 148, 149: formatting over a document range.
  virtual QRESULT ApplyCharFormat(const DCharFormat& format, const DSelectionPair& range) = 0;
  virtual QRESULT ApplyParaFormat(const DParaFormat& format, const DSelectionPair& range,
                                  uint32_t first, uint32_t second) = 0;
  // 150: writes back a row record read through GetRowProperties.
  virtual QRESULT SetRowProperties(uint32_t position, uint32_t level, const TapRecord& row) = 0;
  // 151: the style that follows a style at a new paragraph mark.
  virtual QRESULT GetNextStyle(uint32_t style, uint32_t* next) = 0;
  // 152: the list and level attributes (8, 9, 10) of the format for that list and level.
  virtual QRESULT GetListFormat(uint32_t list_index, uint32_t reserved, uint32_t level,
                                uint32_t one, DParaFormat* format) = 0;
  // 153: a new list and its override; its index reported.
  virtual QRESULT AddList(IListFormat* definition, uint32_t* list_index) = 0;
  // 154: before an RTF paste.
  virtual QRESULT PrepareRtfPaste() = 0;
  // 155: the unit of the current story (main text, a note, a header, an annotation, a text
  // box) holding the position.
  virtual QRESULT GetStoryUnitRange(uint32_t position, uint32_t* start, uint32_t* end) = 0;
  // 156: every data object and journal closes its files, deleting them with the flag; the
  // base's body does this for the base's objects and deletes the data objects through the
  // messenger, so a format model's override forgets its pointers to them after calling it.
  virtual QRESULT CloseStorage(uint32_t delete_files);
  // 157: the total length of all stories; 0x7370003 without a file information block.
  virtual QRESULT GetFibValue(uint32_t* value) = 0;

  // ---- Edit support: the change-range table, the selection around undo and redo, tables and
  // cells, formats over the selection, paragraph and list helpers (document positions unless
  // a name says story).
  static QRESULT CreateChangeRangeTable(DChangeRange** table);
  void AddChangeToRangeTable(uint32_t story, uint32_t kind, uint32_t direction,
                             DChangeRange* table) const;
  static void GetRangeFromTable(uint32_t story, uint32_t kind, const DChangeRange* table,
                                DSelectionPair* range);
  void FillDataChangeFromTable(uint32_t story, uint32_t kind, const DSelectionPair& range,
                               uint32_t forward, const DChangeRange* table);
  QRESULT SaveSelectionPairs(DSelectionPair** pairs, uint32_t* count, uint32_t* story) const;
  static void ShiftSavedPairs(DSelectionPair* pairs, uint32_t count, uint32_t pairs_story,
                              uint32_t position, uint32_t change_story, int32_t distance);
  QRESULT ClearSelection();
  QRESULT RestoreSelectionAfterUndo(uint32_t story, uint32_t kind, const DChangeRange* table,
                                    uint32_t count, const DSelectionPair* pairs,
                                    DSelectionPair* range);
  QRESULT RestoreSelectionAfterRedo(uint32_t edit_number, uint32_t story, uint32_t kind,
                                    const DChangeRange* table, uint32_t count,
                                    const DSelectionPair* pairs, DSelectionPair* message_range,
                                    DSelectionPair* range);
  QRESULT ClassifyTableSelection(uint32_t start, uint32_t end, uint32_t* extent,
                                 uint32_t* level, uint32_t* flags);
  QRESULT GetCellIndex(uint32_t position, uint32_t level, uint32_t* index);
  QRESULT GetCellBounds(uint32_t position, uint32_t level, int16_t* left, int16_t* right);
  QRESULT GetCellAfter(uint32_t position, uint32_t n, uint32_t level, uint32_t* start,
                       uint32_t* end);
  QRESULT DeleteWithinCell(uint32_t position, const DSelectionPair& range, uint32_t level,
                           uint32_t first, uint32_t second, uint32_t* start, uint32_t* end);
  QRESULT ClearVerticalMergeStarts(uint32_t position, uint32_t level);
  QRESULT FixVerticalMerges(uint32_t position, uint32_t level);
  QRESULT ApplyCharFormatOverSelection(const DCharFormat& format, DSelectionPair* range);
  QRESULT ApplyParaFormatOverSelection(const DParaFormat& format, DSelectionPair* range);
  // The list attributes of a list at a level (kNone: no list) over the selection.
  QRESULT ApplyListFormatFrom(uint32_t list_index, uint32_t level, DSelectionPair* range);
  QRESULT ApplyNextStyle(uint32_t position);
  QRESULT ClearListFormat(uint32_t position);
  QRESULT IsAtParagraphEnd(const DSelectionPair& range, uint32_t* flag);
  QRESULT IsWholeListParagraph(const DSelectionPair& range, uint32_t* flag);
  QRESULT IsAtNestedTableStart(const DSelectionPair& range, uint32_t* flag);
  QRESULT LimitToParagraph(uint32_t position, uint32_t limit, uint32_t* out);
  static void SetParagraphChangeFlag(bool flag, DChangeJournal* journal,
                                     DDataChangeMessage* message);
  QRESULT GetListCommandState(uint32_t level, DListManagerBase* manager, uint32_t continue_list,
                              uint32_t* state, uint16_t* previous);
  // An edit left open ended, and the edit count the list commands' undo step starts from.
  QRESULT StartListEdit(uint32_t* edit_count_before);
  // The list value of the nearest paragraph with a list before the selection (0 when none).
  QRESULT GetPrecedingListValue(uint16_t* value);
  QRESULT ReassignList(uint32_t position, uint32_t list_index, uint32_t options,
                       DSelectionPair* range);
  QRESULT WidenByOneCharacter(DSelectionPair* document_range, DSelectionPair* story_range,
                              uint32_t at_end, uint32_t* widened);
  // Plain text copied out or pasted in: control characters become marks or "_"; a position
  // (else kNone) lets special characters stored as 33-41 become "_" too.
  QRESULT CleanPlainText(VString* text, uint32_t position);
  // The selection, pair after pair of an iteration the caller has begun, as RTF.
  QRESULT CopySelectionAsRtf(VFile* file);

  // ---- The editing operations' paths and helpers.
  QRESULT DeleteSelectionRanges(const VString* text, QRESULT* posted);
  QRESULT TypeAtSelection(const VString* text, uint32_t flags, QRESULT* posted);
  QRESULT AdjustDeletionRange(DSelectionPair* document_range, DSelectionPair* story_range,
                              uint32_t has_text, uint32_t keep, uint32_t* changed);
  QRESULT MoveToAdjacentCell(const DSelectionPair& range, uint32_t flags);
  QRESULT ResetParagraphStyle(uint32_t position, uint32_t* done);
  QRESULT RepairMergesAfterReplace(const DSelectionPair& range, uint32_t flags, uint32_t level);
  QRESULT FinishFormatEdit(uint32_t edit_count_before, const DSelectionPair& range,
                           uint32_t check_lists, QRESULT* posted);
  QRESULT FlagListParagraphChange();
  QRESULT ChangeIndent(int32_t delta, QRESULT* posted);
  QRESULT DeleteTableRange(bool rows);
  // With two or more pairs and an edit made since the count, both selection journals keep
  // the selection under that count.
  QRESULT RecordMultiRangeSelection(uint32_t edit_count_before);
  // The platform's edit setting mode (0 without one).
  uint32_t GetEditMode() const;

  // ---- The base's own operations.
  // Set-up: the helper objects, then CreateDataObjects.
  QRESULT Setup();
  QRESULT CheckOpenProtection(uint32_t protection, uint32_t* flags, uint32_t quiet);
  QRESULT RequestPassword();
  QRESULT InitDocument(uint32_t resume_edit_count, uint32_t fresh);

  // The session's saved state and recovered data, under the model's session prefix.
  QRESULT ReadSavedState(uint16_t* state, uint32_t* current,
                         IPlatformModelExtender* platform) const;
  QRESULT WriteSavedState(uint16_t state, IPlatformModelExtender* platform) const;
  QRESULT CreateRecoveredDataFile(VFile* file) const;
  QRESULT AppendRecoveredData(VFile* recovered, VFile* session, const char* name) const;

  // The data-change message: where the edit starts (the given range, or the selection's span),
  // and its broadcast after the edit.
  void NoteSelectionRange(const DSelectionPair* range, bool use_given);
  QRESULT PostDataChange();

  // Session files and journals.
  QRESULT MakeSessionFileName(char* out, uint32_t size, const char* base_name) const;
  // The number of a new session: 1 where the platform keeps session files, else a random
  // number (never 0) that no session on storage uses.
  QRESULT NewSessionNumber(uint32_t* number);
  // Where the random numbers of new sessions come from (SeededRandom unless a test says).
  void SetNumberSource(int (*source)()) { number_source_ = source; }
  QRESULT CreateJournals(uint32_t resume_edit_count, uint32_t fresh);
  QRESULT ClearJournals();
  QRESULT TruncateJournals();
  QRESULT RestartEditTimer();
  // Writes what the open edit did so far into the journals and their files, and opens the
  // next record of the same action: a kill then loses nothing that was typed, and undo still
  // takes the whole action back.
  QRESULT WritePendingChange();
  // After a recovery's replay: an action the lost session had not ended ends at the last
  // record replayed, so that the next action is not taken for part of it.
  QRESULT EndRecoveredAction();
  void CheckFreeStorage();
  bool IsSuccessOrStorageFull(QRESULT result) const;
  // 0, or a file that is not there (the file layer's code or the system's 2).
  static bool IsSuccessOrMissingFile(QRESULT result);
  // Whether the document's file has gone since it was opened (looked up each time).
  bool DocumentFileMissing() const;
  QRESULT MarkSessionWhole();
  QRESULT MarkSessionChanging();

  // Change brackets.
  QRESULT BeginChange(uint32_t kind, uint32_t force_new);
  QRESULT StartChangeRecord(uint32_t kind);
  QRESULT EndChange();
  QRESULT EndChangeIfOpen();
  bool IsEditOpen() const { return change_journal_ != nullptr && change_journal_->IsRecordOpen(); }
  QRESULT NotifyFlush();
  // The edit timer fired.
  void OnEditTimer(uint32_t timer_id);

  // Queries over the hooks.  The format model names the field marks of the current story
  // whenever it makes a story current (none: a story without fields).
  void SetCurrentFieldMarks(IFieldMarks* marks) { field_marks_ = marks; }
  QRESULT PostCursorChange(uint32_t value, uint8_t after);
  QRESULT FindFieldAt(uint32_t position, DFieldExtent* field);
  QRESULT MakeValidBookmarkName(VString* name);

  // Find and replace: the search range and mode from the selection (the text it gives, or the
  // stored find text), the next match from the search start, the pending mode applied.
  QRESULT GetFindText(VString* text);
  QRESULT FindNext(const VString& text, uint32_t options, IFindProgress* progress,
                   uint32_t* status);
  QRESULT PrepareFind(const VString& text);
  // The ordinary text from a document position to the end of its story, fields left out, at
  // most maximum characters, with the document range of each piece.
  QRESULT ReadVisibleText(uint32_t position, uint32_t maximum, VString* text,
                          DTextPieces* pieces);
  static QRESULT MapTextOffset(uint32_t offset, uint32_t end_flag, const DTextPieces& pieces,
                               uint32_t* position);
  const DFindState& GetFindState() const { return find_; }
  // The text of the last search (what FindAgain searches for) and both search modes made idle.
  const VString& GetStoredFindText() const { return find_text_; }
  void ResetFindModes() { find_.mode = find_.pending_mode = kFindFinished; }
  // The format model's word-by-word search: mode, saved mode (3: idle), next position, limit
  // and first position; text entry shifts the positions while the saved mode is not idle.
  uint32_t* GetWordSearchState() { return word_search_; }
  // Find and replace as the format models run them from the dialog: the selection's story made
  // current and the pending search mode applied first; a replace-all stopped at the end of its
  // range or of the text keeps its edit open for the next call or EndReplace, otherwise its
  // edit ends with it (one undo step).
  QRESULT PreparedReplaceNext(const VString& text, const VString& replacement, uint32_t options,
                              IFindProgress* progress, uint32_t* status, QRESULT* posted);
  QRESULT PreparedReplaceAll(const VString& text, const VString& replacement, uint32_t options,
                             IFindProgress* progress, uint32_t* status, QRESULT* posted);
  QRESULT PreparedEndReplace();
  // Table edits of the format models: opened (kind 3) with the selection journalled and the
  // caret at the position noted; finished with the selection set and journalled, the change
  // posted as whole paragraphs and the edit ended.
  QRESULT BeginTableEdit(uint32_t position);
  QRESULT FinishTableEdit(uint32_t count, const DSelectionPair* pairs);
  // The rows a new-row command copies: the selection's rows at their table depth, from its start
  // up to the row holding its end (count), and the template among them (the first, or the last
  // when the new rows go after; document positions) with its marks, its cells' then its row's;
  // depth 0 when the command is not offered.  A row not made of whole cells gives 0x737030E.
  QRESULT FindRowTemplate(bool after, uint32_t* depth, uint32_t* count, uint32_t* template_start,
                          uint32_t* template_end, std::vector<uint32_t>* marks);
  // Where a new table goes: offered when the command is; rows and columns made at least 1 (at
  // most kMaxNewTableColumns columns); the selection's first position (document) and the
  // paragraph holding it, its start and entry.
  static constexpr uint32_t kMaxNewTableColumns = 63;
  QRESULT FindNewTablePlace(uint32_t* rows, uint32_t* columns, uint32_t* offered, uint32_t* position,
                            uint32_t* paragraph_start, DLvcElement* paragraph);

  // Hyperlinks: how the selection stands to the fields in it (kLink* values; position the
  // begin mark of its one HYPERLINK field, else kNone), and the field insertion of hook 131
  // (document positions; the range's text becomes the field's result).
  QRESULT ClassifyLinkSelection(uint32_t* field_position, uint32_t* value);
  QRESULT InsertHyperlinkField(uint32_t start, uint32_t end, const VString& address,
                               uint32_t* begin, uint32_t* separator, uint32_t* end_mark);

  // Copy and paste: the selection (iterated by the caller) written as plain text; a plain-text
  // clipboard file inserted at the selection; a text put in at the first pair with the
  // caret after it.
  QRESULT WriteSelectionAsText(VFile* file);
  QRESULT PasteText(VFile* file);
  QRESULT PasteRtf(VFile* file);
  // The format model's RTF reader for a paste; the base has none (generalErrNotImplemented).
  virtual QRESULT CreateRtfReader(std::unique_ptr<IRtfReader>* reader);
  QRESULT InsertTextAtSelection(const VString& text);

  // What the format models and their tests read.
  const char* GetSessionPrefix() const { return session_prefix_; }
  void SetSessionPrefix(uint32_t number);
  void ClearSessionPrefix() { session_prefix_[0] = 0; }
  uint32_t GetChecksum() const { return checksum_; }
  void SetChecksum(uint32_t checksum) { checksum_ = checksum; }
  uint32_t GetProtection() const { return protection_; }
  void SetProtection(uint32_t protection) { protection_ = protection; }
  IPlatformModelExtender* GetPlatform() const { return platform_; }
  DListenerRegistry* GetListenerRegistry() const { return registry_; }
  ITimerManager* GetTimerManager() const { return timers_; }
  DStoryMap* GetStoryMap() const { return story_map_.get(); }
  DSelectionList* GetSelectionList() const { return selection_.get(); }
  DChangeJournal* GetChangeJournal() const { return change_journal_.get(); }
  DSelectionJournal* GetSelectionJournal(uint32_t side) const {
    return side == 0 ? undo_journal_.get() : redo_journal_.get();
  }
  DDataChangeMessage* GetChangeMessage() const { return change_message_; }
  uint32_t GetPendingEditTimer() const { return pending_timer_; }
  uint32_t GetPendingWriteTimer() const { return write_timer_; }
  bool IsLoaded() const { return loaded_ != 0; }
  bool IsComposing() const { return composing_ != 0; }
  PapRecord* GetParagraphBuffer() const { return paragraph_buffer_.get(); }

 protected:
  // The text-box bounds helper made by Setup, before the format model creates its objects.
  DWordModelTextBoxHelper* GetTextBoxHelper() const { return text_box_helper_.get(); }
  // A Save As is under way: the document's file names the staged copy, not the target.
  bool IsSavingAs() const { return save_replaces_ != nullptr; }
  // Shows a numbered message through the platform's resource manager (none: nothing shown).
  QRESULT ShowResourceMessage(uint32_t number);
  // Converts a position of the current story into the document.
  uint32_t ToDocument(uint32_t position) const;
  // Converts a document position back into the current story, clamped to it.
  uint32_t ToStory(uint32_t position) const;

 private:
  QRESULT BroadcastNotice(uint32_t kind);
  // The change journal's, both selection journals' and every data object's file buffers.
  QRESULT FlushJournalFiles();
  // Replaces the target by the document's file in one step (Save As).
  QRESULT ReplaceWithDocumentFile(VFile* target);
  QRESULT CheckRoomForAction();

  std::unique_ptr<VFile> document_file_;
  IPlatformModelExtender* platform_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  ITimerManager* timers_ = nullptr;
  std::unique_ptr<DStoryMap> story_map_;
  std::unique_ptr<DSelectionList> selection_;
  uint8_t loaded_ = 0;
  uint32_t protection_ = 0;
  uint32_t pending_timer_;
  uint32_t write_timer_ = kNone;
  // The last room check of the open action failed.
  bool room_short_ = false;
  // During Save As: the file the saved document replaces, and whether it has.
  VFile* save_replaces_ = nullptr;
  bool replaced_ = false;
  char session_prefix_[kSessionPrefixSize] = {};
  uint32_t checksum_ = 0;
  std::unique_ptr<DChangeJournal> change_journal_;
  std::unique_ptr<DSelectionJournal> undo_journal_;
  std::unique_ptr<DSelectionJournal> redo_journal_;
  DDataChangeMessage* change_message_ = nullptr;
  std::unique_ptr<DWordModelSelectionChanger> selection_changer_;
  std::unique_ptr<DWordModelTimerManagerCallback> timer_callback_;
  std::unique_ptr<DWordModelTextBoxHelper> text_box_helper_;
  uint8_t composing_ = 0;
  QRESULT SelectMatch(uint32_t start, uint32_t end, uint32_t options);
  // Marks the record as replacing the range (story positions), ends the edit and posts it.
  QRESULT EndBookmarkEdit(const DSelectionPair& range);
  QRESULT ReplaceSelectedMatch(const VString& text, const VString& replacement, uint32_t options,
                               QRESULT* posted, DSelectionPair* replaced, int32_t* change);
  // The selection's story made current and the search prepared for a replacement (again: a
  // replace-all, which ends an open edit and takes its range from the selection unless one is
  // under way).
  QRESULT PrepareReplace(const VString& text, bool again);
  // Walks from the next position up to the limit, handing each word to the checker.
  QRESULT StepToNextWord(IWordChecker* checker, uint32_t* status);
  // The next word from a document position up to the end of its story (none in the header
  // stories): its text and document range; without one, end is the story's end.
  QRESULT ReadNextWord(uint32_t position, std::u16string* word, uint32_t* first, uint32_t* end,
                       bool* found);

  VString find_text_;
  DFindState find_;
  uint32_t word_search_[5] = {};
  bool replace_open_ = false;  // a replace-all stopped part way keeps its edit open
  std::unique_ptr<PapRecord> paragraph_buffer_;
  IFieldMarks* field_marks_ = nullptr;
  int (*number_source_)() = nullptr;
};

}  // namespace word
