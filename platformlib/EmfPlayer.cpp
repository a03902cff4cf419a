// EmfPlayer: set-up of an EMF playback, stock objects and the table of the records that are
// played; every other record is read past.
#include "platformlib/EmfPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/GraphicRecord.h"
#include "common/Utilities.h"
#include "platformlib/EmfHeaderReader.h"
#include "platformlib/EmfRecordFields.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/SteppedDrawing.h"

namespace platformlib {

namespace {

// A playback works on one MetafileState in two stages. Opening reads the header, sets the window,
// transform, object table and record buffer, and prepares the canvas when there is one; playing
// then reads one record at a time into that buffer and hands it to a dispatcher keyed on the
// record's type number. Path records are offered to their own handler first. Setting records
// mostly change only the state, while drawing records map their coordinates and go on to the
// shared metafile drawing functions. Opening has to come first, because playing needs its reader
// and buffer.
constexpr uint32_t kEmfBufferSize = 10000;
constexpr uint32_t kEmfStockFlag = 0x80000000;

typedef EmfFields Fields;

QPoint Mapped(const MetafileState& s, int32_t x, int32_t y) {
  QPoint p;
  MapEmfPointDevice(s, x, y, &p.x, &p.y);
  return p;
}

// Left, top, right, bottom at the offset.
QRect MappedRect(const MetafileState& s, const Fields& r, uint32_t offset) {
  // The corners are mapped one by one and put in order only afterwards, so a mapping that flips an
  // axis still gives a rectangle that runs left to right and top to bottom.
  QPoint a = Mapped(s, r.S(offset), r.S(offset + 4));
  QPoint b = Mapped(s, r.S(offset + 8), r.S(offset + 12));
  return MetafileRectFromCorners(a.x, a.y, b.x, b.y);
}

// Overwrites the current brush or pen directly and leaves the object table alone. The mask drops
// the stock flag, so 0x80000004 reaches case 4, the black brush. Pen style 5 in case 8 is the null
// pen, which the drawing code turns into no pen at all.
void SelectStock(MetafileState* s, uint32_t index) {
  switch (index & 0xFF) {
    case 0: s->brush = {0, 0, 0x00FFFFFF}; break;
    case 1: s->brush = {0, 0, 0x00C0C0C0}; break;
    case 2: case 3: s->brush = {0, 0, 0x00808080}; break;
    case 4: s->brush = {0, 0, 0}; break;
    case 5: s->brush = {1, 0, 0x00FFFFFF}; break;
    case 6: s->pen = {0, 1.0, 1.0, 0x00FFFFFF}; break;
    case 7: s->pen = {0, 1.0, 1.0, 0}; break;
    case 8: s->pen = {5, 1.0, 1.0, 0}; break;
    default: break;
  }
}

// Stores the object under construction at the record's index and makes it current.
QRESULT StoreBuilt(MetafileState* s, uint32_t index) {
  // The object becomes current before it is stored, so it is in force even when storing it fails.
  switch (s->building.type) {
    case kMetafileObjectPen: s->pen = s->building.pen; break;
    case kMetafileObjectBrush: s->brush = s->building.brush; break;
    case kMetafileObjectFont: s->font = s->building.font; break;
    default: break;
  }
  QRESULT result = StoreMetafileObject(s, index, s->building);
  // An index beyond the 16-bit handles stores nothing; the object is still current.
  return result == generalErrIndexOutOfRange ? kOk : result;
}

// Index at 8, style at 12, the two widths at 16 and 20, colour at 24. A record whose index carries
// the stock flag is passed over without an error.
QRESULT CreatePen(MetafileState* s, const Fields& r) {
  if (!r.Has(28)) return graphicsErrUnknownError;
  uint32_t index = r.L(8);
  if (index & kEmfStockFlag) return kOk;
  // The slot is cleared first, so nothing of the object built before it can leak into this one.
  s->building = {};
  s->building.type = kMetafileObjectPen;
  MetafilePen& pen = s->building.pen;
  pen.style = static_cast<int16_t>(r.L(12));
  double scale = std::fabs(MappingModeScale(*s));
  // A width of 0 or less counts as 1 logical unit, and the sign of the mapping scale has been
  // dropped. Both matter because a final width that is not above zero switches the pen off when
  // the state is applied to the canvas.
  pen.width_x = MapLengthX(*s, std::max(r.S(16), 1) * scale);
  pen.width_y = MapLengthY(*s, std::max(r.S(20), 1) * scale);
  pen.color = r.L(24);
  return StoreBuilt(s, index);
}

// EMR_EXTCREATEPEN: index at 8, then the pen from 28: style, width, brush style, colour.  A
// cosmetic pen is one pixel wide; a pen whose brush is hollow draws nothing.
QRESULT CreateExtPen(MetafileState* s, const Fields& r) {
  if (!r.Has(44)) return graphicsErrUnknownError;
  uint32_t index = r.L(8);
  if (index & kEmfStockFlag) return kOk;
  constexpr uint32_t kGeometric = 0x00010000;
  constexpr uint32_t kHollowBrush = 1;
  uint32_t style = r.L(28);
  s->building = {};
  s->building.type = kMetafileObjectPen;
  MetafilePen& pen = s->building.pen;
  // Only the low four bits hold the line style; the cap, join and type bits above them are cut
  // off. Style 0x00010201 is geometric and gives line style 1, a dashed pen.
  pen.style = static_cast<int16_t>(r.L(36) == kHollowBrush ? 5 : style & 0x0F);
  if (style & kGeometric) {
    double scale = std::fabs(MappingModeScale(*s));
    // One width serves both axes here, unlike the plain pen record, which has a field for each.
    double width = std::max(r.S(32), 1) * scale;
    pen.width_x = MapLengthX(*s, width);
    pen.width_y = MapLengthY(*s, width);
  } else {
    pen.width_x = pen.width_y = 1.0;
  }
  pen.color = r.L(40);
  return StoreBuilt(s, index);
}

QRESULT CreateBrush(MetafileState* s, const Fields& r) {
  if (!r.Has(24)) return graphicsErrUnknownError;
  uint32_t index = r.L(8);
  if (index & kEmfStockFlag) return kOk;
  s->building = {};
  s->building.type = kMetafileObjectBrush;
  // The brush takes style, hatch, colour in that order, but the record stores the colour at 16
  // before the hatch at 20.
  s->building.brush = {static_cast<int16_t>(r.L(12)), static_cast<int16_t>(r.L(20)), r.L(16)};
  return StoreBuilt(s, index);
}

QRESULT CreateFont(MetafileState* s, const Fields& r) {
  // The 40 bytes cover the fields before the face name. The name itself may be cut short, so it is
  // checked unit by unit below.
  if (!r.Has(40)) return graphicsErrUnknownError;
  uint32_t index = r.L(8);
  s->building = {};
  s->building.type = kMetafileObjectFont;
  MetafileFont& f = s->building.font;
  // The sign is dropped and the value capped at 32767: -16 becomes 16 and 40000 becomes 32767.
  // Working in 64 bits keeps the absolute value of the lowest 32-bit number from overflowing.
  f.height = static_cast<int16_t>(std::min<int64_t>(std::llabs(r.S(12)), 0x7FFF));
  f.width = static_cast<int16_t>(std::min<int64_t>(std::llabs(r.S(16)), 0x7FFF));
  f.escapement = static_cast<int16_t>(r.S(20));
  f.orientation = static_cast<int16_t>(r.S(24));
  f.weight = static_cast<int16_t>(r.S(28));
  const uint8_t* b = r.At(32);
  f.italic = b[0];
  f.underline = b[1];
  f.strike_out = b[2];
  f.char_set = b[3];
  f.out_precision = b[4];
  f.clip_precision = b[5];
  f.quality = b[6];
  f.pitch_and_family = b[7];
  // Copies at most 31 UTF-16 units and stops at a zero unit or at the record's end, whichever
  // comes first. The low byte of each unit is kept, and the font set-up later reads the name as
  // Windows-1252. Bytes after the name are still zero from the clearing above.
  for (uint32_t i = 0; i < 31 && r.Has(40 + 2 * i + 2); ++i) {
    uint16_t unit = ReadLE16(r.At(40 + 2 * i));
    if (unit == 0) break;
    f.face[i] = static_cast<char>(unit & 0xFF);
  }
  // With the stock flag set, neither the current font nor the object table changes; only the
  // construction slot has been overwritten.
  if (index & kEmfStockFlag) return kOk;
  return StoreBuilt(s, index);
}

QRESULT Text(MetafileState* s, const Fields& r, bool wide) {
  if (!r.Has(52)) return graphicsErrUnknownError;
  QPoint point = Mapped(*s, r.S(36), r.S(40));
  uint32_t count = r.L(44);
  uint32_t offset = r.L(48);
  // The sum is made in 64 bits so that a huge count cannot wrap around. Offset 76 with 0x80000000
  // wide characters gives 0x10000004C; in 32 bits it would come out as 76 and pass the check.
  uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) * (wide ? 2 : 1);
  // Text that does not fit its record is left out without an error. An offset below 8 would point
  // in front of the buffer, which starts after the type and size.
  if (count == 0 || offset < 8 || end >= r.size + 8ull) return kOk;
  if (wide) return DrawMetafileWideText(s, r.At(offset), count, point, s->canvas);
  return DrawMetafileBytesText(s, r.At(offset), count, false, point, s->canvas);
}

// The position is mapped as a point but width and height as lengths, so origins move the rectangle
// without changing its size.
QRect LengthRect(const MetafileState& s, const Fields& r, uint32_t at, uint32_t width_at,
                 uint32_t height_at) {
  QPoint p = Mapped(s, r.S(at), r.S(at + 4));
  return QRect{p.x, p.y, MetafileTruncate(MapLengthX(s, r.S(width_at))),
               MetafileTruncate(MapLengthY(s, r.S(height_at)))};
}

QRESULT StretchBlt(MetafileState* s, const Fields& r) {
  if (!r.Has(108)) return graphicsErrUnknownError;
  QRect rect = LengthRect(*s, r, 24, 32, 36);
  // A zero bitmap offset means the record has no source picture. It then acts as a plain fill, and
  // only in opaque mode: a solid brush fills in its own colour, any other brush in the background
  // colour.
  if (r.L(84) == 0) {
    if (s->background_mode != 2) return kOk;
    QColor c = MetafileColor(s->brush.style != 0 ? s->background_color : s->brush.color);
    QRESULT result = s->canvas->SetForeColor(&c);
    if (result == kOk) result = s->canvas->FillRect(&rect, 0);
    return result;
  }
  // The bitmap is taken to follow the fixed fields and to run to the record's end: a size of 1000
  // leaves 900 bytes. The length check above keeps this subtraction from going below zero. The
  // drawing result is dropped, so a bitmap that cannot be drawn does not fail the record.
  DrawMetafileBitmap(s, r.At(108), r.size + 8 - 108, rect, s->canvas);
  return kOk;
}

QRESULT StretchDibits(MetafileState* s, const Fields& r) {
  if (!r.Has(80)) return graphicsErrUnknownError;
  if (r.L(48) == 0) return kOk;
  // The destination's position is at 24, but its size comes much later, at 72 and 76; the fields
  // in between describe the source.
  QRect rect = LengthRect(*s, r, 24, 72, 76);
  DrawMetafileBitmap(s, r.At(80), r.size + 8 - 80, rect, s->canvas);
  return kOk;
}

QRESULT Need(const Fields& r, uint32_t end) { return r.Has(end) ? kOk : graphicsErrUnknownError; }

QRESULT PlayRecord(MetafileState* s, uint32_t type, const Fields& r) {
  MetafileSavable& v = s->savable;
  bool handled = false;
  // The path handler sees every record before the switch does. Its result counts only when it
  // reports the record as handled.
  QRESULT result = PlayEmfPathRecord(s, type, r, &handled);
  if (handled) return result;
  switch (type) {
    case 10:
      if ((result = Need(r, 16)) != kOk) return result;
      // The origin goes into two pairs of fields. The window pair was filled from the header's
      // frame on opening, so this record replaces that origin too.
      v.window_org_x = r.S(8);
      v.window_org_y = r.S(12);
      v.logical_org_x = r.S(8);
      v.logical_org_y = r.S(12);
      return kOk;
    case 9:
    case 11:
    case 12:
      if ((result = Need(r, 16)) != kOk) return result;
      if (type == 9) {
        v.logical_ext_x = r.S(8);
        v.logical_ext_y = r.S(12);
      } else if (type == 11) {
        v.viewport_ext_x = r.S(8);
        v.viewport_ext_y = r.S(12);
      } else {
        v.viewport_org_x = r.S(8);
        v.viewport_org_y = r.S(12);
      }
      return kOk;
    case 17:
      if ((result = Need(r, 12)) != kOk) return result;
      s->mapping_mode = r.S(8);
      return kOk;
    case 18:
      if ((result = Need(r, 12)) != kOk) return result;
      // Everything except 1 is stored as 2, the value the fill code tests for opaque mode.
      s->background_mode = r.L(8) == 1 ? 1 : 2;
      return kOk;
    case 19:
      if ((result = Need(r, 12)) != kOk) return result;
      s->poly_fill_mode = static_cast<int16_t>(r.L(8));
      return kOk;
    case 22:
      if ((result = Need(r, 12)) != kOk) return result;
      // Alignment is the one setting in this switch that also goes to the canvas at once.
      return SetMetafileTextAlign(s, r.L(8), s->canvas);
    case 24:
    case 25:
      if ((result = Need(r, 12)) != kOk) return result;
      (type == 24 ? s->text_color : s->background_color) = r.L(8);
      return kOk;
    case 35:
      if ((result = Need(r, 32)) != kOk) return result;
      v.m11 = r.F(8); v.m12 = r.F(12); v.m21 = r.F(16); v.m22 = r.F(20);
      v.dx = r.F(24); v.dy = r.F(28);
      v.world_transform = true;
      return kOk;
    case 36: {
      if ((result = Need(r, 36)) != kOk) return result;
      const double t[6] = {r.F(8), r.F(12), r.F(16), r.F(20), r.F(24), r.F(28)};
      // The mode at 32 decides how the six values are combined with the present transform, whereas
      // type 35 above simply replaces it.
      CombineWorldTransform(s, t, r.L(32));
      v.world_transform = true;
      return kOk;
    }
    case 37: {
      if ((result = Need(r, 12)) != kOk) return result;
      uint32_t index = r.L(8);
      if (index & kEmfStockFlag) {
        // Stock indices above 8 are ignored, so for example stock fonts leave the current font as
        // it is.
        if ((index & 0x7FFFFFFF) <= 8) SelectStock(s, index);
      } else {
        SelectMetafileObject(s, index);
      }
      return kOk;
    }
    case 38: return CreatePen(s, r);
    case 95: return CreateExtPen(s, r);
    case 39: return CreateBrush(s, r);
    case 40:
      if ((result = Need(r, 12)) != kOk) return result;
      // Stock objects have no slot in the table, so a request to delete one is ignored.
      if (!(r.L(8) & kEmfStockFlag)) DeleteMetafileObject(s, r.L(8));
      return kOk;
    case 42:
    case 43: {
      if ((result = Need(r, 24)) != kOk) return result;
      QRect rect = MappedRect(*s, r, 8);
      // The shape functions set only colours. Fill style and pen style and width come from this
      // call, so it has to run before them.
      result = ApplyMetafileState(s, s->canvas);
      if (result != kOk) return result;
      return type == 42 ? DrawMetafileEllipse(s, rect, s->canvas)
                        : DrawMetafileRectangle(s, rect, s->canvas);
    }
    case 45:
    case 46:
    case 47: {
      if ((result = Need(r, 40)) != kOk) return result;
      QRect rect = MappedRect(*s, r, 8);
      QPoint start = Mapped(*s, r.S(24), r.S(28));
      QPoint end = Mapped(*s, r.S(32), r.S(36));
      result = ApplyMetafileState(s, s->canvas);
      if (result != kOk) return result;
      // The record stores the start at 24 and the end at 32, but in all three calls the end is
      // passed first. The order selects which of the two arcs between the points is drawn, so keep
      // it the same in all three.
      if (type == 45) return DrawMetafileArc(s, rect, end, start, s->canvas);
      if (type == 46) return DrawMetafileChord(s, rect, end, start, s->canvas);
      return DrawMetafilePie(s, rect, end, start, s->canvas);
    }
    case 76:
      if ((result = Need(r, 44)) != kOk) return result;
      if (r.L(40) == 0x00AA0029) return kOk;  // leaves the destination as it is
      return DrawMetafileRectangle(s, LengthRect(*s, r, 24, 32, 36), s->canvas);
    case 77: return StretchBlt(s, r);
    case 81: return StretchDibits(s, r);
    case 82: return CreateFont(s, r);
    case 83: return Text(s, r, false);
    case 84: return Text(s, r, true);
    default: return kOk;
  }
}

}  // namespace

QRESULT OpenEmfPlayback(MetafileState* state, IQrnStream* stream, const QRect* destination,
                        ICanvas* canvas) {
  // Everything that tear-down looks at here is reset before the first step that can fail, because
  // the callers close the state even when opening fails.
  state->scale_x = state->scale_y = 0;
  state->savable.window_ext_x = state->savable.window_ext_y = 0;
  state->destination = {};
  state->canvas = nullptr;
  state->canvas_state_saved = state->finished = false;
  if (destination) state->destination = *destination;
  if (canvas) {
    // This reference is given back by CloseMetafilePlayback.
    canvas->AddRef();
    state->canvas = canvas;
  }
  state->emf_reader = new (std::nothrow) EmfHeaderReader();
  if (!state->emf_reader) return graphicsErrMemoryError;
  QRESULT result = ReadEmfHeader(state->emf_reader, stream);
  if (result != kOk) return result;
  const EmfHeaderReader& h = *state->emf_reader;
  state->scale_x = h.scale_x;
  state->scale_y = h.scale_y;
  // The header's frame is the first window. Record type 10 can replace its origin later, but type
  // 9 writes the logical extent and leaves this extent alone.
  state->savable.window_org_x = h.frame.x;
  state->savable.window_org_y = h.frame.y;
  state->savable.window_ext_x = h.frame.width;
  state->savable.window_ext_y = h.frame.height;
  state->frame = h.frame;
  try {
    state->objects.assign(16, MetafileObject{});
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  // Mode 1 resets the world transform to identity.
  CombineWorldTransform(state, identity, 1);
  state->buffer.reset(new (std::nothrow) uint8_t[kEmfBufferSize]);
  if (!state->buffer) return graphicsErrMemoryError;
  state->buffer_size = kEmfBufferSize;
  // Without a canvas, as when only the size is wanted, there is no canvas state to save and no
  // clip to set.
  if (canvas) result = BeginMetafileCanvas(state, canvas);
  return result;
}

QRESULT PlayEmfRecords(MetafileState* state, uint32_t* percent, bool play_all) {
  auto read = [state](uint32_t* type, uint32_t* size) -> QRESULT {
    *size = state->buffer_size;
    QRESULT result = ReadEmfRecord(state->emf_reader, type, state->buffer.get(), size);
    // On this error size already holds the length needed, so the buffer is replaced and the same
    // record read again. A record of 50000 bytes fails with the first 10000-byte buffer and
    // succeeds on the second read. The larger buffer is kept for the records that follow.
    if (result == generalErrBufferTooSmall) {
      // The reader has checked that the record fits in what is left of the stream.
      state->buffer.reset(new (std::nothrow) uint8_t[*size]);
      // The recorded size drops to 0 together with a failed allocation, so it never promises bytes
      // that are not there.
      state->buffer_size = state->buffer ? *size : 0;
      if (!state->buffer) return graphicsErrMemoryError;
      result = ReadEmfRecord(state->emf_reader, type, state->buffer.get(), size);
    }
    return result;
  };
  auto play = [state](uint32_t type, uint32_t size) {
    // The fields are bounded by this record's own size rather than the buffer's, so bytes left
    // over from a longer record before it cannot be read as part of it.
    return PlayRecord(state, type, Fields{state->buffer.get(), size});
  };
  return PlayPictureRecords(state, state->emf_reader != nullptr, percent, play_all,
                            kEmfEndOfFile, read, play);
}

QRESULT DrawEmfPicture(GraphicRecord* record, ICanvas* canvas) {
  return RunMetafileDrawing(record, canvas, OpenEmfPlayback, PlayEmfRecords);
}

QRESULT GetEmfPictureInfo(IQrnStream* stream, int32_t* width, int32_t* height, int32_t* bits) {
  // Reads the frame from the header reader, so it must run before the playback is closed;
  // GetMetafileInfo keeps that order. No record is played for this.
  auto frame = [](const MetafileState& state, int32_t* frame_width, int32_t* frame_height) {
    *frame_width = state.emf_reader->frame.width;
    *frame_height = state.emf_reader->frame.height;
  };
  return GetMetafileInfo(stream, OpenEmfPlayback, frame, width, height, bits);
}

}  // namespace platformlib
