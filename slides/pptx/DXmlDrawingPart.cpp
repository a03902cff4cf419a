/*
 * Looks up the preview picture of a shape by scanning the whole drawing part from offset 0 on
 * every call. The shape's v:imagedata gives a relationship id, the relationship part turns that
 * into a target name, and the picture registry turns the name into an index.
 */
#include "slides/pptx/DXmlDrawingPart.h"

#include <cstdlib>

#include "slides/pptx/DXmlDrawingReaders.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlRelationshipPart.h"

namespace slides {

QRESULT DXmlDrawingPart::Load(const DXmlLoadContext& context,
                              DXmlRelationshipPart* relationships, DXmlFontTable* fonts,
                              DXmlPictureRegistry* pictures) {
  relationships_ = relationships;
  return LoadWithTables(context, fonts, pictures);
}

QRESULT DXmlDrawingPart::FindShapePicture(const std::string& shape_id, uint32_t* picture,
                                          bool* found) {
  *found = false;
  DXmlReadContext context{&tokenizer_, part_buffer_, font_table_, nullptr, nullptr};
  QRESULT rc = StartAt(&context, 0);
  if (rc != kOk) return rc;
  DXmlToken t;
  for (;;) {
    const QRESULT r = tokenizer_.NextToken(&t);
    if (r == xmlResultEndOfInput) return kOk;
    // Between shapes, only a memory failure is reported; other tokenizer errors end the search
    // with whatever was found so far. Inside a matching shape, errors go back to the caller.
    if (r != xmlResultOk) return r == xmlResultNoMemory ? QRESULT(lndmErrMemoryError) : kOk;
    if (t.kind == xmlKindEndTag && TokenIs(t, "xml")) return kOk;
    if (!(IsStart(t) && TokenIs(t, "v:shape") && AttributeText(t, "id") == shape_id)) continue;
    const int32_t depth = t.depth;
    for (;;) {
      rc = NextToken(&context, &t);
      if (rc != kOk) return rc;
      if (IsEndOf(t, depth)) break;
      if (t.kind == xmlKindEmptyTag && TokenIs(t, "v:imagedata")) {
        const std::string id = AttributeText(t, "o:relid");
        char* name = nullptr;
        if (!id.empty() && relationships_ != nullptr)
          rc = relationships_->FindTargetById(id.c_str(), &name, 1);
        if (rc == kOk && name != nullptr && picture_registry_ != nullptr) {
          rc = picture_registry_->Add(name, picture);
          if (rc == kOk) *found = true;
        }
        // The name is released on each path, found or not; freeing null does nothing.
        std::free(name);
        if (rc != kOk) return rc;
      } else {
        rc = SkipContent(&context, t);
        if (rc != kOk) return rc;
      }
    }
  }
}

}  // namespace slides
