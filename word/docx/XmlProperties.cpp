// Property readers and merges of the package model.
#include "word/docx/XmlProperties.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/Utilities.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/XmlText.h"

namespace word {

namespace {

// Reads the children of run and paragraph property elements into packed byte records, with a mask
// beside each that tells what was given, and merges such records. ReadRunProperties and
// ReadParagraphProperties drive the tokenizer through ReadChildren, which hands empty elements to
// ReadRunElement or ReadParagraphElement; these turn attribute text into numbers and mark the
// mask. The merges copy only marked fields, so an explicit zero overrides while an absent property
// keeps the target's value. No state is kept between calls beyond the caller's records and the
// tokenizer's position.
struct NamedValue {
  const char* text;
  uint16_t value;
};

// Texts missing here, none among them, come out as 0 through the fallback that the callers of
// LookupOr pass.
constexpr NamedValue kUnderlines[] = {
    {"single", 1},        {"words", 2},          {"double", 3},      {"thick", 6},
    {"dotted", 4},        {"dottedHeavy", 20},   {"dash", 7},        {"dashedHeavy", 23},
    {"dotDash", 9},       {"dashDotHeavy", 25},  {"dotDotDash", 10}, {"dashDotDotHeavy", 26},
    {"wave", 11},         {"wavyHeavy", 27},     {"wavyDouble", 43}, {"dashLong", 39},
    {"dashLongHeavy", 55},
};

// The numbers start at 1, which leaves 0 for no highlight, and must fit the five bits
// SettleHighlight keeps.
constexpr NamedValue kHighlights[] = {
    {"black", 1},       {"blue", 2},      {"cyan", 3},         {"green", 4},
    {"magenta", 5},     {"red", 6},       {"yellow", 7},       {"white", 8},
    {"darkBlue", 9},    {"darkCyan", 10}, {"darkGreen", 11},   {"darkMagenta", 12},
    {"darkRed", 13},    {"darkYellow", 14}, {"darkGray", 15},  {"lightGray", 16},
};

constexpr NamedValue kPatterns[] = {
    {"clear", 0},           {"solid", 1},           {"horzStripe", 14},
    {"vertStripe", 15},     {"reverseDiagStripe", 17}, {"diagStripe", 16},
    {"horzCross", 18},      {"diagCross", 19},      {"thinHorzStripe", 20},
    {"thinVertStripe", 21}, {"thinReverseDiagStripe", 23}, {"thinDiagStripe", 22},
    {"thinHorzCross", 24},  {"thinDiagCross", 25},  {"pct5", 2},
    {"pct10", 3},           {"pct12", 37},          {"pct15", 38},
    {"pct20", 4},           {"pct25", 5},           {"pct30", 6},
    {"pct35", 43},          {"pct37", 44},          {"pct40", 7},
    {"pct45", 46},          {"pct50", 8},           {"pct55", 49},
    {"pct60", 9},           {"pct62", 51},          {"pct65", 52},
    {"pct70", 10},          {"pct75", 11},          {"pct80", 12},
    {"pct85", 57},          {"pct87", 58},          {"pct90", 13},
    {"pct95", 60},
};

constexpr NamedValue kAlignments[] = {
    {"left", 0}, {"center", 1}, {"right", 2}, {"both", 3}, {"distribute", 4},
};

// Apart from kTabCleared the values must stay below 8, because ReadTab packs the leader in from
// bit 3 upward.
constexpr NamedValue kTabAlignments[] = {
    {"clear", kTabCleared}, {"left", 0}, {"center", 1}, {"right", 2}, {"decimal", 3}, {"bar", 4},
};

// A tab without a leader, or with one not listed, gets 0. The largest kind byte ReadTab can build
// is 4 | (5 << 3) = 44, and kTabCleared must lie above it, as MergeParagraphProperties takes every
// smaller kind for a real stop.
constexpr NamedValue kLeaders[] = {
    {"dot", 1}, {"hyphen", 2}, {"underscore", 3}, {"heavy", 4}, {"middleDot", 5},
};

struct Toggle {
  const char* name;
  uint32_t offset;
  uint16_t bit;
};

// Each on/off element owns one bit in one of two flag words. A new toggle needs only a row here:
// ReadRunElement looks elements up in this table first, and MergeRunProperties merges both words
// bit by bit.
constexpr Toggle kToggles[] = {
    {"w:b", kChpFlags, kToggleBold},          {"w:i", kChpFlags, kToggleItalic},
    {"w:del", kChpFlags, kToggleDeleted},     {"w:outline", kChpFlags, kToggleOutline},
    {"w:smallCaps", kChpFlags, kToggleSmallCaps}, {"w:caps", kChpFlags, kToggleCaps},
    {"w:vanish", kChpFlags, kToggleHidden},   {"w:strike", kChpFlags, kToggleStrike},
    {"w:shadow", kChpFlags, kToggleShadow},   {"w:emboss", kChpFlags2, kToggle2Emboss},
    {"w:imprint", kChpFlags2, kToggle2Imprint}, {"w:dstrike", kChpFlags2, kToggle2DoubleStrike},
};

// The text comes from the tokenizer with a length, so it is compared by length and bytes. Equal
// lengths are required, which keeps w:b from matching w:bar.
bool TextIs(const char* text, uint32_t length, const char* name) {
  size_t name_length = std::strlen(name);
  return length == name_length && std::memcmp(text, name, length) == 0;
}

template <size_t N>
bool Lookup(const NamedValue (&table)[N], const DXmlAttribute* attribute, uint16_t* value) {
  // On a false return *value is not written, which is what lets LookupOr preset its fallback.
  if (attribute == nullptr) return false;
  for (const NamedValue& entry : table) {
    if (TextIs(attribute->value, attribute->valueLength, entry.text)) {
      *value = entry.value;
      return true;
    }
  }
  return false;
}

template <size_t N>
uint16_t LookupOr(const NamedValue (&table)[N], const DXmlAttribute* attribute, uint16_t fallback) {
  uint16_t value = fallback;
  Lookup(table, attribute, &value);
  return value;
}

// Null stands for a null token, a token without attributes and an index past the end; the public
// Parse functions rely on this, since Lookup takes a null attribute as not found.
const DXmlAttribute* AttributeAt(const DXmlToken* token, uint32_t index) {
  return token != nullptr && token->attributes != nullptr && index < token->attributeCount
             ? token->attributes + index
             : nullptr;
}

bool NameIs(const DXmlAttribute& attribute, const char* name) {
  return TextIs(attribute.name, attribute.nameLength, name);
}

uint16_t Get16(const uint8_t* bytes, uint32_t offset) { return ReadLE16(bytes + offset); }
uint32_t Get32(const uint8_t* bytes, uint32_t offset) { return ReadLE32(bytes + offset); }
void Put16(uint8_t* bytes, uint32_t offset, uint32_t value) { WriteLE16(value, bytes + offset); }
void Put32(uint8_t* bytes, uint32_t offset, uint32_t value) { WriteLE32(value, bytes + offset); }

// A mask field marked given.
void Mark16(uint8_t* mask, uint32_t offset) { Put16(mask, offset, 0xFFFF); }
// The merges test a mask field only for being nonzero, so the mark says that the value was given,
// even when that value is 0.
void Mark32(uint8_t* mask, uint32_t offset) { Put32(mask, offset, 0xFFFFFFFF); }

// The style index of a "w:val" id (0 for an unknown id or without a styles part).
uint16_t StyleOf(const DXmlStylesPart* styles, const DXmlAttribute* value) {
  if (styles == nullptr || value == nullptr) return 0;
  return static_cast<uint16_t>(styles->FindStyleIndex(value->value, value->valueLength));
}

// The attribute's text as a terminated copy for the font table's lookups.
uint32_t FontOf(const DXmlFontsPart* fonts, const DXmlAttribute& attribute, bool theme) {
  if (fonts == nullptr) return 0;
  // Names of up to 255 bytes fit here with their terminator; only longer ones cost an allocation.
  char small[256];
  char* text = attribute.valueLength < sizeof small
                   ? small
                   : static_cast<char*>(std::malloc(size_t{attribute.valueLength} + 1));
  // Out of memory is not reported: the run gets the font table's default font and reading goes on.
  if (text == nullptr) return fonts->GetDefaultIndex();
  std::memcpy(text, attribute.value, attribute.valueLength);
  text[attribute.valueLength] = 0;
  uint32_t index = theme ? fonts->GetThemeFontIndex(text) : fonts->GetFontIndex(text);
  if (text != small) std::free(text);
  return index;
}

void ReadFonts(const DXmlToken& token, const DXmlFontsPart* fonts, uint8_t* record, uint8_t* mask) {
  // The record has one slot for the ascii and hAnsi fonts, and ascii wins whatever the attribute
  // order. With hAnsi first, its font is stored and then replaced by the ascii one; with ascii
  // first, this flag makes the later hAnsi be ignored.
  bool ascii_seen = false;
  for (uint32_t i = 0; i < token.attributeCount; ++i) {
    const DXmlAttribute& attribute = token.attributes[i];
    bool ascii = NameIs(attribute, "w:ascii");
    bool ascii_theme = NameIs(attribute, "w:asciiTheme");
    bool h_ansi = NameIs(attribute, "w:hAnsi") || NameIs(attribute, "w:hAnsiTheme");
    bool east = NameIs(attribute, "w:eastAsia");
    bool east_theme = NameIs(attribute, "w:eastAsiaTheme");
    if (ascii || ascii_theme || (h_ansi && !ascii_seen)) {
      bool theme = ascii_theme || NameIs(attribute, "w:hAnsiTheme");
      Put16(record, kChpFontIndex, FontOf(fonts, attribute, theme));
      Mark16(mask, kChpFontIndex);
      if (ascii || ascii_theme) ascii_seen = true;
    } else if (east || east_theme) {
      Put16(record, kChpEastAsianFont, FontOf(fonts, attribute, east_theme));
      Mark16(mask, kChpEastAsianFont);
    }
  }
}

// The text auto has no colour of its own, so the caller says what it stands for: 0 for text and
// shading foreground, 0xFFFFFF for the shading fill.
uint32_t ColourOf(const DXmlAttribute& value, uint32_t automatic) {
  return TextIs(value.value, value.valueLength, "auto") ? automatic
                                                       : ParseHexColour(value.value, value.valueLength);
}

void ReadRunElement(const DXmlToken& token, const DXmlStylesPart* styles, const DXmlFontsPart* fonts,
                    uint8_t* record, uint8_t* mask) {
  for (const Toggle& toggle : kToggles) {
    if (!TextIs(token.text, token.textLength, toggle.name)) continue;
    // The bit is set first because an element without w:val means on; only a w:val that IsXmlOn
    // does not accept clears it again.
    uint16_t word = static_cast<uint16_t>(Get16(record, toggle.offset) | toggle.bit);
    for (uint32_t i = 0; i < token.attributeCount; ++i) {
      const DXmlAttribute& attribute = token.attributes[i];
      if (NameIs(attribute, "w:val") && !IsXmlOn(attribute.value, attribute.valueLength)) {
        word = static_cast<uint16_t>(word & ~toggle.bit);
      }
    }
    Put16(record, toggle.offset, word);
    // The bit is marked for on and off alike, so that an explicit off can override a bold base. It
    // is ORed in because several toggles share the word and earlier marks must stay.
    Put16(mask, toggle.offset, Get16(mask, toggle.offset) | toggle.bit);
    return;
  }
  const DXmlAttribute* value = FindXmlAttributeEntry(&token, "w:val");
  const char* name = token.text;
  uint32_t length = token.textLength;
  if (TextIs(name, length, "w:rStyle")) {
    Put16(record, kChpStyle, StyleOf(styles, value));
    Mark16(mask, kChpStyle);
  } else if (TextIs(name, length, "w:rFonts")) {
    ReadFonts(token, fonts, record, mask);
  } else if (TextIs(name, length, "w:sz")) {
    // A size without a value is treated as not given: neither record nor mask changes.
    if (value == nullptr) return;
    int32_t size = ParseXmlDecimal(value->value, value->valueLength);
    // Clamped to the 16-bit field rather than cut: 70000 becomes 65535 and a negative size becomes
    // 0.
    Put16(record, kChpSize, size < 0 ? 0 : size > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(size));
    Mark16(mask, kChpSize);
  } else if (TextIs(name, length, "w:u")) {
    // An unknown or missing kind is stored as 0 and still marked, so it takes away an underline
    // that the merge target has.
    Put16(record, kChpUnderline, LookupOr(kUnderlines, value, 0));
    Mark16(mask, kChpUnderline);
  } else if (TextIs(name, length, "w:color")) {
    if (value == nullptr) return;
    Put32(record, kChpColour, ColourOf(*value, 0));
    Mark32(mask, kChpColour);
  } else if (TextIs(name, length, "w:highlight")) {
    // The flag is stored even with colour 0, so the field can tell a highlight given as none from
    // one never given. SettleHighlight later reduces that case to 0.
    Put16(record, kChpHighlight, LookupOr(kHighlights, value, 0) | kHighlightGiven);
    Mark16(mask, kChpHighlight);
  } else if (TextIs(name, length, "w:vertAlign")) {
    // Any other value, baseline included, leaves 0 and is marked, which puts the text back on the
    // line when merged.
    uint16_t position = 0;
    if (value != nullptr && TextIs(value->value, value->valueLength, "superscript")) position = 1;
    if (value != nullptr && TextIs(value->value, value->valueLength, "subscript")) position = 2;
    Put16(record, kChpVertical, position);
    Mark16(mask, kChpVertical);
  } else if (TextIs(name, length, "w:shd")) {
    // Pattern, foreground and fill are marked one by one, so an element that gives only the fill
    // leaves the other two to the target.
    for (uint32_t i = 0; i < token.attributeCount; ++i) {
      const DXmlAttribute& attribute = token.attributes[i];
      if (NameIs(attribute, "w:val")) {
        Put16(record, kChpShadingPattern, LookupOr(kPatterns, &attribute, 0));
        Mark16(mask, kChpShadingPattern);
      } else if (NameIs(attribute, "w:color")) {
        Put32(record, kChpShadingForeground, ColourOf(attribute, 0));
        Mark32(mask, kChpShadingForeground);
      } else if (NameIs(attribute, "w:fill")) {
        Put32(record, kChpShadingBackground, ColourOf(attribute, 0xFFFFFF));
        Mark32(mask, kChpShadingBackground);
      }
    }
  }
}

// Reads the children of an element up to its end tag: each start tag is handed to on_start
// (which reads or skips its content), each empty element to on_empty.
template <class OnStart, class OnEmpty>
QRESULT ReadChildren(DXmlTokenizer* tokenizer, OnStart on_start, OnEmpty on_empty) {
  // The first end tag seen is taken as the parent's own. That holds only if on_start consumes its
  // element up to and including the end tag; a handler that returned early would end the parent's
  // reading too soon. Text and other tokens are passed over, and any result but kOk ends the loop.
  DXmlToken token;
  for (;;) {
    QRESULT result = tokenizer->NextToken(&token);
    if (result != kOk) return result;
    if (token.kind == xmlKindEndTag) return kOk;
    if (token.kind == xmlKindStartTag) {
      result = on_start(token);
      if (result != kOk) return result;
    } else if (token.kind == xmlKindEmptyTag) {
      on_empty(token);
    }
  }
}

// To be called right after the element's start tag has been read, as the on_start handlers do.
QRESULT Skip(DXmlTokenizer* tokenizer) { return tokenizer->SkipElement(nullptr, nullptr); }

void ReadTab(const DXmlToken& token, uint8_t* record, uint8_t* mask) {
  uint8_t alignment = 0;
  uint8_t leader = 0;
  bool has_position = false;
  int32_t position = 0;
  for (uint32_t i = 0; i < token.attributeCount; ++i) {
    const DXmlAttribute& attribute = token.attributes[i];
    // Attributes may come in any order, so alignment, leader and position are collected first and
    // the stop is written once after the loop.
    uint16_t value = 0;
    if (NameIs(attribute, "w:val")) {
      alignment = Lookup(kTabAlignments, &attribute, &value) ? static_cast<uint8_t>(value) : 0;
    } else if (NameIs(attribute, "w:pos")) {
      position = ParseXmlDecimal(attribute.value, attribute.valueLength);
      has_position = true;
    } else if (NameIs(attribute, "w:leader")) {
      leader = Lookup(kLeaders, &attribute, &value) ? static_cast<uint8_t>(value) : 0;
    }
  }
  uint32_t count = Get16(record, kPapTabCount);
  // A tab without a position adds nothing, and a stop beyond kMaxTabStops is dropped, since the
  // position and kind arrays have no room for it.
  if (!has_position || count >= kMaxTabStops) return;
  // Positions are stored as signed 16-bit values; the clamp keeps a far stop far instead of
  // letting it wrap to the other side.
  if (position > INT16_MAX) position = INT16_MAX;
  if (position < INT16_MIN) position = INT16_MIN;
  Put16(record, kPapTabPositions + 2 * count, static_cast<uint16_t>(position));
  // The alignment sits in the low three bits and the leader above them: right with dots gives 2 |
  // (1 << 3) = 10. A cleared stop is stored as kTabCleared alone and its leader is lost, because
  // the merge needs to recognise the kind.
  record[kPapTabKinds + count] = alignment == kTabCleared ? kTabCleared
                                                          : static_cast<uint8_t>(alignment | (leader << 3));
  Put16(record, kPapTabCount, count + 1);
  // The mask counts the stops read instead of holding 0xFFFF; the merge only asks whether it is
  // nonzero.
  Put16(mask, kPapTabCount, Get16(mask, kPapTabCount) + 1);
}

void ReadIndents(const DXmlToken& token, uint8_t* record, uint8_t* mask) {
  for (uint32_t i = 0; i < token.attributeCount; ++i) {
    const DXmlAttribute& attribute = token.attributes[i];
    int32_t value = ParseXmlDecimal(attribute.value, attribute.valueLength);
    uint32_t offset = 0;
    if (NameIs(attribute, "w:left")) {
      offset = kPapLeftIndent;
    } else if (NameIs(attribute, "w:right")) {
      offset = kPapRightIndent;
    } else if (NameIs(attribute, "w:firstLine")) {
      offset = kPapFirstLine;
    } else if (NameIs(attribute, "w:hanging")) {
      // Hanging and first-line indents share one signed field: a hanging indent of 360 is stored
      // as -360.
      offset = kPapFirstLine;
      value = value == INT32_MIN ? INT32_MAX : -value;
    } else {
      // Must skip the writes below, as offset would still be 0 and another field would be
      // overwritten.
      continue;
    }
    Put32(record, offset, static_cast<uint32_t>(value));
    Mark32(mask, offset);
  }
}

void ReadSpacing(const DXmlToken& token, uint8_t* record, uint8_t* mask) {
  // w:lineRule may stand before or after w:line, so the rule is only remembered here and the sign
  // is applied after the loop.
  bool exact = false;
  for (uint32_t i = 0; i < token.attributeCount; ++i) {
    const DXmlAttribute& attribute = token.attributes[i];
    int32_t value = ParseXmlDecimal(attribute.value, attribute.valueLength);
    if (NameIs(attribute, "w:before")) {
      Put32(record, kPapSpaceBefore, static_cast<uint32_t>(value));
      Mark32(mask, kPapSpaceBefore);
    } else if (NameIs(attribute, "w:after")) {
      Put32(record, kPapSpaceAfter, static_cast<uint32_t>(value));
      Mark32(mask, kPapSpaceAfter);
    } else if (NameIs(attribute, "w:line")) {
      // The record holds the amount in 16 bits, its sign saying exact.
      if (value > INT16_MAX) value = INT16_MAX;
      // The lower limit is -32767 and not -32768, so that the amount can be negated within 16
      // bits.
      if (value < -INT16_MAX) value = -INT16_MAX;
      Put16(record, kPapLineSpacing, static_cast<uint16_t>(value));
      Mark16(mask, kPapLineSpacing);
    } else if (NameIs(attribute, "w:lineRule")) {
      bool at_least = TextIs(attribute.value, attribute.valueLength, "atLeast");
      exact = TextIs(attribute.value, attribute.valueLength, "exact");
      // The field is 1 for every rule other than atLeast and exact, which both make the line
      // amount an absolute one.
      Put16(record, kPapMultiple, at_least || exact ? 0 : 1);
      Mark16(mask, kPapMultiple);
    }
  }
  if (exact) {
    // Negative means exact: an amount already negative (an exact base) stays so.
    int16_t line = static_cast<int16_t>(Get16(record, kPapLineSpacing));
    // With w:line of 240 and the rule exact, the field ends as -240.
    if (line > 0) Put16(record, kPapLineSpacing, static_cast<uint16_t>(-line));
  }
}

void ReadParagraphElement(const DXmlToken& token, const DXmlStylesPart* styles, uint8_t* record,
                          uint8_t* mask) {
  const DXmlAttribute* value = FindXmlAttributeEntry(&token, "w:val");
  const char* name = token.text;
  uint32_t length = token.textLength;
  if (TextIs(name, length, "w:pStyle")) {
    Put16(record, kPapStyle, StyleOf(styles, value));
    Mark16(mask, kPapStyle);
  } else if (TextIs(name, length, "w:ind")) {
    ReadIndents(token, record, mask);
  } else if (TextIs(name, length, "w:jc")) {
    uint16_t alignment = 0;
    // Lookup decides whether the record is written at all: an alignment word that is not in the
    // table leaves the byte already there.
    if (Lookup(kAlignments, value, &alignment)) record[kPapAlignment] = static_cast<uint8_t>(alignment);
    mask[kPapAlignment] = 0xFF;
  } else if (TextIs(name, length, "w:spacing")) {
    ReadSpacing(token, record, mask);
  } else if (TextIs(name, length, "w:pageBreakBefore")) {
    // As with the run toggles, a missing w:val means on.
    record[kPapPageBreakBefore] = value == nullptr || IsXmlOn(value->value, value->valueLength) ? 1 : 0;
    mask[kPapPageBreakBefore] = 0xFF;
  }
}

}  // namespace

// The match is exact and case-sensitive; everything else, an empty text included, counts as off.
bool IsXmlOn(const char* text, uint32_t length) {
  return TextIs(text, length, "1") || TextIs(text, length, "true") || TextIs(text, length, "on");
}

int32_t ParseXmlDecimal(const char* text, uint32_t length) {
  uint32_t i = 0;
  bool negative = false;
  // One leading sign is allowed and spaces are not skipped, so a text that begins with a space
  // reads as 0.
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping after every digit keeps the 64-bit value from overflowing however long the text is.
    // Reading ends at the first non-digit, so -12.5 gives -12, and the lowest result is
    // -2147483647.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// Each digit shifts the earlier ones up by four bits, so FF8000 gives 0xFF8000 with red in the
// highest of the three bytes. An empty text gives 0, as does one with a single character that is
// not a hex digit.
uint32_t ParseHexColour(const char* text, uint32_t length) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < length; ++i) {
    char c = text[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      // hexBinary allows either case; lower case is what many writers use.
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return 0;
    }
    value = (value << 4) | digit;
  }
  return value;
}

uint16_t ParseUnderlineKind(const DXmlToken* token, uint32_t attribute_index) {
  return LookupOr(kUnderlines, AttributeAt(token, attribute_index), 0);
}

// Returns the bare colour number, without the kHighlightGiven flag that ReadRunElement adds to the
// record.
uint16_t ParseHighlightColour(const DXmlToken* token, uint32_t attribute_index) {
  return LookupOr(kHighlights, AttributeAt(token, attribute_index), 0);
}

uint16_t ParseShadingPattern(const DXmlToken* token, uint32_t attribute_index) {
  return LookupOr(kPatterns, AttributeAt(token, attribute_index), 0);
}

// The tokenizer must stand just behind the element's start tag and ends up behind its end tag.
// Fields without an element are not touched, so the caller may fill the record with base values
// beforehand.
QRESULT ReadRunProperties(DXmlTokenizer* tokenizer, const DXmlStylesPart* styles,
                          const DXmlFontsPart* fonts, ChpRecord* record, ChpRecord* mask) {
  // Null for record or mask means the caller does not want it; the scratch records take the
  // writes, so the element readers need no null tests and the tokenizer still moves on.
  ChpRecord scratch_record = {};
  ChpRecord scratch_mask = {};
  uint8_t* r = record != nullptr ? record->bytes : scratch_record.bytes;
  uint8_t* m = mask != nullptr ? mask->bytes : scratch_mask.bytes;
  // Children with content are skipped whole. This matters for w:rPrChange, whose nested w:rPr
  // holds the properties from before a tracked change and must not be read as current ones.
  return ReadChildren(
      tokenizer, [&](const DXmlToken&) { return Skip(tokenizer); },
      [&](const DXmlToken& token) { ReadRunElement(token, styles, fonts, r, m); });
}

QRESULT ReadParagraphProperties(DXmlTokenizer* tokenizer, const DXmlStylesPart* styles,
                                const DXmlFontsPart* fonts, PapRecord* record, PapRecord* mask,
                                ChpRecord* chp, ChpRecord* chp_mask) {
  // Without a paragraph record nothing is read, the nested run properties included, but the
  // element must still be consumed for the caller's next token to be right.
  if (record == nullptr) return Skip(tokenizer);
  PapRecord scratch_mask = {};
  uint8_t* r = record->bytes;
  uint8_t* m = mask != nullptr ? mask->bytes : scratch_mask.bytes;
  auto on_start = [&](const DXmlToken& token) -> QRESULT {
    if (XmlTokenIs(&token, xmlKindStartTag, "w:rPr")) {
      // The nested w:rPr formats the paragraph mark and goes into the caller's run record;
      // chp_mask may be null, as ReadRunProperties then uses its own.
      return chp != nullptr ? ReadRunProperties(tokenizer, styles, fonts, chp, chp_mask)
                            : Skip(tokenizer);
    }
    if (XmlTokenIs(&token, xmlKindStartTag, "w:tabs")) {
      // The stops of one w:tabs are appended behind those already in the record, each through
      // ReadTab.
      return ReadChildren(
          tokenizer, [&](const DXmlToken&) { return Skip(tokenizer); },
          [&](const DXmlToken& child) {
            if (XmlTokenIs(&child, xmlKindEmptyTag, "w:tab")) ReadTab(child, r, m);
          });
    }
    if (XmlTokenIs(&token, xmlKindStartTag, "w:numPr")) {
      return ReadChildren(
          tokenizer, [&](const DXmlToken&) { return Skip(tokenizer); },
          [&](const DXmlToken& child) {
            const DXmlAttribute* value = FindXmlAttributeEntry(&child, "w:val");
            // A child without w:val gives neither list nor level, and the field stays unmarked.
            if (value == nullptr) return;
            int32_t number = ParseXmlDecimal(value->value, value->valueLength);
            if (XmlTokenIs(&child, xmlKindEmptyTag, "w:numId")) {
              Put16(r, kPapListIndex, static_cast<uint16_t>(number));
              Mark16(m, kPapListIndex);
            } else if (XmlTokenIs(&child, xmlKindEmptyTag, "w:ilvl")) {
              r[kPapListLevel] = static_cast<uint8_t>(number);
              m[kPapListLevel] = 0xFF;
            }
          });
    }
    // Other children with content, such as w:pPrChange with its earlier properties, are passed
    // over.
    return Skip(tokenizer);
  };
  return ReadChildren(tokenizer, on_start,
                      [&](const DXmlToken& token) { ReadParagraphElement(token, styles, r, m); });
}

void MergeParagraphProperties(PapRecord* target, const PapRecord& source, const PapRecord& mask) {
  uint8_t* t = target->bytes;
  const uint8_t* s = source.bytes;
  const uint8_t* m = mask.bytes;
  // The fields are grouped by width, because each must be tested and copied with the width its
  // mark was written in. A property added to the readers must be added to the matching list, or
  // merges will drop it.
  for (uint32_t offset : std::initializer_list<uint32_t>{kPapStyle, kPapListIndex, kPapLineSpacing, kPapMultiple}) {
    if (Get16(m, offset) != 0) Put16(t, offset, Get16(s, offset));
  }
  for (uint32_t offset : std::initializer_list<uint32_t>{kPapAlignment, kPapPageBreakBefore, kPapListLevel}) {
    // The test is on the mask, not on the source, so list level 0 or a page break switched off
    // still replaces the target's value.
    if (m[offset] != 0) t[offset] = s[offset];
  }
  for (uint32_t offset : std::initializer_list<uint32_t>{kPapRightIndent, kPapLeftIndent, kPapFirstLine, kPapSpaceBefore, kPapSpaceAfter}) {
    if (Get32(m, offset) != 0) Put32(t, offset, Get32(s, offset));
  }
  if (Get16(m, kPapTabCount) == 0) return;
  uint32_t count = Get16(s, kPapTabCount);
  // The count comes from the source record, so it is limited before it is used to index the
  // position and kind arrays.
  if (count > kMaxTabStops) count = kMaxTabStops;
  for (uint32_t i = 0; i < count; ++i) {
    int16_t position = static_cast<int16_t>(Get16(s, kPapTabPositions + 2 * i));
    uint8_t kind = s[kPapTabKinds + i];
    // Tab stops are merged one by one instead of being copied as a block: a real stop is added to
    // the target's own, and a cleared one takes away the target's stop at that position.
    if (kind < kTabCleared) {
      AddTabStop(position, kind, target);
    } else {
      RemoveTabStop(position, target);
    }
  }
}

void MergeRunProperties(ChpRecord* target, const ChpRecord& source, const ChpRecord& mask) {
  uint8_t* t = target->bytes;
  const uint8_t* s = source.bytes;
  const uint8_t* m = mask.bytes;
  for (uint32_t offset : std::initializer_list<uint32_t>{kChpFlags, kChpFlags2}) {
    uint16_t bits = Get16(m, offset);
    // Only the given bits are replaced. With target 3, mask 1 and source 0 the result is (3 & ~1)
    // | (0 & 1) = 2: the first toggle is switched off and the second keeps its state.
    Put16(t, offset, (Get16(t, offset) & ~bits) | (Get16(s, offset) & bits));
  }
  for (uint32_t offset : std::initializer_list<uint32_t>{kChpStyle, kChpFontIndex, kChpEastAsianFont, kChpThirdFont, kChpSize,
                          kChpVertical, kChpHighlight, kChpShadingPattern, kChpUnderline}) {
    // These fields are replaced whole, so any nonzero mark copies all 16 bits.
    if (Get16(m, offset) != 0) Put16(t, offset, Get16(s, offset));
  }
  for (uint32_t offset : std::initializer_list<uint32_t>{kChpColour, kChpShadingForeground, kChpShadingBackground}) {
    if (Get32(m, offset) != 0) Put32(t, offset, Get32(s, offset));
  }
}

// Brings the field to one of two forms: colour and flag together, or plain 0. A highlight given as
// none holds only the flag and becomes 0, and so does a colour without the flag; yellow stays 7 |
// kHighlightGiven.
void SettleHighlight(ChpRecord* record) {
  const uint16_t highlight = Get16(record->bytes, kChpHighlight);
  const uint16_t index = highlight & 0x1F;
  Put16(record->bytes, kChpHighlight, (highlight & kHighlightGiven) != 0 && index != 0 ? index | kHighlightGiven : 0);
}

}  // namespace word
