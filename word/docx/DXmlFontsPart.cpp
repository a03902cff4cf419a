// The font table part: reading, the standard fonts, name and theme lookups.
#include "word/docx/DXmlFontsPart.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/VString.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlText.h"

namespace word {

namespace {

// Keeps a name-sorted table of fonts with their family codes, filled from the part's XML and
// addressed by index. Open drives the load: Read fills the table, absent standard fonts go into
// both the table and the XML, and the default, major and minor indexes are worked out last. That
// order matters, because an insertion into the sorted table can move the fonts after it, so an
// index taken earlier could then name another font. The lookups fall back on the default index for
// a name or index the table does not have.
struct StandardFont {
  const char* name;
  uint32_t family;
  const char* element;
};

// In the order they are checked and inserted.
constexpr StandardFont kStandardFonts[] = {
    {"Arial", DXmlFontsPart::kFamilySwiss,
     "<w:font w:name=\"Arial\"><w:charset w:val=\"00\"/><w:family w:val=\"swiss\"/></w:font>"},
    {"Calibri", DXmlFontsPart::kFamilySwiss,
     "<w:font w:name=\"Calibri\"><w:charset w:val=\"00\"/><w:family w:val=\"swiss\"/></w:font>"},
    {"Courier New", DXmlFontsPart::kFamilyModern,
     "<w:font w:name=\"Courier New\"><w:charset w:val=\"00\"/><w:family w:val=\"modern\"/></w:font>"},
    {"Symbol", DXmlFontsPart::kFamilyRoman,
     "<w:font w:name=\"Symbol\"><w:charset w:val=\"02\"/><w:family w:val=\"roman\"/></w:font>"},
    {"Times New Roman", DXmlFontsPart::kFamilyRoman,
     "<w:font w:name=\"Times New Roman\"><w:charset w:val=\"00\"/><w:family w:val=\"roman\"/></w:font>"},
    {"Wingdings", DXmlFontsPart::kFamilyNone,
     "<w:font w:name=\"Wingdings\"><w:charset w:val=\"02\"/><w:family w:val=\"auto\"/></w:font>"},
};

// The family code of a "w:family" value; false for a value that names none.
bool FamilyCode(const DXmlAttribute* value, uint32_t* family) {
  // The order follows the family enum, since the code is the position plus one: "modern" at
  // position 2 gives 3, kFamilyModern. Lengths are compared first, so "swiss2" does not match
  // "swiss". When nothing matches, *family keeps the caller's value.
  static constexpr const char* kNames[] = {"roman", "swiss", "modern", "script"};
  if (value == nullptr) return false;
  for (uint32_t i = 0; i < 4; ++i) {
    size_t length = std::strlen(kNames[i]);
    if (value->valueLength == length && std::memcmp(value->value, kNames[i], length) == 0) {
      *family = i + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

DXmlFontsPart::DXmlFontsPart() = default;

// The pairs hold their names as pointers stored in integers, so the texts are given back here
// explicitly.
DXmlFontsPart::~DXmlFontsPart() { FreeTextPairs(&fonts_, false); }

QRESULT DXmlFontsPart::AddFont(const char* name, uint32_t family) {
  return InsertTextPair(&fonts_, name, family);
}

// Turns whatever out-of-range index the search gives into the single value kNotFound, which
// callers compare with.
uint32_t DXmlFontsPart::FindFont(const char* name) const {
  uint32_t index = FindTextPair(&fonts_, name);
  return index < fonts_.Count() ? index : kNotFound;
}

uint32_t DXmlFontsPart::GetFontIndex(const char* name) const {
  uint32_t index = FindFont(name);
  return index != kNotFound ? index : default_index_;
}

// Only the first five letters count: "minorHAnsi" gives the minor font, while "majorBidi", an
// unknown reference and null all give the major one.
uint32_t DXmlFontsPart::GetThemeFontIndex(const char* reference) const {
  return reference != nullptr && std::strncmp(reference, "minor", 5) == 0 ? minor_index_
                                                                          : major_index_;
}

QRESULT DXmlFontsPart::GetFont(uint32_t index, uint8_t* family, VString* name) const {
  if (index >= fonts_.Count()) index = default_index_;
  // Still out of range after the switch to the default means the table is empty; the caller then
  // gets family 0 and an empty name, not an error.
  if (index >= fonts_.Count()) {
    if (family != nullptr) *family = 0;
    return name != nullptr ? name->SetNarrow("", 0, kVStringUtf8) : kOk;
  }
  const DPair& font = fonts_.Data()[index];
  if (family != nullptr) *family = static_cast<uint8_t>(font.second);
  return name != nullptr ? name->SetNarrow(reinterpret_cast<const char*>(font.first),
                                           kVStringNotSet, kVStringUtf8)
                         : kOk;
}

QRESULT DXmlFontsPart::Read(uint32_t* end_tag) {
  if (end_tag != nullptr) *end_tag = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      static_cast<char*>(std::malloc(kNameBufferSize)), &std::free);
  if (name == nullptr) return docxErrOutOfMemory;
  QRESULT result = StartReading(0);
  DXmlToken token;
  bool inside = false;
  while (result == kOk) {
    result = tokenizer_.NextToken(&token);
    if (result != kOk) break;
    if (XmlTokenIs(&token, xmlKindStartTag, "w:fonts")) {
      inside = true;
    } else if (inside && XmlTokenIs(&token, xmlKindEndTag, "w:fonts")) {
      if (end_tag != nullptr) *end_tag = token.start;
      inside = false;
    } else if (inside && XmlTokenIs(&token, xmlKindStartTag, "w:font")) {
      const DXmlAttribute* attribute = FindXmlAttributeEntry(&token, "w:name");
      uint32_t length = attribute != nullptr ? attribute->valueLength : 0;
      // Names are cut to 255 bytes to leave room for the terminator; a missing w:name gives an
      // empty name.
      if (length > kNameBufferSize - 1) length = kNameBufferSize - 1;
      if (length != 0) std::memcpy(name.get(), attribute->value, length);
      name.get()[length] = 0;
      uint32_t family = kFamilyNone;
      const int32_t depth = token.depth;
      // Reads up to the end tag at the font's own depth. Other child elements are skipped whole,
      // so nothing nested in them can be taken for the font's family.
      while (result == kOk) {
        result = tokenizer_.NextToken(&token);
        if (result != kOk || (token.kind == xmlKindEndTag && token.depth <= depth)) break;
        if (XmlTokenIs(&token, xmlKindEmptyTag, "w:family")) {
          FamilyCode(FindXmlAttributeEntry(&token, "w:val"), &family);
        } else if (token.kind == xmlKindStartTag) {
          result = tokenizer_.SkipElement(nullptr, nullptr);
        }
      }
      // A font cut off by the end of the input is not added, though the read as a whole still
      // succeeds.
      if (result == kOk) result = AddFont(name.get(), family);
    }
  }
  return result == xmlResultEndOfInput ? kOk : result;
}

QRESULT DXmlFontsPart::Open(const DDataObjectContext* context, const char* major,
                            const char* minor) {
  buffer_size_ = 2048;
  fill_percentage_ = 100;
  QRESULT result = DXmlDataObject::Open(context, kPartKind);
  if (result != kOk) return result;
  uint32_t size = 0;
  result = GetPartSize(&size);
  uint32_t end_tag = 0;
  if (result == kOk && size != 0) result = Read(&end_tag);
  if (result != kOk) return result;
  // Without an end tag there is no place to insert elements, so neither the part nor the table
  // gets the standard fonts here.
  if (end_tag != 0) {
    result = cache_->Seek(0, static_cast<int32_t>(end_tag));
    for (const StandardFont& font : kStandardFonts) {
      if (result != kOk) break;
      if (FindFont(font.name) != kNotFound) continue;
      // Part of the opened state: not recorded for undo.
      result = cache_->InsertBytes(static_cast<uint32_t>(std::strlen(font.element)), font.element);
      if (result == kOk) result = AddFont(font.name, font.family);
    }
    if (result != kOk) return result;
  }
  uint32_t index = minor != nullptr ? FindFont(minor) : kNotFound;
  // The default is the theme's minor font, else Calibri. If that is missing too, it is added to
  // the table alone, not to the part.
  if (index == kNotFound) index = FindFont("Calibri");
  if (index == kNotFound) {
    result = AddFont("Calibri", kFamilySwiss);
    if (result != kOk) return result;
    index = FindFont("Calibri");
  }
  default_index_ = index != kNotFound ? index : 0;
  // These lookups need default_index_ already set, as an unknown typeface falls back on it. A null
  // typeface leaves its index unchanged.
  if (major != nullptr) major_index_ = GetFontIndex(major);
  if (minor != nullptr) minor_index_ = GetFontIndex(minor);
  return kOk;
}

}  // namespace word
