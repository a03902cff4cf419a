// DXmlThemePart: a theme (or theme override) part, read once: the twelve scheme colours, the
// major and minor fonts, and where the format scheme's style lists lie for later reads.
#pragma once

#include <cstdint>

#include "slides/pptx/DXmlCommonPart.h"
#include "slides/pptx/DXmlDrawingReaders.h"

namespace slides {

struct DShapeRecord;
class DXmlRelationshipPart;

class DXmlThemePart : public DXmlCommonPart {
 public:
  enum : uint32_t {
    kDk1 = 0, kLt1, kDk2, kLt2, kAccent1, kAccent2, kAccent3, kAccent4, kAccent5, kAccent6,
    kHlink, kFolHlink, kSchemeColours
  };
  static constexpr uint32_t kUnknownColour = 0xCCCCCC;

  DXmlThemePart() = default;
  ~DXmlThemePart() override = default;

  QRESULT Parse();
  // The colour of a scheme number (after the colour map).
  uint32_t GetColor(uint32_t scheme) const;
  // The n-th a:ln of a:lnStyleLst (from 1) read into the record; 0 and nothing for n 0.
  QRESULT GetLineStyle(uint32_t n, DShapeRecord* shape, const DXmlReadContext* reference);
  // The fill style of a style reference's index (1-999 a:fillStyleLst, from 1001
  // a:bgFillStyleLst): a solid, gradient or picture fill into the record; others leave it.
  QRESULT GetFillStyle(uint32_t n, DShapeRecord* shape, DXmlColour* colour,
                       const DXmlReadContext* reference);

  // The theme's relationships (not owned), through which its picture fills find their pictures.
  void set_relationships(DXmlRelationshipPart* relationships) { relationships_ = relationships; }

  uint32_t major_font() const { return major_font_; }
  uint32_t minor_font() const { return minor_font_; }
  uint32_t scheme_colour(uint32_t slot) const { return colours_[slot]; }

 private:
  QRESULT ReadElements(int32_t depth);
  QRESULT ReadColourScheme(int32_t depth);
  QRESULT ReadFontScheme(int32_t depth);
  QRESULT ReadPictureFillStyle(DXmlReadContext* context, const DXmlToken& token, DShapeRecord* shape);

  DXmlRelationshipPart* relationships_ = nullptr;
  uint32_t major_font_ = 0;
  uint32_t minor_font_ = 0;
  uint32_t bg_fill_styles_ = 0x7FFE7FFE;
  uint32_t effect_styles_ = 0x7FFE7FFE;
  uint32_t fill_styles_ = 0x7FFE7FFE;
  uint32_t line_styles_ = 0x7FFE7FFE;
  uint32_t colours_[kSchemeColours] = {};
};

}  // namespace slides
