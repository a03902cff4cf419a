// DBoolean: the PDF objects true and false.
#pragma once

#include "pdf/reader/IObject.h"

namespace pdf {

class DPDFFileStream;

class DBoolean : public IObject {
 public:
  DBoolean() : IObject(kTypeBoolean), end_offset_(kNotKnown), value_(0) {}
  void Reset() override;
  QRESULT GetEndOffset(int32_t* end) override;
  QRESULT Parse(DPDFFileStream* file, int32_t position);
  uint8_t GetValue() const { return value_; }

 private:
  int32_t end_offset_;
  uint8_t value_;
};

}  // namespace pdf
