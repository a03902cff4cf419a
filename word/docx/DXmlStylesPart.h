// DXmlStylesPart: the styles part ("w:styles"), only ever read.  Styles are numbered by the
// order of their "w:style" elements and found by id; the document defaults are kept as property
// records; a style is resolved with its "w:basedOn" chain into records and masks, read from the
// part's bytes when asked and kept in a small cache of the styles resolved last.
#pragma once

#include <cstdint>

#include "common/DGrowArray.h"
#include "common/DGrowPairArray.h"
#include "word/docx/DXmlDataObject.h"
#include "word/model/PropertyConversion.h"

namespace word {

class DXmlFontsPart;

class DXmlStylesPart : public DXmlDataObject {
 public:
  static constexpr uint32_t kPartKind = 9;
  static constexpr uint32_t kNoStyle = 32767;
  static constexpr uint32_t kCacheSize = 10;
  // Bases followed at most; a longer chain is cut there, a chain that comes back stops.
  static constexpr uint32_t kMaxChain = 64;

  DXmlStylesPart();
  ~DXmlStylesPart() override;

  // Never written back.
  QRESULT Flush() override { return kOk; }

  // The built-in defaults (a part without "w:docDefaults"), then the part read when there is
  // one.
  QRESULT Load(const DDataObjectContext* context, const DXmlFontsPart* fonts);
  void SetBuiltInDefaults();
  QRESULT Read();
  QRESULT ReadDocDefaults();
  // 0 for an unknown id.
  uint32_t FindStyleIndex(const char* id) const;
  uint32_t FindStyleIndex(const char* id, uint32_t length) const;
  // A pointer into the table; *id is left as it is when no id has that index.
  QRESULT GetStyleId(uint32_t index, const char** id) const;
  QRESULT GetNextStyle(uint32_t index, uint32_t* next);
  // Merges the style's resolved properties into the records given.
  QRESULT GetStyleProperties(uint32_t index, PapRecord* pap, ChpRecord* chp);
  QRESULT ResolveStyle(uint32_t index, PapRecord* pap, PapRecord* pap_mask, ChpRecord* chp,
                       ChpRecord* chp_mask);
  QRESULT AddStyleId(const char* id, uint32_t index);

  uint32_t GetStyleCount() const { return offsets_.Count(); }
  uint32_t GetDefaultParagraphStyle() const { return default_paragraph_style_; }
  const PapRecord& GetDefaultParagraph() const { return default_pap_; }
  const ChpRecord& GetDefaultCharacter() const { return default_chp_; }
  void SetFonts(const DXmlFontsPart* fonts) { fonts_ = fonts; }

 private:
  struct CacheEntry {
    uint32_t index;
    PapRecord pap;
    PapRecord pap_mask;
    ChpRecord chp;
    ChpRecord chp_mask;
  };
  using DXmlDataObject::Open;
  // chain: the styles being resolved (one bit each), depth: how many.
  QRESULT ResolveChain(uint32_t index, PapRecord* pap, PapRecord* pap_mask, ChpRecord* chp,
                       ChpRecord* chp_mask, uint8_t* chain, uint32_t depth);
  QRESULT ReadStyleTag(const DXmlToken& token);

  const DXmlFontsPart* fonts_ = nullptr;
  PapRecord default_pap_ = {};
  ChpRecord default_chp_ = {};
  uint32_t default_paragraph_style_ = kNoStyle;
  DGrowArray offsets_{1, 0};
  DGrowPairArray ids_{1, 0};
  CacheEntry* cache_entries_ = nullptr;
  uint32_t cache_count_ = 0;
};

}  // namespace word
