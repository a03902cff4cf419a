// DNullObject: reading null.
#include "pdf/reader/DNullObject.h"

#include <cstring>

#include "common/GeneralErrors.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

// Matches the four bytes of the word null at a given position and keeps the offset of the last one
// for GetEndOffset.
QRESULT DNullObject::GetEndOffset(int32_t* end) {
  if (end == nullptr) return generalErrInvalidParameter;
  *end = end_offset_;
  return kOk;
}

QRESULT DNullObject::Parse(DPDFFileStream* file, int32_t position) {
  if (file == nullptr) return generalErrInvalidParameter;
  char word[4] = {};
  uint32_t got = 0;
  QRESULT result = file->ReadAt(position, 4, word, &got);
  if (result != kOk) return result;
  // A short read near the end of the file counts as a syntax error.
  if (got != 4 || std::memcmp(word, "null", 4) != 0) return pdfErrSyntax;
  // Inclusive end: a word at 100 ends at 103.
  end_offset_ = position + 3;
  return kOk;
}

}  // namespace pdf
