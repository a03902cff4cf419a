/*
 * Collects the effect of a change in an array of records indexed by story number. SetRange gives a
 * story the same old and new range, and the two extend calls then move their ends apart. A story
 * number of 7 or more is ignored, because GetRecord returns null for it.
 */
#include "word/model/DDataChangeMessage.h"

#include <algorithm>
#include <new>
#include <utility>

#include "word/model/ModelErrors.h"

namespace word {

DDataChangeMessage::DDataChangeMessage()
    : DMessage(kDataChangeMessageKind),
      records_(new (std::nothrow) DStoryChangeRecord[kRecordCount]()),
      record_count_(kRecordCount) {
  Reset();
}

DDataChangeMessage::~DDataChangeMessage() { delete[] records_; }

void DDataChangeMessage::Reset() {
  if (records_ != nullptr) {
    for (uint32_t n = 0; n < kRecordCount; ++n) {
      records_[n] = DStoryChangeRecord{n, kNone, kNone, kNone, kNone, 0, 0, kNone, kNone};
    }
  }
  record_count_ = kRecordCount;
  flags = 0;
  edit_kind = 0;
}

void DDataChangeMessage::SetRange(uint32_t story, uint32_t start, uint32_t end) {
  DStoryChangeRecord* record = GetRecord(story);
  if (record == nullptr) return;
  record->old_start = record->new_start = start;
  record->old_end = record->new_end = end;
}

void DDataChangeMessage::AddLengthChange(uint32_t story, int32_t count) {
  if (DStoryChangeRecord* record = GetRecord(story)) record->length_change += count;
}

// Only the end is moved, and the two are swapped if it passes the start: 10 to 12 with distance -5
// becomes 7 to 10.
void DDataChangeMessage::Extend(uint32_t story, uint32_t* start, uint32_t* end, int32_t distance) {
  // An end moved before the story's start stops there (it wrapped round to 0xFFFFFFFF, and
  // the widening of the change to whole paragraphs then found no paragraph).
  *end = static_cast<uint32_t>(std::max<int64_t>(int64_t{*end} + distance, 0));
  if (*end < *start) std::swap(*start, *end);
  // After the swap this holds only if the end has its top bit set and the start does not. In
  // stories 5 and 6, a range of 5 to 0xFFFFFFFF therefore collapses to 0 to 0.
  if (static_cast<int32_t>(*end) < static_cast<int32_t>(*start) && (story == 5 || story == 6)) {
    *start = 0;
    *end = 0;
  }
}

void DDataChangeMessage::ExtendNewRange(uint32_t story, int32_t distance) {
  if (DStoryChangeRecord* r = GetRecord(story)) Extend(story, &r->new_start, &r->new_end, distance);
}

void DDataChangeMessage::ExtendOldRange(uint32_t story, int32_t distance) {
  if (DStoryChangeRecord* r = GetRecord(story)) Extend(story, &r->old_start, &r->old_end, distance);
}

}  // namespace word
