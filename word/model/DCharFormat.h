// DCharFormat: the public value of character formatting (selection reports, the font dialog,
// the writers).  Attribute values with a specified mask (the attribute has a value) and a mixed
// mask (the attribute differs across the selected text), addressed by attribute index.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"
#include "common/VString.h"
#include "word/model/DParaFormat.h"

namespace word {

// Attribute indexes.  11 and 12 share one bit; 13 has none.
enum : uint32_t {
  kCharFontIndex = 0,
  kCharSize = 1,
  kCharUnderline = 2,
  kCharColour = 3,
  kCharShading = 4,
  kCharBold = 5,
  kCharItalic = 6,
  kCharStrike = 7,
  kCharDoubleStrike = 8,
  kCharSmallCaps = 9,
  kCharAllCaps = 10,
  kCharSuperscript = 11,
  kCharSubscript = 12,
  kCharNone = 13,
  kCharFontName = 14,
};

constexpr uint32_t kNoHighlight = 0xFFFFFF;

class DCharFormat {
 public:
  DCharFormat();
  ~DCharFormat();
  DCharFormat(const DCharFormat&) = delete;
  DCharFormat& operator=(const DCharFormat&) = delete;

  void Reset();
  // The mask bit of an attribute index (0 for none).
  static uint32_t MaskBit(uint32_t index);
  bool IsSpecified(uint32_t index) const { return (specified_ & MaskBit(index)) != 0; }
  bool IsMixed(uint32_t index) const { return (mixed_ & MaskBit(index)) != 0; }
  void SetSpecified(uint32_t index, bool on);
  void SetMixed(uint32_t index, bool on);

  void SetShading(const uint32_t* highlight, const uint32_t* foreground,
                  const uint32_t* background, const uint16_t* pattern);
  void GetShading(uint32_t* highlight, uint32_t* foreground, uint32_t* background,
                  uint16_t* pattern) const;
  void SetBackgroundColour(uint32_t colour);
  uint32_t GetEffectiveBackground() const;

  QRESULT Assign(const DCharFormat& other);
  QRESULT TakeDifferences(const DCharFormat& other);
  QRESULT ApplySpecified(const DCharFormat& other);

  uint32_t specified_;
  uint32_t mixed_;
  uint8_t bold_;
  uint8_t italic_;
  uint8_t strike_;
  uint8_t double_strike_;
  uint8_t small_caps_;
  uint8_t all_caps_;
  uint8_t vertical_;  // 0 normal, 1 superscript, 2 subscript
  uint8_t underline_;
  uint32_t colour_;
  uint32_t highlight_;
  uint32_t shading_foreground_;
  uint32_t shading_background_;
  uint16_t shading_pattern_;
  uint32_t size_;  // half-points
  uint16_t font_index_;
  VString font_name_;
  uint8_t explicit_font_;

 private:
  void Take(uint32_t index) {
    specified_ |= MaskBit(index);
    mixed_ &= ~MaskBit(index);
  }
  void CopyShading(const DCharFormat& other);
  QRESULT CopyFontName(const DCharFormat& other);
};

}  // namespace word
