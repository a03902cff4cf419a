// DBMPGraphicData: row decoder of device-independent bitmaps (1, 4, 8, 16, 24 and 32 bits;
// uncompressed, RLE8, RLE4, bit fields), rows delivered in stored order, each mirrored.
#pragma once

#include <cstdint>

#include "common/ICanvas.h"
#include "common/IQrnStream.h"
#include "platformlib/DGraphicData.h"

namespace platformlib {

// The 40-byte bitmap information header as stored.
struct BitmapInfoHeader {
  uint32_t header_size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bit_count;
  uint32_t compression;
  uint32_t image_size;
  int32_t x_resolution;
  int32_t y_resolution;
  uint32_t colours_used;
  uint32_t colours_important;
};

class DBMPGraphicData : public DGraphicData {
 public:
  static constexpr uint32_t kFileHeaderSize = 14;
  static constexpr uint32_t kInfoHeaderSize = 40;
  static constexpr uint32_t kCompressionRGB = 0;
  static constexpr uint32_t kCompressionRLE8 = 1;
  static constexpr uint32_t kCompressionRLE4 = 2;
  static constexpr uint32_t kCompressionBitFields = 3;
  // The one alpha layout the rows are read with: the fourth byte of a 32-bit pixel.
  static constexpr uint32_t kAlphaMask = 0xFF000000;

  DBMPGraphicData() = default;

  QRESULT Open(IQrnStream* stream, bool with_file_header);
  // Once after Open: checks the header, reads masks and palette, sets up the row buffer.
  QRESULT ReadPalette(ICanvas* canvas);

  QRESULT ReadRow(QColor** row, const QColor* transparent) override;
  QRESULT SkipRows(uint32_t count) override;
  // Past the end of a compressed bitmap: every row is palette entry 0.
  bool RemainingRowsAreUniform(QColor* pixel, const QColor* transparent) override;
  // Third value: the colours-used field.
  QRESULT GetInfo(int32_t* height, int32_t* width, int32_t* third) override;

  const BitmapInfoHeader& GetHeader() const { return header_; }

 protected:
  ~DBMPGraphicData() override;

 private:
  QRESULT CheckHeader() const;
  QRESULT DecodeNextRow();
  QRESULT DecodeRleRow();
  void PutRlePixel(uint32_t* column, uint8_t value);
  QRESULT ReadByte(uint8_t* value, bool* end);

  IQrnStream* stream_ = nullptr;
  BitmapInfoHeader header_ = {};
  uint32_t header_start_ = 0;
  QColor* palette_ = nullptr;
  uint32_t palette_size_ = 0;
  uint32_t row_bytes_ = 0;
  uint8_t* row_buffer_ = nullptr;
  uint32_t masks_[3] = {0, 0, 0};
  // Bit-field bitmaps whose header has room for it: the alpha channel's mask, else 0.
  uint32_t alpha_mask_ = 0;
  // Bits per stored pixel after decoding; RLE4 pixels are kept one a byte.
  uint32_t pixel_bits_ = 0;
  bool end_of_bitmap_ = false;
  bool row_blank_ = false;
};

}  // namespace platformlib
