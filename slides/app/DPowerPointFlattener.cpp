// Text flatteners: the entry list, the lookups between flat positions and (slide, block,
// offset), and the outline's and notes' rules for which texts make up the run.
#include "slides/app/DPowerPointFlattener.h"

#include <new>

#include "common/GeneralErrors.h"
#include "slides/app/IModel.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {
namespace {

// Both GetParagraphStart overrides answer with this code: the outline's on every call, the notes'
// when the model reports lndmErrNotImplemented.
constexpr QRESULT kParagraphStartNotKept = 0x07372AFE;

DFlatEntry* EntryOf(uintptr_t item) { return reinterpret_cast<DFlatEntry*>(item); }

bool IsTitle(int32_t type) { return type == kTextTypeTitle || type == kTextTypeCentreTitle; }

// Releases a slide when the scope ends.
struct SlideRef {
  // Declared in a loop body, it gives the slide back at the end of each round, and also on an
  // early return.
  ISlide* slide = nullptr;
  ~SlideRef() {
    if (slide != nullptr) slide->Release();
  }
};

QRESULT SlideAt(IModel* model, uint32_t index, int32_t* id, ISlide** slide) {
  QRESULT rc = model->GetSlideIdAt(index, id);
  if (rc == kOk) rc = model->GetSlide(*id, slide);
  return rc;
}

}  // namespace

uint32_t DPowerPointFlattener::Release() {
  // The count is copied because the member is gone once the object has deleted itself.
  uint32_t count = --ref_count_;
  if (count == 0) delete this;
  return count;
}

DPowerPointFlattener::~DPowerPointFlattener() { Clear(); }

void DPowerPointFlattener::Clear() {
  // The list holds the entries as plain integers, so they are deleted here, while the nodes can
  // still be walked.
  for (auto* node = entries_.Head(); node != nullptr; node = node->next) delete EntryOf(node->item);
  entries_.RemoveAll();
}

QRESULT DPowerPointFlattener::AddEntry(int32_t slide_id, uint16_t slide_index, uint16_t block,
                                       uint32_t column, uint32_t text_length) {
  DFlatEntry* entry =
      new (std::nothrow) DFlatEntry{slide_id, slide_index, block, column, text_length + 1};
  if (entry == nullptr) return lnViewErrMemoryError;
  QRESULT rc = entries_.Append(reinterpret_cast<uintptr_t>(entry));
  // An entry the list did not take has no other owner.
  if (rc != kOk) delete entry;
  return rc;
}

QRESULT DPowerPointFlattener::GetEntry(uint32_t index, DFlatEntry** entry) {
  if (index >= entries_.Count()) return generalErrIndexOutOfRange;
  if (entry == nullptr) return generalErrInvalidParameter;
  DItemList::Node* node = nullptr;
  QRESULT rc = entries_.GetNodeAt(index, &node);
  if (rc != kOk) return rc;
  if (node == nullptr) return generalErrNULLPointer;
  *entry = EntryOf(node->item);
  return kOk;
}

QRESULT DPowerPointFlattener::FindEntry(uint32_t position, DFlatEntry** entry, uint32_t* start) {
  uint32_t at = 0;
  for (auto* node = entries_.Head(); node != nullptr; node = node->next) {
    DFlatEntry* e = EntryOf(node->item);
    // Entries before this one are already passed, so at never exceeds position and the unsigned
    // difference cannot wrap. With lengths 6 and 4, position 7 gives 7, not below 6, then 1, below
    // 4: the second entry, start 6. Position 10, the end of the run, belongs to no entry.
    if (position - at < e->length) {
      *entry = e;
      *start = at;
      return kOk;
    }
    at += e->length;
  }
  return lnViewErrInvalidParam;
}

QRESULT DPowerPointFlattener::GetEntryAt(uint32_t position, uint16_t* slide, uint16_t* block,
                                         uint32_t* column) {
  // The outputs are set before the lookup, so a position outside the run leaves these marks and
  // not stale values.
  if (slide != nullptr) *slide = 0x7FFF;
  if (block != nullptr) *block = 0x7FFF;
  if (column != nullptr) *column = 0x7FFF7FFF;
  DFlatEntry* entry = nullptr;
  uint32_t start = 0;
  QRESULT rc = FindEntry(position, &entry, &start);
  if (rc != kOk) return rc;
  if (slide != nullptr) *slide = entry->slide_index;
  if (block != nullptr) *block = entry->block;
  if (column != nullptr) *column = entry->column_number;
  return kOk;
}

QRESULT DPowerPointFlattener::GetSlideRange(uint16_t slide, uint32_t* start, uint32_t* end) {
  uint32_t at = 0;
  bool found = false;
  uint32_t first = 0;
  for (auto* node = entries_.Head(); node != nullptr; node = node->next) {
    DFlatEntry* e = EntryOf(node->item);
    // The entries of a slide must stand together and in ascending slide order: the range opens at
    // the first match and closes at the first higher slide index, or at the end of the list for
    // the last slide.
    if (!found && e->slide_index == slide) {
      found = true;
      first = at;
    } else if (found && e->slide_index > slide) {
      break;
    }
    at += e->length;
  }
  if (!found) return lnViewErrInvalidParam;
  if (start != nullptr) *start = first;
  if (end != nullptr) *end = at;
  return kOk;
}

QRESULT DPowerPointFlattener::GetBlockRange(uint16_t slide, uint16_t block, uint32_t* start,
                                            uint32_t* end) {
  uint32_t at = 0;
  for (auto* node = entries_.Head(); node != nullptr; node = node->next) {
    DFlatEntry* e = EntryOf(node->item);
    // Slide indexes ascend through the list, so a higher one means the block is not there.
    if (e->slide_index > slide) break;
    if (e->slide_index == slide && e->block == block) {
      if (start != nullptr) *start = at;
      if (end != nullptr) *end = at + e->length;
      return kOk;
    }
    at += e->length;
  }
  return lnViewErrInvalidParam;
}

QRESULT DPowerPointFlattener::GetTotalLength(uint32_t* total) {
  if (entries_.IsEmpty()) return generalErrIndexOutOfRange;
  DFlatEntry* last = EntryOf(entries_.Tail()->item);
  // The total is the end of the last entry. The lookup stops at the first match, so this relies on
  // no earlier entry having the same slide and block.
  return GetBlockRange(last->slide_index, last->block, nullptr, total);
}

QRESULT DPowerPointFlattener::UpdateEntryLength(IModel* model, uint16_t slide, uint16_t block,
                                                int32_t* change) {
  if (model == nullptr) return lnViewErrInvalidParam;
  for (auto* node = entries_.Head(); node != nullptr; node = node->next) {
    DFlatEntry* e = EntryOf(node->item);
    if (e->slide_index != slide || e->block != block) continue;
    SlideRef ref;
    if (model->GetSlide(e->slide_id, &ref.slide) != kOk || ref.slide == nullptr) continue;
    uint32_t length = 0;
    QRESULT rc = kOk;
    if (block == kFlatNotesBlock) {
      uint8_t has = 0;
      rc = ref.slide->HasNotesText(&has);
      if (rc == kOk && has) rc = ref.slide->GetNotesText(nullptr, &length);
    } else {
      rc = ref.slide->GetText(block, nullptr, &length);
    }
    if (rc != kOk) return rc;
    // Both lengths include the paragraph end, so it cancels out: a text growing from 5 to 8
    // characters takes the entry from 6 to 9 and reports 3. Notes that are gone leave length at 0
    // and the entry at 1.
    int32_t delta = int32_t(length + 1) - int32_t(e->length);
    e->length = length + 1;
    if (change != nullptr) *change = delta;
    return kOk;
  }
  return lnViewErrInvalidParam;
}

QRESULT DOutlineViewFlattener::Attach(IModel* model) {
  if (model == nullptr) return lnViewErrInvalidParam;
  Clear();
  // The model may fill the list itself. If it fails, Build clears whatever it left there and
  // measures the texts slide by slide.
  if (model->GetSlidePlainText(GetList()) == kOk) return kOk;
  return Build(model);
}

QRESULT DOutlineViewFlattener::Build(IModel* model) {
  if (model == nullptr) return lnViewErrInvalidParam;
  Clear();
  int16_t count = 0;
  QRESULT rc = model->GetSlideCount(&count);
  // The count is a signed 16-bit number, so each index fits the entry's 16-bit slide field.
  for (int32_t i = 0; rc == kOk && i < count; ++i) {
    int32_t id = 0;
    SlideRef ref;
    rc = SlideAt(model, uint32_t(i), &id, &ref.slide);
    int32_t blocks = 0;
    if (rc == kOk) rc = ref.slide->GetTextBlockCount(&blocks);
    int32_t bodies = 0;
    int32_t columns = 0;
    // Two passes put the title first wherever its block stands on the slide. The first adds the
    // title and counts the bodies; the second adds the other texts, and needs that count complete
    // to decide on column numbers.
    for (int pass = 0; rc == kOk && pass < 2; ++pass) {
      bool numbering = false;
      bool took_title = false;
      for (int32_t m = 0; rc == kOk && m < blocks; ++m) {
        int32_t type = 0;
        int32_t flags = 0;
        rc = ref.slide->GetTextType(uint32_t(m), &type);
        if (rc == kOk) rc = ref.slide->GetTextBlockFlags(uint32_t(m), &flags);
        if (rc != kOk) break;
        if (type == kTextTypeNotes || type == 3 || type == kTextTypeOther || (flags & 1)) continue;
        if (pass == 0) {
          if (IsTitle(type)) {
            // Only the first title of a slide gets an entry; later ones are dropped here and
            // skipped again in the second pass.
            if (!took_title) {
              uint32_t length = 0;
              rc = ref.slide->GetText(uint32_t(m), nullptr, &length);
              if (rc == kOk) rc = AddEntry(id, uint16_t(i), uint16_t(m), kNoColumnNumber, length);
              took_title = true;
            }
          } else if (type == kTextTypeBody || type == kTextTypeCentreBody ||
                     type == kTextTypeHalfBody || type == kTextTypeQuarterBody) {
            ++bodies;
          }
          continue;
        }
        if (IsTitle(type)) continue;
        if (type == kTextTypeHalfBody || type == kTextTypeQuarterBody) {
          const bool half = type == kTextTypeHalfBody;
          // At most two half or four quarter columns are taken, both kinds sharing one counter;
          // further ones get no entry.
          if (columns >= (half ? 2 : 4)) continue;
          ++columns;
          // Numbers appear only when the slide has enough bodies of any kind. Two half bodies are
          // numbered 1 and 2, while a single one stays without. Once on, numbering lasts for the
          // rest of the slide, so a full body after column 2 also carries 2.
          if (bodies >= (half ? 2 : 4)) numbering = true;
        }
        uint32_t length = 0;
        rc = ref.slide->GetText(uint32_t(m), nullptr, &length);
        if (rc == kOk) {
          rc = AddEntry(id, uint16_t(i), uint16_t(m), numbering ? uint32_t(columns) : kNoColumnNumber,
                        length);
        }
      }
      // A slide without a title still gets a line of length 1 ahead of its bodies, so each slide
      // has at least one entry and GetSlideRange can find it.
      if (rc == kOk && pass == 0 && !took_title) {
        rc = AddEntry(id, uint16_t(i), kFlatNoTitleBlock, kNoColumnNumber, 0);
      }
    }
  }
  return rc;
}

QRESULT DOutlineViewFlattener::GetParagraphStart(uint32_t, uint32_t*) {
  return kParagraphStartNotKept;
}

QRESULT DNotesViewFlattener::Attach(IModel* model) {
  if (model == nullptr) return lnViewErrInvalidParam;
  Clear();
  // Kept before the model fills the list, because GetParagraphStart needs it even when Build never
  // runs.
  model_ = model;
  if (model->GetNotesPlainText(GetList()) == kOk) return kOk;
  return Build(model);
}

QRESULT DNotesViewFlattener::Build(IModel* model) {
  if (model == nullptr) return lnViewErrInvalidParam;
  Clear();
  model_ = model;
  int16_t count = 0;
  QRESULT rc = model->GetSlideCount(&count);
  for (int32_t i = 0; rc == kOk && i < count; ++i) {
    int32_t id = 0;
    SlideRef ref;
    rc = SlideAt(model, uint32_t(i), &id, &ref.slide);
    uint8_t has = 0;
    uint32_t length = 0;
    if (rc == kOk) rc = ref.slide->HasNotesText(&has);
    if (rc == kOk && has) rc = ref.slide->GetNotesText(nullptr, &length);
    // Slides without notes get an entry too: notes of 4, 0 and 2 characters give lengths 5, 1 and
    // 3, so the third slide starts at 6.
    if (rc == kOk) rc = AddEntry(id, uint16_t(i), kFlatNotesBlock, kNoColumnNumber, length);
  }
  return rc;
}

QRESULT DNotesViewFlattener::GetParagraphStart(uint32_t position, uint32_t* start) {
  if (start == nullptr) return lnViewErrInvalidParam;
  DFlatEntry* entry = nullptr;
  uint32_t entry_start = 0;
  QRESULT rc = FindEntry(position, &entry, &entry_start);
  if (rc != kOk) return rc;
  // The start of an entry is also the start of a paragraph, so no model is needed for it.
  if (position == entry_start) {
    *start = position;
    return kOk;
  }
  if (model_ == nullptr) return lnViewErrInvalidParam;
  SlideRef ref;
  rc = model_->GetSlide(entry->slide_id, &ref.slide);
  uint32_t paragraph = 0;
  if (rc == kOk) {
    rc = ref.slide->GetNotesParagraphRange(kFlatNotesBlock, position - entry_start, &paragraph,
                                           nullptr);
  }
  if (rc == lndmErrNotImplemented) return kParagraphStartNotKept;
  // The model counts from the start of the notes text. For an entry at 20 and position 27 it is
  // asked about offset 7; if that paragraph starts at 5, the result is 25.
  if (rc == kOk) *start = entry_start + paragraph;
  return rc;
}

}  // namespace slides
