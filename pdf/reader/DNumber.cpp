// DNumber: reading numbers and the three conversions.
#include "pdf/reader/DNumber.h"

#include "common/GeneralErrors.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

// Keeps a number as the characters read by Parse or given to SetText, and works out an integer or
// float from them anew on each request. Parse checks the form and records the inclusive end
// offset; the getters only scan the stored text, so they need no file and leave the object
// unchanged.
void DNumber::Reset() {
  text_.Clear();
  end_offset_ = kNotKnown;
}

QRESULT DNumber::GetEndOffset(int32_t* end) {
  if (end == nullptr) return generalErrInvalidParameter;
  *end = end_offset_;
  return kOk;
}

// Leaves end_offset_ alone, since text set this way has no place in a file.
QRESULT DNumber::SetText(const char* text) {
  if (text == nullptr) return generalErrInvalidParameter;
  text_.Clear();
  for (; *text != 0; ++text) {
    if (!text_.Append(static_cast<uint8_t>(*text))) return generalErrMemoryError;
  }
  return kOk;
}

QRESULT DNumber::Parse(DPDFFileStream* file, int32_t position) {
  if (file == nullptr) return generalErrInvalidParameter;
  text_.Clear();
  bool point = false;
  int32_t index = 0;
  for (;; ++index) {
    uint8_t b = 0;
    uint8_t present = 0;
    QRESULT result = file->GetByte(position + index, &b, &present);
    if (result != kOk) return result;
    if (!present) break;
    bool digit = b >= '0' && b <= '9';
    if (index == 0) {
      // A sign is accepted only as the first byte; later it ends the number.
      if (!digit && b != '+' && b != '-' && b != '.') return pdfErrSyntax;
      point = b == '.';
    } else if (b == '.' && !point) {
      // Only one point belongs to a number, so 12.5.3 is read as 12.5 and stops at the second
      // point.
      point = true;
    } else if (!digit) {
      break;
    }
    if (!text_.Append(b)) return generalErrMemoryError;
  }
  if (index == 0) return pdfErrSyntax;
  // index is now the count of bytes taken: -12.5 at position 40 has 5 bytes and ends at 44.
  end_offset_ = position + index - 1;
  return kOk;
}

QRESULT DNumber::GetUInt(uint32_t* value) const {
  if (value == nullptr) return generalErrInvalidParameter;
  uint32_t v = 0;
  for (const char* p = text_.Text(); *p != 0; ++p) {
    if (*p == '-') return pdfErrSyntax;
    // Stopping here means only a minus sign before the point can fail.
    if (*p == '.') break;
    if (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p - '0');
  }
  *value = v;
  return kOk;
}

QRESULT DNumber::GetInt(int32_t* value) const {
  if (value == nullptr) return generalErrInvalidParameter;
  uint32_t v = 0;
  bool negative = false;
  bool digits_done = false;
  for (const char* p = text_.Text(); *p != 0; ++p) {
    if (*p == '-') negative = true;
    if (*p == '.') digits_done = true;
    if (!digits_done && *p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p - '0');
  }
  *value = static_cast<int32_t>(negative ? 0u - v : v);
  return kOk;
}

QRESULT DNumber::GetFloat(float* value) const {
  if (value == nullptr) return generalErrInvalidParameter;
  float v = 0.0f;
  float sign = 1.0f;
  int32_t point = -1;
  const char* text = text_.Text();
  for (int32_t i = 0; text[i] != 0; ++i) {
    char c = text[i];
    if (c == '-') {
      sign = -1.0f;
    } else if (c == '.' && point < 0) {
      point = i;
    } else if (c >= '0' && c <= '9') {
      float digit = static_cast<float>(c - '0');
      if (point < 0) {
        v = v * 10.0f + digit;
      } else {
        // For 3.25 the 2 is one place past the point and is scaled by 0.1, the 5 two places and
        // scaled by 0.1 twice.
        float scale = 1.0f;
        // Single-precision 0.1 multiplied once per place, as the device computes it; past
        // the float's range the places add nothing.
        for (int32_t k = 0; k < i - point && k < 64; ++k) scale *= 0.1f;
        v += digit * scale;
      }
    }
  }
  *value = v * sign;
  return kOk;
}

}  // namespace pdf
