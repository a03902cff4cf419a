// DKeyWord: a run of regular characters that is no other object: content operators, obj, stream, R.
#pragma once

#include "pdf/reader/IObject.h"
#include "pdf/reader/PDFText.h"

namespace pdf {

class DPDFFileStream;

class DKeyWord : public IObject {
 public:
  DKeyWord() : IObject(kTypeKeyWord), end_offset_(kNotKnown) {}
  void Reset() override;
  QRESULT GetEndOffset(int32_t* end) override;
  QRESULT Parse(DPDFFileStream* file, int32_t position);
  const char* GetText() const { return text_.Text(); }
  uint32_t GetLength() const { return text_.Length(); }

 private:
  int32_t end_offset_;
  PDFText<10, 20> text_;
};

}  // namespace pdf
