// WmfPlayer: set-up of a WMF playback and the table of the records that are played; every
// other record is read past.
#include "platformlib/WmfPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/GraphicRecord.h"
#include "common/Utilities.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/MetafileStream.h"
#include "platformlib/SteppedDrawing.h"
#include "platformlib/WmfHeaderReader.h"

namespace platformlib {

namespace {

// A record buffer is never larger than this when the stream cannot tell how much is left.
constexpr uint32_t kWmfUnknownSizeBufferLimit = 16 << 20;

// The parameters of one record; a record shorter than its fields is broken.
struct Params {
  // Points into the playback's record buffer, so it is valid only until the next record is read.
  const uint8_t* p;
  uint32_t size;
  // The readers below do no checks of their own; each handler has to call this first for the
  // furthest byte it will touch.
  bool Has(uint32_t bytes) const { return bytes <= size; }
  int16_t S(uint32_t offset) const { return ReadLE16S(p + offset); }
  uint16_t U(uint32_t offset) const { return ReadLE16(p + offset); }
  uint32_t L(uint32_t offset) const { return ReadLE32(p + offset); }
};

QPoint Mapped(const MetafileState& s, int16_t x, int16_t y) {
  QPoint p;
  MapWmfPointDevice(s, x, y, &p.x, &p.y);
  return p;
}

// Bottom, right, top, left at the offset.
QRect MappedRect(const MetafileState& s, const Params& r, uint32_t offset) {
  // The first point is the right and bottom corner, the second the left and top one. Each pair is
  // stored with y before x, hence the falling offsets.
  QPoint a = Mapped(s, r.S(offset + 6), r.S(offset + 4));
  QPoint b = Mapped(s, r.S(offset + 2), r.S(offset));
  return MetafileRectFromCorners(a.x, a.y, b.x, b.y);
}

// The caller must have checked that 4 * count bytes are present. Here x comes before y, unlike the
// single points in other records. A failed allocation becomes a result code, so no exception
// leaves the playback.
QRESULT MapPoints(const MetafileState& s, const uint8_t* p, uint32_t count,
                  std::vector<QPoint>* points) {
  try {
    points->resize(count);
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  for (uint32_t i = 0; i < count; ++i)
    (*points)[i] = Mapped(s, ReadLE16S(p + 4 * i), ReadLE16S(p + 4 * i + 2));
  return kOk;
}

QRESULT AddCurrent(MetafileState* s) {
  uint32_t index = 0;
  QRESULT result = AddMetafileObject(s, s->building, &index);
  // A table full of handles stores nothing more; the object is still current.
  return result == generalErrIndexOutOfRange ? kOk : result;
}

// The pen is put into the object table and also becomes the current one at once, without waiting
// for a select record; CreateFont and CreateBrush do the same.
QRESULT CreatePen(MetafileState* s, const Params& r) {
  if (!r.Has(10)) return graphicsErrUnknownError;
  s->building = {};
  s->building.type = kMetafileObjectPen;
  MetafilePen& pen = s->building.pen;
  pen.style = r.S(0);
  // A width of 0 or less is drawn as 1. The bytes at offset 4 are not used, which is why the
  // colour is read from offset 6.
  int32_t w = std::max<int32_t>(r.S(2), 1);
  double width = w * std::fabs(MappingModeScale(*s));
  pen.width_x = MapLengthX(*s, width);
  pen.width_y = MapLengthY(*s, width);
  pen.color = r.L(6);
  s->pen = pen;
  return AddCurrent(s);
}

QRESULT CreateFont(MetafileState* s, const Params& r) {
  if (!r.Has(18)) return graphicsErrUnknownError;
  s->building = {};
  s->building.type = kMetafileObjectFont;
  MetafileFont& f = s->building.font;
  f.height = static_cast<int16_t>(std::abs(static_cast<int32_t>(r.S(0))));
  f.width = r.S(2);
  f.escapement = r.S(4);
  f.orientation = r.S(6);
  f.weight = r.S(8);
  f.italic = r.p[10];
  f.underline = r.p[11];
  f.strike_out = r.p[12];
  f.char_set = r.p[13];
  f.out_precision = r.p[14];
  f.clip_precision = r.p[15];
  f.quality = r.p[16];
  f.pitch_and_family = r.p[17];
  // The name ends at a zero byte, after 31 characters or at the end of the record, so it needs no
  // terminator. A record of 22 bytes can give at most 4 characters.
  for (uint32_t i = 0; i < 31 && 18 + i < r.size && r.p[18 + i]; ++i)
    f.face[i] = static_cast<char>(r.p[18 + i]);
  s->font = f;
  return AddCurrent(s);
}

QRESULT CreateBrush(MetafileState* s, const Params& r) {
  if (!r.Has(8)) return graphicsErrUnknownError;
  s->building = {};
  s->building.type = kMetafileObjectBrush;
  // In the record the 32-bit colour lies between the two 16-bit fields, so the offsets run 0, 6,
  // 2.
  s->building.brush = {r.S(0), r.S(6), r.L(2)};
  s->brush = s->building.brush;
  return AddCurrent(s);
}

QRESULT Polygon(MetafileState* s, const Params& r, bool closed) {
  if (!r.Has(2)) return graphicsErrUnknownError;
  uint32_t count = r.U(0);
  // The count is at most 65535, so this sum stays far below the 32-bit limit. Three points need 2
  // + 12 = 14 bytes.
  if (!r.Has(2 + 4 * count)) return graphicsErrUnknownError;
  std::vector<QPoint> points;
  QRESULT result = MapPoints(*s, r.p + 2, count, &points);
  if (result != kOk) return result;
  if (closed && count == 0) return kOk;
  result = ApplyMetafileState(s, s->canvas);
  if (result != kOk) return result;
  if (closed) return DrawMetafilePolygon(s, static_cast<int32_t>(count), points.data(), s->canvas);
  return s->canvas->DrawPolyline(static_cast<int32_t>(count), points.data());
}

QRESULT PolyPolygon(MetafileState* s, const Params& r) {
  if (!r.Has(2)) return graphicsErrUnknownError;
  uint32_t n = r.U(0);
  if (!r.Has(2 + 2 * n)) return graphicsErrUnknownError;
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; ++i) total += r.U(2 + 2 * i);
  if (!r.Has(2 + 2 * n + 4 * total)) return graphicsErrUnknownError;
  // The points of all polygons follow the list of counts. With counts 3 and 4 the first polygon
  // starts at byte 6 and the second at 6 + 12 = 18. Each is drawn by its own call, and an error
  // stops the rest while leaving the earlier ones drawn.
  const uint8_t* p = r.p + 2 + 2 * n;
  std::vector<QPoint> points;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t count = r.U(2 + 2 * i);
    if (count > 0) {
      QRESULT result = MapPoints(*s, p, count, &points);
      if (result == kOk) result = ApplyMetafileState(s, s->canvas);
      if (result == kOk)
        result = DrawMetafilePolygon(s, static_cast<int32_t>(count), points.data(), s->canvas);
      if (result != kOk) return result;
    }
    p += 4 * count;
  }
  return kOk;
}

QRESULT TextOut(MetafileState* s, const Params& r) {
  if (!r.Has(2)) return graphicsErrUnknownError;
  int16_t count = r.S(0);
  if (count <= 0) return kOk;
  // The text is padded to an even length and the point follows it. Five characters occupy 6 bytes,
  // so y is at offset 8, x at 10, and the record needs 12 bytes.
  uint32_t text_bytes = static_cast<uint32_t>(count) + (count & 1);
  if (!r.Has(2 + text_bytes + 4)) return graphicsErrUnknownError;
  QPoint point = Mapped(*s, r.S(2 + text_bytes + 2), r.S(2 + text_bytes));
  return DrawMetafileBytesText(s, r.p + 2, static_cast<uint32_t>(count), true, point, s->canvas);
}

QRESULT ExtTextOut(MetafileState* s, const Params& r) {
  if (!r.Has(8)) return graphicsErrUnknownError;
  QPoint point = Mapped(*s, r.S(2), r.S(0));
  int16_t count = r.S(4);
  // Non-zero options mean that 8 bytes of rectangle stand before the text; they are skipped, not
  // used for clipping or filling.
  uint32_t offset = r.U(6) != 0 ? 16 : 8;
  if (count < 0) return kOk;
  if (!r.Has(offset + static_cast<uint32_t>(count))) return graphicsErrUnknownError;
  if (count == 0) return kOk;
  return DrawMetafileBytesText(s, r.p + offset, static_cast<uint32_t>(count), false, point,
                               s->canvas);
}

QRESULT Arc(MetafileState* s, const Params& r, uint16_t function) {
  if (!r.Has(16)) return graphicsErrUnknownError;
  // The fields are stored in reverse order: end point, start point, then the bounding rectangle
  // from offset 8. All three shapes share this layout, and the function number only chooses the
  // drawing call.
  QPoint end = Mapped(*s, r.S(2), r.S(0));
  QPoint start = Mapped(*s, r.S(6), r.S(4));
  QRect rect = MappedRect(*s, r, 8);
  QRESULT result = ApplyMetafileState(s, s->canvas);
  if (result != kOk) return result;
  if (function == 0x0817) return DrawMetafileArc(s, rect, end, start, s->canvas);
  if (function == 0x081A) return DrawMetafilePie(s, rect, end, start, s->canvas);
  return DrawMetafileChord(s, rect, end, start, s->canvas);
}

QRESULT StretchDib(MetafileState* s, const Params& r) {
  if (!r.Has(4)) return graphicsErrUnknownError;
  // With this first value the fields from the height onwards lie two bytes later: the height is at
  // 16 instead of 14, and the bitmap starts at 24 instead of 22.
  uint32_t shift = r.L(0) == 0x00F00021 ? 2 : 0;
  uint32_t start = 22 + shift;
  if (!r.Has(start)) return graphicsErrUnknownError;
  double x, y;
  MapWmfPoint(*s, r.S(20 + shift), r.S(18 + shift), &x, &y);
  double width = MapLengthX(*s, r.U(16 + shift));
  double height = MapLengthY(*s, r.U(14 + shift));
  QRect rect{MetafileTruncate(x), MetafileTruncate(y), MetafileTruncate(width),
             MetafileTruncate(height)};
  // The bitmap's last row would fall short of where the next picture part starts.
  if ((y - std::floor(y)) + (height - std::floor(height)) >= 0.99999999) rect.height += 1;
  // The result is dropped on purpose of the return below: a bitmap that cannot be drawn does not
  // fail this record, whereas DibStretchBlt passes its error on.
  DrawMetafileBitmap(s, r.p + start, r.size - start, rect, s->canvas);
  return kOk;
}

QRESULT DibStretchBlt(MetafileState* s, const Params& r) {
  if (!r.Has(20)) return graphicsErrUnknownError;
  QPoint point = Mapped(*s, r.S(18), r.S(16));
  QRect rect{point.x, point.y, MetafileTruncate(MapLengthX(*s, r.S(14))),
             MetafileTruncate(MapLengthY(*s, r.S(12)))};
  return DrawMetafileBitmap(s, r.p + 20, r.size - 20, rect, s->canvas);
}

// Setting records mostly just store values in the state; the shape handlers bring the canvas up to
// date through ApplyMetafileState before they draw. A record too short for its fields gives
// graphicsErrUnknownError, while an unlisted function number is passed over with kOk.
QRESULT PlayRecord(MetafileState* s, uint16_t function, const Params& r) {
  MetafileSavable& v = s->savable;
  switch (function) {
    case 0x001E:
      return PushMetafileState(s);
    case 0x0102:
      if (!r.Has(2)) return graphicsErrUnknownError;
      s->background_mode = r.U(0) == 1 ? 1 : 2;
      return kOk;
    case 0x0103:
      if (!r.Has(2)) return graphicsErrUnknownError;
      s->mapping_mode = r.S(0);
      return kOk;
    case 0x0106:
      if (!r.Has(2)) return graphicsErrUnknownError;
      s->poly_fill_mode = r.S(0);
      return kOk;
    case 0x0127:
      PopMetafileState(s);
      return kOk;
    case 0x012D:
      if (!r.Has(2)) return graphicsErrUnknownError;
      SelectMetafileObject(s, r.U(0));
      return kOk;
    case 0x012E:
      if (!r.Has(2)) return graphicsErrUnknownError;
      return SetMetafileTextAlign(s, r.U(0), s->canvas);
    case 0x01F0:
      if (!r.Has(2)) return graphicsErrUnknownError;
      DeleteMetafileObject(s, r.U(0));
      return kOk;
    case 0x0201:
    case 0x0209:
      if (!r.Has(4)) return graphicsErrUnknownError;
      (function == 0x0201 ? s->background_color : s->text_color) = r.L(0);
      return kOk;
    case 0x020B:
      if (!r.Has(4)) return graphicsErrUnknownError;
      v.window_org_y = r.S(0);
      v.window_org_x = r.S(2);
      return kOk;
    case 0x020C:
      if (!r.Has(4)) return graphicsErrUnknownError;
      v.window_ext_y = r.S(0);
      v.window_ext_x = r.S(2);
      return kOk;
    case 0x0213: {
      if (!r.Has(4)) return graphicsErrUnknownError;
      // The position is kept in the file's own units and mapped only now, so a change of window or
      // viewport since it was set also moves the line's start. It must be read before the new
      // position overwrites it.
      QPoint from = Mapped(*s, static_cast<int16_t>(v.position_x), static_cast<int16_t>(v.position_y));
      QPoint to = Mapped(*s, r.S(2), r.S(0));
      v.position_x = r.S(2);
      v.position_y = r.S(0);
      QRESULT result = ApplyMetafileState(s, s->canvas);
      if (result == kOk) result = s->canvas->DrawLineBetween(&from, &to);
      return result;
    }
    case 0x0214:
      if (!r.Has(4)) return graphicsErrUnknownError;
      v.position_x = r.S(2);
      v.position_y = r.S(0);
      return kOk;
    case 0x02FA:
      return CreatePen(s, r);
    case 0x02FB:
      return CreateFont(s, r);
    case 0x02FC:
      return CreateBrush(s, r);
    case 0x0324:
      return Polygon(s, r, true);
    case 0x0325:
      return Polygon(s, r, false);
    case 0x0412: {
      if (!r.Has(8)) return graphicsErrUnknownError;
      int16_t yd = r.S(0), yn = r.S(2), xd = r.S(4), xn = r.S(6);
      // A zero in any of the four fields leaves the scaling as it was, which also avoids dividing
      // by zero. Otherwise the factors replace the earlier ones: xn 1 and xd 2 give 0.5.
      if (yd == 0 || yn == 0 || xd == 0 || xn == 0) return kOk;
      v.viewport_x = static_cast<double>(xn) / xd;
      v.viewport_y = static_cast<double>(yn) / yd;
      v.viewport_scaling = true;
      return kOk;
    }
    case 0x0418:
    case 0x041B:
    case 0x061C: {
      // Function 0x061C has two extra 16-bit values in front of its rectangle. They are skipped,
      // and the shape is drawn as a plain rectangle.
      uint32_t offset = function == 0x061C ? 4 : 0;
      if (!r.Has(offset + 8)) return graphicsErrUnknownError;
      QRect rect = MappedRect(*s, r, offset);
      QRESULT result = ApplyMetafileState(s, s->canvas);
      if (result != kOk) return result;
      return function == 0x0418 ? DrawMetafileEllipse(s, rect, s->canvas)
                                : DrawMetafileRectangle(s, rect, s->canvas);
    }
    case 0x0521:
      return TextOut(s, r);
    case 0x0538:
      return PolyPolygon(s, r);
    case 0x0817:
    case 0x081A:
    case 0x0830:
      return Arc(s, r, function);
    case 0x0A32:
      return ExtTextOut(s, r);
    case 0x0B41:
      return DibStretchBlt(s, r);
    case 0x0F43:
      return StretchDib(s, r);
    default:
      return kOk;
  }
}

}  // namespace

// Without a canvas only the header is read and the buffer made; clipping and canvas set-up are
// left out. On failure the canvas reference and the reader stay in the state, not freed here.
QRESULT OpenWmfPlayback(MetafileState* state, IQrnStream* stream, const QRect* destination,
                        ICanvas* canvas) {
  state->text_align = 0;
  state->canvas = nullptr;
  state->savable.window_org_x = state->savable.window_org_y = 0;
  state->buffer.reset();
  state->buffer_size = 0;
  state->canvas_state_saved = state->finished = false;
  if (destination) state->destination = *destination;
  if (canvas) {
    canvas->AddRef();
    state->canvas = canvas;
  }
  state->wmf_reader = new (std::nothrow) WmfHeaderReader();
  if (!state->wmf_reader) return graphicsErrMemoryError;
  QRESULT result = ReadWmfHeader(state->wmf_reader, stream);
  if (result != kOk) return result;
  state->wmf_object_count = state->wmf_reader->object_count;
  if (canvas) {
    QRect bounds{};
    result = canvas->GetBounds(&bounds);
    if (result != kOk) return result;
    QRect& d = state->destination;
    int64_t right = static_cast<int64_t>(bounds.x) + bounds.width;
    int64_t bottom = static_cast<int64_t>(bounds.y) + bounds.height;
    int32_t width = d.width, height = d.height;
    d.x = std::max(d.x, bounds.x);
    // The right and bottom edges are compared in 64 bits so the sums cannot overflow. On a canvas
    // from 0 to 100, a destination at x 80 with width 60 is cut to width 20.
    if (right < static_cast<int64_t>(d.x) + width) d.width = static_cast<int32_t>(right - d.x);
    d.y = std::max(d.y, bounds.y);
    if (bottom < static_cast<int64_t>(d.y) + height) d.height = static_cast<int32_t>(bottom - d.y);
  }
  // The header's largest record sizes the buffer; a claim larger than the file is cut to the
  // file, since no record can be longer than what is left of it.
  uint64_t wanted = 2ull * state->wmf_reader->largest_record;
  uint32_t left = MetafileBytesLeft(stream);
  uint64_t cap = left == 0xFFFFFFFF ? kWmfUnknownSizeBufferLimit : left;
  // A largest record of 1000 words asks for 2000 bytes, but with 500 bytes left in the stream the
  // buffer gets 500. This is measured after the header was read, so only record bytes count.
  // ReadWmfRecord refuses any record larger than this size.
  uint32_t size = static_cast<uint32_t>(std::min(wanted, cap));
  state->buffer.reset(new (std::nothrow) uint8_t[size ? size : 1]);
  if (!state->buffer) return graphicsErrMemoryError;
  state->buffer_size = size;
  if (canvas) result = BeginMetafileCanvas(state, canvas);
  return result;
}

QRESULT PlayWmfRecords(MetafileState* state, uint32_t* percent, bool play_all) {
  auto read = [state](uint16_t* function, uint32_t* size) {
    *size = state->buffer_size;
    // The size is set back to the full capacity before each record, because ReadWmfRecord
    // overwrites it with the parameter length. Otherwise a short record would make the next longer
    // one look too big.
    return ReadWmfRecord(state->wmf_reader, function, state->buffer.get(), size);
  };
  auto play = [state](uint16_t function, uint32_t size) {
    return PlayRecord(state, function, Params{state->buffer.get(), size});
  };
  // The shared loop gets the WMF parts as callbacks: read fills the state's buffer and play
  // interprets it, so each record has to be played before the next is read.
  return PlayPictureRecords(state, state->wmf_reader != nullptr, percent, play_all,
                            kWmfEndOfFile, read, play);
}

QRESULT DrawWmfPicture(GraphicRecord* record, ICanvas* canvas) {
  return RunMetafileDrawing(record, canvas, OpenWmfPlayback, PlayWmfRecords);
}

QRESULT GetWmfPictureInfo(IQrnStream* stream, int32_t* width, int32_t* height, int32_t* bits) {
  // A WMF always reports one by one.
  auto unit = [](const MetafileState&, int32_t* unit_width, int32_t* unit_height) {
    *unit_width = 1;
    *unit_height = 1;
  };
  // Opening goes through the same OpenWmfPlayback as drawing, so a stream whose header is refused
  // there has no size reported either.
  return GetMetafileInfo(stream, OpenWmfPlayback, unit, width, height, bits);
}

}  // namespace platformlib
