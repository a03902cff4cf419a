// DPDFImageStream: forwards the stream operations to the sample (or mask) stream and keeps the
// image description with the tables it owns.
#include "pdf/reader/DPDFImageStream.h"

#include <cstring>

#include "common/GeneralErrors.h"
#include "pdf/reader/DPDFFileStream.h"

namespace pdf {

// Presents a decoded PDF image as a stream: reading and positioning go straight to the sample
// stream, with a parallel set of calls for the mask's own stream. The object holds counted
// references to those streams and to the file, and owns the tables inside its two image
// descriptions. SetImage must come before the sample calls, which otherwise return
// generalErrInvalidParameter.
DPDFImageStream::DPDFImageStream() = default;

DPDFImageStream::~DPDFImageStream() {
  if (samples_ != nullptr) samples_->Release();
  if (mask_samples_ != nullptr) mask_samples_->Release();
  // The samples go first: they read this file.
  if (file_ != nullptr) file_->Release();
  FreeTables(&image_);
  FreeTables(&mask_);
}

// Keeps the file alive as long as this object needs it; null just lets the old one go. The new
// reference is taken before the old is released, so passing the file already held cannot destroy
// it.
void DPDFImageStream::HoldFile(DPDFFileStream* file) {
  if (file != nullptr) file->AddRef();
  if (file_ != nullptr) file_->Release();
  file_ = file;
}

// Nulls the pointers after deletion so that a second call on the same description does no harm.
// The tables must come from new[].
void DPDFImageStream::FreeTables(PDFImageInfo* info) {
  delete[] info->decode;
  delete[] info->palette;
  info->decode = nullptr;
  info->palette = nullptr;
}

uint32_t DPDFImageStream::AddRef() { return ++reference_count_; }

uint32_t DPDFImageStream::Release() {
  uint32_t count = --reference_count_;
  if (count == 0) delete this;
  return count;
}

QRESULT DPDFImageStream::SetImage(const PDFImageInfo* info, IQrnStream* samples) {
  if (info == nullptr || samples == nullptr) return generalErrInvalidParameter;
  // Given image_ itself, FreeTables would delete the tables before the description is copied from
  // it.
  if (info == &image_) return generalErrInvalidParameter;
  FreeTables(&image_);
  // From here the tables in image_ are this object's to delete, at the next SetImage or in the
  // destructor.
  image_ = *info;
  // AddRef comes before Release for the case where the same stream is set again.
  samples->AddRef();
  if (samples_ != nullptr) samples_->Release();
  samples_ = samples;
  return kOk;
}

QRESULT DPDFImageStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  if (samples_ == nullptr || buffer == nullptr) return generalErrInvalidParameter;
  return samples_->Read(count, buffer, read);
}

// The stream is read-only; the error tells a stream without samples from one that merely cannot be
// written.
QRESULT DPDFImageStream::Write(uint32_t, const void*, uint32_t*) {
  return samples_ != nullptr ? generalErrNotImplemented : generalErrInvalidParameter;
}

QRESULT DPDFImageStream::Seek(int32_t offset, uint32_t origin) {
  if (samples_ == nullptr) return generalErrInvalidParameter;
  return samples_->Seek(offset, origin);
}

QRESULT DPDFImageStream::Tell(uint32_t* position) {
  if (samples_ == nullptr) return generalErrInvalidParameter;
  return samples_->Tell(position);
}

QRESULT DPDFImageStream::GetSize(uint32_t* size) {
  if (samples_ == nullptr) return generalErrInvalidParameter;
  return samples_->GetSize(size);
}

QRESULT DPDFImageStream::SetSize(uint32_t) {
  return samples_ != nullptr ? generalErrNotImplemented : generalErrInvalidParameter;
}

QRESULT DPDFImageStream::GetImageInfo(PDFImageInfo* info) {
  if (info == nullptr) return generalErrInvalidParameter;
  *info = image_;
  return kOk;
}

QRESULT DPDFImageStream::GetMaskInfo(PDFImageInfo* info) {
  // The mask description depends on mask_present_, whereas the mask's stream calls test only
  // mask_samples_.
  if (info == nullptr || !mask_present_) return generalErrInvalidParameter;
  *info = mask_;
  return kOk;
}

QRESULT DPDFImageStream::SetOrientation(uint32_t flag) {
  // Any nonzero flag is stored as 1.
  orientation_ = flag != 0 ? 1 : 0;
  return kOk;
}

uint32_t DPDFImageStream::GetOrientation() { return orientation_; }

QRESULT DPDFImageStream::ReadMask(uint32_t count, void* buffer, uint32_t* read) {
  if (mask_samples_ == nullptr || buffer == nullptr) return generalErrInvalidParameter;
  return mask_samples_->Read(count, buffer, read);
}

QRESULT DPDFImageStream::WriteMask(uint32_t, const void*, uint32_t*) {
  return mask_samples_ != nullptr ? generalErrNotImplemented : generalErrInvalidParameter;
}

QRESULT DPDFImageStream::SeekMask(int32_t offset, uint32_t origin) {
  if (mask_samples_ == nullptr) return generalErrInvalidParameter;
  return mask_samples_->Seek(offset, origin);
}

QRESULT DPDFImageStream::TellMask(uint32_t* position) {
  if (mask_samples_ == nullptr) return generalErrInvalidParameter;
  return mask_samples_->Tell(position);
}

QRESULT DPDFImageStream::GetMaskSize(uint32_t* size) {
  if (mask_samples_ == nullptr) return generalErrInvalidParameter;
  return mask_samples_->GetSize(size);
}

QRESULT DPDFImageStream::SetMaskSize(uint32_t) {
  return mask_samples_ != nullptr ? generalErrNotImplemented : generalErrInvalidParameter;
}

QRESULT DPDFImageStream::SetPaintColor(const uint8_t color[4]) {
  if (color == nullptr) return generalErrInvalidParameter;
  // The colour lives inside image_, so a later SetImage replaces it with the one in the new
  // description.
  std::memcpy(image_.paint_color, color, 4);
  return kOk;
}

}  // namespace pdf
