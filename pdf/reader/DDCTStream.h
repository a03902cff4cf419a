// DDCTStream: the /DCTDecode filter: a JPEG's decoded samples as plain bytes, row after row,
// one byte per component (grey; red, green, blue; or C, M, Y, K).
#pragma once

#include <cstdint>

#include "pdf/reader/DDecodingStream.h"

namespace pdf {

class DJPGGraphicData;

class DDCTStream : public DDecodingStream {
 public:
  DDCTStream();
  ~DDCTStream() override;

  // components x width x height once the header was read, else 0x7371F01.
  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSource(IQrnStream* source) override;
  // color_transform: the stream's /ColorTransform, -1 when not given.
  virtual QRESULT Init(IQrnStream* source, int32_t color_transform);
  // Drops the decoder; the next read opens it again over the source's start.
  virtual QRESULT Restart();

 private:
  friend class DDecodingStream;
  QRESULT RestartDecoding();
  QRESULT DecodeMore(bool* ended);
  QRESULT OpenDecoder();
  QRESULT DecodeRow();
  void CloseDecoder();

  DJPGGraphicData* decoder_ = nullptr;
  bool first_row_ = true;
  bool more_rows_ = false;
  uint32_t size_ = 0x7FFF7FFF;
  bool size_known_ = false;
  uint8_t* row_ = nullptr;   // the window
  uint32_t width_ = 0;
  uint32_t components_ = 0;
  int32_t color_transform_ = -1;
};

}  // namespace pdf
