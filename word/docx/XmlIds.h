// Decimal relationship ids: the largest all-digit id seen so far and the next one after it.
// (Attribute lookup in a tokenizer's tag is common/DXmlTokenizer.h's FindXmlAttribute.)
#pragma once

#include <cstdint>

#include "common/DXmlTokenizer.h"
#include "common/ResultCode.h"

namespace word {

// Keeps in *largest (an owned zero-terminated text, or null) the larger of the two ids: a
// longer one wins, one of the same length when it compares greater.  Null, empty and
// non-digit candidates change nothing.  0x73703FD when the copy cannot be had.
QRESULT KeepLargestDecimalId(const char* candidate, char** largest);
// The next decimal id ("19" gives "20", "999" gives "1000"); a null id becomes "0".
// 0x73703FD when the text cannot grow.
QRESULT IncrementDecimalId(char** id);

}  // namespace word
