// DictionaryEntry: one key of a PDF dictionary with the position of its value (and the value
// itself when the dictionary keeps its items).
#pragma once

#include <cstdint>

namespace pdf {

class IObject;

struct DictionaryEntry {
  // Keys keep their slash and are cut to their first 27 characters.
  static constexpr uint32_t kKeySize = 28;
  char key[kKeySize];
  IObject* value;
  int32_t value_offset;
};

}  // namespace pdf
