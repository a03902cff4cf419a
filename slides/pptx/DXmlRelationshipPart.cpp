/*
 * Keeps a relationships part as an array of malloc'ed entries in id order and answers lookups by
 * id, by type and by target part. Loading notes the source part and its folder, scans the XML and
 * adds one entry for each usable element. The finders pass an entry through ResolveEntry to get a
 * part name. A new relationship is written into the XML and entered in the array in the same call.
 * After an undo or redo that changed bytes the array is thrown away and built again from the XML.
 */
#include "slides/pptx/DXmlRelationshipPart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/GeneralErrors.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/DXmlHelpers.h"
#include "slides/pptx/XmlPartErrors.h"
#include "slides/pptx/XmlPartNames.h"

namespace slides {

namespace {

// The relationship types whose targets the model asks for by type.
constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// Compared as endings, so whatever stands before the last segment of the type does not matter. The
// leading slash keeps a longer word with the same ending from matching. FindTargetByType can find
// no type outside this list, since its text is not stored.
constexpr std::string_view kKeptTypes[] = {
    "/notesSlide", "/slideLayout", "/slideMaster", "/theme", "/themeOverride",
    "/vmlDrawing", "/tableStyles", "/presProps",   "/viewProps",
};

bool IsKeptType(std::string_view type) {
  for (std::string_view end : kKeptTypes) {
    if (type.size() >= end.size() && type.substr(type.size() - end.size()) == end) return true;
  }
  return false;
}

// Returns a heap copy for the caller to free, or null if the copy could not be made.
char* CopyText(const char* text, uint32_t length) {
  char* copy = nullptr;
  return JoinText({std::string_view(text, length)}, &copy) == kOk ? copy : nullptr;
}

}  // namespace

DXmlRelationshipPart::~DXmlRelationshipPart() {
  FreeEntries();
  std::free(entries_);
  std::free(base_folder_);
}

// Keeps the array and its capacity for the next fill. The id counter and insertion offset go back
// to their start because ReadRelationships builds them up again.
void DXmlRelationshipPart::FreeEntries() {
  for (uint32_t i = 0; i < count_; ++i) {
    std::free(entries_[i].id);
    std::free(entries_[i].target);
    std::free(entries_[i].type);
  }
  count_ = 0;
  id_counter_ = 0;
  insertion_offset_ = kNoInsertionOffset;
}

QRESULT DXmlRelationshipPart::Load(const DXmlLoadContext& context) {
  char* folder = nullptr;
  QRESULT rc = FolderOfRelsPath(context.part_name != nullptr ? context.part_name : "", &folder);
  if (rc == kOk) rc = Load(context, folder);
  std::free(folder);
  return rc;
}

// Without a part buffer the load succeeds with no entries read; AddNewRelationship then answers
// generalErrNotInitialized.
QRESULT DXmlRelationshipPart::Load(const DXmlLoadContext& context, const char* base_folder) {
  const char* folder = base_folder != nullptr ? base_folder : "";
  source_.clear();
  if (context.part_name != nullptr) {
    char* source = nullptr;
    QRESULT named = SourceOfRelsPath(context.part_name, &source);
    if (named != kOk) return named;
    source_ = source;
    std::free(source);
  }
  std::free(base_folder_);
  base_folder_ = CopyText(folder, uint32_t(std::strlen(folder)));
  if (base_folder_ == nullptr) return lndmErrMemoryError;
  QRESULT rc = DXmlDataObject::Load(context);
  return rc == kOk && part_buffer_ != nullptr ? ReadRelationships() : rc;
}

// Skips everything up to the Relationships start tag in the right namespace and takes over its
// prefix for the elements inside. Only empty Relationship tags with both Id and Target count. The
// insertion offset ends up just behind the last one taken.
QRESULT DXmlRelationshipPart::ReadRelationships() {
  QRESULT rc = part_buffer_->Seek(0, 0);
  if (rc == kOk) rc = StartTokenizer();
  if (rc != kOk) return rc;
  DXmlToken token{};
  bool inside = false;
  prefix_.clear();
  while ((rc = tokenizer_.NextToken(&token)) == kOk) {
    if (!inside) {
      std::string_view prefix;
      inside = token.kind == xmlKindStartTag &&
               XmlElementInNamespace(token, kRelationshipsNamespace, "Relationships", &prefix);
      if (inside) prefix_.assign(prefix);
      continue;
    }
    if (token.kind == xmlKindEndTag && XmlElementNamed(token, prefix_, "Relationships")) break;
    if (token.kind != xmlKindEmptyTag || !XmlElementNamed(token, prefix_, "Relationship")) {
      continue;
    }
    const DXmlAttribute* id = FindXmlAttributeEntry(&token, "Id");
    const DXmlAttribute* target = FindXmlAttributeEntry(&token, "Target");
    if (id == nullptr || target == nullptr) continue;
    const DXmlAttribute* type = FindXmlAttributeEntry(&token, "Type");
    rc = AddRelationship(id->value, id->valueLength, target->value, target->valueLength,
                         type != nullptr ? type->value : nullptr,
                         type != nullptr ? type->valueLength : 0);
    if (rc != kOk) return rc;
    ++id_counter_;
    insertion_offset_ = token.end;
  }
  // The part's data running out ends the list as its end tag would.
  return rc == xmlResultEndOfInput ? kOk : rc;
}

// Binary search in strcmp order, where "rId10" comes before "rId2". Looking for "rId10" among
// rId1, rId10, rId2 returns 2, and the equal entry, if there is one, is always the one just before
// the result.
uint32_t DXmlRelationshipPart::UpperBound(const char* id, uint8_t* found) const {
  uint32_t low = 0, high = count_;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (std::strcmp(entries_[middle].id, id) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (found != nullptr) *found = low > 0 && std::strcmp(entries_[low - 1].id, id) == 0;
  return low;
}

QRESULT DXmlRelationshipPart::AddRelationship(const char* id, uint32_t id_length,
                                              const char* target, uint32_t target_length,
                                              const char* type, uint32_t type_length) {
  if (count_ == capacity_) {
    // The capacity grows 1, 2, 4 and so on. Doubling that wraps around gives a smaller number,
    // which is treated as memory running out.
    const uint32_t capacity = capacity_ == 0 ? 1 : capacity_ * 2;
    void* grown = capacity > capacity_ ? std::realloc(entries_, sizeof(DXmlRelationship) * capacity)
                                       : nullptr;
    if (grown == nullptr) return generalErrMemoryError;
    entries_ = static_cast<DXmlRelationship*>(grown);
    capacity_ = capacity;
  }
  DXmlRelationship entry{CopyText(id, id_length), CopyText(target, target_length), nullptr};
  const bool kept = type != nullptr && IsKeptType(std::string_view(type, type_length));
  // A null type is normal for types that are not kept, so it counts as a failed copy only when
  // `kept` is set.
  if (kept) entry.type = CopyText(type, type_length);
  if (entry.id == nullptr || entry.target == nullptr || (kept && entry.type == nullptr)) {
    std::free(entry.id);
    std::free(entry.target);
    std::free(entry.type);
    return lndmErrMemoryError;
  }
  // After the entries of equal id, so that they keep their order of arrival.
  const uint32_t at = UpperBound(entry.id, nullptr);
  std::memmove(entries_ + at + 1, entries_ + at, sizeof(DXmlRelationship) * (count_ - at));
  entries_[at] = entry;
  ++count_;
  return kOk;
}

// For "#..." targets the result is the source part's name: with "ppt/slides/slide1.xml" and the
// folder "ppt/slides/", with_base gives the full name and without it "slide1.xml".
QRESULT DXmlRelationshipPart::ResolveEntry(const DXmlRelationship& entry, char** part_name,
                                           uint8_t with_base) {
  if (entry.target != nullptr && entry.target[0] == '#') {
    // A place in the source part itself: the source part is the target.
    if (source_.empty()) return lndmErrXmlRelationshipNotFound;
    const std::string_view folder(base_folder_ != nullptr ? base_folder_ : "");
    const std::string_view source(source_);
    const bool inside = !with_base && source.substr(0, folder.size()) == folder;
    return JoinText({inside ? source.substr(folder.size()) : source}, part_name);
  }
  return ResolveTarget(with_base ? base_folder_ : nullptr, entry.target, part_name);
}

QRESULT DXmlRelationshipPart::FindTargetById(const char* id, char** part_name,
                                             uint8_t with_base) {
  if (id == nullptr || part_name == nullptr) return generalErrInvalidParameter;
  uint8_t found = 0;
  // Success without a result is how an unknown id is told, so callers set *part_name to null
  // first, as PathOf does.
  const uint32_t after = UpperBound(id, &found);
  if (!found) return kOk;
  // The first of equal ids.
  uint32_t at = after - 1;
  while (at > 0 && std::strcmp(entries_[at - 1].id, id) == 0) --at;
  return ResolveEntry(entries_[at], part_name, with_base);
}

// The whole type text has to match here, not just its ending. With several of one type the first
// in id order wins, so "rId10" goes before "rId2".
QRESULT DXmlRelationshipPart::FindTargetByType(const char* type, char** part_name,
                                               uint8_t with_base) {
  if (type == nullptr || part_name == nullptr) return generalErrInvalidParameter;
  for (uint32_t i = 0; i < count_; ++i) {
    if (entries_[i].type != nullptr && std::strcmp(entries_[i].type, type) == 0) {
      return ResolveEntry(entries_[i], part_name, with_base);
    }
  }
  return lndmErrXmlRelationshipNotFound;
}

// A target that cannot be resolved ends the search with its error. The returned id stays valid
// while entries are added, but not after a replay has rebuilt them.
QRESULT DXmlRelationshipPart::FindIdByTarget(const char* part_name, const char** id) {
  if (part_name == nullptr || id == nullptr) return generalErrInvalidParameter;
  // Each target is compared as the part it names, so that neither a name that merely ends
  // the same way nor a package-absolute target is taken for another part.
  for (uint32_t i = 0; i < count_; ++i) {
    // A place in the source part is no relationship to a part.
    if (entries_[i].target != nullptr && entries_[i].target[0] == '#') continue;
    char* resolved = nullptr;
    QRESULT rc = ResolveEntry(entries_[i], &resolved, 1);
    if (rc != kOk) return rc;
    const bool same = std::strcmp(resolved, part_name) == 0;
    std::free(resolved);
    if (same) {
      *id = entries_[i].id;
      return kOk;
    }
  }
  return lndmErrXmlRelationshipNotFound;
}

// The counter starts at the number of elements read: with rId1 to rId3 present, rId3 is tried
// first, found taken, and rId4 is used. The buffer holds "rId", ten digits and the terminator.
QRESULT DXmlRelationshipPart::AddNewRelationship(const char* target_part_name, const char* type,
                                                 char** id) {
  if (target_part_name == nullptr || type == nullptr) return generalErrInvalidParameter;
  if (part_buffer_ == nullptr) return generalErrNotInitialized;
  char* relative = nullptr;
  QRESULT rc = RelativeTarget(base_folder_ != nullptr ? base_folder_ : "", target_part_name,
                              &relative);
  if (rc != kOk) return rc;
  char number[3 + 10 + 1];
  uint8_t taken = 0;
  do {
    std::snprintf(number, sizeof number, "rId%u", id_counter_++);
    UpperBound(number, &taken);
  } while (taken);
  char* fragment = nullptr;
  const std::string element =
      prefix_.empty() ? "<Relationship" : "<" + prefix_ + ":Relationship";
  rc = JoinText({element.c_str(), " Id=\"", number, "\" Type=\"", type, "\" Target=\"",
                 relative, "\" />"},
                &fragment);
  // The insertion offset does not advance here, so a second new element goes in front of the first
  // one added since the last read.
  if (rc == kOk) rc = part_buffer_->Seek(0, int32_t(insertion_offset_));
  if (rc == kOk) rc = InsertBytes(fragment, uint32_t(std::strlen(fragment)));
  if (rc == kOk) {
    rc = AddRelationship(number, uint32_t(std::strlen(number)), relative,
                         uint32_t(std::strlen(relative)), type, uint32_t(std::strlen(type)));
  }
  std::free(fragment);
  std::free(relative);
  if (rc == kOk && id != nullptr) {
    *id = CopyText(number, uint32_t(std::strlen(number)));
    if (*id == nullptr) rc = lndmErrMemoryError;
  }
  return rc;
}

// The entries are rebuilt even if the replay failed, because its bytes did change, but the
// replay's error is the one returned. The counter is rebuilt too, so the id of an undone
// relationship can be used again.
QRESULT DXmlRelationshipPart::Reread(QRESULT replayed, uint8_t changed) {
  if (!changed) return replayed;
  FreeEntries();
  QRESULT rc = ReadRelationships();
  return replayed != kOk ? replayed : rc;
}

QRESULT DXmlRelationshipPart::Undo(uint8_t* changed) {
  uint8_t touched = 0;
  QRESULT rc = DXmlDataObject::Undo(&touched);
  if (changed != nullptr) *changed = touched;
  return Reread(rc, touched);
}

QRESULT DXmlRelationshipPart::Redo(uint8_t* changed) {
  uint8_t touched = 0;
  QRESULT rc = DXmlDataObject::Redo(&touched);
  if (changed != nullptr) *changed = touched;
  return Reread(rc, touched);
}

}  // namespace slides
