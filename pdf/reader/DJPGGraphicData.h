// DJPGGraphicData: the JPEG decoder over libjpeg (baseline and progressive), reading its data
// from a stream and delivering rows of 32-bit pixels; every libjpeg error becomes a result code.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "common/IGraphicData.h"
#include "common/IQrnStream.h"

namespace pdf {

class DJPGGraphicData : public IGraphicData {
 public:
  // /ColorTransform of a PDF image: applies when the JPEG has no Adobe marker.
  static constexpr int32_t kTransformUnset = -1;

  DJPGGraphicData();
  DJPGGraphicData(const DJPGGraphicData&) = delete;
  DJPGGraphicData& operator=(const DJPGGraphicData&) = delete;

  IGraphicData* AddRefGraphicData() override;
  uint32_t Release() override;
  QRESULT ReadRow(QColor** row, const QColor* key) override;
  QRESULT SkipRows(uint32_t count) override;
  // Height and width in pixels, and the components per pixel (1, 3 or 4).
  QRESULT GetInfo(int32_t* height, int32_t* width, int32_t* components) override;
  ~DJPGGraphicData() override;

  // Reads the header and starts decompressing; 0x7371307 for data libjpeg cannot decode.
  QRESULT Open(IQrnStream* source, int32_t color_transform = kTransformUnset);
  // Rows not yet delivered.
  bool HasMoreRows() const;
  // The next row as libjpeg gives it, the components of each pixel in turn, into the caller's
  // buffer of width x components bytes.
  QRESULT ReadSamples(uint8_t* row);

  // libjpeg's error record followed by the jump back into the call in progress.
  struct ErrorManager {
    jpeg_error_mgr standard;
    jmp_buf jump;
  };

 private:
  QRESULT ReadScanline(uint8_t* row);

  uint32_t reference_count_ = 1;
  bool created_ = false;
  bool started_ = false;
  IQrnStream* source_ = nullptr;
  jpeg_decompress_struct decompress_;
  ErrorManager error_;
  uint8_t* samples_ = nullptr;
};

}  // namespace pdf
