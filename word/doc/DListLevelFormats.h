// A list level's modifier lists as formats: applied to a fresh paragraph or character record
// of the document (through its interpreter) and converted; a character format also gets the
// name of its font.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"

namespace word {

class DCharFormat;
class DParaFormat;
class DWordModel;

QRESULT ParaFormatOfModifiers(DWordModel* model, const uint8_t* modifiers, uint32_t length,
                              DParaFormat* format);
QRESULT CharFormatOfModifiers(DWordModel* model, const uint8_t* modifiers, uint32_t length,
                              DCharFormat* format);

}  // namespace word
