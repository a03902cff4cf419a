// Slide operations of the binary model: a slide's list entry removed as one journal step (its
// container stays in the stream, no longer listed), the slide tables read again from their
// lists, and the selection put at the start of a slide afterwards.
#include <algorithm>
#include <functional>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/VFile.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/ModelMessages.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptRecords.h"

namespace slides {

QRESULT DPowerPointFile::ReadSlideTables() {
  slides_.clear();
  notes_.clear();
  const struct {
    bool present;
    uint32_t offset;
  } lists[] = {{has_slides_list_, slides_list_}, {has_notes_list_, notes_list_}};
  for (const auto& list : lists) {
    if (!list.present) continue;
    uint32_t length = 0;
    QRESULT rc = RecordLength(list.offset, &length);
    if (rc != kOk) return rc;
    const uint32_t end = list.offset + kRecordHeaderSize + length;
    for (uint32_t at = list.offset + kRecordHeaderSize; at + kRecordHeaderSize <= end;) {
      uint16_t type = 0;
      uint32_t n = 0;
      rc = ReadRecordHeader(ppt_stream_, at, nullptr, &type, &n);
      if (rc == kOk && type == kRtSlidePersistAtom) rc = ReadSlidePersistAtom(at);
      if (rc != kOk) return rc;
      at += kRecordHeaderSize + n;
    }
  }
  return kOk;
}

void DPowerPointFile::SelectSlideStart(uint32_t index) {
  int16_t block = 0x4000;
  ISlide* slide = nullptr;
  if (index < slides_.size() && GetSlide(slides_[index].persist.slide_id, &slide) == kOk) {
    int32_t count = 0, flags = 1;
    if (slide->GetTextBlockCount(&count) == kOk && count > 0 &&
        slide->GetTextBlockFlags(0, &flags) == kOk && !(flags & 1)) {
      block = 0;
    }
    slide->Release();
  }
  const int16_t at = int16_t(index);
  selection_ = DPresSelection{at, block, 0, at, block, 0};
}

QRESULT DPowerPointFile::DeleteSlide() {
  if (slides_.size() <= 1) return kOk;
  if (journal_ == nullptr || ppt_stream_ == nullptr) return lndmErrNULLPointer;
  const DPresSelection selection = selection_;
  if (selection.anchor_slide != selection.active_slide ||
      selection.anchor_slide == kUnsetSelectionIndex) {
    return lndmErrUnsupportedSelectionType;
  }
  if (selection.anchor_slide < 0 || size_t(selection.anchor_slide) >= slides_.size()) {
    return lndmErrSelectionOutOfRange;
  }
  QRESULT rc = journal_->BeginStep(kStepDeleteSlide);
  if (rc != kOk) return rc;
  const size_t index = size_t(selection.anchor_slide);
  const DSlideEntry entry = slides_[index];
  // The whole entry goes: its slide-persist record and every record up to the next one (its
  // text, whatever its type, would otherwise fall to the slide before it).
  std::vector<uint32_t> doomed;
  uint32_t list_length = 0;
  rc = RecordLength(slides_list_, &list_length);
  if (rc != kOk) return rc;
  const uint32_t list_end = slides_list_ + kRecordHeaderSize + list_length;
  for (uint32_t at = entry.persist_offset; at + kRecordHeaderSize <= list_end;) {
    uint16_t type = 0;
    uint32_t n = 0;
    rc = ReadRecordHeader(ppt_stream_, at, nullptr, &type, &n);
    if (rc != kOk) return rc;
    if (type == kRtSlidePersistAtom && at != entry.persist_offset) break;
    doomed.push_back(at);
    at += kRecordHeaderSize + n;
  }
  uint32_t notes_offset = 0;
  DSlidePersist* notes = nullptr;
  // A slide without a notes page is answered with success and no persist fields.
  rc = FindNotesPersist(entry.persist.slide_id, &notes_offset, &notes);
  if (rc != kOk) return rc;
  if (notes != nullptr) {
    doomed.push_back(notes_offset);
    delete notes;
  }
  rc = WriteTrackedLengths();
  // From the end backwards, so that each deletion leaves the offsets still to come.
  std::sort(doomed.begin(), doomed.end(), std::greater<uint32_t>());
  for (uint32_t at : doomed) {
    if (rc == kOk) rc = journal_->RecordChange(at, kLengthFromHeader, 0);
    if (rc == kOk) rc = DeleteRecord(at);
  }
  if (rc != kOk) return rc;
  const int32_t id = entry.persist.slide_id;
  for (auto it = slide_objects_.begin(); it != slide_objects_.end(); ++it) {
    if (it->first == id) {
      it->second->Release();
      slide_objects_.erase(it);
      break;
    }
  }
  auto* gone = new (std::nothrow) DPowerPointSlideDeleteMessage();
  if (gone == nullptr) return lndmErrMemoryError;
  gone->slide_id = id;
  rc = registry_ != nullptr ? registry_->Broadcast(kModelChannel, gone) : kOk;
  gone->Release();
  if (rc == kOk) rc = ReadSlideTables();
  if (rc != kOk) return rc;
  SelectSlideStart(std::min(index, slides_.size() - 1));
  if (registry_ != nullptr) rc = registry_->Broadcast(kDataChannel, redraw_message_);
  QRESULT ended = journal_->BeginStep(0);
  return rc != kOk ? rc : ended;
}

}  // namespace slides
