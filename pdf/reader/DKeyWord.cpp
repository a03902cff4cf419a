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

// The end offset changes only on success, but the text is cleared first, so after a failed read an
// earlier offset can stand beside text that is no longer the earlier word.
QRESULT DKeyWord::Parse(DPDFFileStream* file, int32_t position) {
  if (file == nullptr) return generalErrInvalidParameter;
  text_.Clear();
  int32_t last = kNotKnown;
  QRESULT result = file->ReadRegularRun(position, 0, &text_, &last);
  if (result == kOk) end_offset_ = last;
  return result;
}

}  // namespace pdf
