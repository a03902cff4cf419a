/*
 * Reads the chart XML of an OOXML spreadsheet into the in-memory chart structure by pulling tokens
 * one at a time and never building a tree. One entry point fills the chart's title and list entry,
 * and the other walks c:chartSpace and hands titles, the plot area, chart groups, series and axes
 * to nested readers. The readers share one tokenizer and one token: each is entered with its
 * element's start tag just read and returns once the end tag has been consumed. Order in the part
 * matters in places, since some values are used at the moment a later sibling is met. Text read on
 * the way is malloc-allocated and passes to the structure being filled.
 */
#include "sheet/chart/drawingml_chart.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "sheet/engine/wide_string.h"
#include "sheet/formats/xlsx_xml.h"
#include "sheet/formula/formula_text.h"

namespace sheet {

namespace {

// Gives a typed pointer to element i; the caller must name the type the array was created for, as
// nothing checks it.
template <typename T>
T* At(chunk_array* a, uint32_t i) {
  return static_cast<T*>(chunk_array_at(a, i));
}

code_t Next(DXmlTokenizer* tokenizer, DXmlToken* token) { return code_t(tokenizer->NextToken(token)); }

bool IsEnd(const DXmlToken* t, const char* name) { return t->kind == xmlKindEndTag && xml_name_is(t, name); }
bool IsStart(const DXmlToken* t, const char* name) { return t->kind == xmlKindStartTag && xml_name_is(t, name); }
// Accepts both <x .../> and <x ...>, for elements whose attributes are all that is wanted. IsStart
// is used where content has to be read, because an empty tag has no end tag to read up to.
bool IsElement(const DXmlToken* t, const char* name) {
  return (t->kind == xmlKindStartTag || t->kind == xmlKindEmptyTag) && xml_name_is(t, name);
}

code_t Skip(DXmlTokenizer* tokenizer) { return xml_skip_element(tokenizer, nullptr, nullptr); }

// Reads the tokens of an element up to its end tag; on(handled) sees each token, and a start tag
// it leaves unhandled is skipped with its content.
template <typename F>
code_t Within(DXmlTokenizer* tokenizer, DXmlToken* token, const char* name, F&& on) {
  for (;;) {
    if (code_t rc = Next(tokenizer, token); rc != kOk) return rc;
    if (IsEnd(token, name)) return kOk;
    bool handled = false;
    if (code_t rc = on(&handled); rc != kOk) return rc;
    // Only a start tag has content to skip. An empty tag is complete by itself, and skipping after
    // it would swallow what follows.
    if (!handled && token->kind == xmlKindStartTag)
      if (code_t rc = Skip(tokenizer); rc != kOk) return rc;
  }
}

// The character data of an element whose start tag was just read, up to its end tag, as it
// stands in the part (UTF-8, references unresolved).
code_t RawText(DXmlTokenizer* tokenizer, DXmlToken* token, const char* name, std::string* out) {
  out->clear();
  // An empty tag brings no end tag, so entering the loop here would run on into the following
  // siblings.
  if (token->kind == xmlKindEmptyTag) return kOk;
  return Within(tokenizer, token, name, [&](bool* handled) {
    if (token->kind == xmlKindText) {
      // Appends rather than assigns, so that character data delivered in several tokens is joined.
      out->append(token->text, token->textLength);
      *handled = true;
    }
    return kOk;
  });
}

// Character data decoded from UTF-8 into UTF-16, references resolved, carriage returns dropped.
wchar* WideOf(const std::string& raw) {
  // One unit per byte is enough: a UTF-8 sequence never gives more UTF-16 units than it has bytes
  // (four bytes give two), and a reference such as &amp; shrinks from five bytes to one unit. The
  // extra unit is for the terminator. The caller frees the result, and empty input still gives a
  // non-null buffer.
  wchar* out = static_cast<wchar*>(std::malloc((raw.size() + 1) * sizeof(wchar)));
  if (out != nullptr) xml_decode_text_wide(raw.data(), uint32_t(raw.size()), out, 0);
  return out;
}

// On success *out is a malloc-allocated string owned by the caller, empty but not null for an
// element without text. If the tokens cannot be read, *out is left untouched.
code_t ElementText(DXmlTokenizer* tokenizer, DXmlToken* token, const char* name, wchar** out) {
  std::string raw;
  if (code_t rc = RawText(tokenizer, token, name, &raw); rc != kOk) return rc;
  *out = WideOf(raw);
  return *out != nullptr ? kOk : kErrMemory;
}

// Folds every failure, a missing attribute or an unreadable number, into kErrNotFound, which most
// callers return as the error of the whole read.
code_t Val(const DXmlToken* t, uint32_t* out) { return xml_attr_int(t, "val", out) == kOk ? kOk : kErrNotFound; }
code_t ValDouble(const DXmlToken* t, double* out) {
  return xml_attr_double(t, "val", out) == kOk ? kOk : kErrNotFound;
}
// val limited to 0..most: a text written negative gives 0, one past the unsigned range (the
// digits' overflow) the most.
code_t ValLimited(const DXmlToken* t, uint32_t most, uint32_t* out) {
  const char* v = FindXmlAttribute(t, "val");
  if (v == nullptr) return kErrNotFound;
  while (*v == ' ' || *v == '\t') ++v;
  uint32_t n = *v == '-' ? 0 : cstr_to_long(v, 10);
  *out = n > most ? most : n;
  return kOk;
}
// A missing val matches nothing, so callers that chain these tests keep the earlier setting.
bool ValIs(const DXmlToken* t, const char* text) {
  const char* v = FindXmlAttribute(t, "val");
  return v != nullptr && std::strcmp(v, text) == 0;
}

// Ties a chart group's element to the chart type it is read as. The shown flag is used only when
// the list entry is filled; ReadGroup reads the group whatever it says.
struct Group {
  const char* element;
  bool shown;
  uint32_t type;
  bool three_d;
};
// Several elements share a type: a doughnut is read as a pie, a bubble chart as a scatter chart
// and a stock chart as a line chart, where c:hiLowLines later adds the stock flag.
constexpr Group kGroups[] = {
    {"c:area3DChart", true, kChartArea, true},     {"c:areaChart", true, kChartArea, false},
    {"c:bar3DChart", true, kChartBar, true},       {"c:barChart", true, kChartBar, false},
    {"c:bubbleChart", false, kChartScatter, false}, {"c:doughnutChart", true, kChartPie, false},
    {"c:line3DChart", true, kChartLine, true},     {"c:lineChart", true, kChartLine, false},
    {"c:ofPieChart", false, kChartOther, false},   {"c:pie3DChart", true, kChartPie, true},
    {"c:pieChart", true, kChartPie, false},        {"c:radarChart", false, kChartOther, false},
    {"c:scatterChart", true, kChartScatter, false}, {"c:stockChart", true, kChartLine, false},
    {"c:surface3DChart", false, kChartOther, true}, {"c:surfaceChart", false, kChartOther, false},
};

const Group* GroupOf(const DXmlToken* t) {
  // An empty group tag is not taken for a group, because ReadGroup needs an end tag to stop at.
  if (t->kind != xmlKindStartTag) return nullptr;
  for (const Group& g : kGroups)
    if (xml_name_is(t, g.element)) return &g;
  return nullptr;
}

struct SourceKind {
  const char* element;
  uint32_t kind;
};
// Scatter charts name their data differently: c:xVal fills the same slot as c:cat, and c:yVal the
// same slot as c:val.
constexpr SourceKind kSources[] = {{"c:val", kChartValues},      {"c:cat", kChartCategories},
                                   {"c:xVal", kChartCategories}, {"c:yVal", kChartValues},
                                   {"c:bubbleSize", kChartBubbles}};

struct Symbol {
  const char* name;
  uint32_t symbol;
};
constexpr Symbol kSymbols[] = {{"circle", 8}, {"dash", 7}, {"diamond", 2}, {"dot", 6}, {"none", 0},
                               {"plus", 9},   {"square", 1}, {"star", 5},  {"triangle", 3}, {"x", 4}};

code_t ShapeProps(DXmlTokenizer* tokenizer, DXmlToken* token, drawingml_shape_props* props,
                  const drawingml_callbacks* callbacks) {
  return drawingml_read_shape_props(tokenizer, token, props, callbacks);
}

// Expects a marker whose point is already set. It stays automatic until a symbol, a size or shape
// properties are found, and a symbol name not in the table leaves the symbol number as it was.
code_t ReadMarker(DXmlTokenizer* tokenizer, DXmlToken* token, chart_marker* m, const drawingml_callbacks* callbacks) {
  m->size = 60;
  m->automatic = 1;
  return Within(tokenizer, token, "c:marker", [&](bool* handled) -> code_t {
    if (IsElement(token, "c:symbol")) {
      m->automatic = 0;
      for (const Symbol& s : kSymbols)
        if (ValIs(token, s.name)) {
          m->symbol = s.symbol;
          if (s.symbol == 0) m->size = 0;
        }
    } else if (IsElement(token, "c:size")) {
      m->automatic = 0;
      uint32_t v = 0;
      if (Val(token, &v) != kOk) return kErrNotFound;
      // Scales the size by 20: a val of 5 gives 100, and the default of 60 equals a val of 3.
      m->size = v * 20;
    } else if (IsStart(token, "c:spPr")) {
      *handled = true;
      m->automatic = 0;
      drawingml_shape_props p{};
      if (code_t rc = ShapeProps(tokenizer, token, &p, callbacks); rc != kOk) return rc;
      // These are x, star, dot, dash and plus, which take the line colour; the other symbols take
      // the fill colour. The choice uses the symbol read so far, so c:symbol has to come before
      // c:spPr.
      bool line_symbol = m->symbol == 4 || m->symbol == 5 || m->symbol == 6 || m->symbol == 7 || m->symbol == 9;
      std::memcpy(m->colour, line_symbol ? p.line : p.fill, 4);
    }
    return kOk;
  });
}

// Puts an item in front of the others: pushing N onto A, B, C gives A, B, C, N, and the shift
// turns that into N, A, B, C. Elements are moved as raw bytes, so pointers inside them change
// place without being duplicated.
code_t InsertFirst(chunk_array* a, const void* item) {
  if (code_t rc = chunk_array_push(a, item); rc != kOk) return rc;
  // Moves the new last element to the front.
  std::string held(a->elem_size, '\0');
  std::memcpy(held.data(), chunk_array_at(a, a->count - 1), a->elem_size);
  // Runs from the back so that each element is copied before its place is overwritten. Addresses
  // are asked for one by one, which assumes nothing about the elements being contiguous.
  for (uint32_t i = a->count - 1; i > 0; --i)
    std::memcpy(chunk_array_at(a, i), chunk_array_at(a, i - 1), a->elem_size);
  std::memcpy(chunk_array_at(a, 0), held.data(), a->elem_size);
  return kOk;
}

// Turns one c:spPr into a line and a fill that carry the same point number. With first set, the
// pair goes ahead of the existing entries, so the series-wide format precedes those of single
// points whichever was read first.
code_t SeriesShape(DXmlTokenizer* tokenizer, DXmlToken* token, chart_series* s, uint16_t point, bool first,
                   const drawingml_callbacks* callbacks) {
  drawingml_shape_props p{};
  if (code_t rc = ShapeProps(tokenizer, token, &p, callbacks); rc != kOk) return rc;
  chart_line line{};
  chart_fill fill{};
  // The weight is set before the shape properties are applied, so it serves as the starting value
  // they work on.
  line.weight = 1;
  line.point = fill.point = point;
  chart_apply_shape_props(&line, &fill, &p);
  code_t rc = first ? InsertFirst(&s->lines, &line) : chunk_array_push(&s->lines, &line);
  if (rc == kOk) rc = first ? InsertFirst(&s->fills, &fill) : chunk_array_push(&s->fills, &fill);
  return rc;
}

code_t ReadDataPoint(DXmlTokenizer* tokenizer, DXmlToken* token, chart_series* s,
                     const drawingml_callbacks* callbacks) {
  // Stands until c:idx is read. Since the shape and the marker take the number at the moment they
  // are met, c:idx must precede them; otherwise their formats count for all points.
  uint16_t point = kChartAllPoints;
  return Within(tokenizer, token, "c:dPt", [&](bool* handled) -> code_t {
    if (IsElement(token, "c:idx")) {
      uint32_t v = 0;
      if (Val(token, &v) != kOk) return kErrNotFound;
      point = uint16_t(v);
    } else if (IsStart(token, "c:spPr")) {
      *handled = true;
      return SeriesShape(tokenizer, token, s, point, false, callbacks);
    } else if (IsStart(token, "c:marker")) {
      *handled = true;
      chart_marker m{};
      m.point = point;
      if (code_t rc = ReadMarker(tokenizer, token, &m, callbacks); rc != kOk) return rc;
      // A marker without a point number is a series-wide one, and those are kept at the front of
      // the list.
      return point == kChartAllPoints ? InsertFirst(&s->markers, &m) : chunk_array_push(&s->markers, &m);
    }
    return kOk;
  });
}

// Appends the run's text to raw, still undecoded, so that the whole title is decoded once at the
// end. The colour comes from the first a:rPr that has content; after that colour_taken makes later
// ones be skipped.
code_t ReadRun(DXmlTokenizer* tokenizer, DXmlToken* token, std::string* raw, bool* colour_taken, uint8_t colour[4],
               const drawingml_callbacks* callbacks) {
  if (token->kind == xmlKindEmptyTag) return kOk;
  return Within(tokenizer, token, "a:r", [&](bool* handled) -> code_t {
    if (IsStart(token, "a:t")) {
      *handled = true;
      std::string t;
      if (code_t rc = RawText(tokenizer, token, "a:t", &t); rc != kOk) return rc;
      raw->append(t);
    } else if (IsStart(token, "a:rPr") && !*colour_taken) {
      *handled = true;
      *colour_taken = true;
      code_t rc = drawingml_read_solid_fill_in(tokenizer, token, "a:rPr", colour, callbacks);
      // Run properties without a solid fill are normal and leave the colour as it was.
      return rc == kErrNotFound ? kOk : rc;
    }
    return kOk;
  });
}

code_t ReadRichText(DXmlTokenizer* tokenizer, DXmlToken* token, chart_text* text,
                    const drawingml_callbacks* callbacks) {
  std::string raw;
  bool colour_taken = false;
  bool first = true;
  code_t rc = Within(tokenizer, token, "c:rich", [&](bool* handled) -> code_t {
    if (!IsStart(token, "a:p")) return kOk;
    *handled = true;
    // Each paragraph is a line of the title, as a line feed separates the lines of an .xls
    // chart's title.
    if (!first) raw.push_back('\n');
    first = false;
    return Within(tokenizer, token, "a:p", [&](bool* in_p) -> code_t {
      // The empty form is accepted as well and ReadRun returns at once for it, adding no text.
      if (IsElement(token, "a:r")) {
        *in_p = true;
        return ReadRun(tokenizer, token, &raw, &colour_taken, text->colour, callbacks);
      }
      if (IsStart(token, "a:pPr")) {
        *in_p = true;
        // The paragraph's default colour does not set colour_taken, so the first run with
        // properties of its own can still replace it.
        code_t r = drawingml_read_solid_fill_in(tokenizer, token, "a:pPr", text->colour, callbacks);
        return r == kErrNotFound ? kOk : r;
      }
      return kOk;
    });
  });
  if (rc != kOk) return rc;
  // The old text is released only after the whole element was read. A c:rich without runs gives an
  // empty, non-null string, so it counts as text of its own and not as an automatic title.
  std::free(text->text);
  text->text = WideOf(raw);
  return text->text != nullptr ? kOk : kErrMemory;
}

// The first cached text of a c:strRef title.
code_t ReadStrRefText(DXmlTokenizer* tokenizer, DXmlToken* token, chart_text* text) {
  bool taken = false;
  return Within(tokenizer, token, "c:strRef", [&](bool* handled) -> code_t {
    if (!IsStart(token, "c:strCache")) return kOk;
    *handled = true;
    return Within(tokenizer, token, "c:strCache", [&](bool* in_cache) -> code_t {
      if (!IsStart(token, "c:pt")) return kOk;
      *in_cache = true;
      return Within(tokenizer, token, "c:pt", [&](bool* in_pt) -> code_t {
        if (!IsStart(token, "c:v")) return kOk;
        *in_pt = true;
        wchar* v = nullptr;
        if (code_t rc = ElementText(tokenizer, token, "c:v", &v); rc != kOk) return rc;
        // Later values are still read, to keep the tokenizer in step, but are freed at once so
        // that the first one stands.
        if (taken) {
          std::free(v);
        } else {
          std::free(text->text);
          text->text = v;
          taken = true;
        }
        return kOk;
      });
    });
  });
}

code_t ReadScaling(DXmlTokenizer* tokenizer, DXmlToken* token, chart_axis* axis) {
  return Within(tokenizer, token, "c:scaling", [&](bool*) -> code_t {
    if (IsElement(token, "c:max")) {
      if (ValDouble(token, &axis->maximum) != kOk) return kErrNotFound;
      // A limit given in the part clears its automatic bit in scaling: 0x02 for the maximum and
      // 0x01 for the minimum. A bit left set means that no value was given.
      axis->scaling &= uint8_t(~0x02);
    } else if (IsElement(token, "c:min")) {
      if (ValDouble(token, &axis->minimum) != kOk) return kErrNotFound;
      axis->scaling &= uint8_t(~0x01);
    }
    return kOk;
  });
}

// Works on the chart as a whole, so with several groups in one plot area the last one decides
// type, direction, depth and gap width, while the series of all groups collect in the same array.
code_t ReadGroup(DXmlTokenizer* tokenizer, DXmlToken* token, const Group& g, chart* c,
                 const drawingml_callbacks* callbacks) {
  c->flags &= uint8_t(~kChartHorizontal);
  c->type = g.type;
  c->gap_width = 150;
  c->flags = uint8_t(g.three_d ? (c->flags | kChart3d) : (c->flags & ~kChart3d));
  return Within(tokenizer, token, g.element, [&](bool* handled) -> code_t {
    if (IsElement(token, "c:barDir")) {
      if (ValIs(token, "bar")) c->flags |= kChartHorizontal;
      else if (ValIs(token, "col")) c->flags &= uint8_t(~kChartHorizontal);
    } else if (IsElement(token, "c:grouping")) {
      if (ValIs(token, "percentStacked")) c->flags |= kChartStacked | kChartPercent;
      else if (ValIs(token, "stacked")) c->flags = uint8_t((c->flags | kChartStacked) & ~kChartPercent);
      else if (ValIs(token, "clustered") || ValIs(token, "standard"))
        c->flags &= uint8_t(~(kChartStacked | kChartPercent));
    } else if (IsElement(token, "c:varyColors")) {
      uint32_t v = 0;
      if (Val(token, &v) != kOk) return kErrNotFound;
      c->flags = uint8_t(v != 0 ? (c->flags | kChartVaryColors) : (c->flags & ~kChartVaryColors));
    } else if (IsElement(token, "c:gapWidth")) {
      uint32_t v = 0;
      // A missing val is tolerated here and leaves the 150 set above; a val of 750 is cut to 500.
      if (ValLimited(token, 500, &v) == kOk) c->gap_width = int16_t(v);
    } else if (IsElement(token, "c:overlap")) {
      uint32_t v = 0;
      if (Val(token, &v) != kOk) return kErrNotFound;
      // The step through int32_t restores the sign of a negative overlap held in the unsigned
      // variable: 0xFFFFFF9C becomes -100.
      c->overlap = int16_t(int32_t(v));
    } else if (IsElement(token, "c:hiLowLines")) {
      c->flags |= kChartStock;
    } else if (IsStart(token, "c:upDownBars")) {
      *handled = true;
      return xlsx_chart_read_up_down_bars(tokenizer, token, c, callbacks);
    } else if (IsStart(token, "c:ser")) {
      *handled = true;
      chart_series s{};
      code_t rc = xlsx_chart_read_series(tokenizer, token, c, &s, callbacks);
      if (rc == kOk) rc = chunk_array_push(&c->series, &s);
      // The series is still a local at this point. Until the push succeeds nobody else owns its
      // contents, so they are released here; afterwards the array owns them.
      if (rc != kOk) chart_series_free_contents(&s);
      return rc;
    }
    return kOk;
  });
}

code_t ReadPlotArea(DXmlTokenizer* tokenizer, DXmlToken* token, chart* c, const drawingml_callbacks* callbacks) {
  return Within(tokenizer, token, "c:plotArea", [&](bool* handled) -> code_t {
    bool cat = IsStart(token, "c:catAx") || IsStart(token, "c:dateAx");
    if (cat || IsStart(token, "c:valAx")) {
      *handled = true;
      // Copied because reading on replaces the token, while the name is needed until the end tag
      // is matched.
      std::string name(token->text, token->textLength);
      chart_axis axis{};
      // A category or date axis gets 0 and a value axis 1. A scatter chart has two value axes, so
      // its first gets 0 and its second 1. This relies on the chart type being known, hence on the
      // group coming before the axes in the part.
      axis.id = cat ? 0 : (c->type == kChartScatter && c->axes.count == 0) ? 0 : 1;
      code_t rc = xlsx_chart_read_axis(tokenizer, token, name.c_str(), &axis, callbacks);
      if (rc == kOk) rc = chunk_array_push(&c->axes, &axis);
      // An axis that did not reach the array still owns its strings, so they are freed here.
      if (rc != kOk) {
        std::free(axis.title.text);
        std::free(axis.number_format);
      }
      return rc;
    }
    if (IsStart(token, "c:spPr")) {
      *handled = true;
      drawingml_shape_props p{};
      if (code_t rc = ShapeProps(tokenizer, token, &p, callbacks); rc != kOk) return rc;
      chart_apply_shape_props(&c->plot_border, &c->plot_fill, &p);
      return kOk;
    }
    if (const Group* g = GroupOf(token)) {
      *handled = true;
      return ReadGroup(tokenizer, token, *g, c, callbacks);
    }
    return kOk;
  });
}

// Adapts the chart's colour callbacks to the form the drawing reader calls. It holds only a
// pointer, so the bridge and the callbacks behind it must outlive the reading.
struct SchemeBridge {
  const chart_color_callbacks* colours;
  static code_t Scheme(void* context, const char* name, uint8_t out[4]) {
    const chart_color_callbacks* c = static_cast<SchemeBridge*>(context)->colours;
    // Without a theme lookup a scheme colour is reported as not found.
    if (c == nullptr || c->theme_colour == nullptr) return kErrNotFound;
    return c->theme_colour(c->context, name, out);
  }
};

}  // namespace

// Gives null for both pointers when the kind has no formula slot; callers test the slot before
// using either.
void chart_series_formula_slot(chart_series* s, uint32_t kind, formula** slot, uint8_t** present) {
  bool has = kind < kSeriesFormulas;
  *slot = has ? &s->formulas[kind] : nullptr;
  *present = has ? &s->present[kind] : nullptr;
}

// Reads a reference or literal with its cached points into list, and its formula into the slot for
// kind. The text flag decides whether points are stored as strings or numbers.
code_t xlsx_chart_read_cache(DXmlTokenizer* tokenizer, const char* element, DXmlToken* token,
                             chart_value_list* list, chart* c, chart_series* s, uint32_t kind, int text) {
  // Read through: the points sit inside c:numCache or c:strCache.
  return Within(tokenizer, token, element, [&](bool* handled) -> code_t {
    *handled = true;
    if (IsElement(token, "c:ptCount")) {
      uint32_t n = 0;
      if (Val(token, &n) != kOk) return kErrNotFound;
      // A count is filled with empty values at once: a hostile count must not fill memory.
      if (n > kChartMaxPoints) return kErrUnknown;
      calc_value empty{};
      // Every place exists before the points arrive, so a gap stays an empty value: a count of 3
      // with points 0 and 2 leaves value 1 empty. A smaller second count does not shrink the list.
      while (list->values.count < n)
        if (chunk_array_push(&list->values, &empty) != kOk) return kErrMemory;
    } else if (IsStart(token, "c:pt")) {
      *handled = true;
      uint32_t idx = 0;
      if (xml_attr_int(token, "idx", &idx) != kOk) return kErrNotFound;
      // Points may only fill places made by c:ptCount, which therefore has to come first.
      if (idx >= list->values.count) return kErrUnknown;
      return Within(tokenizer, token, "c:pt", [&](bool* in_pt) -> code_t {
        if (!IsStart(token, "c:v")) return kOk;
        *in_pt = true;
        std::string raw;
        if (code_t rc = RawText(tokenizer, token, "c:v", &raw); rc != kOk) return rc;
        calc_value* v = At<calc_value>(&list->values, idx);
        // Releases the earlier value, so a repeated idx replaces it without leaking its text.
        value_free(v);
        if (text) {
          wchar* t = WideOf(raw);
          if (t == nullptr) return kErrMemory;
          v->kind = kValueText;
          v->u.text = t;
        } else {
          v->kind = kValueNumber;
          // Text that does not begin with a number gives 0 here, not an error.
          v->u.d = std::atof(raw.c_str());
        }
        return kOk;
      });
    } else if (IsStart(token, "c:f")) {
      *handled = true;
      wchar* f = nullptr;
      if (code_t rc = ElementText(tokenizer, token, "c:f", &f); rc != kOk) return rc;
      formula* slot = nullptr;
      uint8_t* present = nullptr;
      chart_series_formula_slot(s, kind, &slot, &present);
      code_t rc = kOk;
      if (slot != nullptr) {
        // A second c:f for the same kind replaces the first. The slot is cleared and marked absent
        // before parsing, so present is set only for a formula that parsed.
        formula_free(slot, 1);
        *slot = formula{};
        *present = 0;
        parse_report report{};
        rc = formula_parse_text(f, nullptr, c->sheet, 0, 0, &report, slot);
        // Text that cannot be parsed as a formula is not fatal when the call itself succeeds: the
        // slot stays marked absent and the cached values still serve the series.
        if (rc == kOk && report.kind == 0) *present = 1;
      }
      std::free(f);
      return rc;
    }
    return kOk;
  });
}

code_t xlsx_chart_read_data_source(DXmlTokenizer* tokenizer, DXmlToken* token, const char* element, chart* c,
                                   chart_series* s, uint32_t kind) {
  chart_value_list* list = chart_series_add_values(s, kind);
  if (list == nullptr) return kErrMemory;
  // The new list is the last one. Its index is kept and the address looked up again for each
  // reference, so no pointer into the array is held while tokens are read.
  uint32_t index = s->lists.count - 1;
  return Within(tokenizer, token, element, [&](bool* handled) -> code_t {
    bool number = IsStart(token, "c:numRef") || IsStart(token, "c:numLit");
    if (!number && !IsStart(token, "c:strRef") && !IsStart(token, "c:strLit")) return kOk;
    *handled = true;
    std::string name(token->text, token->textLength);
    return xlsx_chart_read_cache(tokenizer, name.c_str(), token, At<chart_value_list>(&s->lists, index), c, s,
                                 kind, number ? 0 : 1);
  });
}

// Expects a zeroed series and fills it in place. On failure it may be partly filled, and the
// caller must free its contents.
code_t xlsx_chart_read_series(DXmlTokenizer* tokenizer, DXmlToken* token, chart* c, chart_series* s,
                              const drawingml_callbacks* callbacks) {
  chart_series_init(s, c->series.allocator);
  s->connect_points = 1;
  // A series without its c:idx is numbered by its place among the part's series, as the
  // package writer finds it again.
  s->id = c->series.count;
  return Within(tokenizer, token, "c:ser", [&](bool* handled) -> code_t {
    if (IsStart(token, "c:tx")) {
      *handled = true;
      // Read through, not skipped: the name's c:v sits inside c:strRef/c:strCache/c:pt.
      return Within(tokenizer, token, "c:tx", [&](bool* in_tx) -> code_t {
        *in_tx = true;
        if (!IsStart(token, "c:v")) return kOk;
        wchar* name = nullptr;
        if (code_t rc = ElementText(tokenizer, token, "c:v", &name); rc != kOk) return rc;
        std::free(s->name);
        s->name = name;
        chart_value_list* list = chart_series_add_values(s, kChartName);
        calc_value v{};
        v.kind = kValueText;
        // The name is kept twice, in s->name and as a value in the name list, each with its own
        // copy because both are freed separately. A failed list allocation leaves the text null
        // and ends in the same memory error below.
        v.u.text = list != nullptr ? wstr_dup(name) : nullptr;
        if (v.u.text == nullptr || chunk_array_push(&list->values, &v) != kOk) {
          std::free(v.u.text);
          return kErrMemory;
        }
        return kOk;
      });
    }
    if (IsElement(token, "c:idx")) {
      const char* v = FindXmlAttribute(token, "val");
      s->id = v != nullptr ? uint32_t(cstr_to_long(v, 10)) : 0;
      return kOk;
    }
    for (const SourceKind& k : kSources)
      if (IsStart(token, k.element)) {
        *handled = true;
        code_t rc = xlsx_chart_read_data_source(tokenizer, token, k.element, c, s, k.kind);
        // Only c:cat marks the categories as labels; c:xVal fills the same kind but holds
        // coordinates.
        if (rc == kOk && k.kind == kChartCategories && std::strcmp(k.element, "c:cat") == 0)
          s->categories_are_labels = 1;
        return rc;
      }
    if (IsStart(token, "c:errBars")) {
      *handled = true;
      return Within(tokenizer, token, "c:errBars", [&](bool* in_bars) -> code_t {
        for (const char* e : {"c:plus", "c:minus"})
          if (IsStart(token, e)) {
            *in_bars = true;
            return xlsx_chart_read_data_source(tokenizer, token, e, c, s,
                                               e[2] == 'p' ? kChartErrorPlus : kChartErrorMinus);
          }
        return kOk;
      });
    }
    if (IsStart(token, "c:dPt")) {
      *handled = true;
      return ReadDataPoint(tokenizer, token, s, callbacks);
    }
    if (IsStart(token, "c:marker")) {
      *handled = true;
      chart_marker m{};
      m.point = kChartAllPoints;
      if (code_t rc = ReadMarker(tokenizer, token, &m, callbacks); rc != kOk) return rc;
      // The series-wide marker goes ahead of any point markers that were read before it.
      return InsertFirst(&s->markers, &m);
    }
    if (IsStart(token, "c:spPr")) {
      *handled = true;
      return SeriesShape(tokenizer, token, s, kChartAllPoints, true, callbacks);
    }
    return kOk;
  });
}

code_t xlsx_chart_read_axis(DXmlTokenizer* tokenizer, DXmlToken* token, const char* element, chart_axis* axis,
                            const drawingml_callbacks* callbacks) {
  // Starts with every scaling bit set, meaning automatic, and each explicit value clears its own.
  // An axis with a maximum and a major unit ends at 0x1F without 0x02 and 0x08, which is 0x15.
  axis->scaling |= 0x1F;
  axis->line.flags |= 0x01;
  axis->line.weight = 1;
  axis->line.dash = 0;
  axis->parts = 0x04;
  axis->ticks = 0x18;
  axis->value_kind = 0;
  return Within(tokenizer, token, element, [&](bool* handled) -> code_t {
    if (IsElement(token, "c:majorGridlines")) {
      // The element is left unhandled on purpose: its content is skipped, so the gridlines' own
      // c:spPr is not mistaken for that of the axis.
      axis->parts |= 0x01;
    } else if (IsElement(token, "c:minorGridlines")) {
      axis->parts |= 0x02;
    } else if (IsElement(token, "c:majorUnit")) {
      if (ValDouble(token, &axis->major_unit) != kOk) return kErrNotFound;
      axis->scaling &= uint8_t(~0x08);
    } else if (IsElement(token, "c:minorUnit")) {
      if (ValDouble(token, &axis->minor_unit) != kOk) return kErrNotFound;
      axis->scaling &= uint8_t(~0x04);
    } else if (IsStart(token, "c:spPr")) {
      *handled = true;
      drawingml_shape_props p{};
      if (code_t rc = ShapeProps(tokenizer, token, &p, callbacks); rc != kOk) return rc;
      std::memcpy(axis->line.colour, p.line, 4);
      axis->line.weight = 1;
      axis->line.dash = int32_t(p.dash);
      // Explicit line properties clear the flag that was set as the default above.
      axis->line.flags &= uint8_t(~0x01);
    } else if (IsStart(token, "c:scaling")) {
      *handled = true;
      return ReadScaling(tokenizer, token, axis);
    } else if (IsStart(token, "c:title")) {
      *handled = true;
      return xlsx_chart_read_tx(tokenizer, token, &axis->title, callbacks);
    } else if (IsElement(token, "c:numFmt")) {
      if (const char* f = FindXmlAttribute(token, "formatCode")) {
        // The attribute is still in its XML form, so it goes through the same decoding as element
        // text; &quot; in a format code becomes a plain quote.
        std::string raw(f);
        wchar* copy = WideOf(raw);
        if (copy == nullptr) return kErrMemory;
        std::free(axis->number_format);
        axis->number_format = copy;
      }
    }
    return kOk;
  });
}

code_t xlsx_chart_read_up_down_bars(DXmlTokenizer* tokenizer, DXmlToken* token, chart* c,
                                    const drawingml_callbacks* callbacks) {
  c->has_up_down_bars = 1;
  c->up_down_fill.kind = 1;
  c->up_down_fill.flags |= 0x01;
  c->up_down_border.flags |= 0x01;
  return Within(tokenizer, token, "c:upDownBars", [&](bool* handled) -> code_t {
    if (IsElement(token, "c:gapWidth")) {
      // The gap runs from 300 (val 0) to 0 (val 500); a val past 500 would wrap the unsigned
      // arithmetic into a huge gap.
      uint32_t v = 0;
      if (ValLimited(token, 500, &v) != kOk) return kErrNotFound;
      // Multiplying before dividing keeps the precision in integers: a val of 150 gives 350 * 300
      // / 500 = 210.
      c->up_down_gap = uint16_t((500 - v) * 300 / 500);
    } else if (IsStart(token, "c:upBars") || IsStart(token, "c:downBars")) {
      *handled = true;
      std::string name(token->text, token->textLength);
      return Within(tokenizer, token, name.c_str(), [&](bool* in_bars) -> code_t {
        if (!IsStart(token, "c:spPr")) return kOk;
        *in_bars = true;
        drawingml_shape_props p{};
        if (code_t rc = ShapeProps(tokenizer, token, &p, callbacks); rc != kOk) return rc;
        // Both kinds of bars write the same fields, so the one that comes later in the part
        // decides the fill and the border.
        c->up_down_fill.kind = p.has_fill ? 2 : 0;
        std::memcpy(c->up_down_fill.colour, p.fill, 4);
        c->up_down_border.dash = int32_t(p.dash);
        std::memcpy(c->up_down_border.colour, p.line, 4);
        return kOk;
      });
    }
    return kOk;
  });
}

// Clears the text first, flags and colour included, so a title without text of its own ends with a
// null string. The caller of the chart read depends on that null to recognise an automatic title.
code_t xlsx_chart_read_tx(DXmlTokenizer* tokenizer, DXmlToken* token, chart_text* text,
                          const drawingml_callbacks* callbacks) {
  std::free(text->text);
  *text = chart_text{};
  if (token->kind == xmlKindEmptyTag) return kOk;
  return Within(tokenizer, token, "c:title", [&](bool* handled) -> code_t {
    if (!IsStart(token, "c:tx")) return kOk;
    *handled = true;
    return Within(tokenizer, token, "c:tx", [&](bool* in_tx) -> code_t {
      if (IsStart(token, "c:rich")) {
        *in_tx = true;
        return ReadRichText(tokenizer, token, text, callbacks);
      }
      if (IsStart(token, "c:strRef")) {
        *in_tx = true;
        return ReadStrRefText(tokenizer, token, text);
      }
      return kOk;
    });
  });
}

// Leaves the tokenizer inside the plot area, so it has to be restarted before the chart itself is
// read. The title argument is replaced only when a text was found.
code_t xlsx_chart_read_title(DXmlTokenizer* tokenizer, code_t (*restart)(void* context), void* context,
                             const char* part_name, uint32_t number, chart_entry* entry, chart_text* title) {
  // Starts as not shown, so every early return leaves the entry in that state.
  entry->kind = 1;
  DXmlToken token{};
  uint8_t equal = 0;
  code_t rc = xml_find_path(nullptr, tokenizer, &token, &equal, "/c:chartSpace/c:chart/c:title");
  if (rc == kOk) {
    chart_text read{};
    rc = xlsx_chart_read_tx(tokenizer, &token, &read, nullptr);
    if (rc != kOk) {
      std::free(read.text);
      return rc;
    }
    if (read.text != nullptr) {
      std::free(title->text);
      *title = read;
    }
  } else if (rc == kErrNotFound) {
    // The failed search has already consumed tokens, so the part is started again and only c:chart
    // is looked for. When a title was found, reading simply goes on after it, among the same
    // siblings.
    if ((rc = restart(context)) != kOk) return rc;
    if ((rc = xml_find_path(nullptr, tokenizer, &token, &equal, "/c:chartSpace/c:chart")) != kOk) return rc;
  } else {
    return rc;
  }
  entry->words[kChartEntryNumber] = number;
  // The plot area among the chart's other children (a path search from the title's end tag
  // would stop at its empty siblings, c:autoTitleDeleted among them).
  for (;;) {
    if ((rc = Next(tokenizer, &token)) != kOk) return rc;
    if (IsStart(&token, "c:plotArea")) break;
    if (IsEnd(&token, "c:chart")) return kErrNotFound;
    if (token.kind == xmlKindStartTag && (rc = Skip(tokenizer)) != kOk) return rc;
  }
  // The first group in the plot area decides. One with no known group counts as shown.
  bool shown = true;
  for (;;) {
    if ((rc = Next(tokenizer, &token)) != kOk) return rc;
    if (IsEnd(&token, "c:plotArea")) break;
    if (const Group* g = GroupOf(&token)) {
      shown = g->shown;
      break;
    }
  }
  entry->kind = shown ? 0 : 1;
  size_t n = std::strlen(part_name) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  // The copy is made before the old name is freed, so a failed allocation leaves the entry's part
  // name intact.
  if (copy == nullptr) return kErrMemory;
  std::memcpy(copy, part_name, n);
  std::free(entry->part_ref);
  entry->part_ref = copy;
  return kOk;
}

// Reads the whole part into c. The entry may be null; if given, it supplies the starting style and
// receives the one found in the part.
code_t xlsx_chart_read(DXmlTokenizer* tokenizer, chart* c, chart_entry* entry, const chart_color_callbacks* colours) {
  SchemeBridge bridge{colours};
  drawingml_callbacks callbacks{&bridge, SchemeBridge::Scheme};
  DXmlToken token{};
  uint8_t equal = 0;
  if (code_t rc = xml_find_path(nullptr, tokenizer, &token, &equal, "/c:chartSpace"); rc != kOk) return rc;
  uint32_t style = entry != nullptr ? entry->words[kChartEntryStyle] : 0;
  // A c:title without text of its own is the automatic title, unless c:autoTitleDeleted says
  // the title was taken away.
  bool titled = false, title_deleted = false;
  // Tokens of other elements are read through (not skipped), so that a c:style inside an
  // alternate-content fallback is found.
  for (;;) {
    if (code_t rc = Next(tokenizer, &token); rc != kOk) return rc;
    if (IsEnd(&token, "c:chartSpace")) break;
    code_t rc = kOk;
    if (IsElement(&token, "c:style")) {
      if (Val(&token, &style) != kOk) return kErrNotFound;
      if (entry != nullptr) entry->words[kChartEntryStyle] = style;
    } else if (IsStart(&token, "c:spPr")) {
      drawingml_shape_props p{};
      rc = ShapeProps(tokenizer, &token, &p, &callbacks);
      c->area_fill.kind = p.has_fill ? 2 : 0;
      std::memcpy(c->area_fill.colour, p.fill, 4);
      c->area_fill.flags &= uint8_t(~0x01);
    } else if (IsStart(&token, "c:chart")) {
      // Everything inside c:chart is consumed here, so the outer loop does not see its inner
      // c:spPr elements and take them for the chart area's.
      rc = Within(tokenizer, &token, "c:chart", [&](bool* handled) -> code_t {
        if (IsElement(&token, "c:dispBlanksAs")) {
          if (ValIs(&token, "zero")) c->blanks = 2;
          else if (ValIs(&token, "line")) c->blanks = 1;
        } else if (IsElement(&token, "c:autoTitleDeleted")) {
          uint32_t v = 0;
          title_deleted = Val(&token, &v) == kOk && v != 0;
        } else if (IsElement(&token, "c:title")) {
          *handled = true;
          titled = true;
          return xlsx_chart_read_tx(tokenizer, &token, &c->title, &callbacks);
        } else if (IsStart(&token, "c:plotArea")) {
          *handled = true;
          return ReadPlotArea(tokenizer, &token, c, &callbacks);
        }
        return kOk;
      });
    }
    if (rc != kOk) return rc;
  }
  // The automatic title of a chart of one series is that series' name (generated, as an .xls
  // TEXT record marks it); with more series there is none.
  if (titled && !title_deleted && c->title.text == nullptr && c->series.count == 1)
    c->title.text_flags |= 0x10;
  // Comes last because it needs the final style number and a chart whose series and axes are all
  // in place.
  return chart_apply_theme_colors(style, c, colours);
}

}  // namespace sheet
