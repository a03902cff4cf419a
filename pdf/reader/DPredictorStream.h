// DPredictorStream: undoes the TIFF predictor 2 or the PNG row filters over the output of an
// LZW or Flate decoder, one row at a time; kind 0 passes the data through.
#pragma once

#include <cstdint>

#include "common/IQrnStreamStream.h"

namespace pdf {

class DPredictorStream : public IQrnStreamStream {
 public:
  static constexpr uint32_t kKindNone = 0;
  static constexpr uint32_t kKindTiff = 1;
  static constexpr uint32_t kKindPng = 2;
  // Rows wider than this are refused rather than allocated.
  static constexpr uint32_t kMaxRowBytes = 1u << 24;

  DPredictorStream();
  ~DPredictorStream() override;
  DPredictorStream(const DPredictorStream&) = delete;
  DPredictorStream& operator=(const DPredictorStream&) = delete;

  uint32_t AddRef() override;
  uint32_t Release() override;
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override;
  QRESULT Write(uint32_t count, const void* buffer, uint32_t* written) override;
  QRESULT Seek(int32_t offset, uint32_t origin) override;
  QRESULT Tell(uint32_t* position) override;
  QRESULT GetSize(uint32_t* size) override;
  QRESULT SetSize(uint32_t size) override;
  QRESULT Insert(uint32_t count, const void* bytes) override;
  QRESULT Delete(uint32_t count) override;
  // Kind 0 with one 8-bit colour per column.
  QRESULT SetSource(IQrnStream* source) override;
  QRESULT Init(IQrnStream* source, uint32_t kind, uint32_t colors, uint32_t bits_per_component,
               uint32_t columns, uint32_t early_change);

 private:
  QRESULT DecodeNextRow(bool* ended);
  void ClearRows();

  uint32_t reference_count_;
  IQrnStream* source_;
  uint32_t kind_;
  uint32_t colors_;
  uint32_t bits_per_component_;
  uint32_t columns_;
  uint32_t early_change_;
  uint32_t bytes_per_pixel_;
  uint32_t row_bytes_;
  uint32_t position_;
  int64_t row_index_;
  uint8_t* previous_row_;
  uint8_t* current_row_;
  uint8_t ended_;
};

}  // namespace pdf
