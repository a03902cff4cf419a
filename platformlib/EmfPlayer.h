// EmfPlayer: plays enhanced metafiles into a destination rectangle of a canvas, record by
// record, and answers their frame size.
#pragma once

#include <cstdint>

#include "common/ICanvas.h"
#include "common/IQrnStream.h"
#include "platformlib/MetafileState.h"

struct GraphicRecord;

namespace platformlib {

QRESULT DrawEmfPicture(GraphicRecord* record, ICanvas* canvas);
// The frame's width and height in hundredths of a millimetre, and 8 bits.
QRESULT GetEmfPictureInfo(IQrnStream* stream, int32_t* width, int32_t* height, int32_t* bits);
QRESULT OpenEmfPlayback(MetafileState* state, IQrnStream* stream, const QRect* destination,
                        ICanvas* canvas);
QRESULT PlayEmfRecords(MetafileState* state, uint32_t* percent, bool play_all);

}  // namespace platformlib
