// WordprocessingML property reading and merging: a "w:rPr" or "w:pPr" read through the pull
// tokenizer into the character- or paragraph-property record (the binary format's codes), with
// a mask record of the same layout saying which fields the element gave; merges lay the masked
// fields of one record onto another, which is how defaults, styles, list levels and direct
// formatting are stacked.
#pragma once

#include <cstdint>

#include "common/DXmlTokenizer.h"
#include "common/ResultCode.h"
#include "word/model/PropertyConversion.h"

namespace word {

class DXmlFontsPart;
class DXmlStylesPart;

// Fields of the package model's character record beside those the conversions name.
enum : uint32_t {
  kChpEastAsianFont = 6,
  kChpThirdFont = 8,
  kChpVertical = kChpPositionColour,
};

// Toggle bits of the character record.
enum : uint16_t {
  kToggleBold = 0x0001,
  kToggleItalic = 0x0002,
  kToggleDeleted = 0x0004,
  kToggleOutline = 0x0008,
  kToggleSmallCaps = 0x0020,
  kToggleCaps = 0x0040,
  kToggleHidden = 0x0080,
  kToggleStrike = 0x0400,
  kToggleShadow = 0x1000,
  kToggle2Emboss = 0x0001,
  kToggle2Imprint = 0x0002,
  kToggle2DoubleStrike = 0x0004,
};

constexpr uint16_t kHighlightGiven = 0x20;
constexpr uint8_t kTabCleared = 0x80;

// The tokenizer stands just after the element's start tag; it is left after its end tag.
// Styles and fonts may be null (style ids then give 0, font names 0).  Without a mask a scratch
// one is used.
QRESULT ReadRunProperties(DXmlTokenizer* tokenizer, const DXmlStylesPart* styles,
                          const DXmlFontsPart* fonts, ChpRecord* record, ChpRecord* mask);
// A "w:rPr" inside is read into chp (and chp_mask) when given, else skipped; without a
// paragraph record every child is skipped.
QRESULT ReadParagraphProperties(DXmlTokenizer* tokenizer, const DXmlStylesPart* styles,
                                const DXmlFontsPart* fonts, PapRecord* record, PapRecord* mask,
                                ChpRecord* chp, ChpRecord* chp_mask);

uint16_t ParseUnderlineKind(const DXmlToken* token, uint32_t attribute_index);
uint16_t ParseHighlightColour(const DXmlToken* token, uint32_t attribute_index);
uint16_t ParseShadingPattern(const DXmlToken* token, uint32_t attribute_index);
// Hexadecimal RRGGBB (either case); 0 for an empty text or one with any other character.
uint32_t ParseHexColour(const char* text, uint32_t length);
// A signed decimal prefix (0 when there is none), held within 32 bits.
int32_t ParseXmlDecimal(const char* text, uint32_t length);
// "1", "true" and "on"; anything else is off.
bool IsXmlOn(const char* text, uint32_t length);

void MergeParagraphProperties(PapRecord* target, const PapRecord& source, const PapRecord& mask);
void MergeRunProperties(ChpRecord* target, const ChpRecord& source, const ChpRecord& mask);
// A merged record's highlight as the view and the character format read it: the colour index
// with the given bit; "none" and unknown colours (index 0) become no highlight, so the run's
// shading shows.
void SettleHighlight(ChpRecord* record);

}  // namespace word
