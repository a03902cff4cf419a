/*
 * Turns a stored BIFF8 chart substream into a chart. A loop steps over the records, loads the
 * bodies that matter and hands each record to one handler, which has to know the enclosing block
 * because the same line or fill record can belong to an axis, a legend or a series. A record that
 * can open a block sets the pending context, BEGIN pushes it and END pops it, and the top of that
 * stack decides where a format goes. Titles are collected first and given away when an OBJECTLINK
 * names their owner. A shorter walk finds the chart type from record headers alone.
 */
#include "sheet/formats/biff_chart_read.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_stream.h"
#include "sheet/formats/biff_string.h"

namespace sheet {

namespace {

enum : uint16_t {
  kNumber = 0x0203, kLabel = 0x0204, kChart = 0x1002, kSeries = 0x1003, kDataFormat = 0x1006,
  kLineFormat = 0x1007, kMarkerFormat = 0x1009, kAreaFormat = 0x100A, kPieFormat = 0x100B, kSeriesText = 0x100D,
  kChartFormat = 0x1014, kLegend = 0x1015, kBar = 0x1017, kLine = 0x1018, kPie = 0x1019, kArea = 0x101A,
  kScatter = 0x101B, kChartLineRec = 0x101C, kAxis = 0x101D, kTick = 0x101E, kValueRange = 0x101F,
  kAxisLineFormat = 0x1021, kText = 0x1025, kObjectLink = 0x1027, kBegin = 0x1033, kEnd = 0x1034,
  kPlotArea = 0x1035, kChart3dRec = 0x103A, kDropBar = 0x103D, kLegendXn = 0x1043, kShtProps = 0x1044,
  kAi = 0x1051, kSiIndex = 0x1065, kRadar = 0x103E, kSurface = 0x103F, kRadarArea = 0x1040,
};

// Context numbers of the blocks that a BEGIN opens.
enum : uint32_t {
  kCtxChart = 0, kCtxAxis = 1, kCtxSeries = 2, kCtxText = 3, kCtxLegend = 4, kCtxGroup = 5, kCtxDropBar = 7,
  kCtxDataFormat = 9, kCtxPlotArea = 10, kCtxOuter = 11,
};

// The chart type a chart-group record gives (0xFFFFFFFF: not one).
uint32_t GroupType(uint16_t id) {
  switch (id) {
    case kBar: return 1;
    case kLine: return 3;
    case kPie: return 0;
    case kArea: return 4;
    case kScatter: return 2;
    case kRadar:
    case kSurface:
    case kRadarArea: return kChartOther;
    default: return 0xFFFFFFFF;
  }
}

// Whether the reader looks into the record's body (the others are stepped over unread).
bool Wanted(uint16_t id) {
  // BEGIN, END, CHART, LEGEND and PLOTAREA are absent because the handler acts on their ids alone.
  switch (id) {
    case kNumber: case kLabel: case kSeries: case kDataFormat: case kLineFormat: case kMarkerFormat:
    case kAreaFormat: case kPieFormat: case kSeriesText: case kChartFormat: case kChartLineRec: case kAxis:
    case kTick: case kValueRange: case kAxisLineFormat: case kText: case kObjectLink: case kChart3dRec:
    case kDropBar: case kLegendXn: case kShtProps: case kAi: case kSiIndex:
      return true;
    default: return GroupType(id) != 0xFFFFFFFF;
  }
}

// One record's fields, at offsets counted from its header as the record layouts give them; a
// field past the body reads as 0.
struct Fields {
  const uint8_t* body;
  uint32_t length;
  // The test for at least 4 keeps the unsigned subtraction from wrapping. With a 6-byte body a u16
  // at 8 fits (4 + 2 = 6), while one at 10 needs 8 bytes and reads as 0.
  bool Has(uint32_t at, uint32_t size) const { return at >= 4 && at - 4 + size <= length; }
  uint8_t U8(uint32_t at) const { return Has(at, 1) ? body[at - 4] : 0; }
  uint16_t U16(uint32_t at) const { return Has(at, 2) ? biff_u16(body + at - 4) : 0; }
  uint32_t U32(uint32_t at) const { return Has(at, 4) ? biff_u32(body + at - 4) : 0; }
  double F64(uint32_t at) const {
    double d = 0;
    if (Has(at, 8)) std::memcpy(&d, body + at - 4, 8);
    return d;
  }
  // The three stored bytes go to out[1] to out[3]; out[0] keeps what it held.
  void Colour(uint32_t at, uint8_t out[4]) const {
    out[1] = U8(at);
    out[2] = U8(at + 1);
    out[3] = U8(at + 2);
  }
};

// Needs a body of at least 3 bytes, or f.length - 3 would wrap. The caller ensures this by first
// checking that the count at 6 is not 0, since a missing count reads as 0. The caller owns the
// returned text.
wchar* SeriesTextOf(const Fields& f) {
  // SERIESTEXT: u16 id, the character count at 6, the option byte and the characters from 7.
  uint32_t n = f.U8(6);
  wchar* text = static_cast<wchar*>(std::malloc((n + 1) * sizeof(wchar)));
  if (text == nullptr) return nullptr;
  uint32_t size = 0;
  biff_string_read_counted(f.body + 3, f.length - 3, n, text, &size);
  return text;
}

wchar* LabelOf(const Fields& f) {
  // LABEL: row, column, format, then the u16 count at 10 and the option byte at 12.
  uint32_t n = f.U16(10);
  wchar* text = static_cast<wchar*>(std::malloc((n + 1) * sizeof(wchar)));
  if (text == nullptr) return nullptr;
  uint32_t size = 0;
  // Nine bytes are the least that include the option byte; a shorter body gives an empty text.
  if (f.length >= 9)
    biff_string_read_counted(f.body + 8, f.length - 8, n, text, &size);
  else
    text[0] = 0;
  return text;
}

void ReadLine(const Fields& f, chart_line* line) {
  f.Colour(4, line->colour);
  // Stored weights 0, 1 and 2 move up by one so that 0 can stand for the hairline.
  switch (f.U16(10)) {
    case 0x0000: line->weight = 1; break;
    case 0x0001: line->weight = 2; break;
    case 0x0002: line->weight = 3; break;
    default: line->weight = 0; break;  // 0xFFFF hairline, and what no weight names
  }
  line->flags = uint8_t((line->flags & ~1u) | (f.U16(12) & 1));
  line->dash = f.U16(8);
}

// An automatic fill returns early and leaves the pattern and colours as they were. The record
// holds the foreground at 4 and the background at 8. A solid pattern (1) takes the foreground as
// its colour; other patterns take the background and keep the foreground in back.
void ReadFill(const Fields& f, const chart* c, chart_fill* fill) {
  if (f.U16(14) & 1) {
    fill->flags |= 0x01;
    fill->kind = 1;
    return;
  }
  fill->flags = uint8_t(fill->flags & ~1u);
  uint32_t pattern = f.U16(12);
  if (pattern == 0) {
    fill->kind = 0;
    return;
  }
  fill->pattern = pattern;
  f.Colour(8, fill->colour);
  f.Colour(4, fill->back);
  if (pattern == 1) {
    f.Colour(4, fill->colour);
    f.Colour(8, fill->back);
    fill->kind = 2;
  } else {
    // Patterns are drawn solid only where the chart type fills its areas.
    fill->kind = c->type == kChartArea ? 2 : 0;
  }
}

void ReadMarker(const Fields& f, chart_marker* m) {
  // The marker's fill colour (the background colour at 8) is the colour a marker is drawn in.
  f.Colour(8, m->colour);
  m->symbol = f.U16(12);
  m->automatic = uint8_t(f.U16(14) & 1);
  m->size = f.U32(20);
}

// Value 2, outside, has its own bit, and other marks share one. Major 2, minor 1 and labels 3 give
// 0x08 | 0x01 | 0x10 = 0x19.
void ReadTicks(const Fields& f, chart_axis* axis) {
  uint8_t major = f.U8(4), minor = f.U8(5), labels = f.U8(6);
  uint32_t ticks = 0;
  if (major == 2) ticks |= 0x08;
  else if (major != 0) ticks |= 0x04;
  if (minor == 2) ticks |= 0x02;
  else if (minor != 0) ticks |= 0x01;
  if (labels != 0) ticks |= 0x10;
  axis->ticks = ticks;
}

void ReadValueRange(const Fields& f, chart_axis* axis) {
  uint16_t flags = f.U16(44);
  const bool log = (flags & 0x20) != 0;
  axis->scaling = uint8_t((axis->scaling & ~0x60u) | (log ? 0x20 : 0) | (flags & 0x40 ? 0x40 : 0));
  // Pairs each automatic flag with its scaling bit. The two unit flags cross over: major is 0x04
  // in the file but 0x08 in scaling, and minor the reverse.
  struct Slot {
    uint16_t flag;
    uint8_t bit;
    uint32_t at;
    double* value;
  } slots[] = {
      {0x01, 0x01, 4, &axis->minimum},     {0x02, 0x02, 12, &axis->maximum}, {0x04, 0x08, 20, &axis->major_unit},
      {0x08, 0x04, 28, &axis->minor_unit}, {0x10, 0x10, 36, &axis->crossing},
  };
  // An automatic value only sets its bit and leaves the number alone. A fixed one on a logarithmic
  // axis is stored as an exponent, so 3 becomes 1000.
  for (const Slot& s : slots) {
    if (flags & s.flag) {
      axis->scaling |= s.bit;
      continue;
    }
    axis->scaling = uint8_t(axis->scaling & ~s.bit);
    double v = f.F64(s.at);
    *s.value = log ? std::pow(10.0, v) : v;
  }
}

// A format for the whole series goes to the front of the list and one for a single point to the
// end, so series-wide entries stay ahead of the points. The working format is copied, and its
// fields carry over to the next record.
template <typename T>
code_t AddSeriesFormat(chunk_array* list, const T& working, uint16_t point) {
  T copy = working;
  copy.point = point;
  return chunk_array_insert(list, point == kChartAllPoints ? 0 : list->count, &copy);
}

// Moves ownership: the old text is freed and the source is emptied, so freeing the source later
// does no harm.
void TakeText(chart_text* dest, chart_text* text) {
  std::free(dest->text);
  *dest = *text;
  *text = chart_text{};
}

// The state carried from record to record. context is the block the next BEGIN will open, while
// Top gives the block now open; the two differ between an opening record and its BEGIN.
struct Reader {
  chart* out;
  biff_sheet* sheet;
  biff_nest_stack stack{};
  uint32_t context = kCtxOuter;
  chart_axis* axis = nullptr;  // the current axis, valid until the next axis is appended
  uint32_t axis_index = 0;
  // Index of the series whose block is being read, -1 outside one; an index stays valid when the
  // array grows.
  int32_t series = -1;
  chart_text text{};           // assembled by TEXT and SERIESTEXT until an OBJECTLINK
  uint16_t point = kChartAllPoints;
  uint32_t kind = kChartValues;
  chart_fill fill{};
  chart_line line{};
  chart_marker marker{};
  // Needed for the LINEFORMAT of a CHARTLINE, which follows it directly without a block.
  uint16_t previous = 0;
  bool typed = false;     // a chart-group record gave the type

  chart_series* Series(uint32_t i) const {
    return i < out->series.count ? static_cast<chart_series*>(chunk_array_at(&out->series, i)) : nullptr;
  }
  chart_series* Current() const { return series >= 0 ? Series(uint32_t(series)) : nullptr; }
  uint32_t Top() const { return stack.count == 0 ? kCtxOuter : stack.values[stack.count - 1]; }

  // Takes over v in every case: it is stored, or freed when the series is unknown or memory runs
  // out. The column at 6 is the series number. The row is not used, so values keep their order in
  // the file.
  code_t AppendValue(const Fields& f, calc_value* v) {
    chart_series* s = Series(f.U16(6));
    if (s == nullptr) {
      value_free(v);
      return kOk;
    }
    chart_value_list* list = chart_series_find_values(s, kind);
    if (list == nullptr) list = chart_series_add_values(s, kind);
    if (list == nullptr || chunk_array_push(&list->values, v) != kOk) {
      value_free(v);
      return kErrMemory;
    }
    return kOk;
  }

  code_t Handle(uint16_t id, const Fields& f);
};

void SetFlag(chart* c, uint8_t flag, bool on) { c->flags = uint8_t(on ? c->flags | flag : c->flags & ~flag); }

code_t Reader::Handle(uint16_t id, const Fields& f) {
  const uint32_t top = Top();
  // The type is set before the switch, where the same record then gives its options.
  if (uint32_t t = GroupType(id); t != 0xFFFFFFFF) {
    out->type = t;
    typed = true;
  }
  switch (id) {
    case kChart: context = kCtxChart; break;
    case kSeries: {
      chart_series fresh;
      chart_series_init(&fresh, out->series.allocator);
      fresh.connect_points = 1;
      if (code_t rc = chunk_array_push(&out->series, &fresh); rc != kOk) return rc;
      series = int32_t(out->series.count - 1);
      axis = nullptr;
      context = kCtxSeries;
      break;
    }
    case kDataFormat:
      // Outside a series the formats become the chart's defaults, which have no point number.
      if (Current() != nullptr) point = f.U16(4);
      context = kCtxDataFormat;
      break;
    case kLineFormat:
      switch (top) {
        case kCtxAxis:
          if (axis != nullptr) ReadLine(f, &axis->line);
          break;
        case kCtxLegend: ReadLine(f, &out->legend_border); break;
        case kCtxDropBar: ReadLine(f, &out->up_down_border); break;
        case kCtxDataFormat:
          // The working line is updated first, then copied to the current series or, without one,
          // to the chart's default.
          ReadLine(f, &line);
          if (chart_series* s = Current()) return AddSeriesFormat(&s->lines, line, point);
          out->default_line = line;
          break;
        case kCtxPlotArea: ReadLine(f, &out->plot_border); break;
        default:
          if (previous == kChartLineRec) ReadLine(f, &out->hi_low_line);
          break;
      }
      break;
    case kMarkerFormat:
      if (top != kCtxDataFormat) break;
      ReadMarker(f, &marker);
      if (chart_series* s = Current()) return AddSeriesFormat(&s->markers, marker, point);
      out->default_marker = marker;
      break;
    case kAreaFormat:
      switch (top) {
        case kCtxLegend: ReadFill(f, out, &out->legend_fill); break;
        case kCtxDropBar: ReadFill(f, out, &out->up_down_fill); break;
        case kCtxDataFormat:
          ReadFill(f, out, &fill);
          if (chart_series* s = Current()) return AddSeriesFormat(&s->fills, fill, point);
          out->default_fill = fill;
          break;
        case kCtxPlotArea: ReadFill(f, out, &out->plot_fill); break;
        default: break;
      }
      break;
    case kPieFormat: out->pie_explosion = int16_t(f.U16(4)); break;
    case kSeriesText: {
      if (f.U8(6) == 0) break;
      wchar* t = SeriesTextOf(f);
      if (t == nullptr) return kErrMemory;
      // Directly in a series block the text is its name; elsewhere it waits for an OBJECTLINK.
      wchar** slot = top == kCtxSeries && Current() != nullptr ? &Current()->name : &text.text;
      std::free(*slot);
      *slot = t;
      break;
    }
    case kChartFormat:
      SetFlag(out, kChartVaryColors, f.U16(20) & 1);
      context = kCtxGroup;
      break;
    case kLegend: context = kCtxLegend; break;
    case kBar:
      // The cast keeps the sign: a stored 0xFF9C is an overlap of -100.
      out->overlap = int16_t(f.U16(4));
      out->gap_width = int16_t(f.U16(6));
      SetFlag(out, kChartHorizontal, f.U16(8) & 1);
      SetFlag(out, kChartStacked, f.U16(8) & 2);
      SetFlag(out, kChartPercent, f.U16(8) & 4);
      break;
    case kLine:
    case kArea:
      SetFlag(out, kChartStacked, f.U16(4) & 1);
      SetFlag(out, kChartPercent, f.U16(4) & 2);
      break;
    case kPie:
      out->overlap = int16_t(f.U16(4));    // the first slice's angle
      out->gap_width = int16_t(f.U16(6));  // the hole of a doughnut
      out->pie_flags = f.U16(8);
      break;
    case kChartLineRec:
      // Kind 1 is the hi-low line, which marks a stock chart; other kinds leave the flag alone.
      if (f.U16(4) == 1) out->flags |= kChartStock;
      break;
    case kAxis: {
      // The axis type: 0 category, 1 value, 2 series (the depth of a 3-D chart).
      uint16_t type = f.U16(4);
      if (code_t rc = chart_add_axis(out, type <= 2 ? type : 0); rc != kOk) return rc;
      axis_index = out->axes.count - 1;
      // Fetched again after each append, since growing the array may move the axes.
      axis = static_cast<chart_axis*>(chunk_array_at(&out->axes, axis_index));
      context = kCtxAxis;
      break;
    }
    case kTick:
      if (top == kCtxAxis && axis != nullptr) ReadTicks(f, axis);
      break;
    case kValueRange:
      if (top == kCtxAxis && axis != nullptr) ReadValueRange(f, axis);
      break;
    case kAxisLineFormat:
      if (top != kCtxAxis || axis == nullptr) break;
      switch (f.U16(4)) {
        case 0: axis->parts |= 0x04; break;
        case 1: axis->parts |= 0x01; break;
        case 2: axis->parts |= 0x02; break;
        default: break;
      }
      break;
    case kText:
      text.align = f.U8(4);
      f.Colour(8, text.colour);
      text.text_flags = f.U16(28);
      context = kCtxText;
      break;
    // Target 1 is the chart title, 2 the value axis, 3 the category axis and 7 the series axis. An
    // axis must already have been read to receive its title. Text for another target, such as a
    // data label, is dropped here so that it can't leak into the next title.
    case kObjectLink: {
      uint16_t what = f.U16(4);
      chart_axis* target = nullptr;
      if (what == 2) target = chart_find_axis_of_kind(out, 1, 0x04);
      else if (what == 3) target = chart_find_axis_of_kind(out, 0, 0x04);
      else if (what == 7) target = chart_find_axis_of_kind(out, 2, 0x04);
      if (what == 1) TakeText(&out->title, &text);
      else if (target != nullptr) TakeText(&target->title, &text);
      std::free(text.text);
      text = chart_text{};
      break;
    }
    case kBegin:
      // A record without a case here leaves context alone, so its BEGIN repeats the last one. That
      // is how the block of a FRAME after PLOTAREA counts as plot area and its line and fill reach
      // plot_border and plot_fill.
      return biff_nest_push(&stack, context);
    case kEnd:
      // Uses the block being closed, so it must come before the pop. With series back at -1, later
      // DATAFORMAT blocks set chart defaults.
      if (top == kCtxAxis) axis = nullptr;
      if (top == kCtxSeries) series = -1;
      biff_nest_pop(&stack);
      break;
    case kPlotArea: context = kCtxPlotArea; break;
    case kChart3dRec:
      out->rotation = int16_t(f.U16(4));
      out->elevation = int16_t(f.U16(6));
      out->distance = int16_t(f.U16(8));
      out->height_percent = int16_t(f.U16(10));
      out->depth_percent = int16_t(f.U16(12));
      out->depth_gap = int16_t(f.U16(14));
      out->view3d_flags = uint8_t((out->view3d_flags & ~1u) | (f.U8(16) & 1));
      out->flags |= kChart3d;
      break;
    case kDropBar:
      out->up_down_gap = f.U16(4);
      out->has_up_down_bars = 1;
      out->up_down_fill.flags |= 0x01;
      out->up_down_border.flags |= 0x01;
      context = kCtxDropBar;
      break;
    case kLegendXn:
      if ((f.U16(6) & 1) && top == kCtxSeries && Current() != nullptr) Current()->legend_deleted |= 1;
      break;
    case kShtProps:
      // Stored 1 (zero) and 2 (interpolated) swap their numbers in blanks; an unknown value
      // changes nothing.
      switch (f.U8(6)) {
        case 0: out->blanks = 0; break;
        case 1: out->blanks = 2; break;
        case 2: out->blanks = 1; break;
        default: break;
      }
      break;
    case kAi:
      // A link by reference (type 2) of the current series: 0 its name, 1 values, 2 categories.
      if (top == kCtxSeries && Current() != nullptr && f.U8(5) == 2) {
        uint32_t size = f.U16(10);
        // The formula starts at body byte 8 and must end inside the record: with an 19-byte body
        // 11 bytes fit, while a size of 12 skips the link.
        if (8 + size > f.length) break;
        return chart_series_link_from_biff(sheet, f.body + 8, size, f.U8(4), Current());
      }
      break;
    case kSiIndex:
      switch (f.U16(4)) {
        case 1: kind = kChartValues; break;
        case 2: kind = kChartCategories; break;
        case 3: kind = kChartBubbles; break;
        default: break;
      }
      break;
    case kNumber: {
      calc_value v{};
      v.kind = kValueNumber;
      v.u.d = f.F64(10);
      return AppendValue(f, &v);
    }
    case kLabel: {
      calc_value v{};
      v.kind = kValueText;
      if ((v.u.text = LabelOf(f)) == nullptr) return kErrMemory;
      return AppendValue(f, &v);
    }
    default: break;
  }
  return kOk;
}

}  // namespace

code_t biff_read_chart(biff_sheet* sheet, engine_env* env, stream_port* stream, uint32_t offset, chart* out) {
  biff_stream* s = static_cast<biff_stream*>(stream);
  std::vector<uint8_t> record(kBiffRecordBuffer);
  Reader r{};
  r.out = out;
  r.sheet = sheet;
  r.stack.allocator = &env->allocator;
  // The working formats start as automatic, so a first record that sets few fields still yields a
  // complete format.
  r.fill.flags = 0x01;
  r.fill.kind = 1;
  r.line.weight = 1;
  r.line.flags = 0x01;
  r.marker.automatic = 1;
  out->plot_fill.colour[0] = 0;
  out->plot_fill.colour[1] = out->plot_fill.colour[2] = out->plot_fill.colour[3] = 200;
  bool first = true;
  code_t rc = kOk;
  for (uint32_t pos = offset;;) {
    uint16_t id = 0, length = 0;
    if ((rc = biff_read_record_header(s, pos, &id, &length)) != kOk) break;
    // Checked before the body is read into the fixed-size buffer.
    if (length > kBiffMaxBody) {
      rc = kErrUnknown;
      break;
    }
    uint32_t here = pos;
    pos += 4 + uint32_t(length);
    // BOF is accepted as the first record alone.
    if (id == 0x0809 && !first) {  // a nested substream is not part of this chart
      rc = kErrUnknown;
      break;
    }
    first = false;
    if (id == 0x000A) {
      // A chart group without its type record draws as columns, the default chart.
      if (!r.typed) out->type = kChartBar;
      // A chart with axes always shows its values along one.
      if (out->type != kChartPie && chart_find_axis_of_kind(out, 1, 0x04) == nullptr) rc = chart_add_axis(out, 1);
      break;
    }
    const bool wanted = Wanted(id);
    if (wanted && (rc = biff_read_record(s, here, record.data(), 0xFFFF)) != kOk) break;
    // An unread body is passed with length 0, so its fields read as 0 and not as bytes left in the
    // buffer by an earlier record.
    if ((rc = r.Handle(id, Fields{record.data() + 4, wanted ? length : 0u})) != kOk) break;
    r.previous = id;
  }
  // Reached on success and on error alike; frees a text that no OBJECTLINK claimed.
  std::free(r.text.text);
  while (r.stack.count != 0) biff_nest_pop(&r.stack);
  return rc;
}

code_t biff_read_chart_type(biff_sheet*, stream_port* stream, uint32_t offset, uint32_t* out) {
  biff_stream* s = static_cast<biff_stream*>(stream);
  *out = 0;
  for (uint32_t pos = offset;;) {
    uint16_t id = 0, length = 0;
    if (code_t rc = biff_read_record_header(s, pos, &id, &length); rc != kOk) return rc;
    pos += 4 + uint32_t(length);
    if (id == 0x000A) return kOk;
    // Stops at the first group record, whereas the full reader keeps the type of the last.
    if (uint32_t t = GroupType(id); t != 0xFFFFFFFF) {
      *out = t;
      return kOk;
    }
  }
}

}  // namespace sheet
