// DIndirectReference: N G R, a reference to the indirect object with number N, generation G.
#pragma once

#include "pdf/reader/IObject.h"

namespace pdf {

class DPDFFileStream;

class DIndirectReference : public IObject {
 public:
  DIndirectReference()
      : IObject(kTypeIndirectReference),
        object_number_(kNotKnown),
        generation_(kNotKnown),
        end_offset_(kNotKnown) {}
  void Reset() override;
  QRESULT GetEndOffset(int32_t* end) override;
  QRESULT Parse(DPDFFileStream* file, int32_t position);
  void Set(int32_t object_number, int32_t generation) {
    object_number_ = object_number;
    generation_ = generation;
  }
  int32_t GetObjectNumber() const { return object_number_; }
  int32_t GetGeneration() const { return generation_; }

 private:
  int32_t object_number_;
  int32_t generation_;
  int32_t end_offset_;
};

}  // namespace pdf
