// DShapeMgr: the drawings of a document: the shape anchors of the main text and of the headers
// (PlcfSpa), the text box texts and breaks of both (PlcftxbxTxt, PlcfTxbxBkd), and the record
// tree over the drawing block.  Removing the anchor of a text box announces that its text must
// go (DDeleteTxbxMessage on channel 2001); DDeleteQueue merges such announcements.
#pragma once
#include <cstdint>
#include <memory>

#include "common/DItemList.h"
#include "common/DMessageQueue.h"
#include "word/doc/DDrawingRecords.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/IShapeAnchors.h"
#include "word/model/DByteCache.h"
#include "word/model/DDataObject.h"
#include "word/model/DPointPlex.h"
#include "word/model/DRangePlex.h"

namespace word {

class DShapeMgr;

enum : uint32_t {
  kFibPlcfSpaMom = 40,
  kFibPlcfSpaHdr = 41,
  kFibDggInfo = 50,
  kFibPlcftxbxTxt = 56,
  kFibPlcfHdrtxbxTxt = 58,
  kFibPlcfTxbxBkd = 75,
  kFibPlcfTxbxHdrBkd = 76,
};
constexpr uint32_t kDrawingCacheOwner = 93;
constexpr uint32_t kDeleteTxbxMessageKind = 5;

// Shape kinds at an anchor: 0 text box group, 1 text box, 2 picture, 3 other object.
enum : uint32_t {
  kShapeTextboxGroup = 0,
  kShapeTextbox = 1,
  kShapePicture = 2,
  kShapeObject = 3,
};

// A text box entry (FTXBXS) in the plex element's memory form.
struct DTextboxEntry {
  int32_t next_reuse = 0;  // cTxbx, or iNextReuse when reusable
  int32_t reusable_count = 0;
  uint16_t reusable = 0;
  int32_t reserved = 0;
  int32_t shape_id = 0;
  int32_t undo_id = 0;
};
constexpr uint32_t kTextboxEntryMemorySize = 24;
void ReadTextboxEntry(const uint8_t* element, DTextboxEntry* entry);
void WriteTextboxEntry(const DTextboxEntry& entry, uint8_t* element);
bool IsTextboxEntryInUse(const DTextboxEntry& entry);

// A text box break entry (Tbkd).
constexpr uint32_t kTextboxBreakSize = 6;
constexpr uint16_t kTextboxBreakChanged = 0x800;

class DDeleteTxbxMessage : public DDeleteMessage {
 public:
  explicit DDeleteTxbxMessage(uint32_t story)
      : DDeleteMessage(kDeleteTxbxMessageKind, story, kNone, kNone) {}
  // The shape ids of the removed anchors.
  DItemList shape_ids;
};

class DSpa : public DPointPlex {
 public:
  void SetShapeMgr(DShapeMgr* manager) { manager_ = manager; }
  // An anchor of a text box announces its text before it goes.
  QRESULT RemoveAt(uint32_t index) override;

 private:
  DShapeMgr* manager_ = nullptr;
};

class DDeleteQueue : public DMessageQueue {
 public:
  // Merges a deletion into a queued one of the same story; else queues it.
  QRESULT Receive(uint32_t channel, IMessage* message) override;
};

class DShapeMgr : public DDataObject, public IShapeAnchors {
 public:
  DShapeMgr();
  ~DShapeMgr() override;
  DShapeMgr(const DShapeMgr&) = delete;
  DShapeMgr& operator=(const DShapeMgr&) = delete;

  QRESULT CloseStorage(uint8_t delete_files) override;
  QRESULT Flush() override;
  QRESULT FixUpAfterLoad() override;
  QRESULT OnChangeStart() override;
  QRESULT OnChangeEnd() override;
  QRESULT Undo() override;
  QRESULT Redo() override;
  QRESULT FlushFile() override;
  QRESULT ClearJournal() override;
  QRESULT TruncateJournal() override;
  QRESULT OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) override;
  void CheckConsistency() override {}

  virtual QRESULT Load(const DDataObjectContext* context);
  virtual void CheckParts();

  // story 0 or 5: the main-text shapes, 2 or 6: the header ones.  shape_id may be null.
  QRESULT GetShapeKindAt(uint32_t story, uint32_t position, uint32_t* kind, uint32_t* shape_id);

  // The document model's questions (IShapeAnchors).  Every anchor the tables hold is one the
  // manager answers for, so CheckAnchors refuses nothing.
  QRESULT CheckAnchors() override { return kOk; }
  bool HasAnchorAt(uint32_t story, uint32_t position) override;
  QRESULT GetShapeKindAt(uint32_t story, uint32_t position, uint32_t* kind) override {
    return GetShapeKindAt(story, position, kind, nullptr);
  }
  // A picture's offset (where its blip lies in the WordDocument stream) and size in twips;
  // docErrNoShape when the anchor's shape is not a picture or its blip is not in the store.
  QRESULT GetPictureAt(uint32_t story, uint32_t position, uint32_t* offset, int32_t* width,
                       int32_t* height) override;
  // The kind of the shape of that id (kShapeObject when the drawing has none).
  QRESULT GetKindOfShape(uint32_t shape_id, uint32_t* kind);
  QRESULT FindAnchorIndex(uint32_t story, uint32_t position, uint8_t* found, uint32_t* index);
  QRESULT GetAnchorAt(uint32_t story, uint32_t position, DShapeAnchor* anchor);
  // The text box range holding a text box story's position, its final mark left out.
  QRESULT GetTextboxRangeAt(uint32_t story, uint32_t position, uint32_t* start,
                            uint32_t* end) override;
  QRESULT GetTextboxUndoIdAt(uint32_t story, uint32_t position, uint32_t* value) override;
  QRESULT GetTextboxShapeIdAt(uint32_t story, uint32_t position, uint32_t* shape_id) override;
  // start = end = 0 when the shape has no text box.
  QRESULT GetTextboxRangeOfShape(uint32_t story, uint32_t shape_id, uint32_t* start,
                                 uint32_t* end) override;
  QRESULT GetTextboxRangeOfAnchor(uint32_t story, uint32_t position, uint32_t* start,
                                  uint32_t* end) override;
  QRESULT FindTextboxIndex(uint32_t story, uint32_t shape_id, uint8_t* found, uint32_t* index);
  // Where the picture of the anchor's shape lies in the document stream (0x7FFF7FFF: none).
  QRESULT GetBlipOffsetAt(uint32_t story, uint32_t position, uint32_t* offset);
  // In twips.
  QRESULT GetShapeSizeAt(uint32_t story, uint32_t position, int32_t* width, int32_t* height);
  QRESULT HasTextboxes(uint8_t* flag);

  // Edits of the current story of the story map.
  QRESULT ShiftFrom(uint32_t position, int32_t distance);
  QRESULT DeleteRange(uint32_t start, uint32_t end);
  QRESULT PrepareSave(uint32_t position);

  DSpa* GetAnchors(bool header) const { return header ? header_anchors_ : main_anchors_; }
  DRangePlex* GetTextboxTexts(bool header) const { return header ? header_texts_ : main_texts_; }
  DRangePlex* GetTextboxBreaks(bool header) const { return header ? header_breaks_ : main_breaks_; }
  DEscherLayer* GetLayer() const { return layer_.get(); }
  bool MainTextboxesChanged() const { return main_changed_ != 0; }
  bool HeaderTextboxesChanged() const { return header_changed_ != 0; }

 private:
  QRESULT GetTextboxEntryAt(uint32_t story, uint32_t position, DTextboxEntry* entry);
  static bool IsHeaderStory(uint32_t story) { return story == 2 || story == 6; }
  template <class Call>
  QRESULT ForParts(Call call);
  QRESULT MarkReusableAfterDelete(DRangePlex* texts, uint32_t start);

  std::unique_ptr<DPlex> parts_[6];
  DSpa* main_anchors_ = nullptr;
  DSpa* header_anchors_ = nullptr;
  DRangePlex* main_texts_ = nullptr;
  DRangePlex* header_texts_ = nullptr;
  DRangePlex* main_breaks_ = nullptr;
  DRangePlex* header_breaks_ = nullptr;
  std::unique_ptr<DByteCache> cache_;
  std::unique_ptr<DEscherLayer> layer_;
  DStoryMap* story_map_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  std::unique_ptr<uint8_t[]> anchor_element_;
  std::unique_ptr<uint8_t[]> textbox_element_;
  uint8_t main_changed_ = 0;
  uint8_t header_changed_ = 0;
};

}  // namespace word
