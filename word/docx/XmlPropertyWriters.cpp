// The property writers of the package model.
#include "word/docx/XmlPropertyWriters.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/VString.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/XmlElementRecord.h"
#include "word/docx/XmlText.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"

namespace word {

namespace {

// The text must be non-null and end in a zero byte, as strlen reads up to it.
uint32_t Length(const char* text) { return static_cast<uint32_t>(std::strlen(text)); }

// Inserting at offset *length, the current end, turns the general insert into an append. The zero
// byte of the text isn't copied.
QRESULT AppendText(const char* text, uint8_t** buffer, uint32_t* length) {
  return InsertBufferBytes(*length, reinterpret_cast<const uint8_t*>(text), Length(text), buffer,
                           length);
}

// One empty element with its attributes in order.
QRESULT AppendElement(const char* name, std::initializer_list<std::pair<const char*, std::string>> attributes,
                      uint8_t** buffer, uint32_t* length) {
  // The element is built apart and reaches the buffer only once its name and each attribute have
  // been accepted, so a failed setter leaves the buffer as it was. Values are handed over
  // unchanged: text that may hold markup characters has to be escaped by the caller.
  XmlElementRecord element;
  QRESULT result = element.SetName(name, Length(name), 5);
  for (const auto& [attribute, value] : attributes) {
    if (result != kOk) break;
    result = element.SetAttribute(attribute, Length(attribute), value.data(),
                                  static_cast<uint32_t>(value.size()));
  }
  return result == kOk ? element.AppendTo(buffer, length) : result;
}

// Pads to six upper-case digits, the RRGGBB form that ParseHexColour reads: 0xFF becomes "0000FF".
// A value above 0xFFFFFF gives up to eight digits, which still fit the array.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", value);
  return text;
}

// Maps an underline code to its w:u value. The codes have gaps (5 and 8, for instance); a code
// without a name gives null, and the caller then leaves the element out. Code 0 does have a name,
// so an underline explicitly turned off is still written.
const char* UnderlineName(uint32_t kind) {
  switch (kind) {
    case 0: return "none";
    case 1: return "single";
    case 2: return "words";
    case 3: return "double";
    case 4: return "dotted";
    case 6: return "thick";
    case 7: return "dash";
    case 9: return "dotDash";
    case 10: return "dotDotDash";
    case 11: return "wave";
    case 20: return "dottedHeavy";
    case 23: return "dashedHeavy";
    case 25: return "dashDotHeavy";
    case 26: return "dashDotDotHeavy";
    case 27: return "wavyHeavy";
    case 39: return "dashLong";
    case 43: return "wavyDouble";
    case 55: return "dashLongHeavy";
    default: return nullptr;
  }
}

QRESULT Enclose(const char* tag, uint32_t start_length, uint8_t** buffer, uint32_t* length) {
  // An unchanged length means that no property was appended, so no empty container is written.
  if (*length == start_length) return kOk;
  std::string open = std::string("<") + tag + ">";
  std::string close = std::string("</") + tag + ">";
  return WrapBuffer(reinterpret_cast<const uint8_t*>(open.data()), static_cast<uint32_t>(open.size()),
                    reinterpret_cast<const uint8_t*>(close.data()), static_cast<uint32_t>(close.size()),
                    buffer, length);
}

}  // namespace

// False is written out instead of being left out, because a missing element would let the value
// from a style show through. IsXmlOn reads "true" as on and "false" as off.
QRESULT WriteOnOffElement(const char* name, uint32_t name_length, bool value, uint8_t** buffer,
                          uint32_t* length) {
  XmlElementRecord element;
  QRESULT result = element.SetName(name, name_length, 5);
  const char* text = value ? "true" : "false";
  if (result == kOk) result = element.SetAttribute("w:val", 5, text, Length(text));
  return result == kOk ? element.AppendTo(buffer, length) : result;
}

// Appends one child element for each group of specified properties, then encloses them in w:pPr.
// Each step runs only while result is kOk, so the first error skips the rest and is returned. By
// then the buffer may already hold some children without their enclosing tag, so check the result
// before using the buffer.
QRESULT WriteParagraphProperties(const DParaFormat& format, const DXmlStylesPart* styles,
                                 uint8_t** buffer, uint32_t* length) {
  const uint32_t start = *length;
  QRESULT result = kOk;
  if (format.IsSpecified(kParaStyle) && styles != nullptr) {
    // The id stays null if the lookup supplies none, and that null is what is tested: the
    // paragraph is then written without a style and without an error.
    const char* id = nullptr;
    styles->GetStyleId(format.style_, &id);
    if (id != nullptr) result = AppendElement("w:pStyle", {{"w:val", id}}, buffer, length);
  }
  // Level and list share one w:numPr, which is opened if either is specified and holds only the
  // parts that are.
  bool level = format.IsSpecified(kParaListLevel);
  bool list = format.IsSpecified(kParaList);
  if (result == kOk && (level || list)) {
    result = AppendText("<w:numPr>", buffer, length);
    if (result == kOk && level) {
      // The format counts list levels from 1 and w:ilvl from 0, so level 3 is written as "2".
      result = AppendElement("w:ilvl", {{"w:val", std::to_string(int{format.list_level_} - 1)}},
                             buffer, length);
    }
    if (result == kOk && list) {
      result = AppendElement("w:numId", {{"w:val", std::to_string(format.list_)}}, buffer, length);
    }
    if (result == kOk) result = AppendText("</w:numPr>", buffer, length);
  }
  // The order is that of the alignment codes 0 to 4. The range test below guards the index; a
  // higher code writes no w:jc.
  static constexpr const char* kAlignments[] = {"left", "center", "right", "both", "distribute"};
  if (result == kOk && format.IsSpecified(kParaAlignment) && format.alignment_ < 5) {
    result = AppendElement("w:jc", {{"w:val", kAlignments[format.alignment_]}}, buffer, length);
  }
  bool left = format.IsSpecified(kParaLeftIndent);
  bool right = format.IsSpecified(kParaRightIndent);
  bool first = format.IsSpecified(kParaFirstLine);
  bool hanging = format.IsSpecified(kParaHanging);
  if (result == kOk && (left || right || first || hanging)) {
    XmlElementRecord element;
    result = element.SetName("w:ind", 5, 5);
    if (result == kOk && left) result = element.SetIntAttribute("w:left", 6, format.left_indent_);
    if (result == kOk && right) result = element.SetIntAttribute("w:right", 7, format.right_indent_);
    // A zero is left out here and for the hang below, so a format that specifies both with one of
    // them zero writes only the one in use.
    if (result == kOk && first && format.first_line_ != 0) {
      result = element.SetIntAttribute("w:firstLine", 11, static_cast<int32_t>(format.first_line_));
    }
    if (result == kOk && hanging && format.hanging_ != 0) {
      result = element.SetIntAttribute("w:hanging", 9, static_cast<int32_t>(format.hanging_));
      // The format's left indent is where the text starts after the first line's hang.
      if (result == kOk) {
        // Example: a left indent of 360 with a hang of 360 gives a w:left of 720. This runs even
        // if the left indent itself isn't specified. If it is, w:left was set above, and this
        // relies on the second call replacing that value, as XML allows an attribute only once.
        // Adding as unsigned avoids signed overflow and still suits negative indents: -360 with a
        // hang of 720 gives 360.
        result = element.SetIntAttribute(
            "w:left", 6, static_cast<int32_t>(static_cast<uint32_t>(format.left_indent_) + format.hanging_));
      }
    }
    if (result == kOk) result = element.AppendTo(buffer, length);
  }
  bool before = format.IsSpecified(kParaSpaceBefore);
  bool after = format.IsSpecified(kParaSpaceAfter);
  bool line = format.IsSpecified(kParaLineSpacing);
  if (result == kOk && (before || after || line)) {
    XmlElementRecord element;
    result = element.SetName("w:spacing", 9, 5);
    if (result == kOk && before) result = element.SetIntAttribute("w:before", 8, static_cast<int32_t>(format.space_before_));
    if (result == kOk && after) result = element.SetIntAttribute("w:after", 7, static_cast<int32_t>(format.space_after_));
    if (result == kOk && line) {
      result = element.SetIntAttribute("w:line", 6, static_cast<int32_t>(format.line_spacing_));
      // Exact wins if both flags are set. With neither, w:lineRule is left out and its default,
      // automatic spacing, applies, in which 240 stands for a single line.
      const char* rule = format.exact_ ? "exact" : format.at_least_ ? "atLeast" : nullptr;
      if (result == kOk && rule != nullptr) result = element.SetAttribute("w:lineRule", 10, rule, Length(rule));
    }
    if (result == kOk) result = element.AppendTo(buffer, length);
  }
  if (result != kOk) return result;
  return Enclose("w:pPr", start, buffer, length);
}

// Works like WriteParagraphProperties: only specified properties are written, the first error ends
// the work, and the children are enclosed in w:rPr at the end.
QRESULT WriteRunProperties(const DCharFormat& format, const DXmlFontsPart* fonts,
                           uint8_t** buffer, uint32_t* length) {
  const uint32_t start = *length;
  QRESULT result = kOk;
  struct OnOff {
    uint32_t index;
    const char* name;
    uint8_t value;
  };
  // Each row pairs the index for the IsSpecified test with the element name and the current value,
  // so a further on/off property needs only a row here.
  const OnOff toggles[] = {
      {kCharBold, "w:b", format.bold_},           {kCharItalic, "w:i", format.italic_},
      {kCharStrike, "w:strike", format.strike_},  {kCharDoubleStrike, "w:dstrike", format.double_strike_},
      {kCharSmallCaps, "w:smallCaps", format.small_caps_}, {kCharAllCaps, "w:caps", format.all_caps_},
  };
  for (const OnOff& toggle : toggles) {
    // The test is whether the property is specified, not whether it is on: bold specified as off
    // gives w:b with "false".
    if (result == kOk && format.IsSpecified(toggle.index)) {
      result = WriteOnOffElement(toggle.name, Length(toggle.name), toggle.value != 0, buffer, length);
    }
  }
  // Both the specified flag and the matching vertical_ value are needed, so at most one
  // w:vertAlign is written, and none if vertical_ is 0.
  if (result == kOk && format.IsSpecified(kCharSuperscript) && format.vertical_ == 1) {
    result = AppendElement("w:vertAlign", {{"w:val", "superscript"}}, buffer, length);
  } else if (result == kOk && format.IsSpecified(kCharSubscript) && format.vertical_ == 2) {
    result = AppendElement("w:vertAlign", {{"w:val", "subscript"}}, buffer, length);
  }
  const char* underline = UnderlineName(format.underline_);
  if (result == kOk && format.IsSpecified(kCharUnderline) && underline != nullptr) {
    result = AppendElement("w:u", {{"w:val", underline}}, buffer, length);
  }
  if (result == kOk && format.IsSpecified(kCharColour)) {
    result = AppendElement("w:color", {{"w:val", Hex(format.colour_)}}, buffer, length);
  }
  if (result == kOk && format.IsSpecified(kCharSize)) {
    // The number is written as held. w:sz counts half points, so 24 means 12-point text.
    result = AppendElement("w:sz", {{"w:val", std::to_string(format.size_)}}, buffer, length);
  }
  const char* name = format.font_name_.GetNarrow();
  if (result == kOk && format.IsSpecified(kCharFontName) && name != nullptr && *name != 0) {
    // A name the user gave may hold markup characters: escaped, so that the part stays XML.
    std::string text = EscapeXmlText(name);
    result = AppendElement("w:rFonts", {{"w:ascii", text}, {"w:hAnsi", text}}, buffer, length);
  }
  // Without a font table the index can't be turned into a name and is passed over silently. With
  // one, a failed lookup ends the whole write with its error, while a font without a name only
  // omits the element.
  if (result == kOk && format.IsSpecified(kCharFontIndex) && fonts != nullptr) {
    VString font;
    result = fonts->GetFont(format.font_index_, nullptr, &font);
    // The table's names stand as the part has them, entity references included.
    if (result == kOk && font.GetNarrow() != nullptr) {
      result = AppendElement("w:rFonts", {{"w:ascii", font.GetNarrow()}}, buffer, length);
    }
  }
  if (result == kOk && format.IsSpecified(kCharShading)) {
    result = AppendElement("w:shd", {{"w:fill", Hex(format.GetEffectiveBackground())}}, buffer, length);
  }
  if (result != kOk) return result;
  return Enclose("w:rPr", start, buffer, length);
}

}  // namespace word
