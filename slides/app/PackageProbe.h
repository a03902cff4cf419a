// Whether a file is an Open XML presentation package: what the controller asks before any
// model exists, and a model's resume.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class VFile;

namespace slides {

// type 1: a zip package whose "_rels/.rels" names a presentation part that
// "[Content_Types].xml" types as a presentation (or macro-enabled presentation, or slide
// show); type 2: a compound file holding "EncryptionInfo" and "EncryptedPackage".  Otherwise
// 0x07372C01.  A null file gives 0x07370301.
QRESULT ProbePackage(VFile* file, uint32_t* type);

}  // namespace slides
