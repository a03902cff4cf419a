// What the model hands a part object when it loads it: the part's descriptor, the document's
// change log, the part store's change files and the part's name in the package.
#pragma once

#include <cstdint>

class IQrnShiftStream;

namespace slides {

class DXmlGenericChange;
class IXmlChangeFiles;

// Of the descriptor's six words the part objects use the part stream (owned by the part
// store, and the key of the part's entry there) and the current change step; the model keeps
// the others for its own use.
struct DXmlPartDescriptor {
  uint32_t model_word0;
  uint32_t model_word1;
  IQrnShiftStream* stream;
  uint32_t current_step;
  uint32_t model_word4;
  uint32_t model_word5;
};

struct DXmlLoadContext {
  DXmlPartDescriptor* descriptor;
  DXmlGenericChange* generic_change;
  IXmlChangeFiles* part_store;
  const char* part_name;
};

}  // namespace slides
