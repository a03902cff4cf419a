// DXmlContentTypesPart: the package's "[Content_Types].xml".  New parts get an Override
// element, inserted as the first child of Types as a logged edit.
#pragma once

#include "slides/pptx/DXmlDataObject.h"

namespace slides {

class DXmlContentTypesPart : public DXmlDataObject {
 public:
  DXmlContentTypesPart() = default;
  ~DXmlContentTypesPart() override = default;

  QRESULT Flush() override { return FlushPartBuffer(); }
  // part_name without its leading "/".
  QRESULT AddOverride(const char* part_name, const char* content_type);
  // Gives new_name the content type of existing_name's Override; nothing when it has none.
  QRESULT CopyOverride(const char* existing_name, const char* new_name);

 private:
  // Reads up to the Types start tag; *end is the offset just after it.
  QRESULT FindTypes(uint32_t* end);
  QRESULT InsertOverride(uint32_t at, const char* part_name, const char* content_type,
                         uint32_t content_type_length);
};

}  // namespace slides
