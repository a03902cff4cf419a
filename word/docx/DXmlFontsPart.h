// DXmlFontsPart: the font table part ("w:fonts").  A font's index, which character properties
// store, is its place in the table sorted by name; at open the six fonts the program itself uses
// are made sure of, in the table and in the part, and the default font is chosen.
#pragma once

#include <cstdint>

#include "common/DGrowPairArray.h"
#include "word/docx/DXmlDataObject.h"

class VString;

namespace word {

class DXmlFontsPart : public DXmlDataObject {
 public:
  static constexpr uint32_t kPartKind = 8;
  static constexpr uint32_t kNotFound = 0x7FFE7FFE;
  static constexpr uint32_t kNameBufferSize = 256;

  enum : uint32_t {
    kFamilyNone = 0,
    kFamilyRoman = 1,
    kFamilySwiss = 2,
    kFamilyModern = 3,
    kFamilyScript = 4,
  };

  DXmlFontsPart();
  ~DXmlFontsPart() override;

  QRESULT Flush() override { return FlushCache(); }

  // major and minor: the theme's Latin typefaces, or null.
  QRESULT Open(const DDataObjectContext* context, const char* major, const char* minor);
  // end_tag (optional): the offset of "</w:fonts>", 0 when there is none.
  QRESULT Read(uint32_t* end_tag);
  uint32_t FindFont(const char* name) const;
  // FindFont, or the default font for a name not in the table.
  uint32_t GetFontIndex(const char* name) const;
  // A theme reference ("minorHAnsi", "majorBidi", ...).
  uint32_t GetThemeFontIndex(const char* reference) const;
  // An index at or past the count gives the default font.
  QRESULT GetFont(uint32_t index, uint8_t* family, VString* name) const;
  uint32_t GetFontCount() const { return fonts_.Count(); }
  QRESULT AddFont(const char* name, uint32_t family);

  uint32_t GetMajorIndex() const { return major_index_; }
  uint32_t GetMinorIndex() const { return minor_index_; }
  uint32_t GetDefaultIndex() const { return default_index_; }

 private:
  using DXmlDataObject::Open;

  DGrowPairArray fonts_{1, 0};
  uint32_t major_index_ = 0;
  uint32_t minor_index_ = 0;
  uint32_t default_index_ = 0;
};

}  // namespace word
