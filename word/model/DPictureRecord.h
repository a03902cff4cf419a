// DPictureRecord: a picture as IModel::GetPictureAt reports it and the view's picture
// operations take it.
#pragma once

#include <cstdint>

class IQrnStream;

namespace word {

// The offset of its header (bit 31 set for a floating picture's offset in the WordDocument
// copy), which also keys it in the view's picture cache; its kind (1 PICT, 2 WMF, 3 JPEG,
// 4 DIB, 5 PNG, 6 EMF, 7 unsupported, 8 sniffed from the data; 0 none); its size in twips; a
// stream over its picture data (for metafiles an inflating one; none for a picture without
// data), which the caller releases.
struct DPictureRecord {
  uint32_t offset;
  uint32_t kind;
  int32_t width;
  int32_t height;
  IQrnStream* stream;
};

}  // namespace word
