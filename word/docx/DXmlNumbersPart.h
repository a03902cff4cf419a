// DXmlNumbersPart: the numbering part ("w:numbering").  The lists ("w:num") are indexed by
// numbering id with the offsets of their XML and of the abstract numbering they name; one
// level of one list is read on demand, overrides and style links applied, into a small cache;
// a new list is written as a new abstract numbering and a new "w:num".
#pragma once

#include <cstdint>

#include "word/docx/DXmlDataObject.h"
#include "word/model/PropertyConversion.h"

namespace word {

class DXmlFontsPart;
class DXmlListFormat;
class DXmlStylesPart;

// One level of one list as the list resolves it.
struct DXmlLevelRecord {
  uint32_t numbering_id;
  uint32_t level;
  char16_t* text;  // units 0 to 8 stand for the numbers of levels 0 to 8
  uint16_t text_length;
  // The fixed part of a Word 97 list level: start (32-bit), number format, alignment, nine
  // bytes, suffix, ten bytes, restart level (16-bit).
  uint8_t block[28];
  PapRecord pap;
  PapRecord pap_mask;
  ChpRecord chp;
  ChpRecord chp_mask;
  uint8_t start_override;
};

enum : uint32_t {
  kLevelStart = 0,
  kLevelFormat = 4,
  kLevelAlignment = 5,
  kLevelSuffix = 15,
  kLevelRestart = 26,
};

class DXmlNumbersPart : public DXmlDataObject {
 public:
  static constexpr uint32_t kPartKind = 11;
  static constexpr uint32_t kCacheSize = 10;

  struct NumEntry {
    uint32_t numbering_id;
    uint32_t abstract_id;
    uint32_t num_offset;
    uint32_t abstract_offset;  // 0: the abstract numbering was not found
  };

  DXmlNumbersPart();
  ~DXmlNumbersPart() override;

  QRESULT Flush() override { return FlushCache(); }
  QRESULT Undo() override;
  QRESULT Redo() override;

  QRESULT Open(const DDataObjectContext* context, DXmlStylesPart* styles, const DXmlFontsPart* fonts);
  QRESULT Read();
  QRESULT FindNum(uint32_t numbering_id, uint32_t* position) const;
  QRESULT GetAbstractNumId(uint32_t numbering_id, uint32_t* id) const;
  // Each output optional; the text stays the cache's, valid while the record is cached.
  QRESULT GetLevelInfo(uint32_t numbering_id, uint32_t level, const char16_t** text, uint16_t* length,
                       uint8_t* block, uint8_t* start_override);
  QRESULT ApplyLevelParagraphProperties(uint32_t numbering_id, uint32_t level, PapRecord* pap);
  QRESULT ApplyLevelRunProperties(uint32_t numbering_id, uint32_t level, ChpRecord* chp);
  QRESULT GetCachedLevel(uint32_t numbering_id, uint32_t level, uint32_t* position);
  QRESULT LoadLevel(uint32_t numbering_id, uint32_t level, uint32_t position, uint32_t* linked);
  QRESULT ReadLevel(uint32_t level, uint32_t position, DXmlTokenizer* tokenizer);
  // 4 for a bad lead byte (the text decoded so far is kept).
  QRESULT DecodeLevelText(uint32_t position, const char* text, uint32_t length);
  QRESULT InsertNumEntry(uint32_t index, const NumEntry& entry);
  // Writes the list and gives its numbering id.
  QRESULT AddList(const DXmlListFormat* format, uint16_t* numbering_id);

  uint32_t GetListCount() const { return count_; }
  const NumEntry* GetEntry(uint32_t index) const { return index < count_ ? entries_ + index : nullptr; }
  uint32_t GetAbstractInsertion() const { return abstract_insertion_; }
  uint32_t GetNumInsertion() const { return num_insertion_; }
  uint32_t GetHighestAbstractId() const { return highest_abstract_; }
  uint32_t GetHighestNumberingId() const { return highest_num_; }
  uint32_t GetCachedCount() const { return cache_count_; }
  const DXmlLevelRecord* CachedRecord(uint32_t position) const {
    return position < cache_count_ ? &records_[position] : nullptr;
  }

 private:
  using DXmlDataObject::Open;
  void DropIndex();
  QRESULT Reread(QRESULT result, bool replayed);
  QRESULT RewriteEmptyNumbering(const DXmlToken& token);
  QRESULT AbstractContent(uint32_t abstract_offset, uint8_t** buffer, uint32_t* length);
  QRESULT GenerateLevels(const DXmlListFormat* format, uint8_t** buffer, uint32_t* length);

  DXmlStylesPart* styles_ = nullptr;
  const DXmlFontsPart* fonts_ = nullptr;
  NumEntry* entries_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  uint32_t abstract_insertion_ = 0;
  uint32_t num_insertion_ = 0;
  uint32_t highest_abstract_ = 0;
  uint32_t highest_num_ = 0;
  DXmlLevelRecord records_[kCacheSize] = {};
  uint32_t cache_count_ = 0;
};

}  // namespace word
