// PictPlayer: the PICT opcodes turned into canvas calls: lines, rectangles, ovals, arcs,
// polygons, text, colours, patterns and pixel maps; regions, clipping, transfer modes and
// comments are read past.
#include "platformlib/PictPlayer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/DFontSpec.h"
#include "common/GeneralErrors.h"
#include "common/GraphicRecord.h"
#include "platformlib/DPictGraphicData.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/MetafileState.h"
#include "platformlib/PictReader.h"
#include "platformlib/PictureDrawing.h"
#include "platformlib/SteppedDrawing.h"

namespace platformlib {

// Plays a PICT picture by reading one opcode at a time, updating the state held in the player and
// making canvas calls from that state. Open takes hold of canvas and reader, and the reader
// supplies the frame that MapPoint scales to the destination. PlayPictOpcodes hands a read step
// and a play step to the shared record loop; the play step has to use up an opcode's data, or the
// next read starts in the wrong place. Shapes and the pen and text locations are stored already
// mapped to the canvas, so later opcodes can reuse them. Close undoes Open.
PictPlayer::~PictPlayer() { Close(this); }

// Only overwrites the fields: canvas and reader are set to null without being released, so a
// player that has been opened must go through Close first.
void PictPlayer::Reset() {
  canvas = nullptr;
  reader = nullptr;
  destination = frame = clip = {};
  version = 0;
  origin_x = origin_y = 0;
  pen_location = text_location = {};
  last_rect = last_round_rect = last_oval = last_arc = {};
  arc_start = arc_angle = 0;
  polygon.clear();
  pen_mode = 0;
  pen_style = 1;
  pen_width = pen_height = 4;
  text_size = 12;
  bold = italic = false;
  font_name.SetNarrow("Times New Roman", 15, kVStringWindows1252);
  pen_brush = fill_brush = {1, 0};
  foreground = background = {0, 0, 0, 0};
  canvas_state_saved = finished = false;
}

// Safe to call twice, which matters because the destructor calls it again: the flag and both
// pointers are cleared once used. The canvas state is restored while the canvas reference is still
// held.
void PictPlayer::Close(PictPlayer* p) {
  if (p->canvas_state_saved && p->canvas) p->canvas->RestoreState();
  p->canvas_state_saved = false;
  p->polygon.clear();
  delete p->reader;  // releases the stream
  p->reader = nullptr;
  if (p->canvas) p->canvas->Release();
  p->canvas = nullptr;
}

// On failure, whatever was already acquired stays in the player, and Close or the destructor lets
// go of it. Destination and canvas may both be null when only the frame is wanted; the destination
// then stays empty and nothing can be drawn.
QRESULT PictPlayer::Open(PictPlayer* p, IQrnStream* stream, const QRect* destination,
                         ICanvas* canvas) {
  if (destination) p->destination = *destination;
  if (canvas) {
    canvas->AddRef();
    p->canvas = canvas;
  }
  p->reader = new (std::nothrow) PictReader();
  if (!p->reader) return graphicsErrMemoryError;
  QRESULT result = p->reader->Open(stream);
  if (result != kOk) return result;
  p->frame = p->reader->GetFrame();
  p->clip = p->destination;
  if (canvas) {
    result = canvas->SaveState();
    if (result != kOk) return result;
    // Set only once SaveState has succeeded, so that Close never restores a state that was not
    // saved.
    p->canvas_state_saved = true;
    int16_t none = 0, solid = kCanvasPenSolid;
    QColor black{0, 0, 0, 0};
    result = canvas->SetTextAlign(kCanvasAlignBottom);
    if (result == kOk) result = canvas->SetFillStyle(&none, nullptr);
    if (result == kOk) result = canvas->SetPenStyle(&solid, 1, 1);
    if (result == kOk) result = canvas->SetForeColor(&black);
    if (result != kOk) return result;
  }
  return kOk;
}

namespace {

// Picture to canvas: add the origin, subtract the frame's corner, scale by destination over frame,
// add the destination's corner. With frame x 10 and width 200, destination x 100 and width 400, x
// = 60 gives 50 / 200 * 400 + 100 = 200. The sums are done in double, so they cannot overflow an
// integer.
QPoint MapPoint(const PictPlayer& p, int32_t x, int32_t y) {
  double mx = (static_cast<double>(x) + p.origin_x - p.frame.x) / p.frame.width *
                  p.destination.width + p.destination.x;
  double my = (static_cast<double>(y) + p.origin_y - p.frame.y) / p.frame.height *
                  p.destination.height + p.destination.y;
  return QPoint{MetafileTruncate(mx), MetafileTruncate(my)};
}

// Keeps a small but non-zero length from vanishing when the picture is scaled down: 0.3 becomes 1
// and -0.3 becomes -1, while 0 stays 0.
double AtLeastOne(double v) {
  if (v > 0 && v < 1) return 1;
  if (v < 0 && v > -1) return -1;
  return v;
}

double LengthX(const PictPlayer& p, double v) {
  return AtLeastOne(v * p.destination.width / p.frame.width);
}
double LengthY(const PictPlayer& p, double v) {
  return AtLeastOne(v * p.destination.height / p.frame.height);
}

// Locations move by many small steps; they stay within the coordinate limit.
int32_t Moved(int32_t value, double by) { return MetafileTruncate(value + by); }

// Both corners are mapped and the size is taken from the results, so two rectangles that share an
// edge in the picture still share it on the canvas. Scaling the width by itself could leave a gap
// or an overlap of one unit.
QRect MapRect(const PictPlayer& p, const QRect& r) {
  QPoint a = MapPoint(p, r.x, r.y);
  QPoint b = MapPoint(p, r.x + r.width, r.y + r.height);
  return QRect{a.x, a.y, b.x - a.x, b.y - a.y};
}

QRESULT ReadMappedRect(PictPlayer* p, QRect* out) {
  QRect r;
  QRESULT result = p->reader->ReadRect(&r);
  if (result == kOk) *out = MapRect(*p, r);
  return result;
}

int BitCount(uint32_t v) { return __builtin_popcount(v); }

// The six patterns the canvas has as hatches.
int PatternIndex(uint32_t hi, uint32_t lo) {
  // The position of a row is the index stored in the brush and passed on to the canvas, so the
  // order of the rows matters.
  static const uint32_t kPatterns[6][2] = {
      {0xFF000000, 0x00000000}, {0x80808080, 0x80808080}, {0x80402010, 0x08040201},
      {0x01020408, 0x10204080}, {0xFF808080, 0x80808080}, {0x01824428, 0x10284482}};
  for (int i = 0; i < 6; ++i)
    if (kPatterns[i][0] == hi && kPatterns[i][1] == lo) return i;
  // No hatch matches in both halves; the callers then fall back to a plain fill style.
  return -1;
}

QRESULT ReadPattern(PictPlayer* p, uint32_t* hi, uint32_t* lo) {
  QRESULT result = p->reader->ReadLong(hi);
  if (result == kOk) result = p->reader->ReadLong(lo);
  return result;
}

QRESULT PenPattern(PictPlayer* p) {
  uint32_t hi, lo;
  QRESULT result = ReadPattern(p, &hi, &lo);
  if (result != kOk) return result;
  int c = BitCount(hi) + BitCount(lo);
  // The pen style is picked by how many of the pattern's 64 bits are set. A checkerboard of
  // 0xAAAAAAAA and 0x55555555 has 16 + 16 = 32 bits and so gets style 4.
  p->pen_style = c == 0 ? 0 : c <= 16 ? 3 : c <= 32 ? 4 : c <= 48 ? 2 : 1;
  int index = PatternIndex(hi, lo);
  // The full pattern needs its own test before the bit count is used: its 64 bits are above 56 and
  // would otherwise end as fill style 0, no fill.
  if (hi == 0xFFFFFFFF && lo == 0xFFFFFFFF) {
    p->pen_brush.fill_style = 1;
  } else if (index >= 0) {
    p->pen_brush = {2, static_cast<int16_t>(index)};
  } else {
    p->pen_brush.fill_style = c <= 56 ? 1 : 0;
  }
  return kOk;
}

// Unlike PenPattern this has no bit count: any pattern that is not one of the hatches becomes a
// solid fill.
QRESULT FillPattern(PictPlayer* p) {
  uint32_t hi, lo;
  QRESULT result = ReadPattern(p, &hi, &lo);
  if (result != kOk) return result;
  int index = PatternIndex(hi, lo);
  if (index >= 0) p->fill_brush = {2, static_cast<int16_t>(index)};
  else p->fill_brush.fill_style = 1;
  return kOk;
}

// Turns the fixed colour numbers of the old colour opcodes into RGB, stored after a leading zero
// as in ReadRgb: 205 gives 255, 0, 0. A number not listed becomes light grey rather than an error.
QColor ConstantColour(uint32_t c) {
  switch (c) {
    case 30: return {0, 255, 255, 255};
    case 33: return {0, 0, 0, 0};
    case 69: return {0, 255, 255, 0};
    case 137: return {0, 255, 0, 255};
    case 205: return {0, 255, 0, 0};
    case 273: return {0, 0, 255, 255};
    case 341: return {0, 0, 255, 0};
    case 409: return {0, 0, 0, 255};
    default: return {0, 192, 192, 192};
  }
}

// PICT colour channels have 16 bits and the canvas takes 8, so the high byte is kept: 0x8000
// becomes 128. The output is untouched when the read fails.
QRESULT ReadRgb(PictPlayer* p, QColor* out) {
  PictRgbColour c;
  QRESULT result = p->reader->ReadRgbColour(&c);
  if (result == kOk)
    *out = QColor{0, static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8),
                  static_cast<uint8_t>(c.blue >> 8)};
  return result;
}

// Modes: 0 lines, 1 frame, 2 paint, 3 and 4 unused fills, 5 fill, 6 text.
QRESULT ApplyPictState(PictPlayer* p, int mode) {
  ICanvas* c = p->canvas;
  int16_t style = 0, pattern = 0;
  if (mode == 1) {
    style = kCanvasFillSolid;
  } else if (mode == 2) {
    style = p->pen_brush.fill_style;
    pattern = p->pen_brush.pattern;
  } else if (mode == 5) {
    style = p->fill_brush.fill_style;
    pattern = p->fill_brush.pattern;
  }
  // Modes 0 and 6 match none of the branches above and arrive here with style 0, so lines and text
  // carry no fill.
  QRESULT result = c->SetFillStyle(&style, &pattern);
  if (result != kOk) return result;
  int16_t pen = mode == 6 ? static_cast<int16_t>(kCanvasPenSolid) : p->pen_style;
  // The average of the two pen sizes less 3, with negative results raised to 1. The starting pen
  // of 4 by 4 gives 4 - 3 = 1, and the 1 by 1 that opcode 0x07 sets gives -2, which also becomes
  // 1.
  int32_t width = (p->pen_width + p->pen_height) / 2 - 3;
  if (width < 0) width = 1;
  result = c->SetPenStyle(&pen, width, width);
  if (result == kOk) result = c->SetForeColor(&p->foreground);
  // Without a font name the canvas keeps the font it has.
  if (result != kOk || p->font_name.GetLength() == 0) return result;
  DFontSpec spec{&p->font_name, 1, kFontFamilyRoman, 0, p->bold, p->italic, 1.0f};
  return SetPictureFont(c, spec, std::max<int16_t>(p->text_size, 0));
}

enum class Shape { kRect, kRoundRect, kOval, kPolygon };

// Mode 5 takes the fill brush and mode 2 the pen brush, matching the choice in ApplyPictState. The
// background colour is set only for a brush that is not solid.
QRESULT Fill(PictPlayer* p, Shape shape, int mode, const QRect& r) {
  QRESULT result = ApplyPictState(p, mode);
  if (result == kOk) result = p->canvas->SetForeColor(&p->foreground);
  const PictBrush& brush = mode == 5 ? p->fill_brush : p->pen_brush;
  if (result == kOk && brush.fill_style != 1) result = p->canvas->SetBackColor(&p->background);
  if (result != kOk) return result;
  switch (shape) {
    case Shape::kRect:
    // Round rectangles are filled as plain ones: opcode 0x0B, which carries the corner size, is
    // read past and no radius is kept.
    case Shape::kRoundRect: result = p->canvas->FillRect(&r, 0); break;
    case Shape::kOval: result = p->canvas->FillEllipse(&r); break;
    case Shape::kPolygon:
      if (p->polygon.empty()) return graphicsErrUnknownError;
      result = p->canvas->FillPolygon(static_cast<int32_t>(p->polygon.size()), p->polygon.data());
      break;
  }
  if (result == kOk) result = p->canvas->SetForeColor(&p->foreground);
  return result;
}

// Polygons use mode 1 and the other shapes mode 2, so the canvas state differs between them. An
// empty polygon is refused before the canvas is touched.
QRESULT Frame(PictPlayer* p, Shape shape, const QRect& r) {
  if (shape == Shape::kPolygon) {
    if (p->polygon.empty()) return graphicsErrUnknownError;
    QRESULT result = ApplyPictState(p, 1);
    if (result == kOk)
      result = p->canvas->FramePolygon(static_cast<int32_t>(p->polygon.size()), p->polygon.data());
    return result;
  }
  QRESULT result = ApplyPictState(p, 2);
  if (result != kOk) return result;
  return shape == Shape::kOval ? p->canvas->FrameEllipse(&r) : p->canvas->FrameRect(&r, 0);
}

// verb: 0 frame, 1 paint, 4 fill; anything else draws nothing.
QRESULT Shape(PictPlayer* p, Shape shape, int verb, const QRect& r) {
  if (verb == 0) return Frame(p, shape, r);
  if (verb == 1) return Fill(p, shape, 2, r);
  if (verb == 4) return Fill(p, shape, 5, r);
  return kOk;
}

// Finds the two end points on the ellipse inside last_arc. PICT counts degrees clockwise from the
// top, hence the 90 taken off. For a 100 by 100 rectangle at 0, 0 with start 0 and arc 90, the
// points are (50, 0) at the top and (100, 50) at the right.
QRESULT ArcPoints(const PictPlayer& p, QPoint* first, QPoint* second) {
  int32_t start = p.arc_start, arc = p.arc_angle;
  // A negative sweep is turned into a positive one over the same stretch: start 90 with arc -90
  // becomes start 0 with arc 90. The 32-bit copies leave room to negate -32768.
  if (arc < 0) {
    start += arc;
    arc = -arc;
  }
  const double kRadians = 0.017453292519943295;
  double t1 = (start - 90) * kRadians, t2 = (start + arc - 90) * kRadians;
  const QRect& r = p.last_arc;
  int32_t rx = static_cast<int32_t>(r.width * 0.5), ry = static_cast<int32_t>(r.height * 0.5);
  int32_t cx = static_cast<int32_t>(r.x + r.width * 0.5);
  int32_t cy = static_cast<int32_t>(r.y + r.height * 0.5);
  *first = {MetafileTruncate(rx * std::cos(t1) + cx), MetafileTruncate(ry * std::sin(t1) + cy)};
  *second = {MetafileTruncate(rx * std::cos(t2) + cx), MetafileTruncate(ry * std::sin(t2) + cy)};
  return kOk;
}

QRESULT ArcVerb(PictPlayer* p, int verb) {
  if (verb == 0) {
    QPoint a, b;
    ArcPoints(*p, &a, &b);
    QRESULT result = ApplyPictState(p, 1);
    if (result == kOk) result = ApplyPictState(p, 2);
    if (result == kOk) result = p->canvas->DrawArcToPoints(&p->last_arc, &a, &b);
    return result;
  }
  if (verb == 1 || verb == 4) {
    // Wedges: state and colours only.
    QRESULT result = ApplyPictState(p, verb == 1 ? 2 : 5);
    if (result == kOk) result = p->canvas->SetForeColor(&p->foreground);
    return result;
  }
  return kOk;
}

QRESULT ReadArc(PictPlayer* p) {
  uint16_t start, arc;
  QRESULT result = ReadMappedRect(p, &p->last_arc);
  if (result == kOk) result = p->reader->ReadWord(&start);
  if (result == kOk) result = p->reader->ReadWord(&arc);
  if (result == kOk) {
    // The angles are signed in the file; the cast brings negative sweeps back from the unsigned
    // word.
    p->arc_start = static_cast<int16_t>(start);
    p->arc_angle = static_cast<int16_t>(arc);
  }
  return result;
}

QRESULT ReadPolygon(PictPlayer* p) {
  uint16_t size;
  QRESULT result = p->reader->ReadWord(&size);
  if (result == kOk) result = p->reader->Skip(8);
  if (result != kOk) return result;
  if (size < 10) return graphicsErrUnknownError;
  // The size counts its own 2 bytes and the 8-byte bounds skipped above, which leaves 4 bytes a
  // point: size 26 holds (26 - 10) / 4 = 4 points. A 16-bit size limits the count to 16381. Sizes
  // under 10 were refused, as the subtraction would wrap.
  uint32_t count = (size - 10u) / 4;
  try {
    p->polygon.resize(count);
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  for (uint32_t i = 0; i < count && result == kOk; ++i) {
    int32_t x, y;
    result = p->reader->ReadPoint(&x, &y);
    p->polygon[i] = MapPoint(*p, x, y);
  }
  // Bytes that do not make up a whole point are still part of the record: size 28 has 4 points and
  // 2 bytes left over.
  if (result == kOk && (size - 10u) % 4) result = p->reader->Skip((size - 10) % 4);
  return result;
}

QRESULT Line(PictPlayer* p, const QPoint& to) {
  QRESULT result = ApplyPictState(p, 0);
  if (result == kOk) result = p->canvas->DrawLineBetween(&p->pen_location, &to);
  // The end point becomes the start of the next line, even when drawing this one failed.
  p->pen_location = to;
  return result;
}

QRESULT Text(PictPlayer* p) {
  VString text;
  uint32_t consumed = 0;
  QRESULT result = p->reader->ReadPascalString(&text, &consumed);
  if (result == kOk) result = ApplyPictState(p, 6);
  // The consumed count includes the length byte, so the run is one shorter, and a count of 1 is an
  // empty string with nothing to draw. The text location stays where it is after drawing, since
  // the text opcodes that follow move it themselves.
  if (result == kOk && consumed > 1)
    result = p->canvas->DrawTextRun(&text, 0, consumed - 1, &p->text_location);
  return result;
}

QRESULT PixelMap(PictPlayer* p, uint16_t opcode) {
  const bool direct = opcode == 0x9A || opcode == 0x9B;
  const bool region = opcode == 0x91 || opcode == 0x99 || opcode == 0x9B;
  DPictGraphicData* decoder = new (std::nothrow) DPictGraphicData();
  if (!decoder) return graphicsErrMemoryError;
  QRESULT result = decoder->Open(direct, !direct, true, region, p->reader);
  // A depth that cannot be drawn is not an error, but its rows must still be read past so that the
  // next opcode is found.
  if (result == graphicsErrUnsupportedDepth) {
    result = decoder->SkipAllRows();
  } else if (result == kOk) {
    const QRect& d = decoder->GetDestinationRect();
    QPoint at = MapPoint(*p, d.x, d.y);
    // The size goes through LengthX and LengthY, so a tiny pixel map still covers at least one
    // unit each way.
    QRect mapped{at.x, at.y, MetafileTruncate(LengthX(*p, d.width)),
                 MetafileTruncate(LengthY(*p, d.height))};
    GraphicRecord record{};
    record.kind = kGraphicKindPict;
    record.stream = p->reader->GetStream();
    record.destination = &mapped;
    PictureOrientation orientation{0, 0};
    result = DrawPictureRows(&record, p->canvas, decoder, &orientation);
    // A pixel map outside the picture's destination, or of a depth not drawn, is passed over.
    if (result == graphicsErrOutOfBounds || result == graphicsErrUnsupportedDepth) result = kOk;
    // Drawing may leave rows unread, also when it was passed over above; they are used up here to
    // bring the stream to the next opcode.
    if (result == kOk) result = decoder->SkipRemainingRows();
  }
  decoder->Release();
  return result;
}

// Less is the part of the count already read: 2 where the count includes its own word, 0 where it
// does not. A count of 10 with less 2 skips 8 bytes; a count of 0 skips nothing instead of moving
// backwards.
QRESULT SkipWordCount(PictPlayer* p, int32_t less) {
  uint16_t n;
  QRESULT result = p->reader->ReadWord(&n);
  if (result == kOk && n - less > 0) result = p->reader->Skip(n - less);
  return result;
}

QRESULT SkipLongCount(PictPlayer* p) {
  uint32_t n;
  QRESULT result = p->reader->ReadLong(&n);
  if (result != kOk) return result;
  // Skip takes a signed count, so a larger value would turn negative and move the stream back.
  if (n > 0x7FFFFFFF) return graphicsErrUnknownError;
  return p->reader->Skip(static_cast<int32_t>(n));
}

// Moves the origin in picture units and then the stored locations, which are already in canvas
// units, by the scaled amount. With a frame 200 wide, a destination 400 wide and an offset of 10,
// the origin drops by 10 and the stored x values by 20, so both agree with what MapPoint now
// returns.
QRESULT Origin(PictPlayer* p) {
  uint16_t h, v;
  QRESULT result = p->reader->ReadWord(&h);
  if (result == kOk) result = p->reader->ReadWord(&v);
  if (result != kOk) return result;
  int16_t dh = static_cast<int16_t>(h), dv = static_cast<int16_t>(v);
  p->origin_x = Moved(p->origin_x, -dh);
  p->origin_y = Moved(p->origin_y, -dv);
  int32_t l = MetafileTruncate(static_cast<double>(dh) / p->frame.width * p->destination.width);
  int32_t w = MetafileTruncate(static_cast<double>(dv) / p->frame.height * p->destination.height);
  for (QPoint* q : {&p->pen_location, &p->text_location}) {
    q->x = Moved(q->x, -l);
    q->y = Moved(q->y, -w);
  }
  for (QRect* r : {&p->last_rect, &p->last_round_rect, &p->last_oval, &p->last_arc}) {
    r->x = Moved(r->x, -l);
    r->y = Moved(r->y, -w);
  }
  for (QPoint& q : p->polygon) {
    q.x = Moved(q.x, -l);
    q.y = Moved(q.y, -w);
  }
  return kOk;
}

QRESULT PixPattern(PictPlayer* p, QColor* colour) {
  uint16_t type;
  QRESULT result = p->reader->ReadWord(&type);
  if (result == kOk && type == 2) {
    // Type 2 holds an 8-byte pattern followed by an RGB colour; the colour alone is kept.
    result = p->reader->Skip(8);
    if (result == kOk) result = ReadRgb(p, colour);
  }
  return result;
}

QRESULT PlayOpcode(PictPlayer* p, uint16_t op) {
  PictReader* r = p->reader;
  QRESULT result = kOk;
  // Shapes: 0x30.. rectangles, 0x40.. round rectangles, 0x50.. ovals, 0x60.. arcs, 0x70..
  // polygons; the low nibble is the verb (0 frame, 1 paint, 2 erase, 3 invert, 4 fill) and
  // +8 the same verb on the last shape.
  if (op >= 0x30 && op <= 0x7F) {
    // 0x39, for example, splits into group 3 and low 9, which is verb 1 with the same flag: paint
    // the last rectangle again.
    int group = op >> 4, low = op & 0x0F;
    int verb = low & 7;
    bool same = low >= 8;
    if (verb > 4) {
      // Reserved opcodes of each group.
      if (group == 3 || group == 4 || group == 5) return r->Skip(same ? 0 : 8);
      // An arc record is an 8-byte rectangle and two angle words, 12 bytes; the form for the last
      // shape has only the 4 bytes.
      if (group == 6) return r->Skip(same ? 4 : 12);
      return same ? kOk : SkipWordCount(p, 2);
    }
    // Inverted arcs, and erased or inverted polygons on the next line, are read past without
    // replacing the stored shape. Rectangles and ovals do store theirs for these verbs, though
    // nothing is drawn.
    if (!same && verb == 3 && group == 6) return r->Skip(12);
    if (!same && (verb == 2 || verb == 3) && group == 7) return SkipWordCount(p, 2);
    switch (group) {
      case 3:
      case 4: {
        QRect& last = group == 3 ? p->last_rect : p->last_round_rect;
        if (!same && (result = ReadMappedRect(p, &last)) != kOk) return result;
        // Shape is both this function and the enum; the enum is still found before the :: because
        // functions are ignored in that lookup.
        return Shape(p, group == 3 ? Shape::kRect : Shape::kRoundRect, verb, last);
      }
      case 5:
        if (!same && (result = ReadMappedRect(p, &p->last_oval)) != kOk) return result;
        return Shape(p, Shape::kOval, verb, p->last_oval);
      case 6:
        if (!same) {
          if ((result = ReadArc(p)) != kOk) return result;
          if (verb == 2) return kOk;
          return ArcVerb(p, verb);
        }
        result = ArcVerb(p, verb);
        if (result == kOk) result = r->Skip(4);
        return result;
      default:
        if (!same && (result = ReadPolygon(p)) != kOk) return result;
        return Shape(p, Shape::kPolygon, verb, QRect{});
    }
  }
  // Every path through the shape range above returns, so this switch sees only opcodes outside
  // 0x30 to 0x7F.
  switch (op) {
    case 0x01: {
      uint16_t size;
      QRect bounds;
      result = r->ReadWord(&size);
      if (result == kOk) result = r->ReadRect(&bounds);
      if (result == kOk) p->clip = MapRect(*p, bounds);
      // A region's size covers its own word and the 8-byte bounds; anything above 10 is outline
      // data, so a size of 34 skips 24 bytes.
      if (result == kOk && size > 10) result = r->Skip(size - 10);
      return result;
    }
    case 0x02: case 0x10:
      return r->Skip(8);
    case 0x03: case 0x05: case 0x15: case 0x16: case 0xA0:
      return r->Skip(2);
    case 0x04: {
      uint8_t face;
      result = r->ReadByte(&face);
      p->bold = face & 1;
      p->italic = (face & 2) != 0;
      return result;
    }
    case 0x06: case 0x0B: case 0x0200:
      return r->Skip(4);
    case 0x07: {
      int32_t x, y;
      result = r->ReadPoint(&x, &y);
      p->pen_width = p->pen_height = 1;
      return result;
    }
    case 0x08:
      return r->ReadWord(&p->pen_mode);
    case 0x09:
      return PenPattern(p);
    case 0x0A:
      return FillPattern(p);
    case 0x0C:
      return Origin(p);
    case 0x0D: {
      uint16_t size;
      result = r->ReadWord(&size);
      double length = LengthX(*p, static_cast<int16_t>(size));
      // Clamped before the cast because the field has 16 bits and a strongly enlarged size could
      // wrap.
      p->text_size = static_cast<int16_t>(std::clamp(MetafileTruncate(length), -32768, 32767));
      return result;
    }
    case 0x0E: case 0x0F: {
      uint32_t c;
      result = r->ReadLong(&c);
      (op == 0x0E ? p->foreground : p->background) = ConstantColour(c);
      return result;
    }
    case 0x11:
      return r->Skip(1);
    case 0x12:
      return PixPattern(p, &p->background);
    case 0x13: case 0x14:
      return PixPattern(p, &p->foreground);
    case 0x1A:
      return ReadRgb(p, &p->foreground);
    case 0x1B:
      return ReadRgb(p, &p->background);
    case 0x1D: case 0x1F:
      return r->Skip(6);
    case 0x20: {
      int32_t x1, y1, x2, y2;
      result = r->ReadPoint(&x1, &y1);
      if (result == kOk) result = r->ReadPoint(&x2, &y2);
      if (result != kOk) return result;
      p->pen_location = MapPoint(*p, x1, y1);
      return Line(p, MapPoint(*p, x2, y2));
    }
    case 0x21: {
      int32_t x, y;
      result = r->ReadPoint(&x, &y);
      return result == kOk ? Line(p, MapPoint(*p, x, y)) : result;
    }
    case 0x22: case 0x23: {
      // 0x22 brings its own start point, while 0x23 goes on from the pen location; both then share
      // the offset code.
      if (op == 0x22) {
        int32_t x, y;
        if ((result = r->ReadPoint(&x, &y)) != kOk) return result;
        p->pen_location = MapPoint(*p, x, y);
      }
      uint8_t dh, dv;
      result = r->ReadByte(&dh);
      if (result == kOk) result = r->ReadByte(&dv);
      if (result != kOk) return result;
      // Offsets are signed bytes, so 0xFB moves by -5 before scaling.
      QPoint to{Moved(p->pen_location.x, LengthX(*p, static_cast<int8_t>(dh))),
                Moved(p->pen_location.y, LengthY(*p, static_cast<int8_t>(dv)))};
      return Line(p, to);
    }
    case 0x28: {
      int32_t x, y;
      if ((result = r->ReadPoint(&x, &y)) != kOk) return result;
      p->text_location = MapPoint(*p, x, y);
      return Text(p);
    }
    case 0x29: case 0x2A: case 0x2B: {
      uint8_t dh = 0, dv = 0;
      if (op != 0x2A && (result = r->ReadByte(&dh)) != kOk) return result;
      if (op != 0x29 && (result = r->ReadByte(&dv)) != kOk) return result;
      // Text offsets are unsigned bytes, unlike those of the short lines: 200 moves right by 200
      // units before scaling.
      if (op != 0x2A) p->text_location.x = Moved(p->text_location.x, LengthX(*p, dh));
      if (op != 0x29) p->text_location.y = Moved(p->text_location.y, LengthY(*p, dv));
      return Text(p);
    }
    case 0x2C: {
      uint32_t consumed;
      result = r->Skip(4);
      if (result == kOk) result = r->ReadPascalString(&p->font_name, &consumed);
      return result;
    }
    case 0x2D:
      return r->Skip(10);
    case 0x2E:
      return SkipWordCount(p, 0);
    case 0x2F:
      return SkipWordCount(p, 2);
    case 0x90: case 0x91: case 0x98: case 0x99: case 0x9A: case 0x9B:
      return PixelMap(p, op);
    case 0xA1:
      result = r->Skip(2);
      return result == kOk ? SkipWordCount(p, 0) : result;
    case 0x0C00: {
      uint16_t version;
      result = r->ReadWord(&version);
      if (result != kOk) return result;
      p->version = version;
      // The header always has 24 bytes of data. Version -2 reads 2 + 10 + 8 + 4 and replaces the
      // frame, which changes the scale of everything mapped afterwards; other versions read 2 and
      // skip 22.
      if (static_cast<int16_t>(version) != -2) return r->Skip(22);
      QRect source;
      result = r->Skip(10);
      if (result == kOk) result = r->ReadRect(&source);
      if (result == kOk) p->frame = source;
      if (result == kOk) result = r->Skip(4);
      return result;
    }
    default:
      break;
  }
  if (op <= 0x00FF) {
    if ((op >= 0x80 && op <= 0x87) || (op >= 0x92 && op <= 0x97) || (op >= 0x9C && op <= 0x9F))
      return SkipWordCount(p, 2);
    if (op >= 0xA2 && op <= 0xAF) return SkipWordCount(p, 0);
    if (op >= 0xD0 && op <= 0xFE) return SkipLongCount(p);
    return kOk;  // the opcodes without data
  }
  // The ranges are tested from low to high, so each test relies on the ones before it. 0x0200 and
  // 0x0C00 never get here, as the switch has handled them.
  if (op <= 0x01FF) return r->Skip(2);
  if (op <= 0x02FE) return graphicsErrPictUnknownOpcode;
  if (op <= 0x0BFF) return r->Skip(22);
  if (op <= 0x7EFF) return r->Skip(24);
  if (op <= 0x7FFF) return r->Skip(254);
  if (op <= 0x80FF) return kOk;
  if (op <= 0x8201) return SkipLongCount(p);
  return graphicsErrPictUnknownOpcode;
}

}  // namespace

QRESULT PlayPictOpcodes(PictPlayer* p, uint32_t* percent, bool play_all) {
  // An opcode has no size up front: its handler reads what follows it.
  auto read = [p](uint16_t* opcode, uint32_t*) { return p->reader->ReadOpcode(opcode); };
  auto play = [p](uint16_t opcode, uint32_t) { return PlayOpcode(p, opcode); };
  return PlayPictureRecords(p, p->reader != nullptr, percent, play_all,
                            PictReader::kOpcodeEndOfPicture, read, play);
}

static QRESULT OpenPict(PictPlayer* p, IQrnStream* stream, const QRect* destination,
                        ICanvas* canvas) {
  QRESULT result = PictPlayer::Open(p, stream, destination, canvas);
  // The text location starts at the picture's origin.
  if (result == kOk) p->text_location = MapPoint(*p, 0, 0);
  return result;
}

QRESULT DrawPictPicture(GraphicRecord* record, ICanvas* canvas) {
  return RunSteppedDrawing<PictPlayer>(record, canvas, OpenPict, PlayPictOpcodes,
                                       PictPlayer::Close);
}

// Opens the player without a canvas just to learn the frame. Any output pointer may be null, and
// the bit depth is reported as 0. Deleting the player releases the stream whether or not Open
// succeeded.
QRESULT GetPictPictureInfo(IQrnStream* stream, int32_t* width, int32_t* height, int32_t* bits) {
  if (!stream) return generalErrInvalidParameter;
  PictPlayer* p = new (std::nothrow) PictPlayer();
  if (!p) return graphicsErrMemoryError;
  QRESULT result = PictPlayer::Open(p, stream, nullptr, nullptr);
  if (result == kOk) {
    if (width) *width = p->frame.width;
    if (height) *height = p->frame.height;
    if (bits) *bits = 0;
  }
  delete p;
  return result;
}

}  // namespace platformlib
