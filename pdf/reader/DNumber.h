// DNumber: a PDF integer or real, kept as its text exactly as written and converted on demand.
#pragma once

#include "pdf/reader/IObject.h"
#include "pdf/reader/PDFText.h"

namespace pdf {

class DPDFFileStream;

class DNumber : public IObject {
 public:
  DNumber() : IObject(kTypeNumber), end_offset_(kNotKnown) {}
  void Reset() override;
  QRESULT GetEndOffset(int32_t* end) override;
  QRESULT Parse(DPDFFileStream* file, int32_t position);
  // Sets the text directly (numbers made by the reader itself).
  QRESULT SetText(const char* text);
  const char* GetText() const { return text_.Text(); }

  // A minus sign fails; the value wraps at 32 bits; a point ends the digits.
  QRESULT GetUInt(uint32_t* value) const;
  // As GetUInt, a minus sign making the value negative; the fraction is dropped.
  QRESULT GetInt(int32_t* value) const;
  QRESULT GetFloat(float* value) const;

 private:
  int32_t end_offset_;
  PDFText<10, 20> text_;
};

}  // namespace pdf
