// The offsets of the property-record fields the property modifiers set (beside those the model's
// conversions name), and the records' fresh values.
#pragma once
#include <cstdint>
#include "word/model/PropertyConversion.h"

namespace word {

constexpr uint32_t kMaxCells = 64;
constexpr uint32_t kTc80Size = 20;

enum : uint32_t {
  kPapStyle = 0,
  kPapKeep = 3,
  kPapKeepFollow = 4,
  kPapPageBreakBefore = 5,
  kPapNoLineNumbers = 9,
  kPapSideBySide = 12,
  kPapNoAutoHyphen = 13,
  kPapWidowControl = 14,
  kPapInTable = 40,
  kPapTableTerminator = 41,
  kPapInnerTableCell = 42,
  kPapInnerTableTerminator = 43,
  kPapTableDepth = 44,

  kChpPicture = 16,
  kChpStyle = 20,
  kChpSymbolFont = 22,
  kChpSymbolCharacter = 24,

  kTapAlignment = 0,
  kTapRowHeight = 4,
  kTapCantSplit = 8,
  kTapHeader = 9,
  kTapCellCount = 10,
  kTapBoundaries = 12,
  kTapCells = 142,
  kTapShading = 1422,
};

// All zero but fWidowControl 1, dyaLine 240 and fMultLinespace 1.
void InitPapRecord(PapRecord* record);
// All zero but hps 20, istd 10, fcPic 0xFFFFFFFF and the three fonts.
void InitChpRecord(ChpRecord* record, uint16_t ascii_font, uint16_t east_asian_font,
                   uint16_t other_font);
void InitTapRecord(TapRecord* record);

}  // namespace word
