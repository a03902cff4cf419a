// DXmlRelationshipPart: one relationships part of the package (of the main document, the notes
// or the comments): the targets of relationship ids, sorted by id, and new relationships
// written into the part where the model creates a part the package lacked.
#pragma once

#include <cstdint>
#include <string>

#include "common/DGrowPairArray.h"
#include "word/docx/DXmlDataObject.h"

namespace word {

class DXmlRelationshipPart : public DXmlDataObject {
 public:
  static constexpr uint32_t kNoOffset = 0x7FFF7FFF;

  DXmlRelationshipPart();
  ~DXmlRelationshipPart() override;

  QRESULT Flush() override { return FlushCache(); }
  // A step undone or redone reads the part again.
  QRESULT Undo() override;
  QRESULT Redo() override;

  // base_path: the source part's folder with its trailing slash ("word/"); part_kind 4 to 7.
  QRESULT Open(const DDataObjectContext* context, const char* base_path, uint32_t part_kind);
  QRESULT Read();
  // A new text (free it with free): the target, after the base path when with_base is set.  An
  // unknown id leaves *text as it was and gives 0.
  QRESULT GetTarget(const char* id, char** text, bool with_base) const;
  QRESULT AddEntry(const char* id, const char* target);
  // Writes a "Relationship" with a new id just after the "Relationships" start tag (not
  // recorded for undo) and adds it; 0x7370009 when the part has no such start tag.
  QRESULT AddRelationship(const char* type, const char* target);

  uint32_t GetCount() const { return relationships_.Count(); }
  uint32_t GetInsertionOffset() const { return insertion_offset_; }
  const char* GetBasePath() const { return base_path_; }

 private:
  using DXmlDataObject::Open;
  QRESULT Reread(QRESULT result, bool replayed);
  // "rId" and one more than the largest decimal number after "rId" among the ids.
  QRESULT NewId(char** id) const;

  char* base_path_ = nullptr;
  DGrowPairArray relationships_{1, 0};
  uint32_t insertion_offset_ = kNoOffset;
  // The prefix the part's elements carry (empty: none); new elements are written with it.
  std::string prefix_;
};

}  // namespace word
