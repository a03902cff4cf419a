/*
 * Keeps a paragraph format's specified and mixed masks in step with its values, and copies from
 * another format just the fields that differ.
 */
#include "word/model/DParaFormat.h"

namespace word {

// Clears the mixed bit whether on is true or false; an index above 10 has mask 0 and changes
// nothing.
void DParaFormat::SetSpecified(uint32_t index, bool on) {
  SetFormatMaskBit(&mixed_, MaskBit(index), false);
  SetFormatMaskBit(&specified_, MaskBit(index), on);
}

void DParaFormat::SetMixed(uint32_t index, bool on) {
  SetFormatMaskBit(&mixed_, MaskBit(index), on);
}

// Exact wins over at_least: with both passed as 1 the flags become 1 and 0.
void DParaFormat::SetLineSpacing(uint32_t value, uint8_t exact, uint8_t at_least) {
  line_spacing_ = value;
  exact_ = exact != 0 ? 1 : 0;
  at_least_ = exact == 0 && at_least != 0 ? 1 : 0;
}

void DParaFormat::GetLineSpacing(uint32_t* value, uint8_t* exact, uint8_t* at_least) const {
  if (value != nullptr) *value = line_spacing_;
  if (exact != nullptr) *exact = exact_;
  if (at_least != nullptr) *at_least = at_least_;
}

void DParaFormat::TakeDifferences(const DParaFormat& other) {
  auto take = [this](uint32_t index) {
    specified_ |= MaskBit(index);
    mixed_ &= ~MaskBit(index);
  };
  auto field = [&take](auto& mine, const auto& theirs, uint32_t index) {
    if (mine != theirs) {
      mine = theirs;
      take(index);
    }
  };
  field(alignment_, other.alignment_, kParaAlignment);
  field(left_indent_, other.left_indent_, kParaLeftIndent);
  field(right_indent_, other.right_indent_, kParaRightIndent);
  field(first_line_, other.first_line_, kParaFirstLine);
  field(hanging_, other.hanging_, kParaHanging);
  field(space_before_, other.space_before_, kParaSpaceBefore);
  field(space_after_, other.space_after_, kParaSpaceAfter);
  // Value and flags count as one field: 240 with exact set differs from 240 without, and all three
  // are then copied under one mask bit.
  if (line_spacing_ != other.line_spacing_ || exact_ != other.exact_ ||
      at_least_ != other.at_least_) {
    SetLineSpacing(other.line_spacing_, other.exact_, other.at_least_);
    take(kParaLineSpacing);
  }
  field(list_level_, other.list_level_, kParaListLevel);
  field(style_, other.style_, kParaStyle);
  field(list_, other.list_, kParaList);
}

}  // namespace word
