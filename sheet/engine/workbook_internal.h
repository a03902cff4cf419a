// Helpers shared by the package model's record files.
#pragma once

#include "sheet/engine/workbook.h"

namespace sheet {
namespace wbinternal {

inline workbook_rec* Rec(void* doc) { return doc != nullptr ? xlsx_doc_book(doc) : nullptr; }

template <typename T>
T* At(const chunk_array* a, uint32_t i) {
  return static_cast<T*>(chunk_array_at(a, i));
}

}  // namespace wbinternal
}  // namespace sheet
