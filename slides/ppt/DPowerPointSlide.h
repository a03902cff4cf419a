// DPowerPointSlide: one slide or master of a binary presentation as the views and the renderer
// see it.  It keeps only offsets into the working stream and small copies of the slide's atoms;
// text is read from the stream when asked, and every stored offset follows the shifts of the
// model's channel.
#pragma once

#include <cstdint>
#include <vector>

#include "common/IListener.h"
#include "common/ResultCode.h"
#include "slides/app/IModel.h"
#include "slides/ppt/DShapeRecord.h"
#include "slides/ppt/PptTextRecords.h"
#include "slides/ppt/IPowerPointParentFile.h"

class DListenerRegistry;
class VFile;

namespace slides {

class DPowerPointChange;

// Where a text block was found: its container's record type.
enum : int32_t {
  kBlockSourceSlideList = 1000,
  kBlockSourceSlide = 1006,
  kBlockSourceNotes = 1008,
  kBlockSourceMaster = 1016,
  kBlockSourceDrawing = 202,
};

constexpr uint32_t kNotesBlock = 0x8000;
constexpr int32_t kOutsideShape = 0x7FFF7FFF;

struct DTextBlockRecord {
  int32_t source;
  int32_t shape_id;
  uint32_t header;
  int32_t text_type;
  uint32_t text_atom;
  uint16_t text_kind;  // 4000 UTF-16, 4008 one byte per character
  uint32_t text_length;
  uint32_t characters;
  uint32_t style[2];  // offset and length of the record's data header
  uint32_t ruler[2];
  uint32_t special[2];
  uint32_t extension;
  int32_t flags;  // bit 0: not editable
  int32_t reference;
  std::vector<uint32_t> fields;                       // slide-number field atoms
  std::vector<std::pair<uint32_t, uint32_t>> links;   // interactive info, its text range
};

// A visual-shape record of the slide's timing tree naming a shape that shows slide-list text,
// with its time-node containers two and four levels down (0: none).
struct DAnimationTextRef {
  uint32_t visual;
  int32_t shape_id;
  uint32_t level2;
  uint32_t level4;
};

class DPowerPointSlide : public ISlide, public IListener {
 public:
  DPowerPointSlide();
  ~DPowerPointSlide() override;
  DPowerPointSlide(const DPowerPointSlide&) = delete;
  DPowerPointSlide& operator=(const DPowerPointSlide&) = delete;

  // Reads the slide's text blocks from its slide-list entry at entry_offset (or from its
  // drawing when the entry has none) and its notes text.  `references` (offset of a
  // StyleTextProp9Atom, text reference) give the slide-list texts their extension runs; they
  // are kept for later reloads.
  QRESULT Init(IPowerPointParentFile* parent, DListenerRegistry* registry, uint32_t entry_offset,
               const std::vector<std::pair<uint32_t, uint32_t>>* references = nullptr);

  // ISlide.
  uint32_t AddRef() override { return ++ref_count_; }
  uint32_t Release() override;
  QRESULT GetId(int32_t* id) override;
  QRESULT GetMasterId(int32_t* id) override;
  QRESULT GetTitleBlockIndex(int32_t* index) override;
  QRESULT GetTextBlockCount(int32_t* count) override;
  QRESULT GetTextType(uint32_t block, int32_t* type) override;
  QRESULT GetText(uint32_t block, char16_t** text, uint32_t* count) override;
  QRESULT GetParagraphFormat(uint32_t block, int32_t type, uint32_t run, uint32_t* length,
                             uint16_t* level, DPresParaFormat* format) override;
  QRESULT GetRunFormat(uint32_t block, int32_t type, uint32_t run, uint32_t* length,
                       DPresRunFormat* format) override;
  QRESULT GetBulletText(uint32_t block, int32_t type, uint32_t offset, VString* text,
                        uint8_t* is_character) override;
  QRESULT GetTextBlockFlags(uint32_t block, int32_t* flags) override;
  QRESULT GetNotesParagraphRange(uint32_t block, uint32_t offset, uint32_t* start,
                                 uint32_t* end) override;
  QRESULT GetLayout(int32_t* layout) override;
  QRESULT GetPlaceholderId(uint32_t position, int32_t* type) override;
  QRESULT PrepareShapes() override;
  QRESULT HasNotesText(uint8_t* has) override;
  QRESULT GetNotesText(char16_t** text, uint32_t* count) override;
  QRESULT GetSize(int32_t* width, int32_t* height) override;
  QRESULT FollowsMasterBackground(uint8_t* follows) override;
  QRESULT Refresh() override;
  QRESULT HasDrawing(uint8_t* has) override;
  QRESULT ResolveColor(uint32_t value, uint8_t* flag, uint8_t* red, uint8_t* green,
                       uint8_t* blue) override;
  QRESULT DrawBackground(IPowerPointModelDrawCallback* callback) override;
  QRESULT Draw(IPowerPointModelDrawCallback* callback, uint32_t mode) override;

  // The display time of a slide that advances by itself in the show (show flag 0x400 of its
  // show information); 0x07372C2D when it does not.
  QRESULT GetAdvanceTime(int32_t* milliseconds) const;

  // IListener: shifts and reloads of channel 2000.
  QRESULT Receive(uint32_t channel, IMessage* message) override;

  QRESULT GetOwnColorScheme(uint32_t colors[8]);
  QRESULT GetEffectiveColorScheme(uint32_t colors[8]);

  const std::vector<DTextBlockRecord>& blocks() const { return blocks_; }
  const std::vector<DAnimationTextRef>& animations() const { return anim_refs_; }
  const std::vector<std::pair<int32_t, int32_t>>& outline_references() const {
    return outline_refs_;
  }
  const DTextBlockRecord& notes_block() const { return notes_block_; }
  bool has_notes_page() const { return notes_persist_ != nullptr; }
  bool is_master() const { return is_master_; }

  // Replaces the selection's range of its block (ordered offsets) with `count` characters;
  // kInsertFirstEdit opens a text step of the journal first.  Without text at a caret the
  // character after (kInsertDeleteForward) or before the caret goes.
  QRESULT ReplaceTextInBlock(const DPresSelection& selection, const char16_t* text,
                             uint32_t count, uint32_t flags);
  // The paragraphs the selection touches in its block go one level deeper (step 1) or
  // shallower (step -1), within 0 to 4.
  QRESULT ChangeParagraphLevels(const DPresSelection& selection, int32_t step);
  // The outline-text references and their animations, read from the slide container.
  struct AnimationScan {
    int32_t shape_id = 0;
    std::vector<uint32_t> nodes;  // the time-node containers around the record
  };
  QRESULT ReadAnimationReferences();
  QRESULT ScanAnimations(uint32_t start, uint32_t end, uint32_t depth, AnimationScan* scan);
  std::vector<DAnimationTextRef*> BlockAnimations(uint32_t block);
  // The animated ranges of a block after `inserted` characters went in at `at` or `removed`
  // went out there (the block now `new_length` long); a range left empty is dropped with its
  // time node.
  QRESULT MoveAnimationRanges(uint32_t block, uint32_t at, uint32_t inserted, uint32_t removed,
                              uint32_t new_length);
  // The dashed frame of an empty placeholder (bit 0 of property 0x1FF) of the shape whose
  // client data names the block's position, shown or hidden in the slide's copy.
  QRESULT SetPlaceholderFrame(uint32_t block, bool shown);
  QRESULT FindPlaceholderFrame(uint32_t start, uint32_t end, uint32_t depth, uint32_t position,
                               uint32_t* record, uint32_t* value);
  // The record becomes a deleted-record marker (an atom of its length), journalled first.
  QRESULT MarkRecordDeleted(uint32_t offset);
  // The paragraph and character runs of the style record at `offset` and its data length.
  QRESULT ReadStyleRuns(uint32_t offset, int32_t text_type, uint32_t characters, DStyleRuns* runs,
                        uint32_t* length);
  // Before the characters from..to of `text` (the block's text now, zero-terminated) go: when they join
  // paragraphs, the joined one keeps its first part's paragraph run and numbering.
  QRESULT JoinParagraphRuns(DTextBlockRecord* block, const std::vector<char16_t>& text,
                            uint32_t from, uint32_t to);
  // Paragraphs just moved to one level that share one numbering entry take that of the
  // nearest paragraph of their level before them (or after them), continuing its list.
  static void ContinueNumbering(DStyleRuns* runs, const std::vector<char16_t>& text,
                                uint32_t start, uint32_t end);
  // Forgets what was read and reads the slide again from its entry (after an undo or redo).
  QRESULT Reload(uint32_t entry_offset);
  uint32_t entry_offset() const { return entry_offset_; }

  // The shape container at offset (its header) into a zeroed record with the defaults set.
  QRESULT FillShape(uint32_t offset, DShapeRecord* shape);

 private:
  // What a walk over records collects into: the blocks found, the shape being read.
  struct WalkState {
    int32_t source = kBlockSourceSlideList;
    int32_t shape_id = 0;
    uint32_t shape_extension = 0;  // the shape's StyleTextProp9Atom, from its client data
    bool in_text_box = false;
    bool list_entry = false;  // a flat walk of a slide-list entry: stops at the next entry
    bool stop = false;
    std::vector<DTextBlockRecord>* out = nullptr;
    DTextBlockRecord* current = nullptr;
  };
  QRESULT WalkRecords(uint32_t start, uint32_t end, uint32_t depth, WalkState* state);
  QRESULT WalkRecord(uint32_t offset, uint16_t ver_inst, uint16_t type, uint32_t length,
                     uint32_t depth, WalkState* state);
  QRESULT WalkSlideList(uint32_t entry_offset);
  // The container a persist id names, walked for text blocks.
  QRESULT WalkPersistContainer(uint32_t persist_id, int32_t source,
                               std::vector<DTextBlockRecord>* out);
  QRESULT ReadNotes();
  QRESULT ReadDrawingText();
  QRESULT LoadContainer();
  // A record's header as it stands, with the length the parent keeps for a tracked container
  // (edits change those lengths in the table before the headers are rewritten).
  QRESULT ReadHeader(uint32_t offset, uint16_t* ver_inst, uint16_t* type, uint32_t* length);
  QRESULT ReadContainerRecord(uint32_t offset, uint16_t ver_inst, uint16_t type,
                              uint32_t length);
  QRESULT ReadBlockText(const DTextBlockRecord& block, std::vector<char16_t>* text);
  QRESULT BlockAt(uint32_t block, const DTextBlockRecord** record);
  QRESULT ReadStyle(const DTextBlockRecord& block, std::vector<uint8_t>* bytes);
  QRESULT ParagraphRunAt(const DTextBlockRecord& block, int32_t type, uint32_t run,
                         uint32_t* length, uint16_t* level, DPresParaFormat* format);
  QRESULT DrawWalk(IPowerPointModelDrawCallback* callback, uint32_t mode, bool background);
  QRESULT DrawGroup(uint32_t offset, uint32_t length, const DShapeRecord* parent,
                    IPowerPointModelDrawCallback* callback, uint32_t mode, uint32_t depth);
  QRESULT HandleShape(uint32_t offset, const DShapeRecord* parent, DShapeRecord* shape,
                      IPowerPointModelDrawCallback* callback, uint32_t mode);
  // `extension`: the shape's StyleTextProp9Atom (0: none).
  QRESULT AssignTextBlock(uint32_t text_box, uint32_t extension, DShapeRecord* shape,
                          uint32_t mode);
  // The StyleTextProp9Atom of a shape's text, kept in the programmable tags of its client data
  // (0xF011) at `client_data`; 0 when it has none.
  QRESULT FindShapeExtension(uint32_t client_data, uint32_t* offset);
  // The extension properties of the paragraph [start, end) of a block at `level`: the run its
  // last character's extension index selects, completed from the master's; false when the
  // block has none.
  QRESULT ParagraphExtension(const DTextBlockRecord& block, uint32_t block_index, int32_t type,
                             uint32_t end, uint16_t level, DParaExtension* out, bool* found);
  void ShiftOffsets(uint32_t point, int32_t distance);
  // Text editing: a record into the open step (once), the runs of a style or special record
  // grown at a position and cut over a range, the hyperlink and field positions moved, an
  // 8-bit text record made UTF-16.
  QRESULT JournalRecord(uint32_t offset, uint8_t created);
  QRESULT RewriteRuns(uint32_t offset, bool special, uint32_t characters, int32_t text_type,
                      uint32_t grow_at, uint32_t grow_by, uint32_t cut_from, uint32_t cut_to);
  QRESULT MovePositions(DTextBlockRecord* block, uint32_t at, uint32_t inserted,
                        uint32_t removed_to);
  QRESULT WidenTextRecord(DTextBlockRecord* block);
  void Clear();

  uint32_t ref_count_ = 1;
  IPowerPointParentFile* parent_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  DPowerPointChange* journal_ = nullptr;
  VFile* stream_ = nullptr;
  uint32_t entry_offset_ = 0;
  DSlidePersist* persist_ = nullptr;
  DSlidePersist* notes_persist_ = nullptr;
  uint8_t show_info_[16] = {};
  int32_t layout_ = 0;
  uint8_t placeholders_[8] = {};
  int32_t master_id_ = 0;
  int32_t notes_id_ = 0;
  uint16_t slide_flags_ = 0;
  bool is_master_ = false;
  uint32_t own_scheme_[8];
  uint32_t effective_scheme_[8];
  bool scheme_resolved_ = false;
  std::vector<DTextBlockRecord> blocks_;
  // The document's extension runs of the slide-list texts: offset and text reference.
  std::vector<std::pair<uint32_t, uint32_t>> text_refs_;
  // The drawing's outline-text references (text index, shape id) and the animations of them.
  std::vector<std::pair<int32_t, int32_t>> outline_refs_;
  std::vector<DAnimationTextRef> anim_refs_;
  uint32_t drawing_text_count_ = 0;
  DTextBlockRecord notes_block_{};
  bool drawing_text_ = false;
  bool container_read_ = false;
  bool shapes_prepared_ = false;
  uint32_t container_ = 0;
  uint32_t drawing_ = 0;
  uint32_t drawing_length_ = 0;
};

}  // namespace slides
