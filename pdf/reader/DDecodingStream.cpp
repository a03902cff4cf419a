// DDecodingStream: reference counting, source handling and the refused operations shared by
// the decoding streams.
#include "pdf/reader/DDecodingStream.h"

#include "common/GeneralErrors.h"

namespace pdf {

DDecodingStream::DDecodingStream(QRESULT not_implemented) : not_implemented_(not_implemented) {}

DDecodingStream::~DDecodingStream() { HoldSource(nullptr); }

uint32_t DDecodingStream::AddRef() { return ++reference_count_; }

uint32_t DDecodingStream::Release() {
  uint32_t count = --reference_count_;
  if (count == 0) delete this;
  return count;
}

QRESULT DDecodingStream::Write(uint32_t, const void*, uint32_t* written) {
  if (written != nullptr) *written = 0;
  return not_implemented_;
}

QRESULT DDecodingStream::Seek(int32_t offset, uint32_t origin) {
  int64_t target;
  if (origin == 0) {
    target = offset;
  } else if (origin == 1) {
    target = int64_t(position_) + offset;
  } else {
    return not_implemented_;
  }
  if (target < 0 || target > int64_t(UINT32_MAX)) return generalErrInvalidParameter;
  position_ = uint32_t(target);
  return kOk;
}

QRESULT DDecodingStream::Tell(uint32_t* position) {
  if (position == nullptr) return generalErrInvalidParameter;
  *position = position_;
  return kOk;
}

QRESULT DDecodingStream::SetSize(uint32_t) { return not_implemented_; }
QRESULT DDecodingStream::Insert(uint32_t, const void*) { return not_implemented_; }
QRESULT DDecodingStream::Delete(uint32_t) { return not_implemented_; }

void DDecodingStream::HoldSource(IQrnStream* source) {
  if (source != nullptr) source->AddRef();
  if (source_ != nullptr) source_->Release();
  source_ = source;
}

QRESULT DDecodingStream::ReadSource(uint32_t offset, uint32_t count, void* buffer, uint32_t* got) {
  *got = 0;
  if (source_ == nullptr) return generalErrNULLPointer;
  if (offset > uint32_t(INT32_MAX)) return kOk;  // beyond any source a seek can reach
  QRESULT result = source_->Seek(int32_t(offset), 0);
  if (result != kOk) return result;
  return source_->Read(count, buffer, got);
}

}  // namespace pdf
