// DXmlCommonPart: the base of the XML part objects that draw on the model's shared tables:
// the font table and picture registry the DrawingML readers add to, the theme part that gives
// scheme colours, a slide's colour map and its background record.
#pragma once

#include <cstdint>

#include "slides/pptx/DXmlDataObject.h"

namespace slides {

struct DXmlFontTable;
struct DXmlPictureRegistry;
class DXmlThemePart;

class DXmlCommonPart : public DXmlDataObject {
 public:
  static constexpr uint32_t kColourMapSize = 13;

  DXmlCommonPart() = default;
  ~DXmlCommonPart() override;

  QRESULT Flush() override { return FlushPartBuffer(); }
  // Keeps the model's tables (not owned), then loads.
  virtual QRESULT LoadWithTables(const DXmlLoadContext& context, DXmlFontTable* fonts,
                                 DXmlPictureRegistry* pictures);

  // Positioning and reading inside the part, as the tokenizer sees it; a position past the
  // part's end is partBufferErrOffset.
  QRESULT Seek(uint32_t origin, int32_t offset);
  QRESULT Read(void* destination, uint32_t wanted, uint32_t* count);

  DXmlFontTable* font_table() const { return font_table_; }
  DXmlPictureRegistry* picture_registry() const { return picture_registry_; }
  DXmlThemePart* theme_part() const { return theme_part_; }
  void set_theme_part(DXmlThemePart* theme) { theme_part_ = theme; }
  uint32_t* colour_map() { return colour_map_; }
  // A heap block (malloc) the part owns from here on.
  void SetBackgroundRecord(void* record);
  void* background_record() const { return background_record_; }

 protected:
  DXmlFontTable* font_table_ = nullptr;
  DXmlPictureRegistry* picture_registry_ = nullptr;
  DXmlThemePart* theme_part_ = nullptr;
  void* background_record_ = nullptr;
  uint32_t colour_map_[kColourMapSize] = {};
};

}  // namespace slides
