// A scripted model that edits: its text holds every story in document order (the main text,
// then footnote_length characters of notes, header_length of headers and text_box_length of
// text boxes), each character with
// a bold flag and a left indent (a paragraph's is its mark's).  Its editing hooks change the
// text, the level cache, the bookmarks, the change journal and the story lengths; a stored object keeps
// before-and-after snapshots per change so that undo and redo replay them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "word/model/tests/ScriptedModel.h"

namespace word {
namespace testsupport {

struct EditingSnapshot {
  std::u16string text;
  std::vector<uint8_t> bold;
  std::vector<int32_t> indent;
  bool operator==(const EditingSnapshot&) const = default;
};

class SnapshotJournal;

class EditingWordModel : public ScriptedWordModel {
 public:
  EditingWordModel();
  ~EditingWordModel() override;

  // Document positions that end units of their story (notes, headers) besides its end.
  std::vector<uint32_t> unit_ends;
  // Calls of the table hooks, the row and list answers.
  uint32_t inside_table_calls = 0;
  // Every paragraph format applied: start, end, list, list level (+1).
  struct Applied {
    uint32_t start, end, list, level;
  };
  std::vector<Applied> paragraph_formats;
  // Marks paragraph n (by index) as a member of a list in the level cache.
  QRESULT SetParagraphList(uint32_t n, uint16_t value, uint32_t id, uint8_t level);
  // Sets level-cache flags (kLvcRowEnd) of paragraph n.
  QRESULT SetParagraphFlags(uint32_t n, uint8_t flags);
  // Row records by the start of their paragraph (a row is a paragraph here); written back by
  // SetRowProperties.
  std::map<uint32_t, TapRecord> rows;
  uint32_t row_writes = 0;
  // Characters of story 5 after the headers.
  uint32_t text_box_length = 0;

  EditingSnapshot Snapshot() const;
  std::u16string StoryText(uint32_t story);
  bool BoldAt(uint32_t position) const { return position < bold_.size() && bold_[position]; }
  int32_t IndentAt(uint32_t position) const;

  // Selects story positions through the selection-change operation.
  QRESULT Select(uint32_t story, std::vector<DSelectionPair> pairs);
  QRESULT TypeText(const std::u16string& text, uint32_t flags = 0);

  QRESULT GetStoryRange(uint32_t story, uint32_t* start, uint32_t* end) override;
  QRESULT GetText(uint32_t story, uint32_t position, uint32_t count, VString* text) override;
  QRESULT GetCharKindAt(uint32_t story, uint32_t position, uint32_t* kind,
                        uint32_t* flags) override;
  QRESULT GetFieldExtentAt(uint32_t story, uint32_t position, uint32_t* start, uint32_t* end,
                           uint32_t* plain) override;
  QRESULT IsCommandAvailable(uint32_t command, uint32_t* flag) override;
  QRESULT EditInsideTable(uint32_t* flag) override;
  QRESULT ReadFileInfo(IFib** fib, uint32_t reserved) override;
  QRESULT GetRunFontName(uint32_t story, uint32_t position, VString* name,
                         uint16_t* value) override;
  // One font, Tahoma, for the RTF copy's font table.
  QRESULT GetFontCount(uint32_t* count) override;
  QRESULT GetFontFamily(uint32_t font, DFontFamily* family) override;
  // With the edit flag an open edit ends (or, while composing, takes a new record).
  QRESULT SetSelection(uint32_t count, const DSelectionPair* pairs, uint32_t flag) override;
  QRESULT CloseStorage(uint32_t delete_files) override;

  QRESULT GetParagraphProperties(uint32_t position, uint32_t* start, uint32_t* end,
                                 PapRecord* properties) override;
  QRESULT GetRunProperties(uint32_t position, uint32_t* start, uint32_t* end,
                           ChpRecord* properties, uint32_t flag) override;
  QRESULT GetCharAt(uint32_t position, char16_t* character) override;
  QRESULT IsRowEndAt(uint32_t position, uint32_t* flag) override;
  QRESULT ForgetCachedRanges() override { return kOk; }
  QRESULT ProcessQueuedMessages() override { return kOk; }
  QRESULT ReplaceRange(DSelectionPair* document_range, DSelectionPair* story_range,
                       const VString* text, DDataChangeMessage* message,
                       uint32_t flags) override;
  QRESULT DeleteRange(const DSelectionPair& story_range, uint32_t first,
                      uint32_t second) override;
  QRESULT GetParagraphInsertInfo(const DSelectionPair& range, uint32_t* flag, uint8_t** buffer,
                                 uint32_t* length) override;
  QRESULT InsertTextAt(uint32_t position, const uint8_t* buffer, uint32_t length) override;
  QRESULT PrepareInsert(const DSelectionPair& range, uint32_t* flag, uint8_t** first,
                        uint32_t* first_length, uint8_t** second,
                        uint32_t* second_length) override;
  QRESULT FinishInsert(uint32_t position, const uint8_t* first, uint32_t first_length,
                       const uint8_t* second, uint32_t second_length, uint32_t* flag) override;
  QRESULT ApplyCharFormat(const DCharFormat& format, const DSelectionPair& range) override;
  QRESULT ApplyParaFormat(const DParaFormat& format, const DSelectionPair& range,
                          uint32_t first, uint32_t second) override;
  QRESULT GetRowProperties(uint32_t position, uint32_t level, uint32_t* start, uint32_t* end,
                           TapRecord* row) override;
  QRESULT SetRowProperties(uint32_t position, uint32_t level, const TapRecord& row) override;
  QRESULT GetNextStyle(uint32_t style, uint32_t* next) override;
  QRESULT GetListFormat(uint32_t list_index, uint32_t reserved, uint32_t level, uint32_t one,
                        DParaFormat* format) override;
  // A list manager whose formats define levels below defined_levels; lists added get 11, 12...
  QRESULT CreateListManager(DListManagerBase** manager) override;
  QRESULT AddList(IListFormat* definition, uint32_t* list_index) override;
  uint32_t defined_levels = 9;
  uint32_t lists_added = 0;
  QRESULT GetStoryUnitRange(uint32_t position, uint32_t* start, uint32_t* end) override;

 protected:
  DDataObject* CreateExtraObject() override;

 private:
  friend class SnapshotJournal;
  void Restore(const EditingSnapshot& snapshot);
  QRESULT Delete(uint32_t start, uint32_t end);
  QRESULT Insert(uint32_t at, const std::u16string& text);

  std::vector<uint8_t> bold_;
  std::vector<int32_t> indent_;
  SnapshotJournal* journal_ = nullptr;
};

}  // namespace testsupport
}  // namespace word
