// The records' fresh values.
#pragma once
#include <cstdint>
#include "word/model/PropertyConversion.h"

namespace word {

// All zero but fWidowControl 1, dyaLine 240 and fMultLinespace 1.
void InitPapRecord(PapRecord* record);
// All zero but hps 20, istd 10, fcPic 0xFFFFFFFF and the three fonts.
void InitChpRecord(ChpRecord* record, uint16_t ascii_font, uint16_t east_asian_font,
                   uint16_t other_font);
void InitTapRecord(TapRecord* record);

}  // namespace word
