// WmfPlayer: plays Windows metafiles (with or without the placeable header) into a destination
// rectangle of a canvas, record by record, and answers their size.
#pragma once

#include <cstdint>

#include "common/ICanvas.h"
#include "common/IQrnStream.h"
#include "platformlib/MetafileState.h"

struct GraphicRecord;

namespace platformlib {

QRESULT DrawWmfPicture(GraphicRecord* record, ICanvas* canvas);
// Width 1, height 1 and 8 bits: a WMF carries no size of its own that is used.
QRESULT GetWmfPictureInfo(IQrnStream* stream, int32_t* width, int32_t* height, int32_t* bits);
QRESULT OpenWmfPlayback(MetafileState* state, IQrnStream* stream, const QRect* destination,
                        ICanvas* canvas);
QRESULT PlayWmfRecords(MetafileState* state, uint32_t* percent, bool play_all);

}  // namespace platformlib
