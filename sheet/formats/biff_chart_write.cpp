// The records of a BIFF8 chart substream built from chart settings.
#include "sheet/formats/biff_chart_write.h"

#include <cstring>
#include <initializer_list>

#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formula/biff_encode.h"

namespace sheet {

namespace {

// Fixed records, headers included.
constexpr uint8_t kAutoLineFormat[] = {0x07, 0x10, 0x0C, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00, 0, 0};
constexpr uint8_t kAutoAreaFormat[] = {0x0A, 0x10, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00, 0, 0, 0, 0};
constexpr uint8_t kScatterRecord[] = {0x1B, 0x10, 0x06, 0x00, 0x64, 0x00, 0x01, 0x00, 0x00, 0x00};
constexpr uint8_t kPieRecord[] = {0x19, 0x10, 0x06, 0x00, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kGroupDataFormat[] = {0x06, 0x10, 0x08, 0x00, 0, 0, 0, 0, 0xFD, 0xFF, 0, 0};
constexpr uint8_t kGroupMarkerFormat[] = {0x09, 0x10, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0,    0,    0x4D, 0x00, 0x4D, 0x00, 0x3C, 0, 0, 0};
constexpr uint8_t kFrame[] = {0x32, 0x10, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00};
constexpr uint8_t kAxcExt[] = {0x62, 0x10, 0x12, 0x00, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0};
constexpr uint8_t kShtProps[] = {0x44, 0x10, 0x04, 0x00, 0x0E, 0x00, 0x00, 0x00};
constexpr uint8_t kSetup[] = {0xA1, 0x00, 0x22, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                          0x00, 0x04, 0x00, 0x58, 0x02, 0x58, 0x02, 0,    0,    0,    0,    0,    0,
                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x01, 0x00};
constexpr uint8_t kScl[] = {0xA0, 0x00, 0x04, 0x00, 0x01, 0x00, 0x01, 0x00};
// This is a body fragment without a header: biff_write_chart_axes places it behind a two-byte
// field to make the 18-byte AXISPARENT body.
constexpr uint8_t kAxisParentRect[] = {0x1E, 0x01, 0, 0, 0xFA, 0x01, 0, 0, 0x27, 0x0C, 0, 0, 0xF1, 0x0B, 0, 0};
constexpr uint8_t kTextBody[] = {0x02, 0x02, 0x01, 0x00, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0,
                             0,    0,    0,    0,    0, 0, 0, 0, 0x81, 0x40, 0, 0, 0, 0, 0, 0};

// Each fixed record is as long as its header says.
constexpr bool Whole(const uint8_t* r, size_t n) { return n == 4u + (r[2] | r[3] << 8); }
// The length is read from bytes 2 and 3, low byte first: kFrame says 4, so it must be 4 + 4 = 8
// bytes long. A wrong length would make a reader look for the next record header in the wrong
// place, so an edit that changes a table's size has to change its header too.
static_assert(Whole(kAutoLineFormat, sizeof kAutoLineFormat) && Whole(kAutoAreaFormat, sizeof kAutoAreaFormat) &&
              Whole(kScatterRecord, sizeof kScatterRecord) && Whole(kPieRecord, sizeof kPieRecord) &&
              Whole(kGroupDataFormat, sizeof kGroupDataFormat) &&
              Whole(kGroupMarkerFormat, sizeof kGroupMarkerFormat) && Whole(kFrame, sizeof kFrame) &&
              Whole(kAxcExt, sizeof kAxcExt) && Whole(kShtProps, sizeof kShtProps) && Whole(kSetup, sizeof kSetup) &&
              Whole(kScl, sizeof kScl));
// These two hold bodies only, so Whole cannot check them; their sizes are fixed here because
// Record takes its length from them.
static_assert(sizeof kAxisParentRect == 16 && sizeof kTextBody == 32);

code_t Bytes(xstream* x, const void* bytes, uint32_t n, uint32_t* offset) { return biff_write_bytes(x, bytes, n, offset); }

// N is deduced from the array, so the length written cannot drift from the table. The bytes bypass
// the shared buffer, and whatever a caller has prepared there survives.
template <size_t N>
code_t Fixed(xstream* x, const uint8_t (&bytes)[N], uint32_t* offset) {
  return Bytes(x, bytes, uint32_t(N), offset);
}

// A record of id and length whose body the caller filled in buffer + 4.
code_t Record(xstream* x, uint8_t* buffer, uint16_t id, uint16_t length, uint32_t* offset) {
  // The header goes into the four bytes kept free in front of the body. The same buffer serves the
  // next record, so each caller must set every byte of its body again and not count on zeros left
  // from before.
  biff_put_u16(buffer, id);
  biff_put_u16(buffer + 2, length);
  return Bytes(x, buffer, 4u + length, offset);
}

code_t Begin(xstream* x, uint32_t* offset) { return biff_write_empty_record(x, kRecBegin, offset); }
code_t End(xstream* x, uint32_t* offset) { return biff_write_empty_record(x, kRecEnd, offset); }

// Both corners belong to the range: rows 2 to 5 give 5 - 2 + 1 = 4. The result is unsigned, so the
// corners must be in order; biff_write_chart refuses a reversed range before it counts anything.
uint32_t RangeRows(const chart_settings* st) {
  return uint32_t(st->range.second.row - st->range.first.row + 1);
}
uint32_t RangeCols(const chart_settings* st) {
  return uint32_t(st->range.second.col - st->range.first.col + 1);
}
// Points of a series: the cells of one line.
uint32_t PointCount(const chart_settings* st) { return st->by_columns == 1 ? RangeRows(st) : RangeCols(st); }

bool NonEmpty(const wchar* text) { return text != nullptr && text[0] != 0; }

// Null stands for a series without a name, either because there is no name array or because i lies
// past its end. biff_write_ai then writes the name link without a SERIESTEXT.
const wchar* SeriesName(const chart_settings* st, uint32_t i) {
  return st->names != nullptr && i < st->name_count ? st->names[i] : nullptr;
}

// The cell of a line at point p.
void LineCell(const chart_settings* st, uint32_t line, uint32_t point, uint32_t* col, uint32_t* row) {
  if (st->by_columns == 1) {
    *col = uint32_t(st->range.first.col) + line;
    *row = uint32_t(st->range.first.row) + point;
  } else {
    *row = uint32_t(st->range.first.row) + line;
    *col = uint32_t(st->range.first.col) + point;
  }
}

}  // namespace

// Lines run across the dimension that PointCount does not use: 10 rows by 3 columns taken by
// columns are 3 lines of 10 points, otherwise 10 lines of 3 points.
uint32_t biff_chart_line_count(const chart_settings* st) { return st->by_columns == 1 ? RangeCols(st) : RangeRows(st); }

// A scatter chart of a single line keeps that line as its values; taking it for x would leave no
// series to cache.
bool biff_chart_has_x_line(const chart_settings* st) {
  return st->type == kChartScatter && biff_chart_line_count(st) > 1;
}

// The text is cut at 255 units because its length is stored in one byte; null counts as empty.
// Three characters give a body of 4 + 2 * 3 = 10 bytes, and the longest possible body is 514.
code_t biff_write_seriestext(xstream* x, uint8_t* buffer, const wchar* text, uint32_t* offset) {
  uint32_t n = 0;
  while (text != nullptr && text[n] != 0 && n < 255) n++;
  uint8_t* body = buffer + 4;
  biff_put_u16(body, 0);
  body[2] = uint8_t(n);
  // Marks the characters as 16-bit, matching the two bytes per character written below.
  body[3] = 1;
  for (uint32_t i = 0; i < n; i++) biff_put_u16(body + 4 + 2 * i, text[i]);
  return Record(x, buffer, kRecSeriesText, uint16_t(4 + 2 * n), offset);
}

// Writes one link of a series or text. Automatic and literal links are a bare 8-byte body with no
// formula; an area link has its range compiled to formula tokens right behind those 8 bytes. In a
// series, link 0 is the name, 1 the values and 2 the categories or x values.
code_t biff_write_ai(biff_book* b, xstream* x, uint8_t* buffer, const chart_settings*, const area_ref* area,
                     const wchar* text, uint8_t reference, uint8_t link, uint32_t* offset) {
  uint8_t* body = buffer + 4;
  // Clearing all 8 bytes also sets the token length at body + 6 to zero, which is what the links
  // without a formula need.
  std::memset(body, 0, 8);
  body[0] = link;
  body[1] = reference;
  if (reference == 0 || reference == 1) {
    if (code_t rc = Record(x, buffer, kRecAi, 8, offset); rc != kOk) return rc;
    // The AI record is already in the stream at this point, so the buffer is free to be refilled
    // with the text.
    if (reference == 1 && NonEmpty(text)) return biff_write_seriestext(x, buffer, text, offset);
    return kOk;
  }
  // Checked before the formula node is allocated, so this return has nothing to free.
  if (reference != 2 || area == nullptr) return kErrUnknown;
  // A one-node formula is built just to carry the area through the general formula encoder. Once
  // the node exists, no path may return before the two free calls below.
  formula f{};
  f.nodes = formula_node_new();
  if (f.nodes == nullptr) return kErrMemory;
  f.count = 1;
  code_t rc = formula_node_set_area(f.nodes, area);
  // The sheets have to be added before biff_book_externs builds the table that the encoder is
  // given. When only the first corner names a sheet, that sheet is passed for both ends.
  if (rc == kOk && area->first.sheet != kRefSheetSelf)
    rc = biff_extern_sheet_add(b, area->first.sheet, area->second.sheet != kRefSheetSelf ? area->second.sheet
                                                                                          : area->first.sheet);
  grow_array desc{};
  biff_extern_entry* entries = nullptr;
  biff_externs externs{};
  if (rc == kOk) rc = biff_book_externs(b, &desc, &entries, &externs);
  uint32_t tokens = 0, total = 0;
  if (rc == kOk)
    rc = formula_to_biff(b, &externs, body + 8, kBiffMaxBody - 8, &tokens, &total, area->first.sheet, 0, 0, &f,
                         kBiffNameFormula, 1);
  // Runs on success and failure alike; the tokens are already in the buffer, so neither the table
  // nor the formula is needed any more.
  grow_array_free(&desc, reinterpret_cast<void**>(&entries));
  formula_free(&f, 1);
  if (rc != kOk) return rc;
  body[0] = link;
  body[1] = 2;
  biff_put_u16(body + 2, 0);
  biff_put_u16(body + 4, 0);
  // The field holds the token length alone, while the record length covers everything the encoder
  // produced. With both at 11 the body is 8 + 11 = 19 bytes.
  biff_put_u16(body + 6, tokens);
  return Record(x, buffer, kRecAi, uint16_t(8 + total), offset);
}

// The body is seven 16-bit values, hence the length 14; only the last one is up to the caller.
code_t biff_write_chart3d(xstream* x, uint8_t* buffer, uint16_t flags, uint32_t* offset) {
  const uint16_t values[] = {20, 15, 30, 100, 100, 150, flags};
  for (int i = 0; i < 7; i++) biff_put_u16(buffer + 4 + 2 * i, values[i]);
  return Record(x, buffer, kRecChart3d, 14, offset);
}

code_t biff_write_marker_format(xstream* x, uint8_t* buffer, uint16_t symbol, uint32_t* offset) {
  uint8_t* body = buffer + 4;
  std::memset(body, 0, 20);
  biff_put_u16(body + 8, symbol);
  biff_put_u16(body + 12, 79);
  biff_put_u16(body + 14, 79);
  biff_put_u32(body + 16, 60);
  return Record(x, buffer, kRecMarkerFormat, 20, offset);
}

// All 12 body bytes are set here, so nothing from the previous record in the buffer leaks in.
// Callers choose only the pattern and the flags.
code_t biff_write_line_format(xstream* x, uint8_t* buffer, uint16_t pattern, uint16_t flags, uint32_t* offset) {
  uint8_t* body = buffer + 4;
  biff_put_u32(body, 0);
  biff_put_u16(body + 4, pattern);
  biff_put_u16(body + 6, 0xFFFF);
  biff_put_u16(body + 8, flags);
  biff_put_u16(body + 10, 79);
  return Record(x, buffer, kRecLineFormat, 12, offset);
}

// Writes a TEXT record and its BEGIN..END block: optional FONTX, the literal link with its string,
// then an OBJECTLINK naming the chart part the text belongs to. The callers use 1 for the chart
// title, 2 for the y title and 3 for the x title.
code_t biff_write_chart_text(xstream* x, biff_book* b, uint8_t* buffer, const chart_settings* settings,
                             const wchar* text, int16_t linked, int fontx, uint32_t* offset) {
  std::memcpy(buffer + 4, kTextBody, sizeof kTextBody);
  code_t rc = Record(x, buffer, kRecText, sizeof kTextBody, offset);
  if (rc == kOk) rc = Begin(x, offset);
  if (rc == kOk && fontx) rc = biff_write_short_record(x, kRecFontX, 0, offset);
  if (rc == kOk) rc = biff_write_ai(b, x, buffer, settings, nullptr, text, 1, 0, offset);
  // A text without characters gets no OBJECTLINK even when linked is 0 or more; the legend and the
  // default texts pass null and depend on this.
  if (rc == kOk && linked >= 0 && NonEmpty(text)) {
    biff_put_u16(buffer + 4, uint16_t(linked));
    biff_put_u16(buffer + 6, 0);
    biff_put_u16(buffer + 8, 0);
    rc = Record(x, buffer, kRecObjectLink, 6, offset);
  }
  if (rc == kOk) rc = End(x, offset);
  return rc;
}

// Writes SERIES and its block: four links in the order name, values, categories, link 3, then a
// nested DATAFORMAT block and SERTOCRT. Each step runs only while rc is kOk, so the first failure
// stops the series and its code is returned with the earlier records still in the stream;
// biff_write_chart removes them.
code_t biff_write_chart_series(xstream* x, uint32_t* offset, biff_book* b, const chart_settings* st, uint8_t* buffer,
                               uint32_t i) {
  uint16_t count = uint16_t(PointCount(st));
  const uint16_t fields[] = {1, 1, count, count, 1, 0};
  for (int k = 0; k < 6; k++) biff_put_u16(buffer + 4 + 2 * k, fields[k]);
  code_t rc = Record(x, buffer, kRecSeries, 12, offset);
  if (rc == kOk) rc = Begin(x, offset);
  if (rc == kOk) rc = biff_write_ai(b, x, buffer, st, nullptr, SeriesName(st, i), 1, 0, offset);
  area_ref values{};
  chart_source_line_area(st, &values, i, kChartValues);
  if (rc == kOk) rc = biff_write_ai(b, x, buffer, st, &values, nullptr, 2, 1, offset);
  if (rc == kOk) {
    // Only a scatter chart takes x values from cells; the other types leave the category link
    // automatic.
    if (st->type == kChartScatter) {
      area_ref xs{};
      chart_source_line_area(st, &xs, i, kChartCategories);
      rc = biff_write_ai(b, x, buffer, st, &xs, nullptr, 2, 2, offset);
    } else {
      rc = biff_write_ai(b, x, buffer, st, nullptr, nullptr, 0, 2, offset);
    }
  }
  if (rc == kOk) rc = biff_write_ai(b, x, buffer, st, nullptr, nullptr, 1, 3, offset);
  if (rc == kOk) {
    // The series index is written twice, so it must match the position in which biff_write_chart
    // emits the series.
    const uint16_t df[] = {0xFFFF, uint16_t(i), uint16_t(i), 0};
    for (int k = 0; k < 4; k++) biff_put_u16(buffer + 4 + 2 * k, df[k]);
    rc = Record(x, buffer, kRecDataFormat, 8, offset);
  }
  if (rc == kOk) rc = Begin(x, offset);
  if (rc == kOk) rc = biff_write_short_record(x, kRecBarShape3d, 0, offset);
  // With stock 0 every series carries its own formats. With stock 1 only the last one does, for
  // instance i = 3 of 4, and with stock 2 none; biff_write_chart_group writes a shared format
  // block for both stock kinds.
  bool last = i + 1 == st->name_count;
  if (rc == kOk && (st->stock == 0 || (st->stock == 1 && last))) {
    if (st->stock == 0) rc = Fixed(x, kAutoLineFormat, offset);
    else rc = biff_write_line_format(x, buffer, 5, 0, offset);
    if (rc == kOk) rc = Fixed(x, kAutoAreaFormat, offset);
    if (rc == kOk) rc = biff_write_short_record(x, kRecPieFormat, 0, offset);
    if (rc == kOk && st->stock == 0) rc = biff_write_short_record(x, kRecSerFmt, 0, offset);
    if (rc == kOk) rc = biff_write_marker_format(x, buffer, st->stock == 0 ? 2 : 6, offset);
  }
  // Closes the DATAFORMAT block only. SERTOCRT belongs to the series itself, so it stands between
  // this END and the one that closes the series.
  if (rc == kOk) rc = End(x, offset);
  if (rc == kOk) rc = biff_write_short_record(x, kRecSerToCrt, 0, offset);
  if (rc == kOk) rc = End(x, offset);
  return rc;
}

// Writes AXESUSED, then opens the AXISPARENT block with both axes, the axis titles and the plot
// area frame. The block is still open on return, and biff_write_chart_group must follow to close
// it.
code_t biff_write_chart_axes(biff_book* b, xstream* x, const chart_settings* st, uint8_t* buffer, uint32_t* offset) {
  code_t rc = biff_write_short_record(x, kRecAxesUsed, 1, offset);
  if (rc == kOk) {
    biff_put_u16(buffer + 4, 0);
    // The 16 template bytes follow the two-byte field just written, making the 18 bytes of the
    // body.
    std::memcpy(buffer + 6, kAxisParentRect, sizeof kAxisParentRect);
    rc = Record(x, buffer, kRecAxisParent, 18, offset);
  }
  if (rc == kOk) rc = Begin(x, offset);
  for (uint16_t axis = 0; rc == kOk && axis < 2; ++axis) {
    std::memset(buffer + 4, 0, 18);
    biff_put_u16(buffer + 4, axis);
    rc = Record(x, buffer, kRecAxis, 18, offset);
    if (rc == kOk) rc = Begin(x, offset);
    // A scatter chart measures values on both axes. Bar and line charts do so on axis 1 only, and
    // their axis 0 gets the category records instead.
    bool value_range = st->type == kChartScatter || ((st->type == kChartBar || st->type == kChartLine) && axis == 1);
    if (rc == kOk && (st->type == kChartBar || st->type == kChartLine) && axis == 0) {
      for (int k = 0; k < 4; k++) biff_put_u16(buffer + 4 + 2 * k, 1);
      rc = Record(x, buffer, kRecCatSerRange, 8, offset);
      if (rc == kOk) rc = Fixed(x, kAxcExt, offset);
    }
    if (rc == kOk && value_range) {
      // Forty zero bytes are followed by the flags at buffer + 44, which is body offset 40;
      // together they make the length of 42.
      std::memset(buffer + 4, 0, 40);
      biff_put_u16(buffer + 44, 0x011F);
      rc = Record(x, buffer, kRecValueRange, 42, offset);
    }
    if (rc == kOk) {
      uint8_t* body = buffer + 4;
      std::memset(body, 0, 30);
      body[0] = 2;
      body[1] = 0;
      body[2] = 3;
      body[3] = 1;
      biff_put_u16(body + 24, 0x0023);
      rc = Record(x, buffer, kRecTick, 30, offset);
    }
    if (rc == kOk && axis == 1) {
      rc = biff_write_short_record(x, kRecAxisLineFormat, 1, offset);
      if (rc == kOk) rc = Fixed(x, kAutoLineFormat, offset);
    }
    if (rc == kOk) rc = End(x, offset);
  }
  // Titles come after both axis blocks have ended but still inside AXISPARENT; the OBJECTLINK
  // number, not the position, ties each to its axis.
  if (rc == kOk && NonEmpty(st->x_title)) rc = biff_write_chart_text(x, b, buffer, st, st->x_title, 3, 1, offset);
  if (rc == kOk && NonEmpty(st->y_title)) rc = biff_write_chart_text(x, b, buffer, st, st->y_title, 2, 1, offset);
  if (rc == kOk) rc = biff_write_empty_record(x, kRecPlotArea, offset);
  if (rc == kOk) rc = Fixed(x, kFrame, offset);
  if (rc == kOk) rc = Begin(x, offset);
  if (rc == kOk) rc = Fixed(x, kAutoLineFormat, offset);
  if (rc == kOk) rc = Fixed(x, kAutoAreaFormat, offset);
  // This END matches the frame's BEGIN, not the one after AXISPARENT.
  if (rc == kOk) rc = End(x, offset);
  return rc;
}

// Writes the single record that tells a reader the chart's type, with the options packed into its
// flags.
code_t biff_write_chart_type(xstream* x, uint8_t* buffer, const chart_settings* st, uint32_t* offset) {
  switch (st->type) {
    case kChartPie:
      // The template is copied to the buffer because a 3D pie changes the two bytes at body offset
      // 4, and the table itself is constant.
      std::memcpy(buffer, kPieRecord, sizeof kPieRecord);
      if (st->options & kChartOpt3d) biff_put_u16(buffer + 8, 1);
      return Bytes(x, buffer, sizeof kPieRecord, offset);
    case kChartBar: {
      // The three options combine freely: horizontal, stacked and percent together give 1 + 2 + 4
      // = 7.
      uint16_t flags = 0;
      if (st->options & kChartOptHorizontal) flags |= 0x0001;
      if (st->options & kChartOptStacked) flags |= 0x0002;
      if (st->options & kChartOptPercent) flags |= 0x0004;
      // 0xFF9C is -100 as a signed 16-bit number, the overlap that puts the stacked bars of a
      // category on top of each other instead of side by side.
      biff_put_u16(buffer + 4, (st->options & kChartOptStacked) ? 0xFF9C : 0);
      biff_put_u16(buffer + 6, 50);
      biff_put_u16(buffer + 8, flags);
      return Record(x, buffer, kRecBar, 6, offset);
    }
    case kChartScatter:
      return Fixed(x, kScatterRecord, offset);
    case kChartLine:
    case kChartArea:
      // LINE and AREA share their flags: bit 0 stacked, bit 1 100 percent. Without an AREA
      // record a reader finds no chart type in the group.
      return biff_write_short_record(x, st->type == kChartLine ? kRecLine : kRecArea,
                                     uint16_t(((st->options & kChartOptStacked) ? 1 : 0) |
                                              ((st->options & kChartOptPercent) ? 2 : 0)),
                                     offset);
    default:
      return kOk;
  }
}

// The legend needs a TEXT block of its own, which is written with no string, no FONTX and no
// OBJECTLINK.
code_t biff_write_legend(xstream* x, biff_book* b, uint8_t* buffer, const chart_settings* st, uint32_t* offset) {
  uint8_t* body = buffer + 4;
  biff_put_u32(body, 3442);
  biff_put_u32(body + 4, 1969);
  biff_put_u32(body + 8, 541);
  biff_put_u32(body + 12, 128);
  body[16] = 3;
  body[17] = 1;
  biff_put_u16(body + 18, 0x0037);
  code_t rc = Record(x, buffer, kRecLegend, 20, offset);
  if (rc == kOk) rc = Begin(x, offset);
  if (rc == kOk) rc = biff_write_chart_text(x, b, buffer, st, nullptr, 0, 0, offset);
  if (rc == kOk) rc = End(x, offset);
  return rc;
}

// Writes CHARTFORMAT and its block: the type record, optional 3D settings, the legend, then the
// lines, bars and formats of a stock chart. It finishes the AXISPARENT block too, so it can only
// follow biff_write_chart_axes or be inserted where that block is open.
code_t biff_write_chart_group(biff_book* b, xstream* x, const chart_settings* st, uint8_t* buffer, uint32_t* offset) {
  std::memset(buffer + 4, 0, 20);
  // buffer + 20 is body offset 16, the flags that follow 16 zero bytes; the pie bit lets each
  // slice have its own colour.
  biff_put_u16(buffer + 20, st->type == kChartPie ? 1 : 0);
  code_t rc = Record(x, buffer, kRecChartFormat, 20, offset);
  if (rc == kOk) rc = Begin(x, offset);
  if (rc == kOk) rc = biff_write_chart_type(x, buffer, st, offset);
  if (rc == kOk && (st->options & kChartOpt3d)) rc = biff_write_chart3d(x, buffer, 0x0004, offset);
  if (rc == kOk) rc = biff_write_legend(x, b, buffer, st, offset);
  if (rc != kOk) return rc;
  if (st->stock == 1) {
    rc = biff_write_short_record(x, kRecChartLine, 1, offset);
    if (rc == kOk) rc = Fixed(x, kAutoLineFormat, offset);
  } else if (st->stock == 2) {
    // Drop bars come as a pair, one record for rising and one for falling points, each with its
    // own format block.
    for (int bars = 0; rc == kOk && bars < 2; ++bars) {
      biff_put_u16(buffer + 4, 150);
      rc = Record(x, buffer, kRecDropBar, 2, offset);
      if (rc == kOk) rc = Begin(x, offset);
      if (rc == kOk) rc = biff_write_line_format(x, buffer, 0, 1, offset);
      if (rc == kOk) rc = Fixed(x, kAutoAreaFormat, offset);
      if (rc == kOk) rc = End(x, offset);
    }
    if (rc == kOk) rc = biff_write_short_record(x, kRecChartLine, 1, offset);
    if (rc == kOk) rc = biff_write_line_format(x, buffer, 0, 0, offset);
  }
  // Both stock kinds share this group-wide format block, which covers the series that
  // biff_write_chart_series left without formats.
  if (rc == kOk && st->stock != 0) {
    rc = Fixed(x, kGroupDataFormat, offset);
    if (rc == kOk) rc = Begin(x, offset);
    if (rc == kOk) rc = biff_write_short_record(x, kRecBarShape3d, 0, offset);
    if (rc == kOk) rc = biff_write_line_format(x, buffer, 5, 0, offset);
    if (rc == kOk) rc = Fixed(x, kAutoAreaFormat, offset);
    if (rc == kOk) rc = biff_write_short_record(x, kRecPieFormat, 0, offset);
    if (rc == kOk) rc = Fixed(x, kGroupMarkerFormat, offset);
    if (rc == kOk) rc = End(x, offset);
  }
  // The first END closes the CHARTFORMAT block, the second the AXISPARENT block opened in
  // biff_write_chart_axes. Dropping either would unbalance the whole chart.
  if (rc == kOk) rc = End(x, offset);
  if (rc == kOk) rc = End(x, offset);
  return rc;
}

code_t biff_write_chart_number(xstream* x, uint8_t* buffer, void* sheet, uint32_t col, uint32_t row, uint32_t series,
                               uint32_t point, uint32_t* offset) {
  // The cell's own value or cached result; an empty or missing cell gives 0, a cell that cannot
  // be loaded the load's code.
  double value = 0.0;
  cell_list* cells = sheet != nullptr ? sheet_cells(sheet) : nullptr;
  cell_handle h = nullptr;
  if (cells != nullptr)
    if (code_t rc = cell_list_fetch(&h, cells, col, row); rc != kOk) return rc;
  if (h != nullptr) value = operand_to_number(&h->content);
  // Called on every path past the fetch, including when h stayed null; the number has been copied
  // into value by then.
  cell_handle_release(&h);
  // In the cache the point takes the row place of the NUMBER record and the series the column
  // place; the cell's sheet position is not stored.
  biff_put_u16(buffer + 4, point);
  biff_put_u16(buffer + 6, series);
  biff_put_u16(buffer + 8, 0);
  uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  // Shifting out the low byte first gives little-endian order on any host.
  for (int i = 0; i < 8; i++) buffer[10 + i] = uint8_t(bits >> (8 * i));
  return Record(x, buffer, kRecNumber, 14, offset);
}

// Records run point by point, and series by series within a point. An index other than 1 or 2, or
// index 2 without an x line, writes nothing and returns kOk.
code_t biff_write_chart_numbers(xstream* x, uint8_t* buffer, uint32_t* offset, const chart_settings* st,
                                uint16_t index) {
  void* sheet = reinterpret_cast<void*>(st->range.first.sheet);
  bool x_line = biff_chart_has_x_line(st);
  uint32_t points = PointCount(st), lines = biff_chart_line_count(st);
  // Skips the x line among the values, and line - first renumbers the rest: of three lines, 1 and
  // 2 become series 0 and 1.
  uint32_t first = x_line ? 1 : 0;
  code_t rc = kOk;
  if (index == 2 && x_line) {
    for (uint32_t p = 0; rc == kOk && p < points; ++p)
      for (uint32_t s = 0; rc == kOk && s + 1 < lines; ++s) {
        uint32_t col = 0, row = 0;
        LineCell(st, 0, p, &col, &row);
        rc = biff_write_chart_number(x, buffer, sheet, col, row, s, p, offset);
      }
  } else if (index == 1) {
    for (uint32_t p = 0; rc == kOk && p < points; ++p)
      for (uint32_t line = first; rc == kOk && line < lines; ++line) {
        uint32_t col = 0, row = 0;
        LineCell(st, line, p, &col, &row);
        rc = biff_write_chart_number(x, buffer, sheet, col, row, line - first, p, offset);
      }
  }
  return rc;
}

code_t biff_write_chart_cache(xstream* x, const chart_settings* st, uint8_t* buffer, uint32_t* offset) {
  code_t rc = kOk;
  // The SIINDEX record of each block is written even if no numbers follow it, as happens with 3.
  for (uint16_t index : {uint16_t(2), uint16_t(1), uint16_t(3)}) {
    if (rc == kOk) rc = biff_write_short_record(x, kRecSiIndex, index, offset);
    if (rc == kOk) rc = biff_write_chart_numbers(x, buffer, offset, st, index);
  }
  return rc;
}

code_t biff_write_chart(biff_book* b, biff_stream* s, const chart_settings* st, uint8_t* buffer, int eof,
                        biff_shift_fn shift, void* context, uint32_t bof_offset) {
  // Refused before anything is written, since the unsigned row and column counts would wrap to
  // huge values.
  if (st->range.second.row < st->range.first.row || st->range.second.col < st->range.first.col)
    return kErrInvalidParameter;
  // The insertion point: the substream's EOF.
  uint32_t at = bof_offset;
  bool found = false;
  uint32_t size = s->size(s->context);
  // Walks record by record, 4 header bytes plus the body each time, and stops on the first EOF
  // after the BOF. An oversized length ends the walk, because the position of the next header
  // could not be relied on.
  while (at < size) {
    uint16_t id = 0, length = 0;
    if (code_t rc = biff_read_record_header(s, at, &id, &length); rc != kOk) return rc;
    if (length > kBiffMaxBody) return kErrUnknown;
    if (id == kRecEof && at != bof_offset) {
      found = true;
      break;
    }
    at += 4 + length;
  }
  // A substream without an EOF is accepted only if the caller asked for one to be written; the
  // records then go where the walk ended.
  if (!found && !eof) return kErrUnknown;
  xstream* x = biff_stream_extent(s);
  // start stays put while offset moves on with each record, so their difference is the inserted
  // size at any moment, for the undo as well as for the shift.
  uint32_t start = at, offset = at;
  uint32_t* o = &offset;
  code_t rc = biff_write_empty_record(x, 0x0014, o);  // HEADER
  if (rc == kOk) rc = biff_write_empty_record(x, 0x0015, o);  // FOOTER
  if (rc == kOk) rc = biff_write_short_record(x, 0x0083, 0, o);  // HCENTER
  if (rc == kOk) rc = biff_write_short_record(x, 0x0084, 0, o);  // VCENTER
  if (rc == kOk) rc = Fixed(x, kSetup, o);
  if (rc == kOk) rc = biff_write_short_record(x, 0x0033, 3, o);  // PRINTSIZE
  if (rc == kOk) rc = biff_write_short_record(x, kRecChartUnits, 0, o);
  if (rc == kOk) {
    std::memset(buffer + 4, 0, 16);
    rc = Record(x, buffer, kRecChart, 16, o);
  }
  if (rc == kOk) rc = Begin(x, o);
  if (rc == kOk) rc = Fixed(x, kScl, o);
  if (rc == kOk) {
    biff_put_u32(buffer + 4, 0x00010000);
    biff_put_u32(buffer + 8, 0x00010000);
    rc = Record(x, buffer, kRecPlotGrowth, 8, o);
  }
  // name_count decides how many series there are, even when the name array is null and all of them
  // are unnamed.
  for (uint32_t i = 0; rc == kOk && i < st->name_count; ++i) rc = biff_write_chart_series(x, o, b, st, buffer, i);
  if (rc == kOk) rc = Fixed(x, kShtProps, o);
  // Each DEFAULTTEXT applies to the TEXT block directly behind it, so the two must stay paired.
  for (uint16_t kind : {uint16_t(2), uint16_t(3)}) {
    if (rc == kOk) rc = biff_write_short_record(x, kRecDefaultText, kind, o);
    if (rc == kOk) rc = biff_write_chart_text(x, b, buffer, st, nullptr, 0, 1, o);
  }
  // The axes leave their block open and the group closes it, so these two calls must stay adjacent
  // and in this order.
  if (rc == kOk) rc = biff_write_chart_axes(b, x, st, buffer, o);
  if (rc == kOk) rc = biff_write_chart_group(b, x, st, buffer, o);
  // Both inner blocks are closed here, which puts the title at chart level, before the END of the
  // CHART block.
  if (rc == kOk && NonEmpty(st->title)) rc = biff_write_chart_text(x, b, buffer, st, st->title, 1, 0, o);
  if (rc == kOk) rc = End(x, o);
  // The cached numbers stand outside the CHART block, between its END and the EOF.
  if (rc == kOk) rc = biff_write_chart_cache(x, st, buffer, o);
  // The substream keeps its one EOF: a new one only where it had none.
  if (rc == kOk && eof && !found) rc = biff_write_empty_record(x, kRecEof, o);
  if (rc != kOk) {
    // The shift callback hears of no insertion, so the records written so far must go again:
    // left in place they would move every later offset the workbook holds.
    if (offset != start) xstream_delete(x, start, offset - start);
    return rc;
  }
  // Reported once for the whole insertion: 1200 bytes written at offset 500 give shift(context,
  // 500, 1200). Without a callback the caller has to account for moved offsets itself.
  return shift != nullptr ? shift(context, start, int32_t(offset - start)) : kOk;
}

}  // namespace sheet
