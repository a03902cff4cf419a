// DNullObject: the PDF object null.
#pragma once

#include "pdf/reader/IObject.h"

namespace pdf {

// Declares the null object, whose only state is the offset of its last byte, kNotKnown until Parse
// finds the word.
class DPDFFileStream;

class DNullObject : public IObject {
 public:
  DNullObject() : IObject(kTypeNull), end_offset_(kNotKnown) {}
  void Reset() override { end_offset_ = kNotKnown; }
  QRESULT GetEndOffset(int32_t* end) override;
  QRESULT Parse(DPDFFileStream* file, int32_t position);

 private:
  int32_t end_offset_;
};

}  // namespace pdf
