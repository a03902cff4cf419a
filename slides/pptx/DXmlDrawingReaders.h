// DrawingML property readers: colours with their transforms and the theme's and colour map's
// part in them, solid and gradient fills, lines, run and paragraph properties with bullets,
// and list-style levels, turned into the shape, paragraph and run records both presentation
// models hand the slide renderer.  Each reader takes the token the tokenizer stands on and
// leaves the tokenizer after the element it read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/DXmlTokenizer.h"
#include "common/ResultCode.h"

namespace slides {

class DXmlPartBuffer;
class DXmlThemePart;
struct DPresParaFormat;
struct DPresRunFormat;
struct DShapeRecord;
struct DXmlFontTable;

enum : uint32_t {
  kColourScheme = 0x4,
  kColourRgb = 0x10,
  kColourSystem = 0x20,
};

// Indexes of the transform values, in record order.
enum : uint32_t {
  kTransformAlpha = 0,
  kTransformLumMod = 13,
  kTransformLumOff = 14,
  kTransformShade = 21,
  kTransformTint = 22,
  kTransformValues = 23,
};
enum : uint32_t {
  kTransformBitLumMod = 0x40000,
  kTransformBitLumOff = 0x80000,
  kTransformBitShade = 0x4000000,
  kTransformBitTint = 0x8000000,
};

struct DXmlColourTransforms {
  int16_t values[kTransformValues];
  uint32_t present;
};

struct DXmlColour {
  uint32_t kind;
  DXmlColourTransforms transforms;
  uint32_t value;         // the colour-name index, or 0x00BBGGRR
  uint32_t theme_colour;  // the theme's colour for the index, once looked up
  uint32_t resolved;      // 0x00BBGGRR; 0 until resolved
};

// What the readers use of the part they read: its tokenizer over its part buffer, the model's
// font table, the theme and the part's 13-entry colour map (entry 0 unused, 0 = no mapping).
// The third word of a shape property the readers set.
constexpr uint32_t kThirdSet = 0xFFFF0000u;

struct DXmlReadContext {
  DXmlTokenizer* tokenizer;
  DXmlPartBuffer* buffer;
  DXmlFontTable* fonts;
  DXmlThemePart* theme;
  const uint32_t* colour_map;
  // The colour that stands for phClr while a theme style is read for a style reference.
  const DXmlColour* placeholder_colour = nullptr;
};

// Token helpers.
bool TokenIs(const DXmlToken& token, std::string_view name);
bool IsOpen(const DXmlToken& token);  // start or empty-element tag
bool IsStart(const DXmlToken& token);
bool IsEndOf(const DXmlToken& token, int32_t depth);
// The attribute's value as text; empty when absent.  *present tells whether it was there.
std::string AttributeText(const DXmlToken& token, const char* name, bool* present = nullptr);
uint32_t AttributeDecimal(const DXmlToken& token, const char* name, bool* present = nullptr);
int32_t AttributeSigned(const DXmlToken& token, const char* name, bool* present = nullptr);
// The next token; the end of the input is lndmErrInvalidXml (an element left open).
QRESULT NextToken(DXmlReadContext* context, DXmlToken* token);
// After a start tag: its content up to and including its end tag.  Nothing for other tokens.
QRESULT SkipContent(DXmlReadContext* context, const DXmlToken& token);
// Reads up to the start tag of the root element: lndmErrFileNotRecognized when the input ends
// first.  *empty tells that the root is an empty-element tag.
QRESULT FindRoot(DXmlReadContext* context, std::string_view name, DXmlToken* token,
                 bool* empty = nullptr);
// Positions the part buffer and starts the tokenizer there; token offsets count from offset.
QRESULT StartAt(DXmlReadContext* context, uint32_t offset);

uint32_t SchemeColourIndex(std::string_view name);
uint32_t AutoNumberScheme(std::string_view name);
void AutoNumberSchemeName(const DPresParaFormat& format, char* text);

QRESULT ReadColourElement(DXmlReadContext* context, const DXmlToken& token, DXmlColour* colour);
QRESULT ReadColourValue(DXmlReadContext* context, const DXmlToken& token, uint32_t* colour);
uint32_t ResolveDrawingColour(const DXmlReadContext& context, DXmlColour* colour,
                              uint8_t force);
void SetSolidFill(DShapeRecord* shape, uint32_t colour);
QRESULT ReadSolidFillElement(DXmlReadContext* context, const DXmlToken& token,
                             DShapeRecord* shape, DXmlColour* colour);
QRESULT ReadGradientFillElement(DXmlReadContext* context, const DXmlToken& token,
                                DShapeRecord* shape, DXmlColour* first, DXmlColour* second);
QRESULT ReadLineElement(DXmlReadContext* context, const DXmlToken& token, DShapeRecord* shape);
// The pitch-and-family byte a PANOSE classification (20 hex digits) implies; 0 when it says nothing.
uint32_t PanosePitchFamily(const std::string& panose);
QRESULT ReadFontAttributes(DXmlReadContext* context, const DXmlToken& token, uint32_t* index,
                           bool* found);
QRESULT ReadRunPropertiesElement(DXmlReadContext* context, const DXmlToken& token,
                                 DPresRunFormat* run);
QRESULT ReadParagraphPropertiesElement(DXmlReadContext* context, const DXmlToken& token,
                                       DPresParaFormat* paragraph, DPresRunFormat* run);
QRESULT ReadListStyleLevel(DXmlReadContext* context, uint32_t level, uint32_t offset,
                           DPresParaFormat* paragraph, DPresRunFormat* run);

}  // namespace slides
