// The place a view saves at suspension and gets back at resume: 40 bytes, written into the
// saved-state store behind its entry table and used at most once.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "slides/app/DPresSelection.h"

class VFile;

namespace slides {

class IModel;

constexpr uint32_t kViewModeSlide = 0x736C6964;    // 'slid'
constexpr uint32_t kViewModeOutline = 0x6F75746C;  // 'outl'
constexpr uint32_t kViewModeNotes = 0x6E6F7465;    // 'note'
constexpr uint32_t kViewUnset = 0x7FFF7FFF;
constexpr uint32_t kViewPositionSize = 40;

class DViewPosition {
 public:
  DViewPosition();
  void SetMode(uint32_t mode) { mode_ = mode; }
  uint32_t GetMode() const { return mode_; }
  void SetSlide(uint32_t slide) { slide_ = slide; }
  uint32_t GetSlide() const { return slide_; }
  void GetValuePair(int32_t* first, int32_t* second) const;
  void SetValuePair(int32_t first, int32_t second);
  void SetFirstValue(uint32_t value) { first_value_ = value; }
  void SetSecondValue(uint32_t value) { second_value_ = value; }
  uint32_t GetFirstValue() const { return first_value_; }
  uint32_t GetSecondValue() const { return second_value_; }
  void SetSelection(const DPresSelection& selection);
  struct Selection {
    uint32_t anchor_offset;
    uint16_t anchor_block;
    uint16_t anchor_slide;
    uint32_t active_offset;
    uint16_t active_block;
    uint16_t active_slide;
  };
  Selection* GetSelection() { return &selection_; }

  QRESULT Write(VFile* file, uint32_t offset) const;
  // Reads the twelve fields, then overwrites the record with the unset pattern whatever the
  // read gave: a saved place is used at most once.
  QRESULT Read(VFile* file, uint32_t offset);
  // Resets a position that does not fit the open document; the model's query errors come
  // after the reset.
  QRESULT Validate(IModel* model);

 private:
  uint32_t mode_;
  uint32_t slide_;
  int32_t pair_first_;
  int32_t pair_second_;
  uint32_t first_value_;
  uint32_t second_value_;
  Selection selection_;
};

}  // namespace slides
