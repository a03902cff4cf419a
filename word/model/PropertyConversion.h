// The internal paragraph and character property records, their conversion to the public format
// values (afresh or merged into a selection's value), the 16-colour index, tab stops of a
// paragraph record and the one-character mark texts.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"

class VString;

namespace word {

class DCharFormat;
class DParaFormat;
class IPlatformModelExtender;

constexpr uint32_t kPapRecordSize = 244;
constexpr uint32_t kChpRecordSize = 52;
constexpr uint32_t kMaxTabStops = 64;

// Paragraph-property record; multi-byte fields are little-endian at fixed offsets.
struct PapRecord {
  uint8_t bytes[kPapRecordSize];
};
// Character-property record.
struct ChpRecord {
  uint8_t bytes[kChpRecordSize];
};
// Row-property record of a table row.
constexpr uint32_t kTapRecordSize = 1552;
struct TapRecord {
  uint8_t bytes[kTapRecordSize];
};

// Offsets of the fields that the conversions read and write.
enum : uint32_t {
  kPapAlignment = 2,
  kPapListLevel = 8,
  kPapListIndex = 10,
  kPapRightIndent = 16,
  kPapLeftIndent = 20,
  kPapFirstLine = 24,
  kPapLineSpacing = 28,
  kPapMultiple = 30,
  kPapSpaceBefore = 32,
  kPapSpaceAfter = 36,
  kPapTabCount = 48,
  kPapTabPositions = 50,
  kPapTabKinds = 178,

  kChpFlags = 0,
  kChpFlags2 = 2,
  kChpFontIndex = 4,
  kChpSize = 10,
  kChpPositionColour = 12,
  kChpColour = 28,
  kChpHighlight = 32,
  kChpShadingWord = 34,
  kChpShadingPattern = 36,
  kChpShadingForeground = 40,
  kChpShadingBackground = 44,
  kChpUnderline = 48,
};

// The offsets of the further fields that the property modifiers set and the view reads.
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

void PapToParagraphFormat(const PapRecord& record, DParaFormat* format, bool merge);
void ChpToCharacterFormat(const ChpRecord& record, DCharFormat* format, bool merge);

uint32_t IcoToRgb(uint32_t index);
uint32_t RgbToIco(uint32_t rgb);

bool FindTabStop(int16_t position, const PapRecord& record, uint32_t* index);
void AddTabStop(int16_t position, uint8_t kind, PapRecord* record);
void RemoveTabStop(int16_t position, PapRecord* record);

bool IsParagraphMarkText(const VString& text);
QRESULT SetParagraphMarkText(VString* text, bool wide);
// Mark kind 1 is a cell mark (character 7); any other a paragraph mark (13).
QRESULT SetBreakMarkText(VString* text, uint32_t mark_kind, bool wide);

QRESULT ShowUnavailableNotice(IPlatformModelExtender* extender);

}  // namespace word
