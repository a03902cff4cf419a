// WordprocessingML property writers: a DParaFormat or DCharFormat turned into "w:pPr" or
// "w:rPr" text, only what the format marks specified, in a fixed element order, every element
// an empty-element tag.  The numbering part writes its list levels' properties with them.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

namespace word {

class DCharFormat;
class DParaFormat;
class DXmlFontsPart;
class DXmlStylesPart;

// Each appends its elements to the byte buffer and, when it wrote any, encloses the whole
// buffer in "<w:pPr>" and "</w:pPr>" (or the run's tags); 0x73703FD when the buffer cannot grow.
QRESULT WriteParagraphProperties(const DParaFormat& format, const DXmlStylesPart* styles,
                                 uint8_t** buffer, uint32_t* length);
QRESULT WriteRunProperties(const DCharFormat& format, const DXmlFontsPart* fonts,
                           uint8_t** buffer, uint32_t* length);
// The empty element with "w:val" "true" or "false".
QRESULT WriteOnOffElement(const char* name, uint32_t name_length, bool value, uint8_t** buffer,
                          uint32_t* length);

}  // namespace word
