// DXmlRelationshipPart: a relationships part ("_rels/....rels") of a source part.  Its
// Relationship elements are kept as entries sorted by id; targets resolve against the source
// part's folder; new relationships are inserted into the part's XML as logged edits, so that
// they are undone like any other edit, and the entries are read again after a replay.
#pragma once

#include <cstdint>
#include <string>

#include "slides/pptx/DXmlDataObject.h"

namespace slides {

struct DXmlRelationship {
  char* id;
  char* target;
  char* type;  // only for the relationship types the model asks for by type; else null
};

class DXmlRelationshipPart : public DXmlDataObject {
 public:
  static constexpr uint32_t kNoInsertionOffset = 0x7FFF7FFF;

  DXmlRelationshipPart() = default;
  ~DXmlRelationshipPart() override;

  QRESULT Flush() override { return FlushPartBuffer(); }
  QRESULT Undo(uint8_t* changed) override;
  QRESULT Redo(uint8_t* changed) override;

  // base_folder: the source part's folder with its "/" ("" for the package root).
  QRESULT Load(const DXmlLoadContext& context, const char* base_folder);
  // The folder taken from the relationships part's own name.
  QRESULT Load(const DXmlLoadContext& context) override;
  // Heap part names the caller frees; an unknown id leaves *part_name untouched.
  QRESULT FindTargetById(const char* id, char** part_name, uint8_t with_base);
  QRESULT FindTargetByType(const char* type, char** part_name, uint8_t with_base);
  // The id (owned by the part) of the first relationship, in id order, naming the part.
  QRESULT FindIdByTarget(const char* part_name, const char** id);
  // Appends a relationship to the part; the new id is a heap text the caller frees.
  QRESULT AddNewRelationship(const char* target_part_name, const char* type, char** id);

  uint32_t count() const { return count_; }
  const DXmlRelationship* entries() const { return entries_; }
  uint32_t id_counter() const { return id_counter_; }
  uint32_t insertion_offset() const { return insertion_offset_; }
  const char* base_folder() const { return base_folder_; }

 private:
  QRESULT ReadRelationships();
  QRESULT AddRelationship(const char* id, uint32_t id_length, const char* target,
                          uint32_t target_length, const char* type, uint32_t type_length);
  // Index of the first entry whose id is greater (upper bound); *found when one is equal.
  uint32_t UpperBound(const char* id, uint8_t* found) const;
  QRESULT ResolveEntry(const DXmlRelationship& entry, char** part_name, uint8_t with_base);
  void FreeEntries();
  QRESULT Reread(QRESULT replayed, uint8_t changed);

  char* base_folder_ = nullptr;
  // The part the relationships speak for (empty when unknown): same-document targets ("#...")
  // name it.
  std::string source_;
  // The prefix the part's elements carry (empty: none); new elements are written with it.
  std::string prefix_;
  DXmlRelationship* entries_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  uint32_t insertion_offset_ = kNoInsertionOffset;
  uint32_t id_counter_ = 0;
};

}  // namespace slides
