// DPDFGraphicData: row decoder of the PDF viewer's raster pictures: gray, RGB, CMYK and
// indexed samples and image masks, read row by row from the viewer's picture stream.
#pragma once

#include <cstdint>

#include "common/IPDFImageStream.h"
#include "platformlib/DGraphicData.h"

namespace platformlib {

class DPDFGraphicData : public DGraphicData {
 public:
  DPDFGraphicData() = default;

  QRESULT Open(IPDFImageStream* stream);

  QRESULT ReadRow(QColor** row, const QColor* transparent) override;
  QRESULT SkipRows(uint32_t count) override;
  // Third value: components x bits per component.
  QRESULT GetInfo(int32_t* height, int32_t* width, int32_t* third) override;

 protected:
  ~DPDFGraphicData() override;

 private:
  QRESULT ReadNextRow();
  QRESULT DecodeGray(QColor* pixels, const QColor* transparent);
  QRESULT DecodeIndexed(QColor* pixels);

  IPDFImageStream* stream_ = nullptr;
  PDFImageInfo info_ = {};
  uint32_t components_ = 0;
  uint32_t row_bytes_ = 0;
  uint8_t* row_buffer_ = nullptr;
  uint32_t rows_delivered_ = 0;
  uint32_t next_row_offset_ = 0;
};

}  // namespace platformlib
