// DGrowRecordArray: a growable array of seven-word records (a 32-bit value or a pointer per
// word), such as the PDF reader's operation records.
#pragma once

#include <cstdint>

#include "common/DGrowableArray.h"

struct DRecord7 {
  uintptr_t words[7];
};

extern template class DGrowableArray<DRecord7>;

class DGrowRecordArray : public DGrowableArray<DRecord7> {
 public:
  using DGrowableArray<DRecord7>::DGrowableArray;
  using DGrowableArray<DRecord7>::Append;

  QRESULT Append(uintptr_t w0, uintptr_t w1, uintptr_t w2, uintptr_t w3, uintptr_t w4,
                 uintptr_t w5, uintptr_t w6) {
    return Append(DRecord7{{w0, w1, w2, w3, w4, w5, w6}});
  }
};
