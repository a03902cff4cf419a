// The text parts' fields, links, bookmarks and comment ranges: recorded in the field plex, the
// structure ranges, the bookmark manager and the comment plex while a story is read; a link's
// target read back from the XML; fields' markup removed and bookmarks' markers written.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/doc/DFieldPlexes.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/DXmlRelationshipPart.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlText.h"
#include "word/model/DBkmk.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DPlex.h"

namespace word {

namespace {

// An attribute's text with its references decoded; false when the tag has no such attribute.
bool AttributeText(const DXmlToken& token, const char* name, std::string* out) {
  out->clear();
  const DXmlAttribute* attribute = FindXmlAttributeEntry(&token, name);
  // A missing attribute gives false with out left empty, while one with an empty value gives true,
  // so callers can tell the two apart.
  if (attribute == nullptr) return false;
  AppendXmlText(attribute->value, attribute->valueLength, out);
  return true;
}

// Pairs an end marker's id with the latest start of that id not yet ended: its index, or
// kNone.  A paired id is spent, so a second end of the same id is passed over.
uint32_t PairWithStart(DGrowArray* ids, const DXmlToken& token) {
  const DXmlAttribute* id = FindXmlAttributeEntry(&token, "w:id");
  if (ids == nullptr || id == nullptr) return kNone;
  // Searched from the end so that the latest open start wins: with starts 4, 7, 4 the first end of
  // 4 gives index 2, the next gives 0 and a third gives kNone.
  for (uint32_t i = ids->Count(); i > 0; --i) {
    uintptr_t value = 0;
    ids->GetAt(i - 1, &value);
    const char* text = reinterpret_cast<const char*>(value);
    if (text != nullptr && std::strlen(text) == id->valueLength && std::memcmp(text, id->value, id->valueLength) == 0) {
      std::free(reinterpret_cast<char*>(value));
      // The slot is emptied, not taken out: the index returned is also the start's index in the
      // bookmark manager or comment plex, and removing a slot would shift the later ones.
      ids->SetAt(i - 1, 0);
      return i - 1;
    }
  }
  return kNone;
}

// The list owns the copied id once Append succeeds, and PairWithStart frees it when the matching
// end is met. If Append fails the copy is freed here. Without a list nothing is kept and the
// result is still kOk.
QRESULT AppendId(DGrowArray* ids, const DXmlToken& token) {
  if (ids == nullptr) return kOk;
  char* id = nullptr;
  QRESULT result = DXmlDataObject::CopyAttributeValue(&token, "w:id", &id);
  if (result != kOk) return result;
  if ((result = ids->Append(reinterpret_cast<uintptr_t>(id))) != kOk) std::free(id);
  return result;
}

}  // namespace

// The entry covers the mark's one character. Its two data bytes are the mark's code and a flag: 1
// for mark 19, 64 for a mark 21 that ends a nested field, 0 otherwise. The structure range opens
// at mark 19 and closes one past mark 21, so it takes in both.
QRESULT DXmlDomainPart::RecordFieldMark(uint32_t position, uint32_t mark, DXmlStoryTargets* targets) {
  if (targets == nullptr) return kOk;
  uint8_t data[2] = {static_cast<uint8_t>(mark), 0};
  if (mark == 19) {
    data[1] = 1;
    if (targets->structure != nullptr) targets->structure->OpenRange(position);
  } else if (mark == 21) {
    // The reader lowers the depth after recording: above 1 here, the field is nested.
    data[1] = field_depth_ > 1 ? 64 : 0;
    if (targets->structure != nullptr) {
      QRESULT result = targets->structure->CloseRange(position + 1);
      if (result != kOk) return result;
    }
  }
  if (targets->fields == nullptr) return kOk;
  // The reader counts document positions while it builds the tables.
  const uint32_t positions[2] = {position, position + 1};
  return targets->fields->AppendEntries(1, positions, data);
}

// A bookmark without a name is an error even when no bookmarks are being recorded. One without an
// id is passed over, since no end could be paired with it. The id list and the bookmark manager
// must grow together, because RecordBookmarkEnd uses an index into the first as an index into the
// second.
QRESULT DXmlDomainPart::RecordBookmarkStart(DXmlStoryTargets* targets, const DXmlToken* token, uint32_t position) {
  std::string name;
  const bool has_name = AttributeText(*token, "w:name", &name);
  const bool has_id = FindXmlAttributeEntry(token, "w:id") != nullptr;
  if (!has_name) return docxErrBadBookmark;
  if (!has_id || targets->bookmarks == nullptr) return kOk;
  QRESULT result = AppendId(targets->bookmark_ids, *token);
  if (result != kOk) return result;
  VString text;
  if ((result = text.SetNarrow(name.data(), static_cast<uint32_t>(name.size()), kVStringUtf8)) != kOk) return result;
  return targets->bookmarks->AddStart(position, text);
}

// An end whose id has no open start is passed over with kOk, not reported as an error.
QRESULT DXmlDomainPart::RecordBookmarkEnd(DXmlStoryTargets* targets, const DXmlToken* token, uint32_t position) {
  const uint32_t index = PairWithStart(targets->bookmark_ids, *token);
  if (index == kNone || targets->bookmarks == nullptr) return kOk;
  return targets->bookmarks->AddEnd(position, index);
}

QRESULT DXmlDomainPart::RecordCommentRangeStart(DXmlStoryTargets* targets, const DXmlToken* token,
                                                uint32_t position) {
  // The plex is checked before anything is added: without one neither it nor the id list grows,
  // which keeps their indices in step for RecordCommentRangeEnd.
  if (FindXmlAttributeEntry(token, "w:id") == nullptr || targets->comment_ranges == nullptr) return kOk;
  QRESULT result = targets->comment_ranges->AddBookmarkStart(position);
  if (result == kOk) result = AppendId(targets->comment_range_ids, *token);
  return result;
}

QRESULT DXmlDomainPart::RecordCommentRangeEnd(DXmlStoryTargets* targets, const DXmlToken* token,
                                              uint32_t position) {
  const uint32_t index = PairWithStart(targets->comment_range_ids, *token);
  if (index == kNone || targets->comment_ranges == nullptr) return kOk;
  return targets->comment_ranges->AddBookmarkEnd(position, index);
}

QRESULT DXmlDomainPart::RecordMarker(DXmlStoryTargets* targets, const DXmlToken* token, uint32_t position,
                                     bool* handled) {
  *handled = false;
  // Markers are taken in their empty-tag form only; for another kind of token handled stays false.
  if (targets == nullptr || token->kind != xmlKindEmptyTag) return kOk;
  // The four names exclude one another, so at most one test below sets the method. The flag is set
  // before the method runs, so it is true even when recording fails.
  QRESULT (DXmlDomainPart::*record)(DXmlStoryTargets*, const DXmlToken*, uint32_t) = nullptr;
  if (XmlTokenIs(token, xmlKindEmptyTag, "w:bookmarkStart")) record = &DXmlDomainPart::RecordBookmarkStart;
  if (XmlTokenIs(token, xmlKindEmptyTag, "w:bookmarkEnd")) record = &DXmlDomainPart::RecordBookmarkEnd;
  if (XmlTokenIs(token, xmlKindEmptyTag, "w:commentRangeStart")) record = &DXmlDomainPart::RecordCommentRangeStart;
  if (XmlTokenIs(token, xmlKindEmptyTag, "w:commentRangeEnd")) record = &DXmlDomainPart::RecordCommentRangeEnd;
  if (record == nullptr) return kOk;
  *handled = true;
  return (this->*record)(targets, token, position);
}

// Takes the instruction word by word: the first word sets the kind, "\l" makes it a bookmark link,
// and the first other word that is not empty is the target, where parsing stops. HYPERLINK \l
// "Top" gives kLinkHyperlinkBookmark and Top; in PAGEREF _Toc1 \h the switch is not reached.
// Without a target word the kind is kept and target is left alone.
QRESULT DXmlDomainPart::ParseLinkInstruction(const char* text, uint32_t length, uint32_t* kind, VString* target) {
  *kind = kLinkNone;
  bool first = true;
  for (uint32_t i = 0; i < length;) {
    auto is_break = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < length && is_break(text[i])) ++i;
    if (i == length) break;
    const uint32_t start = i;
    while (i < length && !is_break(text[i])) ++i;
    const char* word = text + start;
    const uint32_t size = i - start;
    auto is = [&](const char* name) { return std::strlen(name) == size && std::memcmp(word, name, size) == 0; };
    if (first) {
      first = false;
      if (is("HYPERLINK")) {
        *kind = kLinkAddress;
      } else if (is("PAGEREF")) {
        *kind = kLinkReferenceBookmark;
      } else {
        // A table of contents is done at its first word, having no target to look for; a field of
        // another type stays kLinkNone.
        if (is("TOC")) *kind = kLinkTableOfContents;
        return kOk;
      }
      continue;
    }
    if (word[0] == '\\') {
      if (is("\\l")) *kind = kLinkHyperlinkBookmark;
      continue;
    }
    const char* value = word;
    uint32_t value_size = size;
    // Quotes are stripped as a pair, which takes two characters: a lone quote stays as text, and
    // an empty pair is passed over in favour of the next word.
    if (size >= 2 && word[0] == '"' && word[size - 1] == '"') {
      value += 1;
      value_size -= 2;
    }
    if (value_size == 0) continue;
    return target != nullptr ? target->SetNarrow(value, value_size, kVStringUtf8) : kOk;
  }
  return kOk;
}

// The target may be null when only the kind is wanted. For a "w:fldChar" token the tokenizer must
// stand just after it, because the instruction is read from the elements that follow.
QRESULT DXmlDomainPart::ReadLinkTarget(const DXmlToken* token, uint32_t* kind, VString* target) {
  *kind = kLinkNone;
  std::string text;
  if (XmlTokenIs(token, xmlKindStartTag, "w:hyperlink")) {
    // The anchor is tried before the relationship id, so a link with both gives its bookmark and
    // the relationship is not looked up.
    if (AttributeText(*token, "w:anchor", &text)) {
      *kind = kLinkHyperlinkBookmark;
      return target != nullptr ? target->SetNarrow(text.data(), static_cast<uint32_t>(text.size()), kVStringUtf8) : kOk;
    }
    char* id = nullptr;
    QRESULT result = CopyAttributeValue(token, "r:id", &id);
    // A link with neither attribute, or a part without relationships, ends here as kLinkNone with
    // kOk.
    if (result != kOk || id == nullptr || relationships_ == nullptr) {
      std::free(id);
      return result;
    }
    char* found = nullptr;
    result = relationships_->GetTarget(id, &found, false);
    std::free(id);
    // The relationship part gives its targets decoded.
    if (result == kOk && found != nullptr) {
      *kind = kLinkAddress;
      if (target != nullptr) result = target->SetNarrow(found, static_cast<uint32_t>(std::strlen(found)), kVStringUtf8);
    }
    std::free(found);
    return result;
  }
  if (XmlTokenIs(token, xmlKindStartTag, "w:fldSimple") || XmlTokenIs(token, xmlKindEmptyTag, "w:fldSimple")) {
    // Without "w:instr" the text stays empty, which parses as kLinkNone.
    AttributeText(*token, "w:instr", &text);
    return ParseLinkInstruction(text.data(), static_cast<uint32_t>(text.size()), kind, target);
  }
  if (!XmlTokenIs(token, xmlKindStartTag, "w:fldChar") && !XmlTokenIs(token, xmlKindEmptyTag, "w:fldChar")) {
    return kOk;
  }
  // The instruction: the text of the field's own "w:instrText" elements up to its separator
  // or end, those of fields nested in it left out.
  DXmlTokenizer* tokenizer = GetTokenizer();
  // The field's own first mark was read before this loop, so level counts nested fields alone. A
  // nested begin raises it to 1, its separator is passed over there and its end brings it back to
  // 0; the next separator or end met at 0 is the field's own.
  uint32_t level = 0;
  bool in_instruction = false;
  for (;;) {
    DXmlToken t;
    QRESULT result = tokenizer->NextToken(&t);
    // Running out of input is not an error: what has been gathered so far is parsed.
    if (result == xmlResultEndOfInput) break;
    if (result != kOk) return result;
    if (t.kind == xmlKindText) {
      // The pieces are joined before parsing, so an instruction split into "HYPER" and "LINK" is
      // still read as one word.
      if (in_instruction && level == 0) AppendXmlText(t.text, t.textLength, &text);
      continue;
    }
    if (XmlTokenIs(&t, xmlKindStartTag, "w:instrText")) {
      in_instruction = true;
      continue;
    }
    if (XmlTokenIs(&t, xmlKindEndTag, "w:instrText")) {
      in_instruction = false;
      continue;
    }
    if (XmlTokenIs(&t, xmlKindStartTag, "w:fldChar") || XmlTokenIs(&t, xmlKindEmptyTag, "w:fldChar")) {
      const DXmlAttribute* type = FindXmlAttributeEntry(&t, "w:fldCharType");
      auto type_is = [&](const char* value) {
        return type != nullptr && type->valueLength == std::strlen(value) &&
               std::memcmp(type->value, value, type->valueLength) == 0;
      };
      if (type_is("begin")) {
        ++level;
      } else if (type_is("end") && level > 0) {
        --level;
      } else if (level == 0 && (type_is("separate") || type_is("end"))) {
        break;
      }
    }
  }
  return ParseLinkInstruction(text.data(), static_cast<uint32_t>(text.size()), kind, target);
}

QRESULT DXmlDomainPart::GetLinkAt(uint32_t position, uint32_t* kind, VString* target) {
  *kind = kLinkNone;
  DXmlToken token;
  QRESULT result = ReadTokenAt(position, &token);
  if (result != kOk) return result;
  // ReadLinkTarget may read on from where ReadTokenAt left the tokenizer, so nothing else may move
  // it between the two calls.
  return ReadLinkTarget(&token, kind, target);
}

}  // namespace word
