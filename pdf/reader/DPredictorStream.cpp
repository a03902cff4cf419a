// DPredictorStream: row decoding of the TIFF and PNG predictors.
#include "pdf/reader/DPredictorStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

DPredictorStream::DPredictorStream()
    : reference_count_(1),
      source_(nullptr),
      kind_(kKindNone),
      colors_(1),
      bits_per_component_(8),
      columns_(1),
      early_change_(1),
      bytes_per_pixel_(1),
      row_bytes_(1),
      position_(0),
      row_index_(-1),
      previous_row_(nullptr),
      current_row_(nullptr),
      ended_(0) {}

DPredictorStream::~DPredictorStream() {
  delete[] previous_row_;
  delete[] current_row_;
  if (source_ != nullptr) source_->Release();
}

uint32_t DPredictorStream::AddRef() { return ++reference_count_; }

uint32_t DPredictorStream::Release() {
  uint32_t count = --reference_count_;
  if (count == 0) delete this;
  return count;
}

QRESULT DPredictorStream::SetSource(IQrnStream* source) {
  return Init(source, kKindNone, 1, 8, 1, 1);
}

QRESULT DPredictorStream::Init(IQrnStream* source, uint32_t kind, uint32_t colors,
                               uint32_t bits_per_component, uint32_t columns,
                               uint32_t early_change) {
  if (source == nullptr) return generalErrInvalidParameter;
  uint64_t bits = uint64_t{colors} * bits_per_component;
  uint64_t row_bytes = (bits * columns + 7) / 8;
  if (kind != kKindNone && (row_bytes == 0 || row_bytes > kMaxRowBytes)) return pdfErrSyntax;
  source->AddRef();
  if (source_ != nullptr) source_->Release();
  source_ = source;
  kind_ = kind;
  colors_ = colors;
  bits_per_component_ = bits_per_component;
  columns_ = columns;
  early_change_ = early_change;
  bytes_per_pixel_ = static_cast<uint32_t>((bits + 7) / 8);
  if (bytes_per_pixel_ == 0) bytes_per_pixel_ = 1;
  row_bytes_ = static_cast<uint32_t>(row_bytes);
  position_ = 0;
  ClearRows();
  return source_->Seek(0, 0);
}

void DPredictorStream::ClearRows() {
  row_index_ = -1;
  ended_ = 0;
  if (previous_row_ != nullptr) std::memset(previous_row_, 0, row_bytes_);
  if (current_row_ != nullptr) std::memset(current_row_, 0, row_bytes_);
}

QRESULT DPredictorStream::DecodeNextRow(bool* ended) {
  *ended = false;
  std::memcpy(previous_row_, current_row_, row_bytes_);
  int64_t row = row_index_ + 1;
  uint64_t stride = kind_ == kKindPng ? uint64_t{row_bytes_} + 1 : row_bytes_;
  uint64_t at = static_cast<uint64_t>(row) * stride;
  if (at > INT32_MAX) {
    *ended = true;
    return kOk;
  }
  if (kind_ == kKindTiff && bits_per_component_ != 8) return pdfErrNoDecoder;
  QRESULT result = source_->Seek(static_cast<int32_t>(at), 0);
  uint8_t filter = 0;
  uint32_t got = 0;
  if (result == kOk && kind_ == kKindPng) {
    result = source_->Read(1, &filter, &got);
    if (result == kOk && got < 1) {
      *ended = true;
      return kOk;
    }
  }
  if (result == kOk) result = source_->Read(row_bytes_, current_row_, &got);
  if (result != kOk) return result;
  if (got < row_bytes_) {
    *ended = true;
    return kOk;
  }
  uint32_t bpp = bytes_per_pixel_;
  if (kind_ == kKindTiff) {
    for (uint32_t i = bpp; i < row_bytes_; ++i) current_row_[i] += current_row_[i - bpp];
  } else if (filter == 1) {
    for (uint32_t i = bpp; i < row_bytes_; ++i) current_row_[i] += current_row_[i - bpp];
  } else if (filter == 2) {
    for (uint32_t i = 0; i < row_bytes_; ++i) current_row_[i] += previous_row_[i];
  } else if (filter != 0) {
    return pdfErrNoDecoder;
  }
  row_index_ = row;
  return kOk;
}

QRESULT DPredictorStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (buffer == nullptr && count > 0) return generalErrInvalidParameter;
  if (source_ == nullptr) return generalErrNotInitialized;
  auto* out = static_cast<uint8_t*>(buffer);
  if (kind_ == kKindNone) {
    uint32_t got = 0;
    QRESULT result = source_->Seek(static_cast<int32_t>(position_), 0);
    if (result == kOk) result = source_->Read(count, out, &got);
    position_ += got;
    if (read != nullptr) *read = got;
    return result;
  }
  if (current_row_ == nullptr) {
    previous_row_ = new (std::nothrow) uint8_t[row_bytes_]();
    current_row_ = new (std::nothrow) uint8_t[row_bytes_]();
    if (previous_row_ == nullptr || current_row_ == nullptr) return generalErrMemoryError;
    ClearRows();
  }
  uint32_t delivered = 0;
  QRESULT result = kOk;
  while (delivered < count) {
    int64_t row = position_ / row_bytes_;
    if (row < row_index_) ClearRows();
    while (row_index_ < row && !ended_) {
      bool ended = false;
      if ((result = DecodeNextRow(&ended)) != kOk) break;
      if (ended) ended_ = 1;
    }
    if (result != kOk || row_index_ < row) break;
    uint32_t offset = position_ % row_bytes_;
    uint32_t chunk = std::min(count - delivered, row_bytes_ - offset);
    std::memcpy(out + delivered, current_row_ + offset, chunk);
    delivered += chunk;
    position_ += chunk;
  }
  if (read != nullptr) *read = delivered;
  return result;
}

QRESULT DPredictorStream::Seek(int32_t offset, uint32_t origin) {
  if (origin == 0) {
    position_ = static_cast<uint32_t>(offset);
  } else if (origin == 1) {
    position_ += static_cast<uint32_t>(offset);
  } else {
    return generalErrNotImplemented;
  }
  return kOk;
}

QRESULT DPredictorStream::Tell(uint32_t* position) {
  if (position == nullptr) return generalErrInvalidParameter;
  *position = position_;
  return kOk;
}

QRESULT DPredictorStream::GetSize(uint32_t* size) {
  if (size == nullptr) return generalErrInvalidParameter;
  if (source_ == nullptr) return generalErrNotInitialized;
  uint32_t source_size = 0;
  QRESULT result = source_->GetSize(&source_size);
  if (result != kOk) return result;
  *size = kind_ == kKindPng ? source_size - source_size / (row_bytes_ + 1) : source_size;
  return kOk;
}

QRESULT DPredictorStream::Write(uint32_t, const void*, uint32_t*) {
  return generalErrNotImplemented;
}
QRESULT DPredictorStream::SetSize(uint32_t) { return generalErrNotImplemented; }
QRESULT DPredictorStream::Insert(uint32_t, const void*) { return generalErrNotImplemented; }
QRESULT DPredictorStream::Delete(uint32_t) { return generalErrNotImplemented; }

}  // namespace pdf
