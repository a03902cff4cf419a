#include "word/doc/DSprm.h"

namespace word {

namespace {

uint8_t At(const uint8_t* operand, uint32_t available, uint32_t offset) {
  return offset < available ? operand[offset] : 0;
}

}  // namespace

DSprmParts SplitSprmOpcode(uint16_t opcode) {
  static const uint8_t kSizes[8] = {1, 1, 2, 4, 2, 2, 0, 3};
  DSprmParts parts;
  parts.ispmd = opcode & 0x01FF;
  parts.fSpec = (opcode >> 9) & 1;
  parts.sgc = (opcode >> 10) & 7;
  parts.spra = (opcode >> 13) & 7;
  parts.fixed = kSizes[parts.spra];
  return parts;
}

uint32_t GetChgTabsOperandLength(const uint8_t* operand, uint32_t available) {
  uint8_t first = At(operand, available, 0);
  if (first < 255) return first + 1u;
  uint32_t deleted = At(operand, available, 1);
  uint32_t added = At(operand, available, 2 + 4 * deleted);
  return 4 * deleted + 3 * added + 3;
}

uint32_t GetSprmOperandLength(uint16_t opcode, const uint8_t* operand, uint32_t fixed,
                              uint32_t available) {
  if (fixed != 0) return fixed;
  if (opcode == sprmTDefTable || opcode == sprmTDefTable10) {
    return (At(operand, available, 0) | (At(operand, available, 1) << 8)) + 1u;
  }
  if (opcode == sprmPChgTabs) return GetChgTabsOperandLength(operand, available);
  return At(operand, available, 0) + 1u;
}

DGrpprlWalk WalkGrpprl(const uint8_t* grpprl, uint32_t length) {
  DGrpprlWalk walk{0, true};
  uint32_t at = 0;
  while (length - at >= 2) {
    uint16_t opcode = static_cast<uint16_t>(grpprl[at] | (grpprl[at + 1] << 8));
    DSprmParts parts = SplitSprmOpcode(opcode);
    uint32_t available = length - at - 2;
    uint64_t size = 2ull + GetSprmOperandLength(opcode, grpprl + at + 2, parts.fixed, available);
    ++walk.sprms;
    if (at + size > length) {
      walk.ends_inside = false;
      return walk;
    }
    at += static_cast<uint32_t>(size);
  }
  return walk;
}

}  // namespace word
