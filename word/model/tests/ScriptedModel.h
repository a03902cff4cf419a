// A scripted format model over DWordModelBase, standing in for the real formats in the tests of
// the base: its document is "SCRP" followed by UTF-16LE main text; its session files are the
// text copy "Doc.qrn", the table copy "Table.qrn" holding the paragraph level cache, "Fib.qrn"
// (the table's place and the text length) and the base's journals and saved state.  Every hook
// call is logged by name; a hook can be made to fail with a code.  Its session decision follows
// the contract of the open hook; a recovery counts the journalled edits back in through the
// saved state's counter in place of a replay.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "word/model/DBkmk.h"
#include "word/model/DDataMessenger.h"
#include "word/model/DLvc.h"
#include "word/model/DWordModelBase.h"
#include "word/model/DWordState.h"
#include "word/model/TextQueries.h"
#include "word/model/tests/ModelHarness.h"

namespace word {
namespace testsupport {

// Field marks of the scripted text.
class ListFieldMarks : public IFieldMarks {
 public:
  struct Mark {
    uint32_t position;
    uint8_t element[2];
  };
  uint32_t GetMarkCount() override { return static_cast<uint32_t>(marks.size()); }
  QRESULT GetMark(uint32_t index, uint32_t* position, uint8_t element[2]) override;
  std::vector<Mark> marks;
};

// Writes the document: "SCRP" and the text.
bool WriteScriptedDocument(const std::filesystem::path& path, const std::u16string& text);
std::u16string ReadScriptedDocument(const std::filesystem::path& path);

class ScriptedText;
class ScriptedFib;

class ScriptedWordModel : public DWordModelBase {
 public:
  ScriptedWordModel();
  ~ScriptedWordModel() override;

  // ---- The script.
  uint32_t protection = 0;
  std::u16string password = u"secret";
  std::map<std::string, QRESULT> failures;  // hook name -> the code it returns
  std::vector<std::pair<uint32_t, uint32_t>> hidden;  // [start, end) hidden ranges
  std::map<uint32_t, std::pair<std::u16string, uint32_t>> list_numbers;  // paragraph start
  std::map<uint32_t, uint32_t> links;  // field begin -> link kind
  std::vector<uint8_t> paragraph_levels;  // table nesting level by paragraph
  std::vector<DLvcElement> paragraph_lists;  // whole level-cache elements by paragraph
  ListFieldMarks fields;
  std::string kill_at;
  uint32_t footnote_length = 0;  // characters of story 1 (the text is story 0's only)
  uint32_t header_length = 0;    // characters of story 2
  bool run_override = false;     // the run and row hooks answer this document range
  uint32_t run_start = 0, run_end = 0;  // the process is killed when this hook is called

  // ---- What happened.
  std::vector<std::string> calls;
  std::vector<std::u16string> passwords_tried;
  uint16_t state_at_open = 0;  // the saved state the open hook found (0: none read)
  uint32_t CountCalls(const std::string& name) const;

  // Typing through the change brackets: one character after another at the position.
  QRESULT Type(uint32_t position, const std::u16string& text, uint32_t kind = kEditText);
  const std::u16string& Text() const { return text_; }
  uint32_t SessionNumber() {
    DSessionRecord record{};
    GetSession(&record);
    return record.number;
  }

  // ---- Format operations.
  QRESULT GetStoryRange(uint32_t story, uint32_t* start, uint32_t* end) override;
  QRESULT GetText(uint32_t story, uint32_t position, uint32_t count, VString* text) override;
  QRESULT GetVisibilityAt(uint32_t story, uint32_t position, uint32_t* start, uint32_t* end,
                          uint32_t* visible, uint32_t* reasons) override;
  QRESULT GetCharKindAt(uint32_t story, uint32_t position, uint32_t* kind,
                        uint32_t* flags) override;
  QRESULT GetLinkAt(uint32_t story, uint32_t position, DLinkTarget* link) override;
  QRESULT GetTextBoxRange(uint32_t story, uint32_t position, uint32_t* start,
                          uint32_t* end) override;
  QRESULT GetListNumberText(uint32_t story, uint32_t position, VString* text, uint32_t* alignment,
                            uint32_t* follow) override;

  // ---- Hooks.
  QRESULT GetParagraphProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                 PapRecord* properties) override;
  QRESULT GetRunProperties(uint32_t position, uint32_t* start, uint32_t* end,
                           ChpRecord* properties, uint32_t flag) override;
  QRESULT GetRowProperties(uint32_t position, uint32_t level, uint32_t* start, uint32_t* end,
                           TapRecord* row) override;
  QRESULT GetCellRange(uint32_t position, uint32_t level, uint32_t* start,
                       uint32_t* end) override;
  QRESULT CreateDataObjects() override;
  QRESULT CheckFile(VFile* file, uint32_t value) override;
  QRESULT OpenSessionFiles(IPlatformModelExtender* platform, uint32_t* present) override;
  QRESULT DeleteSessionFiles(uint32_t keep) override;
  QRESULT CheckProtection(uint32_t* flags) override;
  uint32_t VerifyPassword(const VString& password) override;
  QRESULT OpenDocumentFile(uint32_t* resume_edit_count, uint32_t* flags,
                           uint32_t* fresh) override;
  QRESULT CloseSessionFiles(uint32_t delete_files) override;
  QRESULT ReadFileInfo(IFib** fib, uint32_t reserved) override;
  QRESULT CreateStoredObjects(uint32_t resume_edit_count, uint32_t fresh) override;
  QRESULT RegisterListeners() override;
  QRESULT CreateRecordObjects(uint32_t resume_edit_count, uint32_t fresh) override;
  QRESULT SelectStory(uint32_t story) override;
  QRESULT GetCharAt(uint32_t position, char16_t* character) override;
  QRESULT SetSelection(uint32_t count, const DSelectionPair* pairs, uint32_t flag) override;
  DWordState* GetWordState() override { return state_; }
  DDataMessenger* GetDataMessenger() override { return messenger_.get(); }
  IFib* GetFib() override;
  DLvc* GetLevelCache() override { return levels_; }
  DBkmkMgr* GetBookmarkManager() override { return bookmarks_; }
  QRESULT SaveToFile(VFile* target, uint32_t flag, uint32_t* checksum) override;
  QRESULT ClearWriteReservation() override;
  QRESULT PrepareSave() override;
  QRESULT CloseStorage(uint32_t delete_files) override;
  QRESULT GetFibValue(uint32_t* value) override;

  // The hooks of editing, lists and links, and the operations of undo, copy, paste, find and
  // the commands: the tests of the base do not reach them.
#define QRN_NOT_SCRIPTED { return generalErrNotImplemented; }
  QRESULT IsRowEndAt(uint32_t, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT SaveLinkTextFormat(uint32_t, uint8_t**, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT RestoreLinkTextFormat(uint32_t, uint32_t, const uint8_t*, uint32_t) override
      QRN_NOT_SCRIPTED
  QRESULT GetListLevelText(uint32_t, uint32_t, DListLevelProperties*, char16_t**, uint32_t*,
                           uint8_t*) override QRN_NOT_SCRIPTED
  QRESULT GetListLevelEntry(uint32_t, uint32_t, DListLevelEntry*) override QRN_NOT_SCRIPTED
  uint32_t GetLevelRestartLimit(uint32_t, const DListLevelEntry&) override { return 0; }
  QRESULT InsertHyperlink(uint32_t, uint32_t, const VString&, uint32_t) override QRN_NOT_SCRIPTED
  QRESULT RemoveFieldAt(uint32_t, uint32_t, uint32_t, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT AddBookmarkEntry(uint32_t, uint32_t, const VString&) override QRN_NOT_SCRIPTED
  QRESULT RenameBookmarkEntry(uint32_t, const VString&) override QRN_NOT_SCRIPTED
  QRESULT RemoveBookmarkEntry(uint32_t) override QRN_NOT_SCRIPTED
  QRESULT ForgetCachedRanges() override QRN_NOT_SCRIPTED
  QRESULT ProcessQueuedMessages() override QRN_NOT_SCRIPTED
  QRESULT ReplaceRange(DSelectionPair*, DSelectionPair*, const VString*, DDataChangeMessage*,
                       uint32_t) override QRN_NOT_SCRIPTED
  QRESULT DeleteRange(const DSelectionPair&, uint32_t, uint32_t) override QRN_NOT_SCRIPTED
  QRESULT GetParagraphInsertInfo(const DSelectionPair&, uint32_t*, uint8_t**, uint32_t*) override
      QRN_NOT_SCRIPTED
  QRESULT InsertTextAt(uint32_t, const uint8_t*, uint32_t) override QRN_NOT_SCRIPTED
  QRESULT PrepareInsert(const DSelectionPair&, uint32_t*, uint8_t**, uint32_t*, uint8_t**,
                        uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT FinishInsert(uint32_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t,
                       uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT ApplyCharFormat(const DCharFormat&, const DSelectionPair&) override QRN_NOT_SCRIPTED
  QRESULT ApplyParaFormat(const DParaFormat&, const DSelectionPair&, uint32_t, uint32_t) override
      QRN_NOT_SCRIPTED
  QRESULT SetRowProperties(uint32_t, uint32_t, const TapRecord&) override QRN_NOT_SCRIPTED
  QRESULT GetNextStyle(uint32_t, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT GetListFormat(uint32_t, uint32_t, uint32_t, uint32_t, DParaFormat*) override
      QRN_NOT_SCRIPTED
  QRESULT AddList(IListFormat*, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT PrepareRtfPaste() override QRN_NOT_SCRIPTED
  QRESULT GetStoryUnitRange(uint32_t, uint32_t*, uint32_t*) override QRN_NOT_SCRIPTED

  QRESULT GetFieldExtentAt(uint32_t, uint32_t, uint32_t*, uint32_t*, uint32_t*) override
      QRN_NOT_SCRIPTED
  QRESULT GetFontCount(uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT GetFontFamily(uint32_t, DFontFamily*) override QRN_NOT_SCRIPTED
  QRESULT GetShapeKindAt(uint32_t, uint32_t, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT GetShapeTextRange(uint32_t, uint32_t, uint32_t*, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT GetTextBoxValue(uint32_t, uint32_t, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT GetLinkedTextRange(uint32_t, uint32_t, uint32_t*, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT HasTextBoxText(uint32_t, uint32_t, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT GetListNumberRunProperties(uint32_t, uint32_t, uint32_t, ChpRecord*) override
      QRN_NOT_SCRIPTED
  QRESULT CreateListManager(DListManagerBase**) override QRN_NOT_SCRIPTED
  QRESULT GetFootnoteMarkText(uint32_t, uint32_t, VString*) override QRN_NOT_SCRIPTED
  QRESULT GetFootnoteTextRange(uint32_t, uint32_t, uint32_t*, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT GetFootnoteReference(uint32_t, uint32_t, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT GetEndnoteMarkText(uint32_t, uint32_t, VString*) override QRN_NOT_SCRIPTED
  QRESULT GetEndnoteTextRange(uint32_t, uint32_t, uint32_t*, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT GetEndnoteReference(uint32_t, uint32_t, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT GetCommentMarkText(uint32_t, uint32_t, VString*) override QRN_NOT_SCRIPTED
  QRESULT GetCommentTextRange(uint32_t, uint32_t, uint32_t*, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT GetCommentReference(uint32_t, uint32_t, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT GetRunFontName(uint32_t, uint32_t, VString*, uint16_t*) override QRN_NOT_SCRIPTED
  QRESULT QueryRunValues(uint32_t, uint32_t, uint32_t*, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT GetPictureAt(uint32_t, uint32_t, uint32_t, DPictureRecord*) override QRN_NOT_SCRIPTED
  QRESULT EditOutsideTable(uint32_t, uint32_t) override QRN_NOT_SCRIPTED
  QRESULT EditInsideTable(uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT ShowUnavailable() override QRN_NOT_SCRIPTED
  QRESULT ShowUnavailable(uint32_t) override QRN_NOT_SCRIPTED
  QRESULT IsCommandAvailable(uint32_t, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT StartWordSearch(IWordChecker*, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT ContinueWordSearch(IWordChecker*, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT EndWordSearch() override QRN_NOT_SCRIPTED
  QRESULT FindAgain(uint32_t, IFindProgress*, uint32_t*) override QRN_NOT_SCRIPTED
  QRESULT CheckDataObjects() override QRN_NOT_SCRIPTED
#undef QRN_NOT_SCRIPTED

 protected:
  // For a model that edits the text: the text itself, and one more stored object (ahead of
  // the saved state), made when the stored objects are.
  std::u16string& MutableText() { return text_; }
  virtual DDataObject* CreateExtraObject() { return nullptr; }

 private:
  QRESULT Log(const char* name);
  QRESULT CopyDocumentToSession();
  QRESULT BuildTable();
  QRESULT StartFresh(uint32_t keep, uint32_t* resume, uint32_t* fresh);
  uint32_t DocumentChecksum();
  void Forget();

  std::unique_ptr<DDataMessenger> messenger_;
  std::unique_ptr<ScriptedFib> fib_;
  DStream* stream_ = nullptr;
  ScriptedText* text_object_ = nullptr;
  DLvc* levels_ = nullptr;
  DWordState* state_ = nullptr;
  DBkmkMgr* bookmarks_ = nullptr;
  DDataObject* objects_[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  std::u16string text_;
  bool listening_ = false;
  DDataChangeMessage* context_message_ = nullptr;
};

}  // namespace testsupport
}  // namespace word
