// The fields of one EMF record as the player reads them: offsets count from the record's
// start, whose first 8 bytes (type and size) are not in the buffer.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "platformlib/MetafileState.h"

namespace platformlib {

struct EmfFields {
  const uint8_t* p;
  uint32_t size;  // bytes after type and size
  bool Has(uint32_t end) const { return end >= 8 && end - 8 <= size; }
  uint32_t L(uint32_t offset) const { return ReadLE32(p + offset - 8); }
  int32_t S(uint32_t offset) const { return static_cast<int32_t>(L(offset)); }
  double F(uint32_t offset) const {
    uint32_t bits = L(offset);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  const uint8_t* At(uint32_t offset) const { return p + offset - 8; }
  // Bytes from the offset to the record's end (0 when the offset lies beyond it).
  uint32_t After(uint32_t offset) const { return Has(offset) ? size + 8 - offset : 0; }
};

// The curve, line, polygon-set and path records (EmfPaths.cpp); *handled is false for every
// other record type.
QRESULT PlayEmfPathRecord(MetafileState* state, uint32_t type, const EmfFields& record,
                          bool* handled);
// Whether a drawing record goes into the open path instead of onto the canvas.
inline bool EmfPathOpen(const MetafileState& state) { return state.path.bracket; }

}  // namespace platformlib
