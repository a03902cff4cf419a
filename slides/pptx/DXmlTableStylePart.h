// DXmlTableStylePart: the presentation's table styles ("tableStyles.xml"), read into style
// records, always led by the built-in default style.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "slides/pptx/DXmlCommonPart.h"
#include "slides/pptx/DXmlDrawingReaders.h"

namespace slides {

struct DXmlStyleSection {
  uint8_t bold;
  uint8_t italic;
  DXmlColour fill;
  DXmlColour text;
  DXmlColour borders[4];  // left, right, top, bottom
  bool Present() const;
};

enum : uint32_t {
  kSectionNeCell = 0, kSectionSeCell, kSectionNwCell, kSectionSwCell, kSectionFirstCol,
  kSectionLastCol, kSectionFirstRow, kSectionLastRow, kSectionBand1H, kSectionBand2H,
  kSectionBand1V, kSectionBand2V, kSectionWholeTbl, kSections
};

struct DXmlTableStyle {
  std::string id;
  DXmlStyleSection sections[kSections];
  DXmlColour background;
};

class DXmlTableStylePart : public DXmlCommonPart {
 public:
  static constexpr char kDefaultStyleId[] = "{5940675A-B579-460E-94D1-54222C63F5DA}";

  DXmlTableStylePart();
  ~DXmlTableStylePart() override = default;

  QRESULT Parse();
  // The style of that id, else the first (the built-in default); false only without styles.
  bool FindStyle(const std::string& id, const DXmlTableStyle** style) const;
  const std::vector<DXmlTableStyle>& styles() const { return styles_; }

 private:
  QRESULT ReadStyle(DXmlReadContext* context, int32_t depth, DXmlTableStyle* style);
  QRESULT ReadSection(DXmlReadContext* context, int32_t depth, DXmlStyleSection* section);

  std::vector<DXmlTableStyle> styles_;
};

}  // namespace slides
