// DParaFormat: the public value of paragraph formatting, the twin of DCharFormat.  Lengths in
// twips; line spacing in 240ths of a line in multiple mode (both flags 0), else twips.
#pragma once
#include <cstdint>

namespace word {

// Sets or clears a bit of a specified or mixed mask.
inline void SetFormatMaskBit(uint32_t* mask, uint32_t bit, bool on) {
  *mask = on ? (*mask | bit) : (*mask & ~bit);
}

enum : uint32_t {
  kParaAlignment = 0,
  kParaLeftIndent = 1,
  kParaRightIndent = 2,
  kParaFirstLine = 3,
  kParaHanging = 4,
  kParaSpaceBefore = 5,
  kParaSpaceAfter = 6,
  kParaLineSpacing = 7,
  kParaListLevel = 8,
  kParaStyle = 9,
  kParaList = 10,
};

class DParaFormat {
 public:
  DParaFormat() = default;

  static uint32_t MaskBit(uint32_t index) { return index <= 10 ? 1u << index : 0; }
  bool IsSpecified(uint32_t index) const { return (specified_ & MaskBit(index)) != 0; }
  bool IsMixed(uint32_t index) const { return (mixed_ & MaskBit(index)) != 0; }
  void SetSpecified(uint32_t index, bool on);
  void SetMixed(uint32_t index, bool on);
  void SetLineSpacing(uint32_t value, uint8_t exact, uint8_t at_least);
  void GetLineSpacing(uint32_t* value, uint8_t* exact, uint8_t* at_least) const;
  void TakeDifferences(const DParaFormat& other);

  uint32_t specified_ = 0;
  uint32_t mixed_ = 0;
  uint32_t alignment_ = 0;  // 0 left, 1 centred, 2 right, 3 justified, 4 distributed
  int32_t left_indent_ = 0;
  int32_t right_indent_ = 0;
  uint32_t first_line_ = 0;
  uint32_t hanging_ = 0;
  uint32_t space_before_ = 0;
  uint32_t space_after_ = 0;
  uint32_t line_spacing_ = 240;
  uint8_t exact_ = 0;
  uint8_t at_least_ = 0;
  uint8_t list_level_ = 0;  // level + 1, 0 without a list
  uint32_t list_ = 0;
  uint32_t style_ = 0;
};

}  // namespace word
