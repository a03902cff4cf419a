// DPictGraphicData: row decoder of the pixel maps and bit maps inside PICT pictures
// (unpacked and PackBits rows; indexed 1 to 8 bits, direct 16 and 32 bits).
#pragma once

#include <cstdint>

#include "platformlib/DGraphicData.h"
#include "platformlib/PictReader.h"

namespace platformlib {

class DPictGraphicData : public DGraphicData {
 public:
  DPictGraphicData() = default;

  // Reads the pixel-map record up to its pixel data through the reader, which stays the
  // caller's and must outlive the decoder.
  QRESULT Open(bool skip_base_address, bool has_colour_table, bool has_mode_word, bool has_region,
               PictReader* reader);

  QRESULT ReadRow(QColor** row, const QColor* transparent) override;
  QRESULT SkipRows(uint32_t count) override;
  // Third value: the pixel size.
  QRESULT GetInfo(int32_t* height, int32_t* width, int32_t* third) override;

  QRESULT SkipRemainingRows();
  QRESULT SkipAllRows();
  // The rows of the BitsRect and BitsRgn opcodes are stored unpacked whatever their width;
  // the caller that read the opcode says so before the first row.
  void SetRowsUnpacked(bool unpacked) { rows_unpacked_ = unpacked; }

  const PictPixMapHeader& GetHeader() const { return header_; }
  const QRect& GetSourceRect() const { return source_; }
  const QRect& GetDestinationRect() const { return destination_; }
  uint16_t GetMode() const { return mode_; }

 protected:
  ~DPictGraphicData() override = default;

 private:
  uint32_t RowBytes() const { return header_.row_bytes & 0x3FFF; }
  QRESULT ReadPackedByteCount(uint32_t* count);
  QRESULT ReadPackedRow(uint8_t* out, uint32_t out_size, uint32_t unit);
  QRESULT ReadIndexedRow(QColor* pixels);
  QRESULT ReadDirect16Row(QColor* pixels);
  QRESULT ReadDirect32Row(QColor* pixels);
  QColor Entry(uint32_t index) const;

  PictReader* reader_ = nullptr;
  PictPixMapHeader header_ = {};
  PictColourTable colour_table_;
  bool has_colour_table_ = false;
  QRect source_ = {0, 0, 0, 0};
  QRect destination_ = {0, 0, 0, 0};
  uint16_t mode_ = 0;
  uint32_t rows_delivered_ = 0;
  bool rows_unpacked_ = false;
};

}  // namespace platformlib
