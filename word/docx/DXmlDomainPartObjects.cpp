// The text parts' objects inside runs, read when the view asks: a picture's kind, size and
// image part, a symbol's character and font, a positional tab's alignment and leader.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlRelationshipPart.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/XmlText.h"

namespace word {

namespace {

bool IsStyleSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A new zero-terminated copy of text[from, to) without the whitespace at its ends.
char* TrimmedCopy(const char* text, uint32_t from, uint32_t to) {
  while (from < to && IsStyleSpace(text[from])) ++from;
  while (to > from && IsStyleSpace(text[to - 1])) --to;
  // A range of nothing but whitespace ends with from == to, so the copy is a single zero byte.
  // Null therefore means only that memory ran out.
  char* copy = static_cast<char*>(std::malloc(to - from + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text + from, to - from);
  copy[to - from] = 0;
  return copy;
}

// The arrays keep their strings as integers, so each entry is cast back and freed before RemoveAll
// drops the last record of it.
void FreeStrings(DGrowArray* array) {
  for (uint32_t i = 0; i < array->Count(); ++i) {
    uintptr_t value = 0;
    array->GetAt(i, &value);
    std::free(reinterpret_cast<char*>(value));
  }
  array->RemoveAll();
}

// EMUs per twip.
constexpr int64_t kEmuPerTwip = 635;

}  // namespace

// The last two characters are the unit and the rest is read as a whole number: "36pt" gives 36 *
// 20 = 720 twips, "2in" gives 2 * 1440 = 2880. Null, text shorter than three characters and any
// other unit give 0 with kOk; the only error is a lack of memory.
QRESULT DXmlDomainPart::ParseLength(const char* text, int32_t* twips) {
  *twips = 0;
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  if (length < 3) return kOk;
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return docxErrOutOfMemory;
  std::memcpy(copy, text, length + 1);
  const char* unit = copy + length - 2;
  int32_t factor = 0;
  if (std::strcmp(unit, "pt") == 0) factor = 20;
  if (std::strcmp(unit, "in") == 0) factor = 1440;
  if (factor != 0) {
    copy[length - 2] = 0;
    // The product is taken in 64 bits because a large count of inches passes the 32-bit range; the
    // clamp then holds it at the limit.
    const int64_t value = int64_t{std::atoi(copy)} * factor;
    *twips = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
  }
  std::free(copy);
  return kOk;
}

// Cuts a style such as "width:10pt;height:20pt" into names {"width", "height"} and values {"10pt",
// "20pt"}, matched by index. The caller frees the strings, also after an error, when names may be
// one longer than values.
QRESULT DXmlDomainPart::SplitStyle(const char* text, uint32_t length, DGrowArray* names, DGrowArray* values) {
  auto append = [&](DGrowArray* array, uint32_t from, uint32_t to) -> QRESULT {
    char* copy = TrimmedCopy(text, from, to);
    if (copy == nullptr) return docxErrOutOfMemory;
    QRESULT result = array->Append(reinterpret_cast<uintptr_t>(copy));
    // Until Append succeeds the array does not hold the copy, so it is freed here.
    if (result != kOk) std::free(copy);
    return result;
  };
  uint32_t from = 0;
  bool have_name = false;
  QRESULT result = kOk;
  // The loop runs one step past the text and sees a ';' there, which closes a last pair that has
  // none of its own.
  for (uint32_t i = 0; i <= length && result == kOk; ++i) {
    const char c = i == length ? ';' : text[i];
    // Only the first colon of a pair splits it; a later one stays in the value.
    if (c == ':' && !have_name) {
      result = append(names, from, i);
      have_name = true;
      from = i + 1;
    } else if (c == ';') {
      // A pair without a name keeps the arrays in step with an empty one.
      if (!have_name && i > from) {
        result = append(names, i, i);
        have_name = true;
      }
      // An empty piece, as between two semicolons, has no name by now and adds nothing to either
      // array.
      if (result == kOk && have_name) result = append(values, from, i);
      have_name = false;
      from = i + 1;
    }
  }
  return result;
}

// Reads on from start, which must be the token the tokenizer has just returned. Each output may be
// null. The object is a picture (1) or a text box (8) only if it holds exactly one such element;
// otherwise the kind is 15, with no size and no target. A returned target is the caller's to free.
QRESULT DXmlDomainPart::ReadObject(const DXmlToken* start, uint32_t* kind, DXmlPictureSize* size, char** target) {
  if (kind != nullptr) *kind = 15;
  if (size != nullptr) *size = DXmlPictureSize{};
  if (target != nullptr) *target = nullptr;
  if (start == nullptr || start->kind != xmlKindStartTag) return kOk;
  const int32_t depth = start->depth;
  DXmlTokenizer* tokenizer = GetTokenizer();
  char* style = nullptr;
  uint32_t elements = 0;
  uint32_t found_kind = 15;
  QRESULT result = kOk;
  // An element without the attribute is no error: the target just stays null.
  auto resolve = [&](const DXmlToken& token, const char* attribute) -> QRESULT {
    if (target == nullptr || relationships_ == nullptr) return kOk;
    char* id = nullptr;
    QRESULT copied = CopyAttributeValue(&token, attribute, &id);
    if (copied != kOk || id == nullptr) return copied;
    copied = relationships_->GetTarget(id, target, true);
    std::free(id);
    return copied;
  };
  // The object's own element ends the read at its depth (nested ones of its name included).
  for (;;) {
    DXmlToken token;
    if ((result = tokenizer->NextToken(&token)) != kOk) break;
    if (token.kind == xmlKindEndTag && token.depth <= depth) break;
    if (token.kind == xmlKindEndTag || token.kind == xmlKindText) continue;
    if (size != nullptr && XmlTagIs(&token, "v:shape")) {
      char* value = nullptr;
      if ((result = CopyAttributeValue(&token, "style", &value)) != kOk) break;
      if (value != nullptr) {
        // The latest shape's style is kept, since the size is worked out only when the image
        // element inside the shape is reached.
        std::free(style);
        style = value;
      }
      continue;
    }
    if (XmlTokenIs(&token, xmlKindEmptyTag, "v:imagedata")) {
      if (++elements != 1) continue;
      found_kind = 1;
      if (size != nullptr && style != nullptr) {
        DGrowArray names(4, 0);
        DGrowArray values(4, 0);
        result = SplitStyle(style, static_cast<uint32_t>(std::strlen(style)), &names, &values);
        // The breaks in this loop leave only the loop, so the strings are freed on failure too and
        // the result is tested again after that.
        for (uint32_t i = 0; result == kOk && i < names.Count() && i < values.Count(); ++i) {
          uintptr_t name = 0;
          uintptr_t value = 0;
          names.GetAt(i, &name);
          values.GetAt(i, &value);
          int32_t twips = 0;
          const char* n = reinterpret_cast<const char*>(name);
          if (std::strcmp(n, "width") == 0 || std::strcmp(n, "height") == 0) {
            if ((result = ParseLength(reinterpret_cast<const char*>(value), &twips)) != kOk) break;
            (n[0] == 'w' ? size->width : size->height) = twips;
            size->flags = kPictureSized;
          }
        }
        FreeStrings(&names);
        FreeStrings(&values);
        if (result != kOk) break;
      }
      if ((result = resolve(token, "r:id")) != kOk) break;
      continue;
    }
    if (XmlTokenIs(&token, xmlKindStartTag, "v:textbox") || XmlTokenIs(&token, xmlKindStartTag, "wps:txbx")) {
      // A DrawingML shape's text box counts as VML's does.
      if (++elements == 1) found_kind = 8;
      // The text box's content is passed over whole, so that pictures inside it are not counted as
      // this object's own.
      if ((result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) break;
      continue;
    }
    if (XmlTagIs(&token, "a:blip")) {
      if (++elements != 1) continue;
      found_kind = 1;
      if ((result = resolve(token, "r:embed")) != kOk) break;
      continue;
    }
    // An a:ext in an extension list has a uri and no cx or cy, hence the test for both. A cx of
    // 914400 gives 914400 / 635 = 1440 twips, one inch.
    if (size != nullptr && XmlTokenIs(&token, xmlKindEmptyTag, "a:ext")) {
      const DXmlAttribute* cx = FindXmlAttributeEntry(&token, "cx");
      const DXmlAttribute* cy = FindXmlAttributeEntry(&token, "cy");
      if (cx != nullptr && cy != nullptr) {
        const int64_t width = std::strtoll(std::string(cx->value, cx->valueLength).c_str(), nullptr, 10);
        const int64_t height = std::strtoll(std::string(cy->value, cy->valueLength).c_str(), nullptr, 10);
        size->width = static_cast<int32_t>(std::clamp<int64_t>(width / kEmuPerTwip, INT32_MIN, INT32_MAX));
        size->height = static_cast<int32_t>(std::clamp<int64_t>(height / kEmuPerTwip, INT32_MIN, INT32_MAX));
        size->flags = kPictureSized;
      }
    }
  }
  std::free(style);
  // A second picture or text box is noticed only after the first has filled the outputs, so they
  // are taken back here.
  if (result == kOk && elements != 1) {
    found_kind = 15;
    if (size != nullptr) *size = DXmlPictureSize{};
  }
  if (result != kOk || found_kind == 15) {
    if (target != nullptr) {
      std::free(*target);
      *target = nullptr;
    }
  }
  if (kind != nullptr) *kind = found_kind;
  return result;
}

// Leaves the tokenizer just behind the returned token, which is where ReadObject has to go on
// from.
QRESULT DXmlDomainPart::ReadTokenAt(uint32_t position, DXmlToken* token) {
  uint32_t offset = 0;
  QRESULT result = XmlOffsetOf(position, &offset);
  if (result == kOk) result = StartReading(offset);
  if (result == kOk) result = GetTokenizer()->NextToken(token);
  return result;
}

// The outputs are cleared first, so every early return with kOk means "no picture here".
QRESULT DXmlDomainPart::GetPictureAt(uint32_t position, DXmlPictureSize* size, char** target) {
  if (size != nullptr) *size = DXmlPictureSize{};
  if (target != nullptr) *target = nullptr;
  // Only an object's own character (a picture 1, a text box 8, another object 15) can stand
  // for one: any other is answered from the text, without reading the paragraph's XML.
  char16_t c = 0;
  QRESULT result = GetText(position, 1, &c);
  if (result != kOk) return result;
  if (c != 1 && c != 8 && c != 15) return kOk;
  DXmlToken token;
  result = ReadTokenAt(position, &token);
  if (result != kOk) return result;
  // The character alone does not settle it: the element at its offset must also be one that can
  // hold an object.
  if (!XmlTagIs(&token, "w:drawing") && !XmlTagIs(&token, "w:pict") && !XmlTagIs(&token, "w:object")) return kOk;
  uint32_t kind = 15;
  return ReadObject(&token, &kind, size, target);
}

// At a position without a w:sym the outputs stay as the caller set them, and so does font when the
// element names none.
QRESULT DXmlDomainPart::GetSymbolAt(uint32_t position, VString* character, uint32_t* font) {
  DXmlToken token;
  QRESULT result = ReadTokenAt(position, &token);
  if (result != kOk) return result;
  if (!XmlTokenIs(&token, xmlKindEmptyTag, "w:sym")) return kOk;
  if (font != nullptr && fonts_ != nullptr) {
    char* name = nullptr;
    if ((result = CopyAttributeValue(&token, "w:font", &name)) != kOk) return result;
    if (name != nullptr) *font = fonts_->FindFont(name);
    std::free(name);
  }
  const DXmlAttribute* code = FindXmlAttributeEntry(&token, "w:char");
  // The mask below takes the private area's high digit off: 0xF0B7 becomes 0x00B7.
  const uint32_t value = code != nullptr ? ParseHexColour(code->value, code->valueLength) : 0;
  // The symbol fonts' codes stand in the private area at 0xF000.
  const WCHAR wide[1] = {static_cast<WCHAR>(value & 0x0FFF)};
  if (character != nullptr) return character->SetWide(wide, 1, kVStringUtf16LE);
  return kOk;
}

// Both outputs are 0 where there is no w:ptab, and also for an alignment or leader that is not
// among those compared here.
QRESULT DXmlDomainPart::GetPositionalTabAt(uint32_t position, uint32_t* alignment, uint32_t* leader) {
  *alignment = 0;
  *leader = 0;
  DXmlToken token;
  QRESULT result = ReadTokenAt(position, &token);
  if (result != kOk) return result;
  if (!XmlTokenIs(&token, xmlKindEmptyTag, "w:ptab")) return kOk;
  if (XmlAttributeIs(&token, "w:alignment", "center")) *alignment = 1;
  if (XmlAttributeIs(&token, "w:alignment", "right")) *alignment = 2;
  struct Leader {
    const char* name;
    uint32_t value;
  };
  static const Leader kLeaders[] = {{"dot", 1}, {"hyphen", 2}, {"underscore", 3}, {"middleDot", 5}};
  for (const Leader& l : kLeaders) {
    if (XmlAttributeIs(&token, "w:leader", l.name)) *leader = l.value;
  }
  return kOk;
}

}  // namespace word
