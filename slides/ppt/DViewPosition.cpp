/*
 * Stores a view's mode, slide, values and selection as one fixed record in a file and brings them
 * back. Write and Read share one field order, so a change to one needs the same change in the
 * other. Read takes whatever values the record holds and leaves an unset record in its place.
 * Validate has to follow with the open document; it replaces an unset or unfitting place with a
 * default one.
 */
#include "slides/ppt/DViewPosition.h"

#include <cstdlib>

#include "common/VFile.h"
#include "slides/app/IModel.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {

DViewPosition::DViewPosition()
    : mode_(kViewUnset),
      slide_(kViewUnset),
      pair_first_(0),
      pair_second_(0),
      first_value_(0),
      second_value_(0),
      selection_{0, 0, 0, 0, 0, 0} {}

void DViewPosition::GetValuePair(int32_t* first, int32_t* second) const {
  if (first != nullptr) *first = pair_first_;
  if (second != nullptr) *second = pair_second_;
}

void DViewPosition::SetValuePair(int32_t first, int32_t second) {
  pair_first_ = first;
  pair_second_ = second;
}

void DViewPosition::SetSelection(const DPresSelection& s) {
  selection_.anchor_offset = static_cast<uint32_t>(s.anchor_offset);
  // A block of -32768 becomes 0x8000 here, the value Validate asks for in notes mode.
  selection_.anchor_block = static_cast<uint16_t>(s.anchor_block);
  selection_.anchor_slide = static_cast<uint16_t>(s.anchor_slide);
  selection_.active_offset = static_cast<uint32_t>(s.active_offset);
  selection_.active_block = static_cast<uint16_t>(s.active_block);
  selection_.active_slide = static_cast<uint16_t>(s.active_slide);
}

namespace {

QRESULT CheckFile(VFile* file) {
  if (file == nullptr) return lnViewErrInvalidParam;
  uint8_t open = 0;
  file->IsOpen(&open);
  return open ? kOk : vfileErrInvalidOpenMode;
}

}  // namespace

QRESULT DViewPosition::Write(VFile* file, uint32_t offset) const {
  QRESULT rc = CheckFile(file);
  if (rc == kOk) rc = file->SeekTo(offset);
  const uint32_t words[] = {mode_,
                            slide_,
                            static_cast<uint32_t>(pair_first_),
                            static_cast<uint32_t>(pair_second_),
                            first_value_,
                            second_value_,
                            selection_.anchor_offset};
  // The seven words take 28 bytes; 2 + 2, 4 and 2 + 2 more bring the record to the 40 bytes of
  // kViewPositionSize.
  for (uint32_t w : words) {
    if (rc == kOk) rc = file->WriteUInt32(w);
  }
  if (rc == kOk) rc = file->WriteUInt16(selection_.anchor_block);
  if (rc == kOk) rc = file->WriteUInt16(selection_.anchor_slide);
  if (rc == kOk) rc = file->WriteUInt32(selection_.active_offset);
  if (rc == kOk) rc = file->WriteUInt16(selection_.active_block);
  if (rc == kOk) rc = file->WriteUInt16(selection_.active_slide);
  return rc;
}

QRESULT DViewPosition::Read(VFile* file, uint32_t offset) {
  QRESULT rc = CheckFile(file);
  if (rc != kOk) return rc;
  rc = file->SeekTo(offset);
  // Everything is read into locals first, so a read that fails halfway leaves the object
  // unchanged.
  uint32_t words[7] = {};
  for (uint32_t& w : words) {
    if (rc == kOk) rc = file->ReadUInt32(&w);
  }
  uint16_t anchor_block = 0, anchor_slide = 0, active_block = 0, active_slide = 0;
  uint32_t active_offset = 0;
  if (rc == kOk) rc = file->ReadUInt16(&anchor_block);
  if (rc == kOk) rc = file->ReadUInt16(&anchor_slide);
  if (rc == kOk) rc = file->ReadUInt32(&active_offset);
  if (rc == kOk) rc = file->ReadUInt16(&active_block);
  if (rc == kOk) rc = file->ReadUInt16(&active_slide);
  if (rc == kOk) {
    mode_ = words[0];
    slide_ = words[1];
    pair_first_ = static_cast<int32_t>(words[2]);
    pair_second_ = static_cast<int32_t>(words[3]);
    first_value_ = words[4];
    second_value_ = words[5];
    selection_ = {words[6], anchor_block, anchor_slide, active_offset, active_block, active_slide};
  }
  // Reading this record again succeeds but yields mode kViewUnset, which Validate turns into slide
  // mode at slide 0. If only this write fails, its error is returned although the members are
  // already filled.
  DViewPosition unset;
  unset.first_value_ = unset.second_value_ = kViewUnset;
  unset.selection_ = {kViewUnset, 0x7FFF, 0x7FFF, kViewUnset, 0x7FFF, 0x7FFF};
  QRESULT cleared = unset.Write(file, offset);
  return rc != kOk ? rc : cleared;
}

QRESULT DViewPosition::Validate(IModel* model) {
  if (model == nullptr) return lnViewErrInvalidParam;
  int16_t count = 0;
  QRESULT rc = model->GetSlideCount(&count);
  bool valid = false;
  uint32_t slides = rc == kOk && count > 0 ? static_cast<uint32_t>(count) : 0;
  Selection& s = selection_;
  if (rc == kOk && mode_ == kViewModeSlide) {
    valid = slide_ < slides;
  } else if (rc == kOk && mode_ != kViewUnset) {
    // Modes other than slide are judged by the selection, not by slide_, and both ends must be on
    // one existing slide. The length stays 0 unless a branch below finds a text, and then only
    // offsets of 0 pass. With a text length of 12, offsets 0 through 12 are accepted.
    if (s.anchor_slide == s.active_slide && s.anchor_slide < slides) {
      uint32_t length = 0;
      int32_t id = 0;
      ISlide* slide = nullptr;
      rc = model->GetSlideIdAt(s.anchor_slide, &id);
      if (rc == kOk) rc = model->GetSlide(id, &slide);
      if (rc == kOk && mode_ == kViewModeOutline && s.anchor_block == s.active_block) {
        int32_t blocks = 0;
        rc = slide->GetTextBlockCount(&blocks);
        if (rc == kOk && s.anchor_block < static_cast<uint32_t>(blocks > 0 ? blocks : 0)) {
          rc = slide->GetText(s.anchor_block, nullptr, &length);
        }
      } else if (rc == kOk && mode_ == kViewModeNotes && s.anchor_block == 0x8000 &&
                 s.active_block == 0x8000) {
        rc = slide->GetNotesText(nullptr, &length);
      }
      if (slide != nullptr) slide->Release();
      valid = rc == kOk && s.anchor_offset <= length && s.active_offset <= length;
    }
  }
  // The mode survives the reset unless it was unset, and notes mode keeps its block of 0x8000. A
  // document without slides also ends up here, at slide 0. The value pair is left as it was.
  if (!valid) {
    if (mode_ == kViewUnset) mode_ = kViewModeSlide;
    slide_ = 0;
    first_value_ = second_value_ = 0;
    uint16_t block = mode_ == kViewModeNotes ? 0x8000 : 0;
    s = {0, block, 0, 0, block, 0};
  }
  return rc;
}

}  // namespace slides
