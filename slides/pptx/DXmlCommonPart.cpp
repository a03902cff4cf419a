/*
 * Gives part objects their shared tables before loading, owns one heap block for the background
 * record, and passes seeks and reads on to the part buffer, acting as an empty part while there is
 * none.
 */
#include "slides/pptx/DXmlCommonPart.h"

#include <cstdlib>

#include "common/GeneralErrors.h"

namespace slides {

DXmlCommonPart::~DXmlCommonPart() { std::free(background_record_); }

void DXmlCommonPart::SetBackgroundRecord(void* record) {
  // Setting the same block again must not free it, or the part would keep a dangling pointer.
  if (record == background_record_) return;
  std::free(background_record_);
  background_record_ = record;
}

QRESULT DXmlCommonPart::LoadWithTables(const DXmlLoadContext& context, DXmlFontTable* fonts,
                                       DXmlPictureRegistry* pictures) {
  font_table_ = fonts;
  picture_registry_ = pictures;
  return Load(context);
}

QRESULT DXmlCommonPart::Seek(uint32_t origin, int32_t offset) {
  return part_buffer_ != nullptr ? part_buffer_->Seek(origin, offset) : kOk;
}

QRESULT DXmlCommonPart::Read(void* destination, uint32_t wanted, uint32_t* count) {
  if (count == nullptr) return generalErrInvalidParameter;
  *count = 0;
  if (part_buffer_ == nullptr) return kOk;
  *count = wanted;
  return part_buffer_->Read(destination, count);
}

}  // namespace slides
