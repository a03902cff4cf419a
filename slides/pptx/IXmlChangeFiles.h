// slides/pptx/IXmlChangeFiles.h
#pragma once

#include "common/ResultCode.h"

class IQrnShiftStream;
class VFile;

namespace slides {

// Where a part's change log finds its change file: the store entry that owns
// the part stream keeps it.
class IXmlChangeFiles {
public:
    // Creates and opens the change file of the entry owning `stream`.
    virtual QRESULT CreateChangeFile(IQrnShiftStream* stream, VFile** file) = 0;
    // The change file of the entry owning `stream`; lndmErrXmlNoChangeFile when it has none.
    virtual QRESULT GetChangeFile(IQrnShiftStream* stream, VFile** file) = 0;

protected:
    ~IXmlChangeFiles() = default;
};

}  // namespace slides
