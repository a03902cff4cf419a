// DDCTStream: JPEG samples through DJPGGraphicData, one row held at a time; going back
// restarts the JPEG decoder.
#include "pdf/reader/DDCTStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"
#include "pdf/reader/DJPGGraphicData.h"
#include "pdf/reader/FilterErrors.h"

namespace pdf {

// Turns a JPEG source into sample bytes by lending the base class one decoded row at a time as its
// window. The base's Read calls DecodeMore, which opens the decoder on the first call and
// afterwards moves on by one row. Going back closes the decoder, so the rows before the new
// position are decoded again from the top.
DDCTStream::DDCTStream() : DDecodingStream(dctErrNotImplemented, this) {}

DDCTStream::~DDCTStream() { CloseDecoder(); }

QRESULT DDCTStream::SetSource(IQrnStream* source) { return Init(source, -1); }

QRESULT DDCTStream::Init(IQrnStream* source, int32_t color_transform) {
  if (source == nullptr) return generalErrInvalidParameter;
  CloseDecoder();
  HoldSource(source);
  color_transform_ = color_transform;
  position_ = 0;
  first_row_ = true;
  return source_->Seek(0, 0);
}

// window_ points into row_, so both go together. ClearWindow also sets the base to 0, where the
// reopened decoder begins.
void DDCTStream::CloseDecoder() {
  if (decoder_ != nullptr) decoder_->Release();
  decoder_ = nullptr;
  delete[] row_;
  row_ = nullptr;
  ClearWindow();
  window_ = nullptr;
  more_rows_ = false;
}

QRESULT DDCTStream::OpenDecoder() {
  decoder_ = new (std::nothrow) DJPGGraphicData();
  if (decoder_ == nullptr) return generalErrMemoryError;
  QRESULT result = decoder_->Open(source_, color_transform_);
  int32_t height = 0, width = 0, components = 0;
  if (result == kOk) result = decoder_->GetInfo(&height, &width, &components);
  if (result == kOk) {
    width_ = static_cast<uint32_t>(width);
    components_ = static_cast<uint32_t>(components);
    size_ = components_ * width_ * static_cast<uint32_t>(height);  // Open checked that this fits
    size_known_ = true;
    // One row is enough: 100 RGB pixels take 300 bytes, and with 50 rows size_ is 15000.
    row_ = new (std::nothrow) uint8_t[size_t(components_) * width_];
    if (row_ == nullptr) result = dctErrRowBuffer;
    window_ = row_;
  }
  // Closing clears the kept fault, but Read stores the returned code afterwards, so the failure
  // still sticks.
  if (result != kOk) CloseDecoder();
  return result;
}

QRESULT DDCTStream::DecodeRow() {
  // The row's samples are libjpeg's own: gray, RGB or CMYK bytes, pixel after pixel.
  QRESULT result = decoder_->ReadSamples(row_);
  // The count is still 0 here, so a failed row delivers no bytes.
  if (result != kOk) return result;
  window_count_ = components_ * width_;
  more_rows_ = decoder_->HasMoreRows();
  return kOk;
}

QRESULT DDCTStream::Restart() {
  CloseDecoder();
  first_row_ = true;
  return kOk;
}

QRESULT DDCTStream::RestartDecoding() { return Restart(); }

QRESULT DDCTStream::DecodeMore(bool* ended) {
  QRESULT result;
  if (first_row_) {
    // The decoder opens at the first read.
    first_row_ = false;
    result = OpenDecoder();
  } else {
    // The base passes the consumed row before row_ is overwritten: with 300-byte rows it goes 0,
    // 300, 600.
    window_base_ += window_count_;
    window_count_ = 0;
    result = kOk;
  }
  // The last row is reported as ended while it still fills the window; Read hands it out before it
  // looks at that flag.
  if (result == kOk) result = DecodeRow();
  *ended = !more_rows_;
  return result;
}

QRESULT DDCTStream::GetSize(uint32_t* size) {
  if (size == nullptr) return generalErrInvalidParameter;
  if (!size_known_) return streamErrSizeUnknown;
  *size = size_;
  return kOk;
}

}  // namespace pdf
