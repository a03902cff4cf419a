// The animations of a slide's text: the drawing's outline-text references (which slide-list
// text a shape shows) and the visual-shape records of the slide's timing tree that name such a
// shape, whose two character positions follow the text through its edits.
#include <algorithm>
#include <memory>
#include <vector>

#include "common/OleErrors.h"
#include "common/VFile.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptRecords.h"

namespace slides {

namespace {

constexpr uint16_t kRtOutlineTextRef = 3998;
constexpr uint16_t kRtShape = 0xF00A;
constexpr uint16_t kRtTimeNode = 0xF144;
constexpr uint16_t kRtVisualShape = 11003;
constexpr uint16_t kRtDeletedRecord = 8888;
// The first and last character of the animated range, at byte 20 of a visual-shape record.
constexpr uint32_t kRangeAt = 12;
constexpr uint32_t kNoPosition = 0xFFFFFFFF;

}  // namespace

QRESULT DPowerPointSlide::ScanAnimations(uint32_t start, uint32_t end, uint32_t depth,
                                         AnimationScan* scan) {
  if (depth > kMaxRecordDepth) return kOk;
  for (uint32_t at = start; at + kRecordHeaderSize <= end;) {
    uint16_t ver_inst = 0, type = 0;
    uint32_t length = 0;
    QRESULT rc = ReadHeader(at, &ver_inst, &type, &length);
    if (rc != kOk) return rc;
    // A damaged extension is left unread rather than failing the slide.
    if (uint64_t{at} + kRecordHeaderSize + length > end) return kOk;
    const uint32_t data = at + kRecordHeaderSize;
    uint32_t word = 0;
    if ((type == kRtShape || type == kRtOutlineTextRef) && length >= 4) {
      rc = stream_->SeekTo(data);
      if (rc == kOk) rc = stream_->ReadUInt32(&word);
      if (rc != kOk) return rc;
    }
    if (type == kRtShape) {
      scan->shape_id = int32_t(word);
    } else if (type == kRtOutlineTextRef && length >= 4) {
      outline_refs_.push_back({int32_t(word), scan->shape_id});
    } else if (type == kRtVisualShape && length >= kRangeAt + 8) {
      uint32_t shape = 0;
      rc = stream_->SeekTo(data + 8);
      if (rc == kOk) rc = stream_->ReadUInt32(&shape);
      if (rc != kOk) return rc;
      const auto level = [&](size_t n) { return n < scan->nodes.size() ? scan->nodes[n] : 0; };
      anim_refs_.push_back(DAnimationTextRef{at, int32_t(shape), level(2), level(4)});
    }
    // Tag blobs hold their records as data.
    if (IsContainer(ver_inst) || type == kRtBinaryTagDataBlob) {
      if (type == kRtTimeNode) scan->nodes.push_back(at);
      rc = ScanAnimations(data, data + length, depth + 1, scan);
      if (type == kRtTimeNode) scan->nodes.pop_back();
      if (rc != kOk) return rc;
    }
    at = data + length;
  }
  return kOk;
}

QRESULT DPowerPointSlide::ReadAnimationReferences() {
  outline_refs_.clear();
  anim_refs_.clear();
  if (persist_ == nullptr || persist_->slide_id < 0) return kOk;
  uint32_t container = 0;
  QRESULT rc = parent_->LookupPersist(persist_->persist_id, &container, nullptr);
  uint32_t length = 0;
  if (rc == kOk) rc = ReadHeader(container, nullptr, nullptr, &length);
  if (rc != kOk) return rc;
  AnimationScan scan;
  rc = ScanAnimations(container + kRecordHeaderSize, container + kRecordHeaderSize + length, 0,
                      &scan);
  if (rc != kOk) return rc;
  // Only the animations of shapes that show a text of the slide list.
  std::erase_if(anim_refs_, [&](const DAnimationTextRef& a) {
    return std::none_of(outline_refs_.begin(), outline_refs_.end(),
                        [&](const auto& r) { return r.second == a.shape_id; });
  });
  return kOk;
}

std::vector<DAnimationTextRef*> DPowerPointSlide::BlockAnimations(uint32_t block) {
  std::vector<DAnimationTextRef*> out;
  if (block >= blocks_.size() || blocks_[block].source != kBlockSourceSlideList) return out;
  for (DAnimationTextRef& a : anim_refs_) {
    for (const auto& [index, shape] : outline_refs_) {
      if (shape == a.shape_id && uint32_t(index) == block) {
        out.push_back(&a);
        break;
      }
    }
  }
  return out;
}

QRESULT DPowerPointSlide::MoveAnimationRanges(uint32_t block, uint32_t at, uint32_t inserted,
                                              uint32_t removed, uint32_t new_length) {
  const std::vector<DAnimationTextRef*> animations = BlockAnimations(block);
  struct Range {
    DAnimationTextRef* ref;
    uint32_t first, last;
    bool dropped;
  };
  std::vector<Range> ranges;
  bool shortened = false;
  for (DAnimationTextRef* a : animations) {
    uint8_t bytes[8];
    uint32_t got = 0;
    QRESULT rc = stream_->SeekTo(a->visual + kRecordHeaderSize + kRangeAt);
    if (rc == kOk) rc = stream_->Read(8, bytes, &got);
    if (rc == kOk && got != 8) rc = oleErrCorruptFile;
    if (rc != kOk) return rc;
    Range r{a, Le32(bytes), Le32(bytes + 4), false};
    for (uint32_t* p : {&r.first, &r.last}) {
      if (*p == kNoPosition || *p <= at) continue;
      *p = inserted != 0 ? *p + inserted : *p - std::min(removed, *p - at);
    }
    if (removed != 0 && r.first != kNoPosition && r.last != kNoPosition) {
      // A range left empty goes; so does one left with the single character past the text.
      if (r.last == 0 || r.last == r.first) {
        r.dropped = true;
      } else if (r.last - r.first == 1 && r.last == new_length + 1) {
        r.dropped = true;
        shortened = true;
      }
    }
    ranges.push_back(r);
  }
  for (Range& r : ranges) {
    if (shortened && !r.dropped && r.last == new_length) ++r.last;
  }
  for (const Range& r : ranges) {
    if (r.dropped) {
      // Its time node goes: the one two levels down, or the one four down when another
      // range still plays in that one.
      const bool shared = std::any_of(ranges.begin(), ranges.end(), [&](const Range& o) {
        return &o != &r && !o.dropped && o.ref->level2 == r.ref->level2;
      });
      const uint32_t node = shared ? r.ref->level4 : r.ref->level2;
      QRESULT rc = node != 0 ? MarkRecordDeleted(node) : kOk;
      if (rc != kOk) return rc;
      continue;
    }
    uint8_t bytes[8];
    PutLe32(bytes, r.first);
    PutLe32(bytes + 4, r.last);
    QRESULT rc = parent_->ReplaceRecordBytes(r.ref->visual, kRangeAt, 8, 8, bytes, 0, 0);
    if (rc != kOk) return rc;
  }
  std::erase_if(anim_refs_, [&](const DAnimationTextRef& a) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const Range& r) { return r.dropped && r.ref == &a; });
  });
  return kOk;
}

QRESULT DPowerPointSlide::MarkRecordDeleted(uint32_t offset) {
  QRESULT rc = JournalRecord(offset, 0);
  if (rc != kOk) return rc;
  // An atom of a type no reader knows, of the same length: nothing after it moves and walks
  // step over it. Its bytes stay, so that the records inside that the step saved before
  // still stand where the step's redo writes them.
  return parent_->ReplaceRecordBytes(offset, 0, 0, 0, nullptr, kRtDeletedRecord, 0);
}

}  // namespace slides
