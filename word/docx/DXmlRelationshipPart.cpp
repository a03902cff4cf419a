// A relationships part: reading, target lookup and new relationships.
#include "word/docx/DXmlRelationshipPart.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/GeneralErrors.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlElementRecord.h"
#include "word/docx/XmlIds.h"
#include "word/docx/XmlText.h"

namespace word {

namespace {

char* CopyText(const char* text) {
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

DXmlRelationshipPart::DXmlRelationshipPart() = default;

// The second value of a pair is the malloc'd target that AddEntry stored there, hence the true:
// the table frees it along with the id.
DXmlRelationshipPart::~DXmlRelationshipPart() {
  std::free(base_path_);
  FreeTextPairs(&relationships_, true);
}

// When the base class opens without giving a cache there are no bytes to read. On a first open the
// table then stays empty and insertion_offset_ stays kNoOffset, so AddRelationship refuses.
QRESULT DXmlRelationshipPart::Open(const DDataObjectContext* context, const char* base_path,
                                   uint32_t part_kind) {
  std::free(base_path_);
  base_path_ = CopyText(base_path != nullptr ? base_path : "");
  if (base_path_ == nullptr) return docxErrOutOfMemory;
  QRESULT result = DXmlDataObject::Open(context, part_kind);
  if (result == kOk && cache_ != nullptr) result = Read();
  return result;
}

// The table holds the target copy as a number made from its pointer and owns it once the insertion
// succeeds. On failure nothing else would release the copy, so it is freed here.
QRESULT DXmlRelationshipPart::AddEntry(const char* id, const char* target) {
  if (id == nullptr || target == nullptr) return generalErrInvalidParameter;
  char* target_copy = CopyText(target);
  if (target_copy == nullptr) return docxErrOutOfMemory;
  QRESULT result = InsertTextPair(&relationships_, id, reinterpret_cast<uintptr_t>(target_copy));
  if (result != kOk) std::free(target_copy);
  return result;
}

namespace {

bool AttributeTextOf(const DXmlToken& token, const char* name, std::string* out) {
  out->clear();
  const DXmlAttribute* attribute = FindXmlAttributeEntry(&token, name);
  if (attribute == nullptr) return false;
  AppendXmlText(attribute->value, attribute->valueLength, out);
  return true;
}

}  // namespace

// Finds the root first, then walks its direct children. A root written as an empty element is
// passed over, so insertion_offset_ is not set: there is no inside to insert into.
QRESULT DXmlRelationshipPart::Read() {
  QRESULT result = StartReading(0);
  DXmlToken token;
  while (result == kOk) {
    result = tokenizer_.NextToken(&token);
    if (result != kOk) break;
    std::string local;
    if (token.kind != xmlKindStartTag ||
        !XmlPackageRoot(&token, kXmlRelationshipsNamespace, &prefix_, &local) ||
        local != "Relationships") {
      continue;
    }
    // This offset stays right after insertions made at it, since the bytes in front of it do not
    // move.
    insertion_offset_ = token.end;
    const int32_t depth = token.depth;
    while (result == kOk) {
      result = tokenizer_.NextToken(&token);
      if (result != kOk || (token.kind == xmlKindEndTag && token.depth <= depth)) break;
      // A relationship is an empty element or one with an end tag (and whatever lies between);
      // its target is the attribute's text, entities decoded.
      const bool relationship = XmlTokenIsIn(&token, xmlKindEmptyTag, prefix_, "Relationship") ||
                                XmlTokenIsIn(&token, xmlKindStartTag, prefix_, "Relationship");
      if (relationship) {
        char* id = nullptr;
        std::string target;
        const bool has_target = AttributeTextOf(token, "Target", &target);
        // An element lacking its id or its target adds no entry, and reading goes on. The local id
        // is freed right after AddEntry, so the table must hold its own copy and not this pointer.
        result = CopyAttributeValue(&token, "Id", &id);
        if (result == kOk && id != nullptr && has_target) result = AddEntry(id, target.c_str());
        std::free(id);
      }
      // Skipping consumes the element's end tag too, and keeps anything nested in it from being
      // taken for a relationship.
      if (result == kOk && token.kind == xmlKindStartTag) result = tokenizer_.SkipElement(nullptr, nullptr);
    }
  }
  // The outer loop runs on past the root's end tag, so the end of the input is the normal way out
  // and counts as success.
  return result == xmlResultEndOfInput ? kOk : result;
}

QRESULT DXmlRelationshipPart::GetTarget(const char* id, char** text, bool with_base) const {
  uint32_t index = FindTextPair(&relationships_, id);
  if (index >= relationships_.Count()) return kOk;
  const char* target = reinterpret_cast<const char*>(relationships_.Data()[index].second);
  const char* base = with_base && base_path_ != nullptr ? base_path_ : "";
  size_t base_length = std::strlen(base);
  size_t target_length = std::strlen(target);
  // With base "word/" and target "footnotes.xml" this is 5 + 13 + 1 = 19 bytes; the second copy
  // brings the terminating zero.
  char* out = static_cast<char*>(std::malloc(base_length + target_length + 1));
  if (out == nullptr) return docxErrOutOfMemory;
  std::memcpy(out, base, base_length);
  std::memcpy(out + base_length, target, target_length + 1);
  *text = out;
  return kOk;
}

// Ids "rId2", "rId10" and "image" give "rId11": the numbers are compared as decimals, and an id
// without the prefix, or with nothing behind it, is ignored. With no numbered id the starting "0"
// gives "rId1".
QRESULT DXmlRelationshipPart::NewId(char** id) const {
  char* largest = CopyText("0");
  if (largest == nullptr) return docxErrOutOfMemory;
  QRESULT result = kOk;
  const DPair* data = relationships_.Data();
  for (uint32_t i = 0; i < relationships_.Count() && result == kOk; ++i) {
    const char* text = reinterpret_cast<const char*>(data[i].first);
    if (std::strlen(text) >= 4 && std::strncmp(text, "rId", 3) == 0) {
      result = KeepLargestDecimalId(text + 3, &largest);
    }
  }
  if (result == kOk) result = IncrementDecimalId(&largest);
  if (result == kOk) {
    size_t length = std::strlen(largest);
    *id = static_cast<char*>(std::malloc(length + 4));
    if (*id == nullptr) {
      result = docxErrOutOfMemory;
    } else {
      std::memcpy(*id, "rId", 3);
      std::memcpy(*id + 3, largest, length + 1);
    }
  }
  std::free(largest);
  return result;
}

QRESULT DXmlRelationshipPart::AddRelationship(const char* type, const char* target) {
  if (insertion_offset_ == kNoOffset || cache_ == nullptr) return generalErrNotInitialized;
  if (type == nullptr || target == nullptr) return generalErrInvalidParameter;
  char* id = nullptr;
  QRESULT result = NewId(&id);
  if (result != kOk) return result;
  XmlElementRecord element;
  uint8_t* text = nullptr;
  uint32_t length = 0;
  const std::string name = XmlPrefixedName(prefix_, "Relationship");
  result = element.SetName(name.c_str(), static_cast<uint32_t>(name.size()), xmlKindEmptyTag);
  if (result == kOk) result = element.SetAttribute("Id", 2, id, static_cast<uint32_t>(std::strlen(id)));
  if (result == kOk) {
    result = element.SetAttribute("Type", 4, type, static_cast<uint32_t>(std::strlen(type)));
  }
  if (result == kOk) {
    result = element.SetAttribute("Target", 6, target, static_cast<uint32_t>(std::strlen(target)));
  }
  if (result == kOk) result = element.FormatOwnKind(&text, &length);
  if (result == kOk) result = cache_->Seek(0, static_cast<int32_t>(insertion_offset_));
  if (result == kOk) result = cache_->InsertBytes(length, text);
  // The table grows only after the bytes are in the part, so a failed insertion leaves no entry
  // for an element that was not written.
  if (result == kOk) result = AddEntry(id, target);
  std::free(text);
  std::free(id);
  return result;
}

// A replayed step may have changed the bytes under the table, so it is rebuilt from nothing. The
// offset is cleared first: if the new read finds no root, AddRelationship refuses instead of
// writing at a stale place.
QRESULT DXmlRelationshipPart::Reread(QRESULT result, bool replayed) {
  if (result != kOk || !replayed) return result;
  FreeTextPairs(&relationships_, true);
  insertion_offset_ = kNoOffset;
  return Read();
}

QRESULT DXmlRelationshipPart::Undo() {
  bool undone = false;
  QRESULT result = UndoStep(&undone);
  return Reread(result, undone);
}

QRESULT DXmlRelationshipPart::Redo() {
  bool redone = false;
  QRESULT result = RedoStep(&redone);
  return Reread(result, redone);
}

}  // namespace word
