// The text parts' formatting writers: a run's "w:rPr" or a paragraph's "w:pPr" rewritten
// child by child with the attributes a format specifies (everything else kept as it stands),
// missing children added where the schema orders them, and formats applied over a range.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlElementRecord.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/XmlText.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/DStoryMap.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// The children of "w:rPr" and "w:pPr" in the order the schema gives them; a child written anew
// goes before the first existing child that comes later.
const char* const kRunOrder[] = {
    "w:rStyle", "w:rFonts", "w:b", "w:bCs", "w:i", "w:iCs", "w:caps", "w:smallCaps", "w:strike", "w:dstrike",
    "w:outline", "w:shadow", "w:emboss", "w:imprint", "w:noProof", "w:snapToGrid", "w:vanish", "w:webHidden",
    "w:color", "w:spacing", "w:w", "w:kern", "w:position", "w:sz", "w:szCs", "w:highlight", "w:u", "w:effect",
    "w:bdr", "w:shd", "w:fitText", "w:vertAlign", "w:rtl", "w:cs", "w:em", "w:lang", "w:eastAsianLayout",
    "w:specVanish", "w:oMath", "w:rPrChange"};
// The index in the list is the rank. "w:rPr" comes just before "w:sectPr" and "w:pPrChange", the
// same place MarkPropertiesPlace looks for when a mark gets new run properties.
const char* const kParagraphOrder[] = {
    "w:pStyle", "w:keepNext", "w:keepLines", "w:pageBreakBefore", "w:framePr", "w:widowControl", "w:numPr",
    "w:suppressLineNumbers", "w:pBdr", "w:shd", "w:tabs", "w:suppressAutoHyphens", "w:kinsoku", "w:wordWrap",
    "w:overflowPunct", "w:topLinePunct", "w:autoSpaceDE", "w:autoSpaceDN", "w:bidi", "w:adjustRightInd",
    "w:snapToGrid", "w:spacing", "w:ind", "w:contextualSpacing", "w:mirrorIndents", "w:suppressOverlap", "w:jc",
    "w:textDirection", "w:textAlignment", "w:textboxTightWrap", "w:outlineLvl", "w:divId", "w:cnfStyle", "w:rPr",
    "w:sectPr", "w:pPrChange"};

// The rank of text and of names missing from the order lists. Such a piece keeps its place among
// its neighbours and is not used to place a new child.
constexpr int kUnranked = -1;

// The whole name must match, so "w:b" does not take the rank of "w:bCs". The name comes with its
// length and need not be terminated.
template <size_t N>
int RankOf(const char* const (&order)[N], const char* name, uint32_t length) {
  for (size_t i = 0; i < N; ++i) {
    if (std::strlen(order[i]) == length && std::memcmp(order[i], name, length) == 0) return static_cast<int>(i);
  }
  return kUnranked;
}

// Gives null for a kind without an entry, on which RewriteRunProperties leaves the element's
// underline as it stands.
const char* UnderlineName(uint32_t kind) {
  static const struct {
    uint32_t kind;
    const char* name;
  } kNames[] = {{0, "none"},       {1, "single"},       {2, "words"},           {3, "double"},
                {4, "dotted"},     {6, "thick"},        {7, "dash"},            {9, "dotDash"},
                {10, "dotDotDash"}, {11, "wave"},       {20, "dottedHeavy"},    {23, "dashedHeavy"},
                {25, "dashDotHeavy"}, {26, "dashDotDotHeavy"}, {27, "wavyHeavy"}, {39, "dashLong"},
                {43, "wavyDouble"}, {55, "dashLongHeavy"}};
  for (const auto& n : kNames) {
    if (n.kind == kind) return n.name;
  }
  return nullptr;
}

// Six digits, zero-padded, from the low 24 bits: 0xFF gives "0000FF", and whatever is in the top
// byte is dropped.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", value & 0xFFFFFF);
  return text;
}

}  // namespace

// One child's new form: its name, the attributes to set and to remove (adjust works them out
// from the child as it stands), and whether it is written when the element lacks it (with
// the attributes only a new one takes).
struct DXmlDomainPart::PropertyChange {
  const char* name;
  // The attribute names are bare pointers and must outlive the change; the callers here pass
  // string literals.
  std::vector<std::pair<const char*, std::string>> set;
  std::vector<const char*> remove;
  bool append = true;
  // The change comes in as an argument because changes are copied into a vector: a pointer
  // captured when the function was made would still refer to the original.
  std::function<void(const DXmlToken&, PropertyChange*)> adjust;
  std::vector<std::pair<const char*, std::string>> new_only;
  // Set once a child has been rewritten: a later child of the same name is then copied unchanged,
  // and no new one is added at the end.
  bool done = false;
};

namespace {

using Change = DXmlDomainPart::PropertyChange;

Change Make(const char* name, std::vector<std::pair<const char*, std::string>> set, std::vector<const char*> remove = {}) {
  Change change;
  change.name = name;
  change.set = std::move(set);
  change.remove = std::move(remove);
  return change;
}

// Removals come after settings, so a name in both lists ends up absent. The indent change relies
// on this when it sets a first-line indent and then a hanging one. Attributes in neither list stay
// as the record holds them, and the result is appended to out.
QRESULT Serialise(XmlElementRecord* record, const Change& change, std::string* out) {
  QRESULT result = kOk;
  for (const auto& [name, value] : change.set) {
    if (result == kOk) {
      result = record->SetAttribute(name, static_cast<uint32_t>(std::strlen(name)), value.data(),
                                    static_cast<uint32_t>(value.size()));
    }
  }
  for (const char* name : change.remove) {
    if (result == kOk) result = record->RemoveAttribute(name, static_cast<uint32_t>(std::strlen(name)));
  }
  if (result != kOk) return docxErrOutOfMemory;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if ((result = record->Format(xmlKindEmptyTag, &bytes, &length)) != kOk) return result;
  out->append(reinterpret_cast<const char*>(bytes), length);
  std::free(bytes);
  return kOk;
}

QRESULT NewElement(const Change& change, std::string* out) {
  XmlElementRecord record;
  if (record.SetName(change.name, static_cast<uint32_t>(std::strlen(change.name)), xmlKindEmptyTag) != kOk) {
    return docxErrOutOfMemory;
  }
  // Worked on as a copy, so that the attributes for a new element do not enter the caller's own
  // set.
  Change fresh = change;
  fresh.set.insert(fresh.set.end(), change.new_only.begin(), change.new_only.end());
  return Serialise(&record, fresh, out);
}

// A missing attribute counts as 0, which lets the indent arithmetic run unchanged on an element
// without "w:left" or "w:hanging".
int32_t IntAttribute(const DXmlToken& token, const char* name) {
  const DXmlAttribute* attribute = FindXmlAttributeEntry(&token, name);
  return attribute != nullptr ? ParseXmlDecimal(attribute->value, attribute->valueLength) : 0;
}

}  // namespace

// The element at offset re-serialised: its children in order, the changed ones rewritten,
// those written anew where the order puts them, every other one copied as it stands.
QRESULT DXmlDomainPart::RewriteProperties(uint32_t offset, const char* name, std::vector<PropertyChange>* changes,
                                          const DParaFormat* numbering) {
  // The children are read and the new text is built before the element is touched, so a failure up
  // to that point leaves it as it was. Token positions count from offset, not from the start of
  // the part: they index straight into the bytes read below, and element_end doubles as the
  // element's length.
  QRESULT result = StartReading(offset);
  if (result != kOk) return result;
  DXmlTokenizer* tokenizer = GetTokenizer();
  DXmlToken token;
  if ((result = tokenizer->NextToken(&token)) != kOk) return result;
  // If another element stands at the offset, nothing is changed and the result is still kOk.
  if (!XmlTokenIs(&token, xmlKindStartTag, name) && !XmlTokenIs(&token, xmlKindEmptyTag, name)) return kOk;
  const bool run = std::strcmp(name, "w:rPr") == 0;
  auto rank = [&](const char* element, uint32_t length) {
    return run ? RankOf(kRunOrder, element, length) : RankOf(kParagraphOrder, element, length);
  };
  std::string start_tag;
  struct Piece {
    int rank;
    // Both are 0 for a rewritten child, whose text is filled in at once; the text of a copied one
    // is cut from the bytes later.
    uint32_t start;  // bytes of the part, or
    uint32_t end;
    std::string text;  // a rewritten child
  };
  std::vector<Piece> pieces;
  const uint32_t start_tag_length = token.end - token.start;
  uint32_t element_end = token.end;
  if (token.kind == xmlKindStartTag) {
    const int32_t depth = token.depth;
    for (;;) {
      if ((result = tokenizer->NextToken(&token)) != kOk) return result;
      if (token.kind == xmlKindEndTag && token.depth <= depth) {
        element_end = token.end;
        break;
      }
      const int element_rank = token.kind == xmlKindText ? kUnranked : rank(token.text, token.textLength);
      Change* change = nullptr;
      for (Change& c : *changes) {
        if (!c.done && change == nullptr && XmlTokenIs(&token, xmlKindEmptyTag, c.name)) change = &c;
      }
      if (change != nullptr) {
        XmlElementRecord record;
        if (record.SetFromToken(&token) != kOk) return docxErrOutOfMemory;
        // This must run before the child is serialised, since it replaces the attribute lists with
        // values worked out from this very child.
        if (change->adjust) change->adjust(token, change);
        std::string text;
        if ((result = Serialise(&record, *change, &text)) != kOk) return result;
        change->done = true;
        pieces.push_back({element_rank, 0, 0, text});
        continue;
      }
      uint32_t end = token.end;
      if (token.kind == xmlKindStartTag) {
        // Numbering is held in child elements, not attributes, so it cannot be an ordinary change.
        // The call reads through the "w:numPr" end tag, which is why no skip follows, and clearing
        // the pointer keeps a second element from being added below.
        if (numbering != nullptr && XmlTokenIs(&token, xmlKindStartTag, "w:numPr")) {
          std::string text;
          if ((result = WriteNumberingProperties(&text, *numbering, true)) != kOk) return result;
          pieces.push_back({element_rank, 0, 0, text});
          numbering = nullptr;
          continue;
        }
        // Moves end past the child's end tag, so the piece takes in its content and the elements
        // inside it are not mistaken for children of this one.
        if ((result = tokenizer->SkipElement(nullptr, &end)) != kOk) return result;
      }
      pieces.push_back({element_rank, token.start, end, {}});
    }
  }
  // The new element: the old children's bytes read now that the tokenizer is done with them.
  std::string out;
  std::string bytes;
  if ((result = ReadPartBytes(offset, element_end, &bytes)) != kOk) return result;
  for (Piece& piece : pieces) {
    if (piece.end > piece.start) piece.text = bytes.substr(piece.start, piece.end - piece.start);
  }
  // Puts a new child before the first ranked one that comes later. With "w:b" (2) and "w:sz" (23)
  // present, a new "w:i" (4) goes between them. Unranked pieces are stepped over, and a child with
  // nothing later than it goes last.
  auto add = [&](int new_rank, const std::string& text) {
    size_t at = pieces.size();
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].rank != kUnranked && new_rank != kUnranked && pieces[i].rank > new_rank) {
        at = i;
        break;
      }
    }
    pieces.insert(pieces.begin() + static_cast<ptrdiff_t>(at), Piece{new_rank, 0, 0, text});
  };
  // Still set here means that no "w:numPr" was rewritten in the loop above.
  if (numbering != nullptr) {
    std::string text;
    if ((result = WriteNumberingProperties(&text, *numbering, false)) != kOk) return result;
    if (!text.empty()) add(rank("w:numPr", 7), text);
  }
  for (const Change& c : *changes) {
    if (c.done || !c.append) continue;
    std::string text;
    if ((result = NewElement(c, &text)) != kOk) return result;
    add(rank(c.name, static_cast<uint32_t>(std::strlen(c.name))), text);
  }
  out = "<" + std::string(name) + ">";
  // Looks at the character before the closing bracket. "<w:rPr/>" has 8 bytes and a slash at index
  // 6, so it cannot serve as a start tag and the bare one built above is used.
  if (start_tag_length > 0 && bytes.size() >= start_tag_length && bytes[start_tag_length - 2] != '/') {
    out = bytes.substr(0, start_tag_length);  // the start tag as it stands (its attributes kept)
  }
  for (const Piece& piece : pieces) out += piece.text;
  out += "</" + std::string(name) + ">";
  // The old element goes first, then the new one takes its place.
  result = DeleteXml(kNotSet, offset, element_end);
  if (result == kOk) {
    result = InsertXml(kNotSet, offset, reinterpret_cast<const uint8_t*>(out.data()), static_cast<uint32_t>(out.size()));
  }
  // Done on failure too, because the deletion may already have moved the bytes that cached offsets
  // refer to.
  ResetCaches();
  return result;
}

// With copying set, the children of an existing "w:numPr" are read and the specified ones
// rewritten; otherwise a new element is built. The format counts list levels from 1 and "w:ilvl"
// from 0, so level 1 is written as "0" and level 3 as "2".
QRESULT DXmlDomainPart::WriteNumberingProperties(std::string* out, const DParaFormat& format, bool copying) {
  const bool level = format.IsSpecified(kParaListLevel);
  const bool list = format.IsSpecified(kParaList);
  std::string inner;
  bool level_written = false;
  bool list_written = false;
  QRESULT result = kOk;
  if (copying) {
    // The tokenizer stands after the "w:numPr" start tag.
    DXmlTokenizer* tokenizer = GetTokenizer();
    // Runs to the end tag even when the list is 0 and the result is fixed, since RewriteProperties
    // goes on reading from just after this element.
    for (;;) {
      DXmlToken token;
      if ((result = tokenizer->NextToken(&token)) != kOk) return result;
      if (XmlTokenIs(&token, xmlKindEndTag, "w:numPr")) break;
      if (token.kind == xmlKindText || token.kind == xmlKindEndTag) continue;
      const bool is_level = XmlTokenIs(&token, xmlKindEmptyTag, "w:ilvl");
      const bool is_list = XmlTokenIs(&token, xmlKindEmptyTag, "w:numId");
      if (list && format.list_ == 0 && (is_level || is_list)) continue;
      if ((is_level && level) || (is_list && list)) {
        XmlElementRecord record;
        if (record.SetFromToken(&token) != kOk) return docxErrOutOfMemory;
        const Change change =
            Make(is_level ? "w:ilvl" : "w:numId",
                 {{"w:val", is_level ? std::to_string(int{format.list_level_} - 1) : std::to_string(format.list_)}});
        if ((result = Serialise(&record, change, &inner)) != kOk) return result;
        (is_level ? level_written : list_written) = true;
        continue;
      }
      XmlElementRecord record;
      if (record.SetFromToken(&token) != kOk) return docxErrOutOfMemory;
      uint8_t* bytes = nullptr;
      uint32_t length = 0;
      if ((result = record.FormatOwnKind(&bytes, &length)) != kOk) return result;
      inner.append(reinterpret_cast<const char*>(bytes), length);
      std::free(bytes);
      if (token.kind == xmlKindStartTag && (result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
    }
  }
  if (list && format.list_ == 0) {
    // No list: numbering id 0, which also undoes a list the paragraph's style gives.
    *out = "<w:numPr><w:numId w:val=\"0\"/></w:numPr>";
    return kOk;
  }
  // Adds the specified values for which the element had no child; the flags keep a rewritten one
  // from being written twice.
  if (level && !level_written) inner += "<w:ilvl w:val=\"" + std::to_string(int{format.list_level_} - 1) + "\"/>";
  if (list && !list_written) inner += "<w:numId w:val=\"" + std::to_string(format.list_) + "\"/>";
  // A copied element is written even when it is empty. A new one with nothing in it leaves out
  // empty, and the caller then adds no piece.
  if (!inner.empty() || copying) *out = "<w:numPr>" + inner + "</w:numPr>";
  return kOk;
}

// An element that does not exist yet is first inserted empty (15 bytes), so that RewriteProperties
// finds one at the offset in either case. Unspecified properties get no change and are kept. The
// order in which changes are pushed is free, as rank places them: "w:smallCaps" is pushed before
// "w:caps" but is written after it when both are new.
QRESULT DXmlDomainPart::RewriteRunProperties(uint32_t offset, const DCharFormat& format, uint8_t exists) {
  static const char kEmpty[] = "<w:rPr></w:rPr>";
  QRESULT result = kOk;
  if (!exists && (result = InsertXml(kNotSet, offset, reinterpret_cast<const uint8_t*>(kEmpty), 15)) != kOk) {
    ResetCaches();
    return result;
  }
  std::vector<Change> changes;
  auto on_off = [&](uint32_t index, const char* name, uint8_t value) {
    // Off is written as "false" rather than by dropping the child: without the child, a style's
    // bold would show through.
    if (format.IsSpecified(index)) changes.push_back(Make(name, {{"w:val", value ? "true" : "false"}}));
  };
  on_off(kCharBold, "w:b", format.bold_);
  on_off(kCharItalic, "w:i", format.italic_);
  on_off(kCharStrike, "w:strike", format.strike_);
  on_off(kCharDoubleStrike, "w:dstrike", format.double_strike_);
  on_off(kCharSmallCaps, "w:smallCaps", format.small_caps_);
  on_off(kCharAllCaps, "w:caps", format.all_caps_);
  if (format.IsSpecified(kCharSuperscript) || format.IsSpecified(kCharSubscript)) {
    // Superscript and subscript share one element, so either being specified writes the state of
    // both: 1 and 2 pick the two positions, another value puts the text back on the baseline.
    const char* value = format.vertical_ == 1 ? "superscript" : format.vertical_ == 2 ? "subscript" : "baseline";
    changes.push_back(Make("w:vertAlign", {{"w:val", value}}));
  }
  const char* underline = UnderlineName(format.underline_);
  if (format.IsSpecified(kCharUnderline) && underline != nullptr) {
    changes.push_back(Make("w:u", {{"w:val", underline}}));
  }
  // A theme colour, font or fill would override the value written.
  if (format.IsSpecified(kCharColour)) changes.push_back(Make("w:color", {{"w:val", Hex(format.colour_)}}, {"w:themeColor"}));
  // The size goes out as it stands, so it must already be in the half-points "w:sz" uses: 24 is 12
  // points.
  if (format.IsSpecified(kCharSize)) changes.push_back(Make("w:sz", {{"w:val", std::to_string(format.size_)}}));
  std::string font;
  const char* explicit_name = format.font_name_.GetNarrow();
  // A name given outright wins over an index into the font table. If neither yields a name, font
  // stays empty and "w:rFonts" is left alone.
  if (format.IsSpecified(kCharFontName) && explicit_name != nullptr && *explicit_name != 0) {
    font = EscapeXmlText(explicit_name);
  } else if (format.IsSpecified(kCharFontIndex) && fonts_ != nullptr) {
    VString name;
    if ((result = fonts_->GetFont(format.font_index_, nullptr, &name)) != kOk) return result;
    if (name.GetNarrow() != nullptr) font = name.GetNarrow();  // the table holds the part's own text
  }
  if (!font.empty()) {
    changes.push_back(Make("w:rFonts", {{"w:ascii", font}, {"w:hAnsi", font}}, {"w:asciiTheme", "w:hAnsiTheme"}));
  }
  if (format.IsSpecified(kCharShading)) {
    changes.push_back(Make("w:shd", {{"w:fill", Hex(format.GetEffectiveBackground())}}, {"w:themeFill"}));
    changes.back().new_only = {{"w:val", "clear"}};  // a new shading element needs its pattern
  }
  return RewriteProperties(offset, "w:rPr", &changes, nullptr);
}

// Follows the scheme of RewriteRunProperties, with two differences: the indent is worked out from
// the element's present values, and numbering is handed over beside the changes.
QRESULT DXmlDomainPart::RewriteParagraphProperties(uint32_t offset, const DParaFormat& format, uint8_t exists) {
  static const char kEmpty[] = "<w:pPr></w:pPr>";
  QRESULT result = kOk;
  if (!exists && (result = InsertXml(kNotSet, offset, reinterpret_cast<const uint8_t*>(kEmpty), 15)) != kOk) {
    ResetCaches();
    return result;
  }
  std::vector<Change> changes;
  if (format.IsSpecified(kParaStyle) && styles_ != nullptr) {
    const char* id = nullptr;
    styles_->GetStyleId(format.style_, &id);
    // A style for which no id is found leaves the paragraph's present style in place.
    if (id != nullptr) changes.push_back(Make("w:pStyle", {{"w:val", id}}));
  }
  const bool before = format.IsSpecified(kParaSpaceBefore);
  const bool after = format.IsSpecified(kParaSpaceAfter);
  const bool line = format.IsSpecified(kParaLineSpacing);
  if (before || after || line) {
    // One change gathers the three values, so what is not specified survives: a format with only
    // the space after keeps an existing "w:before".
    Change spacing = Make("w:spacing", {});
    // Automatic spacing would override a value given now.
    if (before) {
      spacing.set.push_back({"w:before", std::to_string(format.space_before_)});
      spacing.remove.push_back("w:beforeAutospacing");
    }
    if (after) {
      spacing.set.push_back({"w:after", std::to_string(format.space_after_)});
      spacing.remove.push_back("w:afterAutospacing");
    }
    if (line) {
      spacing.set.push_back({"w:line", std::to_string(format.line_spacing_)});
      // Exact wins if both flags are set. With neither, the number is in 240ths of a line, so 360
      // gives one and a half lines.
      if (format.exact_ || format.at_least_) {
        spacing.set.push_back({"w:lineRule", format.exact_ ? "exact" : "atLeast"});
      } else {
        spacing.remove.push_back("w:lineRule");  // a multiple: the default rule
      }
    }
    changes.push_back(spacing);
  }
  const bool left = format.IsSpecified(kParaLeftIndent);
  const bool right = format.IsSpecified(kParaRightIndent);
  const bool first = format.IsSpecified(kParaFirstLine);
  const bool hanging = format.IsSpecified(kParaHanging);
  if (left || right || first || hanging) {
    Change indent = Make("w:ind", {});
    // The new values depend on the element's own: worked out when it is read (a new element
    // starts from nothing).
    const DParaFormat* f = &format;
    // In the format the left indent is where a hanging paragraph's first line starts, while
    // "w:left" is where its other lines start; the two differ by the hanging indent. The branches
    // convert between them, and hanging_kept tells whether the present hanging indent is still
    // part of current_left, so that it is not subtracted twice. The format is held by pointer and
    // has to outlive the rewriting.
    indent.adjust = [f, left, right, first, hanging](const DXmlToken& token, Change* change) {
      int32_t current_left = IntAttribute(token, "w:left");
      const int32_t current_hanging = IntAttribute(token, "w:hanging");
      // The lists still hold the values worked out for a new element, which must not mix with
      // those for this one.
      change->set.clear();
      change->remove.clear();
      if (right) change->set.push_back({"w:right", std::to_string(f->right_indent_)});
      // With "w:hanging" 360, a left indent of 1000 gives "w:left" 1360, so the first line starts
      // at 1000.
      if (left) current_left = static_cast<int32_t>(f->left_indent_) + current_hanging;
      bool hanging_kept = true;
      if (first) {
        // A first-line indent replaces a hanging one. From left 720 and hanging 360, a first line
        // of 200 gives "w:left" 360 and "w:firstLine" 200, and "w:hanging" is removed.
        if (f->first_line_ != 0) {
          change->set.push_back({"w:firstLine", std::to_string(static_cast<int32_t>(f->first_line_))});
          current_left -= current_hanging;
          hanging_kept = false;
        } else {
          change->remove.push_back("w:firstLine");
        }
      }
      if (hanging) {
        if (f->hanging_ != 0) {
          // The start of the first line stays put while the hang changes. From left 720 and
          // hanging 360, a new hang of 500 gives 500 + 720 - 360 = 860, and the first line still
          // starts at 360.
          current_left = static_cast<int32_t>(f->hanging_) + current_left - (hanging_kept ? current_hanging : 0);
          change->set.push_back({"w:hanging", std::to_string(static_cast<int32_t>(f->hanging_))});
          change->remove.push_back("w:firstLine");
          hanging_kept = true;
        } else {
          // Taking the hang away brings the other lines back to the first: left 720 with hanging
          // 360 becomes 360. The step is left out if the first-line branch has already done it.
          if (hanging_kept) current_left -= current_hanging;
          hanging_kept = false;
        }
      }
      if (!hanging_kept) change->remove.push_back("w:hanging");
      // With only the right indent specified, "w:left" and "w:hanging" stay as they are.
      if (left || first || hanging) change->set.push_back({"w:left", std::to_string(current_left)});
    };
    DXmlToken none{};
    // Fills the lists for a paragraph without "w:ind": left 500 and hanging 200 give "w:left" 700.
    // If the element turns up while reading, the function runs again on its real values.
    indent.adjust(none, &indent);
    changes.push_back(indent);
  }
  static const char* const kAlignments[] = {"left", "center", "right", "both", "distribute"};
  // A value of 5 or more has no name in the table and leaves "w:jc" alone.
  if (format.IsSpecified(kParaAlignment) && format.alignment_ < 5) {
    changes.push_back(Make("w:jc", {{"w:val", kAlignments[format.alignment_]}}));
  }
  const bool numbering = format.IsSpecified(kParaListLevel) || format.IsSpecified(kParaList);
  return RewriteProperties(offset, "w:pPr", &changes, numbering ? &format : nullptr);
}

// Makes sure the paragraph has a "w:pPr" to write into. No offset is handed back and the insertion
// moves later bytes, so callers look the place up again afterwards.
QRESULT DXmlDomainPart::EnsureParagraphProperties(uint32_t position) {
  uint32_t offset = 0;
  uint8_t exists = 0;
  QRESULT result = FindParagraphPropertiesPlace(position, &offset, &exists);
  if (result != kOk || exists) return result;
  // A place other than 0 is where the new element can go directly; 0 means the paragraph has no
  // inside to put it in.
  if (offset != 0) {
    static const char kEmpty[] = "<w:pPr></w:pPr>";
    result = InsertXml(position, offset, reinterpret_cast<const uint8_t*>(kEmpty), 15);
    ResetCaches();
    return result;
  }
  // An empty "w:p" element: written again with start and end tags around the properties.
  ParagraphEntry entry;
  if ((result = ParagraphEntryOf(position, &entry)) != kOk) return result;
  // A row's end gets no properties, and the result is still kOk. Callers must therefore cope with
  // finding no place afterwards.
  if ((entry.element.flags & kLvcRowEnd) != 0) return kOk;
  const uint32_t paragraph_offset = entry.offset;
  if ((result = StartReading(paragraph_offset)) != kOk) return result;
  DXmlToken token;
  if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
  if (!XmlTokenIs(&token, xmlKindEmptyTag, "w:p")) return kOk;
  XmlElementRecord record;
  if (record.SetFromToken(&token) != kOk) return docxErrOutOfMemory;
  const uint32_t old_length = token.end - token.start;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if ((result = record.Format(xmlKindStartTag, &bytes, &length)) != kOk) return result;
  // The start tag is formatted from the record, which carries over the attributes of the empty
  // tag.
  std::string text(reinterpret_cast<const char*>(bytes), length);
  std::free(bytes);
  text += "<w:pPr></w:pPr></w:p>";
  result = DeleteXml(position, paragraph_offset, old_length);
  if (result == kOk) {
    result = InsertXml(position, paragraph_offset, reinterpret_cast<const uint8_t*>(text.data()),
                       static_cast<uint32_t>(text.size()));
  }
  // The insertion at the paragraph's own offset moved it on: it is set back.
  if (result == kOk) result = offsets_->SetAt(entry.index, paragraph_offset);
  ResetCaches();
  return result;
}

QRESULT DXmlDomainPart::MarkPropertiesPlace(uint32_t position, uint32_t* offset, uint8_t* exists) {
  QRESULT result = FindRunPropertiesPlace(position, offset, exists);
  // Properties that exist, or a missing place, are handed back as found; only the place for new
  // ones needs moving.
  if (result != kOk || *offset == 0 || *exists) return result;
  // A mark's new "w:rPr" stands at the end of the paragraph's properties, before a section's
  // properties and the revision record.
  if ((result = StartReading(*offset)) != kOk) return result;
  const uint32_t base = *offset;
  DXmlTokenizer* tokenizer = GetTokenizer();
  for (;;) {
    DXmlToken token;
    if ((result = tokenizer->NextToken(&token)) != kOk) return result;
    // Elements with content are skipped whole below, so an end tag seen here closes the
    // paragraph's properties themselves. With nothing to stand before, the new element goes right
    // in front of that tag.
    if (token.kind == xmlKindEndTag || XmlTagIs(&token, "w:sectPr") || XmlTagIs(&token, "w:pPrChange")) {
      *offset = base + token.start;
      return kOk;
    }
    if (token.kind == xmlKindStartTag && (result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
  }
}

// Calls each once for a run or, outside runs, once for a character. Positions stay valid across
// the calls only as long as each changes markup and not the story's characters.
QRESULT DXmlDomainPart::ForEachRun(uint32_t from, uint32_t to,
                                   const std::function<QRESULT(uint32_t, const DXmlCharacterInfo&, bool)>& each) {
  const uint32_t length = story_map_->GetStoryLength();
  to = std::min(to, length);
  if (from >= to) return kOk;
  // The range's ends become run boundaries.
  QRESULT result = SplitRunAt(from);
  // The end of the story needs no split, as no run goes on past it.
  if (result == kOk && to < length) result = SplitRunAt(to);
  if (result != kOk) return result;
  for (uint32_t position = from; position < to;) {
    DXmlCharacterInfo info;
    if ((result = GetCharacterInfo(position, &info)) != kOk) return result;
    // A paragraph mark (13) does not count as in a run. An end tag offset of 0 sets no upper
    // limit, so the character is then judged by the start tag alone.
    const bool in_run = info.code != 13 && info.run.startTagEnd != 0 && info.run.startTagStart <= info.offset &&
                        (info.run.endTagStart == 0 || info.offset < info.run.endTagStart);
    // The run's extent, read before the run changes.
    uint32_t next = position + 1;
    uint32_t start = 0;
    uint32_t end = 0;
    ChpRecord record{};
    // Asking for an end beyond the position guarantees progress; if the run's extent cannot be
    // read, the walk goes on by one character.
    if (in_run && GetRunProperties(position, nullptr, &start, &end, &record) == kOk && end > position) next = end;
    if ((result = each(position, info, in_run)) != kOk) return result;
    position = next;
  }
  return kOk;
}

// Hands over whole paragraphs, even where the range starts or stops inside one, and passes over
// rows' ends.
QRESULT DXmlDomainPart::ForEachParagraph(uint32_t from, uint32_t to, const std::function<QRESULT(uint32_t, uint32_t)>& each) {
  const uint32_t length = story_map_->GetStoryLength();
  if (length == 0) return kOk;
  // An empty range still covers one paragraph: from 5 to 5 in a story of 20 gives last = 5. A
  // start at or past the story's end gives a last before it, and the loop does not run.
  const uint32_t last = std::min(std::max(to, from + 1), length) - 1;
  for (uint32_t position = from; position <= last;) {
    ParagraphEntry entry;
    QRESULT result = ParagraphEntryOf(position, &entry);
    if (result != kOk) return result;
    // Moved on before the call, so the walk does not depend on what each does to the paragraph.
    position = entry.end;
    if ((entry.element.flags & kLvcRowEnd) == 0 && (result = each(entry.start, entry.end)) != kOk) return result;
  }
  return kOk;
}

// Text takes the format in its run's properties, a paragraph mark in the "w:rPr" inside its
// paragraph's "w:pPr". That is why a mark first needs paragraph properties, and why its place is
// looked up only once they are there.
QRESULT DXmlDomainPart::ApplyCharFormat(uint32_t from, uint32_t to, const DCharFormat& format) {
  return ForEachRun(from, to, [&](uint32_t position, const DXmlCharacterInfo& info, bool) -> QRESULT {
    QRESULT result = info.code == 13 ? EnsureParagraphProperties(position) : kOk;
    uint32_t offset = 0;
    uint8_t exists = 0;
    if (result == kOk) {
      result = info.code == 13 ? MarkPropertiesPlace(position, &offset, &exists) : FindRunPropertiesPlace(position, &offset, &exists);
    }
    // An offset of 0 means there is no place for the properties, and the position is passed over
    // without error.
    if (result == kOk && offset != 0) result = RewriteRunProperties(offset, format, exists);
    return result;
  });
}

QRESULT DXmlDomainPart::ApplyParaFormat(uint32_t from, uint32_t to, const DParaFormat& format) {
  return ForEachParagraph(from, to, [&](uint32_t start, uint32_t) -> QRESULT {
    uint32_t offset = 0;
    uint8_t exists = 0;
    QRESULT result = EnsureParagraphProperties(start);
    // Looked up after the properties are ensured, because an insertion there would make an earlier
    // offset stale.
    if (result == kOk) result = FindParagraphPropertiesPlace(start, &offset, &exists);
    if (result == kOk && offset != 0) result = RewriteParagraphProperties(offset, format, exists);
    return result;
  });
}

QRESULT DXmlDomainPart::ElementLengthAt(uint32_t offset, uint32_t* length) {
  *length = 0;
  QRESULT result = StartReading(offset);
  DXmlToken token;
  if (result == kOk) result = GetTokenizer()->NextToken(&token);
  if (result != kOk) return result;
  uint32_t end = token.end;
  // For an element with content, end moves from the start tag's end to the end of the whole
  // element. An empty tag is already complete.
  if (token.kind == xmlKindStartTag && (result = GetTokenizer()->SkipElement(nullptr, &end)) != kOk) return result;
  *length = end - token.start;
  return kOk;
}

QRESULT DXmlDomainPart::CopyRunPropertiesAll(uint32_t position, uint8_t** bytes, uint32_t* length) {
  // The present length goes in as the place for the copy, so bytes already in the caller's buffer
  // stay ahead of it.
  return CopyRunPropertiesOf(position, bytes, length, *length, 0);
}

QRESULT DXmlDomainPart::RemovePropertiesAt(uint32_t position, bool run) {
  // Every one found at the place, one after another.
  for (uint32_t guard = 0; guard < 64; ++guard) {
    uint32_t offset = 0;
    uint8_t exists = 0;
    QRESULT result = run ? FindRunPropertiesPlace(position, &offset, &exists)
                         : FindParagraphPropertiesPlace(position, &offset, &exists);
    if (result != kOk) return result;
    if (!exists) return kOk;
    uint32_t length = 0;
    // The place is found anew on each pass, since a deletion moves whatever follows it.
    if ((result = ElementLengthAt(offset, &length)) == kOk) result = DeleteXml(position, offset, length);
    ResetCaches();
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DXmlDomainPart::RemoveRunProperties(uint32_t position) { return RemovePropertiesAt(position, true); }

QRESULT DXmlDomainPart::RemoveParagraphProperties(uint32_t position) { return RemovePropertiesAt(position, false); }

// Builds the properties for a new paragraph: a copy of the present "w:pPr" with the character's
// run properties put inside, or a "w:pPr" made just to hold those.
QRESULT DXmlDomainPart::CopyParagraphProperties(uint32_t position, uint8_t** bytes, uint32_t* length) {
  uint32_t offset = 0;
  uint8_t exists = 0;
  QRESULT result = FindParagraphPropertiesPlace(position, &offset, &exists);
  if (result != kOk) return result;
  if (exists) {
    if ((result = StartReading(offset)) != kOk) return result;
    DXmlToken token;
    if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
    if ((result = CopyPropertiesXml(offset, &token, bytes, length, *length, 1)) != kOk) return result;
  }
  // The end tag "</w:pPr>" is 8 bytes long, so inserting at the length less 8 puts the run
  // properties last inside the element.
  if (*length > 8) {
    // The new paragraph's mark takes the run properties of the character at the position.
    return CopyRunProperties(position, bytes, length, *length - 8);
  }
  const uint32_t before = *length;
  // If no run properties were added, nothing is wrapped and the buffer does not gain an empty
  // "w:pPr".
  if ((result = CopyRunProperties(position, bytes, length, *length)) != kOk || *length == before) return result;
  // The string holds its own copy of the bytes just added, so the buffer can be cut back to its
  // earlier length and the wrapped form put in their place.
  std::string wrapped = "<w:pPr>" + std::string(reinterpret_cast<const char*>(*bytes) + before, *length - before) + "</w:pPr>";
  *length = before;
  if (before == 0) {
    std::free(*bytes);
    *bytes = nullptr;
  }
  return InsertBufferBytes(before, reinterpret_cast<const uint8_t*>(wrapped.data()), static_cast<uint32_t>(wrapped.size()),
                           bytes, length);
}

// Replaces the run properties of a paragraph's mark. The old ones go first, so an empty string
// simply clears them.
QRESULT DXmlDomainPart::PutMarkRunProperties(uint32_t mark, const std::string& properties) {
  QRESULT result = RemoveRunProperties(mark);
  if (result != kOk || properties.empty()) return result;
  uint32_t offset = 0;
  uint8_t exists = 0;
  if ((result = MarkPropertiesPlace(mark, &offset, &exists)) != kOk) return result;
  std::string text = properties;
  if (offset == 0) {
    // No paragraph properties: the copy goes in new ones after the paragraph's start tag.
    uint32_t place = 0;
    if ((result = FindParagraphPropertiesPlace(mark, &place, &exists)) != kOk) return result;
    if (exists) return kOk;  // a cell's mark: its properties have no place for a run's
    if (place == 0) {
      // Once: a paragraph still without a place for its properties keeps its mark as it is.
      if ((result = EnsureParagraphProperties(mark)) != kOk) return result;
      // The paragraph has its "w:pPr" now, so the text goes in unwrapped; the place has to be
      // asked for again after the insertion.
      if ((result = MarkPropertiesPlace(mark, &offset, &exists)) != kOk || offset == 0) return result;
    } else {
      // The place is in the paragraph but outside any "w:pPr", so the text brings its own around
      // it.
      offset = place;
      text = "<w:pPr>" + properties + "</w:pPr>";
    }
  }
  result = InsertXml(mark, offset, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  ResetCaches();
  return result;
}

// Gives the mark of the position's paragraph the run properties of the character at the position.
// The paragraph's end is exclusive, so its mark stands at end - 1.
QRESULT DXmlDomainPart::SetMarkRunProperties(uint32_t position) {
  uint32_t index = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  QRESULT result = ParagraphIndexOf(position, &index, &start, &end);
  if (result != kOk) return result;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  result = CopyRunProperties(position, &bytes, &length, 0);
  const std::string copy = bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
  // Freed before the result is looked at, so a failed copy does not leak its buffer.
  std::free(bytes);
  if (result != kOk) return result;
  return PutMarkRunProperties(end - 1, copy);
}

// Replaces run properties outright instead of merging them as ApplyCharFormat does; a length of 0
// strips them.
QRESULT DXmlDomainPart::ApplyRunPropertiesXml(uint32_t from, uint32_t to, const uint8_t* bytes, uint32_t length) {
  const std::string properties(reinterpret_cast<const char*>(bytes), length);
  return ForEachRun(from, to, [&](uint32_t position, const DXmlCharacterInfo& info, bool in_run) -> QRESULT {
    if (info.code == 13) return PutMarkRunProperties(position, properties);
    // A character outside a run has no run properties to replace.
    if (!in_run) return kOk;
    QRESULT result = RemoveRunProperties(position);
    uint32_t offset = 0;
    uint8_t exists = 0;
    // Asked for after the removal, which shifts the bytes and leaves a place where the old element
    // stood or would stand.
    if (result == kOk) result = FindRunPropertiesPlace(position, &offset, &exists);
    if (result == kOk && offset != 0 && length != 0) {
      result = InsertXml(position, offset, bytes, length);
      ResetCaches();
    }
    return result;
  });
}

QRESULT DXmlDomainPart::ApplyParagraphPropertiesXml(uint32_t from, uint32_t to, const uint8_t* bytes, uint32_t length) {
  return ForEachParagraph(from, to, [&](uint32_t start, uint32_t end) -> QRESULT {
    // The mark keeps its own run properties.
    uint8_t* mark = nullptr;
    uint32_t mark_length = 0;
    // Read before anything is removed: the mark's run properties live inside the "w:pPr" that is
    // about to go.
    QRESULT result = CopyRunPropertiesAll(end - 1, &mark, &mark_length);
    const std::string mark_copy = mark != nullptr ? std::string(reinterpret_cast<const char*>(mark), mark_length) : std::string();
    std::free(mark);
    // The element made here is removed at once, but the step is needed: it turns an empty "w:p"
    // into one with start and end tags, without which there is no place for the new properties.
    if (result == kOk) result = EnsureParagraphProperties(start);
    if (result == kOk) result = RemoveParagraphProperties(start);
    uint32_t offset = 0;
    uint8_t exists = 0;
    if (result == kOk) result = FindParagraphPropertiesPlace(start, &offset, &exists);
    if (result == kOk && offset != 0 && length != 0) {
      result = InsertXml(start, offset, bytes, length);
      ResetCaches();
    }
    // Replaces whatever run properties came with the given XML. A mark that had none of its own
    // keeps those from the XML.
    if (result == kOk && !mark_copy.empty()) result = PutMarkRunProperties(end - 1, mark_copy);
    return result;
  });
}

}  // namespace word
