/*
 * Turns DrawingML elements for colours, fills, lines, fonts and text properties into shape,
 * paragraph and run records. Callers position the shared tokenizer with StartAt, pull tokens, and
 * hand a start token to the matching reader, which notes its depth and consumes everything up to
 * its end tag, so readers can nest. Children a reader does not know are skipped whole. Colours
 * take two steps: ReadColourElement stores kind, value and transforms, then ResolveDrawingColour
 * applies colour map, theme and lightness to get a plain colour value.
 */
#include "slides/pptx/DXmlDrawingReaders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "slides/app/PresFormats.h"
#include "slides/ppt/DShapeRecord.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlPartBuffer.h"
#include "slides/pptx/DXmlThemePart.h"

namespace slides {

namespace {

// The transform elements: presence bit, value index (-1: no value) and divisor.
struct TransformElement {
  const char* name;
  uint32_t bit;
  int32_t index;
  int32_t divisor;
};
// The divisor brings file units to whole ones: a:lumMod with val 75000 is stored as 75 percent,
// and a:hue with 5400000 as 90 degrees. Entries with index -1 only set their presence bit. The
// indexes must agree with the kTransform constants that ResolveDrawingColour uses on the same
// values array.
constexpr TransformElement kTransforms[] = {
    {"a:alpha", 0x1, 0, 1000},         {"a:alphaMod", 0x2, 1, 1000},
    {"a:alphaOff", 0x4, 2, 1000},      {"a:blue", 0x8, 3, 1000},
    {"a:blueMod", 0x10, 4, 1000},      {"a:blueOff", 0x20, 5, 1000},
    {"a:comp", 0x40, -1, 1},           {"a:gamma", 0x80, -1, 1},
    {"a:gray", 0x100, -1, 1},          {"a:green", 0x200, 6, 1000},
    {"a:greenMod", 0x400, 7, 1000},    {"a:greenOff", 0x800, 8, 1000},
    {"a:hue", 0x1000, 9, 60000},       {"a:hueMod", 0x2000, 10, 1000},
    {"a:hueOff", 0x4000, 11, 60000},   {"a:inv", 0x8000, -1, 1},
    {"a:invGamma", 0x10000, -1, 1},    {"a:lum", 0x20000, 12, 1000},
    {"a:lumMod", 0x40000, 13, 1000},   {"a:lumOff", 0x80000, 14, 1000},
    {"a:red", 0x100000, 15, 1000},     {"a:redMod", 0x200000, 16, 1000},
    {"a:redOff", 0x400000, 17, 1000},  {"a:sat", 0x800000, 18, 1000},
    {"a:satMod", 0x1000000, 19, 1000}, {"a:satOff", 0x2000000, 20, 1000},
    {"a:shade", 0x4000000, 21, 1000},  {"a:tint", 0x8000000, 22, 1000},
};

// A name's position here is the scheme number stored in a paragraph's autonumber field, so
// reordering the list would change the meaning of stored values. Both functions that use it rely
// on there being 16 entries.
constexpr const char* kSchemes[] = {
    "alphaLcPeriod",    "alphaUcPeriod",   "arabicParenR",     "arabicPeriod",
    "romanLcParenBoth", "romanLcParenR",   "romanLcPeriod",    "romanUcPeriod",
    "alphaLcParenBoth", "alphaLcParenR",   "alphaUcParenBoth", "alphaUcParenR",
    "arabicParenBoth",  "arabicPlain",     "romanUcParenBoth", "romanUcParenR",
};

QRESULT TokenizerResult(QRESULT result) {
  if (result == xmlResultOk) return kOk;
  // Told apart before the range test below, so that a lack of memory is not reported as bad XML.
  if (result == xmlResultNoMemory) return lndmErrMemoryError;
  if (result <= xmlResultInputTooLarge) return lndmErrInvalidXml;
  return result;  // the part buffer's own code
}

void SetProperty(DShapeRecord* shape, uint32_t slot, uint32_t value, uint32_t third) {
  // Replaces the whole property, including any state bits it had; ReadLineElement therefore edits
  // the line booleans in place instead.
  shape->properties[slot] = {kPropertyPresent, value, third};
}

QRESULT ReadTransforms(DXmlReadContext* context, const DXmlToken& token,
                       DXmlColourTransforms* transforms) {
  // An empty colour tag has no children. Reading on from here would consume the siblings that
  // follow it, which is why the readers make this test before they loop.
  if (token.kind != xmlKindStartTag) return kOk;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (!IsOpen(t)) continue;
    bool known = false;
    for (const TransformElement& e : kTransforms) {
      if (!TokenIs(t, e.name)) continue;
      known = true;
      transforms->present |= e.bit;
      // Only the first attribute is looked at, and it must be named val. Otherwise the presence
      // bit is set but the stored value stays as it was.
      if (e.index >= 0 && t.attributeCount > 0 && t.attributes[0].nameLength == 3 &&
          std::memcmp(t.attributes[0].name, "val", 3) == 0) {
        const std::string v(t.attributes[0].value, t.attributes[0].valueLength);
        transforms->values[e.index] = int16_t(int32_t(ParseDecimal(v.c_str())) / e.divisor);
      }
      break;
    }
    (void)known;
    rc = SkipContent(context, t);
    if (rc != kOk) return rc;
  }
}

// Reads the lengths of a spacing element into value (flag set in flags).
QRESULT ReadSpacing(DXmlReadContext* context, const DXmlToken& token, uint32_t flag,
                    DPresParaFormat* paragraph, int32_t* value) {
  if (token.kind != xmlKindStartTag) return kOk;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (t.kind == xmlKindEmptyTag && (TokenIs(t, "a:spcPct") || TokenIs(t, "a:spcPts"))) {
      bool present = false;
      // The sign tells the two kinds apart: a:spcPct 90000 gives 90, a percentage, while a:spcPts
      // 1200, which is 12 points, gives -(1200 * 10 / 125) = -96 in units of 1/576 inch. Without
      // val, neither the flag nor the value changes.
      const uint32_t v = AttributeDecimal(t, "val", &present);
      if (present) {
        paragraph->flags |= flag;
        *value = TokenIs(t, "a:spcPct") ? int32_t(v / 1000) : -int32_t(v * 10 / 125);
      }
    } else {
      rc = SkipContent(context, t);
      if (rc != kOk) return rc;
    }
  }
}

}  // namespace

bool TokenIs(const DXmlToken& token, std::string_view name) {
  return std::string_view(token.text, token.textLength) == name;
}
bool IsOpen(const DXmlToken& token) {
  return token.kind == xmlKindStartTag || token.kind == xmlKindEmptyTag;
}
bool IsStart(const DXmlToken& token) { return token.kind == xmlKindStartTag; }
// Callers must copy the depth out of the start token before their loop, since NextToken overwrites
// the token they reuse. Testing for less or equal also stops a loop at the end of an enclosing
// element.
bool IsEndOf(const DXmlToken& token, int32_t depth) {
  return token.kind == xmlKindEndTag && token.depth <= depth;
}

// A missing attribute and an empty one both come back as an empty string; only present tells them
// apart.
std::string AttributeText(const DXmlToken& token, const char* name, bool* present) {
  const DXmlAttribute* a = FindXmlAttributeEntry(&token, name);
  if (present != nullptr) *present = a != nullptr;
  return a != nullptr ? std::string(a->value, a->valueLength) : std::string();
}

uint32_t AttributeDecimal(const DXmlToken& token, const char* name, bool* present) {
  return ParseDecimal(AttributeText(token, name, present).c_str());
}

int32_t AttributeSigned(const DXmlToken& token, const char* name, bool* present) {
  const std::string text = AttributeText(token, name, present);
  return int32_t(std::strtol(text.c_str(), nullptr, 10));
}

QRESULT NextToken(DXmlReadContext* context, DXmlToken* token) {
  const QRESULT rc = context->tokenizer->NextToken(token);
  return TokenizerResult(rc);
}

// Can be called on any token: those other than a start tag have no content and pass through. For a
// start tag it must come before the next NextToken, because SkipElement works from the tokenizer's
// current place and not from the token given here.
QRESULT SkipContent(DXmlReadContext* context, const DXmlToken& token) {
  if (token.kind != xmlKindStartTag) return kOk;
  return TokenizerResult(context->tokenizer->SkipElement(nullptr, nullptr));
}

// With empty null, an empty element of the right name does not count and the search goes on.
// Reaching the end of input means that the part has no such root, which is reported as an
// unrecognized file rather than as bad XML.
QRESULT FindRoot(DXmlReadContext* context, std::string_view name, DXmlToken* token,
                 bool* empty) {
  if (empty != nullptr) *empty = false;
  for (;;) {
    const QRESULT r = context->tokenizer->NextToken(token);
    if (r == xmlResultEndOfInput) return lndmErrFileNotRecognized;
    if (r != xmlResultOk) return TokenizerResult(r);
    if (token->kind == xmlKindStartTag && TokenIs(*token, name)) return kOk;
    if (token->kind == xmlKindEmptyTag && TokenIs(*token, name) && empty != nullptr) {
      *empty = true;
      return kOk;
    }
  }
}

QRESULT StartAt(DXmlReadContext* context, uint32_t offset) {
  if (context->buffer == nullptr) return lndmErrInvalidXml;
  // The seek has to come first, because the tokenizer starts reading at the buffer's position.
  // Whatever the shared tokenizer was reading before is abandoned, so a caller in the middle of an
  // element cannot carry on from there.
  QRESULT rc = context->buffer->Seek(0, int32_t(offset));
  if (rc != kOk) return rc;
  return context->tokenizer->Start(PartSource, context->buffer) == kOk ? kOk
                                                                        : lndmErrMemoryError;
}

// The numbers index both the colour map and the theme's colours. Those below 13 may be redirected
// by the map, 13 to 17 are used as they are, and 15 stands for the placeholder colour;
// ResolveDrawingColour depends on these ranges.
uint32_t SchemeColourIndex(std::string_view name) {
  struct Entry {
    const char* name;
    uint32_t index;
  };
  static constexpr Entry kNames[] = {
      {"accent1", 1}, {"accent2", 2}, {"accent3", 3}, {"accent4", 4}, {"accent5", 5},
      {"accent6", 6}, {"bg1", 7},     {"bg2", 8},     {"dk1", 16},    {"dk2", 17},
      {"folHlink", 9}, {"hlink", 10}, {"lt1", 13},    {"lt2", 14},    {"phClr", 15},
      {"tx1", 11},    {"tx2", 12},
  };
  for (const Entry& e : kNames) {
    const size_t n = std::strlen(e.name);
    // Matches by prefix, so a name with extra characters after a known one still counts. A name
    // that matches nothing falls back to accent1.
    if (name.size() >= n && name.substr(0, n) == e.name) return e.index;
  }
  return 1;
}

uint32_t AutoNumberScheme(std::string_view name) {
  for (uint32_t i = 0; i < 16; ++i) {
    if (name == kSchemes[i]) return i;
  }
  // One past the last scheme. It fits in the stored byte, and AutoNumberSchemeName turns it back
  // into arabicPeriod.
  return 16;
}

void AutoNumberSchemeName(const DPresParaFormat& format, char* text) {
  const uint32_t scheme = (format.autonumber >> 8) & 0xFF;
  // There is no length check: text must have room for 17 bytes, the longest names, such as
  // romanLcParenBoth, being 16 characters plus the terminator.
  std::strcpy(text, scheme < 16 ? kSchemes[scheme] : "arabicPeriod");
}

QRESULT ReadColourElement(DXmlReadContext* context, const DXmlToken& token, DXmlColour* colour) {
  if (token.kind != xmlKindStartTag) return kOk;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (!IsOpen(t)) continue;
    if (TokenIs(t, "a:schemeClr") || TokenIs(t, "a:srgbClr") || TokenIs(t, "a:sysClr")) {
      *colour = DXmlColour{};
      if (TokenIs(t, "a:schemeClr")) {
        bool present = false;
        const std::string v = AttributeText(t, "val", &present);
        colour->value = present ? SchemeColourIndex(v) : 0;
        colour->kind = kColourScheme;
      } else {
        const bool rgb = TokenIs(t, "a:srgbClr");
        const uint32_t v = ParseHex(AttributeText(t, rgb ? "val" : "lastClr").c_str());
        // Swaps red and blue, because the file writes RRGGBB while the records keep red in the low
        // byte: FF8000 becomes 0x0080FF. For a:sysClr the digits come from lastClr, the colour
        // saved with the file.
        colour->value = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
        colour->kind = rgb ? kColourRgb : kColourSystem;
      }
      rc = ReadTransforms(context, t, &colour->transforms);
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
}

QRESULT ReadColourValue(DXmlReadContext* context, const DXmlToken& token, uint32_t* value) {
  DXmlColour colour{};
  QRESULT rc = ReadColourElement(context, token, &colour);
  // Scheme colours leave *value alone, since they need a theme to resolve, and transforms are not
  // applied. The caller should set a default beforehand.
  if (rc == kOk && (colour.kind & (kColourRgb | kColourSystem))) *value = colour.value;
  return rc;
}

uint32_t ResolveDrawingColour(const DXmlReadContext& context, DXmlColour* colour,
                              uint8_t force) {
  // Zero doubles as "not resolved yet", so a colour that resolves to black is worked out again on
  // each call, with the same result. A cached value does not follow a later change of theme or
  // colour map unless force is set.
  if (colour->resolved != 0 && !force) return colour->resolved;
  uint32_t base = 0;
  if (colour->kind & (kColourRgb | kColourSystem)) {
    base = colour->value;
  } else if ((colour->kind & kColourScheme) && colour->value == 15 &&
             context.placeholder_colour != nullptr) {
    // Works on a copy, so the context's placeholder colour keeps its own cache; force is needed
    // because the copy may bring a result cached under another context. Clearing
    // placeholder_colour ends the recursion when the reference is itself phClr: it then takes the
    // theme branch below.
    DXmlColour reference = *context.placeholder_colour;
    DXmlReadContext plain = context;
    plain.placeholder_colour = nullptr;
    base = ResolveDrawingColour(plain, &reference, 1);
  } else if (colour->kind & kColourScheme) {
    uint32_t index = colour->value;
    // A zero entry in the map means no redirection. If the map holds 13 at index 7, bg1 is looked
    // up as lt1. Without a theme the base stays 0, which is black.
    if (index < 13 && context.colour_map != nullptr && context.colour_map[index] != 0)
      index = context.colour_map[index];
    if (context.theme != nullptr) {
      base = context.theme->GetColor(index);
      colour->theme_colour = base;
    }
  }
  const DXmlColourTransforms& t = colour->transforms;
  const uint32_t lightness_bits =
      kTransformBitLumMod | kTransformBitLumOff | kTransformBitShade | kTransformBitTint;
  // Of all the transforms read, only these four affect the result. Leaving early also spares plain
  // colours the rounding of a trip through HLS.
  if ((t.present & lightness_bits) == 0) {
    colour->resolved = base;
    return base;
  }
  int32_t h = 0, l = 0, s = 0;
  RgbToHls(base, &h, &l, &s);
  // Lightness runs from 0 to 240 and the steps apply in this fixed order, not in file order. With
  // l = 120, a lumMod of 75 gives 90, and a lumOff of 25 then adds 25 * 240 / 100 = 60, giving
  // 150.
  if (t.present & kTransformBitLumMod) l = l * t.values[kTransformLumMod] / 100;
  if (t.present & kTransformBitLumOff) l = l + t.values[kTransformLumOff] * 240 / 100;
  if (t.present & kTransformBitShade) l = l * t.values[kTransformShade] / 100;
  if (t.present & kTransformBitTint) {
    const int32_t tint = t.values[kTransformTint];
    l = 240 + tint - tint * 240 / 100;
  }
  // An offset can push the lightness past either end, so it is brought back into range before the
  // conversion.
  if (l > 240) l = 240;
  if (l < 0) l = 0;
  colour->resolved = HlsToRgb(h, l, s);
  return colour->resolved;
}

void SetSolidFill(DShapeRecord* shape, uint32_t colour) {
  SetProperty(shape, kSlotFillColor, colour, kThirdSet);
  SetProperty(shape, kSlotFillBackColor, 0x08000005, kThirdSet);
  SetProperty(shape, kSlotFillStyleBooleans, 0x0010001C, 0xFFFF0010u);
  SetProperty(shape, kSlotLineStyleBooleans, 0x00080016, kThirdSet);
}

QRESULT ReadSolidFillElement(DXmlReadContext* context, const DXmlToken& token,
                             DShapeRecord* shape, DXmlColour* out) {
  DXmlColour colour{};
  QRESULT rc = ReadColourElement(context, token, &colour);
  if (rc != kOk) return rc;
  // Resolving comes before the copy to out, so the caller's colour already carries the cached
  // result.
  if (shape != nullptr) SetSolidFill(shape, ResolveDrawingColour(*context, &colour, 0));
  if (out != nullptr) *out = colour;
  return kOk;
}

QRESULT ReadGradientFillElement(DXmlReadContext* context, const DXmlToken& token,
                                DShapeRecord* shape, DXmlColour* first, DXmlColour* second) {
  // The record holds two colours, so stops at positions other than 0 and 100000 are skipped.
  DXmlColour full{}, zero{};  // the stops at 100% and at 0%
  bool have_full = false, have_zero = false, have_type = false, have_angle = false;
  bool reverse = false;
  uint32_t fill_type = 0, angle = 0;
  if (token.kind == xmlKindStartTag) {
    const int32_t depth = token.depth;
    DXmlToken t;
    for (;;) {
      QRESULT rc = NextToken(context, &t);
      if (rc != kOk) return rc;
      if (IsEndOf(t, depth)) break;
      if (!IsOpen(t)) continue;
      if (TokenIs(t, "a:gsLst")) {
        if (t.kind != xmlKindStartTag) continue;
        // The token t is reused for the stops, so the list keeps its own depth; the outer depth
        // still ends the outer loop.
        const int32_t list_depth = t.depth;
        for (;;) {
          rc = NextToken(context, &t);
          if (rc != kOk) return rc;
          if (IsEndOf(t, list_depth)) break;
          if (!IsOpen(t)) continue;
          if (TokenIs(t, "a:gs")) {
            const int32_t pos = AttributeSigned(t, "pos");
            if (pos == 0) {
              zero = DXmlColour{};
              rc = ReadColourElement(context, t, &zero);
              have_zero = true;
            } else if (pos == 100000) {
              full = DXmlColour{};
              rc = ReadColourElement(context, t, &full);
              have_full = true;
            } else {
              rc = SkipContent(context, t);
            }
          } else {
            rc = SkipContent(context, t);
          }
          if (rc != kOk) return rc;
        }
      } else if (TokenIs(t, "a:lin")) {
        fill_type = 7;
        have_type = true;
        bool present = false;
        // The angle comes in 60000ths of a degree, and the remainder keeps the table index within
        // 0 to 7. Directions 180 degrees apart share an angle and differ only in which colour
        // comes first: 5400000 is 90 degrees, entry 2, angle 0, not reversed; 16200000 is 270
        // degrees, entry 6, angle 0 again, reversed.
        const uint32_t d = (AttributeDecimal(t, "ang", &present) / 60000) % 360;
        static constexpr uint32_t kAngles[8] = {0xFFA60000u, 0xFF790000u, 0,
                                                0xFFD30000u, 0xFFA60000u, 0xFF790000u,
                                                0,           0xFFD30000u};
        static constexpr bool kReverse[8] = {false, false, false, true,
                                             true,  true,  true,  false};
        angle = kAngles[d / 45];
        reverse = kReverse[d / 45];
        have_angle = true;
        rc = SkipContent(context, t);
      } else if (TokenIs(t, "a:path")) {
        const std::string path = AttributeText(t, "path");
        // The first letter decides: rect gives 5, while circle, shape or a missing path gives 6.
        fill_type = !path.empty() && path[0] == 'r' ? 5 : 6;
        have_type = true;
        rc = SkipContent(context, t);
      } else {
        rc = SkipContent(context, t);
      }
      if (rc != kOk) return rc;
    }
  }
  // The have flags move with their colours, so a missing stop is still known as missing on its new
  // side.
  if (reverse) {
    std::swap(full, zero);
    std::swap(have_full, have_zero);
  }
  // Copied before the colours are resolved, so callers that pass no shape, as ReadLineElement does
  // for a line's gradient, must resolve the result themselves.
  if (first != nullptr) *first = full;
  if (second != nullptr) *second = zero;
  if (shape == nullptr) return kOk;
  // A stop that was not in the list shows as 0xFF00FF instead of an arbitrary theme colour.
  const uint32_t c_full = have_full ? ResolveDrawingColour(*context, &full, 0) : 0xFF00FF;
  const uint32_t c_zero = have_zero ? ResolveDrawingColour(*context, &zero, 0) : 0xFF00FF;
  shape->presence |= kShapeHasAtom | kShapeHasPropertyTable;
  shape->shape_type = kShapeTypeRectangle;
  shape->shape_id = 3073;
  shape->shape_flags = 0x0C00;
  if (have_type) SetProperty(shape, kSlotFillType, fill_type, kThirdSet);
  SetProperty(shape, kSlotFillColor, c_full, kThirdSet);
  SetProperty(shape, kSlotFillBackColor, c_zero, kThirdSet);
  if (have_angle) SetProperty(shape, kSlotFillAngle, angle, kThirdSet);
  // Emptied explicitly so that a focus already in the record does not carry over into this
  // gradient.
  shape->properties[kSlotFillFocus] = {0, 0, 0};
  if (have_type && fill_type == 6) {
    SetProperty(shape, kSlotFillToRight, 0x8000, kThirdSet);
    SetProperty(shape, kSlotFillToBottom, 0x8000, kThirdSet);
  }
  shape->properties[kSlotFillStyleBooleans] = {0x9, 0x001F001E, 0xFFFF001Eu};
  shape->properties[kSlotLineStyleBooleans] = {0x9, 0x00080016, kThirdSet};
  return kOk;
}

QRESULT ReadLineElement(DXmlReadContext* context, const DXmlToken& token, DShapeRecord* shape) {
  // A bare empty tag says nothing about the line, so the record keeps what it has, for instance
  // values from a style.
  if (token.kind == xmlKindEmptyTag && token.attributeCount == 0) return kOk;
  // A reference into the record: the two bits set here turn the line on, and an a:noFill child
  // further down clears the same two bits. Other bits, and a third value already there, are kept.
  DShapeProperty& booleans = shape->properties[kSlotLineStyleBooleans];
  booleans.state |= kPropertyPresent;
  booleans.value |= 0x00080008;
  if (booleans.third == 0) booleans.third = kThirdSet;
  bool present = false;
  const uint32_t width = AttributeDecimal(token, "w", &present);
  if (present) SetProperty(shape, kSlotLineWidth, width, kThirdSet);
  if (token.kind == xmlKindEmptyTag) return kOk;
  DXmlColour colour{};
  bool have_colour = false;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) break;
    if (!IsOpen(t)) continue;
    if (t.kind == xmlKindEmptyTag && TokenIs(t, "a:noFill")) {
      booleans.value &= ~0x00080008u;
      have_colour = false;
    } else if (t.kind == xmlKindEmptyTag && (TokenIs(t, "a:headEnd") || TokenIs(t, "a:tailEnd"))) {
      const bool head = TokenIs(t, "a:headEnd");
      const std::string type = AttributeText(t, "type");
      // Three of the file's arrow types share one arrowhead kind here; none, or a missing type,
      // gives 0.
      const uint32_t kind = type == "arrow" || type == "stealth" || type == "triangle" ? 1
                            : type == "diamond"                                      ? 3
                            : type == "oval"                                         ? 4
                                                                                     : 0;
      auto size = [](const std::string& v) { return v == "sm" ? 0u : v == "med" ? 1u : 2u; };
      SetProperty(shape, head ? kSlotLineStartArrowhead : kSlotLineEndArrowhead, kind, kThirdSet);
      SetProperty(shape, head ? kSlotLineStartArrowWidth : kSlotLineEndArrowWidth,
                  size(AttributeText(t, "w")), kThirdSet);
      SetProperty(shape, head ? kSlotLineStartArrowLength : kSlotLineEndArrowLength,
                  size(AttributeText(t, "len")), kThirdSet);
    } else if (TokenIs(t, "a:solidFill")) {
      colour = DXmlColour{};
      rc = ReadColourElement(context, t, &colour);
      have_colour = true;
    } else if (TokenIs(t, "a:gradFill")) {
      colour = DXmlColour{};
      // A line holds a single colour, so a gradient is reduced to its first one: the stop at 100%,
      // or the one at 0% if the direction is reversed.
      rc = ReadGradientFillElement(context, t, nullptr, &colour, nullptr);
      have_colour = true;
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
  // Without a fill of its own the line keeps the colour it has (a style's), else black.
  if (have_colour || !shape->Has(kSlotLineColor)) {
    SetProperty(shape, kSlotLineColor,
                have_colour ? ResolveDrawingColour(*context, &colour, 0) : 0, kThirdSet);
  }
  return kOk;
}

uint32_t PanosePitchFamily(const std::string& panose) {
  // Ten bytes as hex digits: family kind, serif style, weight, proportion, ...
  if (panose.size() != 20) return 0;
  uint32_t bytes[4] = {};
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    const std::string digits = panose.substr(size_t(i) * 2, 2);
    bytes[i] = uint32_t(std::strtoul(digits.c_str(), &end, 16));
    if (end != digits.c_str() + 2) return 0;
  }
  constexpr uint32_t kVariable = 2, kFixed = 1;
  switch (bytes[0]) {
    case 2:  // Latin text
      // Has to come before the serif tests, since a monospaced face also has a serif style.
      // 020B0609... gives 0x31, whereas 020B0604... falls through to the sans serif line and gives
      // 0x22.
      if (bytes[3] == 9) return 0x30 | kFixed;                     // monospaced: modern
      if (bytes[1] >= 11 && bytes[1] <= 15) return 0x20 | kVariable;  // sans serif: swiss
      if (bytes[1] >= 2 && bytes[1] <= 10) return 0x10 | kVariable;   // serifs: roman
      return 0;
    case 3: return 0x40 | kVariable;  // hand written: script
    case 4: return 0x50 | kVariable;  // decorative
    default: return 0;
  }
}

QRESULT ReadFontAttributes(DXmlReadContext* context, const DXmlToken& token, uint32_t* index,
                           bool* found) {
  *found = false;
  bool present = false;
  const std::string face = AttributeText(token, "typeface", &present);
  // Names starting with a plus sign, such as +mn-lt, refer to the theme's fonts and are not faces
  // to add. In all these cases found stays false and callers keep the font they had.
  if (!present || face.empty() || face[0] == '+' || context->fonts == nullptr) return kOk;
  const uint32_t charset = uint32_t(AttributeSigned(token, "charset"));
  bool pitch_given = false;
  uint32_t pitch = uint32_t(AttributeSigned(token, "pitchFamily", &pitch_given));
  // A face without its pitch and family (the theme's fonts) takes them from its PANOSE
  // classification, so that the host can match a face it lacks by its kind.
  if (!pitch_given) pitch = PanosePitchFamily(AttributeText(token, "panose"));
  QRESULT rc = context->fonts->Add(face.c_str(), charset, pitch, index);
  if (rc == kOk) *found = true;
  // A face name in bad UTF-8 costs only that font, not the reading of the whole part.
  return rc == kXmlBadUtf8 ? kOk : rc;
}

QRESULT ReadRunPropertiesElement(DXmlReadContext* context, const DXmlToken& token,
                                 DPresRunFormat* run) {
  bool present = false;
  std::string v = AttributeText(token, "b", &present);
  if (present) {
    // The flag is set even when the attribute turns the style off, so an explicit "not bold"
    // differs from saying nothing. Absent attributes touch neither flag nor style, which lets
    // successive calls layer properties on one record.
    run->flags |= kRunStyle;
    run->style = v == "1" ? (run->style | 0x1) : (run->style & ~0x1);
  }
  v = AttributeText(token, "i", &present);
  if (present) {
    run->flags |= kRunStyle;
    run->style = v == "1" ? (run->style | 0x2) : (run->style & ~0x2);
  }
  v = AttributeText(token, "u", &present);
  if (present) {
    run->flags |= kRunStyle;
    run->style = v != "none" ? (run->style | 0x4) : (run->style & ~0x4);
  }
  const uint32_t size = AttributeDecimal(token, "sz", &present);
  if (present) {
    run->flags |= kRunSize;
    // Sizes come in hundredths of a point and are cut to whole points: 1800 gives 18, 1050 gives
    // 10.
    run->size = uint16_t(size / 100);
  }
  if (token.kind != xmlKindStartTag) return kOk;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (!IsOpen(t)) continue;
    if (TokenIs(t, "a:latin")) {
      uint32_t index = 0;
      bool found = false;
      rc = ReadFontAttributes(context, t, &index, &found);
      if (rc == kOk && found) {
        run->flags |= kRunFont;
        run->font = uint16_t(index);
      }
      if (rc == kOk) rc = SkipContent(context, t);
    } else if (TokenIs(t, "a:solidFill")) {
      DXmlColour colour{};
      rc = ReadColourElement(context, t, &colour);
      if (rc == kOk) {
        run->flags |= kRunColour;
        run->colour = ResolveDrawingColour(*context, &colour, 0);
      }
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
}

QRESULT ReadParagraphPropertiesElement(DXmlReadContext* context, const DXmlToken& token,
                                       DPresParaFormat* paragraph, DPresRunFormat* run) {
  bool present = false;
  const std::string align = AttributeText(token, "algn", &present);
  if (present) {
    paragraph->alignment = align == "ctr" ? 1 : align == "r" ? 2 : 0;
    paragraph->flags |= kParaAlignment;
  }
  bool has_margin = false, has_indent = false;
  const int32_t margin = AttributeSigned(token, "marL", &has_margin);
  const int32_t indent = AttributeSigned(token, "indent", &has_indent);
  const uint32_t tab = AttributeDecimal(token, "defTabSz", &present);
  if (present) {
    // Converts EMU to units of 1/576 inch, each 1587.5 EMU, hence the factor 10 / 15875: 914400,
    // one inch, gives 576. The product is formed in 64 bits because it can exceed 32.
    paragraph->default_tab = uint16_t(uint64_t(tab) * 10 / 15875);
    paragraph->flags |= kParaDefaultTab;
  }
  // Either attribute alone sets both fields, the missing one counting as 0. The stored indent is
  // measured from the same edge as the margin: marL 342900 with indent -342900 gives m = 216 and i
  // = -216, so the margin is 216 and the indent 0. The raw fields keep the EMU values, which the
  // division would round.
  if (has_margin || has_indent) {
    const int32_t m = int32_t(int64_t(has_margin ? margin : 0) * 10 / 15875);
    const int32_t i = int32_t(int64_t(has_indent ? indent : 0) * 10 / 15875);
    paragraph->left_margin = int16_t(m);
    paragraph->indent = int16_t(i < 0 ? m + i : m);
    paragraph->flags |= kParaLeftMargin | kParaIndent;
    paragraph->raw_left_margin = uint32_t(has_margin ? margin : 0);
    paragraph->raw_indent = uint32_t(has_indent ? indent : 0);
  }
  if (token.kind != xmlKindStartTag) return kOk;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (!IsOpen(t)) continue;
    const bool empty = t.kind == xmlKindEmptyTag;
    if (IsStart(t) && TokenIs(t, "a:lnSpc")) {
      rc = ReadSpacing(context, t, kParaLineSpacing, paragraph, &paragraph->line_spacing);
    } else if (IsStart(t) && TokenIs(t, "a:spcBef")) {
      rc = ReadSpacing(context, t, kParaSpaceBefore, paragraph, &paragraph->space_before);
    } else if (IsStart(t) && TokenIs(t, "a:spcAft")) {
      rc = ReadSpacing(context, t, kParaSpaceAfter, paragraph, &paragraph->space_after);
    } else if (TokenIs(t, "a:defRPr")) {
      if (run != nullptr) {
        rc = ReadRunPropertiesElement(context, t, run);
      } else {
        rc = SkipContent(context, t);
      }
    } else if (empty && TokenIs(t, "a:buChar")) {
      // Starts as null so that the free below is valid even if the conversion fails. Only the
      // first UTF-16 unit of the text is kept as the bullet.
      char16_t* text = nullptr;
      uint32_t length = 0;
      const std::string c = AttributeText(t, "char");
      rc = Utf8ToUtf16(c.c_str(), &text, &length);
      if (rc == kXmlBadUtf8) rc = kOk;
      if (rc == kOk && length > 0) {
        paragraph->bullet_flags = 1;
        paragraph->flags |= kParaBulletFlags;
        if (text[0] != 0) {
          paragraph->bullet_char = uint16_t(text[0]);
          paragraph->flags |= kParaBulletChar;
        }
      }
      std::free(text);
    } else if (empty && TokenIs(t, "a:buAutoNum")) {
      paragraph->bullet_flags = 1;
      paragraph->bullet_char = 0x2022;
      paragraph->flags |= kParaBulletFlags | kParaBulletChar;
      // Layout of autonumber: bit 0 numbering on, bit 1 start given, bits 8 to 15 scheme, bits 16
      // up the start. From zero, romanUcPeriod, scheme 7, with startAt 5 gives 0x00050703. A start
      // outside 1 to 32767 is ignored.
      paragraph->autonumber |= 1;
      paragraph->autonumber &= ~0xFF00u;
      paragraph->autonumber |= (AutoNumberScheme(AttributeText(t, "type")) & 0xFF) << 8;
      bool has_start = false;
      const uint32_t start = AttributeDecimal(t, "startAt", &has_start);
      if (has_start && start >= 1 && start <= 32767) {
        paragraph->autonumber = (paragraph->autonumber & 0xFFFFu) | 0x2 | (start << 16);
      }
    } else if (TokenIs(t, "a:buBlip")) {
      paragraph->bullet_flags = 1;
      paragraph->bullet_char = 0x2022;
      paragraph->flags |= kParaBulletFlags | kParaBulletChar;
      rc = SkipContent(context, t);
    } else if (empty && TokenIs(t, "a:buFont")) {
      uint32_t index = 0;
      bool found = false;
      rc = ReadFontAttributes(context, t, &index, &found);
      if (rc == kOk && found) {
        paragraph->bullet_font = uint16_t(index);
        paragraph->flags |= kParaBulletFont;
      }
    } else if (empty && TokenIs(t, "a:buSzPct")) {
      paragraph->bullet_size = int16_t(AttributeDecimal(t, "val") / 1000);
      paragraph->flags |= kParaBulletSize;
    } else if (empty && TokenIs(t, "a:buSzPts")) {
      paragraph->bullet_size = int16_t(-int32_t(AttributeDecimal(t, "val") * 10 / 125));
      paragraph->flags |= kParaBulletSize;
    } else if (empty && TokenIs(t, "a:buNone")) {
      paragraph->bullet_flags = 0;
      paragraph->flags &= ~kParaBulletFlags;
    } else if (IsStart(t) && TokenIs(t, "a:buClr")) {
      DXmlColour colour{};
      rc = ReadColourElement(context, t, &colour);
      if (rc == kOk) {
        paragraph->bullet_colour = ResolveDrawingColour(*context, &colour, 0);
        paragraph->flags |= kParaBulletColour;
      }
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
}

QRESULT ReadListStyleLevel(DXmlReadContext* context, uint32_t level, uint32_t offset,
                           DPresParaFormat* paragraph, DPresRunFormat* run) {
  // Levels count from 0 here and from 1 in the file, so level 8 reads a:lvl9pPr. This limit also
  // keeps the name within its 12 bytes.
  if (level > 8) return lndmErrInvalidStyleIndex;
  // The offset must be that of the list style's own start tag. If that element is empty, the level
  // has no properties and the formats stay unchanged.
  QRESULT rc = StartAt(context, offset);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(context, &t);
  if (rc != kOk) return rc;
  if (t.kind != xmlKindStartTag) return kOk;
  const int32_t depth = t.depth;
  char name[12];
  std::snprintf(name, sizeof(name), "a:lvl%upPr", unsigned(level + 1));
  for (;;) {
    rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    // An empty level element still carries its attributes.
    if (IsOpen(t) && TokenIs(t, name)) {
      rc = ReadParagraphPropertiesElement(context, t, paragraph, run);
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
}

}  // namespace slides
