// DPredictorStream: undoes the TIFF predictor 2 and the PNG row filters over the output of an
// LZW or Flate decoder, one row at a time; kind 0 passes the bytes through.
#pragma once

#include <cstdint>

#include "pdf/reader/DDecodingStream.h"

namespace pdf {

class DPredictorStream : public DDecodingStream {
 public:
  static constexpr uint32_t kKindNone = 0;
  static constexpr uint32_t kKindTiff = 1;
  static constexpr uint32_t kKindPng = 2;

  DPredictorStream();
  ~DPredictorStream() override;

  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT Seek(int32_t offset, uint32_t origin) override;
  QRESULT GetSize(uint32_t* size) override;
  // Kind 0 with one 8-bit colour and one column.
  QRESULT SetSource(IQrnStream* source) override;
  // The source and the /DecodeParms values; parameters that make no row (no columns, more
  // than 32 colours, a depth above 16 bits, rows beyond kMaxRowBytes) give 0x7371C02.
  QRESULT Init(IQrnStream* source, uint32_t kind, uint32_t colors, uint32_t bits_per_component,
               uint32_t columns, uint32_t early_change);

  static constexpr uint32_t kMaxRowBytes = 1u << 24;

 private:
  // Decodes row row_ + 1 into current_; row_complete_ stays false at the end of the data.
  QRESULT DecodeNextRow();
  void ClearRows();

  uint32_t kind_ = kKindNone;
  uint32_t colors_ = 1;
  uint32_t bits_per_component_ = 8;
  uint32_t columns_ = 1;
  uint32_t early_change_ = 1;
  uint32_t bytes_per_pixel_ = 1;
  uint32_t row_bytes_ = 1;
  int64_t row_ = -1;                // index of the row in current_
  bool row_complete_ = false;
  uint8_t* previous_ = nullptr;
  uint8_t* current_ = nullptr;
};

}  // namespace pdf
