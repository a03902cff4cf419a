// Charts built from settings (a range of one sheet, its direction, titles and series names),
// new settings applied to a chart, and a chart's settings given back.
#include <cstdlib>
#include <cstring>

#include "sheet/engine/chart_record.h"
#include "sheet/chart/chart_view.h"
#include "sheet/engine/ref_text.h"
#include "sheet/engine/workbook.h"

namespace sheet {

namespace {

// Nothing checks T against the array's element size, so it must name the type the array was set up
// with.
template <typename T>
T* At(const chunk_array* a, uint32_t i) {
  return static_cast<T*>(chunk_array_at(a, i));
}

// A copy of a text that may be null; false when the copy fails.
bool Copy(wchar** dest, const wchar* src) {
  // The old text is freed before the copy is made, so src must not be the text *dest already
  // holds, and *dest must be null or a heap pointer on entry. A null src counts as success and
  // leaves *dest null.
  std::free(*dest);
  *dest = src != nullptr ? wstr_dup(src) : nullptr;
  return src == nullptr || *dest != nullptr;
}

// Both ends of the range belong to it, hence the + 1: columns 1 to 3 taken by columns give 3
// lines.
uint32_t LineCount(const chart_settings* s) {
  const area_ref& r = s->range;
  return s->by_columns ? uint32_t(r.second.col - r.first.col + 1) : uint32_t(r.second.row - r.first.row + 1);
}

// Settings and chart keep these choices in different bit layouts, so they are translated one by
// one; chart_get_settings does the reverse. The stock and vary-colours flags are not covered here,
// and callers set them separately.
uint8_t FlagsFromOptions(uint8_t options) {
  uint8_t f = 0;
  if (options & kChartOptHorizontal) f |= kChartHorizontal;
  if (options & kChartOpt3d) f |= kChart3d;
  if (options & kChartOptPercent) f |= kChartPercent;
  if (options & kChartOptStacked) f |= kChartStacked;
  return f;
}

// Meant for the moment a chart first gets its bars: chart_apply_settings skips it when the bars
// are already there, so that formatting given to them since is kept.
void AutomaticUpDownBars(chart* c) {
  c->up_down_fill.flags |= 0x01;
  c->up_down_border.flags |= 0x01;
  c->up_down_gap = 150;
  c->up_down_fill.kind = 2;
}

// Series i of the settings, with its formulas and empty value lists.
code_t BuildSeries(void* book, chart* c, const chart_settings* settings, engine_env* env, uint32_t i,
                   chart_series* out) {
  // Initialised before anything can fail, because the error path below frees the contents. On
  // failure the caller therefore has nothing to release; on success it owns the series.
  chart_series_init(out, &env->allocator);
  out->id = i;
  code_t rc = Copy(&out->name, settings->names != nullptr ? settings->names[i] : nullptr) ? kOk : kErrMemory;
  // Scatter series take their x values from a formula of their own; other types get no category
  // formula here.
  if (rc == kOk && settings->type == kChartScatter)
    rc = chart_series_set_formula(book, c, settings, kChartCategories, i, out);
  if (settings->type == kChartLine) out->connect_points = 1;
  if (rc == kOk) rc = chart_series_set_formula(book, c, settings, kChartValues, i, out);
  if (rc != kOk) chart_series_free_contents(out);
  return rc;
}

// Drops the fills, lines and markers flagged as generated, so that entries without the flag
// survive a change of settings. The flag is 0x02 for lines and fills but 0x01 for markers.
void RemoveGenerated(chart* c) {
  for (uint32_t i = 0; i < c->series.count; ++i) {
    chart_series* s = At<chart_series>(&c->series, i);
    // Walks from the end, since removing an entry moves the later ones down and a forward walk
    // would skip the one that follows.
    for (uint32_t k = s->lines.count; k-- > 0;)
      if (At<chart_line>(&s->lines, k)->flags & 0x02) chunk_array_remove(&s->lines, k);
    for (uint32_t k = s->fills.count; k-- > 0;)
      if (At<chart_fill>(&s->fills, k)->flags & 0x02) chunk_array_remove(&s->fills, k);
    for (uint32_t k = s->markers.count; k-- > 0;)
      if (At<chart_marker>(&s->markers, k)->flags & 0x01) chunk_array_remove(&s->markers, k);
  }
}

// Names typed over those the settings were read with: each changed one becomes its series'
// literal name, in place of a link to a cell.
code_t RenameSeries(chart* c, const chart_settings* settings) {
  // Stops at the shorter of the two lists: surplus names create no series, and series without a
  // name in the settings stay as they are.
  for (uint32_t i = 0; i < settings->name_count && i < c->series.count; ++i) {
    // Skipping unchanged names keeps a series linked to its name cell unless the user typed
    // something different.
    if (!chart_series_renamed(c, settings, i)) continue;
    chart_series* s = At<chart_series>(&c->series, i);
    if (!Copy(&s->name, settings->names[i])) return kErrMemory;
    if (s->present[kChartName]) {
      // The link has to go once a literal name is set, and clearing the present mark keeps the
      // freed formula from being used or freed again.
      formula_free(&s->formulas[kChartName], 1);
      s->present[kChartName] = 0;
    }
  }
  return kOk;
}

// The rectangle a series' values cover, when it is one area (a single cell counts as one).
bool SeriesArea(const formula* f, area_ref* out, bool* counts) {
  *counts = true;
  // There are three outcomes: true with *counts set fills *out; true with *counts cleared means a
  // constant without cells and leaves *out untouched; false means that no single area can be
  // given.
  const formula_node* root = formula_root(f);
  if (root == nullptr) return false;
  if (root->kind == kNodeConstant) {
    if (root->operand.kind != kOperandArea || root->operand.u.area == nullptr) {
      *counts = false;  // a constant: no cells
      return true;
    }
    *out = *root->operand.u.area;
    return true;
  }
  if (root->kind == kNodeCellRef) {
    out->first = out->second = root->cref;
    return true;
  }
  return false;
}

// Grows r to the smallest rectangle holding both: rows 2 to 5 of column 1 widened by rows 3 to 9
// of column 3 become rows 2 to 9 of columns 1 to 3. Sheets are not compared, so the caller has to
// check them.
void Widen(area_ref* r, const area_ref* a) {
  if (a->first.row < r->first.row) r->first.row = a->first.row;
  if (a->first.col < r->first.col) r->first.col = a->first.col;
  if (a->second.row > r->second.row) r->second.row = a->second.row;
  if (a->second.col > r->second.col) r->second.col = a->second.col;
}

}  // namespace

// Gives the single row or column of the settings' range that series i reads for the given kind of
// formula.
void chart_source_line_area(const chart_settings* settings, area_ref* out, uint32_t i, uint32_t kind) {
  const area_ref& r = settings->range;
  uint32_t line = i;
  // In a scatter range of several lines the first holds the x values shared by the series. With
  // columns 1 to 3, series 0 takes x from column 1 and values from column 2, and series 1 takes x
  // from column 1 and values from column 3. With one line there is no x line to set apart, so line
  // stays i.
  if (settings->type == kChartScatter && LineCount(settings) > 1) line = kind == kChartCategories ? 0 : i + 1;
  std::memset(out, 0, sizeof *out);
  out->first.sheet = out->second.sheet = r.first.sheet;
  if (settings->by_columns) {
    out->first.row = r.first.row;
    out->second.row = r.second.row;
    out->first.col = out->second.col = r.first.col + int32_t(line);
  } else {
    out->first.col = r.first.col;
    out->second.col = r.second.col;
    out->first.row = out->second.row = r.first.row + int32_t(line);
  }
}

// Replaces one formula of a series by a single-node area reference and adds its value list. If the
// sheet cannot be registered, the series is left without that formula.
code_t chart_series_set_formula(void* book, chart*, const chart_settings* settings, uint32_t kind, uint32_t i,
                                chart_series* s) {
  if (kind > kChartName) return kErrUnknown;
  area_ref area;
  chart_source_line_area(settings, &area, i, kind);
  // The new node is complete before the old formula is freed, so running out of memory up to here
  // leaves the series unchanged.
  formula_node* node = formula_node_new();
  if (node == nullptr) return kErrMemory;
  if (formula_node_set_area(node, &area) != kOk) {
    std::free(node);
    return kErrMemory;
  }
  if (s->present[kind]) formula_free(&s->formulas[kind], 1);
  s->formulas[kind].flags = 0;
  s->formulas[kind].count = 1;
  s->formulas[kind].nodes = node;
  s->present[kind] = 1;
  // Values above kRefSheetBook are sheet pointers stored as integers; smaller ones are special
  // markers and must not be cast. The book's extern sheet table gets an entry for the pair when
  // both sheets have an index.
  if (area.first.sheet > kRefSheetBook) {
    int32_t first = sheet_index(reinterpret_cast<void*>(area.first.sheet));
    int32_t last = sheet_index(reinterpret_cast<void*>(area.second.sheet));
    if (first >= 0 && last >= 0)
      if (code_t rc = book_extern_sheet_add(book, uint32_t(first), uint32_t(last)); rc != kOk) {
        formula_free(&s->formulas[kind], 1);
        s->present[kind] = 0;
        return rc;
      }
  }
  return chart_series_add_values(s, kind) != nullptr ? kOk : kErrMemory;
}

// The number of names decides how many series are made, not the size of the range. Series added
// before a failure stay in the chart, and chart_create releases them along with it.
code_t chart_add_series_from_settings(void* book, chart* c, const chart_settings* settings, engine_env* env) {
  for (uint32_t i = 0; i < settings->name_count; ++i) {
    chart_series s;
    if (code_t rc = BuildSeries(book, c, settings, env, i, &s); rc != kOk) return rc;
    if (code_t rc = chunk_array_push(&c->series, &s); rc != kOk) {
      // Until the push succeeds the contents belong to the local s; afterwards they belong to the
      // chart's array and must not be freed here.
      chart_series_free_contents(&s);
      return rc;
    }
  }
  return kOk;
}

code_t chart_add_default_axes(chart* c, const chart_settings* settings, engine_env*) {
  if (settings->type == kChartPie) return kOk;
  const wchar* titles[2] = {settings->x_title, settings->y_title};
  for (uint32_t id = 0; id < 2; ++id) {
    if (code_t rc = chart_add_axis(c, id); rc != kOk) return rc;
    // Relies on chart_add_axis putting the new axis at the end of the array.
    chart_axis* a = At<chart_axis>(&c->axes, c->axes.count - 1);
    // A scatter chart plots numbers along both axes, so its axis 0 gets kind 2 like axis 1; in
    // other types axis 0 gets kind 3.
    a->value_kind = id == 0 && settings->type != kChartScatter ? 3 : 2;
    if (!Copy(&a->title.text, titles[id])) return kErrMemory;
  }
  return kOk;
}

// Puts the series-wide line and marker entries of a stock chart in place. It reads
// has_up_down_bars, so that must be set first, and it refuses a chart with fewer than 4 series
// with the bars or 3 without.
code_t chart_stock_formats(chart* c) {
  uint32_t need = c->has_up_down_bars ? 4 : 3;
  if (c->series.count < need) return kErrUnknown;
  chart_line hidden_line{};
  hidden_line.dash = 5;
  hidden_line.point = kChartAllPoints;
  chart_marker hidden_marker{};
  hidden_marker.point = kChartAllPoints;
  // With the bars, the first four series get the hidden line and marker. Without them just the
  // first two do, and the third, the close, is handled below.
  uint32_t hidden = c->has_up_down_bars ? 4 : 2;
  for (uint32_t i = 0; i < hidden; ++i) {
    chart_series* s = At<chart_series>(&c->series, i);
    if (code_t rc = chunk_array_insert(&s->lines, 0, &hidden_line); rc != kOk) return rc;
    if (code_t rc = chunk_array_insert(&s->markers, 0, &hidden_marker); rc != kOk) return rc;
  }
  if (!c->has_up_down_bars) {
    chart_series* close = At<chart_series>(&c->series, 2);
    // The close series has its line hidden too, but its marker is given a symbol and a size, so
    // that the price still shows as a stroke.
    chart_marker stroke = hidden_marker;
    stroke.symbol = 6;
    stroke.size = 60;
    if (code_t rc = chunk_array_insert(&close->lines, 0, &hidden_line); rc != kOk) return rc;
    if (code_t rc = chunk_array_insert(&close->markers, 0, &stroke); rc != kOk) return rc;
  }
  return kOk;
}

// Builds the whole chart before handing it over: *out is written on success alone, and on failure
// the partly built chart is freed here.
code_t chart_create(void* book, void* sheet, const chart_settings* settings, chart** out, engine_env* env,
                    const chart_color_callbacks* colours) {
  chart* c = static_cast<chart*>(std::malloc(sizeof(chart)));
  if (c == nullptr) return kErrMemory;
  // Has to come before the first step that can fail, since chart_free_contents and Copy both read
  // the fields it sets.
  chart_init(c, env);
  c->sheet = sheet;
  c->type = settings->type;
  // A plain assignment, so it must precede the lines that add the stock and vary-colours flags.
  c->flags = FlagsFromOptions(settings->options);
  c->has_up_down_bars = settings->stock == 2;
  if (c->has_up_down_bars) AutomaticUpDownBars(c);
  if (settings->stock != 0) c->flags |= kChartStock;
  if (c->type == kChartBar) c->gap_width = 150;
  code_t rc = Copy(&c->title.text, settings->title) ? kOk : kErrMemory;
  if (c->type == kChartPie) c->flags |= kChartVaryColors;
  if (rc == kOk) rc = chart_add_series_from_settings(book, c, settings, env);
  if (rc == kOk) rc = chart_add_default_axes(c, settings, env);
  // Runs once the series and axes exist, and before the formatting step.
  if (rc == kOk) rc = chart_update_series(sheet, c);
  // A stock chart gets its fixed formats in place of theme colours.
  if (rc == kOk) rc = settings->stock != 0 ? chart_stock_formats(c) : chart_apply_theme_colors(0, c, colours);
  if (rc != kOk) {
    chart_free_contents(c);
    std::free(c);
    return rc;
  }
  *out = c;
  return kOk;
}

// Builds the new series in a separate array and swaps it in once they are all ready, so a failure
// leaves the chart with its old series.
code_t chart_rebuild_series(void* book, chart* c, const chart_settings* settings, engine_env* env) {
  chunk_array fresh;
  chunk_array_setup(&fresh, c->series.allocator, c->series.elem_size, c->series.step, c->series.factor);
  code_t rc = kOk;
  for (uint32_t i = 0; i < settings->name_count && rc == kOk; ++i) {
    chart_series s;
    // Leaves the loop at once because BuildSeries has already freed s; going on to the clean-up
    // below would free it twice.
    if ((rc = BuildSeries(book, c, settings, env, i, &s)) != kOk) break;
    if (i < c->series.count) {
      const chart_series* old = At<chart_series>(&c->series, i);
      // Series that existed before keep their id and formatting by position. Going from 2 series
      // to 3, the first two keep theirs and the third has id 2 from BuildSeries and no copied
      // formatting.
      s.id = old->id;
      rc = chart_copy_array(&s.fills, &old->fills);
      if (rc == kOk) rc = chart_copy_array(&s.lines, &old->lines);
      if (rc == kOk) rc = chart_copy_array(&s.markers, &old->markers);
    }
    if (rc == kOk) rc = chunk_array_push(&fresh, &s);
    if (rc != kOk) chart_series_free_contents(&s);
  }
  if (rc != kOk) {
    for (uint32_t i = 0; i < fresh.count; ++i) chart_series_free_contents(At<chart_series>(&fresh, i));
    chunk_array_free(&fresh);
    return rc;
  }
  for (uint32_t i = 0; i < c->series.count; ++i) chart_series_free_contents(At<chart_series>(&c->series, i));
  chunk_array_free(&c->series);
  // The struct copy hands the storage over to the chart, so fresh must not be freed after this.
  c->series = fresh;
  return kOk;
}

// Works out the range and direction the settings would need to describe the chart's series.
// *not_block is raised but not cleared here, so the caller must set it to 0 first.
code_t chart_series_source_range(const chart* c, area_ref* out, uint32_t* by_columns, uint8_t* not_block) {
  std::memset(out, 0, sizeof *out);
  *by_columns = 1;
  bool have = false;
  bool one_row = false;  // the values of the first series lie in one row
  area_ref previous{};
  for (uint32_t i = 0; i < c->series.count; ++i) {
    chart_series* s = At<chart_series>(&c->series, i);
    const formula* values = s->present[kChartValues] ? &s->formulas[kChartValues] : nullptr;
    if (values == nullptr || !chart_formula_is_range(values, formula_root(values))) {
      *not_block = 1;
      // The series is left out of the area, but the walk goes on, so *out still covers the others.
      continue;
    }
    area_ref area;
    bool counts = true;
    if (!SeriesArea(values, &area, &counts)) {
      *not_block = 1;  // a function or operator over references: no area of its own
      continue;
    }
    if (!counts) continue;
    // Read before a scatter series' x values can widen the area to a second row.
    if (!have) one_row = area.first.row == area.second.row;
    // The first series with cells fixes the sheet, and a series on another one means there is no
    // block.
    uintptr_t on = have ? out->first.sheet : area.first.sheet;
    if (area.first.sheet != area.second.sheet || area.first.sheet != on) *not_block = 1;
    if (c->type == kChartScatter && s->present[kChartCategories]) {
      const formula* x = &s->formulas[kChartCategories];
      area_ref xa;
      bool xc = true;
      if (!chart_formula_is_range(x, formula_root(x))) {
        *not_block = 1;
      } else if (SeriesArea(x, &xa, &xc) && xc && xa.first.sheet == on && xa.second.sheet == on) {
        // The x values are joined when they lie directly left of the values, over the same rows.
        // With x in column 1 and values in column 2, the area becomes columns 1 to 2; a second
        // series in column 3 sharing that x does not touch it and stays as it is, and widening
        // then gives columns 1 to 3.
        if (xa.second.col == area.first.col - 1 && xa.first.row == area.first.row &&
            xa.second.row == area.second.row)
          area.first.col = xa.first.col;
        else if (xa.second.row == area.first.row - 1 && xa.first.col == area.first.col &&
                 xa.second.col == area.second.col)
          area.first.row = xa.first.row;
      }
    }
    if (!have) {
      *out = area;
      have = true;
    } else {
      // The direction comes from this series and the one before, so the last pair decides. Rows 2
      // to 5 followed by rows 2 to 5 overlap (5 >= 2), so the series lie in columns; row 2
      // followed by row 3 does not (2 < 3), so they lie in rows.
      Widen(out, &area);
      *by_columns = previous.second.row >= area.first.row ? 1 : 0;
    }
    previous = area;
  }
  // One series lies in a row when its values do (a scatter series' x row widens the area).
  if (c->series.count == 1 && have && one_row) *by_columns = 0;
  // The block's lines, one a series in order, are what the wizard edits: series with a gap
  // between them, out of order or of other lengths do not make one (scatter charts, whose x
  // values join the first series, are left as they were read).
  if (have && !*not_block && c->type != kChartScatter) {
    uint32_t line = 0;
    for (uint32_t i = 0; i < c->series.count && !*not_block; ++i) {
      chart_series* s = At<chart_series>(&c->series, i);
      area_ref area;
      bool counts = true;
      // A series without a values formula has already set *not_block, so the formula exists for
      // those reached here. Series of constants are passed over without using up a line.
      if (!SeriesArea(&s->formulas[kChartValues], &area, &counts) || !counts) continue;
      // A series must be one line wide, stand exactly at its turn and span the full length of the
      // block. By columns from column 1, the second series has to be in column 2.
      bool fits = *by_columns ? area.first.col == area.second.col && area.first.col == out->first.col + int32_t(line) &&
                                    area.first.row == out->first.row && area.second.row == out->second.row
                              : area.first.row == area.second.row && area.first.row == out->first.row + int32_t(line) &&
                                    area.first.col == out->first.col && area.second.col == out->second.col;
      if (!fits) *not_block = 1;
      ++line;
    }
  }
  return kOk;
}

// Changes an existing chart in place and keeps as much of its formatting as it can. An error
// return can leave part of the settings applied, as nothing is undone.
code_t chart_apply_settings(void* book, const chart_settings* settings, chart* c, engine_env* env,
                            const chart_color_callbacks* colours, uint32_t style) {
  // Clears just the four bits the options govern; the stock and vary-colours flags are settled
  // further down.
  c->flags = uint8_t((c->flags & ~(kChart3d | kChartStacked | kChartHorizontal | kChartPercent)) |
                     FlagsFromOptions(settings->options));
  c->type = settings->type;
  if (settings->stock != 0) {
    c->flags |= kChartStock;
  } else if (c->flags & kChartStock) {
    for (uint32_t i = 0; i < c->series.count; ++i) {
      chart_series* s = At<chart_series>(&c->series, i);
      // Formats made for a stock chart, such as hidden lines, would otherwise stay on the series
      // after the change of type.
      s->fills.count = s->markers.count = s->lines.count = 0;
    }
    c->flags &= uint8_t(~kChartStock);
  }
  if (settings->stock == 2) {
    if (!c->has_up_down_bars) AutomaticUpDownBars(c);
    c->has_up_down_bars = 1;
  } else {
    c->has_up_down_bars = 0;
  }
  // Must run before a rebuild, which copies the old formatting by position and would carry
  // generated entries along. The theme colours are applied again at the end.
  RemoveGenerated(c);
  area_ref present;
  uint32_t by_columns = 1;
  uint8_t not_block = 0;
  chart_series_source_range(c, &present, &by_columns, &not_block);
  bool same = chart_range_equal(&present, &settings->range) && by_columns == settings->by_columns;
  // Series are rebuilt when the range or direction changed and the present series form one block.
  // If they do not, their formulas stay whatever range the settings hold, and just the names are
  // applied.
  if (!same && !not_block) {
    if (code_t rc = chart_rebuild_series(book, c, settings, env); rc != kOk) return rc;
  } else if (code_t rc = RenameSeries(c, settings); rc != kOk) {
    return rc;
  }
  if (c->type != kChartPie) {
    // A chart that was a pie has no axes, so the missing ones are added; axes already there keep
    // their formatting.
    for (uint32_t id = 0; id < 2; ++id)
      if (chart_find_axis(c, id) == nullptr)
        if (code_t rc = chart_add_axis(c, id); rc != kOk) return rc;
    c->flags &= uint8_t(~kChartVaryColors);
  } else {
    // A pie has no axes. Their texts are freed before the entries go, and the walk runs backwards
    // because entries are removed.
    for (uint32_t i = c->axes.count; i-- > 0;) {
      chart_axis* a = At<chart_axis>(&c->axes, i);
      std::free(a->title.text);
      std::free(a->number_format);
      chunk_array_remove(&c->axes, i);
    }
    c->flags |= kChartVaryColors;
  }
  chart_axis* x = chart_find_axis(c, 0);
  chart_axis* y = chart_find_axis(c, 1);
  // Both pointers are null for a pie, whose axis titles in the settings are thus ignored.
  if (x != nullptr && !Copy(&x->title.text, settings->x_title)) return kErrMemory;
  if (y != nullptr && !Copy(&y->title.text, settings->y_title)) return kErrMemory;
  if (!Copy(&c->title.text, settings->title)) return kErrMemory;
  return chart_apply_theme_colors(style, c, colours);
}

// Tells whether the name in the settings differs from what the chart shows. No name counts as
// unchanged, and a name past the chart's last series counts as changed.
int chart_series_renamed(const chart* c, const chart_settings* settings, uint32_t i) {
  if (settings->names == nullptr || i >= settings->name_count || settings->names[i] == nullptr) return 0;
  if (i >= c->series.count) return 1;
  const chart_series* s = static_cast<const chart_series*>(chunk_array_at(const_cast<chunk_array*>(&c->series), i));
  wchar shown[24];
  // An unnamed series is compared with its default text, numbered from 1, which must match the one
  // chart_get_settings writes. Otherwise settings read and applied unedited would turn "Series 1"
  // into a literal name.
  wstr_sprintf(shown, 24, "Series %u", i + 1);
  return wstr_cmp(settings->names[i], s->name != nullptr ? s->name : shown) != 0;
}

// On success the caller owns the texts and the name list in settings. Earlier contents are
// overwritten without being freed, so settings must not hold any.
code_t chart_get_settings(chart_view* view, chart_settings* settings) {
  // Null pointers are needed from the start: Copy frees what its target holds, and
  // chart_settings_free may run on a half-filled struct.
  std::memset(settings, 0, sizeof *settings);
  chart* c = &view->chart;
  settings->type = c->type;
  if (c->flags & kChart3d) settings->options |= kChartOpt3d;
  if (c->flags & kChartStacked) settings->options |= kChartOptStacked;
  if (c->flags & kChartHorizontal) settings->options |= kChartOptHorizontal;
  if (c->flags & kChartPercent) settings->options |= kChartOptPercent;
  if (c->flags & kChartStock) settings->stock = 1;
  // Comes after the stock test so that the bars win: 2 means stock with up-down bars, 1 stock
  // without.
  if (c->has_up_down_bars) settings->stock = 2;
  chart_axis* x = chart_find_axis_of_kind(c, 0, 0x04);
  chart_axis* y = chart_find_axis_of_kind(c, 1, 0x04);
  bool ok = Copy(&settings->title, c->title.text) && Copy(&settings->x_title, x != nullptr ? x->title.text : nullptr) &&
            Copy(&settings->y_title, y != nullptr ? y->title.text : nullptr);
  uint8_t not_block = 0;
  chart_series_source_range(c, &settings->range, &settings->by_columns, &not_block);
  settings->settings_flags = not_block ? 1 : 0;
  // name_count has 16 bits, so the list is cut at 65535 names.
  uint32_t n = c->series.count > 0xFFFF ? 0xFFFF : c->series.count;
  if (ok && n > 0) {
    settings->names = static_cast<wchar**>(std::calloc(n, sizeof(wchar*)));
    ok = settings->names != nullptr;
    for (uint32_t i = 0; ok && i < n; ++i) {
      const chart_series* s = At<chart_series>(&c->series, i);
      wchar buf[24];
      if (s->name == nullptr) wstr_sprintf(buf, 24, "Series %u", i + 1);
      settings->names[i] = wstr_dup(s->name != nullptr ? s->name : buf);
      ok = settings->names[i] != nullptr;
      // The count follows the loop, so after a failure chart_settings_free sees just the slots
      // tried, not the whole array.
      settings->name_count = uint16_t(i + 1);
    }
  }
  if (!ok) {
    chart_settings_free(settings);
    // Leaves no freed pointers behind in the caller's struct.
    std::memset(settings, 0, sizeof *settings);
    return kErrMemory;
  }
  return kOk;
}

// Fits the name list to the lines of the range, keeping the names already there. From 2 names to 4
// lines it adds "Series 3" and "Series 4"; from 5 names to 3 lines it frees the last two and
// leaves the array at its size.
code_t chart_default_series_names(chart_settings* settings) {
  uint32_t lines = LineCount(settings);
  if (lines > 0xFFFF) lines = 0xFFFF;
  if (lines == settings->name_count) return kOk;
  for (uint32_t i = lines; i < settings->name_count; ++i) std::free(settings->names[i]);
  if (lines < settings->name_count) {
    settings->name_count = uint16_t(lines);
    return kOk;
  }
  wchar** grown = static_cast<wchar**>(std::realloc(settings->names, lines * sizeof(wchar*)));
  if (grown == nullptr) return kErrMemory;
  // Stored at once, because realloc may have freed the old array and a later failure returns
  // early.
  settings->names = grown;
  for (uint32_t i = settings->name_count; i < lines; ++i) {
    wchar buf[24];
    wstr_sprintf(buf, 24, "Series %u", i + 1);
    if ((grown[i] = wstr_dup(buf)) == nullptr) return kErrMemory;
    // Raised name by name, so that on failure the count still matches the names that exist.
    settings->name_count = uint16_t(i + 1);
  }
  return kOk;
}

// Writes "=", the sheet name, "!" and the range. The text stays empty when the range has no sheet
// pointer, spans two sheets or the name is missing. No length is passed: out must hold twice the
// name's length plus the signs and the range text.
void chart_range_formula_text(const area_ref* range, wchar* out) {
  out[0] = 0;
  if (range->first.sheet <= kRefSheetBook || range->first.sheet != range->second.sheet) return;
  const wchar* name = sheet_name(reinterpret_cast<void*>(range->first.sheet));
  if (name == nullptr) return;
  static const char16_t kQuoted[] = u"'\" !${},%&+-#|()`~@^=;<>}";
  bool quote = false;
  for (const wchar* p = name; *p != 0 && !quote; ++p)
    for (const char16_t* q = kQuoted; *q != 0; ++q) quote = quote || *p == *q;
  uint32_t n = 0;
  out[n++] = u'=';
  if (quote) out[n++] = u'\'';
  for (const wchar* p = name; *p != 0; ++p) {
    // An apostrophe inside a name is doubled, and as it is in the list above, such a name is also
    // quoted: Year's becomes 'Year''s'.
    if (*p == u'\'') out[n++] = u'\'';
    out[n++] = *p;
  }
  if (quote) out[n++] = u'\'';
  out[n++] = u'!';
  // Rows are narrowed to 16 bits and columns to 8, so the range must lie within 65536 rows and 256
  // columns.
  cell_range r{{uint16_t(range->first.row), uint8_t(range->first.col)},
               {uint16_t(range->second.row), uint8_t(range->second.col)}};
  range_format_a1(out + n, &r);
}

namespace {

// Returns 1 when the cells from first to last are all constant texts; an empty cell, a number or a
// failed lookup ends the search with 0. With row set, fixed is the row and i runs over columns,
// otherwise the other way round.
int IsHeader(void* sheet, uint32_t fixed, uint32_t first, uint32_t last, bool row, const calc_locale* context) {
  for (uint32_t i = first; i <= last; ++i) {
    cell_info info{};
    info.flags = kInfoHandle;
    uint32_t col = row ? i : fixed, r = row ? fixed : i;
    if (sheet_get_cell_info(sheet, col, r, &info, context) != kOk) {
      // The handle is released on the failure path as well, since a held one would keep its
      // reference on the cell.
      cell_handle_release(&info.cell);
      return 0;
    }
    bool text = (info.flags & kInfoCellExists) && info.cell != nullptr &&
                info.cell->content.kind == kOperandConstant && info.cell->content.u.value.kind == kValueText;
    // Comes after the content is read, because the handle is what keeps the cell held.
    cell_handle_release(&info.cell);
    if (!text) return 0;
  }
  return 1;
}

}  // namespace

int chart_row_is_header(void* sheet, uint32_t first_col, uint32_t last_col, uint32_t row, const calc_locale* context) {
  return IsHeader(sheet, row, first_col, last_col, true, context);
}

int chart_column_is_header(void* sheet, uint32_t first_row, uint32_t last_row, uint32_t col,
                           const calc_locale* context) {
  return IsHeader(sheet, col, first_row, last_row, false, context);
}

}  // namespace sheet
