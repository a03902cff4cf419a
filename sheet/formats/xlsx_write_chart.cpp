// The chart parts of a saved package and the drawings of new charts: a chart made in the program
// is written whole from its record; a chart read from the package keeps its source part, byte
// for byte while its series still say what the cells say, else copied token by token with each
// series' formulas and caches brought up to date from the cells.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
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

code_t WriteSeries(NewChart& n) {
  bool scatter = n.type() == kChartScatter;
  for (uint32_t i = 0; i < n.c->series.count; ++i) {
    chart_series* s = chart_find_series(n.c, i);
    if (s == nullptr) continue;
    code_t rc = xml_write_text(n.out, "<c:ser>");
    if (rc == kOk) rc = xml_write_start_tag(n.out, 1, "c:idx", "%d", "val", int32_t(i));
    if (rc == kOk) rc = xml_write_start_tag(n.out, 1, "c:order", "%d", "val", int32_t(i));
    if (rc == kOk) rc = WriteSeriesName(n.out, s);
    if (rc == kOk) rc = WriteShapeProps(n.out, s);
    // Markers belong to line and scatter series only.
    if (rc == kOk && (n.type() == kChartLine || scatter)) rc = WriteMarker(n.out, s);
    // Categories (x values) stand before values (y values).
    for (uint32_t kind : {kChartCategories, kChartValues}) {
      if (rc != kOk || chart_series_find_values(s, kind) == nullptr) continue;
      const char* element = kind == kChartValues ? (scatter ? "c:yVal" : "c:val") : (scatter ? "c:xVal" : "c:cat");
      rc = WriteDataRef(n, s, kind, element);
    }
    if (rc == kOk && (n.type() == kChartLine || scatter)) rc = xml_write_text(n.out, "<c:smooth val=\"0\"/>");
    if (rc == kOk) rc = xml_write_text(n.out, "</c:ser>");
    if (rc == kOk) rc = xlsx_write_flush_big(n.w);
    if (rc != kOk) return rc;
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

code_t WriteAxes(NewChart& n) {
  bool scatter = n.type() == kChartScatter;
  bool horizontal = n.flag(kChartHorizontal);
  static const char* const kPos[3] = {"b", "l", "b"};
  static const char* const kPosHorizontal[3] = {"l", "b", "t"};
  for (uint32_t i = 0; i < n.c->axes.count; ++i) {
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
    if (rc != kOk) return rc;
  }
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

// The source part token by token, each series' formulas, point counts and points taken from
// the model; everything else as it stood.
code_t RewriteSeries(xlsx_writer* w, xlsx_package* source, const char* name, sheet_rec* sheet, chart* c) {
  xlsx_part_stream stream;
  code_t rc = xlsx_start_part(source, &stream, name);
  DXmlTokenizer* tok = source->tokenizer;
  DXmlToken t{};
  chart_series* series = nullptr;
  bool pending = false;  // a c:ser start tag not yet written: its c:idx decides
  int32_t ser_depth = -1, data_depth = -1;
  uint32_t kind = 0;
  chart_value_list* list = nullptr;  // the model's values of the data element being read
  bool text_cache = false;
  while (rc == kOk) {
    rc = xlsx_next_token(tok, &t);
    if (rc == kErrNotFound) return kOk;
    if (rc != kOk) break;
    if (IsStart(&t, "c:ser")) {
      pending = true;
      ser_depth = t.depth;
      continue;
    }
    if (pending) {
      if (t.kind != xmlKindStartTag && t.kind != xmlKindEmptyTag) continue;  // blanks before the index
      if (!xml_name_is(&t, "c:idx")) {
        // A series without its index first is carried as it stands.
        pending = false;
        rc = xml_write_text(&w->out, "<c:ser>");
        if (rc == kOk) rc = xml_copy_element(w, tok, &t, nullptr);
        continue;
      }
      const char* v = FindXmlAttribute(&t, "val");
      series = chart_find_series(c, v != nullptr ? cstr_to_long(v, 10) : 0);
      pending = false;
      // A series the model no longer holds leaves.
      if (series == nullptr) {
        rc = SkipTo(tok, &t, ser_depth);
        continue;
      }
      rc = xml_write_text(&w->out, "<c:ser>");
      if (rc == kOk) rc = xml_write_token(&t, &w->out, nullptr);
      continue;
    }
    if (series != nullptr && data_depth < 0 && DataKindOf(&t) >= 0) {
      kind = uint32_t(DataKindOf(&t));
      data_depth = t.depth;
      list = chart_series_find_values(series, kind);
      text_cache = false;
    } else if (data_depth >= 0 && t.kind == xmlKindEndTag && t.depth == data_depth) {
      data_depth = -1;
      list = nullptr;
    } else if (data_depth >= 0 && IsStart(&t, "c:multiLvlStrRef")) {
      list = nullptr;  // levels of categories stay as the source gave them
    } else if (list != nullptr && IsStart(&t, "c:f") && HasFormula(series, kind)) {
      char* f = nullptr;
      rc = FormulaText(sheet, &series->formulas[kind], &f);
      if (rc == kOk) rc = xml_write_token(&t, &w->out, nullptr);
      if (rc == kOk) rc = xml_write_escaped(&w->out, f);
      std::free(f);
      if (rc == kOk) rc = SkipTo(tok, &t, t.depth);
    } else if (list != nullptr && (IsStart(&t, "c:numCache") || IsStart(&t, "c:strCache"))) {
      text_cache = xml_name_is(&t, "c:strCache");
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
    } else if (list != nullptr && (IsEnd(&t, "c:numCache") || IsEnd(&t, "c:strCache"))) {
      for (uint32_t i = 0; i < list->values.count && rc == kOk; ++i) {
        rc = WritePoint(&w->out, i, At<calc_value>(&list->values, i), text_cache);
        if (rc == kOk) rc = xlsx_write_flush_big(w);
      }
    } else if (series != nullptr && t.kind == xmlKindEndTag && t.depth == ser_depth) {
      series = nullptr;
    }
    if (rc == kOk) rc = xml_write_token(&t, &w->out, nullptr);
    if (rc == kOk) rc = xlsx_write_flush_big(w);
  }
  return rc;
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
  if (source != nullptr && found.entry->change_state != 0) return kErrNotImplemented;
  chart* c = nullptr;
  code_t rc = shrec_load_chart(found.sheet, found.entry, &c);
  // A source chart the reader refuses holds nothing the model could have changed: it stays.
  if (rc != kOk && rc != kErrMemory && source != nullptr) return xlsx_copy_part(w, source, name, workbook);
  if (rc != kOk) return rc;
  if (c == nullptr) return kErrUnknown;
  rc = chart_update_series(found.sheet, c);
  if (rc != kOk) return rc;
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
