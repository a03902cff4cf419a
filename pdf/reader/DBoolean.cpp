// DBoolean: reading true and false.
#include "pdf/reader/DBoolean.h"

#include <cstring>

#include "common/GeneralErrors.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

// Recognises true or false at a file position and keeps the value with the offset where the word
// ends. Parse changes both fields only on a match, so after a failure they still hold what they
// held before.
void DBoolean::Reset() {
  end_offset_ = kNotKnown;
  value_ = 0;
}

QRESULT DBoolean::GetEndOffset(int32_t* end) {
  if (end == nullptr) return generalErrInvalidParameter;
  *end = end_offset_;
  return kOk;
}

QRESULT DBoolean::Parse(DPDFFileStream* file, int32_t position) {
  if (file == nullptr) return generalErrInvalidParameter;
  char word[6] = {};
  uint32_t got = 0;
  // The byte after the word is not looked at.
  QRESULT result = file->ReadAt(position, 4, word, &got);
  if (result != kOk) return result;
  if (std::memcmp(word, "true", 4) == 0) {
    value_ = 1;
    // The end is the last character itself: "true" at 10 ends at 13.
    end_offset_ = position + 3;
    return kOk;
  }
  result = file->ReadAt(position, 5, word, &got);
  if (result != kOk) return result;
  if (std::memcmp(word, "false", 5) == 0) {
    value_ = 0;
    end_offset_ = position + 4;
    return kOk;
  }
  return pdfErrSyntax;
}

}  // namespace pdf
