/*
 * Builds, copies, searches and frees chart records whose axes and series live in chunk arrays. A
 * record starts in chart_init, is filled by adding axes, series and value lists, and ends in
 * chart_free_contents, which hands each series to chart_series_free_contents. The record owns its
 * texts, formulas and cell values, so a copy duplicates them, and a copy that fails releases what
 * it had built. Format lookups fall back from the point to the series and then to the chart's
 * default. Pointers returned by the find functions point into the record's own arrays and must not
 * be freed.
 */
#include "sheet/engine/chart_record.h"

#include <cstdlib>
#include <cstring>

#include "sheet/engine/host_services.h"

namespace sheet {

namespace {

// The arrays are untyped, so T must be the type whose size was given to chunk_array_setup for that
// array.
template <typename T>
T* At(const chunk_array* a, uint32_t i) {
  return static_cast<T*>(chunk_array_at(a, i));
}

// Values go first because they can own memory of their own, which must be released while the array
// still holds them.
void FreeValues(chart_value_list* list) {
  for (uint32_t i = 0; i < list->values.count; ++i) value_free(At<calc_value>(&list->values, i));
  chunk_array_free(&list->values);
  list->values.count = 0;
}

}  // namespace

// Wipes the record without freeing anything, so a chart that already holds data must go through
// chart_free_contents first.
void chart_init(chart* c, engine_env* env) {
  std::memset(c, 0, sizeof *c);
  chunk_array_setup(&c->axes, &env->allocator, sizeof(chart_axis), 10, 1);
  chunk_array_setup(&c->series, &env->allocator, sizeof(chart_series), 10, 1);
  c->default_line.flags = 0x01;
  c->default_fill.flags = 0x01;
  c->default_fill.kind = 2;
  c->default_marker.automatic = 1;
  c->plot_fill.colour[1] = c->plot_fill.colour[2] = c->plot_fill.colour[3] = 255;
}

// The allocator is remembered in the arrays: chart_series_add_values later takes it from lists for
// every value list it makes.
void chart_series_init(chart_series* s, host_allocator* allocator) {
  std::memset(s, 0, sizeof *s);
  // Flat: a chart that varies colours by point holds a format per point, past what 128 chunks hold.
  chunk_array_setup(&s->fills, allocator, sizeof(chart_fill), 16, 0);
  chunk_array_setup(&s->lines, allocator, sizeof(chart_line), 16, 0);
  chunk_array_setup(&s->markers, allocator, sizeof(chart_marker), 16, 0);
  chunk_array_setup(&s->lists, allocator, sizeof(chart_value_list), 6, 1);
}

void chart_free_contents(chart* c) {
  for (uint32_t i = 0; i < c->axes.count; ++i) {
    chart_axis* a = At<chart_axis>(&c->axes, i);
    std::free(a->title.text);
    std::free(a->number_format);
  }
  chunk_array_free(&c->axes);
  for (uint32_t i = 0; i < c->series.count; ++i) chart_series_free_contents(At<chart_series>(&c->series, i));
  chunk_array_free(&c->series);
  std::free(c->title.text);
  // Cleared so that the record can be loaded again.
  c->axes.count = c->series.count = 0;
  c->axes.capacity = c->series.capacity = 0;
  c->title.text = nullptr;
}

namespace {

// Replaces a pointer borrowed from the source by a copy of its text. Null stays null and counts as
// success. On failure the pointer ends up null, so the clean-up that follows cannot free the
// source's text.
bool Dup(wchar** text) {
  if (*text == nullptr) return true;
  *text = wstr_dup(*text);
  return *text != nullptr;
}

// Must follow the plain struct assignment, which leaves dest pointing at the source's storage.
// Until this runs, adding to or freeing dest would touch the source's elements.
void SetupLike(chunk_array* dest, const chunk_array* src) {
  chunk_array_setup(dest, src->allocator, src->elem_size, src->step, src->factor);
}

code_t CopySeries(chart_series* d, const chart_series* s) {
  *d = *s;
  SetupLike(&d->fills, &s->fills);
  SetupLike(&d->lines, &s->lines);
  SetupLike(&d->markers, &s->markers);
  SetupLike(&d->lists, &s->lists);
  // A flag is set again only once its formula has been copied, so a failure halfway frees just the
  // formulas that belong to the copy.
  for (uint32_t k = 0; k < kSeriesFormulas; ++k) d->present[k] = 0;
  code_t rc = Dup(&d->name) ? kOk : kErrMemory;
  for (uint32_t k = 0; k < kSeriesFormulas && rc == kOk; ++k)
    if (s->present[k] && (rc = formula_copy(&d->formulas[k], &s->formulas[k])) == kOk) d->present[k] = 1;
  if (rc == kOk) rc = chart_copy_array(&d->fills, &s->fills);
  if (rc == kOk) rc = chart_copy_array(&d->lines, &s->lines);
  if (rc == kOk) rc = chart_copy_array(&d->markers, &s->markers);
  for (uint32_t i = 0; i < s->lists.count && rc == kOk; ++i) {
    const chart_value_list* from = At<chart_value_list>(&s->lists, i);
    chart_value_list* to = chart_series_add_values(d, from->kind);
    if (to == nullptr) rc = kErrMemory;
    for (uint32_t v = 0; to != nullptr && v < from->values.count && rc == kOk; ++v) {
      // The copy is ours until the push succeeds; after that the list owns it, and
      // chart_series_free_contents releases it with the rest.
      calc_value copy{};
      if ((rc = value_copy(&copy, At<calc_value>(&from->values, v))) == kOk &&
          (rc = chunk_array_push(&to->values, &copy)) != kOk)
        value_free(&copy);
    }
  }
  // On failure d is already emptied here, so chart_copy has nothing to free for that series.
  if (rc != kOk) chart_series_free_contents(d);
  return rc;
}

}  // namespace

// Overwrites dest without freeing it, so dest must hold nothing. On failure everything copied so
// far is released and src is left as it was.
code_t chart_copy(chart* dest, const chart* src) {
  *dest = *src;
  SetupLike(&dest->axes, &src->axes);
  SetupLike(&dest->series, &src->series);
  code_t rc = Dup(&dest->title.text) ? kOk : kErrMemory;
  for (uint32_t i = 0; i < src->axes.count && rc == kOk; ++i) {
    chart_axis a = *At<chart_axis>(&src->axes, i);
    a.number_format = nullptr;
    if (!Dup(&a.title.text)) {
      rc = kErrMemory;
      break;
    }
    a.number_format = At<chart_axis>(&src->axes, i)->number_format;
    if (!Dup(&a.number_format) || (rc = chunk_array_push(&dest->axes, &a)) != kOk) {
      // This axis never reached dest->axes, so chart_free_contents would miss its two texts. A
      // failed Dup leaves null, which free accepts.
      std::free(a.title.text);
      std::free(a.number_format);
      rc = rc != kOk ? rc : kErrMemory;
    }
  }
  for (uint32_t i = 0; i < src->series.count && rc == kOk; ++i) {
    chart_series s;
    if ((rc = CopySeries(&s, At<chart_series>(&src->series, i))) == kOk &&
        (rc = chunk_array_push(&dest->series, &s)) != kOk)
      chart_series_free_contents(&s);
  }
  if (rc != kOk) chart_free_contents(dest);
  return rc;
}

// Frees what the series owns but not the struct itself, which may be an array element or a local
// as in chart_copy. Flags, counts and name are reset along the way.
void chart_series_free_contents(chart_series* s) {
  std::free(s->name);
  s->name = nullptr;
  static const uint32_t order[] = {kChartValues,  kChartCategories, kChartName,
                                   kChartBubbles, kChartErrorMinus, kChartErrorPlus};
  for (uint32_t k : order)
    if (s->present[k]) {
      formula_free(&s->formulas[k], 1);
      s->present[k] = 0;
    }
  for (uint32_t i = 0; i < s->lists.count; ++i) FreeValues(At<chart_value_list>(&s->lists, i));
  chunk_array_free(&s->lines);
  chunk_array_free(&s->fills);
  chunk_array_free(&s->lists);
  chunk_array_free(&s->markers);
  s->lines.count = s->fills.count = s->lists.count = s->markers.count = 0;
}

chart_axis* chart_find_axis(chart* c, uint32_t id) {
  for (uint32_t i = 0; i < c->axes.count; ++i)
    if (chart_axis* a = At<chart_axis>(&c->axes, i); a->id == id) return a;
  return nullptr;
}

// One shared bit is enough: an axis from chart_add_axis has parts 0x04, so mask 0x06 finds it and
// mask 0x03 does not. A mask of 0 matches no axis.
chart_axis* chart_find_axis_of_kind(chart* c, uint32_t id, uint8_t mask) {
  for (uint32_t i = 0; i < c->axes.count; ++i)
    if (chart_axis* a = At<chart_axis>(&c->axes, i); a->id == id && (a->parts & mask) != 0) return a;
  return nullptr;
}

chart_series* chart_find_series(chart* c, uint32_t id) {
  for (uint32_t i = 0; i < c->series.count; ++i)
    if (chart_series* s = At<chart_series>(&c->series, i); s->id == id) return s;
  return nullptr;
}

chart_value_list* chart_series_find_values(chart_series* s, uint32_t kind) {
  if (s == nullptr) return nullptr;
  for (uint32_t i = 0; i < s->lists.count; ++i)
    if (chart_value_list* l = At<chart_value_list>(&s->lists, i); l->kind == kind) return l;
  return nullptr;
}

// Does not look for an existing list of this kind, so callers that want one list per kind try
// chart_series_find_values first. Returns null when the push fails.
chart_value_list* chart_series_add_values(chart_series* s, uint32_t kind) {
  chart_value_list list{};
  list.kind = uint16_t(kind);
  // Flat: a chunked list holds at most 128 chunks, too few for a column of a large sheet.
  chunk_array_setup(&list.values, s->lists.allocator, sizeof(calc_value), 64, 0);
  if (chunk_array_push(&s->lists, &list) != kOk) return nullptr;
  return At<chart_value_list>(&s->lists, s->lists.count - 1);
}

// The name is a plain text rather than a value list, so it is handled apart. For other kinds the
// first matching list goes, and its values are freed before the entry is removed.
void chart_series_drop_values(chart*, chart_series* s, uint32_t kind) {
  if (kind == kChartName) {
    std::free(s->name);
    s->name = nullptr;
    return;
  }
  for (uint32_t i = 0; i < s->lists.count; ++i) {
    chart_value_list* l = At<chart_value_list>(&s->lists, i);
    if (l->kind != kind) continue;
    FreeValues(l);
    chunk_array_remove(&s->lists, i);
    return;
  }
}

// The value stays the caller's to free. The old name is gone even if the conversion fails, in
// which case the name is null.
code_t chart_series_set_name_from_value(chart*, chart_series* s, const calc_value* v) {
  std::free(s->name);
  s->name = value_to_text(v, nullptr);
  return s->name != nullptr ? kOk : kErrMemory;
}

double chart_values_number_at(const chart_value_list* list, uint32_t i) {
  // Without a value the point's position stands in, counted from 1: index 0 gives 1.0 and index 4
  // gives 5.0.
  if (list == nullptr || i >= list->values.count) return i + 1.0;
  const calc_value* v = At<calc_value>(&list->values, i);
  // Text categories are labels, so they are placed by position; text in other lists is converted
  // to a number.
  if (v->kind == kValueText) return list->kind == kChartCategories ? i + 1.0 : value_to_number(v);
  return value_to_number(v);
}

formula* chart_series_formula(chart_series* s, uint32_t kind) {
  // The range test must come first, as kind indexes present.
  if (kind > kChartName || !s->present[kind]) return nullptr;
  return &s->formulas[kind];
}

namespace {

// The point's own entry, else the series-wide one (point 0xFFFF, kept first); a list of point
// formats alone does not stand for the other points, which take the chart's default.
template <typename T>
const T* PointFormat(const chunk_array* list, uint16_t point, const T* fallback) {
  // Per-point formats are kept in point order, after the series-wide one when there is one.
  for (uint32_t i = point; i <= uint32_t(point) + 1; ++i)
    if (const T* f = At<T>(list, i); f != nullptr && f->point == point) return f;
  // The two slots tried above suit a list with an entry for every point: point 3 sits at index 3,
  // or at 4 behind a series-wide entry. A list that skips points needs this full search.
  for (uint32_t i = 0; i < list->count; ++i)
    if (const T* f = At<T>(list, i); f->point == point) return f;
  const T* first = At<T>(list, 0);
  return first != nullptr && first->point == kChartAllPoints ? first : fallback;
}

}  // namespace

const chart_line* chart_series_line_format(const chart* c, const chart_series* s, uint16_t point) {
  return PointFormat(&s->lines, point, &c->default_line);
}

const chart_fill* chart_series_fill_format(const chart* c, const chart_series* s, uint16_t point) {
  return PointFormat(&s->fills, point, &c->default_fill);
}

const chart_marker* chart_series_marker_format(const chart* c, const chart_series* s, uint16_t point) {
  return PointFormat(&s->markers, point, &c->default_marker);
}

code_t chart_add_axis(chart* c, uint32_t id) {
  chart_axis a{};
  a.id = id;
  a.parts = 0x04;
  a.line.weight = 1;
  a.line.flags = 0x01;
  // Marks the line as applying to the whole axis rather than to one point.
  a.line.point = kChartAllPoints;
  a.scaling = 0x1F;
  a.ticks = 0x18;
  return chunk_array_push(&c->axes, &a);
}

// Compares only the row and column bounds, so A1:B2 on two different sheets counts as equal.
int chart_range_equal(const area_ref* a, const area_ref* b) {
  return a->first.row == b->first.row && a->second.row == b->second.row && a->first.col == b->first.col &&
         a->second.col == b->second.col;
}

// Meant for an empty dest: inserting at i then appends in order, while existing elements would end
// up behind the new ones. On failure the elements inserted so far stay, and the caller frees them.
code_t chart_copy_array(chunk_array* dest, const chunk_array* src) {
  if (dest->elem_size != src->elem_size) return kErrUnknown;
  for (uint32_t i = 0; i < src->count; ++i)
    if (code_t rc = chunk_array_insert(dest, i, chunk_array_at(src, i)); rc != kOk) return rc;
  return kOk;
}

// Leaves the pointers as they were, so the settings must not be freed twice or read afterwards.
void chart_settings_free(chart_settings* s) {
  std::free(s->title);
  std::free(s->y_title);
  std::free(s->x_title);
  for (uint32_t i = 0; s->names != nullptr && i < s->name_count; ++i) std::free(s->names[i]);
  std::free(s->names);
}

// Resets both pointer and count, so the list can be cleared again or refilled.
void chart_series_names_clear(chart_name_list* list) {
  if (list->names != nullptr) {
    for (uint32_t i = 0; i < list->count; ++i) std::free(list->names[i]);
    std::free(list->names);
    list->names = nullptr;
  }
  list->count = 0;
}

}  // namespace sheet
