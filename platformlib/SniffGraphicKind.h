// SniffGraphicKind: the picture kind of a stored picture, named from its first bytes.
#pragma once

#include <cstdint>

#include "common/IQrnStream.h"

namespace platformlib {

// A kind of common/GraphicRecord.h, 0 when no signature matches.
int32_t SniffGraphicKind(IQrnStream* stream);

}  // namespace platformlib
