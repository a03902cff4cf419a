/*
 * Keeps header stories in step with the sections that own them. DHdd reports a non-empty story
 * without its final mark, while position lookups and group ranges use the boundaries as stored, so
 * the two views of a story's end differ by one. When a section is removed, DSed asks DHdd for the
 * group with the same index and announces its text range before dropping its own entry. Taking the
 * stories themselves out is a separate call, RemoveGroups.
 */
#include "word/doc/DSectionPlexes.h"

#include <new>

#include "word/model/ModelErrors.h"

namespace word {
namespace {

// A range of 10 to 15 becomes 10 to 14, while 10 to 10 stays, so the end never falls below the
// start.
void Lower(uint32_t start, uint32_t* end) {
  if (end != nullptr && *end > start) --*end;
}

}  // namespace

QRESULT DHdd::GetAt(uint32_t index, uint32_t* start, uint32_t* end, uint8_t* element) {
  // A local start is used because Lower needs the value even when the caller passes null.
  uint32_t s = 0;
  QRESULT result = DRangePlex::GetAt(index, &s, end, element);
  if (result == kOk) Lower(s, end);
  if (start != nullptr) *start = s;
  return result;
}

QRESULT DHdd::FindIndex(uint32_t position, uint32_t* index) {
  // Over the ranges as stored, a header's final mark included: the last range starting at or
  // before the position, when it still holds it.
  if (count_ == 0 || cache_ == nullptr) return modelErrNotInTable;
  int64_t best = -1;
  QRESULT result = LastBoundaryAtOrBefore(position, &best);
  if (result != kOk) return result;
  if (best < 0) return modelErrNotInTable;
  uint32_t end = 0;
  result = Boundary(static_cast<uint32_t>(best + 1), &end);
  if (result != kOk) return result;
  if (position >= end) return modelErrNotInTable;
  *index = static_cast<uint32_t>(best);
  return kOk;
}

QRESULT DHdd::ReadNext(uint32_t* start, uint32_t* end) {
  uint32_t s = 0;
  QRESULT result = DRangePlex::ReadNext(&s, end);
  if (result == kOk) Lower(s, end);
  if (start != nullptr) *start = s;
  return result;
}

QRESULT DHdd::ReadPrevious(uint32_t* start, uint32_t* end) {
  uint32_t s = 0;
  QRESULT result = DRangePlex::ReadPrevious(&s, end);
  if (result == kOk) Lower(s, end);
  if (start != nullptr) *start = s;
  return result;
}

bool DHdd::HasGroup(uint32_t group) {
  // With fewer than two stories the unsigned subtraction below would wrap to a huge number and
  // make any group seem present.
  if (count_ < 2) return false;
  return uint64_t{count_} - 2 > uint64_t{kHeaderStoriesPerGroup} * group;
}

QRESULT DHdd::GetGroup(uint32_t group, uint32_t* first, uint32_t* last, uint32_t* start,
                       uint32_t* end) {
  // Group 1 covers stories 6 to 11, so its text runs from boundary 6 to boundary 12. The product
  // is 64 bits wide, so a huge group number fails the count check instead of wrapping to a small
  // index.
  uint64_t a = uint64_t{kHeaderStoriesPerGroup} * group;
  uint64_t b = a + kHeaderStoriesPerGroup - 1;
  if (b >= count_) return modelErrNotInTable;
  if (first != nullptr) *first = static_cast<uint32_t>(a);
  if (last != nullptr) *last = static_cast<uint32_t>(b);
  uint32_t ignored = 0;
  QRESULT result = Boundary(static_cast<uint32_t>(a), start != nullptr ? start : &ignored);
  if (result == kOk && end != nullptr) result = Boundary(static_cast<uint32_t>(b + 1), end);
  return result;
}

// The group's stories go by removing the boundaries after their starts (6g + 1 to 6g + 6n,
// last first), which leaves the same positions as removing their starts once the later
// boundaries move back by the text length.
QRESULT DHdd::RemoveGroups(uint32_t first_group, uint32_t count, uint32_t text_length) {
  QRESULT result = ApplyPendingShift();
  uint64_t first = uint64_t{kHeaderStoriesPerGroup} * first_group;
  uint64_t n = uint64_t{kHeaderStoriesPerGroup} * count;
  if (result == kOk && first + n > count_) result = modelErrNotInTable;
  // Working downwards keeps the lower indexes valid while boundaries vanish. For first_group 1 and
  // count 1 this removes boundaries 12 to 7 and keeps boundary 6, where the group began.
  for (uint64_t i = first + n; result == kOk && i > first; --i) {
    uint32_t index = static_cast<uint32_t>(i);
    uint32_t position = 0;
    result = Boundary(index, &position);
    if (result == kOk) result = LogDelete(index, position, nullptr);
    if (result == kOk) result = DRangePlex::RemoveAt(index);
  }
  if (result == kOk) {
    section_groups_ = count_ > 7 ? (count_ - 7 + 5) / 6 : 0;
    if (text_length != 0 && count_ != 0) {
      result = AddPendingShift(static_cast<uint32_t>(first), -static_cast<int32_t>(text_length));
    }
  }
  ResetCachedRange();
  return result;
}

QRESULT DSed::RemoveAt(uint32_t index) {
  // The announcement goes out while the section and its headers are still in place; if it fails,
  // the section stays.
  if (headers_ != nullptr && headers_->HasGroup(index)) {
    QRESULT result = PostDeleteHeaderMessage(index);
    if (result != kOk) return result;
  }
  return DRangePlex::RemoveAt(index);
}

QRESULT DSed::PostDeleteHeaderMessage(uint32_t index) {
  if (headers_ == nullptr) return modelErrNotInTable;
  uint32_t start = 0, end = 0;
  QRESULT result = headers_->GetGroup(index, nullptr, nullptr, &start, &end);
  if (result != kOk) return result;
  return PostDeleteMessage(registry_, new (std::nothrow) DDeleteHeaderMessage(start, end, index));
}

}  // namespace word
