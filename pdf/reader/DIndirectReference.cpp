// DIndirectReference: reading N G R.
#include "pdf/reader/DIndirectReference.h"

#include "common/GeneralErrors.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

void DIndirectReference::Reset() {
  object_number_ = kNotKnown;
  generation_ = kNotKnown;
  end_offset_ = kNotKnown;
}

QRESULT DIndirectReference::GetEndOffset(int32_t* end) {
  if (end == nullptr) return generalErrInvalidParameter;
  *end = end_offset_;
  return kOk;
}

// Each step runs only if the one before succeeded, and the members are set after the last check,
// so a failed Parse leaves the earlier reference in place.
QRESULT DIndirectReference::Parse(DPDFFileStream* file, int32_t position) {
  if (file == nullptr) return generalErrInvalidParameter;
  DNumber number;
  uint32_t object_number = 0;
  uint32_t generation = 0;
  int32_t end = 0;
  uint8_t b = 0;
  QRESULT result = number.Parse(file, position);
  if (result == kOk) result = number.GetUInt(&object_number);
  if (result == kOk) result = number.GetEndOffset(&end);
  // end goes in as the last byte of the number and comes back as the position of the next token.
  // For "12 0 R" at 40 it runs through 41, 43, 43 and 45, the offset of the R.
  if (result == kOk) result = file->ReadToken(DPDFFileStream::kClassNotWhite, 0, end, &b, &end);
  if (result == kOk) result = number.Parse(file, end);
  if (result == kOk) result = number.GetUInt(&generation);
  if (result == kOk) result = number.GetEndOffset(&end);
  if (result == kOk) result = file->ReadToken(DPDFFileStream::kClassNotWhite, 0, end, &b, &end);
  if (result != kOk) return result;
  if (b != 'R') return pdfErrSyntax;
  object_number_ = static_cast<int32_t>(object_number);
  generation_ = static_cast<int32_t>(generation);
  end_offset_ = end;
  return kOk;
}

}  // namespace pdf
