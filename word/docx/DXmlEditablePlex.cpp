// The editable-range plex of a package's main text.
#include "word/docx/DXmlEditablePlex.h"

#include <cstring>

#include "common/VFile.h"

namespace word {

namespace {

void PutElement(uint8_t* bytes, uint16_t element) { std::memcpy(bytes, &element, 2); }

}  // namespace

QRESULT DXmlEditablePlex::ElementAt(uint32_t position, uint16_t* element, uint32_t* start,
                                    uint32_t* end) {
  uint8_t bytes[2] = {};
  QRESULT result = GetAtPosition(position, start, end, bytes);
  if (result == kOk) std::memcpy(element, bytes, 2);
  return result;
}

QRESULT DXmlEditablePlex::SetElement(uint32_t position, uint16_t element) {
  uint8_t bytes[2];
  PutElement(bytes, element);
  return ChangeElement(kNotSet, position, bytes, 0);
}

QRESULT DXmlEditablePlex::ShiftFrom(uint32_t position, int32_t distance) {
  if (count_ == 0) return DRangePlex::ShiftFrom(position, distance);
  uint16_t element = kEditable;
  uint32_t start = 0;
  // Past the last range (the end of the text) the base's own rule applies.
  if (ElementAt(position, &element, &start) != kOk) return DRangePlex::ShiftFrom(position, distance);
  uint16_t before = element;
  uint32_t from = position;
  if (element == kUnit && position != 0) {
    QRESULT result = ElementAt(position - 1, &before);
    if (result != kOk) return result;
    // Text typed right after an editable stretch joins it.
    if (before == kEditable) from = position - 1;
  }
  QRESULT result = DRangePlex::ShiftFrom(from, distance);
  if (result != kOk || distance <= 0 || before != kUnit || start != from) return result;
  // Between two units, or before a unit at the start: the text is a stretch of its own.
  result = SplitAt(from + static_cast<uint32_t>(distance));
  if (result == kOk) result = SetElement(from, kEditable);
  return result;
}

QRESULT DXmlEditablePlex::DeleteRange(uint32_t first, uint32_t last) {
  if (count_ != 0) {
    uint32_t index = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    if (FindIndex(first, &index) == kOk && GetAt(index, &start, &end, nullptr) == kOk &&
        first > start && last >= end) {
      // The deleted stretch then belongs to the ranges that follow.
      QRESULT result = SetPositionAt(index + 1, first);
      if (result == kOk) result = LogPositions(kPlexPositionChanged, index + 1, end, first);
      if (result != kOk) return result;
    }
  }
  return DRangePlex::DeleteRange(first, last);
}

QRESULT DXmlEditablePlex::ApplyPendingShift() {
  if (pending_index_ != kNone && pending_index_ <= count_ && pending_distance_ != 0 &&
      !replaying_) {
    QRESULT result = WriteRecordType(kPlexEditable);
    if (result == kOk) result = journal_->WriteUInt32(pending_index_);
    if (result == kOk) result = journal_->WriteUInt32(static_cast<uint32_t>(pending_distance_));
    if (result == kOk) result = EndRecord(kPlexEditable);
    if (result != kOk) return result;
  }
  return DRangePlex::ApplyPendingShift();
}

QRESULT DXmlEditablePlex::ReplayShift(bool undo) {
  uint32_t index = 0;
  uint32_t distance = 0;
  QRESULT result = journal_->ReadUInt32(&index);
  if (result == kOk) result = journal_->ReadUInt32(&distance);
  if (result != kOk) return result;
  if (index == 0 || index > count_) return modelErrBadData;
  int32_t signed_distance = static_cast<int32_t>(distance);
  result = AddPendingShift(index - 1, undo ? -signed_distance : signed_distance);
  if (result == kOk) result = DRangePlex::ApplyPendingShift();
  ResetCachedRange();
  return result;
}

QRESULT DXmlEditablePlex::UndoRecord(uint8_t type) {
  return type == kPlexEditable ? ReplayShift(true) : DRangePlex::UndoRecord(type);
}

QRESULT DXmlEditablePlex::RedoRecord(uint8_t type) {
  return type == kPlexEditable ? ReplayShift(false) : DRangePlex::RedoRecord(type);
}

QRESULT DXmlEditablePlex::Undo() {
  replaying_ = true;
  QRESULT result = DRangePlex::Undo();
  replaying_ = false;
  return result;
}

QRESULT DXmlEditablePlex::Redo() {
  replaying_ = true;
  QRESULT result = DRangePlex::Redo();
  replaying_ = false;
  return result;
}

void DXmlEditablePlex::OpenRange(uint32_t position) {
  if (open_depth_++ == 0) open_start_ = position;
}

QRESULT DXmlEditablePlex::CloseRange(uint32_t position) {
  // A close without its open (a damaged story) is passed over.
  if (open_depth_ == 0) return kOk;
  if (--open_depth_ != 0 || position <= open_start_) return kOk;
  uint32_t last_end = 0;
  if (count_ != 0) {
    QRESULT result = GetAt(count_ - 1, nullptr, &last_end, nullptr);
    if (result != kOk) return result;
  }
  uint8_t elements[4];
  PutElement(elements, kEditable);
  PutElement(elements + 2, kUnit);
  if ((count_ == 0 && open_start_ != 0) || (count_ != 0 && last_end < open_start_)) {
    uint32_t positions[3] = {last_end, open_start_, position};
    return AppendEntries(2, positions, elements);
  }
  // A unit that starts where the last range ends (or at 0 in an empty plex).
  uint32_t positions[2] = {open_start_, position};
  return AppendEntries(1, positions, elements + 2);
}

QRESULT DXmlEditablePlex::MakeUnitRange(uint32_t from, uint32_t to) {
  if (to <= from) return kOk;
  uint32_t start = 0;
  uint32_t end = 0;
  uint16_t element = 0;
  QRESULT result = ElementAt(from, &element, &start);
  if (result == kOk && start < from) result = SplitAt(from);
  if (result == kOk) result = ElementAt(to - 1, &element, nullptr, &end);
  if (result != kOk) return result;
  uint16_t after = element;
  bool has_after = true;
  if (end > to) {
    result = SplitAt(to);
    if (result == kOk) result = SetElement(to, element);
  } else if (ElementAt(to, &after) != kOk) {
    has_after = false;  // the unit reaches the end of the plex
  }
  if (result != kOk) return result;
  uint32_t index = 0;
  result = FindIndex(from, &index);
  if (result != kOk) return result;
  for (;;) {
    // Removing boundary index + 1 drops range index's element (the merged range keeps the
    // next one's), which is what the journal keeps for undo.
    uint32_t range_end = 0;
    uint8_t removed[2] = {};
    result = GetAt(index, nullptr, &range_end, removed);
    if (result != kOk) return result;
    if (range_end >= to || index + 1 >= count_) break;
    result = RemoveAt(index + 1);
    if (result == kOk) result = LogDelete(index + 1, range_end, removed);
    ResetCachedRange();
    if (result != kOk) return result;
  }
  result = SetElement(from, kUnit);
  if (result == kOk && has_after) result = SetElement(to, after);
  return result;
}

}  // namespace word
