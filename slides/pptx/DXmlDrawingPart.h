// DXmlDrawingPart: a slide's legacy VML drawing part, which names the preview picture of each
// OLE object's shape.
#pragma once

#include <cstdint>
#include <string>

#include "slides/pptx/DXmlCommonPart.h"

namespace slides {

class DXmlRelationshipPart;

class DXmlDrawingPart : public DXmlCommonPart {
 public:
  DXmlDrawingPart() = default;
  ~DXmlDrawingPart() override = default;

  QRESULT Load(const DXmlLoadContext& context, DXmlRelationshipPart* relationships,
               DXmlFontTable* fonts, DXmlPictureRegistry* pictures);
  // The picture-registry index of the v:imagedata of the v:shape whose id is shape_id (the
  // last such one); *found stays false without one.
  QRESULT FindShapePicture(const std::string& shape_id, uint32_t* picture, bool* found);

 private:
  DXmlRelationshipPart* relationships_ = nullptr;
};

}  // namespace slides
