// GraphicRecord: what a caller hands ICanvas::DrawGraphic: the picture's kind and stream, where
// to draw it, and the fields through which a drawing in steps keeps its progress.
#pragma once

#include <cstdint>

#include "common/ICanvas.h"

class IQrnStream;

// Picture kinds, one numbering for DrawGraphic and GetGraphicInfo.
enum : int32_t {
  kGraphicKindUnknown = 0,  // sniffed from the stream
  kGraphicKindBmpFile = 1,
  kGraphicKindDib = 2,  // bitmap information header first, no file header
  kGraphicKindJpeg = 3,
  kGraphicKindPng = 4,
  kGraphicKindWmf = 5,
  kGraphicKindEmf = 6,
  kGraphicKindPict = 7,
  kGraphicKindPdfRaster = 8,  // the PDF viewer's picture stream
};

// Modes: tile the destination with the picture at its own size, or stretch it into it.
enum : int32_t {
  kGraphicModeStretch = 0,
  kGraphicModeTile = 1,
};

struct GraphicRecord {
  int32_t kind;
  IQrnStream* stream;  // not owned; the drawing code positions it
  QRect* destination;
  const QRect* crop;          // in picture pixels, or null for the whole picture
  const QColor* transparent;  // near matches of this colour are not drawn, or null
  int32_t mode;
  uint8_t orientation;  // device-independent bitmaps: turn by half a turn
  uint8_t incremental;  // draw one unit of work per call
  uint8_t cancel;       // with incremental: stop and free the saved state
  // Owned by the library: zero them before the first call, then call again with the same
  // record until percent is 100.
  uint8_t in_progress;
  uint32_t percent;
  uint32_t rows_done;
  uint32_t saved_position;
  void* saved_state;
};
