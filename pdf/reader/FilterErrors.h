// Result codes of the PDF stream decoders: ASCII85 (0x24), LZW (0x23), DCT (0x26), CCITT fax
// (0x27), and the JPEG decoder's code of the graphics family (0x13).
#pragma once

#include "common/ResultCode.h"

enum : QRESULT {
  ascii85ErrMemoryError = 0x07372401,
  ascii85ErrExpandError = 0x07372402,
  ascii85ErrNotImplemented = 0x073724FE,

  lzwErrMemoryError = 0x07372301,
  lzwErrNotImplemented = 0x073723FE,
  // A code that names no table entry: corrupt data.
  lzwErrUnknown = 0x073723FF,

  dctErrRowBuffer = 0x07372601,  // no row buffer, or the decoder delivered no row
  dctErrNotImplemented = 0x073726FE,

  ccittErrMemoryError = 0x07372701,
  ccittErrBadCode = 0x07372702,   // a code not in the tables, a broken end-of-line sequence
  ccittErrEndOfData = 0x07372703, // bits needed past the end of the source
  ccittErrNotImplemented = 0x073727FE,

  graphicsErrJPEGDecode = 0x07371307,
};
