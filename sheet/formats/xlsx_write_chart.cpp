// The chart parts of a saved package and the drawings of new charts: a chart made in the program
// is written whole from its record; a chart read from the package keeps its source part, byte
// for byte while its series still say what the cells say, else copied token by token with each
// series' formulas and caches brought up to date from the cells.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <strings.h>

#include "sheet/chart/drawingml_chart.h"
#include "sheet/formats/xlsx_drawings.h"
#include "sheet/formats/xlsx_write.h"
#include "sheet/formats/xlsx_xml.h"
#include "sheet/formula/formula_text.h"

namespace sheet {

namespace {

constexpr const char* kChartNamespace = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr const char* kMainDrawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kSheetDrawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";

template <typename T>
T* At(chunk_array* a, uint32_t i) {
  return static_cast<T*>(chunk_array_at(a, i));
}

bool IsStart(const DXmlToken* t, const char* name) { return t->kind == xmlKindStartTag && xml_name_is(t, name); }
bool IsEnd(const DXmlToken* t, const char* name) { return t->kind == xmlKindEndTag && xml_name_is(t, name); }
bool IsElement(const DXmlToken* t, const char* name) {
  return (t->kind == xmlKindStartTag || t->kind == xmlKindEmptyTag) && xml_name_is(t, name);
}


// The chart a part of the new package holds, with the sheet whose list has it.
struct FoundChart {
  sheet_rec* sheet = nullptr;
  chart_entry* entry = nullptr;
};

bool Writable(sheet_rec* s) {
  xlsx_part_rec* r = static_cast<xlsx_part_rec*>(shrec_part(s));
  return s->visibility != 2 && r != nullptr && r->kind != 255;
}

// A source chart by its part name, a new one by its chart id; the last match wins.
FoundChart FindChart(void* workbook, const char* name, uint32_t chart_id, bool by_name) {
  FoundChart found;
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook); ++i) {
    sheet_rec* s = wbrec_sheet_at(workbook, i);
    if (!Writable(s)) continue;
    chunk_array* charts = shrec_charts(s);
    for (uint32_t k = 0; k < charts->count; ++k) {
      chart_entry* e = At<chart_entry>(charts, k);
      bool match = by_name ? e->part_ref != nullptr && strcasecmp(static_cast<const char*>(e->part_ref), name) == 0
                           : e->change_state == 2 && e->words[kChartEntryNumber] == chart_id;
      if (match) found = {s, e};
    }
  }
  return found;
}

// ---- text of formulas and values

// A series formula as package charts write it: no "=", sheet names quoted only where needed.
code_t FormulaText(void* sheet, const formula* f, char** out) {
  *out = nullptr;
  wchar* text = nullptr;
  code_t rc = formula_to_text(sheet, 0, 0, f, &text, nullptr);
  if (rc != kOk) return rc;
  if (text == nullptr) return kErrMemory;
  xlsx_unquote_sheet_names(text);
  *out = xlsx_utf8_dup(text[0] == u'=' ? text + 1 : text);
  std::free(text);
  return *out != nullptr ? kOk : kErrMemory;
}

bool HasFormula(chart_series* s, uint32_t kind) { return kind < kSeriesFormulas && s->present[kind] != 0; }

bool IsNumber(const calc_value* v) { return v->kind == kValueNumber || v->kind == kValueInt; }
double NumberOf(const calc_value* v) { return v->kind == kValueInt ? double(v->u.i) : v->u.d; }

// One cached point: numbers as the shortest text that reads back equal, text as it stands.
code_t WritePoint(bytebuf* out, uint32_t idx, const calc_value* v, bool text_cache) {
  if (v->kind == kValueEmpty) return kOk;
  char number[32];
  const char* shown = nullptr;
  char* owned = nullptr;
  if (IsNumber(v)) {
    shown = xlsx_number_text(number, NumberOf(v));
  } else if (v->kind == kValueBool) {
    shown = v->u.i != 0 ? "1" : "0";
  } else if (v->kind == kValueText && text_cache) {
    owned = xlsx_utf8_dup(v->u.text);
    if (owned == nullptr) return kErrMemory;
    shown = owned;
  } else {
    return kOk;  // an error value or a text in a number cache: no point
  }
  code_t rc = xml_write_start_tag(out, 0, "c:pt", "%d", "idx", int32_t(idx));
  if (rc == kOk) rc = xml_write_text(out, "<c:v>");
  if (rc == kOk) rc = xml_write_escaped(out, shown);
  if (rc == kOk) rc = xml_write_text(out, "</c:v></c:pt>");
  std::free(owned);
  return rc;
}

bool ListHasText(const chart_value_list* list) {
  for (uint32_t i = 0; list != nullptr && i < list->values.count; ++i)
    if (static_cast<const calc_value*>(chunk_array_at(const_cast<chunk_array*>(&list->values), i))->kind == kValueText)
      return true;
  return false;
}

// ---- a new chart

code_t WriteEnd(bytebuf* out, const char* element) {
  code_t rc = xml_write_text(out, "</");
  if (rc == kOk) rc = xml_write_text(out, element);
  return rc == kOk ? xml_write_text(out, ">") : rc;
}

struct NewChart {
  xlsx_writer* w;
  sheet_rec* sheet;
  chart* c;
  bytebuf* out;
  uint32_t type() const { return c->type; }
  bool flag(uint8_t f) const { return (c->flags & f) != 0; }
  bool stock() const { return c->type == kChartLine && flag(kChartStock); }
};

const char* GroupElement(const chart* c) {
  bool three_d = (c->flags & kChart3d) != 0;
  switch (c->type) {
    case kChartPie: return three_d ? "c:pie3DChart" : "c:pieChart";
    case kChartBar: return three_d ? "c:bar3DChart" : "c:barChart";
    case kChartScatter: return "c:scatterChart";
    case kChartLine: return (c->flags & kChartStock) ? "c:stockChart" : three_d ? "c:line3DChart" : "c:lineChart";
    case kChartArea: return three_d ? "c:area3DChart" : "c:areaChart";
    default: return nullptr;
  }
}

code_t WriteRich(bytebuf* out, const wchar* text) {
  code_t rc = xml_write_text(out,
                             "<c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:rPr "
                             "lang=\"en-US\"/><a:t>");
  if (rc == kOk) rc = xml_write_wide(out, text);
  return rc == kOk ? xml_write_text(out, "</a:t></a:r></a:p></c:rich></c:tx><c:layout/>") : rc;
}

code_t WriteTitle(bytebuf* out, const wchar* text) {
  if (text == nullptr || text[0] == 0) return kOk;
  code_t rc = xml_write_text(out, "<c:title>");
  if (rc == kOk) rc = WriteRich(out, text);
  return rc == kOk ? xml_write_text(out, "<c:overlay val=\"0\"/></c:title>") : rc;
}

code_t WriteColour(bytebuf* out, const uint8_t colour[4]) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x", colour[1], colour[2], colour[3]);
  return xml_write_start_tag(out, 1, "a:srgbClr", "%s", "val", hex);
}

code_t WriteShapeProps(bytebuf* out, chart_series* s) {
  const chart_fill* fill = s->fills.count != 0 ? At<chart_fill>(&s->fills, 0) : nullptr;
  const chart_line* line = s->lines.count != 0 ? At<chart_line>(&s->lines, 0) : nullptr;
  if (fill != nullptr && (fill->flags & 0x01)) fill = nullptr;
  if (line != nullptr && (line->flags & 0x01)) line = nullptr;
  if (fill == nullptr && line == nullptr) return kOk;
  code_t rc = xml_write_text(out, "<c:spPr>");
  if (rc == kOk && fill != nullptr && fill->kind == 0) rc = xml_write_text(out, "<a:noFill/>");
  if (rc == kOk && fill != nullptr && fill->kind == 2) {
    rc = xml_write_text(out, "<a:solidFill>");
    if (rc == kOk) rc = WriteColour(out, fill->colour);
    if (rc == kOk) rc = xml_write_text(out, "</a:solidFill>");
  }
  if (rc == kOk && line != nullptr) {
    rc = xml_write_text(out, line->dash == 5 ? "<a:ln><a:noFill/>" : "<a:ln><a:solidFill>");
    if (rc == kOk && line->dash != 5) rc = WriteColour(out, line->colour);
    if (rc == kOk && line->dash != 5) rc = xml_write_text(out, "</a:solidFill>");
    if (rc == kOk) rc = xml_write_text(out, "</a:ln>");
  }
  return rc == kOk ? xml_write_text(out, "</c:spPr>") : rc;
}

code_t WriteMarker(bytebuf* out, chart_series* s) {
  static const char* const kSymbols[] = {"none", "square", "diamond", "triangle", "x",
                                         "star", "dot",    "dash",    "circle",   "plus"};
  const chart_marker* m = s->markers.count != 0 ? At<chart_marker>(&s->markers, 0) : nullptr;
  if (m == nullptr || m->automatic) return kOk;
  uint32_t symbol = m->symbol < 10 ? m->symbol : 0;
  code_t rc = xml_write_text(out, "<c:marker>");
  if (rc == kOk) rc = xml_write_start_tag(out, 1, "c:symbol", "%s", "val", kSymbols[symbol]);
  // The format allows sizes 2 to 72 points.
  uint32_t points = m->size / 20;
  if (rc == kOk && symbol != 0)
    rc = xml_write_start_tag(out, 1, "c:size", "%d", "val", int32_t(points < 2 ? 2 : points > 72 ? 72 : points));
  return rc == kOk ? xml_write_text(out, "</c:marker>") : rc;
}

// A data reference of a new series: its formula and the cache of its values.
code_t WriteDataRef(NewChart& n, chart_series* s, uint32_t kind, const char* element) {
  if (!HasFormula(s, kind)) return kErrUnknown;
  chart_value_list* list = chart_series_find_values(s, kind);
  bool text = kind == kChartCategories && n.type() != kChartScatter && ListHasText(list);
  char* f = nullptr;
  code_t rc = FormulaText(n.sheet, &s->formulas[kind], &f);
  if (rc == kOk) rc = xml_write_start_tag(n.out, 0, element, "");
  if (rc == kOk) rc = xml_write_text(n.out, text ? "<c:strRef><c:f>" : "<c:numRef><c:f>");
  if (rc == kOk) rc = xml_write_escaped(n.out, f);
  std::free(f);
  if (rc == kOk) rc = xml_write_text(n.out, text ? "</c:f><c:strCache>" : "</c:f><c:numCache><c:formatCode>General</c:formatCode>");
  uint32_t count = list != nullptr ? list->values.count : 0;
  if (rc == kOk) rc = xml_write_start_tag(n.out, 1, "c:ptCount", "%d", "val", int32_t(count));
  for (uint32_t i = 0; i < count && rc == kOk; ++i) {
    rc = WritePoint(n.out, i, At<calc_value>(&list->values, i), text);
    if (rc == kOk) rc = xlsx_write_flush_big(n.w);
  }
  if (rc == kOk) rc = xml_write_text(n.out, text ? "</c:strCache></c:strRef>" : "</c:numCache></c:numRef>");
  return rc == kOk ? WriteEnd(n.out, element) : rc;
}

code_t WriteSeriesName(bytebuf* out, const chart_series* s) {
  if (s->name == nullptr || s->name[0] == 0) return kOk;
  code_t rc = xml_write_text(out, "<c:tx><c:v>");
  if (rc == kOk) rc = xml_write_wide(out, s->name);
  return rc == kOk ? xml_write_text(out, "</c:v></c:tx>") : rc;
}

// One series written whole from the model (a series added to a changed chart without its
// shape properties and marker, which the source's series keep).
code_t WriteNewSeries(NewChart& n, chart_series* s, uint32_t i, bool formats) {
  bool scatter = n.type() == kChartScatter;
  code_t rc = xml_write_text(n.out, "<c:ser>");
  if (rc == kOk) rc = xml_write_start_tag(n.out, 1, "c:idx", "%d", "val", int32_t(i));
  if (rc == kOk) rc = xml_write_start_tag(n.out, 1, "c:order", "%d", "val", int32_t(i));
  if (rc == kOk) rc = WriteSeriesName(n.out, s);
  if (rc == kOk && formats) rc = WriteShapeProps(n.out, s);
  // Markers belong to line and scatter series only.
  if (rc == kOk && formats && (n.type() == kChartLine || scatter)) rc = WriteMarker(n.out, s);
  // Categories (x values) stand before values (y values).
  for (uint32_t kind : {kChartCategories, kChartValues}) {
    if (rc != kOk || chart_series_find_values(s, kind) == nullptr) continue;
    const char* element = kind == kChartValues ? (scatter ? "c:yVal" : "c:val") : (scatter ? "c:xVal" : "c:cat");
    rc = WriteDataRef(n, s, kind, element);
  }
  if (rc == kOk && (n.type() == kChartLine || scatter)) rc = xml_write_text(n.out, "<c:smooth val=\"0\"/>");
  if (rc == kOk) rc = xml_write_text(n.out, "</c:ser>");
  return rc == kOk ? xlsx_write_flush_big(n.w) : rc;
}

code_t WriteSeries(NewChart& n) {
  for (uint32_t i = 0; i < n.c->series.count; ++i) {
    chart_series* s = chart_find_series(n.c, i);
    if (s == nullptr) continue;
    if (code_t rc = WriteNewSeries(n, s, i, true); rc != kOk) return rc;
  }
  return kOk;
}

code_t WriteAxIds(NewChart& n) {
  code_t rc = kOk;
  for (uint32_t i = 0; i < n.c->axes.count && rc == kOk; ++i)
    rc = xml_write_start_tag(n.out, 1, "c:axId", "%d", "val", int32_t(At<chart_axis>(&n.c->axes, i)->id + 1));
  // A 3-D bar, line or area chart names a series axis too (it is not written).
  if (rc == kOk && n.flag(kChart3d) && n.type() != kChartPie && n.c->axes.count != 0)
    rc = xml_write_text(n.out, "<c:axId val=\"0\"/>");
  return rc;
}

code_t WriteAxis(NewChart& n, uint32_t i) {
  bool scatter = n.type() == kChartScatter;
  bool horizontal = n.flag(kChartHorizontal);
  static const char* const kPos[3] = {"b", "l", "b"};
  static const char* const kPosHorizontal[3] = {"l", "b", "t"};
  chart_axis* a = At<chart_axis>(&n.c->axes, i);
  bool category = !scatter && a->id == 0;
  const char* name = category ? "c:catAx" : "c:valAx";
  code_t rc = xml_write_start_tag(n.out, 0, name, "");
  if (rc == kOk) rc = xml_write_start_tag(n.out, 1, "c:axId", "%d", "val", int32_t(a->id + 1));
  if (rc == kOk) rc = xml_write_text(n.out, "<c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>");
  uint32_t slot = a->id < 3 ? a->id : 2;
  if (rc == kOk) rc = xml_write_start_tag(n.out, 1, "c:axPos", "%s", "val", horizontal ? kPosHorizontal[slot] : kPos[slot]);
  if (rc == kOk && !category) rc = xml_write_text(n.out, "<c:majorGridlines/>");
  if (rc == kOk) rc = WriteTitle(n.out, a->title.text);
  if (rc == kOk && !category) rc = xml_write_text(n.out, "<c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>");
  if (rc == kOk) rc = xml_write_text(n.out, "<c:majorTickMark val=\"none\"/><c:minorTickMark val=\"none\"/><c:tickLblPos val=\"nextTo\"/>");
  for (uint32_t k = 0; k < n.c->axes.count && rc == kOk; ++k)
    if (k != i) rc = xml_write_start_tag(n.out, 1, "c:crossAx", "%d", "val", int32_t(At<chart_axis>(&n.c->axes, k)->id + 1));
  if (rc == kOk) rc = xml_write_text(n.out, "<c:crosses val=\"autoZero\"/>");
  if (rc == kOk && category) rc = xml_write_text(n.out, "<c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/><c:lblOffset val=\"100\"/>");
  if (rc == kOk && !category) rc = xml_write_text(n.out, scatter ? "<c:crossBetween val=\"midCat\"/>" : "<c:crossBetween val=\"between\"/>");
  if (rc == kOk) rc = xml_write_text(n.out, category ? "</c:catAx>" : "</c:valAx>");
  return rc;
}

code_t WriteAxes(NewChart& n) {
  for (uint32_t i = 0; i < n.c->axes.count; ++i)
    if (code_t rc = WriteAxis(n, i); rc != kOk) return rc;
  return kOk;
}

// The group's own elements before its series, in the order the format gives them.
code_t WriteGroupHead(NewChart& n) {
  code_t rc = kOk;
  uint32_t t = n.type();
  if (t == kChartScatter) rc = xml_write_text(n.out, "<c:scatterStyle val=\"lineMarker\"/>");
  if (rc == kOk && t == kChartBar) rc = xml_write_text(n.out, n.flag(kChartHorizontal) ? "<c:barDir val=\"bar\"/>" : "<c:barDir val=\"col\"/>");
  if (rc == kOk && t != kChartPie && t != kChartScatter && !n.stock()) {
    const char* grouping = n.flag(kChartPercent) ? "percentStacked"
                           : n.flag(kChartStacked) ? "stacked"
                           : t == kChartBar       ? "clustered"
                                                  : "standard";
    rc = xml_write_start_tag(n.out, 1, "c:grouping", "%s", "val", grouping);
  }
  if (rc == kOk && !n.stock()) rc = xml_write_start_tag(n.out, 1, "c:varyColors", "%d", "val", n.flag(kChartVaryColors) ? 1 : 0);
  return rc;
}

// The group's elements after its series.
code_t WriteGroupTail(NewChart& n) {
  code_t rc = kOk;
  uint32_t t = n.type();
  bool three_d = n.flag(kChart3d);
  if (t == kChartPie && !three_d) rc = xml_write_text(n.out, "<c:firstSliceAng val=\"0\"/>");
  if (rc == kOk && t == kChartBar) rc = xml_write_start_tag(n.out, 1, "c:gapWidth", "%d", "val", int32_t(n.c->gap_width > 0 ? n.c->gap_width : 150));
  if (rc == kOk && t == kChartBar && !three_d && n.flag(kChartStacked | kChartPercent)) rc = xml_write_text(n.out, "<c:overlap val=\"100\"/>");
  if (rc == kOk && t == kChartBar && three_d) rc = xml_write_text(n.out, "<c:shape val=\"box\"/>");
  if (rc == kOk && n.stock()) rc = xml_write_text(n.out, "<c:hiLowLines/>");
  if (rc == kOk && t == kChartLine && !three_d && n.c->has_up_down_bars) {
    rc = xml_write_text(n.out, "<c:upDownBars>");
    if (rc == kOk) rc = xml_write_start_tag(n.out, 1, "c:gapWidth", "%d", "val", int32_t(n.c->up_down_gap));
    if (rc == kOk) rc = xml_write_text(n.out, "<c:upBars/><c:downBars/></c:upDownBars>");
  }
  if (rc == kOk && t == kChartLine && !three_d && !n.stock()) rc = xml_write_text(n.out, "<c:marker val=\"1\"/>");
  if (rc == kOk && t != kChartPie) rc = WriteAxIds(n);
  return rc;
}

code_t WriteNewChart(NewChart& n, void* workbook) {
  const char* group = GroupElement(n.c);
  // A chart of a kind the format has no single group for cannot be written truthfully.
  if (group == nullptr) return kErrUnknown;
  bytebuf* out = n.out;
  code_t rc = xml_write_text(out, kXmlDeclaration);
  if (rc == kOk)
    rc = xml_write_start_tag(out, 0, "c:chartSpace", "%s%s%s", "xmlns:c", kChartNamespace, "xmlns:a",
                             kMainDrawingNamespace, "xmlns:r", kRelNamespace);
  if (rc == kOk) rc = xml_write_start_tag(out, 1, "c:date1904", "%d", "val", book_date1904(workbook) ? 1 : 0);
  if (rc == kOk) rc = xml_write_text(out, "<c:lang val=\"en-US\"/><c:chart>");
  if (rc == kOk) rc = WriteTitle(out, n.c->title.text);
  if (rc == kOk)
    rc = xml_write_text(out, n.c->title.text != nullptr && n.c->title.text[0] != 0 ? "<c:autoTitleDeleted val=\"0\"/>"
                                                                                   : "<c:autoTitleDeleted val=\"1\"/>");
  if (rc == kOk && n.flag(kChart3d))
    rc = xml_write_text(out, n.type() == kChartPie ? "<c:view3D><c:rotX val=\"30\"/><c:perspective val=\"30\"/></c:view3D>"
                                                   : "<c:view3D><c:rAngAx val=\"1\"/></c:view3D>");
  if (rc == kOk) rc = xml_write_text(out, "<c:plotArea><c:layout/>");
  if (rc == kOk) rc = xml_write_start_tag(out, 0, group, "");
  if (rc == kOk) rc = WriteGroupHead(n);
  if (rc == kOk) rc = WriteSeries(n);
  if (rc == kOk) rc = WriteGroupTail(n);
  if (rc == kOk) rc = WriteEnd(out, group);
  if (rc == kOk && n.type() != kChartPie) rc = WriteAxes(n);
  if (rc == kOk)
    rc = xml_write_text(out,
                        "</c:plotArea><c:legend><c:legendPos val=\"r\"/><c:overlay val=\"0\"/></c:legend>"
                        "<c:plotVisOnly val=\"1\"/></c:chart></c:chartSpace>");
  return rc == kOk ? xlsx_write_flush(n.w) : rc;
}

// ---- a source chart

// Values as a cache holds them: a whole number is the same whether a cell keeps it whole or not.
bool SameValue(const calc_value* a, const calc_value* b) {
  if (IsNumber(a) && IsNumber(b)) return NumberOf(a) == NumberOf(b);
  if (a->kind != b->kind) return false;
  if (a->kind == kValueInt || a->kind == kValueBool || a->kind == kValueError) return a->u.i == b->u.i;
  if (a->kind == kValueText) return wstr_cmp(a->u.text, b->u.text) == 0;
  return a->kind == kValueEmpty;
}

constexpr uint32_t kDataKinds[] = {kChartValues, kChartCategories, kChartBubbles, kChartErrorPlus, kChartErrorMinus};

// Whether the model's series say what the source part's say: the same formulas and caches.
code_t SameSeries(void* sheet, chart* model, chart* source, bool* same) {
  *same = model->series.count == source->series.count;
  for (uint32_t i = 0; i < model->series.count && *same; ++i) {
    chart_series* a = At<chart_series>(&model->series, i);
    chart_series* b = At<chart_series>(&source->series, i);
    *same = a->id == b->id;
    for (uint32_t kind : kDataKinds) {
      if (!*same) break;
      *same = HasFormula(a, kind) == HasFormula(b, kind);
      if (*same && HasFormula(a, kind)) {
        char* fa = nullptr;
        char* fb = nullptr;
        code_t rc = FormulaText(sheet, &a->formulas[kind], &fa);
        if (rc == kOk) rc = FormulaText(sheet, &b->formulas[kind], &fb);
        *same = rc == kOk && std::strcmp(fa, fb) == 0;
        std::free(fa);
        std::free(fb);
        if (rc != kOk) return rc;
      }
      chart_value_list* la = chart_series_find_values(a, kind);
      chart_value_list* lb = chart_series_find_values(b, kind);
      uint32_t na = la != nullptr ? la->values.count : 0, nb = lb != nullptr ? lb->values.count : 0;
      // A data element without a cache gets none: only its formula can differ. A cache of
      // another length than the same formula's cells counts what the program does not see
      // (hidden or filtered cells, a pivot table's layout): it is the source's to keep.
      if (nb == 0 || (*same && na != nb)) continue;
      for (uint32_t k = 0; k < na && *same; ++k) *same = SameValue(At<calc_value>(&la->values, k), At<calc_value>(&lb->values, k));
    }
  }
  return kOk;
}

int32_t DataKindOf(const DXmlToken* t) {
  static const struct {
    const char* element;
    uint32_t kind;
  } kElements[] = {{"c:val", kChartValues},         {"c:yVal", kChartValues},        {"c:cat", kChartCategories},
                   {"c:xVal", kChartCategories},    {"c:bubbleSize", kChartBubbles}, {"c:plus", kChartErrorPlus},
                   {"c:minus", kChartErrorMinus}};
  if (t->kind != xmlKindStartTag) return -1;
  for (const auto& e : kElements)
    if (xml_name_is(t, e.element)) return int32_t(e.kind);
  return -1;
}

// Reads on to the end tag of the element whose start tag (at depth) was just read.
code_t SkipTo(DXmlTokenizer* tok, DXmlToken* t, int32_t depth) {
  for (;;) {
    code_t rc = xlsx_next_inside(tok, t);
    if (rc != kOk) return rc;
    if (t->kind == xmlKindEndTag && t->depth == depth) return kOk;
  }
}

// ---- the schema of the chart elements a changed chart's source is merged into

// Children in the order the format gives them (the sixteen group elements, their series, the
// axes, the chart and its plot area). A changed chart's source children are written in that
// order with the model's own between them; what the target element does not allow stays out.
using Names = const char* const[];

Names kBarKids = {"c:barDir", "c:grouping", "c:varyColors", "c:ser", "c:dLbls", "c:gapWidth", "c:overlap",
                  "c:serLines", "c:axId", "c:extLst", nullptr};
Names kBar3DKids = {"c:barDir", "c:grouping", "c:varyColors", "c:ser", "c:dLbls", "c:gapWidth", "c:gapDepth",
                    "c:shape", "c:axId", "c:extLst", nullptr};
Names kLineKids = {"c:grouping", "c:varyColors", "c:ser", "c:dLbls", "c:dropLines", "c:hiLowLines",
                   "c:upDownBars", "c:marker", "c:smooth", "c:axId", "c:extLst", nullptr};
Names kLine3DKids = {"c:grouping", "c:varyColors", "c:ser", "c:dLbls", "c:dropLines", "c:gapDepth", "c:axId",
                     "c:extLst", nullptr};
Names kStockKids = {"c:ser", "c:dLbls", "c:dropLines", "c:hiLowLines", "c:upDownBars", "c:axId", "c:extLst", nullptr};
Names kPieKids = {"c:varyColors", "c:ser", "c:dLbls", "c:firstSliceAng", "c:extLst", nullptr};
Names kPie3DKids = {"c:varyColors", "c:ser", "c:dLbls", "c:extLst", nullptr};
Names kDoughnutKids = {"c:varyColors", "c:ser", "c:dLbls", "c:firstSliceAng", "c:holeSize", "c:extLst", nullptr};
Names kOfPieKids = {"c:ofPieType", "c:varyColors", "c:ser", "c:dLbls", "c:gapWidth", "c:splitType", "c:splitPos",
                    "c:custSplit", "c:secondPieSize", "c:serLines", "c:extLst", nullptr};
Names kScatterKids = {"c:scatterStyle", "c:varyColors", "c:ser", "c:dLbls", "c:axId", "c:extLst", nullptr};
Names kAreaKids = {"c:grouping", "c:varyColors", "c:ser", "c:dLbls", "c:dropLines", "c:axId", "c:extLst", nullptr};
Names kArea3DKids = {"c:grouping", "c:varyColors", "c:ser", "c:dLbls", "c:dropLines", "c:gapDepth", "c:axId",
                     "c:extLst", nullptr};
Names kRadarKids = {"c:radarStyle", "c:varyColors", "c:ser", "c:dLbls", "c:axId", "c:extLst", nullptr};
Names kBubbleKids = {"c:varyColors", "c:ser", "c:dLbls", "c:bubble3D", "c:bubbleScale", "c:showNegBubbles",
                     "c:sizeRepresents", "c:axId", "c:extLst", nullptr};
Names kSurfaceKids = {"c:wireframe", "c:ser", "c:bandFmts", "c:axId", "c:extLst", nullptr};

// A series' children past those every group's series have (index, order, name, shape
// properties, data points, labels, extensions and the data elements).
Names kBarSer = {"c:invertIfNegative", "c:pictureOptions", "c:trendline", "c:errBars", "c:shape", nullptr};
Names kLineSer = {"c:marker", "c:trendline", "c:errBars", "c:smooth", nullptr};
Names kPieSer = {"c:explosion", nullptr};
Names kAreaSer = {"c:pictureOptions", "c:trendline", "c:errBars", nullptr};
Names kRadarSer = {"c:marker", nullptr};
Names kBubbleSer = {"c:invertIfNegative", "c:trendline", "c:errBars", "c:bubbleSize", "c:bubble3D", nullptr};
Names kNoSer = {nullptr};
Names kCommonSer = {"c:idx", "c:order", "c:tx", "c:spPr", "c:dPt", "c:dLbls", "c:extLst", nullptr};

struct GroupSchema {
  const char* element;
  const char* const* children;
  const char* const* series;
  bool xy;  // x and y values (c:xVal, c:yVal) instead of categories and values
};

const GroupSchema kGroupSchemas[] = {
    {"c:area3DChart", kArea3DKids, kAreaSer, false},   {"c:areaChart", kAreaKids, kAreaSer, false},
    {"c:bar3DChart", kBar3DKids, kBarSer, false},      {"c:barChart", kBarKids, kBarSer, false},
    {"c:bubbleChart", kBubbleKids, kBubbleSer, true},  {"c:doughnutChart", kDoughnutKids, kPieSer, false},
    {"c:line3DChart", kLine3DKids, kLineSer, false},   {"c:lineChart", kLineKids, kLineSer, false},
    {"c:ofPieChart", kOfPieKids, kPieSer, false},      {"c:pie3DChart", kPie3DKids, kPieSer, false},
    {"c:pieChart", kPieKids, kPieSer, false},          {"c:radarChart", kRadarKids, kRadarSer, false},
    {"c:scatterChart", kScatterKids, kLineSer, true},  {"c:stockChart", kStockKids, kLineSer, false},
    {"c:surface3DChart", kSurfaceKids, kNoSer, false}, {"c:surfaceChart", kSurfaceKids, kNoSer, false},
};

// Axes: the children all kinds share, then those of one kind.
Names kCatAxKids = {"c:axId", "c:scaling", "c:delete", "c:axPos", "c:majorGridlines", "c:minorGridlines", "c:title",
                    "c:numFmt", "c:majorTickMark", "c:minorTickMark", "c:tickLblPos", "c:spPr", "c:txPr", "c:crossAx",
                    "c:crosses", "c:crossesAt", "c:auto", "c:lblAlgn", "c:lblOffset", "c:tickLblSkip",
                    "c:tickMarkSkip", "c:noMultiLvlLbl", "c:extLst", nullptr};
Names kValAxKids = {"c:axId", "c:scaling", "c:delete", "c:axPos", "c:majorGridlines", "c:minorGridlines", "c:title",
                    "c:numFmt", "c:majorTickMark", "c:minorTickMark", "c:tickLblPos", "c:spPr", "c:txPr", "c:crossAx",
                    "c:crosses", "c:crossesAt", "c:crossBetween", "c:majorUnit", "c:minorUnit", "c:dispUnits",
                    "c:extLst", nullptr};
Names kDateAxKids = {"c:axId", "c:scaling", "c:delete", "c:axPos", "c:majorGridlines", "c:minorGridlines", "c:title",
                     "c:numFmt", "c:majorTickMark", "c:minorTickMark", "c:tickLblPos", "c:spPr", "c:txPr", "c:crossAx",
                     "c:crosses", "c:crossesAt", "c:auto", "c:lblOffset", "c:baseTimeUnit", "c:majorUnit",
                     "c:majorTimeUnit", "c:minorUnit", "c:minorTimeUnit", "c:extLst", nullptr};
Names kChartKids = {"c:title", "c:autoTitleDeleted", "c:pivotFmts", "c:view3D", "c:floor", "c:sideWall", "c:backWall",
                    "c:plotArea", "c:legend", "c:plotVisOnly", "c:dispBlanksAs", "c:showDLblsOverMax", "c:extLst",
                    nullptr};

bool InList(const DXmlToken* t, const char* const* names) {
  for (; *names != nullptr; ++names)
    if (xml_name_is(t, *names)) return true;
  return false;
}

int32_t IndexIn(const char* const* names, const char* name) {
  for (int32_t i = 0; names[i] != nullptr; ++i)
    if (std::strcmp(names[i], name) == 0) return i;
  return -1;
}

int32_t IndexOf(const DXmlToken* t, const char* const* names) {
  for (int32_t i = 0; names[i] != nullptr; ++i)
    if (xml_name_is(t, names[i])) return i;
  return -1;
}

const GroupSchema* GroupSchemaOf(const DXmlToken* t) {
  for (const GroupSchema& g : kGroupSchemas)
    if (xml_name_is(t, g.element)) return &g;
  return nullptr;
}

const GroupSchema* GroupSchemaNamed(const char* element) {
  for (const GroupSchema& g : kGroupSchemas)
    if (std::string_view(g.element) == element) return &g;
  return nullptr;
}

// A child met at the element's own level: a start or empty tag one deeper.
bool IsChild(const DXmlToken* t, int32_t depth) {
  return (t->kind == xmlKindStartTag || t->kind == xmlKindEmptyTag) && t->depth == depth + 1;
}

// Leaves out the element whose start or empty tag was just read.
code_t Skip(DXmlTokenizer* tok, DXmlToken* t) { return t->kind == xmlKindStartTag ? SkipTo(tok, t, t->depth) : kOk; }

// ---- series of a source chart

// The series name of a changed chart: its cell reference with the name as cache, or the text.
code_t WriteChangedSeriesName(bytebuf* out, void* sheet, chart_series* s) {
  if (!HasFormula(s, kChartName)) return WriteSeriesName(out, s);
  char* f = nullptr;
  code_t rc = FormulaText(sheet, &s->formulas[kChartName], &f);
  if (rc == kOk) rc = xml_write_text(out, "<c:tx><c:strRef><c:f>");
  if (rc == kOk) rc = xml_write_escaped(out, f);
  std::free(f);
  bool named = s->name != nullptr && s->name[0] != 0;
  if (rc == kOk) rc = xml_write_text(out, named ? "</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>"
                                                : "</c:f><c:strCache><c:ptCount val=\"1\"/>");
  if (rc == kOk && named) rc = xml_write_wide(out, s->name);
  if (rc == kOk && named) rc = xml_write_text(out, "</c:v></c:pt>");
  return rc == kOk ? xml_write_text(out, "</c:strCache></c:strRef></c:tx>") : rc;
}

// A source series' c:tx (start or empty tag just read), written when its text (the cached
// name, or the plain value) is the model series' name and the model names it by no cell, or
// when it caches no text and the model series has no name (a reference the reader could not
// resolve, kept rather than lost).
code_t KeepSameName(xlsx_writer* w, DXmlTokenizer* tok, DXmlToken& t, chart_series* series, bool* same) {
  *same = false;
  if (t.kind != xmlKindStartTag) return kOk;
  const int32_t depth = t.depth;
  bytebuf copy{};
  std::string text;
  bool in_v = false;
  code_t rc = xml_write_token(&t, &copy, nullptr);
  while (rc == kOk) {
    rc = xlsx_next_inside(tok, &t);
    if (rc != kOk) break;
    if (rc == kOk) rc = xml_write_token(&t, &copy, nullptr);
    if (t.kind == xmlKindEndTag && t.depth == depth) break;
    if (IsStart(&t, "c:v")) in_v = true;
    else if (IsEnd(&t, "c:v")) in_v = false;
    else if (in_v && t.kind == xmlKindText) text.append(t.text, t.textLength);
  }
  if (rc == kOk && !HasFormula(series, kChartName) && series->name == nullptr && text.empty()) {
    *same = true;
    rc = bytebuf_put(&w->out, copy.data, copy.length);
  } else if (rc == kOk && !HasFormula(series, kChartName) && series->name != nullptr) {
    char* name = xlsx_utf8_dup(series->name);
    if (name == nullptr) rc = kErrMemory;
    // (The cached text as written: entities stand for themselves, which a name with one fails.)
    *same = name != nullptr && text == name;
    std::free(name);
    if (*same) rc = bytebuf_put(&w->out, copy.data, copy.length);
  }
  bytebuf_free(&copy);
  return rc;
}

// One source series, from its start tag (just read) to its end tag, with its formulas, point
// counts and points taken from the model series of its index (or, without one, of its place
// among the part's series: ordinal, as the reader numbers it); a series the model no longer
// holds leaves. For a changed chart (target set) the name is the model's too, the data
// elements take the names of the target group, and children the target group's series do
// not allow stay out.
code_t RewriteOneSeries(xlsx_writer* w, DXmlTokenizer* tok, DXmlToken& t, sheet_rec* sheet, chart* c,
                        const GroupSchema* target, uint32_t ordinal) {
  const int32_t ser_depth = t.depth;
  chart_series* series = nullptr;
  bool pending = true;  // the c:ser start tag is not written yet: its c:idx decides
  bool named = target == nullptr;
  int32_t data_depth = -1;
  uint32_t kind = 0;
  const char* renamed = nullptr;
  chart_value_list* list = nullptr;  // the model's values of the data element being read
  bool text_cache = false;
  code_t rc = kOk;
  while (rc == kOk) {
    rc = xlsx_next_inside(tok, &t);
    if (rc != kOk) break;
    if (t.kind == xmlKindEndTag && t.depth == ser_depth) {
      if (pending) return kOk;  // no child at all: nothing to write
      if (series != nullptr && !named) rc = WriteChangedSeriesName(&w->out, sheet, series);
      if (rc == kOk) rc = xml_write_token(&t, &w->out, nullptr);
      return rc == kOk ? xlsx_write_flush_big(w) : rc;
    }
    if (pending) {
      if (t.kind != xmlKindStartTag && t.kind != xmlKindEmptyTag) continue;  // blanks before the index
      pending = false;
      if (!xml_name_is(&t, "c:idx")) {
        // The index the series lacks is written, and this first child read on as any other.
        series = chart_find_series(c, ordinal);
        if (series == nullptr) return SkipTo(tok, &t, ser_depth);
        rc = xml_write_text(&w->out, "<c:ser>");
        if (rc == kOk) rc = xml_write_start_tag(&w->out, 1, "c:idx", "%d", "val", int32_t(ordinal));
        if (rc != kOk) break;
      } else {
        const char* v = FindXmlAttribute(&t, "val");
        series = chart_find_series(c, v != nullptr ? uint32_t(cstr_to_long(v, 10)) : 0);
        if (series == nullptr) return SkipTo(tok, &t, ser_depth);
        rc = xml_write_text(&w->out, "<c:ser>");
        if (rc == kOk) rc = xml_write_token(&t, &w->out, nullptr);
        continue;
      }
    }
    if (target != nullptr && series != nullptr && IsChild(&t, ser_depth)) {
      if (xml_name_is(&t, "c:tx")) {
        // The source's name stays (with its cell reference) while it reads as the model's.
        bool same = false;
        rc = KeepSameName(w, tok, t, series, &same);
        named = named || same;
        continue;
      }
      if (!named && !xml_name_is(&t, "c:order")) {
        named = true;
        rc = WriteChangedSeriesName(&w->out, sheet, series);
        if (rc != kOk) break;
      }
      int32_t k = DataKindOf(&t);
      if (k >= 0) {
        renamed = uint32_t(k) == kChartValues       ? (target->xy ? "c:yVal" : "c:val")
                  : uint32_t(k) == kChartCategories ? (target->xy ? "c:xVal" : "c:cat")
                  : InList(&t, target->series)      ? "c:bubbleSize"
                                                    : nullptr;
        if (renamed == nullptr) {
          rc = Skip(tok, &t);
          continue;
        }
      } else if (!InList(&t, kCommonSer) && !InList(&t, target->series)) {
        rc = Skip(tok, &t);
        continue;
      }
    }
    if (series != nullptr && data_depth < 0 && DataKindOf(&t) >= 0) {
      kind = uint32_t(DataKindOf(&t));
      data_depth = t.depth;
      list = chart_series_find_values(series, kind);
      text_cache = false;
      if (target != nullptr && renamed != nullptr && t.depth == ser_depth + 1) {
        rc = xml_write_start_tag(&w->out, 0, renamed, "");
        continue;
      }
      renamed = nullptr;
    } else if (data_depth >= 0 && t.kind == xmlKindEndTag && t.depth == data_depth) {
      data_depth = -1;
      list = nullptr;
      if (renamed != nullptr) {
        rc = WriteEnd(&w->out, renamed);
        renamed = nullptr;
        if (rc == kOk) rc = xlsx_write_flush_big(w);
        continue;
      }
    } else if (data_depth >= 0 && IsStart(&t, "c:multiLvlStrRef")) {
      list = nullptr;  // levels of categories stay as the source gave them
    } else if (list != nullptr && IsStart(&t, "c:f") && HasFormula(series, kind)) {
      char* f = nullptr;
      rc = FormulaText(sheet, &series->formulas[kind], &f);
      if (rc == kOk) rc = xml_write_token(&t, &w->out, nullptr);
      if (rc == kOk) rc = xml_write_escaped(&w->out, f);
      std::free(f);
      if (rc == kOk) rc = SkipTo(tok, &t, t.depth);
    } else if (list != nullptr && (IsStart(&t, "c:numCache") || IsStart(&t, "c:strCache") ||
                                   IsStart(&t, "c:numLit") || IsStart(&t, "c:strLit"))) {
      // A literal holds its points as a cache does.
      text_cache = xml_name_is(&t, "c:strCache") || xml_name_is(&t, "c:strLit");
    } else if (list != nullptr && IsElement(&t, "c:ptCount")) {
      char count[16];
      std::snprintf(count, sizeof count, "%u", list->values.count);
      xml_override val[] = {{"val", count}, {nullptr, nullptr}};
      rc = xml_write_token(&t, &w->out, val);
      if (rc == kOk) rc = xlsx_write_flush_big(w);
      continue;
    } else if (list != nullptr && IsElement(&t, "c:pt")) {
      if (t.kind == xmlKindStartTag) rc = SkipTo(tok, &t, t.depth);
      continue;
    } else if (list != nullptr && (IsEnd(&t, "c:numCache") || IsEnd(&t, "c:strCache") || IsEnd(&t, "c:numLit") ||
                                   IsEnd(&t, "c:strLit"))) {
      for (uint32_t i = 0; i < list->values.count && rc == kOk; ++i) {
        rc = WritePoint(&w->out, i, At<calc_value>(&list->values, i), text_cache);
        if (rc == kOk) rc = xlsx_write_flush_big(w);
      }
    }
    if (rc == kOk) rc = xml_write_token(&t, &w->out, nullptr);
    if (rc == kOk) rc = xlsx_write_flush_big(w);
  }
  return rc;
}

// The source part token by token, each series' formulas, point counts and points taken from
// the model; everything else as it stood.
code_t RewriteSeries(xlsx_writer* w, xlsx_package* source, const char* name, sheet_rec* sheet, chart* c) {
  xlsx_part_stream stream;
  code_t rc = xlsx_start_part(source, &stream, name);
  DXmlTokenizer* tok = source->tokenizer;
  DXmlToken t{};
  uint32_t ordinal = 0;
  while (rc == kOk) {
    rc = xlsx_next_token(tok, &t);
    if (rc == kErrNotFound) return kOk;
    if (rc != kOk) break;
    if (IsStart(&t, "c:ser")) {
      rc = RewriteOneSeries(w, tok, t, sheet, c, nullptr, ordinal++);
      continue;
    }
    rc = xml_write_token(&t, &w->out, nullptr);
    if (rc == kOk) rc = xlsx_write_flush_big(w);
  }
  return rc;
}

// ---- a changed chart

// The source part copied with its c:chart element rewritten from the model: title, 3-D view,
// the chart group's element, properties and series, the axes and their titles.
struct ChangedChart {
  uint32_t source_groups = 0;  // bit i: the source has a group of kGroupSchemas[i]
  xlsx_writer* w;
  DXmlTokenizer* tok;
  NewChart n;       // the model, as a new chart's writers take it
  chart* read;      // the source part as read: which series it holds
  const GroupSchema* target = nullptr;  // the group element being written
  bool first_group = true;
  bool source_scatter = false;  // the source's first group, which numbers its axes
  bool source_title = false;
  uint32_t axes_read = 0;
  uint64_t axes_written = 0;  // bit i: the model's axis i was written
  bool ser_done = false;
  uint32_t series_read = 0;  // the source's series met so far
  uint32_t ids_nonzero = 0, ids_zero = 0;
  bool three_d() const { return n.flag(kChart3d); }
  bool has_axes() const { return n.c->axes.count != 0; }
  bytebuf* out() { return n.out; }
};

bool HasText(const wchar* text) { return text != nullptr && text[0] != 0; }

// The UTF-16 text's characters [from, to) as element content.
code_t WriteWideSpan(bytebuf* out, const wchar* text, uint32_t from, uint32_t to) {
  wchar* part = static_cast<wchar*>(std::malloc((to - from + 1) * sizeof(wchar)));
  if (part == nullptr) return kErrMemory;
  std::memcpy(part, text + from, (to - from) * sizeof(wchar));
  part[to - from] = 0;
  code_t rc = xml_write_wide(out, part);
  std::free(part);
  return rc;
}

// The lines of a title: [start, end) of line i, false past the last.
bool TitleLine(const wchar* text, uint32_t i, uint32_t* start, uint32_t* end) {
  uint32_t at = 0;
  for (uint32_t line = 0;; ++line) {
    uint32_t stop = at;
    while (text[stop] != 0 && text[stop] != u'\n') ++stop;
    if (line == i) {
      *start = at;
      *end = stop > at && text[stop - 1] == u'\r' ? stop - 1 : stop;
      return true;
    }
    if (text[stop] == 0) return false;
    at = stop + 1;
  }
}

code_t WriteLineParagraph(bytebuf* out, const wchar* text, uint32_t from, uint32_t to) {
  code_t rc = xml_write_text(out, "<a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:rPr lang=\"en-US\"/><a:t>");
  if (rc == kOk) rc = WriteWideSpan(out, text, from, to);
  return rc == kOk ? xml_write_text(out, "</a:t></a:r></a:p>") : rc;
}

// A source c:rich (its start tag just read) with the text spread over its paragraphs: each
// paragraph's first run takes the next line, its other runs go; lines left over become
// paragraphs of their own, paragraphs left over go.
code_t RewriteRich(ChangedChart& cc, DXmlToken& t, const wchar* text) {
  const int32_t depth = t.depth;
  code_t rc = xml_write_token(&t, cc.out(), nullptr);
  uint32_t line = 0, from = 0, to = 0;
  bool have = TitleLine(text, 0, &from, &to);
  int32_t p_depth = -1, r_depth = -1;
  bool run_done = false;
  auto write_run = [&]() -> code_t {
    code_t r = xml_write_text(cc.out(), "<a:r><a:t>");
    if (r == kOk) r = WriteWideSpan(cc.out(), text, from, to);
    run_done = true;
    return r == kOk ? xml_write_text(cc.out(), "</a:t></a:r>") : r;
  };
  while (rc == kOk) {
    rc = xlsx_next_inside(cc.tok, &t);
    if (rc != kOk) break;
    if (t.kind == xmlKindEndTag && t.depth == depth) {
      for (; have && rc == kOk; have = TitleLine(text, ++line, &from, &to)) rc = WriteLineParagraph(cc.out(), text, from, to);
      if (rc == kOk) rc = xml_write_token(&t, cc.out(), nullptr);
      break;
    }
    if (p_depth < 0 && IsStart(&t, "a:p")) {
      if (!have) {
        rc = SkipTo(cc.tok, &t, t.depth);
        continue;
      }
      p_depth = t.depth;
      run_done = false;
    } else if (p_depth < 0 && t.kind == xmlKindEmptyTag && xml_name_is(&t, "a:p")) {
      if (!have) continue;
      rc = xml_write_text(cc.out(), "<a:p>");
      if (rc == kOk) rc = write_run();
      if (rc == kOk) rc = xml_write_text(cc.out(), "</a:p>");
      have = TitleLine(text, ++line, &from, &to);
      continue;
    } else if (p_depth >= 0 && t.kind == xmlKindEndTag && t.depth == p_depth) {
      if (!run_done) rc = write_run();
      p_depth = -1;
      have = TitleLine(text, ++line, &from, &to);
    } else if (p_depth >= 0 && IsChild(&t, p_depth) &&
               (xml_name_is(&t, "a:r") || xml_name_is(&t, "a:fld") || xml_name_is(&t, "a:br"))) {
      if (run_done || !xml_name_is(&t, "a:r")) {
        rc = Skip(cc.tok, &t);
        continue;
      }
      if (t.kind == xmlKindEmptyTag) {
        rc = write_run();
        continue;
      }
      r_depth = t.depth;
    } else if (p_depth >= 0 && IsChild(&t, p_depth) && xml_name_is(&t, "a:endParaRPr") && !run_done) {
      rc = write_run();
    } else if (r_depth >= 0 && IsElement(&t, "a:t")) {
      rc = xml_write_text(cc.out(), "<a:t>");
      if (rc == kOk) rc = WriteWideSpan(cc.out(), text, from, to);
      if (rc == kOk) rc = xml_write_text(cc.out(), "</a:t>");
      if (rc == kOk) rc = Skip(cc.tok, &t);
      continue;
    } else if (r_depth >= 0 && t.kind == xmlKindEndTag && t.depth == r_depth) {
      r_depth = -1;
      run_done = true;
    }
    if (rc == kOk) rc = xml_write_token(&t, cc.out(), nullptr);
  }
  return rc;
}

// A source title (start or empty tag just read) with the model's text: removed without one,
// its paragraphs taking the text where it has rich text, else given rich text.
code_t RewriteTitle(ChangedChart& cc, DXmlToken& t, const wchar* text) {
  if (!HasText(text)) {
    // A title whose rich text says nothing (an automatic one, an empty one, one read from a
    // cell) is no text the model could have dropped: it stays. One with text was removed.
    if (t.kind == xmlKindEmptyTag) return xml_write_token(&t, cc.out(), nullptr);
    const int32_t depth = t.depth;
    bytebuf copy{};
    bool own_text = false, in_t = false;
    code_t rc = xml_write_token(&t, &copy, nullptr);
    while (rc == kOk) {
      rc = xlsx_next_inside(cc.tok, &t);
      if (rc == kOk) rc = xml_write_token(&t, &copy, nullptr);
      if (rc != kOk || (t.kind == xmlKindEndTag && t.depth == depth)) break;
      if (IsStart(&t, "a:t")) in_t = true;
      else if (IsEnd(&t, "a:t")) in_t = false;
      else if (in_t && t.kind == xmlKindText && t.textLength != 0) own_text = true;
    }
    if (rc == kOk && !own_text) rc = bytebuf_put(cc.out(), copy.data, copy.length);
    bytebuf_free(&copy);
    return rc;
  }
  if (t.kind == xmlKindEmptyTag) return WriteTitle(cc.out(), text);
  const int32_t depth = t.depth;
  code_t rc = xml_write_token(&t, cc.out(), nullptr);
  bool tx_done = false;
  auto write_tx = [&]() -> code_t {
    tx_done = true;
    code_t r = xml_write_text(cc.out(), "<c:tx><c:rich><a:bodyPr/><a:lstStyle/>");
    uint32_t from = 0, to = 0;
    for (uint32_t line = 0; r == kOk && TitleLine(text, line, &from, &to); ++line) r = WriteLineParagraph(cc.out(), text, from, to);
    return r == kOk ? xml_write_text(cc.out(), "</c:rich></c:tx>") : r;
  };
  while (rc == kOk) {
    rc = xlsx_next_inside(cc.tok, &t);
    if (rc != kOk) break;
    if (t.kind == xmlKindEndTag && t.depth == depth) {
      if (!tx_done) rc = write_tx();
      if (rc == kOk) rc = xml_write_token(&t, cc.out(), nullptr);
      break;
    }
    if (!IsChild(&t, depth)) continue;  // blanks
    if (xml_name_is(&t, "c:tx") && tx_done) {
      rc = Skip(cc.tok, &t);  // after a layout the source put first: the text was written
      continue;
    }
    if (xml_name_is(&t, "c:tx") && t.kind == xmlKindStartTag) {
      // Rich text keeps its paragraphs' properties; a title read from a cell becomes text.
      const int32_t tx_depth = t.depth;
      bool rich = false;
      while (rc == kOk) {
        rc = xlsx_next_inside(cc.tok, &t);
        if (rc != kOk || (t.kind == xmlKindEndTag && t.depth == tx_depth)) break;
        if (!rich && IsStart(&t, "c:rich")) {
          rich = true;
          rc = xml_write_text(cc.out(), "<c:tx>");
          if (rc == kOk) rc = RewriteRich(cc, t, text);
        } else if (t.kind == xmlKindStartTag) {
          rc = SkipTo(cc.tok, &t, t.depth);
        }
      }
      tx_done = true;
      if (rc == kOk) rc = rich ? xml_write_text(cc.out(), "</c:tx>") : write_tx();
      continue;
    }
    if (!tx_done) rc = write_tx();
    if (rc == kOk) rc = xml_copy_element(cc.w, cc.tok, &t, nullptr);
  }
  return rc;
}

// The model's part of a group element at schema place k: its properties (a group of the
// model's kind only: known), the series the source lacked, the axis ids and what the group's
// kind needs.
code_t EmitGroupChild(ChangedChart& cc, const char* name, bool same_group, bool known) {
  NewChart& n = cc.n;
  bytebuf* out = cc.out();
  uint32_t t = n.type();
  if (std::strcmp(name, "c:ser") == 0) {
    cc.ser_done = true;
    if (!cc.first_group) return kOk;
    for (uint32_t i = 0; i < n.c->series.count; ++i) {
      chart_series* s = At<chart_series>(&n.c->series, i);
      if (chart_find_series(cc.read, s->id) != nullptr) continue;
      if (code_t rc = WriteNewSeries(n, s, s->id, false); rc != kOk) return rc;
    }
    return kOk;
  }
  if (std::strcmp(name, "c:axId") == 0) {
    if (!cc.has_axes() || t == kChartPie) return kOk;
    if (cc.ids_nonzero == 0) return WriteAxIds(n);
    if (cc.three_d() && cc.ids_zero == 0) return xml_write_text(out, "<c:axId val=\"0\"/>");
    return kOk;
  }
  if (!known) return kOk;
  if (std::strcmp(name, "c:barDir") == 0)
    return xml_write_text(out, n.flag(kChartHorizontal) ? "<c:barDir val=\"bar\"/>" : "<c:barDir val=\"col\"/>");
  if (std::strcmp(name, "c:grouping") == 0) {
    const char* grouping = n.flag(kChartPercent) ? "percentStacked"
                           : n.flag(kChartStacked) ? "stacked"
                           : t == kChartBar       ? "clustered"
                                                  : "standard";
    return xml_write_start_tag(out, 1, "c:grouping", "%s", "val", grouping);
  }
  if (std::strcmp(name, "c:varyColors") == 0)
    return xml_write_start_tag(out, 1, "c:varyColors", "%d", "val", n.flag(kChartVaryColors) ? 1 : 0);
  if (std::strcmp(name, "c:scatterStyle") == 0) return xml_write_text(out, "<c:scatterStyle val=\"lineMarker\"/>");
  if (std::strcmp(name, "c:overlap") == 0 && !cc.three_d() && n.flag(kChartStacked | kChartPercent))
    return xml_write_text(out, "<c:overlap val=\"100\"/>");
  if (std::strcmp(name, "c:hiLowLines") == 0 && n.stock()) return xml_write_text(out, "<c:hiLowLines/>");
  if (std::strcmp(name, "c:upDownBars") == 0 && n.c->has_up_down_bars) {
    code_t rc = xml_write_text(out, "<c:upDownBars>");
    if (rc == kOk) rc = xml_write_start_tag(out, 1, "c:gapWidth", "%d", "val", int32_t(n.c->up_down_gap));
    return rc == kOk ? xml_write_text(out, "<c:upBars/><c:downBars/></c:upDownBars>") : rc;
  }
  if (same_group) return kOk;  // what the source's own group left out stays out
  if (std::strcmp(name, "c:gapWidth") == 0 && t == kChartBar)
    return xml_write_start_tag(out, 1, "c:gapWidth", "%d", "val", int32_t(n.c->gap_width > 0 ? n.c->gap_width : 150));
  if (std::strcmp(name, "c:shape") == 0) return xml_write_text(out, "<c:shape val=\"box\"/>");
  if (std::strcmp(name, "c:marker") == 0 && t == kChartLine) return xml_write_text(out, "<c:marker val=\"1\"/>");
  if (std::strcmp(name, "c:firstSliceAng") == 0) return xml_write_text(out, "<c:firstSliceAng val=\"0\"/>");
  return kOk;
}

// A source chart group (start tag just read) written as the model's group element: the
// model's properties, the source series rewritten, the source's other children where the
// model's group allows them, and what it needs besides.
code_t RewriteGroup(ChangedChart& cc, DXmlToken& t) {
  const GroupSchema* source = GroupSchemaOf(&t);
  const char* model = GroupElement(cc.n.c);
  const GroupSchema* named = model != nullptr ? GroupSchemaNamed(model) : nullptr;
  // A kind the model has no element for keeps the element it was read from; so does each
  // group of a chart of several kinds while one of them is the model's (the record holds one
  // kind: the others were not changed), only the model's own taking its properties.
  const bool kept = named == nullptr || (cc.source_groups & (1u << (named - kGroupSchemas))) != 0;
  const GroupSchema* target = kept ? source : named;
  if (target == nullptr || source == nullptr) return kErrUnknown;
  const bool same = target == source;
  const bool known = named != nullptr && target == named;
  cc.target = target;
  cc.ser_done = false;
  cc.ids_nonzero = cc.ids_zero = 0;
  const int32_t depth = t.depth;
  const char* const* kids = target->children;
  bool emitted[16] = {};
  int32_t next = 0;
  auto pass = [&](int32_t k) -> code_t {
    for (; next < k; ++next) {
      if (emitted[next]) continue;
      emitted[next] = true;
      if (code_t rc = EmitGroupChild(cc, kids[next], same, known); rc != kOk) return rc;
    }
    return kOk;
  };
  code_t rc = xml_write_start_tag(cc.out(), 0, target->element, "");
  while (rc == kOk) {
    rc = xlsx_next_inside(cc.tok, &t);
    if (rc != kOk) break;
    if (t.kind == xmlKindEndTag && t.depth == depth) {
      int32_t count = 0;
      while (kids[count] != nullptr) ++count;
      rc = pass(count);
      if (rc == kOk) rc = WriteEnd(cc.out(), target->element);
      break;
    }
    if (!IsChild(&t, depth)) continue;  // blanks
    int32_t k = IndexOf(&t, kids);
    if (k < 0) {
      rc = Skip(cc.tok, &t);
      continue;
    }
    if (k > next && (rc = pass(k)) != kOk) break;
    const char* name = kids[k];
    bool model_owned = known && (std::strcmp(name, "c:barDir") == 0 || std::strcmp(name, "c:grouping") == 0 ||
                                 std::strcmp(name, "c:varyColors") == 0);
    if (model_owned) {
      rc = Skip(cc.tok, &t);
      if (rc == kOk && !emitted[k]) rc = EmitGroupChild(cc, name, same, known);
      emitted[k] = true;
      continue;
    }
    if (std::strcmp(name, "c:ser") == 0) {
      rc = RewriteOneSeries(cc.w, cc.tok, t, cc.n.sheet, cc.n.c, target, cc.series_read++);
      continue;
    }
    bool keep = true;
    if (std::strcmp(name, "c:axId") == 0) {
      const char* v = FindXmlAttribute(&t, "val");
      bool zero = v != nullptr && cstr_to_long(v, 10) == 0;
      // A flat chart names two axes; a 3-D one a series axis besides.
      keep = cc.has_axes() && cc.n.type() != kChartPie && (!zero || cc.three_d()) &&
             cc.ids_nonzero + cc.ids_zero < (cc.three_d() ? 3u : 2u);
      if (keep) ++(zero ? cc.ids_zero : cc.ids_nonzero);
    } else if (known && std::strcmp(name, "c:overlap") == 0) {
      const char* v = FindXmlAttribute(&t, "val");
      // The overlap of stacked bars is the model's; a clustered chart keeps its own.
      keep = !cc.n.flag(kChartStacked | kChartPercent) && (v == nullptr || cstr_to_long(v, 10) != 100);
      if (!keep && !emitted[k]) rc = EmitGroupChild(cc, name, same, known);
      emitted[k] = true;
    } else if (known && std::strcmp(name, "c:hiLowLines") == 0) {
      keep = cc.n.stock();
    } else if (known && std::strcmp(name, "c:upDownBars") == 0) {
      keep = cc.n.c->has_up_down_bars != 0;
    }
    if (rc != kOk) break;
    if (!keep) {
      rc = Skip(cc.tok, &t);
      emitted[k] = emitted[k] || std::strcmp(name, "c:axId") != 0;
      continue;
    }
    emitted[k] = std::strcmp(name, "c:axId") != 0;  // the ids the source lacks follow its own
    rc = xml_copy_element(cc.w, cc.tok, &t, nullptr);
  }
  cc.first_group = false;
  return rc;
}

// A source axis (start tag just read) as the model's axis of the number the reader gave it,
// under the element the model's kind needs; an axis the model lacks leaves.
code_t RewriteAxis(ChangedChart& cc, DXmlToken& t) {
  const bool date = xml_name_is(&t, "c:dateAx");
  const bool category = date || xml_name_is(&t, "c:catAx");
  uint32_t id = category ? 0 : (cc.source_scatter && cc.axes_read == 0) ? 0 : 1;
  ++cc.axes_read;
  int32_t index = -1;
  for (uint32_t i = 0; i < cc.n.c->axes.count && i < 64 && index < 0; ++i)
    if (At<chart_axis>(&cc.n.c->axes, i)->id == id && (cc.axes_written & (uint64_t(1) << i)) == 0) index = int32_t(i);
  if (index < 0) return Skip(cc.tok, &t);
  cc.axes_written |= uint64_t(1) << index;
  chart_axis* a = At<chart_axis>(&cc.n.c->axes, uint32_t(index));
  const bool scatter = cc.n.type() == kChartScatter;
  const char* element = scatter || id == 1 ? "c:valAx" : date ? "c:dateAx" : "c:catAx";
  const char* const* kids = std::strcmp(element, "c:valAx") == 0 ? kValAxKids : date ? kDateAxKids : kCatAxKids;
  const bool renamed = !xml_name_is(&t, element);
  const int32_t depth = t.depth;
  const int32_t title_at = IndexIn(kids, "c:title"), between_at = IndexIn(kids, "c:crossBetween");
  bool title_met = false, between_met = false;
  code_t rc = xml_write_start_tag(cc.out(), 0, element, "");
  if (t.kind == xmlKindEmptyTag) return rc == kOk ? WriteEnd(cc.out(), element) : rc;
  while (rc == kOk) {
    rc = xlsx_next_inside(cc.tok, &t);
    if (rc != kOk) break;
    bool end = t.kind == xmlKindEndTag && t.depth == depth;
    if (!end && !IsChild(&t, depth)) continue;  // blanks
    int32_t k = end ? 1000 : IndexOf(&t, kids);
    if (!end && k < 0) {
      rc = Skip(cc.tok, &t);
      continue;
    }
    if (!title_met && k > title_at) {
      title_met = true;
      rc = WriteTitle(cc.out(), a->title.text);
    }
    if (rc == kOk && between_at >= 0 && renamed && !between_met && k > between_at) {
      between_met = true;
      rc = xml_write_text(cc.out(), scatter ? "<c:crossBetween val=\"midCat\"/>" : "<c:crossBetween val=\"between\"/>");
    }
    if (rc != kOk) break;
    if (end) {
      rc = WriteEnd(cc.out(), element);
      break;
    }
    if (k == title_at) {
      title_met = true;
      rc = RewriteTitle(cc, t, a->title.text);
      continue;
    }
    if (k == between_at) between_met = true;
    rc = xml_copy_element(cc.w, cc.tok, &t, nullptr);
  }
  return rc == kOk ? xlsx_write_flush_big(cc.w) : rc;
}

// The source plot area (start tag just read): its groups and axes rewritten, the axes the
// source lacked written as a new chart's before what follows the axes.
code_t RewritePlotArea(ChangedChart& cc, DXmlToken& t) {
  const int32_t depth = t.depth;
  code_t rc = xml_write_token(&t, cc.out(), nullptr);
  bool axes_added = false;
  auto add_axes = [&]() -> code_t {
    axes_added = true;
    if (cc.n.type() == kChartPie) return kOk;
    for (uint32_t i = 0; i < cc.n.c->axes.count && i < 64; ++i)
      if ((cc.axes_written & (uint64_t(1) << i)) == 0)
        if (code_t r = WriteAxis(cc.n, i); r != kOk) return r;
    return kOk;
  };
  while (rc == kOk) {
    rc = xlsx_next_inside(cc.tok, &t);
    if (rc != kOk) break;
    if (t.kind == xmlKindEndTag && t.depth == depth) {
      if (!axes_added) rc = add_axes();
      if (rc == kOk) rc = xml_write_token(&t, cc.out(), nullptr);
      break;
    }
    if (!IsChild(&t, depth)) continue;  // blanks
    if (GroupSchemaOf(&t) != nullptr) {
      if (cc.first_group) cc.source_scatter = xml_name_is(&t, "c:scatterChart");
      rc = RewriteGroup(cc, t);
    } else if (xml_name_is(&t, "c:catAx") || xml_name_is(&t, "c:valAx") || xml_name_is(&t, "c:dateAx")) {
      rc = RewriteAxis(cc, t);
    } else if (xml_name_is(&t, "c:serAx")) {
      rc = cc.three_d() && cc.n.type() != kChartPie ? xml_copy_element(cc.w, cc.tok, &t, nullptr) : Skip(cc.tok, &t);
    } else {
      if (!axes_added && !xml_name_is(&t, "c:layout")) rc = add_axes();
      if (rc == kOk) rc = xml_copy_element(cc.w, cc.tok, &t, nullptr);
    }
  }
  return rc;
}

code_t WriteView3D(ChangedChart& cc) {
  return xml_write_text(cc.out(), cc.n.type() == kChartPie ? "<c:view3D><c:rotX val=\"30\"/><c:perspective val=\"30\"/></c:view3D>"
                                                           : "<c:view3D><c:rAngAx val=\"1\"/></c:view3D>");
}

// The source c:chart element (start tag just read) rewritten from the model.
code_t RewriteChartElement(ChangedChart& cc, DXmlToken& t) {
  const int32_t depth = t.depth;
  const wchar* title = cc.n.c->title.text;
  const int32_t title_at = IndexIn(kChartKids, "c:title"), view_at = IndexIn(kChartKids, "c:view3D");
  bool title_met = false, view_met = false;
  code_t rc = xml_write_token(&t, cc.out(), nullptr);
  while (rc == kOk) {
    rc = xlsx_next_inside(cc.tok, &t);
    if (rc != kOk) break;
    bool end = t.kind == xmlKindEndTag && t.depth == depth;
    if (!end && !IsChild(&t, depth)) continue;  // blanks
    int32_t k = end ? 1000 : IndexOf(&t, kChartKids);
    if (k > title_at && !title_met) {
      title_met = true;
      rc = WriteTitle(cc.out(), title);
    }
    if (rc == kOk && k > view_at && !view_met) {
      view_met = true;
      if (cc.three_d()) rc = WriteView3D(cc);
    }
    if (rc != kOk) break;
    if (end) {
      rc = xml_write_token(&t, cc.out(), nullptr);
      break;
    }
    if (k == title_at) {
      title_met = cc.source_title = true;
      rc = RewriteTitle(cc, t, title);
    } else if (k == view_at) {
      view_met = true;
      rc = cc.three_d() ? xml_copy_element(cc.w, cc.tok, &t, nullptr) : Skip(cc.tok, &t);
    } else if (xml_name_is(&t, "c:autoTitleDeleted")) {
      // A title removed stays removed rather than giving way to an automatic one.
      xml_override val[] = {{"val", HasText(title) ? "0" : "1"}, {nullptr, nullptr}};
      bool changed = HasText(title) != cc.source_title;
      rc = xml_copy_element(cc.w, cc.tok, &t, changed ? val : nullptr);
    } else if (xml_name_is(&t, "c:plotArea")) {
      rc = RewritePlotArea(cc, t);
    } else {
      rc = xml_copy_element(cc.w, cc.tok, &t, nullptr);
    }
  }
  return rc;
}

// The indexes of the source part's series, read ahead of the rewrite: a model series whose
// index none of them has is new and is written into the first group.
code_t SourceSeries(xlsx_package* source, const char* name, chart* ids, uint32_t* groups) {
  xlsx_part_stream stream;
  code_t rc = xlsx_start_part(source, &stream, name);
  DXmlTokenizer* tok = source->tokenizer;
  DXmlToken t{};
  int32_t ser_depth = -1;
  bool first_child = false;  // the next child of the series is its first
  uint32_t ordinal = 0;
  while (rc == kOk) {
    rc = xlsx_next_token(tok, &t);
    if (rc == kErrNotFound) return kOk;
    if (rc != kOk) break;
    if (const GroupSchema* g = t.kind == xmlKindStartTag ? GroupSchemaOf(&t) : nullptr) {
      *groups |= 1u << (g - kGroupSchemas);
    } else if (IsStart(&t, "c:ser")) {
      ser_depth = t.depth;
      first_child = true;
    } else if (ser_depth >= 0 && first_child && IsChild(&t, ser_depth) &&
               (t.kind == xmlKindStartTag || t.kind == xmlKindEmptyTag)) {
      // An index stands first; a series without one is known by its place, as the rewrite
      // takes it.
      first_child = false;
      const char* v = xml_name_is(&t, "c:idx") ? FindXmlAttribute(&t, "val") : nullptr;
      chart_series s{};
      s.id = xml_name_is(&t, "c:idx") ? uint32_t(v != nullptr ? cstr_to_long(v, 10) : 0) : ordinal;
      ++ordinal;
      rc = chunk_array_push(&ids->series, &s);
    } else if (ser_depth >= 0 && t.kind == xmlKindEndTag && t.depth == ser_depth) {
      if (first_child) ++ordinal;  // no child: the rewrite leaves it, yet counts it
      ser_depth = -1;
      first_child = false;
    }
  }
  return rc;
}

code_t WriteChangedChart(xlsx_writer* w, xlsx_package* source, const char* name, FoundChart found, chart* c) {
  // Only the series' indexes are kept in it.
  chart read{};
  chunk_array_setup(&read.series, &found.sheet->env.allocator, sizeof(chart_series), 10, 0);
  code_t rc = kOk;
  xlsx_part_stream stream;
  uint32_t groups = 0;
  if (rc == kOk) rc = SourceSeries(source, name, &read, &groups);
  if (rc == kOk) rc = xlsx_start_part(source, &stream, name);
  ChangedChart cc{groups, w, source->tokenizer, NewChart{w, found.sheet, c, &w->out}, &read};
  DXmlToken t{};
  while (rc == kOk) {
    rc = xlsx_next_token(cc.tok, &t);
    if (rc == kErrNotFound) {
      rc = kOk;
      break;
    }
    if (rc != kOk) break;
    if (IsStart(&t, "c:chart")) rc = RewriteChartElement(cc, t);
    else rc = xml_write_token(&t, &w->out, nullptr);
    if (rc == kOk) rc = xlsx_write_flush_big(w);
  }
  chunk_array_free(&read.series);
  return rc == kOk ? xlsx_write_flush(w) : rc;
}

// A chart read from the package and not changed since: its part byte for byte while its series
// still say what the cells say, else with its series brought up to date.
code_t WriteSourceChart(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook, FoundChart found, chart* c) {
  chart read;
  chart_entry entry = *found.entry;
  code_t rc = xlsx_load_chart(shrec_part(found.sheet), const_cast<char*>(name), &entry, &read, nullptr);
  bool same = rc != kOk && rc != kErrMemory;  // read once already: a refusal now is the part's
  if (rc == kOk) rc = SameSeries(found.sheet, c, &read, &same);
  chart_free_contents(&read);
  if (rc != kOk && !same) return rc;
  if (same) return xlsx_copy_part(w, source, name, workbook);
  w->out.length = 0;
  return RewriteSeries(w, source, name, found.sheet, c);
}

}  // namespace

code_t xlsx_write_chart(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook) {
  FoundChart found = FindChart(workbook, name, w->chart_id, source != nullptr);
  if (found.entry == nullptr) return source != nullptr ? xlsx_copy_part(w, source, name, workbook) : kErrUnknown;
  chart* c = nullptr;
  code_t rc = shrec_load_chart(found.sheet, found.entry, &c);
  // A source chart the reader refuses holds nothing the model could have changed: it stays.
  if (rc != kOk && rc != kErrMemory && source != nullptr) return xlsx_copy_part(w, source, name, workbook);
  if (rc != kOk) return rc;
  if (c == nullptr) return kErrUnknown;
  rc = chart_update_series(found.sheet, c);
  if (rc != kOk) return rc;
  if (source != nullptr && found.entry->change_state != 0) {
    w->out.length = 0;
    return WriteChangedChart(w, source, name, found, c);
  }
  if (source != nullptr) return WriteSourceChart(w, source, name, workbook, found, c);
  NewChart n{w, found.sheet, c, &w->out};
  return WriteNewChart(n, workbook);
}

code_t xlsx_write_drawing(xlsx_writer* w, xlsx_package*, const char*, void*) {
  code_t rc = xml_write_text(&w->out, kXmlDeclaration);
  if (rc == kOk)
    rc = xml_write_start_tag(&w->out, 0, "xdr:wsDr", "%s%s", "xmlns:xdr", kSheetDrawingNamespace, "xmlns:a",
                             kMainDrawingNamespace);
  if (rc == kOk)
    rc = xml_write_text(&w->out,
                        "<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/> <xdr:ext cx=\"9305925\" cy=\"6076950\"/>"
                        "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 1\"/>"
                        "<xdr:cNvGraphicFramePr><a:graphicFrameLocks noGrp=\"1\"/></xdr:cNvGraphicFramePr> "
                        "</xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm>"
                        "<a:graphic> <a:graphicData uri=\"");
  if (rc == kOk) rc = xml_write_text(&w->out, kChartNamespace);
  if (rc == kOk) rc = xml_write_text(&w->out, "\"> ");
  if (rc == kOk)
    rc = xml_write_start_tag(&w->out, 1, "c:chart", "%s%s%s", "xmlns:c", kChartNamespace, "xmlns:r", kRelNamespace,
                             "r:id", "rId1");
  if (rc == kOk)
    rc = xml_write_text(&w->out,
                        " </a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:absoluteAnchor>"
                        "</xdr:wsDr>");
  return rc == kOk ? xlsx_write_flush(w) : rc;
}

}  // namespace sheet
