// DPredictorStream: row-wise reconstruction of predicted samples, decoded forward from the
// first row again when a reader goes back.
#include "pdf/reader/DPredictorStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

// Undoes TIFF and PNG row prediction for a reader that may ask for bytes at any position. Init
// checks the row shape and rewinds the source; the first predicted Read allocates two row buffers,
// and DecodeNextRow then rebuilds one row at a time, because a row may depend on the one above it.
// Read and Seek work on position_, which counts output bytes, not source bytes. Going back to an
// earlier row means ClearRows and decoding from row 0 again.
DPredictorStream::DPredictorStream() : DDecodingStream(generalErrNotImplemented, this) {}

DPredictorStream::~DPredictorStream() {
  delete[] previous_;
  delete[] current_;
}

QRESULT DPredictorStream::SetSource(IQrnStream* source) { return Init(source, kKindNone, 1, 8, 1, 1); }

QRESULT DPredictorStream::Init(IQrnStream* source, uint32_t kind, uint32_t colors,
                               uint32_t bits_per_component, uint32_t columns,
                               uint32_t early_change) {
  if (source == nullptr) return generalErrInvalidParameter;
  if (kind > kKindPng) return pdfErrNoDecoder;
  if (kind != kKindNone) {
    if (colors == 0 || colors > 32 || bits_per_component == 0 || bits_per_component > 16 ||
        columns == 0) {
      return pdfErrSyntax;
    }
    // The product is taken in 64 bits. 3 colours of 8 bits over 100 columns give 2400 bits: a row
    // of 300 bytes and 3 bytes per pixel. One 1-bit colour rounds up to 1 byte per pixel.
    uint64_t bits = uint64_t(colors) * bits_per_component * columns;
    if ((bits + 7) / 8 > kMaxRowBytes) return pdfErrSyntax;
    row_bytes_ = uint32_t((bits + 7) / 8);
    bytes_per_pixel_ = (colors * bits_per_component + 7) / 8;
  }
  kind_ = kind;
  colors_ = colors;
  bits_per_component_ = bits_per_component;
  columns_ = columns;
  early_change_ = early_change;
  // The buffers were sized for the former row_bytes_; null makes the next predicted Read allocate
  // them anew.
  delete[] previous_;
  delete[] current_;
  previous_ = current_ = nullptr;
  row_ = -1;
  row_complete_ = false;
  position_ = 0;
  HoldSource(source);
  return source_->Seek(0, 0);
}

void DPredictorStream::ClearRows() {
  std::memset(previous_, 0, row_bytes_);
  std::memset(current_, 0, row_bytes_);
  row_ = -1;
  row_complete_ = true;  // the all-zero row before the first
}

QRESULT DPredictorStream::DecodeNextRow() {
  // Filter 2 adds the rebuilt row above, so that row must be saved before current_ is overwritten.
  std::memcpy(previous_, current_, row_bytes_);
  ++row_;
  row_complete_ = false;
  // A PNG row has one filter byte ahead of its samples: with 300-byte rows, row 2 starts at source
  // offset 602.
  uint64_t stride = kind_ == kKindPng ? uint64_t(row_bytes_) + 1 : row_bytes_;
  uint64_t offset = uint64_t(row_) * stride;
  if (offset > UINT32_MAX) return kOk;  // past any source
  uint32_t got = 0;
  uint8_t filter = 0;
  QRESULT result;
  if (kind_ == kKindPng) {
    result = ReadSource(uint32_t(offset), 1, &filter, &got);
    if (result != kOk || got != 1) return result;
    if (filter > 2) return pdfErrNoDecoder;
    result = source_->Read(row_bytes_, current_, &got);
  } else {
    if (kind_ == kKindTiff && bits_per_component_ != 8) return pdfErrNoDecoder;
    result = ReadSource(uint32_t(offset), row_bytes_, current_, &got);
  }
  // A short row leaves row_complete_ false, which Read takes as the end of the data.
  if (result != kOk || got != row_bytes_) return result;
  uint32_t bpp = bytes_per_pixel_;
  if (kind_ == kKindTiff || filter == 1) {
    // Runs left to right, since each sum needs the byte already rebuilt bpp places earlier; the
    // first bpp bytes stand as read.
    for (uint32_t i = bpp; i < row_bytes_; ++i) current_[i] = uint8_t(current_[i] + current_[i - bpp]);
  } else if (filter == 2) {
    for (uint32_t i = 0; i < row_bytes_; ++i) current_[i] = uint8_t(current_[i] + previous_[i]);
  }
  row_complete_ = true;
  return kOk;
}

QRESULT DPredictorStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  if (read == nullptr || (buffer == nullptr && count != 0)) return generalErrInvalidParameter;
  *read = 0;
  if (source_ == nullptr) return generalErrNULLPointer;
  if (kind_ == kKindNone) {
    QRESULT result = ReadSource(position_, count, buffer, read);
    position_ += *read;
    return result;
  }
  if (current_ == nullptr) {
    previous_ = new (std::nothrow) uint8_t[row_bytes_]();
    current_ = new (std::nothrow) uint8_t[row_bytes_]();
    if (previous_ == nullptr || current_ == nullptr) {
      delete[] previous_;
      delete[] current_;
      previous_ = current_ = nullptr;
      return generalErrMemoryError;
    }
    ClearRows();
  }
  uint8_t* target = static_cast<uint8_t*>(buffer);
  while (*read < count) {
    // With 300-byte rows, position 650 lies in row 2 at offset 50, so this pass copies at most 250
    // bytes.
    int64_t wanted = position_ / row_bytes_;
    if (wanted < row_) ClearRows();
    while (row_ < wanted && row_complete_) {
      QRESULT result = DecodeNextRow();
      if (result != kOk) return result;
    }
    if (row_ != wanted || !row_complete_) break;  // the data ended before the position
    uint32_t offset = position_ % row_bytes_;
    uint32_t n = std::min(count - *read, row_bytes_ - offset);
    std::memcpy(target + *read, current_ + offset, n);
    *read += n;
    position_ += n;
  }
  return kOk;
}

QRESULT DPredictorStream::Seek(int32_t offset, uint32_t origin) {
  uint32_t before = position_;
  QRESULT result = DDecodingStream::Seek(offset, origin);
  if (result == kOk && origin == 0 && position_ < before && current_ != nullptr) {
    ClearRows();
  }
  return result;
}

// For PNG rows the filter bytes are taken off: 903 source bytes at 300 bytes a row are 3 rows,
// giving 900.
QRESULT DPredictorStream::GetSize(uint32_t* size) {
  if (size == nullptr) return generalErrInvalidParameter;
  if (source_ == nullptr) return generalErrNULLPointer;
  uint32_t source_size = 0;
  QRESULT result = source_->GetSize(&source_size);
  if (result != kOk) return result;
  *size = kind_ == kKindPng ? source_size - source_size / (row_bytes_ + 1) : source_size;
  return kOk;
}

}  // namespace pdf
