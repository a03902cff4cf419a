// Text flatteners of the outline and notes views: which texts of the presentation make up the
// views' one long run of characters, in which order, and the mapping between a flat position
// and the slide, text block and offset it belongs to.  Every text is an entry one character
// longer than the text (the paragraph end the views read after it).
#pragma once

#include <cstdint>

#include "common/DItemList.h"
#include "common/ResultCode.h"

namespace slides {

class IModel;

// Kinds of flattener: the render engine and the windows choose their rules by it.
enum : uint32_t { kFlattenerBase = 0, kFlattenerOutline = 1, kFlattenerNotes = 2 };
// The title line of a slide without a title block.
constexpr uint16_t kFlatNoTitleBlock = 0x4000;
constexpr uint16_t kFlatNotesBlock = 0x8000;
constexpr uint32_t kNoColumnNumber = 0x7FFF7FFF;

struct DFlatEntry {
  int32_t slide_id;
  uint16_t slide_index;
  uint16_t block;
  uint32_t column_number;  // shown in brackets before the block in the outline; or none
  uint32_t length;         // characters of the text + 1
};

static_assert(sizeof(DFlatEntry) == 16, "a flat entry is 16 bytes");

class DPowerPointFlattener {
 public:
  DPowerPointFlattener(const DPowerPointFlattener&) = delete;
  DPowerPointFlattener& operator=(const DPowerPointFlattener&) = delete;

  virtual uint32_t AddRef() { return ++ref_count_; }  // 0
  virtual uint32_t Release();                          // 1
  virtual void Clear();                                // 2
  // Measures the first entry of (slide, block) again; change: new length - old length.
  virtual QRESULT UpdateEntryLength(IModel* model, uint16_t slide, uint16_t block,
                                    int32_t* change);  // 3
  virtual QRESULT Attach(IModel* model) = 0;           // 4
  virtual QRESULT Build(IModel* model) = 0;            // 5
  virtual QRESULT GetEntryAt(uint32_t position, uint16_t* slide, uint16_t* block,
                             uint32_t* column);                                       // 6
  virtual QRESULT GetSlideRange(uint16_t slide, uint32_t* start, uint32_t* end);     // 7
  virtual QRESULT GetBlockRange(uint16_t slide, uint16_t block, uint32_t* start,
                                uint32_t* end);                              // 8
  virtual QRESULT GetParagraphStart(uint32_t position, uint32_t* start) = 0;  // 9
  virtual QRESULT GetTotalLength(uint32_t* total);                            // 10
  virtual ~DPowerPointFlattener();                                            // 11

  // A new entry of length text_length + 1 at the end (0x07372A01 without memory).
  QRESULT AddEntry(int32_t slide_id, uint16_t slide_index, uint16_t block, uint32_t column,
                   uint32_t text_length);
  uint32_t GetKind() const { return kind_; }
  uint32_t GetEntryCount() const { return entries_.Count(); }
  // Entry i (owned by the flattener); 0x07370005 past the end, 0x07370004 for a null output.
  QRESULT GetEntry(uint32_t index, DFlatEntry** entry);
  // The list a model fills itself (IModel::GetSlidePlainText and GetNotesPlainText): pointers
  // to DFlatEntry records allocated with new, owned by the flattener.
  DItemList* GetList() { return &entries_; }

 protected:
  explicit DPowerPointFlattener(uint32_t kind) : kind_(kind) {}
  // The entry holding a flat position, with its start; 0x07372A02 when none does.
  QRESULT FindEntry(uint32_t position, DFlatEntry** entry, uint32_t* start);

 private:
  uint32_t ref_count_ = 1;
  uint32_t kind_;
  DItemList entries_;
};

// Slide after slide, each slide's title and then its body texts.
class DOutlineViewFlattener : public DPowerPointFlattener {
 public:
  DOutlineViewFlattener() : DPowerPointFlattener(kFlattenerOutline) {}
  QRESULT Attach(IModel* model) override;
  QRESULT Build(IModel* model) override;
  // 0x07372AFE: the callers take the block's start.
  QRESULT GetParagraphStart(uint32_t position, uint32_t* start) override;
};

// Slide after slide, each slide's notes text (an empty entry for a slide without notes).
class DNotesViewFlattener : public DPowerPointFlattener {
 public:
  DNotesViewFlattener() : DPowerPointFlattener(kFlattenerNotes) {}
  QRESULT Attach(IModel* model) override;
  QRESULT Build(IModel* model) override;
  QRESULT GetParagraphStart(uint32_t position, uint32_t* start) override;
  IModel* GetModel() const { return model_; }

 private:
  IModel* model_ = nullptr;  // not owned
};

}  // namespace slides
