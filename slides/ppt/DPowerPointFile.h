// DPowerPointFile: the document model of a binary presentation (.ppt, .pps).  The document's
// "PowerPoint Document" and "Current User" streams are copied into session files at open and
// only the copies are edited: a record is copied to the end of the working stream before its
// first change, every change is journalled, and a save appends a persist directory and a user
// edit, writes a complete new document beside the old one and replaces it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/IListener.h"
#include "common/Ole.h"
#include "common/ResultCode.h"
#include "slides/app/IModel.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/ModelMessages.h"
#include "slides/app/PresFormats.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/ppt/IPowerPointParentFile.h"

class DListenerRegistry;
class VFile;

namespace slides {

class DPowerPointSlide;

struct DPersistEntry {
  uint32_t persist_id;
  uint32_t offset;
  uint32_t is_new;  // copied in this session: the next save lists it
};

struct DTrackedRecord {
  uint16_t type;
  uint32_t offset;
  uint32_t length;
};

struct DTagRecord {
  uint16_t type;
  uint32_t offset;
};

// A record of the working stream: its header's fields and where it stands.
struct DRecordSpan {
  uint16_t ver_inst;
  uint16_t type;
  uint32_t offset;  // of the header
  uint32_t length;  // of the data
};

struct DSlideEntry {
  uint32_t persist_offset;  // of its SlidePersistAtom in the list
  DSlidePersist persist;
};

// A StyleTextProp9Atom of the document's outline text properties: the extension runs of the
// text with this reference (its text header's instance) in the slide-list entry of slide_id.
struct DTextReference {
  uint32_t offset;  // the StyleTextProp9Atom
  int32_t slide_id;
  uint32_t reference;
  uint32_t header;     // the OutlineTextPropsHeader9Atom naming it
  uint32_t container;  // the OutlineTextProps9 holding both
};

struct DFontEntry {
  char16_t face[34];  // up to 32 characters and a terminating zero
  uint8_t charset;
  uint8_t pitch_family;
};

struct DPictureEntry {
  uint32_t offset;  // of the blip's record in "Pictures"
  uint16_t ver_inst;
  uint16_t type;
  uint32_t length;
};

// The text range of a selection-change message: one block, start not above end.
struct TextRangeMessageFields {
  int16_t slide;
  int16_t block;
  uint32_t start;
  uint32_t end;
};

class DPowerPointFile : public IModel,
                        public IPowerPointParentFile,
                        public IListener,
                        public IRecordChangeApplier {
 public:
  DPowerPointFile();
  ~DPowerPointFile() override;
  DPowerPointFile(const DPowerPointFile&) = delete;
  DPowerPointFile& operator=(const DPowerPointFile&) = delete;

  // IModel.
  QRESULT SetSelection(const DPresSelection& selection) override;
  QRESULT GetSelection(DPresSelection* selection) override;
  uint32_t AddRef() override { return ++ref_count_; }
  uint32_t Release() override;
  QRESULT GetSlideCount(int16_t* count) override;
  QRESULT GetSlideIdAt(uint32_t index, int32_t* id) override;
  QRESULT GetSlide(int32_t id, ISlide** slide) override;
  QRESULT GetSlideTitle(int32_t id, VString* title) override;
  QRESULT GetAdvanceTime(int32_t id, int32_t* milliseconds) override;
  QRESULT GetShowRange(int16_t* first, int16_t* last) override;
  uint32_t UsesTimings() override { return show_flags_ & 1; }
  QRESULT GetFontEntity(uint32_t index, int16_t* charset, int16_t* pitch, int16_t* family,
                        char16_t* face, uint16_t bytes) override;
  QRESULT GetPicture(uint32_t index, uint16_t* kind, IQrnStream** stream) override;
  QRESULT GetWordRange(uint16_t slide_index, uint16_t block, uint32_t offset,
                       uint8_t trailing_spaces, uint32_t* start, uint32_t* end) override;
  QRESULT GetSlidePlainText(DItemList*) override { return lndmErrNotImplemented; }
  QRESULT GetNotesPlainText(DItemList*) override { return lndmErrNotImplemented; }
  QRESULT Open(VFile* file, IPlatformExtender* platform, uint32_t flag) override;
  QRESULT Close() override;
  QRESULT Suspend(DViewPosition* position) override;
  QRESULT Resume(VFile* file, IPlatformExtender* platform, const int32_t ids[2],
                 DViewPosition* position, uint8_t* handled) override;
  QRESULT DeleteSessionFiles(IPlatformExtender* platform, const int32_t ids[2]) override;
  QRESULT GetSessionIds(int32_t ids[2]) override;
  QRESULT LoadFromFile(VFile* file) override;
  QRESULT Save() override;
  QRESULT SaveAs(VFile* file, uint8_t delete_old) override;
  QRESULT SaveTo(VFile* file) override;
  QRESULT HasPendingChanges(uint8_t* pending) override;
  QRESULT GetCommandState(uint32_t asked, uint32_t* bits) override;
  QRESULT InsertText(const char16_t* text, uint32_t count, uint32_t flags) override;
  QRESULT InsertNewSlide() override;
  QRESULT DuplicateSlide() override;
  QRESULT DeleteSlide() override;
  QRESULT ReorderSlides(const int32_t* ids) override;
  QRESULT IndentParagraphs() override { return ChangeLevels(kCommandIndent, 1); }
  QRESULT OutdentParagraphs() override { return ChangeLevels(kCommandOutdent, -1); }
  QRESULT Cut(VFile* clipboard) override;
  QRESULT Copy(VFile* clipboard) override;
  QRESULT Paste(VFile* clipboard) override;
  QRESULT ReplaceSelection(const VString& replacement) override;
  QRESULT ReplaceAll(IFindEngine* engine, const DFindRequest* request, const VString& replacement,
                     int16_t* count) override;
  QRESULT Undo() override { return StepJournal(true); }
  QRESULT Redo() override { return StepJournal(false); }
  QRESULT CanEditSelection(uint8_t* editable, uint8_t tell_user) override;

  // IPowerPointParentFile.
  QRESULT GetSlideFromParent(int32_t id, ISlide** slide) override { return GetSlide(id, slide); }
  QRESULT GetMasterParagraphStyle(uint32_t type, uint32_t level,
                                  DPresParaFormat* format) override;
  QRESULT GetMasterRunStyle(uint32_t type, uint32_t level, DPresRunFormat* format) override;
  QRESULT GetMasterStyleExtension(uint32_t type, uint32_t level, uint8_t record[16]) override;
  QRESULT GetWorkingStream(VFile** stream) override;
  QRESULT GetChangeJournal(DPowerPointChange** journal) override;
  QRESULT GetSlideSize(int32_t* width, int32_t* height) override;
  QRESULT LookupPersist(uint32_t id, uint32_t* offset, uint32_t* is_new) override;
  QRESULT SetMasterStyleOffset(uint32_t type, uint32_t offset) override;
  QRESULT GetMasterStyleOffset(uint32_t type, uint32_t* offset) override;
  QRESULT SetMasterStyleExtensionOffset(uint32_t type, uint32_t offset) override;
  QRESULT GetSlidePersist(uint32_t offset, DSlidePersist** persist) override;
  QRESULT FindNotesPersist(int32_t slide_id, uint32_t* offset, DSlidePersist** persist) override;
  QRESULT FindTrackedRecord(uint32_t offset, uint32_t* length, uint8_t* found) override;
  QRESULT WriteTrackedLengths() override;
  QRESULT NotifyShift(uint32_t offset, int32_t distance) override;
  QRESULT EnsureSlideCopy(const DSlidePersist* persist, uint32_t notes_id, uint8_t* copied,
                          uint8_t* journalled) override;
  QRESULT EnsureNotesCopy(const uint32_t* notes_persist_id, const DSlidePersist* persist,
                          uint8_t* copied) override;
  QRESULT InsertRecord(uint32_t offset, uint16_t ver_inst, uint16_t type, uint32_t length,
                       const uint8_t* body) override;
  QRESULT DeleteRecord(uint32_t offset) override;
  QRESULT ReplaceRecordBytes(uint32_t offset, uint32_t data_start, uint32_t removed,
                             uint32_t inserted, const uint8_t* bytes, uint16_t new_type,
                             uint16_t new_ver_inst) override;

  // IListener: the model's tables follow the shifts of channel 2000.
  QRESULT Receive(uint32_t channel, IMessage* message) override;

  // The journal's undo and redo of the step it holds; bit 0 applied, 0x0C a SlidePersistAtom
  // was inserted or removed.
  QRESULT UndoRecordChanges(uint32_t* result_flags) override;
  QRESULT RedoRecordChanges(uint32_t* result_flags);

  // Record layer (also what the tests look at).
  QRESULT AddPersistEntry(uint32_t offset, uint32_t persist_id);
  QRESULT RemovePersistEntry(uint32_t offset);
  QRESULT CopyRecordToEnd(uint32_t offset, uint32_t* new_offset);
  QRESULT TrackRecord(uint16_t type, uint32_t offset, uint32_t length);
  QRESULT TrackSlideRecords(uint32_t offset);
  QRESULT UntrackRecordsIn(uint32_t offset, uint32_t length);
  QRESULT FindEnclosingRecord(size_t index, uint32_t* start, uint32_t* end, uint16_t* type);
  void ShiftTrackedRecords(uint32_t point, int32_t distance);
  QRESULT AppendSaveRecords();
  QRESULT RemoveSaveRecords();

  const std::vector<DPersistEntry>& persist_directory() const { return persist_; }
  const std::vector<DTrackedRecord>& tracked() const { return tracked_; }
  const std::vector<DSlideEntry>& slides() const { return slides_; }
  const std::vector<DSlideEntry>& masters() const { return masters_; }
  const std::vector<DSlideEntry>& notes() const { return notes_; }
  const std::vector<DTextReference>& text_references() const { return text_refs_; }
  const std::vector<DPictureEntry>& pictures() const { return pictures_; }
  const std::vector<DFontEntry>& fonts() const { return fonts_; }
  uint32_t slides_list() const { return slides_list_; }
  uint32_t notes_list() const { return notes_list_; }
  uint32_t check_value() const { return check_value_; }
  const uint8_t* user_edit() const { return user_edit_; }
  DPowerPointChange* journal() { return journal_; }
  DPptSavedState* saved_state() { return saved_state_; }
  const char* prefix() const { return prefix_; }

  // The 32-bit digest of a document's "PowerPoint Document" and "Current User" streams, the
  // check value of its session: a changed file of the same size is still told apart.
  static QRESULT ComputeDocumentDigest(OleStorage storage, uint32_t* digest);

 private:
  // Session.
  QRESULT OpenDocumentFile(VFile* file);
  QRESULT CheckMemory();
  QRESULT OpenStorage();
  void CloseStorage();
  QRESULT ReadCheckValue(uint32_t* value);
  void MakeSessionId();
  void SetPrefix(int32_t id);
  QRESULT CopyStreamsToWorkingFiles();
  QRESULT OpenWorkingFiles();
  void CloseWorkingFiles(uint8_t discard);
  QRESULT AttachRegistry();
  QRESULT LoadModel(bool resuming);
  void ClearTables();
  QRESULT StartAfresh(VFile* file);
  QRESULT ResumeSuspended(VFile* file);
  QRESULT Recover(VFile* file);
  QRESULT SaveWorker(VFile* target, bool is_document);
  QRESULT CheckFreeSpace(OleStorage target, uint32_t extra);
  QRESULT WriteStreamsToStorage(OleStorage target);
  QRESULT Rebase();
  QRESULT CopyFile(const WCHAR* from, const WCHAR* to);
  QRESULT RedoAll();
  QRESULT StepJournal(bool undo);
  // A record written at the end of the working stream (nothing after it moves).
  QRESULT AppendRecord(uint16_t ver_inst, uint16_t type, uint32_t length, const uint8_t* body);
  // Every cached slide object reads its slide again (after an undo or redo of record changes).
  QRESULT ReloadSlideObjects();
  // Indent (step 1) or outdent (-1) the selected paragraphs of a body block as one step.
  QRESULT ChangeLevels(uint32_t command, int32_t step);
  // The slides and notes tables read again from their lists.
  QRESULT ReadSlideTables();
  // The list records of the slide at index: its slide-persist record up to the next one.
  QRESULT SlideEntryRange(size_t index, uint32_t* start, uint32_t* end);
  // The selection at the start of the slide at index, as every slide operation leaves it.
  void SelectSlideStart(uint32_t index);
  // A new slide's container from the first master (DPowerPointFileNewSlide).
  QRESULT BuildNewSlide(std::vector<uint8_t>* out);
  // A master's group with the group shape and the first title and body shapes only.
  // *texts grows by the title and body shapes kept.
  QRESULT CopyShapeGroupForNewSlide(const DRecordSpan& group, std::vector<uint8_t>* out,
                                    int* texts);
  // A master's shape whose text box and client data become the new slide's title
  // (first_text) or body placeholder.
  QRESULT CopyShapeForNewSlide(const DRecordSpan& shape, bool first_text,
                               std::vector<uint8_t>* out, bool* is_group, bool* has_text,
                               int32_t* text_type);
  // The records of `bytes` inserted at `at` in their order, each journalled as created.
  QRESULT InsertRecordsAt(uint32_t at, const std::vector<uint8_t>& bytes);
  // A slide-persist record and empty title and body text headers before the slide at index
  // (at the list's end past the last), journalled as created.
  QRESULT InsertSlideListEntry(uint32_t persist_id, int32_t slide_id, size_t index);
  // Moves slide-list entries until the slides stand in the order of `ids` (every slide's id).
  QRESULT ApplySlideOrder(const std::vector<int32_t>& ids);
  // The open reorder step's old (undo) or new order applied to the slides.
  QRESULT ReplayReorder(bool undo);
  // The selection's block and text when the selection can be edited (editable 0 otherwise).
  QRESULT EditedBlock(std::u16string* text, int32_t* text_type, uint8_t* editable);
  // The selection's characters into the clipboard file when it is editable and not empty.
  QRESULT CopySelection(VFile* clipboard, bool* copied);
  // A whole replacement text as one step: title blocks take line breaks for paragraph marks.
  QRESULT ReplaceAsOneStep(std::u16string text, int32_t text_type, uint32_t flags);
  QRESULT SendSelectionChange(const TextRangeMessageFields& range);
  QRESULT SendCursorChange(uint32_t state, const DPresSelection& at);
  QRESULT OpenSessionStore(uint8_t fresh, uint16_t state);

  // Records.
  QRESULT RecordLength(uint32_t offset, uint32_t* length);
  QRESULT ReadCurrentUser(uint32_t* offset);
  QRESULT ReadUserEditChain(uint32_t offset, bool resuming);
  QRESULT ReadPersistDirectory(uint32_t offset, uint32_t flag);
  QRESULT WritePersistDirectory(uint32_t* offset);
  QRESULT AppendUserEdit(uint32_t* offset);
  QRESULT RelocateDocument();
  QRESULT TrackDocument();
  QRESULT TrackListsAndTags();
  QRESULT FindMainMaster(uint32_t* offset, bool* found);
  QRESULT Walk(uint32_t start, uint32_t end, uint32_t depth, bool post);
  QRESULT WalkRecord(uint32_t offset, uint16_t ver_inst, uint16_t type, uint32_t length,
                     uint32_t depth, bool post);
  QRESULT ReadSlidePersistAtom(uint32_t offset);
  QRESULT ReadFontEntity(uint32_t offset, uint32_t length);
  // The outline text properties (4014) in a tag's data blob, whose records it holds.
  QRESULT ReadOutlineTextProps(uint32_t start, uint32_t end);
  QRESULT ReadTextReferencesAgain();
  QRESULT DuplicateTextReferences(int32_t source_id, int32_t copy_id);
  QRESULT RegisterPicture(uint32_t offset, uint32_t length);
  QRESULT EnsureNotesList();
  void ShiftTables(uint32_t point, int32_t distance);
  // The master's styles of a text type into style_para_ and style_run_ (DPowerPointFileStyles).
  QRESULT LoadMasterStyle(uint32_t type);
  QRESULT ReadTextMasterStyle(uint32_t offset);
  // Fills what level (1-4) of the loaded styles leaves unset from the level above it.
  void CompleteFromLevelAbove(uint32_t level);
  // The slide objects made by GetSlide, each holding one reference of the model's.
  void DropSlideObjects();

  uint32_t ref_count_ = 1;
  VFile* document_ = nullptr;
  OleStorage storage_ = nullptr;
  OleStream pictures_stream_ = nullptr;
  char prefix_[16] = {};
  uint32_t check_value_ = 0;
  VFile* user_stream_ = nullptr;
  VFile* ppt_stream_ = nullptr;
  uint32_t prog_tags_offset_ = 0;
  uint32_t prog_tags_length_ = 0;
  std::vector<DTagRecord> tags_;
  std::vector<DPersistEntry> persist_;
  uint32_t masters_list_ = 0;
  uint32_t slides_list_ = 0;
  uint32_t notes_list_ = 0;
  bool has_masters_list_ = false;
  bool has_slides_list_ = false;
  bool has_notes_list_ = false;
  std::vector<DSlideEntry> masters_;
  std::vector<DSlideEntry> slides_;
  std::vector<DSlideEntry> notes_;
  std::vector<DTextReference> text_refs_;
  std::vector<DTrackedRecord> tracked_;
  uint8_t user_edit_[28] = {};
  int32_t document_atom_[8] = {};
  uint8_t show_info_[80] = {};
  uint32_t show_flags_ = 1;
  int16_t show_first_ = 32766;
  int16_t show_last_ = 32766;
  uint32_t master_style_[9] = {};
  uint32_t master_style9_[9] = {};
  uint32_t outline_number_ = 0;
  uint32_t outline_instance_ = 0;
  bool prog_tags_met_ = false;
  std::vector<DFontEntry> fonts_;
  std::vector<DPictureEntry> pictures_;
  uint32_t pictures_size_ = 0;
  std::vector<uint32_t> directories_read_;
  DPptSavedState* saved_state_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  DPowerPointChange* journal_ = nullptr;
  IPlatformExtender* platform_ = nullptr;
  DPresSelection selection_;
  DPowerPointDataShiftMessage* shift_message_ = nullptr;
  DPowerPointDataChangeMessage* change_message_ = nullptr;
  DPowerPointDataRedrawMessage* redraw_message_ = nullptr;
  uint8_t undo_redo_ = 0;
  std::vector<std::pair<int32_t, DPowerPointSlide*>> slide_objects_;
  DPresParaFormat style_para_[5] = {};
  DPresRunFormat style_run_[5] = {};
  int32_t loaded_style_type_ = -1;
  bool master_styles_asked_ = false;
};

}  // namespace slides
