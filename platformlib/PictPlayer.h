// PictPlayer: plays QuickDraw PICT pictures (versions 1 and 2) into a destination rectangle of
// a canvas, opcode by opcode, and answers their frame size.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ICanvas.h"
#include "common/IQrnStream.h"
#include "common/VString.h"

struct GraphicRecord;

namespace platformlib {

class PictReader;

// Fill style 0 none, 1 solid, 2 pattern with its index.
struct PictBrush {
  int16_t fill_style;
  int16_t pattern;
};

class PictPlayer {
 public:
  PictPlayer() { Reset(); }
  ~PictPlayer();
  PictPlayer(const PictPlayer&) = delete;
  PictPlayer& operator=(const PictPlayer&) = delete;

  void Reset();
  static QRESULT Open(PictPlayer* player, IQrnStream* stream, const QRect* destination,
                      ICanvas* canvas);
  // Restores the canvas and lets go of reader, stream and canvas.
  static void Close(PictPlayer* player);

  ICanvas* canvas;
  PictReader* reader;
  QRect destination;
  QRect frame;
  uint16_t version;
  QRect clip;
  int32_t origin_x, origin_y;
  QPoint pen_location, text_location;
  QRect last_rect, last_round_rect, last_oval, last_arc;
  int16_t arc_start, arc_angle;
  std::vector<QPoint> polygon;
  uint16_t pen_mode;
  int16_t pen_style;
  int16_t pen_width, pen_height;
  int16_t text_size;
  bool bold, italic;
  VString font_name;
  PictBrush pen_brush, fill_brush;
  QColor foreground, background;
  bool canvas_state_saved;
  bool finished;
};

QRESULT DrawPictPicture(GraphicRecord* record, ICanvas* canvas);
QRESULT GetPictPictureInfo(IQrnStream* stream, int32_t* width, int32_t* height, int32_t* bits);
QRESULT PlayPictOpcodes(PictPlayer* player, uint32_t* percent, bool play_all);

}  // namespace platformlib
