#include "sheet/formats/biff_chart_read.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_stream.h"
#include "sheet/formats/biff_string.h"

namespace sheet {

namespace {

enum : uint16_t {
  kChart = 0x1002, kSeries = 0x1003, kDataFormat = 0x1006, kSeriesText = 0x100D, kChartFormat = 0x1014,
  kLegend = 0x1015, kBar = 0x1017, kLine = 0x1018, kPie = 0x1019, kArea = 0x101A, kScatter = 0x101B,
  kAxis = 0x101D, kText = 0x1025, kObjectLink = 0x1027, kBegin = 0x1033, kEnd = 0x1034, kPlotArea = 0x1035,
  kDropBar = 0x103D, kAi = 0x1051, kChartLineRec = 0x101C, kChart3dRec = 0x103A,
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
    default: return 0xFFFFFFFF;
  }
}

wchar* TextOf(const uint8_t* body, uint32_t length) {
  // SERIESTEXT: u16 id, u8 character count, then the option byte and the characters.
  if (length < 4) return nullptr;
  uint32_t n = body[2];
  wchar* text = static_cast<wchar*>(std::malloc((n + 1) * sizeof(wchar)));
  if (text == nullptr) return nullptr;
  uint32_t size = 0;
  biff_string_read_counted(body + 3, length - 3, n, text, &size);
  return text;
}

// The options a chart-group record carries (offsets below count from the record header: the
// body starts at 4).
void GroupOptions(chart* c, uint16_t id, const uint8_t* body, uint32_t length) {
  auto u16 = [&](uint32_t at) -> uint16_t { return at + 2 <= length + 4 ? biff_u16(body + at - 4) : 0; };
  auto set = [&](uint8_t flag, bool on) { c->flags = uint8_t(on ? (c->flags | flag) : (c->flags & ~flag)); };
  switch (id) {
    case kChartFormat: set(kChartVaryColors, u16(20) & 1); break;
    case kBar:
      c->overlap = int16_t(u16(4));
      c->gap_width = int16_t(u16(6));
      set(kChartHorizontal, u16(8) & 1);
      set(kChartStacked, u16(8) & 2);
      set(kChartPercent, u16(8) & 4);
      break;
    case kLine:
    case kArea:
      set(kChartStacked, u16(4) & 1);
      set(kChartPercent, u16(4) & 2);
      break;
    case kPie:
      c->overlap = int16_t(u16(4));
      c->gap_width = int16_t(u16(6));
      c->pie_flags = u16(8);
      break;
    case kChartLineRec:
      if (u16(4) == 1) c->flags |= kChartStock;
      break;
    case kChart3dRec:
      c->rotation = int16_t(u16(4));
      c->elevation = int16_t(u16(6));
      c->distance = int16_t(u16(8));
      c->height_percent = int16_t(u16(10));
      c->depth_percent = int16_t(u16(12));
      c->depth_gap = int16_t(u16(14));
      c->view3d_flags = uint8_t((c->view3d_flags & ~1u) | (length > 12 ? body[12] & 1 : 0));
      c->flags |= kChart3d;
      break;
    case kDropBar:
      c->up_down_gap = u16(4);
      c->has_up_down_bars = 1;
      c->up_down_fill.flags |= 0x01;
      c->up_down_border.flags |= 0x01;
      break;
    default: break;
  }
}

void Replace(wchar** slot, wchar* text) {
  std::free(*slot);
  *slot = text;
}

}  // namespace

code_t biff_read_chart(biff_sheet* sheet, engine_env* env, stream_port* stream, uint32_t offset, chart* out) {
  biff_stream* s = static_cast<biff_stream*>(stream);
  std::vector<uint8_t> record(kBiffRecordBuffer);
  std::vector<uint32_t> stack;
  uint32_t context = kCtxOuter;
  int32_t series = -1;
  wchar* text = nullptr;  // the text being assembled for an OBJECTLINK
  bool first = true;
  code_t rc = kOk;
  for (uint32_t pos = offset;;) {
    uint16_t id = 0, length = 0;
    if ((rc = biff_read_record_header(s, pos, &id, &length)) != kOk) break;
    if (length > kBiffMaxBody) {
      rc = kErrUnknown;
      break;
    }
    uint32_t here = pos;
    pos += 4 + uint32_t(length);
    if (id == 0x0809 && !first) {  // a nested substream is not part of this chart
      rc = kErrUnknown;
      break;
    }
    first = false;
    if (id == 0x000A) break;
    bool wanted = id == kSeries || id == kSeriesText || id == kAxis || id == kObjectLink || id == kAi ||
                  id == kChartFormat || id == kChartLineRec || id == kChart3dRec || id == kDropBar ||
                  GroupType(id) != 0xFFFFFFFF;
    const uint8_t* body = record.data() + 4;
    if (wanted && (rc = biff_read_record(s, here, record.data(), 0xFFFF)) != kOk) break;
    uint32_t top = stack.empty() ? kCtxOuter : stack.back();
    GroupOptions(out, id, body, length);
    switch (id) {
      case kChart: context = kCtxChart; break;
      case kSeries: {
        chart_series fresh;
        chart_series_init(&fresh, &env->allocator);
        fresh.id = out->series.count;
        if ((rc = chunk_array_push(&out->series, &fresh)) != kOk) break;
        series = int32_t(out->series.count - 1);
        context = kCtxSeries;
        break;
      }
      case kDataFormat: context = kCtxDataFormat; break;
      case kChartFormat: context = kCtxGroup; break;
      case kLegend: context = kCtxLegend; break;
      case kText: context = kCtxText; break;
      case kPlotArea: context = kCtxPlotArea; break;
      case kDropBar: context = kCtxDropBar; break;
      case kAxis:
        // The axis type is its id: 0 category, 1 value, 2 series.
        if (length >= 2 && chart_find_axis(out, biff_u16(body)) == nullptr &&
            (rc = chart_add_axis(out, biff_u16(body))) != kOk)
          break;
        context = kCtxAxis;
        break;
      case kSeriesText:
        if (length >= 3 && body[2] != 0) {
          wchar* t = TextOf(body, length);
          if (t == nullptr) {
            rc = kErrMemory;
            break;
          }
          if (top == kCtxSeries && series >= 0)
            Replace(&static_cast<chart_series*>(chunk_array_at(&out->series, uint32_t(series)))->name, t);
          else
            Replace(&text, t);
        }
        break;
      case kObjectLink: {
        uint16_t what = length >= 2 ? biff_u16(body) : 0;
        chart_axis* axis = what == 2 ? chart_find_axis(out, 1) : what == 3 ? chart_find_axis(out, 0) : nullptr;
        if (what == 1) Replace(&out->title.text, text);
        else if (axis != nullptr) Replace(&axis->title.text, text);
        else std::free(text);
        text = nullptr;
        break;
      }
      case kBegin:
        stack.push_back(context);
        break;
      case kEnd:
        if (top == kCtxSeries) series = -1;
        if (!stack.empty()) stack.pop_back();
        break;
      case kAi:
        // A link by reference (type 2) of the current series: 0 its name, 1 values, 2 categories.
        if (top == kCtxSeries && series >= 0 && length >= 8 && body[1] == 2) {
          uint32_t size = biff_u16(body + 6);
          if (8 + size > length) break;
          chart_series* cs = static_cast<chart_series*>(chunk_array_at(&out->series, uint32_t(series)));
          rc = chart_series_link_from_biff(sheet, body + 8, size, body[0], cs);
        }
        break;
      default:
        if (uint32_t t = GroupType(id); t != 0xFFFFFFFF) out->type = t;
        break;
    }
    if (rc != kOk) break;
  }
  std::free(text);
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
    if (uint32_t t = GroupType(id); t != 0xFFFFFFFF) {
      *out = t;
      return kOk;
    }
  }
}

}  // namespace sheet
