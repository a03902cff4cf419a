// DName: reading Names.
#include "pdf/reader/DName.h"

#include "common/GeneralErrors.h"
#include "pdf/reader/DPDFFileStream.h"

namespace pdf {

// Reads a PDF name at a file position into text_ and keeps the offset of its last byte, which is
// kNotKnown until a Parse succeeds.
void DName::Reset() {
  text_.Clear();
  end_offset_ = kNotKnown;
}

QRESULT DName::GetEndOffset(int32_t* end) {
  if (end == nullptr) return generalErrInvalidParameter;
  *end = end_offset_;
  return kOk;
}

QRESULT DName::Parse(DPDFFileStream* file, int32_t position) {
  if (file == nullptr) return generalErrInvalidParameter;
  text_.Clear();
  // The slash, then every regular byte.
  int32_t last = kNotKnown;
  QRESULT result = file->ReadRegularRun(position, 1, &text_, &last);
  // A failed read leaves end_offset_ as it was.
  if (result == kOk) end_offset_ = last;
  return result;
}

}  // namespace pdf
