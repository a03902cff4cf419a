// DKeyWord: reading KeyWords.
#include "pdf/reader/DKeyWord.h"

#include "common/GeneralErrors.h"
#include "pdf/reader/DPDFFileStream.h"

namespace pdf {

void DKeyWord::Reset() {
  text_.Clear();
  end_offset_ = kNotKnown;
}

QRESULT DKeyWord::GetEndOffset(int32_t* end) {
  if (end == nullptr) return generalErrInvalidParameter;
  *end = end_offset_;
  return kOk;
}

QRESULT DKeyWord::Parse(DPDFFileStream* file, int32_t position) {
  if (file == nullptr) return generalErrInvalidParameter;
  text_.Clear();
  int32_t index = 0;
  for (;; ++index) {
    uint8_t b = 0;
    uint8_t present = 0;
    QRESULT result = file->GetByte(position + index, &b, &present);
    if (result != kOk) return result;
    if (!present || (!DPDFFileStream::IsRegular(b))) break;
    if (!text_.Append(b)) return generalErrMemoryError;
  }
  end_offset_ = position + index - 1;
  return kOk;
}

}  // namespace pdf
