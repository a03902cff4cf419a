// Property modifiers (sprms): the split of a 16-bit opcode, the length of its operand by the
// rules of Word 97-2003's grpprls, and a grpprl applied to the paragraph, character and row
// records.
#pragma once
#include <cstdint>
#include <vector>
#include "common/ResultCode.h"
#include "word/doc/DPropertyRecords.h"

class IQrnStream;
class VString;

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

constexpr QRESULT docErrNoHugeProperties = 0x0737032C;  // no Data stream, or a block past its end
constexpr QRESULT docErrTooManyCells = 0x07370310;

// The document as the interpreter sees it.
class ISprmInfoProvider {
 public:
  // The Data stream's session copy, opened on first use; null when it cannot be opened.
  virtual IQrnStream* GetDataStream() = 0;
  // The same stream when it is open, else null.
  virtual IQrnStream* FindDataStream() = 0;
  virtual uint32_t GetListOverrideCount() = 0;
  virtual uint32_t GetStyleCount() = 0;
  virtual QRESULT GetFontIndex(const VString& name, uint16_t* index) = 0;

 protected:
  ~ISprmInfoProvider() = default;
};

// The count word and the grpprl behind it at an offset of the Data stream (0x737032C when
// they do not lie inside it).
QRESULT ReadDataStreamBlock(IQrnStream* data, uint32_t offset, std::vector<uint8_t>* block);

// Applies the sprms in order; stops at the first failure (what came before stays applied) or
// when fewer than 2 bytes remain.  A sprm whose operand runs past the grpprl's end is not
// applied.  Null records: their groups' sprms are stepped over.
QRESULT ApplyGrpprl(ISprmInfoProvider* provider, const uint8_t* grpprl, uint32_t length,
                    PapRecord* pap, ChpRecord* chp, TapRecord* tap);
// One sprm of the available bytes from its opcode on; consumed is set on every path.
QRESULT ApplySprm(ISprmInfoProvider* provider, const uint8_t* sprm, uint32_t available,
                  uint32_t* consumed, PapRecord* pap, ChpRecord* chp, TapRecord* tap);

}  // namespace word
