// Property modifiers (sprms): the split of a 16-bit opcode and the length of its operand by the
// rules of Word 97-2003's grpprls.
#pragma once
#include <cstdint>

namespace word {

struct DSprmParts {
  uint16_t ispmd;  // bits 0-8
  uint8_t fSpec;   // bit 9
  uint8_t sgc;     // bits 10-12: 1 paragraph, 2 character, 3 picture, 4 section, 5 table
  uint8_t spra;    // bits 13-15
  uint8_t fixed;   // operand bytes, 0 for a variable operand
};

constexpr uint16_t sprmTDefTable = 0xD608;
constexpr uint16_t sprmTDefTable10 = 0xD606;
constexpr uint16_t sprmPChgTabs = 0xC615;
constexpr uint16_t sprmPHugePapx = 0x6646;

DSprmParts SplitSprmOpcode(uint16_t opcode);
// available: the operand bytes that lie inside the grpprl, so that a length read from the
// operand never reads past it (an operand byte that is not there counts as 0).
uint32_t GetChgTabsOperandLength(const uint8_t* operand, uint32_t available);
uint32_t GetSprmOperandLength(uint16_t opcode, const uint8_t* operand, uint32_t fixed,
                              uint32_t available);

// Walks a grpprl sprm by sprm: the number of sprms, and whether the last one ends at the end
// (or one byte before it, a trailing byte being ignored) rather than past it.
struct DGrpprlWalk {
  uint32_t sprms;
  bool ends_inside;
};
DGrpprlWalk WalkGrpprl(const uint8_t* grpprl, uint32_t length);

}  // namespace word
